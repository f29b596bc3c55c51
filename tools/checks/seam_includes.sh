#!/usr/bin/env bash
# Fails when a system header of the POSIX world is included outside the
# seam's POSIX half: code above the seam reaches the system only through
# platform/win32/win32.h. Tests and benchmarks keep theirs behind helpers.
set -euo pipefail
cd "$(dirname "$0")/../.."
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|dlfcn|pthread|fcntl|poll|link|dirent|pwd|grp|semaphore|sys/[^>]*)\.h>'
found=$(grep -rEn "$pattern" --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' \
          --exclude-dir=.git --exclude-dir='build*' . |
        grep -Ev '^\./(platform/win32/posix|tests|bench)/' || true)
if [[ -n "$found" ]]; then
  echo "system headers outside platform/win32/posix/:" >&2
  echo "$found" >&2
  exit 1
fi
echo "seam: no system header outside platform/win32/posix/"
