#!/usr/bin/env bash
# Makes sure a prefix of JsonCpp, Crypto++ and GoogleTest (with GoogleMock),
# cross-built as static libraries for 32-bit Windows (i686-w64-mingw32) from
# Debian's own source packages, exists, and prints its path as the last line
# of standard output; everything else goes to standard error.
#
#   tools/setup/windows-deps.sh [CACHE_DIR]
#
# CACHE_DIR defaults to $DSVC_WINDEPS_CACHE, else ~/.cache/domainsvc/windeps.
# A prefix is keyed by the source versions of the three libraries, the
# versions of the cross toolchain and this recipe: built once, then reused.
# One that is missing, incomplete (no stamp) or keyed otherwise is built anew.
#
# Sources come from `apt-get source` run through a copy of the machine's apt
# configuration with deb-src added and lists of its own, so the machine's own
# apt lists are left exactly as they are.
set -euo pipefail

# Raise it whenever a change here changes what gets built.
recipe=1
triplet=i686-w64-mingw32

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=debian-sources.sh
source "$here/debian-sources.sh"
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/mingw-i686.cmake

# Only the prefix goes to standard output.
exec 3>&1 1>&2

die() { echo "windows-deps: $*" >&2; exit 1; }
say() { echo "windows-deps: $*" >&2; }

