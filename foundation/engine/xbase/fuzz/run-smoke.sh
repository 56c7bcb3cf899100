#!/usr/bin/env bash
# Builds the xBase fuzz targets with clang (libFuzzer, ASan, UBSan) in BUILD_DIR and runs each for
# SECONDS (default 5) from the committed seed corpus. Fails when a target finds a crash; the input
# that crashed is left as BUILD_DIR/<target>-crash-*.
# Usage: run-smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run-smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-5}
if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing: install the Debian packages clang and libclang-rt-14-dev" >&2
  exit 1
fi
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 >/dev/null
# The fuzzers must report their own findings, not abort on a leak check of the harness.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in dbf_fuzz mdx_fuzz; do
  corpus=$(mktemp -d)  # new inputs go here, so the committed seeds stay as they are
  cp "$here/corpus/${target%_fuzz}/"* "$corpus/"
  # Other writers' tables (FoxPro, Visual FoxPro, dBASE 7 layouts) seed the table reader too.
  if [ "$target" = dbf_fuzz ]; then cp "$here/../tests/fixtures/peer/"*.dbf "$corpus/"; fi
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/$target-" "$corpus" >"$build/$target.log" 2>&1; then
    echo "$target found a fault; see $build/$target.log and $build/$target-crash-*" >&2
    tail -40 "$build/$target.log" >&2
    status=1
  else
    echo "$target: $(grep -Eo 'Done [0-9]+ runs' "$build/$target.log" | tail -1) in ${seconds}s, no fault"
  fi
  rm -rf "$corpus"
done
exit $status
