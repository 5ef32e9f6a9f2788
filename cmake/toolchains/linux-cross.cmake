# What both Linux cross builds for ARM share; LISTSORT_CROSS_PREFIX names the
# target (Debian's cross compilers: g++-aarch64-linux-gnu,
# g++-arm-linux-gnueabihf). The programs run here under qemu-user, which
# takes the target's own C and C++ libraries from the system (Debian's
# libc6 and libstdc++6 of the target architecture): no -L, whose cross
# root lacks the gconv modules iconv needs.
find_program(CMAKE_C_COMPILER NAMES ${LISTSORT_CROSS_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LISTSORT_CROSS_PREFIX}-g++ REQUIRED)
find_program(LISTSORT_QEMU NAMES ${LISTSORT_QEMU_NAME})
if(LISTSORT_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LISTSORT_QEMU})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${LISTSORT_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
