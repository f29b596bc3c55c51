#!/usr/bin/env bash
# Checks that the manual page and the bash completion cover domainctl as it
# is: every command and option that `domainctl --help` and each
# `domainctl COMMAND --help` print, and the version; that the page is
# clean roff; and, on the page as rendered, that each entry of COMMANDS
# is a command with the options its --help gives it, and that OPTIONS has
# an entry for every option naming each command that takes it.
#   domainctl_docs.sh DOMAINCTL MANUAL_PAGE COMPLETION
set -euo pipefail
domainctl=${1:?usage: domainctl_docs.sh DOMAINCTL MANUAL_PAGE COMPLETION}
manual=${2:?usage: domainctl_docs.sh DOMAINCTL MANUAL_PAGE COMPLETION}
completion=${3:?usage: domainctl_docs.sh DOMAINCTL MANUAL_PAGE COMPLETION}

fail() { echo "domainctl docs: $*" >&2; failed=1; }
failed=0

# The page's words with roff's escapes and fonts taken out.
page=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\(aq/'"'"'/g' "$manual")
# The completion without the line that registers it.
offered=$(grep -v '^} && complete ' "$completion")

# Commands: the first word after "domainctl" on the usage lines; for a
# command with actions or kinds (reg set, publish online|account-custom),
# those too.
help=$("$domainctl" --help)
commands=$(sed -n 's/^  domainctl \([a-z][a-z-]*\).*/\1/p' <<<"$help" | sort -u)
[[ -n $commands ]] || { echo "domainctl docs: no commands in domainctl --help" >&2; exit 1; }
words=$commands
options=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
for command in $commands; do
  usage=$("$domainctl" "$command" --help) || fail "$command --help fails"
  words+=$'\n'$(sed -n "s/^  domainctl $command \\([a-z][a-z|-]*\\)\\( .*\\)\\{0,1\\}$/\\1/p" <<<"$usage" | tr '|' '\n')
  options+=$'\n'$( (grep -oE -- '(^|[[ ])-(-[a-z][a-z0-9-]*|[a-z])\b' <<<"$usage" || true) | sed 's/^[[ ]//')
done
options+=$'\n'--help$'\n'-h
for word in $(sort -u <<<"$words"$'\n'"$options"); do
  grep -qwF -- "$word" <<<"$page" || fail "the manual page lacks '$word'"
  [[ $word == -h ]] && continue  # the completion offers --help alone
  grep -qwF -- "$word" <<<"$offered" || fail "the completion lacks '$word'"
done

# The page as a reader sees it, entry by entry (manual_entries.awk).
entries=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou -rLL=2000n -rIN=40n "$manual" 2>/dev/null |
  sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' | awk -f "$(dirname "$0")/manual_entries.awk")
command_entries=$(awk -F'\t' '$1 == "COMMANDS" { print $2 }' <<<"$entries")
option_entries=$(awk -F'\t' '$1 == "OPTIONS"' <<<"$entries")
[[ -n $command_entries && -n $option_entries ]] || fail "the rendered page has no COMMANDS or OPTIONS entries"
options_of() {  # the options of a usage text, one per line
  (grep -oE -- '(^|[[ ])-(-[a-z][a-z0-9-]*|[a-z])\b' <<<"$1" || true) | sed 's/^[[ ]//' | sort -u
}
# Each command's synopsis in --help: its "domainctl COMMAND" lines up to
# their description, and the lines continuing them that start left of the
# description column (34), up to the description.
synopsis_of() {
  awk -v c="$1" '
    /^  domainctl / { current = $2; if (current == c) { line = $0; sub(/[^ ]   *[^ ].*$/, "", line)
                                                     print substr($0, 1, length(line) + 1) } next }
    current == c && /^   / { line = $0; if (match(line, /^ {34}/)) next
                             sub(/^ +/, "", line); sub(/   *[^ ].*$/, "", line); print "  " line }' <<<"$help"
}
declare -A takers=()
for command in $commands; do
  usage=$(synopsis_of "$command")
  tags=$(awk -v c="$command" '$1 == c' <<<"$command_entries")
  [[ -n $tags ]] || { fail "COMMANDS has no entry for '$command'"; continue; }
  for option in $(options_of "$usage"); do
    [[ $option == -h || $option == --help ]] && continue
    takers[$option]+=" $command"
    grep -qwF -- "$option" <<<"$tags" || fail "COMMANDS: no entry of '$command' shows $option, which its --help gives"
  done
  for option in $(options_of "$tags"); do
    grep -qwF -- "$option" <<<"$usage" || fail "COMMANDS: '$command' shows $option, which its --help does not give"
  done
done
while read -r first _; do
  grep -qxF -- "$first" <<<"$commands" || fail "COMMANDS has an entry '$first', which is no command (a paragraph run into another?)"
done <<<"$command_entries"
for option in "${!takers[@]}"; do
  entry=$(awk -F'\t' -v o="$option" '{ split($2, t, /[ ,]+/) } t[1] == o || t[2] == o { print $3 }' <<<"$option_entries")
  [[ -n $entry ]] || { fail "OPTIONS has no entry for $option"; continue; }
  for command in ${takers[$option]}; do
    grep -qwF -- "$command" <<<"$entry" || fail "OPTIONS: the entry of $option does not name '$command', whose --help gives it"
  done
done
while IFS=$'\t' read -r _ tag _; do
  for option in $(grep -oE -- '^-(-[a-z][a-z0-9-]*|[a-z])' <<<"$tag"); do
    [[ -n ${takers[$option]:-} || $option == --version || $option == -h || $option == --help ]] ||
      fail "OPTIONS has an entry for $option, which no --help gives"
  done
done <<<"$option_entries"

version=$("$domainctl" --version)
grep -q "^\.TH DOMAINCTL 1 \"[^\"]*\" \"domainsvc ${version#domainctl }\"" "$manual" ||
  fail "the manual page's title line does not name version ${version#domainctl }"
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$manual" 2>&1) || fail "groff fails on the page"
[[ -z $warnings ]] || fail "groff warns: $warnings"
bash -n "$completion" || fail "the completion is no valid bash"

((failed == 0)) || exit 1
echo "domainctl docs: the manual page and the completion cover $(wc -w <<<"$commands") commands"
