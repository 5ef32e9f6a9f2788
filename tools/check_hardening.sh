#!/usr/bin/env bash
# Checks that an ELF program carries the release build's hardening, reading
# the program alone, so that the build's program, the installed one and the
# unpacked one pass or fail alike:
#   tools/check_hardening.sh build/release/listsort
#   tools/check_hardening.sh /usr/bin/listsort
#
# Debian's hardening-check (devscripts) checks it where it is installed;
# readelf checks the same and the non-executable stack everywhere. Two flags
# that the build gives leave no mark in this program, and are said so rather
# than checked:
# - _FORTIFY_SOURCE: the program makes no call that it can guard (the
#   compiler knows every buffer's size), so no fortified call is in it;
# - -fcf-protection: the program is marked for IBT and SHSTK only when every
#   object linked in is, and the C library's start files on Debian 12 are not.
set -euo pipefail
# readelf names what it reads in the user's language: it is read in English.
export LC_ALL=C

program=${1:?usage: $0 PROGRAM}
failed=0

check() {
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "ok      $what"
    else
        echo "MISSING $what"
        failed=1
    fi
}

headers=$(readelf -W --file-header --program-headers --dynamic "$program")
symbols=$(readelf -W --dyn-syms "$program")

check "position-independent executable" grep -q 'Type: *DYN' <<<"$headers"
check "full RELRO: read-only relocations" grep -q 'GNU_RELRO' <<<"$headers"
check "full RELRO: bound at load time" grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$headers"
check "non-executable stack" grep -qE 'GNU_STACK +(0x[0-9a-f]+ +){5}RW ' <<<"$headers"
check "stack protector" grep -q '__stack_chk_fail' <<<"$symbols"
if command -v hardening-check >/dev/null; then
    check "hardening-check (PIE, stack protector, RELRO, immediate binding)" \
        hardening-check --nofortify --nocfprotection "$program"
fi

if grep -qE '__[a-z_]+_chk\b' <<<"${symbols//__stack_chk_fail/}"; then
    echo "ok      fortified calls"
else
    echo "none    fortified calls: the program makes no call that _FORTIFY_SOURCE guards"
fi
if readelf -n "$program" | grep -qE 'x86 feature: IBT, SHSTK'; then
    echo "ok      control-flow protection (IBT and SHSTK)"
elif readelf -h "$program" | grep -qE 'X86-64|80386'; then
    echo "none    control-flow protection: not every object linked in is marked for it"
fi

exit "$failed"
