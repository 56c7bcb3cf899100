#!/bin/sh
# The application as a screen reader meets it: a private session bus (dbus-run-session), the AT-SPI
# bus on it (Debian's at-spi2-core), an X server of its own (Xvfb: Qt's AT-SPI bridge needs the xcb
# platform) with a window manager (openbox gives the window the keyboard focus, as a desktop does),
# a fresh sample store, and accessible_atspi_test.py reading and driving it with
# Debian's python3-pyatspi. Without those packages the test is skipped (exit 77), except under
# CI=true, where that is a failure.
# Usage: accessible_atspi_test.sh ORDERENTRY ORDERENTRY-ADMIN
set -eu
app=$1
admin=$2
here=$(dirname "$0")
missing=""
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing="$missing python3-pyatspi"
[ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
command -v dbus-run-session >/dev/null || missing="$missing dbus"
command -v xvfb-run >/dev/null || missing="$missing xvfb"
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
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
"$admin" init --data "$work/data" >/dev/null
# The bus launcher ends with the session bus; the application and the reader live inside it.
exec_in_session='/usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "openbox & /usr/bin/python3 \"\$0\" \"\$1\" \"\$2\"" "$0" "$1" "$2"
status=$?
kill $launcher 2>/dev/null
exit $status'
dbus-run-session -- sh -c "$exec_in_session" "$here/accessible_atspi_test.py" "$app" "$work/data"
