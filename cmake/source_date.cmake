# The time every file in a package carries, SOURCE_DATE_EPOCH: the builder's,
# if set, else the date of the newest entry of packaging/debian/changelog, as
# dpkg-parsechangelog reads it. That date is part of the source, so a clone,
# an exported or a copied tree give the same packages wherever they lie.
# Empty where neither can be had: the build goes on, and cpack says what is
# missing.
#
#   cmake -DPROJECT_SOURCE_DIR=. -P cmake/source_date.cmake
# prints it.

include("${CMAKE_CURRENT_LIST_DIR}/source_date_check.cmake")

set(LISTSORT_SOURCE_DATE_MISSING
    "The packages take their date from packaging/debian/changelog, which dpkg-parsechangelog "
    "reads (Debian: dpkg-dev); where it is missing, set SOURCE_DATE_EPOCH to the seconds since "
    "1970 that every packaged file should carry."
)
string(JOIN "" LISTSORT_SOURCE_DATE_MISSING ${LISTSORT_SOURCE_DATE_MISSING})

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(LISTSORT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    listsort_check_source_date("${LISTSORT_SOURCE_DATE_EPOCH}" SOURCE_DATE_EPOCH)
else()
    set(LISTSORT_SOURCE_DATE_EPOCH "")
    find_program(LISTSORT_DPKG_PARSECHANGELOG dpkg-parsechangelog)
    if(LISTSORT_DPKG_PARSECHANGELOG)
        # Its warnings are kept for a failure: perl warns on every run where
        # the builder's locale is missing (LANG=C.UTF-8 in a root without it).
        execute_process(
            COMMAND "${LISTSORT_DPKG_PARSECHANGELOG}" -l
                    "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" -STimestamp
            OUTPUT_VARIABLE LISTSORT_SOURCE_DATE_EPOCH
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_VARIABLE warnings
            RESULT_VARIABLE parsed
        )
        if(NOT parsed EQUAL 0)
            message(FATAL_ERROR "dpkg-parsechangelog could not read packaging/debian/changelog:\n${warnings}")
        endif()
        listsort_check_source_date("${LISTSORT_SOURCE_DATE_EPOCH}" "packaging/debian/changelog")
    elseif(NOT CMAKE_SCRIPT_MODE_FILE)
        message(STATUS "${LISTSORT_SOURCE_DATE_MISSING}")
    else()
        message(FATAL_ERROR "${LISTSORT_SOURCE_DATE_MISSING}")
    endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    message("${LISTSORT_SOURCE_DATE_EPOCH}")
endif()
