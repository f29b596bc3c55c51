#!/usr/bin/env bash
# Runs a GoogleTest program as one ctest entry and passes only when the
# program exits 0 AND every case it lists has a result. A crash, an abort
# or an early exit (even with status 0) leaves cases without one; they are
# named. Skipped cases count as run, and are named too.
#   gtest-run.sh RESULTS_FILE COMMAND...
# COMMAND is the program, with its emulator in front when there is one.
# RESULTS_FILE is the XML report's path relative to the working folder, in
# a form the program itself (also under Wine) understands.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: gtest-run.sh RESULTS_FILE COMMAND..." >&2
  exit 2
fi
results=$1
shift
say() { echo "gtest-run: $*"; }

# "Suite.Case" per line. A suite line ends in "." and may carry a comment
# ("  # TypeParam = ..."); a case line is indented and may carry one too.
# Under Wine the lines end in "\r\n".
listing=$("$@" --gtest_list_tests)
status=$?
if [[ $status -ne 0 ]]; then
  say "listing the cases failed with status $status"
  exit 1
fi
listed=$(printf '%s\n' "$listing" | tr -d '\r' | awk '
  /^[^ ]/ { suite = $1; next }
  /^  [^ ]/ { print suite $1 }' | sort)
if [[ -z $listed ]]; then
  say "the program lists no case"
  exit 1
fi

rm -f "$results"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# Into a file, not a pipe: a crash's debugger under Wine may hold a pipe
# open long after the program is gone.
"$@" "--gtest_output=xml:$results" >"$output" 2>&1
status=$?
cat "$output"

failed=0
if [[ $status -ne 0 ]]; then
  say "the program ended with status $status"
  failed=1
fi
if [[ ! -f $results ]]; then
  say "the program wrote no report: it ended before its last case"
  # The cases it printed as finished ran; the report would have said which.
  ran=$(tr -d '\r' <"$output" | awk '
    /^\[       OK \] |^\[  FAILED  \] |^\[  SKIPPED \] / {
      line = $0; sub(/^\[[^]]*\] /, "", line); sub(/ .*/, "", line); print line
    }' | sort -u)
  skipped=""
else
  # One <testcase .../> element per line, its attributes in any order.
  cases=$(tr -d '\r' <"$results" | awk '
    /<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
      suite = $0; sub(/.* classname="/, "", suite); sub(/".*/, "", suite)
      state = "run"
      if ($0 !~ / status="run"/) state = "notrun"
      else if ($0 ~ / result="skipped"/) state = "skipped"
      print state, suite "." name
    }')
  ran=$(printf '%s\n' "$cases" | awk '$1 != "notrun" { print $2 }' | sort)
  skipped=$(printf '%s\n' "$cases" | awk '$1 == "skipped" { print $2 }')
fi

missing=$(comm -23 <(printf '%s\n' "$listed") <(printf '%s\n' "$ran" | sed '/^$/d'))
listed_count=$(printf '%s\n' "$listed" | wc -l)
missing_count=0
[[ -n $missing ]] && missing_count=$(printf '%s\n' "$missing" | wc -l)
if [[ -n $skipped ]]; then
  while IFS= read -r name; do say "skipped: $name"; done <<<"$skipped"
fi
if [[ -n $missing ]]; then
  while IFS= read -r name; do say "never ran: $name"; done <<<"$missing"
  failed=1
fi
say "$((listed_count - missing_count)) of $listed_count listed cases ran"
exit $failed
