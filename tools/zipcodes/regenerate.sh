#!/usr/bin/env bash
# Regenerates data/Zipcodes.dbf, data/Zipcodes.mdx and data/ZIPCODES-LICENSE.txt from the npm
# package zipcodes 8.0.0. Usage: tools/zipcodes/regenerate.sh [UNPACKED_PACKAGE_DIR]
# Without an argument it fetches the package with `npm pack`. Needs node, npm, cmake and g++.
# BUILD_DIR (default build-zipcodes) is the build folder for the converter.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-zipcodes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pkg=${1:-}
if [ -z "$pkg" ]; then
  (cd "$work" && npm pack zipcodes@8.0.0 --silent >/dev/null && tar xzf zipcodes-8.0.0.tgz)
  pkg=$work/package
fi
node "$root/tools/zipcodes/codes-to-tsv.js" "$pkg" >"$work/zipcodes.tsv"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOE_TESTS=OFF -DOE_BENCH=OFF >/dev/null
cmake --build "$build" --target make_zipcodes -j8 >/dev/null
# A fixed date keeps the files byte for byte the same from run to run.
"$build/bin/make_zipcodes" "$work/zipcodes.tsv" "$root/data" --date 20261222
{
  echo "data/Zipcodes.dbf and data/Zipcodes.mdx hold the US zip codes, cities and states of the npm"
  echo "package \"zipcodes\" version 8.0.0 (lib/codes.js), converted by tools/zipcodes. Its licence:"
  echo
  cat "$pkg/LICENSE"
} >"$root/data/ZIPCODES-LICENSE.txt"
