#!/usr/bin/env bash
# Checks that the manual page and the bash completion cover domainctl as it
# is: every command and option that `domainctl --help` and each
# `domainctl COMMAND --help` print, and the version; and that the page is
# clean roff.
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

version=$("$domainctl" --version)
grep -q "^\.TH DOMAINCTL 1 \"[^\"]*\" \"domainsvc ${version#domainctl }\"" "$manual" ||
  fail "the manual page's title line does not name version ${version#domainctl }"
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$manual" 2>&1) || fail "groff fails on the page"
[[ -z $warnings ]] || fail "groff warns: $warnings"
bash -n "$completion" || fail "the completion is no valid bash"

((failed == 0)) || exit 1
echo "domainctl docs: the manual page and the completion cover $(wc -w <<<"$commands") commands"
