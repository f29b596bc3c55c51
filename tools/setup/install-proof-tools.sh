#!/usr/bin/env bash
# Installs the Debian packages the proofs need, when any is missing:
#   install-proof-tools.sh          strace, for the check that library hosts
#                                   open no file for writing
#   install-proof-tools.sh fuzz     also clang and its runtime libraries,
#                                   which hold libFuzzer
# Needs root (or sudo) only when something must be installed.
set -euo pipefail

packages=(strace)
if [[ "${1:-}" == "fuzz" ]]; then
  # clang-14 is bookworm's clang; libFuzzer comes with its runtime
  # libraries (libclang_rt.fuzzer-x86_64.a).
  packages+=(clang libclang-rt-14-dev)
fi

exec bash "$(dirname "$0")/install-deps.sh" "${packages[@]}"
