#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it from outside, as a
# team's own program would: a C program built with pkg-config, a C++
# program built with CMake's find_package, and domainctl run through its
# link in bin/, reading the settings installed with it.
#   install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
# CC, CXX: the compilers; DSVC_CONSUMER_FLAGS: flags both programs need.
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR}
source=${2:?usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR}
work=${3:?usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR}
here=$source/tests/install
flags=${DSVC_CONSUMER_FLAGS:-}

fail() { echo "install: $*" >&2; exit 1; }
expect() {  # expect WHAT EXPECTED ACTUAL
  [[ "$3" == "$2" ]] || fail "$1: expected '$2', got '$3'"
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# No real registry store is read or written.
export DOMAINSVC_REGISTRY_DIR=$work/registry

# What is installed, and nothing of the tests or the static layers.
pc=$(find "$prefix" -name domainsvc.pc)
[[ -n $pc ]] || fail "no domainsvc.pc"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir domainsvc)
expect "libdir below the prefix" "$prefix" "${libdir%/lib*}"
extra=$(find "$prefix" \( -name '*.a' -o -name 'test_*' -o -name '*probe*' -o -name '*utf8only*' \
                          -o -name '*.cpp' -o -name 'gtest*' \) -print)
[[ -z $extra ]] || fail "installed what belongs to the build: $extra"
real=$(cd "$libdir" && ls libdomainsvc.so.1.*)
[[ $real =~ ^libdomainsvc\.so\.1\.[0-9]+\.[0-9]+$ ]] || fail "versioned file is '$real'"
expect "libdomainsvc.so.1" "$real" "$(readlink "$libdir/libdomainsvc.so.1")"
expect "libdomainsvc.so" libdomainsvc.so.1 "$(readlink "$libdir/libdomainsvc.so")"
soname=$(readelf -d "$libdir/$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
expect SONAME libdomainsvc.so.1 "$soname"
bash "$source/tools/checks/exports.sh" "$libdir/$real" >/dev/null
# Nothing installed names the build or source tree (the prefix lies in the
# build tree here, so its own name is taken out first).
while IFS= read -r file; do
  if sed "s#$prefix##g" "$file" | grep -qF -e "$build" -e "$source"; then
    fail "$file names the build or source tree"
  fi
done < <(find "$prefix" -name '*.cmake' -o -name '*.pc')

# The library takes its settings from the configuration center of the
# suite's program folder, which a host finds beside itself by the marker:
# a program elsewhere, with no install root registered, has no settings, so
# no compiled-in document is chosen and nothing answers. Copied into the
# program folder, it answers.
program=$libdir/domainsvc/dazidu6
[[ -f $program/brq.dll ]] || fail "no program folder at $program"
run_both() {  # run_both WHAT PROGRAM ANSWER_OUTSIDE ANSWER_INSIDE
  local got status=0
  got=$("$2" account) || status=$?
  expect "$1 outside the program folder" "$3" "$got"
  expect "$1 outside the program folder, exit code" 1 "$status"
  cp "$2" "$program/"
  expect "$1 in the program folder" "$4" "$("$program/$(basename "$2")" account)"
  rm "$program/$(basename "$2")"
}

# C, through pkg-config.
"${CC:-cc}" -std=c11 -Wall -Wextra -Wpedantic -Werror $flags -o "$work/c_consumer" \
  "$here/consumer_c/consumer.c" $(pkg-config --cflags --libs domainsvc) -Wl,-rpath,"$libdir"
run_both "C consumer" "$work/c_consumer" "(null) (null) null" \
  "https://account.dazidu.cn account.dazidu.cn null"

# C++, through find_package.
cmake -S "$here/consumer_cxx" -B "$work/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_CXX_FLAGS="$flags -Wall -Wextra -Werror" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cxx.log" 2>&1 || { cat "$work/cxx.log" >&2; fail "C++ consumer does not configure"; }
cmake --build "$work/cxx" >>"$work/cxx.log" 2>&1 || { cat "$work/cxx.log" >&2; fail "C++ consumer does not build"; }
run_both "C++ consumer" "$work/cxx/consumer" "(null) (null)" \
  "https://account.dazidu.cn https://account.dazidu.cn"

# A program elsewhere finds the program folder through the install root
# the suite's installer registers ("InstallRoot", whose "dazidu6" folder it
# is).
"$prefix/bin/domainctl" reg set HKLM 'Software\Veltrano\Dazidu\6.0\Common' InstallRoot "$libdir/domainsvc"
expect "C consumer with the install root registered" \
  "https://account.dazidu.cn account.dazidu.cn null" "$("$work/c_consumer" account)"
expect "C++ consumer with the install root registered" \
  "https://account.dazidu.cn https://account.dazidu.cn" "$("$work/cxx/consumer" account)"
"$prefix/bin/domainctl" reg delete HKLM 'Software\Veltrano\Dazidu\6.0\Common' InstallRoot

# domainctl through the link in bin/: its program folder is the installed
# one, so the configuration center reads the installed settings.
expect "domainctl --version" "domainctl $(sed -n 's/^Version: //p' "$pc")" "$("$prefix/bin/domainctl" --version)"
expect "domainctl url" "https://account.dazidu.cn" "$("$prefix/bin/domainctl" url account)"
settings=$(find "$prefix" -path '*/domainsvc/optionhub.json' -type f)
[[ -n $settings ]] || fail "no settings file"
cat >"$settings" <<'JSON'
{ "switches": { "DomainMgrUsingNewConfigMgr": true },
  "values": { "DomainCfgLocal": { "resKey": "domain_cn" },
              "DomainMgrGlobalAccountDomainUrl": { "value": "https://id.example.test/v2" } } }
JSON
expect "domainctl with the installed settings" "https://id.example.test/v2" "$("$prefix/bin/domainctl" url account)"

# The manual and the completion are where man and bash-completion look.
[[ -f $prefix/share/man/man1/domainctl.1.gz ]] || fail "no manual page"
[[ -f $prefix/share/bash-completion/completions/domainctl ]] || fail "no bash completion"
echo "install: consumers in C and C++ and domainctl work from $prefix"
