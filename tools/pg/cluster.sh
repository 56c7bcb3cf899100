#!/usr/bin/env bash
# The throwaway PostgreSQL cluster of the tests.
#
#   cluster.sh start DIR   initdb into a private folder, start a server that listens only on a
#                          private socket folder (no TCP), write its connection string to DIR/conninfo
#   cluster.sh restart DIR [immediate]
#                          restart that server (fast shutdown: every session is cut off; immediate:
#                          as if it crashed, with recovery at the start)
#   cluster.sh standby DIR PRIMARYDIR
#                          a hot standby of the server of PRIMARYDIR (pg_basebackup, streaming), on a
#                          private socket folder of its own; its connection string goes to DIR/conninfo
#   cluster.sh promote DIR make that standby a primary (waits until it takes writes)
#   cluster.sh stop DIR    stop that server and remove the cluster
#
# The cluster and its socket live in a fresh folder under TMPDIR (named in DIR/location), so that
# the socket path stays short and the server's user can reach it wherever the build tree is. As root
# (CI) the server runs as the unprivileged `postgres` user, which owns that folder: initdb refuses
# root. When the server binaries are missing, start writes the reason to DIR/skip and succeeds, so
# the server tests skip with that message; under CI=true a missing server fails instead.
set -euo pipefail

usage="usage: $0 start|standby|promote|restart|stop DIR"
. "$(dirname "$0")/common.sh"

bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && [ -x "$d/postgres" ]; then bindir=$d; break; fi
done


case "$cmd" in
  start)
    rm -f "$dir/conninfo" "$dir/skip"
    if [ -z "$bindir" ]; then
      skip_without "no PostgreSQL server binaries (/usr/lib/postgresql/*/bin/initdb); install the postgresql package (./test does)"
    fi
    if [ "$(id -u)" -eq 0 ] && ! id -u postgres >/dev/null 2>&1; then
      echo "running as root, and there is no unprivileged 'postgres' user to run the test server as" >&2
      exit 1
    fi
    "$0" stop "$dir" >/dev/null  # a server left over from an interrupted run
    new_home pg data sock
    as_owner "$bindir/initdb" -D "$home/data" -U postgres -A trust -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$home/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$home/sock'
port = 5432
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 32MB
log_min_messages = warning
CONF
    as_owner "$bindir/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 start >/dev/null \
      || { cat "$home/server.log" >&2; exit 1; }
    echo "host=$home/sock port=5432 user=postgres dbname=postgres" >"$dir/conninfo"
    echo "test server started: $(cat "$dir/conninfo")"
    ;;
  standby)
    primary=$(cat "${3:?usage: $0 standby DIR PRIMARYDIR}/location")
    "$0" stop "$dir" >/dev/null
    new_home pg data sock
    as_owner "$bindir/pg_basebackup" -h "$primary/sock" -p 5432 -U postgres -D "$home/data" -R -X stream \
      -c fast --no-sync >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
    echo "unix_socket_directories = '$home/sock'" >>"$home/data/postgresql.conf"
    as_owner "$bindir/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 start >/dev/null \
      || { cat "$home/server.log" >&2; exit 1; }
    echo "host=$home/sock port=5432 user=postgres dbname=postgres" >"$dir/conninfo"
    ;;
  promote)
    home=$(cat "$dir/location")
    as_owner "$bindir/pg_ctl" -D "$home/data" -w -t 60 promote >/dev/null
    ;;
  restart)
    home=$(cat "$dir/location")
    as_owner "$bindir/pg_ctl" -D "$home/data" -l "$home/server.log" -m "${3:-fast}" -w -t 60 restart >/dev/null
    ;;
  stop)
    rm -f "$dir/conninfo"
    home=$(cat "$dir/location" 2>/dev/null || true)
    case "$home" in
      */oe-pg-??????) ;;
      *) echo "no test server to stop"; exit 0 ;;
    esac
    if [ -n "$bindir" ] && [ -f "$home/data/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$home/data" -m fast -w -t 60 stop >/dev/null || \
        as_owner "$bindir/pg_ctl" -D "$home/data" -m immediate stop >/dev/null || true
    fi
    if [ -f "$home/server.log" ]; then cp "$home/server.log" "$dir/server.log" 2>/dev/null || true; fi
    rm -rf "$home" "$dir/location"
    echo "test server stopped"
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
