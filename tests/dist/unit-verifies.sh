#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The board's systemd unit as systemd reads it, with no systemd running: its
# ExecStart pointed at this build's server and its manual page found where it
# was built, so that systemd-analyze verify checks both. Any word it says fails.
#   unit-verifies.sh UNIT SERVER MANPAGE
set -eu
unit=$1 server=$2 page=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/man/man1"
cp "$page" "$tmp/man/man1/"
sed "s|^ExecStart=[^ ]*|ExecStart=$server|" "$unit" > "$tmp/zuzu-board.service"
grep -q "^ExecStart=$server " "$tmp/zuzu-board.service"
MANPATH="$tmp/man" exec sh "$(dirname "$0")/says-nothing.sh" \
  systemd-analyze verify "$tmp/zuzu-board.service"
