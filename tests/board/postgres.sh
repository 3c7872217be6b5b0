#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The board's PostgreSQL cases in a throw-away cluster on a port the system finds
# free: pg_virtualenv alone takes 5432, where two runs at once on one machine meet.
set -e
PGPORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export PGPORT
exec "$@"
