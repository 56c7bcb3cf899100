#!/bin/sh
# The application as a screen reader meets it: a private session bus (dbus-run-session), the AT-SPI
# bus on it (Debian's at-spi2-core), an X server of its own (Xvfb: Qt's AT-SPI bridge needs the xcb
# platform; -displayfd takes a free display without a race) with a window manager (openbox gives
# the window the keyboard focus, as a desktop does), a fresh sample store, and
# accessible_atspi_test.py reading and driving it with Debian's python3-pyatspi. Without those
# packages the test is skipped (exit 77), except under CI=true, where that is a failure.
# Usage: accessible_atspi_test.sh ORDERENTRY ORDERENTRY-ADMIN
set -eu
app=$1
admin=$2
here=$(dirname "$0")
missing=""
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing="$missing python3-pyatspi"
[ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
command -v dbus-run-session >/dev/null || missing="$missing dbus"
command -v Xvfb >/dev/null || missing="$missing xvfb"
command -v openbox >/dev/null || missing="$missing openbox"
if [ -n "$missing" ]; then
  echo "skipped: needs the Debian packages$missing (tools/ensure-packages.sh installs them)"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" HOME="$work"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY
"$admin" init --data "$work/data" >/dev/null
# Inside the session bus: the AT-SPI bus, the X server and its window manager, then the reader,
# which starts the application; everything started here ends with it.
session='work=$1
/usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" & xvfb=$!
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; kill $launcher $xvfb; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 & wm=$!
/usr/bin/python3 "$2" "$3" "$work/data"
status=$?
kill $wm $xvfb $launcher 2>/dev/null
exit $status'
dbus-run-session -- sh -c "$session" sh "$work" "$here/accessible_atspi_test.py" "$app"
