# Cross build for Linux on 32-bit ARM with hardware floating point (Debian's
# armhf, as Raspberry Pi OS has it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LISTSORT_DEBIAN_ARCHITECTURE armhf)

set(LISTSORT_CROSS_PREFIX arm-linux-gnueabihf)
set(LISTSORT_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
