# Cross build for Linux on 64-bit ARM (Debian's arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LISTSORT_DEBIAN_ARCHITECTURE arm64)

set(LISTSORT_CROSS_PREFIX aarch64-linux-gnu)
set(LISTSORT_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
