#!/usr/bin/env bash
# Shows that library_opens_read_only.sh sees a lookup host writing: a
# stand-in "domainctl url" that writes a file must be reported.
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf '#!/bin/sh\necho written > "$0.out"\n' >"$folder/domainctl"
chmod +x "$folder/domainctl"
if output=$(bash "$(dirname "$0")/library_opens_read_only.sh" "$folder/log" "$folder/domainctl" url x 2>&1); then
  echo "a lookup host that writes passed the check:" >&2
  echo "$output" >&2
  exit 1
fi
if ! grep -q "lookup host domainctl opens $folder/domainctl.out" <<<"$output"; then
  echo "the check failed for another reason:" >&2
  echo "$output" >&2
  exit 1
fi
echo "a lookup host that writes is reported"
