#!/usr/bin/env bash
# Makes every release package and checks it as a user would get it.
#
#   tools/check_packages.sh
#
# - Each package is made by its workflow (configure, build, test, package),
#   then once more in a clone of HEAD, in another folder, later, with another
#   umask and time zone, by a plain cpack; the two must be the same to the
#   bit, and so must the programs.
# - The .deb: lintian finds no error and no warning; it installs with apt,
#   the installed listsort passes the tests of whole runs, man finds its page,
#   and a purge leaves nothing of it.
# - The .tar.gz: unpacked, its listsort passes the same tests.
# - Each Windows .zip: unpacked, its listsort.exe passes the Windows tests of
#   whole runs under Wine, carries the one icon and the project's version,
#   and no debug information.
#
# Installing the .deb needs root. Run it from a clean checkout: the second
# build is a clone of HEAD.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "check_packages.sh: $*" >&2
    exit 1
}

[[ -z "$(git status --porcelain --untracked-files=no)" ]] ||
    fail "commit your changes first: the second build is a clone of HEAD"

work=$(mktemp -d)
installed_here=0
cleanup() {
    # A failed check leaves no package of its own installed.
    if ((installed_here)); then
        apt-get purge -y listsort >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Each configure preset, with what it packages and the program it builds.
declare -A generators=([package]="TGZ DEB" [windows-x86]=ZIP [windows-x64]=ZIP)
declare -A workflow=([package]=package [windows-x86]=package-windows-x86 [windows-x64]=package-windows-x64)
declare -A program=([package]=listsort [windows-x86]=listsort.exe [windows-x64]=listsort.exe)
presets=(package windows-x86 windows-x64)

for preset in "${presets[@]}"; do
    cmake --workflow --preset "${workflow[$preset]}"
done

echo "== Building every package again, in a clone, with another umask and time zone"
git clone --quiet . "$work/clone"
for preset in "${presets[@]}"; do
    (
        umask 027
        export TZ=Pacific/Kiritimati
        cd "$work/clone"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" >/dev/null
        cd "build/$preset"
        for generator in ${generators[$preset]}; do
            cpack -G "$generator" >/dev/null
        done
    )
done

echo "== Comparing the two builds"
differ=0
for preset in "${presets[@]}"; do
    first=build/$preset
    second=$work/clone/build/$preset
    for file in "$first/${program[$preset]}" "$first"/*.deb "$first"/*.tar.gz "$first"/*.zip; do
        [[ -e "$file" ]] || continue
        name=${file#"$first"/}
        if cmp -s "$file" "$second/$name"; then
            echo "same: $first/$name $(sha256sum <"$file" | cut -c1-16)"
        else
            echo "DIFFERS: $first/$name" >&2
            differ=1
        fi
    done
done
((differ == 0)) || fail "two builds of the same commit differ"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
deb=build/package/listsort_${version}_$(dpkg --print-architecture).deb
tgz=$(ls build/package/listsort-"$version"-*.tar.gz)
tests=build/package/tests/listsort_tests
whole_runs='Locales/PipedRun.*:PipedRun.*:Inputs/InputWithoutKeyboard.*'

echo "== The .deb: lintian"
lintian --fail-on error,warning "$deb"

echo "== The .deb: installed, run, purged"
dpkg -s listsort >/dev/null 2>&1 && fail "listsort is installed already"
installed_here=1
apt-get install -y "./$deb" >/dev/null
installed=$(command -v listsort) || fail "listsort is not on PATH after the install"
[[ "$installed" == /usr/bin/listsort ]] || fail "listsort installed as $installed"
LISTSORT_UNDER_TEST=$installed "$tests" --gtest_filter="$whole_runs" --gtest_brief=1
man -w listsort >/dev/null || fail "man does not find listsort(1)"
installed_files=$(dpkg -L listsort)
apt-get purge -y listsort >/dev/null
installed_here=0
dpkg -s listsort >/dev/null 2>&1 && fail "listsort is still installed after the purge"
while read -r path; do
    [[ "$path" == /usr/share/doc/listsort* || "$path" == */listsort* ]] || continue
    [[ ! -e "$path" ]] || fail "$path is left after the purge"
done <<<"$installed_files"

echo "== The .tar.gz: unpacked and run"
mkdir "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
unpacked=$(ls "$work"/tgz/*/bin/listsort)
readelf -S "$unpacked" | grep -qE '\.(debug_|symtab)' && fail "$unpacked is not stripped"
LISTSORT_UNDER_TEST=$unpacked "$tests" --gtest_filter="$whole_runs" --gtest_brief=1

for preset in windows-x86 windows-x64; do
    echo "== The $preset .zip: unpacked and run under Wine"
    zip=$(ls build/"$preset"/listsort-"$version"-*.zip)
    mkdir "$work/$preset"
    (cd "$work/$preset" && unzip -q "$OLDPWD/$zip")
    exe=$(ls "$work/$preset"/*/listsort.exe)
    for shipped in README.md LICENSE.txt; do
        [[ -f "$(dirname "$exe")/$shipped" ]] || fail "$zip has no $shipped"
    done
    objdump -h "$exe" | grep -q '\.debug_' && fail "$exe carries debug information"
    LISTSORT_VERSION=$version python3 tests/win/wine_test.py "build/$preset/wine-run" "$exe" \
        "build/$preset/tests/first_rand.exe" PipedRun PipedRunElsewhere Resources
done

echo "Every package is reproducible and works as unpacked."
