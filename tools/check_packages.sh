#!/usr/bin/env bash
# Makes every release package and checks it as a user would get it.
#
#   tools/check_packages.sh [--installers-apart | --installers]
#
# With --installers-apart it checks all but the Windows installers, which
# a later run with --installers then checks on the installers made: CI so
# runs their tests on a machine that runs nothing else, since under heavy
# load a fresh Wine prefix takes minutes to boot (HACKING.md).
#
# - Each package is made by its workflow (configure, build, test, package),
#   then once more from a `git archive` export of HEAD unpacked inside
#   another repository (whose only commit is years older), in another
#   folder, later, with another umask and time zone, without its tests, by
#   a plain cpack; the two must be the same to the bit, and so must the
#   programs. There, a SOURCE_DATE_EPOCH that is no whole number stops the
#   configure and cpack, and leaves no package.
# - What needs nothing of each other runs side by side: the packages' builds
#   with the recipes' builds, then the Windows packages' checks with the
#   rest. Each says its time as it ends.
# - Each package has its SHA-256 checksum file beside it, which sha256sum
#   checks.
# - Each .deb (x86-64, arm64, armhf): lintian finds no error and no warning,
#   and no section in the program that Debian's own builds strip.
#   The one for this machine installs with apt, the installed listsort
#   passes the tests of whole runs and the hardening check, man finds its
#   page, and a purge leaves nothing of it.
# - Each .tar.gz: unpacked, its listsort passes the same tests (under
#   qemu-user for ARM) and check, and needs no newer glibc than the README
#   says. README.md's commands unpack this machine's over a user's folders
#   and leave their modes and dates alone, and remove it again, leaving the
#   user's folders, empty ones too, as its commands for an install from the
#   source do.
# - The .rpm, and the one packaging/rpm/listsort.spec builds: no Vendor,
#   Packager or Group, the licence marked as one in /usr/share/licenses; the
#   recipe builds with the builder's %optflags, runs its tests side by side,
#   has its sections in rpmbuild's order, and puts the README plain in the
#   system's documents folder, openSUSE's too.
# - packaging/arch/PKGBUILD: makepkg -d as nobody, in a folder with the
#   release tarball, with Arch's flags, builds, checks and packages it: the
#   program (hardened), its manual page, the README and the licence.
# - Each Windows .zip: unpacked, its listsort.exe passes the Windows tests of
#   whole runs under Wine, carries the one icon and the project's version,
#   and no debug information.
# - Each Windows installer: in Wine prefixes of their own, installed over an
#   older one, its files, Start-menu entry and uninstall entry as they should
#   be, the installed program run, an older one refused, and removed leaving
#   the prefix and the home folder as they were, on 64-bit and 32-bit
#   Windows; an upgrade from a folder of the user's, the other build refused,
#   a program that cannot be written, and its manifest, version and icon
#   (tests/win/installer_test.py).
#
# Installing the .deb needs root. Run it from a clean checkout: the second
# build is a clone of HEAD.
set -euo pipefail
cd "$(dirname "$0")/.."
installers=here
case ${1:-} in
"") ;;
--installers-apart) installers=apart ;;
--installers) installers=only ;;
*)
    echo "usage: tools/check_packages.sh [--installers-apart | --installers]" >&2
    exit 2
    ;;
esac

fail() {
    echo "check_packages.sh: $*" >&2
    exit 1
}

