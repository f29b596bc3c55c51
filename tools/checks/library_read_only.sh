#!/usr/bin/env bash
# The library only reads: its code calls none of the writing functions of
# the Windows API subset (or, for a DLL, imports none), while it calls the
# reading ones, so that the check is known to see its calls.
#
#   library_read_only.sh calls OBJDUMP LIBRARY a shared object: the seam is
#                                              linked in, so its machine code
#                                              is searched for calls and jumps
#                                              to each function (an object of
#                                              the seam brings along functions
#                                              that nothing calls)
#   library_read_only.sh imports OBJDUMP DLL   a Windows DLL: its import table
#
# Writers: the registry's (values, keys), signalling an event, creating or
# releasing a mutex (the library only tests whether the listeners' mutex
# exists), and the file calls that create, write, move or delete.
# A DLL carries its own C and C++ runtime, whose threads import SetEvent
# and the file calls; there only the writers no runtime uses are checked,
# and the shared object's check covers the rest.
set -euo pipefail
mode=$1 tool=$2 library=$3

registry_writers=(RegCreateKeyExW RegCreateKeyExA RegCreateKeyW RegSetValueExW RegSetValueExA
                  RegSetKeyValueW RegDeleteValueW RegDeleteKeyW RegDeleteKeyExW RegDeleteTreeW
                  RegFlushKey)
mutex_creators=(CreateMutexA CreateMutexW CreateMutexExA CreateMutexExW ReleaseMutex)
signallers=(SetEvent PulseEvent SignalObjectAndWait)
# The seam's CreateFileW opens existing files for reading only (its tests
# show every other access and disposition refused), so the library may
# call it; CreateFileA has no such form.
file_writers=(CreateFileA WriteFile DeleteFileW MoveFileExW ReplaceFileW
              SetEndOfFile CreateDirectoryW _wfopen)
readers=(RegOpenKeyExW RegQueryValueExW RegCloseKey)

case "$mode" in
  calls)
    # The functions called or jumped to at their start ("NAME", "NAME.cold"
    # or "NAME@plt"); a jump within a function names it with an offset.
    symbols=$("$tool" -d --no-show-raw-insn "$library" |
              sed -nE 's/.*[[:space:]](call|jmp)[a-z]*[[:space:]]+[0-9a-f]+ <([^>@.+]+)(\.[a-z0-9.]+)?(@plt)?>.*/\2/p' |
              sort -u)
    writers=("${registry_writers[@]}" "${mutex_creators[@]}" "${signallers[@]}" "${file_writers[@]}")
    ;;
  imports)
    symbols=$("$tool" -p "$library" | awk '/DLL Name:/,0 {print $NF}')
    writers=("${registry_writers[@]}" "${mutex_creators[@]}")
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

status=0
for writer in "${writers[@]}"; do
  if grep -qx "$writer" <<<"$symbols"; then
    echo "$library calls $writer" >&2
    status=1
  fi
done
for reader in "${readers[@]}"; do
  if ! grep -qx "$reader" <<<"$symbols"; then
    echo "$library does not show $reader: the check cannot see its calls" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "$library: calls none of ${#writers[@]} writing functions"
exit $status
