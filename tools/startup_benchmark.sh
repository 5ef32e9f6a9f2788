#!/usr/bin/env bash
# Compares the cost of a whole run of listsort (standard input /dev/null)
# with the least a C++ program that loads the user's locale and writes one
# line with iostream costs: instructions counted by callgrind, which repeats
# exactly, and peak memory from /usr/bin/time, in UTF-8 and in the Cyrillic
# character sets of the program's own tables. Fails when listsort takes more
# than 1.05 times the baseline's instructions or more than 1 MiB above its
# peak memory.
#   tools/startup_benchmark.sh [BUILD_DIR]    (default: build/release)
# A BUILD_DIR not yet configured is configured with the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
max_ratio=1.05
max_extra_kib=1024

die() {
    echo "startup_benchmark: $*" >&2
    exit 2
}

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake --preset release -B "$build" >/dev/null || die "cannot configure $build"
fi
cmake --build "$build" --target listsort startup_baseline >/dev/null || die "cannot build $build"

# The instructions of one run of the program, as callgrind counts them; stops
# the whole script when it cannot count them, since a gate must not pass on
# a count that is not there.
instructions() {
    local log count
    log=$(mktemp)
    if ! LC_ALL=$1 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" </dev/null >/dev/null 2>"$log"; then
        cat "$log" >&2
        rm -f "$log"
        die "valgrind failed on $2 under $1"
    fi
    count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log")
    rm -f "$log"
    [[ $count =~ ^[0-9]+$ ]] || die "callgrind gave no count for $2 under $1"
    echo "$count"
}

# The least of five runs: the peak a program needs, without the noise.
peak_kib() {
    local best="" kib
    for _ in 1 2 3 4 5; do
        kib=$(LC_ALL=$1 /usr/bin/time -f %M "$2" </dev/null 2>&1 >/dev/null | tail -n 1)
        [[ $kib =~ ^[0-9]+$ ]] || die "/usr/bin/time gave no peak memory for $2 under $1"
        if [[ -z $best ]] || ((kib < best)); then
            best=$kib
        fi
    done
    echo "$best"
}

failed=0
printf '%-16s %14s %14s %7s %12s %12s %9s\n' locale instructions baseline ratio "peak KiB" baseline "extra"
for locale in C.UTF-8 ru_RU.IBM866 ru_RU.KOI8-R ru_RU.ISO-8859-5; do
    if [[ -n $(LC_ALL=$locale locale 2>&1 >/dev/null) ]]; then
        echo "$locale: locale not installed, skipped"
        continue
    fi
    # Each assignment takes the status of its $(...): a count that could
    # not be had stops the script here (set -e).
    ours=$(instructions "$locale" "$build/listsort")
    base=$(instructions "$locale" "$build/startup_baseline")
    ours_kib=$(peak_kib "$locale" "$build/listsort")
    base_kib=$(peak_kib "$locale" "$build/startup_baseline")
    ratio=$(awk -v a="$ours" -v b="$base" 'BEGIN { printf "%.3f", a / b }')
    extra=$((ours_kib - base_kib))
    printf '%-16s %14d %14d %7s %12d %12d %9d\n' "$locale" "$ours" "$base" "$ratio" "$ours_kib" "$base_kib" "$extra"
    if awk -v r="$ratio" -v m="$max_ratio" 'BEGIN { exit !(r > m) }'; then
        echo "  more than ${max_ratio}x the baseline's instructions"
        failed=1
    fi
    if ((extra > max_extra_kib)); then
        echo "  more than $max_extra_kib KiB above the baseline's peak memory"
        failed=1
    fi
done
exit "$failed"
