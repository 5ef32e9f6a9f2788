# What every package can hold as SOURCE_DATE_EPOCH: the .zip's dates run from
# 1980 (earlier ones are written as 1980) to the end of 2107; the .deb's ar
# header, the .tar.gz and the files inside go further. Included at configure
# time and by cpack, so that both say the same.
set(LISTSORT_LATEST_SOURCE_DATE 4354819199)

# Stops with a clear error unless `value` (which came from `origin`) is a
# whole number of seconds within that range. Compared as text, digit by
# digit: the number may be too large for CMake's.
function(listsort_check_source_date value origin)
    string(LENGTH "${value}" digits)
    string(LENGTH "${LISTSORT_LATEST_SOURCE_DATE}" most_digits)
    if(NOT value MATCHES "^(0|[1-9][0-9]*)$" OR digits GREATER most_digits OR
       (digits EQUAL most_digits AND value STRGREATER LISTSORT_LATEST_SOURCE_DATE))
        message(
            FATAL_ERROR
            "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, at most "
            "${LISTSORT_LATEST_SOURCE_DATE} (the end of 2107, the last date a .zip can hold), "
            "not \"${value}\" (from ${origin})"
        )
    endif()
endfunction()
