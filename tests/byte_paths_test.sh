#!/bin/sh
# A data folder whose name is not UTF-8 (caf\351) is the same folder for every executable, given
# with --data or ORDERENTRY_DATA: the window application creates the sample store in it, the admin
# tool checks that store and a headless clerk takes an order on it; no other folder appears.
# Usage: byte_paths_test.sh ORDERENTRY ORDERENTRY-ADMIN ORDERENTRY-CLERK
set -eu
app=$1 admin=$2 clerk=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir="$work/caf$(printf '\351')"
fail() { echo "$*" >&2; ls -b "$work" >&2; exit 1; }
only_the_folder() {
  [ "$(ls -A "$work" | wc -l)" -eq 2 ] || fail "$1: another folder appeared beside it:"
}
QT_QPA_PLATFORM=offscreen "$app" --data "$dir" --startup-probe >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "orderentry failed"; }
[ -f "$dir/orderentry.sqlite" ] || fail "orderentry did not create the store in its data folder"
only_the_folder orderentry
ORDERENTRY_DATA="$dir" "$admin" check >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "orderentry-admin check failed"; }
grep -q "CUSTOMER  150 records" "$work/out" || fail "orderentry-admin did not find the sample store"
"$clerk" --data "$dir" --orders 1 >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "orderentry-clerk failed"; }
ORDERENTRY_DATA="$dir" QT_QPA_PLATFORM=offscreen "$app" --startup-probe >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "orderentry (environment) failed"; }
only_the_folder "orderentry with ORDERENTRY_DATA"
"$admin" lookup-zip 10001 --data "$dir" >"$work/out" 2>&1 && grep -qx "New York, NY" "$work/out" || fail "lookup-zip"
