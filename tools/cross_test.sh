#!/usr/bin/env bash
# Builds listsort for another Debian architecture with Debian's cross
# compiler for it, and runs every test under qemu-user:
#
#   tools/cross_test.sh s390x                # in the cross root g++-s390x-linux-gnu brings
#   tools/cross_test.sh s390x TARGET-ROOT    # or in another target root
#
# It needs g++-TRIPLET, qemu-user and the locales package. The tests run in
# a copy of the root, made in the build folder; the root itself is only
# read. The copy gets the target's locales, in the target's byte order:
# C.UTF-8 and those of the build machine's /etc/locale.gen. Where apt can
# download the target's libc6 (dpkg --add-architecture ARCH, then apt-get
# update), the copy gets its converters too, and the tests that need one
# must not skip; else they skip, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1 || $# > 2)); then
    echo "usage: $0 DEBIAN-ARCHITECTURE [TARGET-ROOT]" >&2
    exit 2
fi
architecture=$1
triplet=$(dpkg-architecture -a "$architecture" -q DEB_HOST_GNU_TYPE 2>/dev/null) || {
    echo "$0: $architecture is no Debian architecture" >&2
    exit 2
}
endian=$(dpkg-architecture -a "$architecture" -q DEB_HOST_ARCH_ENDIAN 2>/dev/null)
multiarch=$(dpkg-architecture -a "$architecture" -q DEB_HOST_MULTIARCH 2>/dev/null)
root=${2:-/usr/$triplet}
if [[ ! -d $root ]]; then
    echo "$0: no target root $root: install g++-$triplet, or name a root" >&2
    exit 2
fi
build=build/linux-$architecture
mkdir -p "$build"
build=$(cd "$build" && pwd)
copy=$build/root

# The locales to make: C.UTF-8, then each "NAME CHARSET" of locale.gen.
locales=("C.UTF-8 UTF-8")
if [[ -r /etc/locale.gen ]]; then
    mapfile -t -O 1 locales < <(grep -E '^[^#[:space:]]' /etc/locale.gen)
fi

# The copy is made again when what it is made of changes.
converters=$build/libc6-$architecture
stamp="$root ${locales[*]} $(localedef --version | head -n 1) $(sha256sum <tools/cross_test.sh)"
if [[ ! -d $copy || $(cat "$copy.made" 2>/dev/null) != "$stamp" ]]; then
    rm -rf "$copy" "$copy.made"
    mkdir -p "$copy"
    cp -a "$root/." "$copy/"
    # The target's C library looks for its libraries in the multiarch
    # folders too, and qemu takes what the root lacks from the build
    # machine: where that has the target's libc6 (i386, say), a library of
    # another build would load beside the root's own. The root's are there.
    if [[ ! -e $copy/lib/$multiarch ]]; then
        ln -s . "$copy/lib/$multiarch"
    fi
    # A root may hold locales of its own, maybe in the build machine's byte
    # order: the target gets these instead.
    rm -rf "$copy/usr/lib/locale"
    mkdir -p "$copy/usr/lib/locale"
    for entry in "${locales[@]}"; do
        read -r name charset <<<"$entry"
        # The locale's source: its name without the character set
        # (ca_ES.UTF-8@valencia is ca_ES@valencia).
        source=$(sed 's/\.[^@]*//' <<<"$name")
        options=(--"$endian"-endian --prefix="$copy" -i "$source" -f "$charset")
        # C.UTF-8 in a folder of its own, as the C library itself installs
        # it, so that a LOCPATH of /usr/lib/locale finds it too.
        if [[ $name == C.UTF-8 ]]; then
            options+=(--no-archive C.utf8)
        else
            options+=("$name")
        fi
        localedef "${options[@]}" >/dev/null 2>&1 ||
            echo "$0: the locale $name cannot be made for $architecture: the tests that need it skip" >&2
    done
    # The target's converters, from its own libc6.
    rm -rf "$converters"
    mkdir -p "$converters"
    if (cd "$converters" && apt-get download "libc6:$architecture" >/dev/null 2>&1); then
        dpkg-deb -x "$converters"/libc6_*.deb "$converters/unpacked"
        if [[ -d $converters/unpacked/usr/lib/$multiarch/gconv ]]; then
            mkdir -p "$copy/usr/lib/$multiarch"
            cp -a "$converters/unpacked/usr/lib/$multiarch/gconv" "$copy/usr/lib/$multiarch/"
        fi
    else
        echo "$0: apt has no libc6:$architecture to take the converters from: the tests that need one skip" >&2
    fi
    echo "$stamp" >"$copy.made"
fi

cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/linux-cross.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DLISTSORT_GTEST_FROM_SOURCE=ON \
    -DLISTSORT_CROSS_PREFIX="$triplet" -DLISTSORT_DEBIAN_ARCHITECTURE="$architecture" \
    -DLISTSORT_CROSS_ROOT="$copy"
cmake --build "$build"
# With the target's converters, no test may skip for want of one.
if [[ -d $copy/usr/lib/$multiarch/gconv ]]; then
    export LISTSORT_EXPECT_CONVERTERS=1
fi
# What every build gives the same is the dev build's to try, not a target's.
ctest --test-dir "$build" --output-on-failure --label-exclude same-everywhere
