#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A manual page renders cleanly when man, with every warning on, says nothing.
set -u
page=$1
[ -s "$page" ] || { echo "$page: missing"; exit 1; }
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$out" ]; then
  echo "$out"
  exit 1
fi
