#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Two races in a real window under Xvfb with the frame-timing probe on, each
# beside the bare loop (zuzu-bare-loop: the same 3 ms pauses with no game around
# them), which runs from just before the race starts to just after it ends, so
# that the machine's own noise shows in both columns; in race 1 a second bare loop
# runs too, and how far it strays from the first is the machine's own spread:
#   race 1: the car creeps along the straight with no key held: the frame period
#           against the bare loop's, and the targets;
#   race 2: Left and Right held in turn, 200 presses: key to screen.
#   bench/frame-probe.sh BUILD_DIR
# GAME_CPUS and BARE_CPUS (taskset lists) pin the game and the bare loop.
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/game/* "$work"/
cat > "$work/drive.sh" <<'INNER'
set -eu
cd "$1"
build=$2
pin() { if [ -n "$1" ]; then echo "taskset -c $1"; fi; }
XDG_CONFIG_HOME="$1/config" ZUZU_FRAME_STATS="$1/stats" ZUZU_SCALE=1 SDL_AUDIODRIVER=dummy $(pin "${GAME_CPUS:-}") "$build/zuzu" > /dev/null &
pid=$!
for i in $(seq 100); do
  xdotool search --name '^ZUZU II$' > /dev/null 2>&1 && break
  sleep 0.1
done
win=$(xdotool search --name '^ZUZU II$' | head -n 1)
sleep 3.2                                   # the title
xdotool windowfocus --sync "$win" key Return
sleep 0.3
$(pin "${BARE_CPUS:-}") "$build/bench/zuzu-bare-loop" > "$1/bare1" &
bare=$!
$(pin "${BARE_CPUS:-}") "$build/bench/zuzu-bare-loop" > "$1/control1" &
control=$!
xdotool key e                               # no sound: the race starts
sleep 0.3
xdotool keydown Up; sleep 0.05; xdotool keyup Up   # creep along the straight
ticks=$(getconf CLK_TCK)
before=$(awk '{print $14 + $15, $10}' /proc/$pid/stat)
sleep 10
after=$(awk '{print $14 + $15, $10}' /proc/$pid/stat)
xdotool key Escape
sleep 0.6                                   # the pause after the last frame
kill -TERM $bare $control; wait $bare $control
sleep 0.5
keys=""
for i in $(seq 100); do
  keys="$keys keydown Left sleep 0.03 keyup Left sleep 0.02 keydown Right sleep 0.03 keyup Right sleep 0.02"
done
$(pin "${BARE_CPUS:-}") "$build/bench/zuzu-bare-loop" > "$1/bare2" &
bare=$!
xdotool key c                               # the same course again
sleep 0.5
xdotool $keys
xdotool key Escape
sleep 0.6
kill -TERM $bare; wait $bare
sleep 1
xdotool key q
sleep 0.3
xdotool key Escape
for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "frame probe: the game missed a key and did not leave" >&2
  kill $pid
fi
wait $pid || true
echo "$before $after $ticks" | awk '{printf "%.1f %d\n", ($3 - $1) * 100 / $5 / 10, $4 - $2}' > "$1/cpu"
INNER
GAME_CPUS=${GAME_CPUS:-} BARE_CPUS=${BARE_CPUS:-} \
  xvfb-run -a -s "-screen 0 1280x1024x24" sh "$work/drive.sh" "$work" "$build"
if [ "$(wc -l < "$work/stats")" -lt 2 ]; then
  echo "frame probe: the game wrote no stats for two races" >&2
  cat "$work/stats" >&2
  exit 1
fi
{ sed -n 1p "$work/stats"; cat "$work/bare1"; sed -n 2p "$work/stats"; cat "$work/bare2"; cat "$work/cpu"; cat "$work/control1"; } | awk '
  function field(line, name,   n, i, kv) {
    n = split(line, kv, " ")
    for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2)
    return ""
  }
  function verdict(ok) { return ok ? "met" : "MISSED" }
  NR == 1 { r1 = $0 } NR == 2 { b1 = $0 } NR == 3 { r2 = $0 } NR == 4 { b2 = $0 } NR == 5 { cpu = $1; faults = $2 } NR == 6 { c1 = $0 }
  END {
    printf "frame period, race 1 (no key held), beside the bare loop in the same seconds (us):\n"
    printf "  %-16s %10s %10s %9s   %-16s %s\n", "", "race", "bare loop", "race-bare", "target", "second-bare"
    split("median_us p99_us max_us", keys, " ")
    split("median,99th percentile,maximum", names, ",")
    split("0.5 2 100", limits, " ")
    for (i = 1; i <= 3; i++) {
      r = field(r1, keys[i]); b = field(b1, keys[i]); c = field(c1, keys[i])
      d = r - b; spread = c - b < 0 ? b - c : c - b
      printf "  %-16s %10.1f %10.1f %+9.1f   <= +%-4s %-8s %+9.1f%s\n", names[i], r, b, d, limits[i] ":", verdict(d <= limits[i]), c - b,
        ((d > limits[i] && spread >= d) ? "  (the two bare loops are as far apart)" : "")
    }
    m = field(r1, "mean_us")
    printf "  %-16s %10.2f %10.2f %9s   <= 3002: %s\n", "mean", m, field(b1, "mean_us"), "", verdict(m <= 3002)
    printf "  second-bare: a second bare loop beside the first, the same program twice: how far\n"
    printf "  two runs of nothing but the pause differ in these seconds on this machine\n"
    printf "  frames: %d race, %d bare loop; while racing: %s %% of one core, %d page faults in 10 s\n", field(r1, "frames"), field(b1, "frames"), cpu, faults
    printf "race 2 (Left and Right in turn): median %.1f, p99 %.1f, max %.1f, mean %.2f us; bare loop %.1f, %.1f, %.1f, %.2f\n",
      field(r2, "median_us"), field(r2, "p99_us"), field(r2, "max_us"), field(r2, "mean_us"),
      field(b2, "median_us"), field(b2, "p99_us"), field(b2, "max_us"), field(b2, "mean_us")
    refresh = field(r2, "refresh_us")
    kp = field(r2, "key_p99_us")
    printf "key to screen, %d presses: median %.1f ms, 99th percentile %.1f ms, max %.1f ms; target p99 <= %.1f ms (a refresh of %.1f ms + 3 ms): %s\n",
      field(r2, "keys"), field(r2, "key_median_us") / 1000, kp / 1000, field(r2, "key_max_us") / 1000,
      (refresh + 3000) / 1000, refresh / 1000, verdict(field(r2, "keys") > 0 && kp <= refresh + 3000)
  }'
