#!/usr/bin/env bash
# Fails when code above the seam reaches past its one door:
# - a system header of the POSIX world included outside the seam's POSIX
#   half (tests and benchmarks keep theirs behind helpers);
# - a header of platform/win32/posix/internal/ included outside
#   platform/win32/ and the POSIX layer's own tests (*_posix_test.cpp),
#   their POSIX-only helpers (*_posix.cpp of a test folder) and fuzz
#   targets (*_posix_fuzzer.cpp), the only files the build gives its
#   include folder;
# - any other header of platform/win32/posix/ included outside those and
#   the POSIX-only test helpers (tests/support/*_posix.*): everything else
#   includes win32.h (tests/probes/layers/ breaks both rules on purpose, to
#   show the build refuses it);
# - a relative include that climbs out of its folder ("../x.h",
#   "a/../../x.h"), anywhere: it would name a header past the include
#   folders the build gives each target;
# - an area header of posix/ (the headers win32.h gathers) that includes a
#   POSIX system header or a header of posix/internal/, which would carry
#   the inside of the layer through the door.
#   seam_includes.sh [ROOT]   (default: the source tree)
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"
sources=(--include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.in'
         --exclude-dir=.git --exclude-dir='build*')
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
system="<(unistd|dlfcn|pthread|fcntl|poll|link|dirent|pwd|grp|semaphore|sys/[^>]*)\\.h>"
failed=0

report() {
  if [[ -n "$2" ]]; then
    echo "$1:" >&2
    echo "$2" >&2
    failed=1
  fi
}

found=$(grep -rEn "$include$system" "${sources[@]}" . |
        grep -Ev '^\./(platform/win32/posix|tests|bench)/' || true)
report "system headers outside platform/win32/posix/" "$found"

# The layer's own tests and fuzz targets.
own='^\./(tests/[^:]*_posix_test\.cpp|fuzz/targets/[^:/]*_posix_fuzzer\.cpp):'
# The kit (tests/support/) is not a test folder: its files get no inside.
own_helpers() { awk '!/^\.\/tests\/[^\/:]+\/[^\/:]*_posix\.cpp:/ || /^\.\/tests\/support\//'; }
found=$(grep -rEn "$include\"platform/win32/posix/internal/" "${sources[@]}" . |
        grep -Ev '^\./platform/win32/' |
        grep -Ev "$own" | own_helpers |
        grep -Ev '^\./tests/probes/layers/' || true)
report "platform/win32/posix/internal/ included outside the seam and its own tests" "$found"

found=$(grep -rEn "$include\"platform/win32/posix/" "${sources[@]}" . |
        grep -Ev "$include\"platform/win32/posix/internal/" |
        grep -Ev '^\./platform/win32/' |
        grep -Ev "$own" | own_helpers |
        grep -Ev '^\./tests/support/[^:/]*_posix\.(cpp|h):' |
        grep -Ev '^\./tests/probes/layers/' || true)
report "platform/win32/posix/ included outside the seam and its own tests" "$found"

# A quoted or angled name with a ".." part, at its start or inside.
found=$(grep -rEn "$include[\"<]([^\">]*/)?\.\./" "${sources[@]}" . || true)
report "relative includes climbing out of their folder" "$found"

found=""
if [[ -d platform/win32/posix ]]; then
  found=$(grep -EnH "$include($system|\"platform/win32/posix/internal/)" platform/win32/posix/*.h || true)
fi
report "area headers carrying the inside of the POSIX layer through win32.h" "$found"

if [[ $failed -ne 0 ]]; then exit 1; fi
echo "seam: nothing above platform/win32/ reaches past win32.h"
