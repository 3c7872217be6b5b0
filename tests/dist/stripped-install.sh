#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installed with --strip, as `make install` does, every program keeps no symbol
# table and no debugging sections, and still runs.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip > /dev/null || exit 1
status=0
found=0
for f in "$prefix"/bin/*; do
  found=1
  if readelf -S "$f" | grep -qE '\.symtab|\.debug_'; then
    echo "$(basename "$f"): not stripped"
    status=1
  fi
  "$f" --version > /dev/null || { echo "$(basename "$f"): does not run"; status=1; }
done
[ "$found" -eq 1 ] || { echo "nothing installed in bin/"; status=1; }
exit $status
