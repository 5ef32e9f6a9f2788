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
# C.UTF-8 and those of the build machine's /etc/locale.gen. The copy gets
# the target's converters too, from its libc6, which an apt of the script's
# own downloads (its architecture, lists and cache in the build folder; the
# system's apt is left as it is), from the system's sources or else from
# Debian's ports: with them, the tests that need one must not skip; without,
# they skip, naming it.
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

# Downloads the target's libc6 into the folder $1 with an apt of its own
# there: the target's architecture alone, its own lists, cache and state,
# the system's sources, else Debian's ports (whose keyring is
# debian-ports-archive-keyring). Prints the package's path; says why where
# it cannot.
download_libc6() {
    local folder=$1 apt=$1/apt archive
    local ports_keyring=/usr/share/keyrings/debian-ports-archive-keyring.gpg
    for archive in system ports; do
        rm -rf "$apt"
        mkdir -p "$apt"/{lists/partial,archives/partial,sources.list.d,preferences.d}
        : >"$apt/status"
        {
            printf 'APT::Architecture "%s";\nAPT::Architectures { "%s"; };\n' "$architecture" "$architecture"
            printf 'Dir::State::Lists "%s";\nDir::State::status "%s";\n' "$apt/lists" "$apt/status"
            printf 'Dir::Cache "%s";\nDir::Cache::archives "%s";\n' "$apt" "$apt/archives"
            printf 'Dir::Etc::Preferences "%s";\nDir::Etc::PreferencesParts "%s";\n' "$apt/preferences" \
                "$apt/preferences.d"
            if [[ $archive == ports ]]; then
                printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' "$apt/sources.list" \
                    "$apt/sources.list.d"
            fi
        } >"$apt/apt.conf"
        if [[ $archive == ports ]]; then
            if [[ ! -r $ports_keyring ]]; then
                echo "$0: the system's apt sources have no libc6:$architecture, and Debian's ports need their" \
                    "keyring (apt-get install debian-ports-archive-keyring): the tests that need a converter skip" >&2
                return 1
            fi
            echo "deb [signed-by=$ports_keyring] http://deb.debian.org/debian-ports unstable main" >"$apt/sources.list"
        fi
        if APT_CONFIG=$apt/apt.conf apt-get -q update >"$apt/update.log" 2>&1 &&
            (cd "$folder" && APT_CONFIG=$apt/apt.conf apt-get download libc6 >"$apt/download.log" 2>&1); then
            ls "$folder"/libc6_*.deb
            return 0
        fi
    done
    echo "$0: libc6:$architecture could be had neither from the system's apt sources nor from Debian's" \
        "ports (see $apt/update.log): the tests that need a converter skip" >&2
    return 1
}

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
    # The target's converters, from its own libc6, of the root's C library's
    # version: a converter of another one would not load.
    rm -rf "$converters"
    mkdir -p "$converters"
    if deb=$(download_libc6 "$converters"); then
        wanted=$(grep -aoE -m 1 'release version [0-9]+(\.[0-9]+)*' "$copy/lib/libc.so.6" | grep -oE '[0-9.]+$' || true)
        got=$(dpkg-deb -f "$deb" Version)
        if [[ ${got%%-*} == "$wanted" ]]; then
            dpkg-deb -x "$deb" "$converters/unpacked"
            if [[ -d $converters/unpacked/usr/lib/$multiarch/gconv ]]; then
                mkdir -p "$copy/usr/lib/$multiarch"
                cp -a "$converters/unpacked/usr/lib/$multiarch/gconv" "$copy/usr/lib/$multiarch/"
            fi
        else
            echo "$0: the libc6:$architecture apt has is $got, the root's C library ${wanted:-of no version" \
                "found}: its converters would not load, and the tests that need one skip (a root of that" \
                "archive's own, as debootstrap makes one, passed as TARGET-ROOT, gets them)" >&2
        fi
    fi
    echo "$stamp" >"$copy.made"
fi

cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/linux-cross.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DLISTSORT_GTEST_FROM_SOURCE=ON \
    -DLISTSORT_CROSS_PREFIX="$triplet" -DLISTSORT_DEBIAN_ARCHITECTURE="$architecture" \
    -DLISTSORT_CROSS_ROOT="$copy"
# The emulator must run a plain program of the target's before the tests
# can tell anything (sh4's qemu-user 7.2 crashes on one).
qemu=$(sed -n 's/^LISTSORT_QEMU:FILEPATH=//p' "$build/CMakeCache.txt")
if [[ -z $qemu || $qemu == *-NOTFOUND ]]; then
    echo "$0: no qemu-user emulator for $architecture: install qemu-user" >&2
    exit 1
fi
printf '#include <stdio.h>\nint main(void) { return puts("hello") < 0; }\n' >"$build/hello.c"
"$triplet-gcc" -o "$build/hello" "$build/hello.c"
if ! hello=$("$qemu" -L "$copy" "$build/hello" 2>&1) || [[ $hello != hello ]]; then
    echo "$0: $qemu cannot run a plain hello world built by $triplet-gcc, so it cannot run the tests:" \
        "${hello:-no output}" >&2
    exit 1
fi
cmake --build "$build"
# With the target's converters, no test may skip for want of one.
if [[ -d $copy/usr/lib/$multiarch/gconv ]]; then
    export LISTSORT_EXPECT_CONVERTERS=1
fi
ctest --test-dir "$build" --output-on-failure
