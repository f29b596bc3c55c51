#!/usr/bin/env bash
# Builds the Debian packages: a release tree of the library configured for
# /usr (no tests), then CPack. Prints the paths of the packages.
#   build-deb.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]
set -euo pipefail
source_dir=${1:?usage: build-deb.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]}
build_dir=${2:?usage: build-deb.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]}
shift 2
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The library looks for the POSIX layer's system modules where the package
# installs them, not in the build folder. The package links the system's
# shared Crypto++ and SQLite, so that the distribution's security updates
# reach it and dpkg-shlibdeps declares them.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DDSVC_SYSTEM_DIR="/usr/lib/$multiarch/domainsvc/system" \
  -DDSVC_BUILD_TESTS=OFF -DDSVC_BUILD_BENCH=OFF -DDSVC_STATIC_DEPS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs" >/dev/null
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB >/dev/null)
# CPack gives a package with a library in /usr/lib maintainer scripts that
# run ldconfig; the library's package has dpkg's ldconfig trigger instead,
# so they are taken out.
for package in "$build_dir"/packages/libdomainsvc1_*.deb; do
  tree=$build_dir/packages/unpacked
  rm -rf "$tree"
  dpkg-deb -R "$package" "$tree"
  rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
  dpkg-deb --root-owner-group -b "$tree" "$package" >/dev/null
  rm -rf "$tree"
done
ls "$build_dir"/packages/*.deb
