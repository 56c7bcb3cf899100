# Shared by the test-server scripts of this folder (sourced): the arguments COMMAND DIR, the user
# the server side runs as, and the private folders under TMPDIR the servers live in.
#
# As root (CI) servers run as the unprivileged `postgres` user: initdb and pgbouncer refuse root.

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "$usage" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then owner=postgres; fi
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$owner" -- "$@"; else "$@"; fi
}

# A fresh folder under TMPDIR named oe-PREFIX-XXXXXX (a short path, for the socket), readable by
# all and owned by the server's user, with the subfolders given (mode 0700); its path is written
# to DIR/location and left in $home.
new_home() {
  local prefix=$1
  shift
  home=$(mktemp -d "${TMPDIR:-/tmp}/oe-$prefix-XXXXXX")
  echo "$home" >"$dir/location"
  chmod 0755 "$home"
  for sub in "$@"; do
    mkdir -p "$home/$sub"
    chmod 0700 "$home/$sub"
  done
  if [ "$(id -u)" -eq 0 ]; then chown -R "$owner" "$home"; fi
}

# A tool the tests need is missing: the reason goes to DIR/skip and the script succeeds, so that the
# tests skip with it; under CI=true it fails instead.
skip_without() {
  if [ "${CI:-}" = "true" ]; then
    echo "CI: $1" >&2
    exit 1
  fi
  echo "$1" >"$dir/skip"
  echo "skipping: $1"
  exit 0
}
