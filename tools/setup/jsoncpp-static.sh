#!/usr/bin/env bash
# Makes sure a prefix of JsonCpp built as a static library with
# position-independent code, from Debian's own source package of the
# installed libjsoncpp-dev, exists, and prints its path as the last line of
# standard output; everything else goes to standard error. The library is
# linked into libdomainsvc.so from it, as the Windows build links its own
# (tools/setup/windows-deps.sh); make deb links the shared package instead.
#
#   tools/setup/jsoncpp-static.sh [CACHE_DIR]
#   tools/setup/jsoncpp-static.sh --check PREFIX   exit 0 when PREFIX is whole
#
# CACHE_DIR defaults to $DSVC_JSONCPP_CACHE, else ~/.cache/domainsvc/jsoncpp.
# A prefix is keyed by the source version, the compiler's version and this
# recipe: built once, then reused. One that is missing, damaged (a file
# missing or cut short, an archive that does not list its objects, the
# headers of another version) or keyed otherwise is built anew.
set -euo pipefail

# Raise it whenever a change here changes what gets built.
recipe=1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Only the prefix goes to standard output.
exec 3>&1 1>&2

die() { echo "jsoncpp-static: $*" >&2; exit 1; }
say() { echo "jsoncpp-static: $*" >&2; }

# shellcheck source=debian-sources.sh
source "$here/debian-sources.sh"

# Whole when the stamp holds KEY, and the archive and headers are there
# and sound: the archive lists the reader's and the value's objects, and
# the version header names the version the stamp's key names.
whole() {
  local prefix=$1 key=$2 objects header
  [[ -f "$prefix/jsoncpp-static.stamp" && "$(cat "$prefix/jsoncpp-static.stamp")" == "$key" ]] ||
    return 1
  for header in json/json.h json/reader.h json/value.h json/version.h; do
    [[ -s "$prefix/include/$header" ]] || return 1
  done
  objects=$(ar t "$prefix/lib/libjsoncpp.a" 2>/dev/null) || return 1
  grep -q '^json_reader\.cpp\.o$' <<<"$objects" && grep -q '^json_value\.cpp\.o$' <<<"$objects" ||
    return 1
  # Every member reads back whole.
  ar p "$prefix/lib/libjsoncpp.a" >/dev/null 2>&1 || return 1
  grep -q "JSONCPP_VERSION_STRING \"${key##*upstream=}\"" "$prefix/include/json/version.h"
}

if [[ ${1:-} == --check ]]; then
  [[ $# -eq 2 ]] || die "usage: jsoncpp-static.sh --check PREFIX"
  [[ -f "$2/jsoncpp-static.stamp" ]] || exit 1
  whole "$2" "$(cat "$2/jsoncpp-static.stamp")"
  exit
fi

[[ $# -le 1 ]] || die "usage: jsoncpp-static.sh [CACHE_DIR]"
if [[ $# -eq 0 && -z ${DSVC_JSONCPP_CACHE:-} && -z ${HOME:-} ]]; then
  die "HOME is not set: give CACHE_DIR or DSVC_JSONCPP_CACHE"
fi
cache=${1:-${DSVC_JSONCPP_CACHE:-${HOME:-}/.cache/domainsvc/jsoncpp}}
[[ -n $cache ]] || die "the cache folder is empty"
for tool in cmake ninja g++ ar dpkg-source flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool not found (tools/setup/install-deps.sh installs it)"
done

answer=$(source_of libjsoncpp-dev) || die "libjsoncpp-dev is not installed (tools/setup/install-deps.sh)"
name=${answer% *}
version=${answer#* }
# The upstream version, as the headers spell it: "1.9.5" of "1.9.5-4".
upstream=${version#*:}
upstream=${upstream%-*}
key="recipe=$recipe"$'\n'"compiler=$(g++ -dumpfullversion)"$'\n'"source=$name=$version"$'\n'"upstream=$upstream"
hash=$(printf '%s\n' "$key" | sha256sum | cut -c1-16)

mkdir -p "$cache" || die "cannot create the cache folder $cache"
cache=$(cd "$cache" && pwd)
prefix=$cache/jsoncpp-$hash

# One build at a time per prefix; a second caller waits and then reuses it.
exec 9>"$prefix.lock"
flock 9

if whole "$prefix" "$key"; then
  echo "$prefix" >&3
  exit 0
fi
[[ -e "$prefix" ]] && say "$prefix is incomplete or damaged: building it anew"

work=$(mktemp -d "${TMPDIR:-/tmp}/jsoncpp-static.XXXXXX")
# A failed build keeps its work folder, for the logs in it.
cleanup() {
  local status=$?
  if [[ $status -eq 0 ]]; then rm -rf "$work"; else echo "jsoncpp-static: logs kept in $work/log" >&2; fi
}
trap cleanup EXIT
mkdir -p "$work/log"
make_apt_config "$work/apt"
APT_CONFIG="$work/apt/apt.conf" apt-get -q update >&2 || say "apt-get update reported errors; going on"
tree=$(APT_CONFIG="$work/apt/apt.conf" fetch_source "$name" "$version" "$work/src" "$work/log/source.log")

rm -rf "$prefix"
say "building $name $version as a static library"
start=$SECONDS
cmake -S "$tree" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_LIBDIR=lib \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
  -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=OFF \
  >"$work/log/configure.log" 2>&1 ||
  { tail -n 40 "$work/log/configure.log" >&2; die "configuring jsoncpp failed"; }
cmake --build "$work/build" -j "$(nproc 2>/dev/null || echo 2)" >"$work/log/build.log" 2>&1 ||
  { tail -n 40 "$work/log/build.log" >&2; die "building jsoncpp failed"; }
cmake --install "$work/build" >"$work/log/install.log" 2>&1 ||
  { tail -n 40 "$work/log/install.log" >&2; die "installing jsoncpp failed"; }
# Written last: a prefix without it is incomplete.
printf '%s\n' "$key" >"$prefix/jsoncpp-static.stamp"
whole "$prefix" "$key" || die "the build left no whole prefix in $prefix"
say "built $prefix in $((SECONDS - start)) s"
echo "$prefix" >&3
