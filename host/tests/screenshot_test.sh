#!/bin/sh
# orderentry --screenshot DIR on a fresh data folder: the sample store is created, one PNG per
# registered form is written (each file named on standard output), and the program exits 0.
# Usage: screenshot_test.sh ORDERENTRY FORM...
set -eu
app=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$app" --data "$work/data" --screenshot "$work/shots" >"$work/out" 2>"$work/err" || {
  echo "orderentry --screenshot failed:" >&2
  cat "$work/err" >&2
  exit 1
}
for form in "$@"; do
  png="$work/shots/$form.png"
  grep -qx "$png" "$work/out" || { echo "not reported: $png" >&2; exit 1; }
  # A PNG file starts with \211PNG.
  [ "$(head -c 4 "$png" | tail -c 3)" = "PNG" ] || { echo "not a PNG: $png" >&2; exit 1; }
done
[ "$(wc -l <"$work/out")" -eq "$#" ] || { echo "expected $# pictures, got:" >&2; cat "$work/out" >&2; exit 1; }
[ -f "$work/data/orderentry.sqlite" ] || { echo "no sample store was created" >&2; exit 1; }
