#!/usr/bin/env bash
# Builds the Debian packages as `make deb` does and checks them as dpkg
# and lintian would see them: what each holds, the dependencies
# dpkg-shlibdeps found for every library the binaries need, the control
# files, lintian's errors and warnings (none), domainctl run from the
# unpacked runtime package, and an install, a second user's lookup with
# the cipher key, a removal and a purge by dpkg in a throwaway root.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=${1:?usage: deb_test.sh SOURCE_DIR WORK_DIR}
work=${2:?usage: deb_test.sh SOURCE_DIR WORK_DIR}

fail() { echo "deb: $*" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture file readelf lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup/install-deps.sh installs it)"
done

# The build folder is kept between runs, so only what changed is rebuilt.
bash "$source/tools/package/build-deb.sh" "$source" "$work/build" >"$work/packages.txt"
runtime=$(grep '/domainsvc_[^/]*\.deb$' "$work/packages.txt") || fail "no runtime package"
library=$(grep '/libdomainsvc1_[^/]*\.deb$' "$work/packages.txt") || fail "no library package"
dev=$(grep '/domainsvc-dev_[^/]*\.deb$' "$work/packages.txt") || fail "no -dev package"
[[ $(wc -l <"$work/packages.txt") -eq 3 ]] || fail "packages are: $(cat "$work/packages.txt")"

# Debian's own check: no error and no warning. (Its notes, such as a
# binary built without Debian's hardening flags, are no policy.)
status=0
lintian --allow-root --fail-on error,warning --tag-display-limit 0 "$runtime" "$library" "$dev" \
  >"$work/lintian.txt" 2>&1 || status=$?
if ((status != 0)); then
  grep -E '^[EW]: ' "$work/lintian.txt" >&2 || cat "$work/lintian.txt" >&2
  fail "lintian fails the packages (exit $status)"
fi

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=./usr/lib/$multiarch
program=$lib/domainsvc/dazidu6
contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's#/$##'; }
holds() {  # holds PACKAGE PATH...
  local listing
  listing=$(contents "$1")
  shift
  for path in "$@"; do
    grep -qxF -- "$path" <<<"$listing" || fail "$(basename "$package") lacks $path"
  done
}
lacks() {  # lacks PACKAGE PATTERN...: no path matches a pattern
  local listing
  listing=$(contents "$1")
  shift
  for pattern in "$@"; do
    if grep -E -- "$pattern" <<<"$listing"; then fail "$(basename "$package") holds the above"; fi
  done
}

package=$library
version=$(dpkg-deb -f "$runtime" Version)
holds "$library" "$lib/libdomainsvc.so.$version" "$lib/libdomainsvc.so.1" \
  "$lib/domainsvc/system/version.dll" "$lib/domainsvc/system/kernel32.dll" \
  ./usr/share/doc/libdomainsvc1/copyright ./usr/share/doc/libdomainsvc1/changelog.gz
lacks "$library" '\.so$' '/include/' 'domainctl' 'optionhub' 'dazidu6'
package=$runtime
holds "$runtime" "$program/domainctl" "$program/optionhub.dll" "$program/brq.dll" \
  "$program/optionhub.json" "$program/domaincfg.key" "$program/libdomainsvc.so.1" ./usr/bin/domainctl \
  ./etc/domainsvc/optionhub.json ./usr/share/man/man1/domainctl.1.gz \
  ./usr/share/bash-completion/completions/domainctl \
  ./usr/lib/systemd/user/domainctl-fetch.service \
  ./usr/share/doc/domainsvc/copyright ./usr/share/doc/domainsvc/changelog.gz
lacks "$runtime" '\.so$' '/include/' '\.pc$' '\.cmake$' '\.a$' 'test_|probe|utf8only' 'libdomainsvc\.so\.1\.' '/system/'
package=$dev
holds "$dev" ./usr/include/domain_service.h "$lib/libdomainsvc.so" \
  "$lib/pkgconfig/domainsvc.pc" "$lib/cmake/domainsvc/domainsvcConfig.cmake" \
  "$lib/cmake/domainsvc/domainsvcConfigVersion.cmake" "$lib/cmake/domainsvc/domainsvcTargets.cmake" \
  ./usr/share/man/man3/domain_service.3.gz ./usr/share/man/man3/getDomainUrl.3.gz \
  ./usr/share/doc/domainsvc-dev/copyright ./usr/share/doc/domainsvc-dev/changelog.gz
