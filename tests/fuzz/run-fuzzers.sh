#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs each fuzzer for a bounded time, seeded with the shipped files and every
# earlier finding; fails on any new finding, which is left in tests/fuzz/findings/
# to be turned into a regression file.
#   tests/fuzz/run-fuzzers.sh FUZZ_BUILD_DIR GAME_DIR SECONDS
set -u
fuzz=$1
game=$2
seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/findings"
status=0
run() {
  name=$1 kind=$2 ext=$3
  mkdir -p "$work/$kind"
  cp "$game"/*."$ext" "$work/$kind"/ 2>/dev/null || true
  cp "$here/regressions/$kind"/* "$work/$kind"/ 2>/dev/null || true
  "$fuzz/tests/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$here/findings/$kind-" "$work/$kind" > "$work/$name.log" 2>&1
  rc=$?
  tail -n 12 "$work/$name.log"
  if [ $rc -ne 0 ]; then
    echo "$name: FINDING (see tests/fuzz/findings/)"
    return 1
  fi
  echo "$name: no findings in $seconds s"
}
run track_fuzz track trk & a=$!
run score_fuzz score scr & b=$!
run replay_fuzz replay rpl & c=$!
run link_fuzz link lnk & d=$!
if [ -x "$fuzz/tests/fuzz/board_fuzz" ]; then
  ZUZU_FUZZ_COURSES=$game run board_fuzz board rpl & e=$!
fi
wait $a || status=1
wait $b || status=1
wait $c || status=1
wait $d || status=1
[ -z "${e:-}" ] || wait $e || status=1
exit $status
