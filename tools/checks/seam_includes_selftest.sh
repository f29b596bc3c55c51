#!/usr/bin/env bash
# Shows that seam_includes.sh catches each way past the door: an internal
# header included from core/, from a test or fuzz target of the door, from
# a POSIX helper of the test kit or from a benchmark; a relative include
# that climbs out of its folder; a system header pulled in through an area
# header, and an area header that carries an internal one; and that the
# layer's own tests, their POSIX-only helpers and fuzz targets may include
# what they test.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/seam_includes.sh"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

tree() {
  rm -rf "$folder/tree"
  mkdir -p "$folder/tree/core" "$folder/tree/platform/win32/posix/internal" "$folder/tree/tests/platform" \
    "$folder/tree/tests/core" "$folder/tree/tests/support" "$folder/tree/fuzz/targets" "$folder/tree/bench"
  printf '#include "platform/win32/win32.h"\n' >"$folder/tree/core/reader.cpp"
  printf '#include <cstddef>\n' >"$folder/tree/platform/win32/posix/sync.h"
  printf '#include <pthread.h>\n' >"$folder/tree/platform/win32/posix/internal/sync_object.h"
  printf '#include "platform/win32/posix/internal/sync_object.h"\n' \
    >"$folder/tree/tests/platform/sync_posix_test.cpp"
  printf '#include "platform/win32/posix/internal/sync_object.h"\n' \
    >"$folder/tree/tests/platform/sync_hook_posix.cpp"
  printf '#include "platform/win32/posix/internal/sync_object.h"\n' \
    >"$folder/tree/fuzz/targets/sync_posix_fuzzer.cpp"
  printf '#include "platform/win32/posix/sync.h"\n' >"$folder/tree/tests/support/files_posix.cpp"
  printf '#include "platform/win32/win32.h"\n' >"$folder/tree/tests/core/reader_test.cpp"
  printf '#include "platform/win32/win32.h"\n' >"$folder/tree/fuzz/targets/reader_fuzzer.cpp"
  printf '#include "platform/win32/win32.h"\n' >"$folder/tree/bench/bench_reader.cpp"
}

expect_fails() {
  local what=$1 says=$2
  if output=$(bash "$check" "$folder/tree" 2>&1); then
    echo "$what passed the check:" >&2
    echo "$output" >&2
    exit 1
  fi
  if ! grep -qF -- "$says" <<<"$output"; then
    echo "$what failed the check for another reason:" >&2
    echo "$output" >&2
    exit 1
  fi
  echo "caught: $what"
}

tree
bash "$check" "$folder/tree" >/dev/null || { echo "a clean tree failed the check" >&2; exit 1; }

tree
printf '#include "platform/win32/posix/internal/sync_object.h"\n' >>"$folder/tree/core/reader.cpp"
expect_fails "an internal header included from core/" "./core/reader.cpp:2:"

tree
printf '#include "platform/win32/posix/sync.h"\n' >"$folder/tree/tests/platform/event_test.cpp"
expect_fails "an area header included by a test of the door" "./tests/platform/event_test.cpp:1:"

tree
printf '#include <pthread.h>\n' >>"$folder/tree/platform/win32/posix/sync.h"
expect_fails "a system header in an area header" "platform/win32/posix/sync.h:2:"

tree
printf '#include "platform/win32/posix/internal/sync_object.h"\n' >>"$folder/tree/platform/win32/posix/sync.h"
expect_fails "an internal header in an area header" "platform/win32/posix/sync.h:2:"

# The test tree: only the layer's own tests and fuzz targets reach inside.
for file in tests/core/reader_test.cpp fuzz/targets/reader_fuzzer.cpp tests/support/files_posix.cpp \
            bench/bench_reader.cpp; do
  tree
  printf '#include "platform/win32/posix/internal/sync_object.h"\n' >>"$folder/tree/$file"
  expect_fails "an internal header included from $file" "./$file:2:"
done

tree
printf '#include "platform/win32/posix/sync.h"\n' >>"$folder/tree/fuzz/targets/reader_fuzzer.cpp"
expect_fails "an area header included by a fuzz target of the door" "./fuzz/targets/reader_fuzzer.cpp:2:"

# Relative includes that climb out of their folder, also where the header
# they reach could be named.
tree
printf '#include "../platform/win32/posix/internal/sync_object.h"\n' >>"$folder/tree/core/reader.cpp"
expect_fails "a relative include climbing out of core/" "./core/reader.cpp:2:"

tree
printf '#include "internal/../../posix/internal/sync_object.h"\n' \
  >>"$folder/tree/tests/platform/sync_posix_test.cpp"
expect_fails "a relative include climbing out of a test of the layer" \
  "./tests/platform/sync_posix_test.cpp:2:"

tree
printf '#include <../win32/posix/sync.h>\n' >>"$folder/tree/bench/bench_reader.cpp"
expect_fails "an angled relative include in a benchmark" "./bench/bench_reader.cpp:2:"
