#!/usr/bin/env bash
# What a configure does to the program folder's optionhub.json, through
# the function the build calls (cmake/program_folder_settings.cmake): a
# missing file or a shipped copy becomes the shipped file, also after the
# shipped file changed; an edited file is kept, and the configure says so.
#   settings_rebuild_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=${1:?usage: settings_rebuild_test.sh SOURCE_DIR WORK_DIR}
work=${2:?usage: settings_rebuild_test.sh SOURCE_DIR WORK_DIR}

fail() { echo "settings rebuild: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/bin"
shipped=$work/shipped.json dest=$work/bin/optionhub.json record=$work/record.sha256
configure() {
  cmake -DSHIPPED="$shipped" -DDEST="$dest" -DRECORD="$record" \
    -P "$source/cmake/program_folder_settings.cmake" >"$work/configure.out" 2>&1 ||
    { cat "$work/configure.out" >&2; fail "the configure step fails"; }
}
expect() {  # expect CONTENT WHY
  [[ $(cat "$dest") == "$1" ]] || fail "$2: the folder's settings are '$(cat "$dest")'"
}

echo '{ "shipped": 1 }' >"$shipped"
configure
expect '{ "shipped": 1 }' "a folder without settings"
configure
expect '{ "shipped": 1 }' "a second configure"
echo '{ "shipped": 2 }' >"$shipped"
configure
expect '{ "shipped": 2 }' "a shipped copy, after the shipped file changed"

# The quick start's edit survives every later configure, also one after
# the shipped file changed, and each configure names the kept file.
echo '{ "edited": true }' >"$dest"
for version in 2 3; do
  echo "{ \"shipped\": $version }" >"$shipped"
  configure
  expect '{ "edited": true }' "an edited file, shipped version $version"
  grep -qF "$dest is edited and kept" "$work/configure.out" ||
    fail "the configure does not say it kept the edited file: $(cat "$work/configure.out")"
done
# The README's way back to the shipped settings: copy them over it.
cp "$shipped" "$dest"
echo '{ "shipped": 4 }' >"$shipped"
configure
expect '{ "shipped": 4 }' "the shipped settings copied back, then changed"
grep -q . "$work/configure.out" && fail "a configure over a shipped copy says: $(cat "$work/configure.out")"
echo "settings rebuild: an edited optionhub.json survives; a shipped copy follows the shipped file"
