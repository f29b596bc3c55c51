#!/usr/bin/env bash
# Checks the library's export table: exactly the seven functions, by their
# plain names. For the Windows DLL also: ordinals 1 to 7 in alphabetical
# order, and no mingw runtime DLL among its imports.
#   exports.sh LIBRARY
set -euo pipefail
library=${1:?usage: exports.sh LIBRARY}
expected="getDomainHost
getDomainUrl
getLocalDomainHost
getLocalDomainUrl
refreshDomainConfig
releaseCharArray
updateAccountDomainConfig"

fail() { echo "exports: $library: $*" >&2; exit 1; }

case "$library" in
  *.dll)
    objdump=i686-w64-mingw32-objdump
    command -v "$objdump" >/dev/null || objdump=objdump
    table=$("$objdump" -p "$library")
    grep -q 'file format pei-i386' <<<"$("$objdump" -f "$library")" || fail "not a PE32 i386 file"
    # Lines of the name-pointer table: "[   0] +base[   1]  0000 name" or
    # "[   0] name"; the ordinal is the index plus the ordinal base.
    base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$table" | head -n 1)
    names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[[:space:]]*\[/ {print; next} on {exit}' <<<"$table")
    [[ -n "$names" ]] || fail "no export name table"
    listed=$(sed -E 's/^[[:space:]]*\[[[:space:]]*([0-9]+)\].*[[:space:]]([A-Za-z_][A-Za-z0-9_@]*)$/\1 \2/' <<<"$names")
    got=$(cut -d' ' -f2 <<<"$listed")
    [[ "$got" == "$expected" ]] || fail "exports are
$got"
    ordinal=1
    while read -r index name; do
      [[ $((index + ${base:-1})) -eq $ordinal ]] || fail "$name has ordinal $((index + ${base:-1})), not $ordinal"
      ordinal=$((ordinal + 1))
    done <<<"$listed"
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table")
    if grep -Eiq 'libgcc|libstdc|libwinpthread|mingw' <<<"$imports"; then
      fail "needs a mingw runtime DLL: $(tr '\n' ' ' <<<"$imports")"
    fi
    ;;
  *)
    got=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
    [[ "$got" == "$expected" ]] || fail "exports are
$got"
    ;;
esac
echo "exports: $library: the seven functions and nothing else"
