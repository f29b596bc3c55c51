#!/usr/bin/env bash
# The bash completion of domainctl, as bash runs it: a row per command
# line being typed (the last word is the one completed) and the words
# offered.
#   completion_test.sh COMPLETION
set -uo pipefail
completion=${1:?usage: completion_test.sh COMPLETION}
# shellcheck source=/dev/null
source "$completion"

failed=0
offers() {  # offers "WORDS OF THE LINE" "EXPECTED WORDS"
  local line=$1 expected=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _domainctl domainctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$expected" ]]; then
    echo "completion of '$line': expected '$expected', got '$got'" >&2
    failed=1
  fi
}

offers "domainctl u" "update-account url"
offers "domainctl " "--help --version account batch check decrypt digest encrypt event explain fetch host keygen publish refresh reg repair settings sign update-account url watch"
offers "domainctl --v" "--version"
offers "domainctl url --" "--help --local"
offers "domainctl refresh x --c" "--content"
offers "domainctl sign -" "--help --key -o"
offers "domainctl digest --" "--help"
offers "domainctl keygen " "--cipher --help --signing"
offers "domainctl e" "encrypt event explain"
offers "domainctl event " "--help signal wait"
offers "domainctl event wait e --" "--help --timeout"
offers "domainctl event signal e --" "--help"
offers "domainctl p" "publish"
offers "domainctl publish " "account-custom account-region online"
offers "domainctl repair " "--help account-custom account-region online"
offers "domainctl publish online x --" "--force --help --key"
offers "domainctl fetch " "account-custom account-region online"
offers "domainctl fetch online --" "--backoff-max --cacert --connect-timeout --every --help --timeout"
offers "domainctl check x --" "--help --source"
offers "domainctl check x --source " "account-custom account-region local online served"
offers "domainctl account " "--help sign-in sign-out"
offers "domainctl account sign-in u --c" "--coa --company"
offers "domainctl watch --" "--count --for --help --local"
offers "domainctl explain --" "--help --local"
offers "domainctl reg " "--help delete get list set"
offers "domainctl settings " "--help path set switch unset"
offers "domainctl settings switch DomainServiceNameFallback " "off on"
offers "domainctl reg get H" "HKCU HKLM"
offers "domainctl reg set HKCU K N D --type REG_" "REG_DWORD REG_EXPAND_SZ REG_SZ"
offers "domainctl reg get HKCU K N --view " "32 64"
offers "domainctl reg set HKCU K N D --" "--help --type --view"
offers "domainctl reg list HKCU K --" "--help --view"

# A file argument offers the files of the folder.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/domain.json" "$folder/domain.enc"
offers "domainctl encrypt $folder/domain.j" "$folder/domain.json"
offers "domainctl batch $folder/domain.e" "$folder/domain.enc"
offers "domainctl publish online $folder/domain.j" "$folder/domain.json"
offers "domainctl publish online x --key $folder/domain.e" "$folder/domain.enc"
offers "domainctl check $folder/domain.j" "$folder/domain.json"

((failed == 0)) || exit 1
echo "completion: every row offers what it should"
