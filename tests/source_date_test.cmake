# The date the packages take: the changelog's, or the builder's within what
# every archive can hold, and a clear error for any other.
#   cmake -DPROJECT_SOURCE_DIR=... -P tests/source_date_test.cmake
set(script "${PROJECT_SOURCE_DIR}/cmake/source_date.cmake")

# The date comes from dpkg-dev's dpkg-parsechangelog, and the test reads the
# changelog's with GNU date: without them (macOS, the BSDs) it skips.
find_program(parsechangelog dpkg-parsechangelog)
execute_process(COMMAND date --version OUTPUT_VARIABLE date_version ERROR_QUIET RESULT_VARIABLE date_failed)
if(NOT parsechangelog)
    message(STATUS "SKIP: no dpkg-parsechangelog (Debian's dpkg-dev)")
    return()
elseif(date_failed OR NOT date_version MATCHES "GNU coreutils")
    message(STATUS "SKIP: date is not GNU date")
    return()
endif()

# What the script prints with SOURCE_DATE_EPOCH as given ("unset": none),
# and whether it failed.
function(source_date value out failed)
    if(value STREQUAL "unset")
        set(env -E env --unset=SOURCE_DATE_EPOCH)
    else()
        set(env -E env "SOURCE_DATE_EPOCH=${value}")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" ${env} "${CMAKE_COMMAND}" -DPROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR} -P "${script}"
        RESULT_VARIABLE result ERROR_VARIABLE printed
    )
    string(STRIP "${printed}" printed)
    set(${out} "${printed}" PARENT_SCOPE)
    if(result EQUAL 0)
        set(${failed} FALSE PARENT_SCOPE)
    else()
        set(${failed} TRUE PARENT_SCOPE)
    endif()
endfunction()

# The newest entry's trailer, " -- Name <address>  DATE", as date reads it.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" trailers REGEX "^ -- .*>  ")
list(GET trailers 0 newest)
string(REGEX REPLACE "^ -- .*>  " "" newest "${newest}")
execute_process(COMMAND date -u -d "${newest}" +%s OUTPUT_VARIABLE expected OUTPUT_STRIP_TRAILING_WHITESPACE)
source_date(unset printed failed)
if(failed OR NOT printed STREQUAL expected)
    message(SEND_ERROR "the changelog's date \"${newest}\": \"${printed}\", not ${expected}")
endif()

foreach(value IN ITEMS 0 1797897600 4354819199)
    source_date(${value} printed failed)
    if(failed OR NOT printed STREQUAL value)
        message(SEND_ERROR "SOURCE_DATE_EPOCH=${value} refused: ${printed}")
    endif()
endforeach()

# Not a number, a date from 2108 on (past a .zip's dates) and one past the
# .deb's ar header (twelve digits).
foreach(value IN ITEMS soon -1 1.5 4354819200 99999999999 100000000000000000000)
    source_date(${value} printed failed)
    if(NOT failed OR NOT printed MATCHES "SOURCE_DATE_EPOCH must be a whole number")
        message(SEND_ERROR "SOURCE_DATE_EPOCH=${value} accepted: ${printed}")
    endif()
endforeach()
