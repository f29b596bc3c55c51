#!/usr/bin/env bash
# Passes when COMMAND fails and its output matches every PATTERN given
# (extended regular expressions): proof that a check catches what it must.
#   expect-failure.sh PATTERN... -- COMMAND...
set -uo pipefail

patterns=()
while [[ $# -gt 0 && $1 != "--" ]]; do
  patterns+=("$1")
  shift
done
if [[ $# -lt 2 ]]; then
  echo "usage: expect-failure.sh PATTERN... -- COMMAND..." >&2
  exit 2
fi
shift

output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [[ $status -eq 0 ]]; then
  echo "expect-failure: the command succeeded; it must fail"
  exit 1
fi
for pattern in "${patterns[@]}"; do
  if ! grep -Eq -- "$pattern" <<<"$output"; then
    echo "expect-failure: the output lacks /$pattern/"
    exit 1
  fi
done
echo "expect-failure: failed with status $status, as it must"
