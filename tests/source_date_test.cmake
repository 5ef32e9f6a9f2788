# The changelog's dates as packages carry them: seconds since 1970, as
# `date -d DATE +%s` gives them.
#   cmake -DPROJECT_SOURCE_DIR=... -P tests/source_date_test.cmake
include("${PROJECT_SOURCE_DIR}/cmake/source_date.cmake")

set(cases
    "Thu, 01 Jan 1970 00:00:00 +0000=0"
    "Wed, 01 Jan 2020 00:00:00 +0000=1577836800"
    # A leap day, and the day after one, in zones east and west of UTC.
    "Thu, 29 Feb 2024 13:14:15 +0200=1709205255"
    "Sat, 01 Mar 2025 23:59:59 -0530=1740893399"
    "Fri, 31 Dec 1999 23:59:59 +0000=946684799"
    "Tue, 22 Dec 2026 00:00:00 +0000=1797897600"
)
foreach(case IN LISTS cases)
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 date)
    list(GET case 1 expected)
    listsort_rfc5322_to_epoch("${date}" got)
    if(NOT got EQUAL expected)
        message(SEND_ERROR "${date}: ${got}, not ${expected}")
    endif()
endforeach()