[[ $# -le 1 ]] || die "usage: windows-deps.sh [CACHE_DIR]"
if [[ $# -eq 0 && -z ${DSVC_WINDEPS_CACHE:-} && -z ${HOME:-} ]]; then
  die "HOME is not set: give CACHE_DIR or DSVC_WINDEPS_CACHE"
fi
cache=${1:-${DSVC_WINDEPS_CACHE:-${HOME:-}/.cache/domainsvc/windeps}}
[[ -n $cache ]] || die "the cache folder is empty"
[[ -f "$toolchain" ]] || die "toolchain file $toolchain not found"

bash "$here/install-windows-tools.sh" || die "installing the Windows toolchain failed"
for tool in "$triplet-gcc-posix" "$triplet-g++-posix" "$triplet-ar" "$triplet-ranlib" cmake ninja make dpkg-source flock; do
  command -v "$tool" >/dev/null || die "$tool not found after installing the toolchain"
done

parallel=$(nproc 2>/dev/null || echo 2)

# Binary packages whose source packages are built; the key names each one's
# source package and version.
binaries=(libjsoncpp-dev libcrypto++-dev googletest)

# The prefix is named after a hash of everything that decides its content.
toolchain_key() {
  local package
  for package in gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686; do
    printf '%s=%s\n' "$package" "$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo none)"
  done
  printf 'toolchain-file=%s\n' "$(sha256sum <"$toolchain" | cut -d' ' -f1)"
}

cmake_build() {
  local name=$1 src=$2 start=$SECONDS
  shift 2
  say "building $name"
  cmake -S "$src" -B "$work/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDSVC_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$work/log/$name-configure.log" 2>&1 ||
    { tail -n 40 "$work/log/$name-configure.log" >&2; die "configuring $name failed"; }
  cmake --build "$work/build/$name" -j "$parallel" >"$work/log/$name-build.log" 2>&1 ||
    { tail -n 40 "$work/log/$name-build.log" >&2; die "building $name failed"; }
  cmake --install "$work/build/$name" >"$work/log/$name-install.log" 2>&1 ||
    { tail -n 40 "$work/log/$name-install.log" >&2; die "installing $name failed"; }
  say "built $name in $((SECONDS - start)) s"
}

# The key, from what is installed or known to apt; no network needed for it.
declare -A source_name source_version
key="recipe=$recipe"$'\n'"triplet=$triplet"$'\n'"$(toolchain_key)"
resolve_sources() {
  local binary answer
  for binary in "${binaries[@]}"; do
    answer=$(source_of "$binary") || return 1
    source_name[$binary]=${answer% *}
    source_version[$binary]=${answer#* }
  done
}
work=
# A failed build keeps its work folder, for the logs in it.
cleanup() {
  local status=$?
  [[ -n $work ]] || return 0
  if [[ $status -eq 0 ]]; then rm -rf "$work"; else echo "windows-deps: logs kept in $work/log" >&2; fi
}
trap cleanup EXIT
if ! resolve_sources; then
  # The machine's apt lists know none of them (never updated): ask the copy.
  work=$(mktemp -d "${TMPDIR:-/tmp}/windows-deps.XXXXXX")
  make_apt_config "$work/apt"
  APT_CONFIG="$work/apt/apt.conf" apt-get -q update >&2 || say "apt-get update reported errors; going on"
  APT_CONFIG="$work/apt/apt.conf" resolve_sources ||
    die "none of ${binaries[*]} is installed or known to apt"
fi
for binary in "${binaries[@]}"; do
  key+=$'\n'"$binary=${source_name[$binary]}=${source_version[$binary]}"
done
hash=$(printf '%s\n' "$key" | sha256sum | cut -c1-16)

mkdir -p "$cache" || die "cannot create the cache folder $cache"
cache=$(cd "$cache" && pwd)
prefix=$cache/$triplet-$hash
stamp=$prefix/windows-deps.stamp

# One build at a time per prefix; a second caller waits and then reuses it.
exec 9>"$prefix.lock"
flock 9

if [[ -f "$stamp" ]] && [[ "$(cat "$stamp")" == "$key" ]]; then
  say "reusing $prefix"
  echo "$prefix" >&3
  exit 0
fi

say "building the prefix $prefix"
printf '%s\n' "$key" | sed 's/^/  /' >&2
rm -rf "$prefix"
mkdir -p "$prefix"
if [[ -z $work ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/windows-deps.XXXXXX")
  make_apt_config "$work/apt"
  APT_CONFIG="$work/apt/apt.conf" apt-get -q update >&2 || say "apt-get update reported errors; going on"
fi
mkdir -p "$work/src" "$work/build" "$work/log"

declare -A tree
for binary in "${binaries[@]}"; do
  name=${source_name[$binary]}
  version=${source_version[$binary]}
  tree[$binary]=$(APT_CONFIG="$work/apt/apt.conf" fetch_source "$name" "$version" "$work/src/$name" \
                  "$work/log/$name-source.log")
done

cmake_build jsoncpp "${tree[libjsoncpp-dev]}" \
  -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
  -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON

cmake_build googletest "${tree[googletest]}" \
  -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
  -Dgtest_build_tests=OFF -Dgmock_build_tests=OFF -Dgtest_build_samples=OFF

# Crypto++ with its own makefile; it finds the target from the compiler.
say "building crypto++"
start=$SECONDS
cryptopp=${tree[libcrypto++-dev]}
make -C "$cryptopp" -j "$parallel" \
  CXX="$triplet-g++-posix" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
  CXXFLAGS="-DNDEBUG -O2" PREFIX="$prefix" LIBDIR="$prefix/lib" \
  static libcrypto++.pc >"$work/log/crypto++-build.log" 2>&1 ||
  { tail -n 40 "$work/log/crypto++-build.log" >&2; die "building crypto++ failed"; }
make -C "$cryptopp" PREFIX="$prefix" LIBDIR="$prefix/lib" install-lib \
  >"$work/log/crypto++-install.log" 2>&1 ||
  { tail -n 40 "$work/log/crypto++-install.log" >&2; die "installing crypto++ failed"; }
# Both spellings of the header folder, as Debian's libcrypto++-dev has them.
ln -sfn crypto++ "$prefix/include/cryptopp"
say "built crypto++ in $((SECONDS - start)) s"

for file in lib/libjsoncpp.a lib/libgtest.a lib/libgtest_main.a lib/libgmock.a lib/libgmock_main.a \
            lib/libcrypto++.a include/json/json.h include/gtest/gtest.h include/gmock/gmock.h \
            include/crypto++/cryptlib.h lib/pkgconfig/jsoncpp.pc lib/pkgconfig/libcrypto++.pc \
            lib/cmake/GTest/GTestConfig.cmake; do
  [[ -e "$prefix/$file" ]] || die "the build left no $prefix/$file"
done

# Written last: a prefix without it is incomplete.
printf '%s\n' "$key" >"$stamp"
say "built $prefix in $SECONDS s"
echo "$prefix" >&3