lacks "$dev" '\.so\.' 'domainctl' 'optionhub'

# Every library a binary needs is declared: the package that holds it on
# this machine appears in the Depends of the binary's package, and the
# library's own package in domainsvc's.
root=$work/root
rm -rf "$root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$library" "$root"
# The updater's user service runs the installed domainctl and is shipped
# disabled: nothing in the package enables it.
grep -qxF 'ExecStart=/usr/bin/domainctl fetch --every 900' \
  "$root/usr/lib/systemd/user/domainctl-fetch.service" || fail "the user service does not run /usr/bin/domainctl fetch --every"
lacks "$runtime" '\.wants/'
cache=$(ldconfig -p)
for binary in "$root/${lib#./}/libdomainsvc.so.$version" "$root/${program#./}/domainctl" \
              "$root/${program#./}/optionhub.dll"; do
  package=$runtime
  [[ $binary == *libdomainsvc.so.* ]] && package=$library
  depends=$(dpkg-deb -f "$package" Depends)
  [[ -n $depends ]] || fail "$(basename "$package") declares no dependencies"
  for needed in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    if [[ $needed == libdomainsvc.so.1 ]]; then
      grep -qF "libdomainsvc1 (= $version)" <<<"$depends" ||
        fail "Depends ($depends) lacks libdomainsvc1 (= $version), which holds $needed"
      continue
    fi
    path=$(awk -v n="$needed" '$1 == n { print $NF; exit }' <<<"$cache")
    [[ -n $path ]] || fail "$needed, needed by $(basename "$binary"), is not on this machine"
    # dpkg knows the file by the path its package installed, link or not.
    owner=$( (dpkg -S "$(readlink -f "$path")" || dpkg -S "$path") 2>/dev/null | sed -n '1s/[:,].*//p')
    [[ -n $owner ]] || fail "no package holds $path"
    sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF -- "$owner" ||
      fail "Depends ($depends) lacks $owner, which holds $needed for $(basename "$binary")"
  done
done
# domainctl loads libcurl only when fetch runs, so the loader never sees it
# and the package names it by hand.
if readelf -d "$root/${program#./}/domainctl" | grep -E '\(NEEDED\).*\[libcurl'; then
  fail "domainctl needs libcurl at its start; only fetch should load it"
fi
sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$(dpkg-deb -f "$runtime" Depends)" | grep -qxF libcurl4 ||
  fail "domainsvc's Depends lacks libcurl4, which domainctl fetch loads"
# The packaged library uses the system's shared Crypto++ and SQLite, not
# copies of its own.
library_needs=$(readelf -d "$root/${lib#./}/libdomainsvc.so.$version")
for shared in 'libcrypto\+\+\.so' 'libsqlite3\.so'; do
  grep -qE "\(NEEDED\).*\[$shared" <<<"$library_needs" ||
    fail "the packaged library does not link the system's shared ${shared//\\/}"
done
# No binary names the folders it was built from (the system modules, say,
# are looked for where the package puts them).
for binary in $(find "$root" -type f \( -name '*.so*' -o -name '*.dll' -o -name domainctl \)); do
  if grep -qaF -e "$work/build" -e "$source" "$binary"; then
    fail "$binary names the build or source folder"
  fi
done

expect_field() {  # expect_field PACKAGE FIELD EXPECTED
  local got
  got=$(dpkg-deb -f "$1" "$2")
  [[ $got == "$3" ]] || fail "$(basename "$1"): $2 is '$got', expected '$3'"
}
expect_field "$runtime" Package domainsvc
expect_field "$library" Package libdomainsvc1
expect_field "$dev" Package domainsvc-dev
expect_field "$dev" Depends "libdomainsvc1 (= $version)"
expect_field "$library" Recommends "domainsvc (= $version)"

