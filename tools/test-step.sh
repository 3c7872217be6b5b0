#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The long steps of `make test`, each said before it starts and noted after it
# ends, and a summary at the end: what ran, how long it took, what passed.
#   tools/test-step.sh SUMMARY --start         a new summary
#   tools/test-step.sh SUMMARY "what" CMD...   one step; a failed one ends it all
#   tools/test-step.sh SUMMARY --summary       the summary
set -u
summary=$1
shift
show() {
  echo
  echo "make test:"
  total=0
  while IFS='	' read -r seconds result what; do
    printf '  %-9s %5s s  %s\n' "$result" "$seconds" "$what"
    total=$((total + seconds))
  done < "$summary"
  printf '  %-9s %5s s\n' "in all" "$total"
}
case "$1" in
  --start)
    mkdir -p "$(dirname "$summary")"
    : > "$summary"
    exit 0
    ;;
  --summary)
    show
    exit 0
    ;;
esac
what=$1
step=$1
shift
echo "==> $what"
log=$(mktemp)
trap 'rm -f "$log" "$log.rc"' EXIT
start=$(date +%s)
{ "$@"; echo $? > "$log.rc"; } 2>&1 | tee "$log"
rc=$(cat "$log.rc" 2>/dev/null || echo 1)
seconds=$(($(date +%s) - start))
# CTest's own count says what passed.
counted=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
[ -n "$counted" ] && what="$what: $counted"
if [ "$rc" -eq 0 ]; then result=passed; else result=FAILED; fi
printf '%s\t%s\t%s\n' "$seconds" "$result" "$what" >> "$summary"
if [ "$rc" -ne 0 ]; then
  show
  echo "make test: stopped at \"$step\" (exit status $rc)"
  exit "$rc"
fi
