#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Run inside pg_virtualenv (make bench-board): the board's PostgreSQL figures over
# TCP, as pg_virtualenv hands the server out, and over the Unix socket, as a board
# on the database's own machine reaches it. The socket's peer authentication
# wants a role named after the user, made here in the throw-away cluster.
set -e
user="$(id -un)"
if [ "$(psql -qAtc "SELECT COUNT(*) FROM pg_roles WHERE rolname = '$user'")" = 0 ]; then
    psql -qc "CREATE ROLE \"$user\" SUPERUSER LOGIN"
fi
socket="$(psql -qAtc 'SHOW unix_socket_directories' | cut -d, -f1)"
ZUZU_BENCH_PG_SOCKET="postgresql:///$PGDATABASE?host=$socket&port=$PGPORT&user=$user"
export ZUZU_BENCH_PG_SOCKET
exec "$@"
