#!/usr/bin/env bash
# Runs every fuzz target built in FOLDER for SECONDS each, JOBS at a time:
#
#   fuzz/run.sh FOLDER SECONDS [JOBS]
#
# Each target starts from its seeds in fuzz/corpus/NAME/ (never changed:
# what it finds goes to FOLDER/work/NAME/) with fuzz/dict/NAME.dict when
# there is one. A crash, a leak, a time-out or a broken property is kept
# in FOLDER/artifacts/NAME/ and fails the run; copy it to
# fuzz/regressions/NAME/ once fixed, so the normal suite replays it.
set -euo pipefail
folder=$(cd "$1" && pwd) seconds=$2 jobs=${3:-1}
fuzz=$(cd "$(dirname "$0")" && pwd)

run_one() {
  local program=$1 seconds=$2 folder=$3 fuzz=$4
  local name=${program##*/fuzz_}
  local work=$folder/work/$name artifacts=$folder/artifacts/$name
  mkdir -p "$work" "$artifacts"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="$artifacts/" -print_final_stats=1)
  [[ -f $fuzz/dict/$name.dict ]] && options+=(-dict="$fuzz/dict/$name.dict")
  if "$program" "${options[@]}" "$work" "$fuzz/corpus/$name" >"$folder/$name.log" 2>&1; then
    local runs
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$folder/$name.log")
    echo "fuzz $name: ${seconds}s, ${runs:-?} inputs, no crash"
  else
    echo "fuzz $name: FAILED, see $folder/$name.log and $artifacts/" >&2
    tail -n 40 "$folder/$name.log" >&2
    return 1
  fi
}
export -f run_one

programs=$(find "$folder" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[[ -n "$programs" ]] || { echo "no fuzz target in $folder" >&2; exit 1; }
printf '%s\n' $programs |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$folder" "$fuzz"
