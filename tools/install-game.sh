#!/bin/sh
# Brings the shipped game files into the player's own directory. Track files are
# always refreshed; a score file already there is the player's and is never touched.
set -eu
from=$1
to=$2
mkdir -p "$to"
for f in "$from"/*; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  case "$name" in
    *.scr) [ -e "$to/$name" ] || cp "$f" "$to/$name" ;;
    *) cp "$f" "$to/$name" ;;
  esac
done
