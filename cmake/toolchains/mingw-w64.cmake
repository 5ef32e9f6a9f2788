# What both MinGW-w64 cross builds share; LISTSORT_MINGW_PREFIX names the target.
# The posix variants of the compilers: GoogleTest needs std::mutex, which the
# win32 variants lack. Their threading library is linked in statically.
find_program(CMAKE_C_COMPILER NAMES ${LISTSORT_MINGW_PREFIX}-gcc-posix ${LISTSORT_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LISTSORT_MINGW_PREFIX}-g++-posix ${LISTSORT_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LISTSORT_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${LISTSORT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes linked in, so that the .exe runs without MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
