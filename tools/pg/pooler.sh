#!/usr/bin/env bash
# A throwaway pgbouncer in front of a test cluster of tools/pg/cluster.sh, for the tests.
#
#   pooler.sh start DIR MODE SERVERDIR [POOLSIZE]
#                                        start a pgbouncer in pool_mode MODE (session, transaction or
#                                        statement) that listens only on a private socket folder (no
#                                        TCP) and passes every database to the cluster whose folder
#                                        is SERVERDIR, with at most POOLSIZE (10) server sessions a
#                                        database; its connection string goes to DIR/conninfo
#   pooler.sh stop DIR                   stop it and remove its folder
#
# As root pgbouncer runs as the unprivileged `postgres` user, as the server does.
# Without pgbouncer, start writes the reason to DIR/skip and succeeds; under CI=true it fails.
set -euo pipefail

usage="usage: $0 start DIR MODE SERVERDIR [POOLSIZE] | stop DIR"
. "$(dirname "$0")/common.sh"
bouncer=$(command -v pgbouncer || ls /usr/sbin/pgbouncer 2>/dev/null || true)

case "$cmd" in
  start)
    mode=${3:-}
    server=${4:-}
    poolsize=${5:-10}
    case "$mode" in session|transaction|statement) ;; *) echo "$0: MODE is session, transaction or statement" >&2; exit 2 ;; esac
    rm -f "$dir/conninfo" "$dir/skip"
    if [ -z "$bouncer" ]; then
      skip_without "no pgbouncer here; install the pgbouncer package (./test does)"
    fi
    serverhome=$(cat "$server/location")
    "$0" stop "$dir" >/dev/null  # one left over from an interrupted run
    new_home pgb
    cat >"$home/pgbouncer.ini" <<CONF
[databases]
* = host=$serverhome/sock port=5432

[pgbouncer]
unix_socket_dir = $home
listen_port = 6432
auth_type = trust
auth_file = $home/users.txt
pool_mode = $mode
pidfile = $home/pgbouncer.pid
logfile = $home/pgbouncer.log
max_client_conn = 100
default_pool_size = $poolsize
query_wait_timeout = 30
CONF
    echo '"postgres" ""' >"$home/users.txt"
    if [ "$(id -u)" -eq 0 ]; then chown "$owner" "$home/pgbouncer.ini" "$home/users.txt"; fi
    as_owner "$bouncer" -d -q "$home/pgbouncer.ini" || { cat "$home/pgbouncer.log" >&2 2>/dev/null; exit 1; }
    for _ in $(seq 1 100); do
      [ -S "$home/.s.PGSQL.6432" ] && break
      sleep 0.1
    done
    if [ ! -S "$home/.s.PGSQL.6432" ]; then
      cat "$home/pgbouncer.log" >&2 2>/dev/null || true
      echo "pgbouncer did not start" >&2
      exit 1
    fi
    echo "host=$home port=6432 user=postgres" >"$dir/conninfo"
    ;;
  stop)
    rm -f "$dir/conninfo"
    home=$(cat "$dir/location" 2>/dev/null || true)
    case "$home" in
      */oe-pgb-??????) ;;
      *) exit 0 ;;
    esac
    if [ -f "$home/pgbouncer.pid" ]; then
      pid=$(cat "$home/pgbouncer.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -rf "$home" "$dir/location"
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
