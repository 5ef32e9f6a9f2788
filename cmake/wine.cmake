# A Windows build made on another system runs its programs, the tests among
# them, under Wine through the wrapper written here.
# Each program under the loader of its own width: Debian's `wine` takes
# the 32-bit one where both are installed, which starts a 64-bit program
# only through a second process (start.exe and ShellExecuteEx, which under
# load now and then fails), so a 64-bit build asks for wine64 first, which
# Debian keeps out of PATH.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    find_program(LISTSORT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
else()
    find_program(LISTSORT_WINE NAMES wine wine64)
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
