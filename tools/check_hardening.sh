#!/usr/bin/env bash
# Checks that an ELF program carries the release build's hardening:
#   tools/check_hardening.sh build/release/listsort
set -euo pipefail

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

headers=$(readelf -W --file-header --program-headers --dynamic --notes "$program")
symbols=$(readelf -W --dyn-syms "$program")

check "position-independent executable" grep -q 'Type: *DYN' <<<"$headers"
check "full RELRO: read-only relocations" grep -q 'GNU_RELRO' <<<"$headers"
check "full RELRO: bound at load time" grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$headers"
check "non-executable stack" grep -qE 'GNU_STACK +(0x[0-9a-f]+ +){5}RW ' <<<"$headers"
check "stack protector" grep -q '__stack_chk_fail' <<<"$symbols"
# Control-flow protection marks the program itself only when every object
# linked in has it, the C library's start files among them (Debian 12's do
# not), so it is checked in the program's own objects.
every_object_has_cet() {
    local object found=0
    while IFS= read -r object; do
        found=1
        readelf -n "$object" | grep -qE 'x86 feature: IBT, SHSTK' || return 1
    done < <(find "$(dirname "$program")/CMakeFiles" -path '*listsort*.dir/*' -name '*.o')
    ((found))
}
if readelf -h "$program" | grep -qE 'X86-64|80386'; then
    check "control-flow protection (IBT and SHSTK)" every_object_has_cet
fi
# Fortified calls show only where the compiler cannot prove a buffer large
# enough, so the flag is checked where it is given: in the compile commands.
commands="$(dirname "$program")/compile_commands.json"
check "_FORTIFY_SOURCE" grep -q -- '-D_FORTIFY_SOURCE=[23]' "$commands"

exit "$failed"
