#!/usr/bin/env bash
# Checks the C interface's manual page against the header: every function
# the header declares is named in NAME and declared in SYNOPSIS, with the
# header's parameters, and nothing else is; and the page is clean roff.
#   c_manual.sh HEADER MANUAL_PAGE
set -euo pipefail
header=${1:?usage: c_manual.sh HEADER MANUAL_PAGE}
manual=${2:?usage: c_manual.sh HEADER MANUAL_PAGE}

fail() { echo "C manual: $*" >&2; failed=1; }
failed=0
rendered=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou -rLL=2000n "$manual" 2>/dev/null |
  sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')
section() { awk -v s="$1" '/^[A-Z][A-Z ]*$/ { inside = ($0 == s); next } inside' <<<"$rendered"; }
names=$(section NAME)
synopsis=$(section SYNOPSIS | sed 's/^ *//')

# Each declaration of the header as "TYPE NAME(PARAMETERS);" on one line,
# without the export macros.
declarations=$(awk '/^DOMAIN_SERVICE_API/ { inside = 1 } inside { printf "%s ", $0 } inside && /;/ { print ""; inside = 0 }' "$header" |
  sed -e 's/DOMAIN_SERVICE_API //; s/DOMAIN_SERVICE_CALL //; s/  */ /g; s/^ //; s/ $//; s/( /(/g' |
  sed -e 's/\(char\|void\)\* /\1 */g; s/const char\* /const char */g' | grep -v '^$')
[[ $(wc -l <<<"$declarations") -eq 7 ]] || fail "the header does not declare seven functions: $declarations"
while IFS= read -r declaration; do
  function=$(sed 's/^.*[ *]\([A-Za-z]*\)(.*/\1/' <<<"$declaration")
  grep -qw -- "$function" <<<"$names" || fail "NAME lacks $function"
  grep -qxF -- "$declaration" <<<"$synopsis" || fail "SYNOPSIS lacks '$declaration'"
done <<<"$declarations"
declared=$(grep -c '(' <<<"$synopsis" || true)
[[ $declared -eq 7 ]] || fail "SYNOPSIS declares $declared functions, the header 7"
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$manual" 2>&1) || fail "groff fails on the page"
[[ -z $warnings ]] || fail "groff warns: $warnings"
((failed == 0)) || exit 1
echo "C manual: the page declares the header's seven functions"
