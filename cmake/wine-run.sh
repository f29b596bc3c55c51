#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine: the emulator that
# cmake/mingw-i686.cmake gives ctest and try_run.
#   wine-run.sh WINEPREFIX PROGRAM [ARGUMENTS...]
# The program's exit code is this script's. No display is used.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: wine-run.sh WINEPREFIX PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
prefix=$1
shift
command -v wine >/dev/null || { echo "wine-run: wine not found (tools/setup/install-windows-tools.sh installs it)" >&2; exit 127; }

export WINEPREFIX=$prefix
# A 32-bit prefix even where wine64 is installed too: the target is 32-bit.
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

# The first run creates the prefix (several seconds). Tests start in
# parallel, so one of them does it under a lock while the others wait.
mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.lock"
flock 8
if [[ ! -f "$prefix/.dsvc-ready" ]]; then
  rm -rf "$prefix"
  if ! { wineboot --init && wineserver --wait; } </dev/null >"$prefix.log" 2>&1 8>&-; then
    echo "wine-run: creating the Wine prefix $prefix failed (see $prefix.log)" >&2
    exit 125
  fi
  touch "$prefix/.dsvc-ready"
fi
# One Wine session serves every run and ends 30 s after the last one.
# Without it each run starts and ends a session of its own, 0.5 to 2.5 s
# a run. The server and the session's processes inherit no descriptor of
# ours: a runner waiting for its output pipe to close would wait for them,
# and the lock would stay held. wineserver exits 2 when one already runs.
if wineserver -p30 </dev/null >/dev/null 2>&1 8>&-; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 8>&- || true
fi
exec 8>&-

exec wine "$@"