# The control files: the settings are a conffile; the library's package
# has the shlibs entry and runs ldconfig by dpkg's trigger, with no
# maintainer script of its own.
control=$work/control
rm -rf "$control" "$work/library-control"
dpkg-deb -e "$runtime" "$control"
dpkg-deb -e "$library" "$work/library-control"
grep -qxF /etc/domainsvc/optionhub.json "$control/conffiles" || fail "the settings are no conffile"
grep -qx "libdomainsvc 1 libdomainsvc1 (>= $version)" "$work/library-control/shlibs" ||
  fail "shlibs is: $(cat "$work/library-control/shlibs")"
grep -qx "activate-noawait ldconfig" "$work/library-control/triggers" || fail "libdomainsvc1 has no ldconfig trigger"
for script in postinst prerm postrm; do
  [[ ! -e $work/library-control/$script ]] || fail "libdomainsvc1 has a $script"
done
for script in postinst prerm postrm; do
  [[ -x $control/$script ]] || fail "$script is not executable"
  sh -n "$control/$script" || fail "$script is no shell script"
done
grep -q '^License: Expat' "$root/usr/share/doc/domainsvc/copyright" || fail "the copyright file names no licence"

# The unpacked tree works as installed: domainctl through /usr/bin reads
# the settings from /etc through the program folder's link, here pointed
# into the unpacked tree.
link=$root/${program#./}/optionhub.json
[[ $(readlink "$link") == /etc/domainsvc/optionhub.json ]] ||
  fail "the program folder's settings link to '$(readlink "$link")'"
ln -sfn "$root/etc/domainsvc/optionhub.json" "$link"
export DOMAINSVC_REGISTRY_DIR=$work/no-registry
got=$("$root/usr/bin/domainctl" --version) || fail "domainctl --version fails"
[[ $got == "domainctl $version" ]] || fail "domainctl --version says '$got'"
got=$("$root/usr/bin/domainctl" url account) || fail "domainctl url account fails"
[[ $got == https://account.dazidu.cn ]] || fail "domainctl url account says '$got'"
cat >"$root/etc/domainsvc/optionhub.json" <<'JSON'
{ "switches": { "DomainMgrUsingNewConfigMgr": true },
  "values": { "DomainCfgLocal": { "resKey": "domain_cn" },
              "DomainMgrGlobalAccountDomainUrl": { "value": "https://id.example.test/v2" } } }
JSON
got=$("$root/usr/bin/domainctl" url account) || fail "domainctl url account fails with the settings"
[[ $got == https://id.example.test/v2 ]] || fail "domainctl does not read /etc/domainsvc/optionhub.json: '$got'"
# dpkg installs the packages into a throwaway root and removes them
# again: the maintainer scripts run (ldconfig stubbed out, as the root has
# no library cache of its own; the group the key is read by goes into the
# root's own group file), the settings are registered as a conffile and
# survive a removal with an operator's edit, and a purge takes away what
# the packages made and names what an operator added.
dpkg_root=$work/dpkg-root
rm -rf "$dpkg_root" "$work/stub"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/etc" "$work/stub"
touch "$dpkg_root/var/lib/dpkg/status"
printf '#!/bin/sh\n' >"$work/stub/ldconfig"
chmod +x "$work/stub/ldconfig"
# The maintainer scripts keep the registry of an install into another root
# inside that root.
in_root() {
  env -u DOMAINSVC_REGISTRY_DIR PATH="$work/stub:$PATH" dpkg --root="$dpkg_root" --admindir="$dpkg_root/var/lib/dpkg" \
    --force-depends --force-script-chrootless --force-not-root "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg $* fails"; }
}
in_root -i "$library" "$runtime" "$dev"
for name in libdomainsvc1 domainsvc domainsvc-dev; do
  status=$(dpkg-query --admindir="$dpkg_root/var/lib/dpkg" -W -f='${Status}' "$name")
  [[ $status == "install ok installed" ]] || fail "$name is '$status' after dpkg -i"
done
[[ -L $dpkg_root/usr/bin/domainctl && -f $dpkg_root/usr/include/domain_service.h ]] ||
  fail "dpkg -i did not lay out the packages"
# The install registered its root in the machine's hive, as the suite's
# installer does: a program linked with -ldomainsvc outside the program
# folder gets answers. The root's settings and key links point into the
# root, as /etc would be its own.
common='Software\Veltrano\Dazidu\6.0\Common'
installed_root=$dpkg_root/${lib#./}/domainsvc
installed_program=$dpkg_root/${program#./}
registry=$dpkg_root/var/lib/domainsvc/registry
got=$(DOMAINSVC_REGISTRY_DIR=$registry "$root/usr/bin/domainctl" reg get HKLM "$common" InstallRoot) ||
  fail "dpkg -i registered no InstallRoot in $registry"
[[ $got == "$installed_root" ]] || fail "InstallRoot is '$got', expected '$installed_root'"
[[ $(readlink "$installed_program/domaincfg.key") == /etc/domainsvc/domaincfg.key ]] ||
  fail "the program folder's key links to '$(readlink "$installed_program/domaincfg.key")'"
ln -sfn "$dpkg_root/etc/domainsvc/optionhub.json" "$installed_program/optionhub.json"
ln -sfn "$dpkg_root/etc/domainsvc/domaincfg.key" "$installed_program/domaincfg.key"
outside=$work/outside
rm -rf "$outside"
mkdir -p "$outside"
"${CC:-cc}" -o "$outside/consumer" "$source/tests/install/consumer_c/consumer.c" \
  -I"$dpkg_root/usr/include" -L"$dpkg_root/${lib#./}" -ldomainsvc -Wl,-rpath,"$dpkg_root/${lib#./}" ||
  fail "a program does not build against the installed packages"
got=$(cd "$outside" && DOMAINSVC_REGISTRY_DIR=$registry ./consumer account) ||
  fail "a program outside the program folder gets no answer: '$got'"
[[ $got == "https://account.dazidu.cn account.dazidu.cn null" ]] ||
  fail "a program outside the program folder says '$got'"

# The cipher key as docs/operating.md has the operator set it up: in
# /etc/domainsvc/, readable by the group domainsvc, whose members' programs
# then decrypt the online document. A second user, nobody, in that group,
# publishes one and looks it up; without the group the key stays closed
# and the lookup falls back to the compiled-in answer. (As root only: the
# group and the second user are the machine's.)
if [[ $(id -u) -eq 0 ]]; then
  gid=$(awk -F: '$1 == "domainsvc" { print $3 }' "$dpkg_root/etc/group")
  [[ -n $gid ]] || fail "dpkg -i made no group domainsvc: $(cat "$dpkg_root/etc/group" 2>&1)"
  key=$dpkg_root/etc/domainsvc/domaincfg.key
  "$installed_program/domainctl" keygen --cipher "$key" || fail "keygen cannot write $key"
  chgrp "$gid" "$key" && chmod 0640 "$key"
  "$installed_program/domainctl" settings set DomainCfgUrl value https://config.example.test/domain >/dev/null ||
    fail "domainctl settings cannot set the URL in the installed settings"
  grep -q '"DomainServiceNameFallback" : true' "$dpkg_root/etc/domainsvc/optionhub.json" ||
    fail "domainctl settings lost the shipped switches: $(cat "$dpkg_root/etc/domainsvc/optionhub.json")"
  user_dir=$work/second-user
  rm -rf "$user_dir"
  mkdir -p "$user_dir/config" "$user_dir/registry" "$user_dir/objects"
  cat >"$user_dir/online.json" <<'JSON'
{ "services": [ { "name": "account", "servings": [ { "zoneGroup": "DEFAULT",
    "addresses": { "ROOT": { "scheme": "https", "host": "account.example.test" } } } ] } ] }
JSON
  chown -R 65534:65534 "$user_dir"
  chmod 0700 "$user_dir/objects"
  as_user() {  # as_user GROUPS COMMAND...: nobody, with the supplementary groups given
    local groups=$1
    shift
    env -i PATH=/usr/bin:/bin HOME="$user_dir" XDG_CONFIG_HOME="$user_dir/config" \
      DOMAINSVC_REGISTRY_DIR="$user_dir/registry" DOMAINSVC_OBJECT_DIR="$user_dir/objects" \
      setpriv --reuid=65534 --regid=65534 "$groups" "$@"
  }
  as_user --groups="$gid" "$installed_program/domainctl" publish online "$user_dir/online.json" \
    >"$work/publish.out" 2>&1 || { cat "$work/publish.out" >&2; fail "the second user cannot publish"; }
  got=$(as_user --groups="$gid" "$installed_program/domainctl" url account 2>&1) ||
    fail "the second user's lookup fails: $got"
  [[ $got == https://account.example.test ]] || fail "the second user, in the group, gets '$got'"
  got=$(as_user --clear-groups "$installed_program/domainctl" url account 2>&1) ||
    fail "the second user's lookup without the group fails: $got"
  [[ $got == https://account.dazidu.cn ]] || fail "the second user, outside the group, gets '$got'"
  if as_user --clear-groups "$installed_program/domainctl" decrypt "$(tail -n 1 "$work/publish.out")" \
      >"$work/decrypt.out" 2>&1; then
    fail "the second user decrypts without the group"
  fi
  grep -q 'join the group domainsvc' "$work/decrypt.out" ||
    fail "the refusal does not name the key's group: $(cat "$work/decrypt.out")"
  grep -qi '[0-9a-f]\{64\}' "$work/decrypt.out" && fail "a message shows the key"
else
  echo "deb: not root, so no second user and no group: the key's group access is not tried"
fi

echo '{}' >"$dpkg_root/etc/domainsvc/optionhub.json"
echo "an operator's notes" >"$installed_program/operator-notes.txt"
in_root -r domainsvc-dev domainsvc libdomainsvc1
[[ ! -e $dpkg_root/${lib#./}/libdomainsvc.so.$version ]] || fail "dpkg -r left the library"
if DOMAINSVC_REGISTRY_DIR=$registry "$root/usr/bin/domainctl" reg get HKLM "$common" InstallRoot; then
  fail "dpkg -r left InstallRoot registered"
fi
[[ ! -e $registry/machine.db ]] || fail "dpkg -r left the machine's hive, which held only the package's keys"
[[ $(cat "$dpkg_root/etc/domainsvc/optionhub.json") == '{}' ]] || fail "dpkg -r did not keep the edited settings"
in_root --purge domainsvc libdomainsvc1 domainsvc-dev
[[ ! -e $dpkg_root/etc/domainsvc/optionhub.json ]] || fail "dpkg --purge left the settings"
[[ ! -e $dpkg_root/var/lib/domainsvc ]] || fail "dpkg --purge left $dpkg_root/var/lib/domainsvc"
[[ -f $installed_program/operator-notes.txt ]] || fail "dpkg --purge took an operator's file"
grep -qF "purge keeps $installed_program/operator-notes.txt" "$work/dpkg.log" ||
  { cat "$work/dpkg.log" >&2; fail "the purge does not name the operator's file it keeps"; }
if [[ $(id -u) -eq 0 ]]; then
  [[ -f $key ]] || fail "dpkg --purge took the operator's key"
  grep -qF "purge keeps $key" "$work/dpkg.log" || fail "the purge does not name the key it keeps"
  grep -q '^domainsvc:' "$dpkg_root/etc/group" || fail "the purge removed the group of the key it keeps"
fi
# Without anything of an operator's, a purge leaves nothing behind.
rm -f "$installed_program/operator-notes.txt" "$dpkg_root/etc/domainsvc/domaincfg.key"
in_root -i "$library" "$runtime"
in_root --purge domainsvc libdomainsvc1
left=$(cd "$dpkg_root" && find . \( -path ./var/lib/dpkg -o -path './etc/group*' -o -path './etc/gshadow*' \
  -o -path './etc/passwd*' -o -path './etc/shadow*' \) -prune -o \( -type f -o -type l \) -print)
[[ -z $left ]] || fail "dpkg --purge left: $left"
[[ ! -e $installed_program && ! -e $dpkg_root/etc/domainsvc ]] || fail "dpkg --purge left the program folder or /etc/domainsvc"
if [[ $(id -u) -eq 0 ]] && grep -q '^domainsvc:' "$dpkg_root/etc/group"; then
  fail "dpkg --purge left the group domainsvc"
fi

echo "deb: $(basename "$library"), $(basename "$runtime") and $(basename "$dev") hold what they should and pass lintian"
