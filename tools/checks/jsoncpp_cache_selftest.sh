#!/usr/bin/env bash
# Shows that tools/setup/jsoncpp-static.sh tells a whole cached prefix from
# a damaged one, which it then builds anew: a copy of the build's prefix
# passes its check, and fails it with the archive cut short, an object
# missing from it, a header missing or empty, the headers of another
# version, or no stamp.
#   jsoncpp_cache_selftest.sh PREFIX
set -euo pipefail
script="$(cd "$(dirname "$0")/../setup" && pwd)/jsoncpp-static.sh"
[[ $# -eq 1 && -f "$1/jsoncpp-static.stamp" ]] || { echo "usage: jsoncpp_cache_selftest.sh PREFIX" >&2; exit 2; }
original=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

copy() {
  rm -rf "$folder/prefix"
  cp -a "$original" "$folder/prefix"
}

copy
bash "$script" --check "$folder/prefix" || { echo "a whole prefix failed the check" >&2; exit 1; }

expect_damaged() {
  local what=$1
  if bash "$script" --check "$folder/prefix" 2>/dev/null; then
    echo "$what passed the check" >&2
    exit 1
  fi
  echo "caught: $what"
}

archive=$folder/prefix/lib/libjsoncpp.a
copy
truncate -s $(( $(stat -c %s "$archive") / 2 )) "$archive"
expect_damaged "an archive cut short"

copy
ar d "$archive" json_reader.cpp.o
expect_damaged "an archive without the reader"

copy
rm "$folder/prefix/include/json/reader.h"
expect_damaged "a header missing"

copy
: >"$folder/prefix/include/json/value.h"
expect_damaged "an empty header"

copy
sed -i 's/JSONCPP_VERSION_STRING "[^"]*"/JSONCPP_VERSION_STRING "0.0.0"/' "$folder/prefix/include/json/version.h"
expect_damaged "the headers of another version"

copy
rm "$folder/prefix/jsoncpp-static.stamp"
expect_damaged "no stamp"