version=$(sed -n '/^project(/,/^)/s/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "CMakeLists.txt names no version"

# A Windows installer as it ships: the build's tests of the installer,
# each case in a Wine prefix of its own, side by side, on this one.
check_installer() {
    local preset=$1 installer
    installer=$(ls "$PWD"/build/"$preset"/listsort-"$version"-*.exe)
    LISTSORT_INSTALLER=$installer ctest --test-dir "build/$preset" --label-regex '^installer$' \
        --output-on-failure --no-tests=error --parallel "$(nproc)"
}

if [[ $installers == only ]]; then
    for preset in windows-x86 windows-x64; do
        echo "== $preset-installer"
        check_installer "$preset"
    done
    exit 0
fi

# What can be known before the first build is checked first.
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    fail "run it in a git checkout of listsort: the second build is an export of HEAD"
[[ -z "$(git status --porcelain --untracked-files=no)" ]] ||
    fail "commit your changes first: the second build is an export of HEAD"
((EUID == 0)) || fail "run it as root: it installs the .deb with apt-get"
! dpkg -s listsort >/dev/null 2>&1 || fail "listsort is installed already: purge it first"
for tool in cpack lintian unzip wine wineserver makensis objdump readelf python3 qemu-aarch64 qemu-arm makepkg bsdtar; do
    command -v "$tool" >/dev/null || fail "$tool is missing: .ci/run --install-only installs what the checks need"
done

work=$(mktemp -d)
installed_here=0
cleanup() {
    # The steps still running when a check fails use the work folder: they
    # end first, and leave nothing running.
    wait || true
    # A failed check leaves no package of its own installed.
    if ((installed_here)); then
        apt-get -o DPkg::Lock::Timeout=600 purge -y listsort >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Steps that need nothing of each other run side by side, as many at once
# as a third of the cores (one, on a machine of two), each with its output
# in a log of its own, shown if it fails; each says its time as it ends.
slots=$(($(nproc) / 3))
((slots >= 1)) || slots=1
declare -A step_name=() step_started=()
failed_steps=()
side() {
    local name=$1
    shift
    while ((${#step_name[@]} >= slots)); do
        reap_step
    done
    echo "== $name: started"
    "$@" >"$work/step-$name.log" 2>&1 &
    step_name[$!]=$name step_started[$!]=$SECONDS
}
# Waits for one step to end; a failed one shows its output.
reap_step() {
    local pid status=0 name
    wait -n -p pid "${!step_name[@]}" || status=$?
    name=${step_name[$pid]}
    if ((status)); then
        cat "$work/step-$name.log" >&2
        failed_steps+=("$name")
    fi
    echo "== $name: $((SECONDS - step_started[$pid])) s$( ((status == 0)) || echo ", failed")"
    unset "step_name[$pid]" "step_started[$pid]"
}
# Waits for every step started; fails if one did.
wait_steps() {
    while ((${#step_name[@]})); do
        reap_step
    done
    ((${#failed_steps[@]} == 0)) || fail "failed: ${failed_steps[*]}"
}

# Each configure preset, with what it packages and the program it builds;
# the Linux ones for another processor with the emulator that runs them.
declare -A generators=([package]="TGZ DEB RPM" [linux-arm64]="TGZ DEB" [linux-armhf]="TGZ DEB"
    [windows-x86]="ZIP NSIS" [windows-x64]="ZIP NSIS")
declare -A workflow=([package]=package [linux-arm64]=linux-arm64 [linux-armhf]=linux-armhf
    [windows-x86]=package-windows-x86 [windows-x64]=package-windows-x64)
declare -A program=([package]=listsort [linux-arm64]=listsort [linux-armhf]=listsort
    [windows-x86]=listsort.exe [windows-x64]=listsort.exe)
declare -A emulator=([package]="" [linux-arm64]=qemu-aarch64 [linux-armhf]=qemu-arm)
linux_presets=(package linux-arm64 linux-armhf)
presets=("${linux_presets[@]}" windows-x86 windows-x64)

# As Fedora writes a package: no Vendor or Packager, no Group (which rpm
# shows as Unspecified), the licence where %license puts it.
fedora_rpm() {
    local tags
    tags=$(rpm -qp --qf '%{VENDOR}|%{PACKAGER}|%{GROUP}' "$1" 2>/dev/null)
    [[ $tags == "(none)|(none)|Unspecified" ]] || fail "$1 has a Vendor, Packager or Group: $tags"
    rpm -qp --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$1" 2>/dev/null |
        grep -qx 'l /usr/share/licenses/listsort/LICENSE' || fail "$1 does not mark its licence in /usr/share/licenses"
    if rpm -qlp "$1" 2>/dev/null | grep -q '^/usr/share/doc/.*/copyright$'; then
        fail "$1 holds Debian's copyright file"
    fi
}
# packaging/rpm/listsort.spec: rpmlint, and built with rpmbuild -bb, its
# tests in %check.
build_rpm_recipe() {
    lint=$(rpmlint packaging/rpm/listsort.spec 2>&1 | grep -E '^[^ ]+: [EW]: ' |
        grep -v -e ': W: no-buildroot-tag$' -e ': W: invalid-url Source0: ' || true)
    [[ -z $lint ]] || fail "rpmlint: $lint"
    mkdir -p "$work/rpmbuild/SOURCES"
    git archive --prefix="listsort-$version/" -o "$work/rpmbuild/SOURCES/listsort-$version.tar.gz" HEAD
    # The build machine is no RPM system: rpm knows none of its packages, and
    # has no tool to split out debug information; and its rpm names a package's
    # licence folder with the version, where Fedora's names it as the package.
    # An optimisation level of the builder's own, which a build type's flags
    # would override.
    optflags="-O1 -g"
    rpmbuild -bb --nodeps --define "_topdir $work/rpmbuild" --define "debug_package %{nil}" \
        --define "optflags $optflags" --define "_docdir_fmt %{NAME}" packaging/rpm/listsort.spec >"$work/rpmbuild.log" 2>&1 || {
        tail -n 40 "$work/rpmbuild.log" >&2
        fail "rpmbuild -bb packaging/rpm/listsort.spec failed"
    }
    built_rpm=$(ls "$work/rpmbuild/RPMS"/*/listsort-"$version"-1*.rpm) || fail "rpmbuild made no package"
    fedora_rpm "$built_rpm"
    # The builder's flags win: the last optimisation level on the line that
    # compiles main.cpp is %optflags' own.
    used=$(grep -E ' -c [^ ]*src/main\.cpp$' "$work/rpmbuild.log" | grep -oE ' -O[^ ]*' | tail -n 1 | tr -d ' ')
    [[ $used == -O1 ]] || fail "the recipe compiles with ${used:-no -O}, where %optflags says -O1"
    # %check runs the tests side by side. rpmbuild runs the sections in its own
    # order; the recipe is laid out in it, as Fedora's are.
    grep -qE '^\+ ctest .*-j ?[0-9]+' "$work/rpmbuild.log" || fail "%check runs the tests one at a time"
    sections=$(grep -oE '^%(prep|build|install|check|files|changelog)$' packaging/rpm/listsort.spec | tr '\n' ' ')
    [[ $sections == "%prep %build %install %check %files %changelog " ]] ||
        fail "packaging/rpm/listsort.spec has its sections in the order $sections"
    # Its documents plain, as Fedora has them, and none of Debian's: in the
    # documents folder of the system, wherever that is (openSUSE's
    # /usr/share/doc/packages), which a build without %check tries.
    spec_documents() {
        local documents
        documents=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$1" 2>/dev/null |
            sed -n 's|^-[^ ]* \(/usr/share/doc/.*\)|\1|p' | tr '\n' ' ')
        [[ $documents == "$2/README.md " ]] || fail "$1 holds the documents '$documents', not $2/README.md"
    }
    spec_documents "$built_rpm" /usr/share/doc/listsort
    rm -rf "$work/rpmbuild/RPMS"
    rpmbuild -bb --nodeps --nocheck --define "_topdir $work/rpmbuild" --define "debug_package %{nil}" \
        --define "_defaultdocdir %{_datadir}/doc/packages" --define "_docdir_fmt %{NAME}" \
        packaging/rpm/listsort.spec >"$work/rpmbuild-docdir.log" 2>&1 || {
        tail -n 40 "$work/rpmbuild-docdir.log" >&2
        fail "rpmbuild -bb packaging/rpm/listsort.spec failed with the documents in /usr/share/doc/packages"
    }
    spec_documents "$(ls "$work/rpmbuild/RPMS"/*/listsort-"$version"-1*.rpm)" /usr/share/doc/packages/listsort
}

# packaging/arch/PKGBUILD: makepkg -d as nobody, beside the release tarball.
build_pkgbuild() {
    arch=$work/arch
    mkdir "$arch"
    git archive --prefix="listsort-$version/" -o "$arch/listsort-$version.tar.gz" HEAD
    cp packaging/arch/PKGBUILD "$arch/"
    chown -R nobody "$arch"
    chmod a+x "$work"
    # Arch's own flags, from its makepkg.conf, which Debian's leaves out.
    arch_flags=()
    if [[ $(dpkg --print-architecture) == amd64 ]]; then
        arch_cflags="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat
            -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer
            -mno-omit-leaf-frame-pointer"
        arch_cflags=$(tr -s ' \n' ' ' <<<"$arch_cflags")
        arch_flags=("CFLAGS=$arch_cflags" "CXXFLAGS=$arch_cflags -Wp,-D_GLIBCXX_ASSERTIONS"
            "LDFLAGS=-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs")
    fi
    (cd "$arch" && runuser -u nobody -- env HOME="$arch" "${arch_flags[@]}" makepkg -d) >"$work/makepkg.log" 2>&1 || {
        tail -n 40 "$work/makepkg.log" >&2
        fail "makepkg -d on packaging/arch/PKGBUILD failed"
    }
    grep -q '^==> Starting check()' "$work/makepkg.log" || fail "makepkg ran no check()"
    arch_package=$(ls "$arch"/listsort-"$version"-1-*.pkg.tar.*) || fail "makepkg made no package"
    # The program, the manual page, the README plain and the licence where Arch
    # keeps licences; no Debian changelog or copyright.
    arch_files=$(bsdtar -tf "$arch_package" | grep -v -e '^\.' -e '/$' | tr '\n' ' ')
    [[ $arch_files == "usr/bin/listsort usr/share/doc/listsort/README.md usr/share/licenses/listsort/LICENSE usr/share/man/man1/listsort.1.gz " ]] ||
        fail "$arch_package holds $arch_files"
    mkdir "$arch/unpacked"
    bsdtar -xf "$arch_package" -C "$arch/unpacked"
    tools/check_hardening.sh "$arch/unpacked/usr/bin/listsort"
}

# A preset's packages made by its workflow. A Windows build's installer
# is tested below, as it ships, not in the workflow's tests.
make_packages() {
    local preset=$1
    # Packages of an earlier run would be compared as if this one made them.
    rm -f build/"$preset"/*.deb build/"$preset"/*.rpm build/"$preset"/*.tar.gz build/"$preset"/*.zip \
        build/"$preset"/listsort-*.exe build/"$preset"/*.sha256
    if [[ $preset == windows-* ]]; then
        cmake --preset "$preset"
        cmake --build --preset "$preset"
        ctest --preset "$preset" --label-exclude installer
        cpack --preset "${workflow[$preset]}"
    else
        cmake --workflow --preset "${workflow[$preset]}"
    fi
}

# The same packages made again from the export, with another umask and
# time zone, the tests left out: the packages hold none of them.
make_packages_again() {
    local preset=$1
    umask 027
    export TZ=Pacific/Kiritimati
    cd "$export_tree"
    cmake --preset "$preset" -DBUILD_TESTING=OFF
    cmake --build --preset "$preset"
    cd "build/$preset"
    if [[ $preset == package ]]; then
        if SOURCE_DATE_EPOCH=1.5 cpack -G TGZ >/dev/null 2>&1; then
            fail "cpack took a SOURCE_DATE_EPOCH of 1.5"
        fi
        ! compgen -G '*.tar.gz' >/dev/null || fail "cpack left a package after it failed"
    fi
    for generator in ${generators[$preset]}; do
        cpack -G "$generator"
    done
}

echo "== Making every package, and again from an export inside another repository, with another umask and time zone; building the RPM recipe and the PKGBUILD"
git init --quiet "$work/other"
GIT_AUTHOR_DATE=2020-01-01T00:00:00Z GIT_COMMITTER_DATE=2020-01-01T00:00:00Z \
    git -C "$work/other" -c user.name=other -c user.email=other@example.org \
    commit --quiet --allow-empty -m "another project's only commit"
mkdir "$work/other/vendor"
git archive --prefix=listsort/ HEAD | tar -x -C "$work/other/vendor"
export_tree=$work/other/vendor/listsort
(
    cd "$export_tree"
    if SOURCE_DATE_EPOCH=soon cmake --preset package >/dev/null 2>&1; then
        fail "a SOURCE_DATE_EPOCH of 'soon' was taken at configure time"
    fi
)
# The Windows builds first: their tests, under Wine, take longest.
for preset in windows-x86 windows-x64 "${linux_presets[@]}"; do
    side "$preset" make_packages "$preset"
done
side rpm-recipe build_rpm_recipe
side pkgbuild build_pkgbuild
for preset in "${presets[@]}"; do
    side "$preset-again" make_packages_again "$preset"
done
wait_steps
[[ $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt) == "$version" ]] ||
    fail "build/package was configured for another version than $version"

# A Windows .zip: unpacked and run under Wine.
check_zip() {
    local preset=$1 zip exe shipped text
    zip=$(ls build/"$preset"/listsort-"$version"-*.zip)
    mkdir "$work/$preset"
    (cd "$work/$preset" && unzip -q "$OLDPWD/$zip")
    exe=$(ls "$work/$preset"/*/listsort.exe)
    for shipped in README.txt LICENSE.txt; do
        text=$(dirname "$exe")/$shipped
        [[ -f "$text" ]] || fail "$zip has no $shipped"
        # Every line ends in CR LF, as Windows' own text files do.
        (($(grep -c $'\r$' "$text") == $(wc -l <"$text"))) || fail "$zip: $shipped has lines without CR LF"
        # UTF-8 with its byte order mark, which the Notepad of Vista and 7
        # needs to read it as UTF-8.
        [[ $(head -c 3 "$text" | od -An -tx1 | tr -d ' ') == efbbbf ]] ||
            fail "$zip: $shipped does not begin with UTF-8's byte order mark"
    done
    objdump -h "$exe" | grep -q '\.debug_' && fail "$exe carries debug information"
    LISTSORT_VERSION=$version python3 tests/win/wine_test.py "build/$preset/wine-run" "$exe" \
        "build/$preset/tests/first_rand.exe" PipedRun PipedRunElsewhere Resources
}

# The Windows packages' checks, minutes of Wine, run beside the rest.
for preset in windows-x86 windows-x64; do
    [[ $installers == apart ]] || side "$preset-installer" check_installer "$preset"
    side "$preset-zip" check_zip "$preset"
done

echo "== Comparing the two builds"
# The names of the program, the packages and their checksums in a build
# folder, one a line.
made() {
    (cd "$1" && ls -1 -- "$2" ./*.deb ./*.rpm ./*.tar.gz ./*.zip ./listsort-*.exe ./*.sha256 2>/dev/null | sed 's|^\./||')
}
differ=0
for preset in "${presets[@]}"; do
    first=build/$preset
    second=$export_tree/build/$preset
    while read -r name; do
        if [[ ! -e "$second/$name" ]]; then
            echo "ONLY IN THE FIRST BUILD: $first/$name" >&2
            differ=1
        elif [[ ! -e "$first/$name" ]]; then
            echo "ONLY IN THE SECOND BUILD: $name" >&2
            differ=1
        elif cmp -s "$first/$name" "$second/$name"; then
            echo "same: $first/$name $(sha256sum <"$first/$name" | cut -c1-16)"
        else
            echo "DIFFERS: $first/$name" >&2
            differ=1
        fi
    done < <({ made "$first" "${program[$preset]}"; made "$second" "${program[$preset]}"; } | sort -u)
done
((differ == 0)) || fail "the two builds of the same commit did not make the same files"

echo "== The checksums"
for preset in "${presets[@]}"; do
    for package in build/"$preset"/*.deb build/"$preset"/*.rpm build/"$preset"/*.tar.gz build/"$preset"/*.zip \
        build/"$preset"/listsort-*.exe; do
        [[ -e $package ]] || continue
        [[ -f $package.sha256 ]] || fail "$package has no checksum file beside it"
        (cd "$(dirname "$package")" && sha256sum --strict -c "$(basename "$package").sha256")
    done
done

tests=build/package/tests/listsort_tests
whole_runs='Locales/PipedRun.*:PipedRun.*:Inputs/InputWithoutKeyboard.*'

echo "== The .debs: lintian"
for preset in "${linux_presets[@]}"; do
    for deb in build/"$preset"/*.deb; do
        lintian --fail-on error,warning "$deb"
        # An informational tag, which --fail-on cannot name alone.
        unneeded=$(lintian --tags binary-has-unneeded-section "$deb" 2>/dev/null)
        [[ -z $unneeded ]] || fail "$deb: $unneeded"
    done
done

# The .deb for this machine's own architecture, as its package says.
host_deb=""
for deb in build/package/*.deb; do
    [[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]] && host_deb=$deb
done
[[ -n $host_deb ]] || fail "build/package holds no .deb for $(dpkg --print-architecture)"

echo "== The .deb: installed, run, purged"
installed_here=1
# Another apt at work holds the package manager's lock: wait for it.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" install -y "./$host_deb" >/dev/null
installed=$(command -v listsort) || fail "listsort is not on PATH after the install"
[[ "$installed" == /usr/bin/listsort ]] || fail "listsort installed as $installed"
LISTSORT_UNDER_TEST=$installed "$tests" --gtest_filter="$whole_runs" --gtest_brief=1
tools/check_hardening.sh "$installed"
man -w listsort >/dev/null || fail "man does not find listsort(1)"
installed_files=$(dpkg -L listsort)
"${apt_get[@]}" purge -y listsort >/dev/null
installed_here=0
dpkg -s listsort >/dev/null 2>&1 && fail "listsort is still installed after the purge"
while read -r path; do
    [[ "$path" == /usr/share/doc/listsort* || "$path" == */listsort* ]] || continue
    [[ ! -e "$path" ]] || fail "$path is left after the purge"
done <<<"$installed_files"

echo "== The .rpm: rpmlint, unpacked and run"
rpm=$(ls build/package/listsort-"$version"-1.*.rpm)
# What Debian's rpmlint configuration alone flags (HACKING.md says why each
# is no fault of the package) is left out; anything else fails.
lint=$(rpmlint "$rpm" 2>&1 | grep -E '^[^ ]+: [EW]: ' |
    grep -v -e ': E: no-signature$' -e ': W: invalid-license MIT$' \
        -e ': W: manpage-not-compressed bz2 ' -e ': W: no-manual-page-for-binary listsort$' \
        -e ': E: no-packager-tag$' -e ': E: no-group-tag$' || true)
[[ -z $lint ]] || fail "rpmlint: $lint"
[[ $(rpm -qp --qf '%{LICENSE}|%{URL}|%{PREFIXES}' "$rpm" 2>/dev/null) == "MIT|https://"*"|(none)" ]] ||
    fail "$rpm lacks its licence or URL, or is relocatable"
fedora_rpm "$rpm"
if rpm -qpl "$rpm" 2>/dev/null | grep -qxE '/usr(/share(/man(/man1)?|/doc|/licenses)?|/bin)?'; then
    fail "$rpm owns a folder of the system's"
fi
mkdir "$work/rpm"
(cd "$work/rpm" && rpm2cpio "$OLDPWD/$rpm" | cpio -idm --quiet)
LISTSORT_UNDER_TEST=$work/rpm/usr/bin/listsort "$tests" --gtest_filter="$whole_runs" --gtest_brief=1
tools/check_hardening.sh "$work/rpm/usr/bin/listsort"

for preset in "${linux_presets[@]}"; do
    tgz=$(ls build/"$preset"/listsort-"$version"-*.tar.gz)
    echo "== $tgz: unpacked and run"
    mkdir "$work/$preset"
    tar -xzf "$tgz" -C "$work/$preset"
    unpacked=$(ls "$work/$preset"/*/bin/listsort)
    readelf -S "$unpacked" | grep -qE '\.(debug_|symtab)' && fail "$unpacked is not stripped"
    # Another processor's program runs under its emulator, through a script
    # that keeps its pid.
    run=$unpacked
    if [[ -n ${emulator[$preset]} ]]; then
        run=$work/$preset/listsort-run
        printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$(command -v "${emulator[$preset]}")" "$unpacked" >"$run"
        chmod +x "$run"
    fi
    LISTSORT_UNDER_TEST=$run "$tests" --gtest_filter="$whole_runs" --gtest_brief=1
    tools/check_hardening.sh "$unpacked"
    # The newest C library the program needs, as its symbol versions say, is
    # the one the README names.
    glibc=$(objdump -T "$unpacked" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
    grep -qF "glibc ${glibc#GLIBC_} or newer" README.md ||
        fail "README.md does not say that listsort for $preset needs glibc ${glibc#GLIBC_}"
done

echo "== README.md's commands: unpacked and installed over a user's folders, and removed"
# Its commands for the .tar.gz, from the folder it makes to the removal, and
# its removal of an install from the source, which the package build's own
# install stands in for.
readme_tgz=$(sed -n '/^ *mkdir -p ~\/\.local$/,/^ *```$/{/```/d; s/^ *//; p}' README.md)
[[ $readme_tgz == *"tar -xzf "*"# to remove it:"* ]] || fail "README.md has no commands that unpack and remove the .tar.gz"
remove_source=$(sed -n '/^ *tr .*install_manifest\.txt/,/^ *```$/{/```/d; s/^ *//; p}' README.md)
[[ -n $remove_source ]] || fail "README.md has no commands that remove an install from the source"
declare -A install_commands=([tgz]=${readme_tgz%%"# to remove it:"*}
    [source]="cmake --install build/package --prefix ~/.local --strip >/dev/null")
declare -A remove_commands=([tgz]=${readme_tgz#*"# to remove it:"} [source]=${remove_source//build\/release\//build\/package\/})
# The folders, their modes and their files under a home, one a line.
folders_and_files() {
    find "$1" -mindepth 1 -printf '%M %P\n' | sort
}
# After a removal over a home whose folders and files were `before`: each
# of the user's as it was, and nothing of listsort's left but the folders
# it shares with other programs, which nothing says were not the user's.
removal_keeps() {
    local home=$1 before=$2 way=$3 after gone left
    after=$(folders_and_files "$home")
    gone=$(comm -23 <(printf '%s' "$before") <(printf '%s\n' "$after"))
    [[ -z $gone ]] || fail "README.md's $way removal does not leave the user's folders as they were: $gone"
    left=$(comm -13 <(printf '%s' "$before") <(printf '%s\n' "$after") | grep -v '^d' || true)
    [[ -z $left ]] || fail "README.md's $way removal leaves $left"
    [[ ! -e $home/.local/share/doc/listsort ]] || fail "README.md's $way removal leaves share/doc/listsort"
}
for way in tgz source; do
    # A home with nothing, whose .local the commands make.
    home=$work/home-$way-empty
    mkdir "$home"
    HOME=$home bash -euo pipefail -c "${install_commands[$way]}"
    [[ -x $home/.local/bin/listsort ]] || fail "README.md's $way commands install no listsort"
    HOME=$home bash -euo pipefail -c "${remove_commands[$way]}"
    removal_keeps "$home" "" "$way"

    # A home whose ~/.local/bin and ~/.local/share/man/man1 the user made
    # and left empty: they stay.
    home=$work/home-$way-bare
    mkdir -p "$home"/.local/{bin,share/man/man1}
    before=$(folders_and_files "$home")
    HOME=$home bash -euo pipefail -c "${install_commands[$way]}"
    HOME=$home bash -euo pipefail -c "${remove_commands[$way]}"
    removal_keeps "$home" "$before" "$way"

    # A home whose folders are the user's, as XDG's base directory rules make them
    # (0700), with files of other programs: their modes stay, and so does
    # the date of each that gains no entry; the removal leaves them as they were.
    home=$work/home-$way-used
    mkdir -p "$home"/.local/{bin,share/doc/other,share/man/man1,share/applications}
    touch "$home"/.local/bin/other "$home"/.local/share/doc/other/README "$home"/.local/share/man/man1/other.1
    touch "$home"/.local/share/applications/other.desktop
    find "$home/.local" -mindepth 1 -type d -exec chmod 0700 {} + -exec touch -d 2001-02-03T04:05:06Z {} +
    before=$(folders_and_files "$home")
    HOME=$home bash -euo pipefail -c "${install_commands[$way]}"
    for folder in bin share share/doc share/man share/man/man1; do
        [[ $(stat -c %a "$home/.local/$folder") == 700 ]] ||
            fail "README.md's $way commands change ~/.local/$folder from 0700 to $(stat -c %a "$home/.local/$folder")"
    done
    for folder in share share/man; do
        [[ $(date -u -r "$home/.local/$folder" +%FT%TZ) == 2001-02-03T04:05:06Z ]] ||
            fail "README.md's $way commands change the date of ~/.local/$folder"
    done
    HOME=$home bash -euo pipefail -c "${remove_commands[$way]}"
    removal_keeps "$home" "$before" "$way"
done

wait_steps
echo "Every package is reproducible and works as unpacked."
