#!/bin/sh
# Ten seconds of a real race in a real window under Xvfb, with the frame-timing
# probe on: prints the probe's line and the share of one core the game used.
#   bench/frame-probe.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/game/* "$work"/
cat > "$work/drive.sh" <<'INNER'
set -eu
cd "$1"
XDG_CONFIG_HOME="$1/config" ZUZU_FRAME_STATS="$1/stats" ZUZU_SCALE=1 SDL_AUDIODRIVER=dummy "$2/zuzu" > /dev/null &
pid=$!
for i in $(seq 100); do
  xdotool search --name '^ZUZU II$' > /dev/null 2>&1 && break
  sleep 0.1
done
win=$(xdotool search --name '^ZUZU II$' | head -n 1)
sleep 3.2                                   # the title
xdotool windowfocus --sync "$win" key Return
sleep 0.3
xdotool key e                               # no sound: the race starts
sleep 0.3
xdotool keydown Up; sleep 0.05; xdotool keyup Up   # creep along the straight
ticks=$(getconf CLK_TCK)
before=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep 10
after=$(awk '{print $14 + $15}' /proc/$pid/stat)
xdotool key Escape
sleep 1
xdotool key q
sleep 0.3
xdotool key Escape
wait $pid
echo "race: $(cat "$1/stats")"
echo "cpu while racing: $(echo "$before $after $ticks" | awk '{printf "%.1f", ($2 - $1) * 100 / $3 / 10}') % of one core"
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" sh "$work/drive.sh" "$work" "$build"
