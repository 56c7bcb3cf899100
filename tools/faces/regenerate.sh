#!/bin/sh
# Rebuilds the button faces into foundation/button/faces/ and renders them enlarged, up and down
# side by side, into faces-preview.png here for a person to look at.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/foundation/button/faces"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++20 -O1 -Wall -Wextra -o "$tmp/make_faces" "$here/make_faces.cpp"
"$tmp/make_faces" "$out"
if command -v convert >/dev/null 2>&1; then
  rows=""
  for up in "$out"/*_up.bmp; do
    down="${up%_up.bmp}_down.bmp"
    stem=$(basename "${up%_up.bmp}")
    convert "$up" "$down" -scale 600% -bordercolor white -border 6 +append "$tmp/$stem.png"
    rows="$rows $tmp/$stem.png"
  done
  # shellcheck disable=SC2086
  convert $rows -append "$here/faces-preview.png"
  echo "preview: $here/faces-preview.png"
fi
