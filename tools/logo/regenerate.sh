#!/bin/sh
# Rebuilds the about panel's logo into desktop/logo/frontdesk_logo.bmp and renders it enlarged into
# logo-preview.png here for a person to look at.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/desktop/logo/frontdesk_logo.bmp"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++20 -O1 -Wall -Wextra -o "$tmp/make_logo" "$here/make_logo.cpp"
"$tmp/make_logo" "$out"
if command -v convert >/dev/null 2>&1; then
  convert "$out" -scale 200% "$here/logo-preview.png"
  echo "preview: $here/logo-preview.png"
fi
