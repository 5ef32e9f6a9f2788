#!/usr/bin/env bash
# Builds listsort for another Debian architecture with Debian's cross
# compiler for it, and runs every test under qemu-user:
#
#   tools/cross_test.sh s390x                        # the target's libraries from the system
#   tools/cross_test.sh s390x /usr/s390x-linux-gnu   # or from a target root
#
# It needs g++-TRIPLET and qemu-user; without a target root, the target's
# libc6 and libstdc++6 (dpkg --add-architecture ARCH first). HACKING.md says
# what else a target needs (its locales, on a big-endian one).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1 || $# > 2)); then
    echo "usage: $0 DEBIAN-ARCHITECTURE [TARGET-ROOT]" >&2
    exit 2
fi
architecture=$1
root=${2:-}
triplet=$(dpkg-architecture -a "$architecture" -q DEB_HOST_GNU_TYPE 2>/dev/null) || {
    echo "$0: $architecture is no Debian architecture" >&2
    exit 2
}
build=build/linux-$architecture

cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/linux-cross.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DLISTSORT_GTEST_FROM_SOURCE=ON \
    -DLISTSORT_CROSS_PREFIX="$triplet" -DLISTSORT_DEBIAN_ARCHITECTURE="$architecture" \
    ${root:+-DLISTSORT_CROSS_ROOT="$root"}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure
