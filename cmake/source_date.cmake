# The time every file in a package carries, SOURCE_DATE_EPOCH: the builder's,
# if set, else the date of the newest entry of packaging/debian/changelog, as
# Debian's own tools take it. That date is part of the source, so a clone, an
# exported or a copied tree give the same packages wherever they lie.

# Seconds since 1970 for a changelog trailer's date, "Tue, 22 Dec 2026
# 00:00:00 +0000" (RFC 5322).
function(listsort_rfc5322_to_epoch date out)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT date MATCHES "^[A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
        message(FATAL_ERROR "packaging/debian/changelog: not a date: \"${date}\"")
    endif()
    set(day ${CMAKE_MATCH_1})
    list(FIND months ${CMAKE_MATCH_2} month)
    set(year ${CMAKE_MATCH_3})
    math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
    math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
    if(month LESS 0)
        message(FATAL_ERROR "packaging/debian/changelog: not a month: \"${date}\"")
    endif()
    # Days since 1970-01-01 in the proleptic Gregorian calendar, counted
    # from March, so that a leap day ends its year.
    math(EXPR month "${month} + 1")
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR epoch "${days} * 86400 + ${clock} - (${offset})")
    set(${out} ${epoch} PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(LISTSORT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT LISTSORT_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not \"${LISTSORT_SOURCE_DATE_EPOCH}\"")
    endif()
else()
    # The newest entry's trailer: " -- Name <address>  DATE".
    file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" trailers REGEX "^ -- .*>  ")
    list(GET trailers 0 newest)
    string(REGEX REPLACE "^ -- .*>  " "" newest "${newest}")
    listsort_rfc5322_to_epoch("${newest}" LISTSORT_SOURCE_DATE_EPOCH)
endif()
