# A Linux cross build for any target Debian has a cross compiler for, named
# by its GNU triplet in LISTSORT_CROSS_PREFIX (aarch64-linux-gnu,
# s390x-linux-gnu, ...): the ARM toolchain files set it, and a porter passes
# it with -D, as tools/cross_test.sh does. The programs run here under
# qemu-user (LISTSORT_QEMU_NAME, qemu- and the processor's name by default).
# Where LISTSORT_CROSS_ROOT names a target root, qemu takes the target's C
# and C++ libraries, locales and converters from there (-L), as
# tools/cross_test.sh makes one; else from the system (Debian's libc6 and
# libstdc++6 of the target architecture), as the ARM builds do.

# CMake reads this file again for each of its checks, in a project of its
# own: the settings go with it.
list(
    APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
    LISTSORT_CROSS_PREFIX LISTSORT_QEMU_NAME LISTSORT_CROSS_ROOT LISTSORT_DEBIAN_ARCHITECTURE
)
if(NOT LISTSORT_CROSS_PREFIX)
    message(FATAL_ERROR "LISTSORT_CROSS_PREFIX names the target, as Debian's cross compilers do: s390x-linux-gnu, say")
endif()

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" cpu "${LISTSORT_CROSS_PREFIX}")
if(NOT CMAKE_SYSTEM_PROCESSOR)
    set(CMAKE_SYSTEM_PROCESSOR ${cpu})
endif()
if(NOT LISTSORT_QEMU_NAME)
    # qemu's names for the processors whose GNU name differs.
    set(qemu_cpu ${cpu})
    if(cpu MATCHES "^i[3-6]86$")
        set(qemu_cpu i386)
    elseif(cpu STREQUAL "powerpc64le")
        set(qemu_cpu ppc64le)
    elseif(cpu STREQUAL "powerpc64")
        set(qemu_cpu ppc64)
    elseif(cpu STREQUAL "powerpc")
        set(qemu_cpu ppc)
    endif()
    set(LISTSORT_QEMU_NAME qemu-${qemu_cpu})
endif()

find_program(CMAKE_C_COMPILER NAMES ${LISTSORT_CROSS_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LISTSORT_CROSS_PREFIX}-g++ REQUIRED)
find_program(LISTSORT_QEMU NAMES ${LISTSORT_QEMU_NAME})
if(LISTSORT_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LISTSORT_QEMU})
    if(LISTSORT_CROSS_ROOT)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${LISTSORT_CROSS_ROOT})
    endif()
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${LISTSORT_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
