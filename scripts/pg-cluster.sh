#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests of the server store.
#
#   scripts/pg-cluster.sh start DIR   makes DIR (it must not exist or be empty), a
#                                     cluster in it listening on a Unix socket in DIR
#                                     only, a role and a database tavolmera_test, and
#                                     prints the connection URI as its one line of output
#                                     (naming the account the server runs as, requirepeer,
#                                     when that is not postgres)
#   scripts/pg-cluster.sh stop DIR    stops that cluster and removes DIR
#
# The server runs as the postgres user when started by root (PostgreSQL refuses to run
# as root), as the calling user otherwise. Local connections are trusted: nothing but
# the socket in DIR reaches it, and it lives as long as one test run. The test role
# may create databases, so that a test can have one of its own and drop it.
# PG_BINDIR chooses the PostgreSQL programs; the newest installed ones otherwise.
set -euo pipefail

usage() { echo "usage: scripts/pg-cluster.sh start|stop DIR" >&2; exit 2; }
[ $# = 2 ] || usage
action=$1
dir=$2
[ -n "$dir" ] || usage
marker=.tavolmera-pg-cluster

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    [ -n "$bindir" ] || bindir=$(pg_config --bindir 2>/dev/null || true)
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "pg-cluster: no PostgreSQL server programs found (install Debian's postgresql, or set PG_BINDIR)" >&2
    exit 1
fi

# Runs a command as the cluster's owner.
as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# The path as it may stand in a URI's query: anything but [A-Za-z0-9/._~-] percent-encoded.
uri_encode() {
    local s=$1 out="" c i
    local LC_ALL=C
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        case "$c" in
            [A-Za-z0-9/._~-]) out+=$c ;;
            *) out+=$(printf '%%%02X' "'$c") ;;
        esac
    done
    printf '%s' "$out"
}

case "$action" in
start)
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
        echo "pg-cluster: $dir is not empty" >&2
        exit 1
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    touch "$dir/$marker"
    if [ "$(id -u)" = 0 ]; then
        chown postgres: "$dir"
    fi
    # The socket's folder: anyone may reach the socket; the data stay the owner's.
    chmod 0755 "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
        --username=postgres >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-k $dir -c listen_addresses=''" start >/dev/null \
        || { cat "$dir/server.log" >&2; exit 1; }
    "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -U postgres -d postgres >/dev/null <<'SQL'
CREATE ROLE tavolmera_test LOGIN CREATEDB;
CREATE DATABASE tavolmera_test OWNER tavolmera_test;
SQL
    # Tavolmera lets only the postgres account answer on a socket unless the address
    # names another (requirepeer): a cluster run as this user says so.
    peer=""
    if [ "$(id -u)" != 0 ]; then
        peer="&requirepeer=$(uri_encode "$(id -un)")"
    fi
    echo "postgresql:///tavolmera_test?host=$(uri_encode "$dir")&user=tavolmera_test$peer"
    ;;
stop)
    # Only a folder this script made is removed.
    if [ ! -e "$dir/$marker" ]; then
        echo "pg-cluster: $dir holds no cluster made by this script" >&2
        exit 1
    fi
    if [ -e "$dir/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    usage
    ;;
esac
