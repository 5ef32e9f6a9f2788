# A Windows build made on another system runs its programs, the tests among
# them, under Wine through the wrapper written here.
find_program(LISTSORT_WINE NAMES wine wine64)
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
