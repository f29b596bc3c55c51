#!/usr/bin/env bash
# The library only reads the registry: none of the registry's writing
# functions is linked into it, or imported by it on Windows, while the
# reading ones are (so the check is known to see the library's symbols).
#
#   registry_read_only_check.sh nm NM LIBRARY         a shared object
#   registry_read_only_check.sh imports OBJDUMP DLL   a Windows DLL
set -euo pipefail
mode=$1 tool=$2 library=$3
case "$mode" in
  nm) symbols=$("$tool" "$library" | awk '{print $NF}') ;;
  imports) symbols=$("$tool" -p "$library" | awk '/DLL Name:/,0 {print $NF}') ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
status=0
for writer in RegCreateKeyExW RegSetValueExW RegDeleteValueW RegDeleteKeyW RegDeleteKeyExW; do
  if grep -qx "$writer" <<<"$symbols"; then
    echo "$library references $writer" >&2
    status=1
  fi
done
for reader in RegOpenKeyExW RegQueryValueExW RegCloseKey; do
  if ! grep -qx "$reader" <<<"$symbols"; then
    echo "$library does not show $reader: the check cannot see its symbols" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "$library: reads the registry, never writes it"
exit $status
