#!/usr/bin/env bash
# Runs the README's quick start as written: the blocks marked
# "<!-- quick start: NAME -->" (setup, watch, publish, the C program, and
# the example document, which must be adopted), in a copy of the
# build's program folder at build/bin/ of a folder of its own, with a
# registry, named objects and an application-data folder of its own. The
# watch runs in the background as the first terminal; the publish runs
# once the watch has printed its first answer, and the watch must then
# print the published one. First, every relative link of the README and of
# docs/*.md must name a file that exists.
#   quickstart_test.sh README BIN_DIR WORK_DIR
set -euo pipefail
readme=${1:?usage: quickstart_test.sh README BIN_DIR WORK_DIR}
bin=${2:?usage: quickstart_test.sh README BIN_DIR WORK_DIR}
work=${3:?usage: quickstart_test.sh README BIN_DIR WORK_DIR}

fail() { echo "quick start: $*" >&2; exit 1; }

# The fenced block after the marker of NAME.
block() {
  awk -v marker="<!-- quick start: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
setup=$(block setup)
watch=$(block watch)
publish=$(block publish)
c_program=$(block c)
[[ -n $setup && -n $watch && -n $publish && -n $c_program && -n $(block document) ]] ||
  fail "the README lacks a marked block (setup, watch, publish, c, document)"

# Every relative link of the README and the pages below docs/ names a file
# of the repository, so that moving a page breaks no reader's way.
source_dir=$(cd "$(dirname "$readme")" && pwd)
for page in "$readme" "$source_dir"/docs/*.md; do
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* ]] && continue
    [[ -e $(dirname "$page")/$target ]] || fail "$(basename "$page") links to '$target', which does not exist"
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done

rm -rf "$work"
mkdir -p "$work/clone/build" "$work/registry" "$work/objects" "$work/config"
work=$(cd "$work" && pwd)
cp -a "$bin" "$work/clone/build/bin"
# As on a fresh clone: the shipped settings, whatever the build folder's
# copy was edited to, and no key or document of an earlier run.
cp "$source_dir/tools/program_folder/optionhub.json" "$work/clone/build/bin/optionhub.json"
rm -f "$work/clone/build/bin/domaincfg.key" "$work/clone/build/bin/online.json" \
  "$work/clone/build/bin/lookup.c" "$work/clone/build/bin/lookup"
ln -s "$source_dir/include" "$work/clone/include"
export DOMAINSVC_REGISTRY_DIR=$work/registry DOMAINSVC_OBJECT_DIR=$work/objects
export XDG_CONFIG_HOME=$work/config
folder=$work/clone/build/bin

(cd "$work/clone" && bash -euo pipefail -c "$setup") >"$work/setup.out" 2>&1 ||
  { cat "$work/setup.out" >&2; fail "the setup block fails"; }
grep -qxF "'online.json' would be adopted" "$work/setup.out" ||
  { cat "$work/setup.out" >&2; fail "check does not adopt the document"; }
# The setup adds to the shipped settings: the aliases stay on.
got=$(cd "$folder" && ./domainctl url passport 2>&1) || fail "after the setup, url passport fails: $got"
[[ $got == https://account.dazidu.cn ]] || fail "after the setup, url passport says '$got'"

# The C program, built with the compiler and flags of this build (a
# sanitized library needs its runtime in the program), prints the answer,
# then the null answer's message.
cc() { command "${CC:-cc}" $DSVC_CONSUMER_FLAGS "$@"; }
export -f cc
export DSVC_CONSUMER_FLAGS=${DSVC_CONSUMER_FLAGS:-}
(cd "$folder" && bash -euo pipefail -c "$c_program") >"$work/c.out" 2>&1 ||
  { cat "$work/c.out" >&2; fail "the C program's block fails"; }
[[ $(cat "$work/c.out") == $'https://account.dazidu.cn\nno URL known for no-such-service\nnull: no answer' ]] ||
  { cat "$work/c.out" >&2; fail "the C program does not print the README's lines"; }

# The example of "The configuration document" is adopted, with the
# answers the README gives for it.
block document >"$work/document.json"
(cd "$folder" && ./domainctl check "$work/document.json") >"$work/document.out" 2>&1 ||
  { cat "$work/document.out" >&2; fail "the README's example document is refused"; }
for line in "  account  DEFAULT  https://account.example.test" "  drive  DEFAULT  https://example.test/files"; do
  grep -qxF -- "$line" "$work/document.out" ||
    { cat "$work/document.out" >&2; fail "the example document does not answer '$line'"; }
done

(cd "$folder" && exec bash -c "exec $watch") >"$work/watch.out" 2>&1 &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true' EXIT
# Waits, at most 30 s, until the watch has printed LINE.
printed() {
  for _ in $(seq 300); do
    grep -qxF "$1" "$work/watch.out" && return 0
    kill -0 "$watcher" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/watch.out" >&2
  return 1
}
printed "account https://account.dazidu.cn" || fail "the watch does not print the built-in answer"
(cd "$folder" && bash -euo pipefail -c "$publish") >"$work/publish.out" 2>&1 ||
  { cat "$work/publish.out" >&2; fail "the publish block fails"; }
cache=$(tail -n 1 "$work/publish.out")
[[ -f $cache ]] || fail "publish printed '$cache', which a shell cannot open"
printed "account https://account.example.test" ||
  fail "the watch does not print the published answer"
echo "quick start: the README's commands reach a live reload"
