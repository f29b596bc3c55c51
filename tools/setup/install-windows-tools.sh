#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs, when any of it is missing:
# the mingw-w64 i686 cross compilers, 32-bit Wine to run what they build
# (i386 multi-arch first), and what fetching and building Debian's source
# packages needs. Non-interactive; needs root (or sudo) only to install.
set -euo pipefail

packages=(
  g++-mingw-w64-i686 wine wine32:i386
  dpkg-dev xz-utils cmake ninja-build make pkg-config
)

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

need_update=0
if [[ $(dpkg --print-architecture) != i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-windows-tools: enabling the i386 architecture (for wine32)" >&2
  "${sudo[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 && $need_update -eq 0 ]] && exit 0

apt=(apt-get -o DPkg::Lock::Timeout=600 -qq -y)
"${sudo[@]}" "${apt[@]}" update >&2
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "install-windows-tools: installing ${missing[*]}" >&2
  "${sudo[@]}" "${apt[@]}" install --no-install-recommends "${missing[@]}" >&2
fi
