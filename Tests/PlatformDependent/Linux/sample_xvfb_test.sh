#!/usr/bin/env bash
# The sample game in a window on a virtual X server (run under with_xvfb.sh): real key presses,
# sent with xdotool, reach its scripts and change what is drawn. "p" photographs the window
# (twice by day: the sky stays as it is), space turns day into night (the sky gives way to a
# dark background), escape ends the game.
#   sample_xvfb_test.sh <sample bundle>
set -uo pipefail
bundle="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-xvfb-XXXXXX")"
data="$bundle/Contents/Data"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
  rm -f "$data"/SampleGame-[123].png
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display (run under Tests/Tools/with_xvfb.sh)"; exit 1; }
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/zorva-player"
# A 320 x 240 window that plays on until escape.
printf 'ZorvaPreferences 1\nb Screenmanager Press alt to display\t1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t320\ni Screenmanager Resolution Height\t240\n' \
  >"$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"
rm -f "$data"/SampleGame-[123].png
log="$work/log.txt"
SDL_VIDEODRIVER=x11 "$bundle/Contents/MacOS/SampleGame" </dev/null >"$log" 2>&1 &
pid=$!

fail() {
  echo "FAIL: $*"
  tail -30 "$log"
  exit 1
}
# wait_for <fixed text>: up to two minutes for a line of the game's log.
wait_for() {
  for _ in $(seq 1200); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the game ended before '$1'"
    sleep 0.1
  done
  fail "no '$1' in the log"
}
# photograph <n>: the "p" key, then the written picture.
photograph() {
  xdotool key p || fail "xdotool key p"
  wait_for "Showcase: screenshot SampleGame-$1.png"
  for _ in $(seq 100); do
    [ -s "$data/SampleGame-$1.png" ] && return 0
    sleep 0.1
  done
  fail "no picture SampleGame-$1.png"
}
# The sky's corner: top right, clear of the frame counter and the scene.
corner() { python3 "$here/png_pixels.py" mean "$data/SampleGame-$1.png" 280 0 40 30; }

wait_for "Showcase: drawing with"
window="$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)"
[ -n "$window" ] || fail "no visible window of the game"
xdotool windowfocus --sync "$window" || fail "xdotool windowfocus"
photograph 1
photograph 2
xdotool key space || fail "xdotool key space"
wait_for "Showcase: night"
photograph 3
xdotool key Escape || fail "xdotool key Escape"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "the game exited with $status after escape"

read -r r1 g1 b1 <<<"$(corner 1)"
read -r r2 g2 b2 <<<"$(corner 2)"
read -r r3 g3 b3 <<<"$(corner 3)"
echo "sky corner: day $r1 $g1 $b1, again $r2 $g2 $b2, night $r3 $g3 $b3"
# Day: the sky box's blue, the same in both pictures; night: the dark background.
awk -v r="$r1" -v g="$g1" -v b="$b1" 'BEGIN { exit !(b > 180 && b > r + 60) }' || fail "the day picture shows no sky"
awk -v a="$r1 $g1 $b1" -v b="$r2 $g2 $b2" 'BEGIN { split(a, x); split(b, y); for (i = 1; i <= 3; i++) if (x[i] - y[i] > 2 || y[i] - x[i] > 2) exit 1 }' ||
  fail "the sky changed without a key"
awk -v r="$r3" -v g="$g3" -v b="$b3" 'BEGIN { exit !(r < 20 && g < 20 && b < 40) }' || fail "space did not bring the night"
echo "sample game under X: all checks passed"
