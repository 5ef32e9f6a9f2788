# A Windows build made on another system runs its programs, the tests among
# them, under Wine through the wrapper written here.
find_program(LISTSORT_WINE NAMES wine wine64)
# Debian's `wine` takes the 32-bit loader where both are installed, which
# starts a 64-bit program only through a second process (start.exe and
# ShellExecuteEx): a 64-bit build runs under wine64 itself, which Debian
# keeps out of PATH.
# The installer test makes each 64-bit Windows prefix with it, whatever the
# build.
set(LISTSORT_WINE64 "")
find_program(LISTSORT_WINE64_LOADER NAMES wine64 PATHS /usr/lib/wine)
if(NOT LISTSORT_WINE64_LOADER)
    set(LISTSORT_WINE64_LOADER "")
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(LISTSORT_WINE64 "${LISTSORT_WINE64_LOADER}")
endif()
if(NOT LISTSORT_WINE)
    message(STATUS "Wine not found: the Windows programs build but the tests cannot run here")
    return()
endif()
set(LISTSORT_WINEPREFIX "${PROJECT_BINARY_DIR}/wine-prefix")
configure_file(
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.in" "${PROJECT_BINARY_DIR}/wine-run"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_BINARY_DIR}/wine-run")
