#!/usr/bin/env bash
# Compiles every source of the library, the configuration center and
# domainctl for 32-bit Windows (mingw-w64, syntax only), so that code which
# builds only against our POSIX layer is caught early. Needs the package
# g++-mingw-w64-i686 and a configured build folder (for the generated source).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
compiler=i686-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || { echo "wincheck: $compiler not found (apt-get install g++-mingw-w64-i686)" >&2; exit 2; }
[[ -f "$build/sources/builtin_domain_cn_text.cpp" ]] || { echo "wincheck: build $build first" >&2; exit 2; }

# JsonCpp's headers are the same on every platform; only they are borrowed.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
ln -s /usr/include/jsoncpp/json "$headers/json"

status=0
for source in platform/text/*.cpp platform/config_center/*.cpp platform/paths/*.cpp \
              platform/registry/*.cpp core/*.cpp sources/*.cpp service/*.cpp \
              tools/optionhub/*.cpp tools/domainctl/*.cpp "$build/sources/builtin_domain_cn_text.cpp"; do
  "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
    -Werror -I. -isystem "$headers" "$source" || status=1
done
[[ $status -eq 0 ]] && echo "wincheck: every source passes the i686 Windows syntax check"
exit $status
