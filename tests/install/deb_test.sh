#!/usr/bin/env bash
# Builds the Debian packages as `make deb` does and checks them as dpkg
# would see them: what each holds, the dependencies dpkg-shlibdeps found
# for every library the binaries need, the control files, domainctl run
# from the unpacked runtime package, and an install, removal and purge by
# dpkg in a throwaway root.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=${1:?usage: deb_test.sh SOURCE_DIR WORK_DIR}
work=${2:?usage: deb_test.sh SOURCE_DIR WORK_DIR}

fail() { echo "deb: $*" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture file readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup/install-deps.sh installs it)"
done

# The build folder is kept between runs, so only what changed is rebuilt.
bash "$source/tools/package/build-deb.sh" "$source" "$work/build" >"$work/packages.txt"
runtime=$(grep '/domainsvc_[^/]*\.deb$' "$work/packages.txt") || fail "no runtime package"
dev=$(grep '/domainsvc-dev_[^/]*\.deb$' "$work/packages.txt") || fail "no -dev package"
[[ $(wc -l <"$work/packages.txt") -eq 2 ]] || fail "packages are: $(cat "$work/packages.txt")"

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

package=$runtime
version=$(dpkg-deb -f "$runtime" Version)
holds "$runtime" "$lib/libdomainsvc.so.$version" "$lib/libdomainsvc.so.1" \
  "$program/domainctl" "$program/optionhub.dll" "$program/brq.dll" \
  "$program/optionhub.json" "$program/libdomainsvc.so.1" ./usr/bin/domainctl \
  ./etc/domainsvc/optionhub.json ./usr/share/man/man1/domainctl.1.gz \
  ./usr/share/bash-completion/completions/domainctl \
  ./usr/lib/systemd/user/domainctl-fetch.service \
  "$lib/domainsvc/system/version.dll" "$lib/domainsvc/system/kernel32.dll" \
  ./usr/share/doc/domainsvc/copyright
lacks "$runtime" '\.so$' '/include/' '\.pc$' '\.cmake$' '\.a$' 'test_|probe|utf8only'
package=$dev
holds "$dev" ./usr/include/domain_service.h "$lib/libdomainsvc.so" \
  "$lib/pkgconfig/domainsvc.pc" "$lib/cmake/domainsvc/domainsvcConfig.cmake" \
  "$lib/cmake/domainsvc/domainsvcConfigVersion.cmake" "$lib/cmake/domainsvc/domainsvcTargets.cmake" \
  ./usr/share/doc/domainsvc-dev/copyright
lacks "$dev" '\.so\.' 'domainctl' 'optionhub'

# Every library a binary of the runtime package needs is declared: the
# package that holds it on this machine appears in Depends.
depends=$(dpkg-deb -f "$runtime" Depends)
[[ -n $depends ]] || fail "the runtime package declares no dependencies"
root=$work/root
rm -rf "$root"
dpkg-deb -x "$runtime" "$root"
# The updater's user service runs the installed domainctl and is shipped
# disabled: nothing in the package enables it.
grep -qxF 'ExecStart=/usr/bin/domainctl fetch --every 900' \
  "$root/usr/lib/systemd/user/domainctl-fetch.service" || fail "the user service does not run /usr/bin/domainctl fetch --every"
lacks "$runtime" '\.wants/'
cache=$(ldconfig -p)
for binary in "$root/${lib#./}/libdomainsvc.so.$version" "$root/${program#./}/domainctl" \
              "$root/${program#./}/optionhub.dll"; do
  for needed in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [[ $needed == libdomainsvc.so.1 ]] && continue
    path=$(awk -v n="$needed" '$1 == n { print $NF; exit }' <<<"$cache")
    [[ -n $path ]] || fail "$needed, needed by $(basename "$binary"), is not on this machine"
    # dpkg knows the file by the path its package installed, link or not.
    owner=$( (dpkg -S "$(readlink -f "$path")" || dpkg -S "$path") 2>/dev/null | sed -n '1s/[:,].*//p')
    [[ -n $owner ]] || fail "no package holds $path"
    sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF -- "$owner" ||
      fail "Depends ($depends) lacks $owner, which holds $needed for $(basename "$binary")"
  done
done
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
expect_field "$dev" Package domainsvc-dev
expect_field "$dev" Depends "domainsvc (= $version)"

# The control files: the settings are a conffile, the library has a shlibs
# entry, and ldconfig runs after install and removal.
control=$work/control
rm -rf "$control"
dpkg-deb -e "$runtime" "$control"
grep -qxF /etc/domainsvc/optionhub.json "$control/conffiles" || fail "the settings are no conffile"
grep -qx "libdomainsvc 1 domainsvc (>= $version)" "$control/shlibs" || fail "shlibs is: $(cat "$control/shlibs")"
grep -q ldconfig "$control/postinst" || fail "postinst runs no ldconfig"
grep -q ldconfig "$control/postrm" || fail "postrm runs no ldconfig"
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
# dpkg installs both into a throwaway root and removes them again: the
# maintainer scripts run (ldconfig stubbed out, as the root has no library
# cache of its own), the settings are registered as a conffile and survive
# a removal with an operator's edit, and a purge takes them away.
dpkg_root=$work/dpkg-root
rm -rf "$dpkg_root" "$work/stub"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates" "$work/stub"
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
in_root -i "$runtime" "$dev"
for name in domainsvc domainsvc-dev; do
  status=$(dpkg-query --admindir="$dpkg_root/var/lib/dpkg" -W -f='${Status}' "$name")
  [[ $status == "install ok installed" ]] || fail "$name is '$status' after dpkg -i"
done
[[ -L $dpkg_root/usr/bin/domainctl && -f $dpkg_root/usr/include/domain_service.h ]] ||
  fail "dpkg -i did not lay out the packages"
# The install registered its root in the machine's hive, as the suite's
# installer does: a program linked with -ldomainsvc outside the program
# folder gets answers. The root's settings link points into the root, as
# /etc would be its own.
common='Software\Veltrano\Dazidu\6.0\Common'
installed_root=$dpkg_root/${lib#./}/domainsvc
registry=$dpkg_root/var/lib/domainsvc/registry
got=$(DOMAINSVC_REGISTRY_DIR=$registry "$root/usr/bin/domainctl" reg get HKLM "$common" InstallRoot) ||
  fail "dpkg -i registered no InstallRoot in $registry"
[[ $got == "$installed_root" ]] || fail "InstallRoot is '$got', expected '$installed_root'"
ln -sfn "$dpkg_root/etc/domainsvc/optionhub.json" "$dpkg_root/${program#./}/optionhub.json"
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
echo '{}' >"$dpkg_root/etc/domainsvc/optionhub.json"
in_root -r domainsvc-dev domainsvc
[[ ! -e $dpkg_root/${lib#./}/libdomainsvc.so.$version ]] || fail "dpkg -r left the library"
if DOMAINSVC_REGISTRY_DIR=$registry "$root/usr/bin/domainctl" reg get HKLM "$common" InstallRoot; then
  fail "dpkg -r left InstallRoot registered"
fi
[[ $(cat "$dpkg_root/etc/domainsvc/optionhub.json") == '{}' ]] || fail "dpkg -r did not keep the edited settings"
in_root --purge domainsvc
[[ ! -e $dpkg_root/etc/domainsvc/optionhub.json ]] || fail "dpkg --purge left the settings"

echo "deb: $(basename "$runtime") and $(basename "$dev") hold what they should; Depends: $depends"
