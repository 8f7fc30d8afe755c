#!/usr/bin/env bash
# Runs the built sample game as the windowed player on SDL's offscreen video driver (no X
# server): it opens its screen through the screen manager, plays to its end (a preference
# bounds the arena) and keeps the mode in its preferences. A stored windowed mode is
# honoured, and its window gets frames: a screenshot of the first arena frame reads the
# window context's pixels. Without the bound a game with a screen plays on until it is told
# to quit. Batch mode, even with a display named that does not exist, opens nothing and
# stores no mode.
#   sample_windowed_test.sh <sample bundle>
set -uo pipefail
bundle="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-windowed-XXXXXX")"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
prefs="$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() {
  local expected="$1" out="$2"; shift 2
  timeout 300 "$@" </dev/null >"$out" 2>&1
  local status=$?
  [ "$status" -eq "$expected" ] || { fail "$* exited with $status, expected $expected"; tail -40 "$out"; }
}
expect() { grep -qF -- "$2" "$1" || fail "missing from $(basename "$1"): $2"; }
expect_pref() { grep -qxF -- "$2" "$prefs" || fail "$1: preferences lack '$2'"; }

# Default mode: the game's own (its player settings: a 1024 x 768 window), then a stored
# full screen at the nearest mode of the display.
mkdir -p "$(dirname "$prefs")"
printf 'ZorvaPreferences 1\ni Sample Arena Frames\t2\n' >"$prefs"
run 0 "$work/default.txt" env SDL_VIDEODRIVER=offscreen "$bundle/Contents/MacOS/SampleGame"
expect "$work/default.txt" "Referee: game over, quitting"
expect_pref "default mode" "i Screenmanager Is Fullscreen mode	0"
expect_pref "default mode" "i Screenmanager Resolution Width	1024"
printf 'ZorvaPreferences 1\ni Sample Arena Frames\t2\ni Screenmanager Is Fullscreen mode\t1\n' >"$prefs"
run 0 "$work/full.txt" env SDL_VIDEODRIVER=offscreen "$bundle/Contents/MacOS/SampleGame"
expect "$work/full.txt" "Switching to "
expect "$work/full.txt" "Referee: game over, quitting"
expect_pref "full screen" "i Screenmanager Is Fullscreen mode	1"
grep -qE "^i Screenmanager Resolution Width	[1-9][0-9]*$" "$prefs" || fail "no stored width"

# A stored window of 320 x 240, and a screenshot of its first arena frame.
shot="windowed-frame-$$.png"
data="$bundle/Contents/Data"
trap 'rm -rf "$work"; rm -f "$data/$shot"' EXIT
printf 'ZorvaPreferences 1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t320\ni Screenmanager Resolution Height\t240\ns Sample Screenshot\t%s\ni Sample Arena Frames\t2\n' "$shot" >"$prefs"
run 0 "$work/window.txt" env SDL_VIDEODRIVER=offscreen "$bundle/Contents/MacOS/SampleGame"
expect "$work/window.txt" "Referee: game over, quitting"
if grep -qiF "screen shot" "$work/window.txt"; then fail "the screenshot failed: $(grep -iF 'screen shot' "$work/window.txt" | head -1)"; fi
# The arena drawn into the 320 x 240 window: the sky box at the top right corner, clear of
# the frame counter and the scene (the sample_frame test compares the whole picture).
python3 - "$data/$shot" <<'PY' || fail "the screenshot is not a 320 x 240 RGB picture"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat, width, height = 8, b"", 0, 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert (depth, colour) == (8, 2), (depth, colour)
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
assert (width, height) == (320, 240), (width, height)
PY
read -r r g b <<<"$(python3 "$(dirname "$0")/png_pixels.py" mean "$data/$shot" 300 0 20 20)"
awk -v r="$r" -v b="$b" 'BEGIN { exit !(b > 180 && b > r + 60) }' || fail "no sky in the window's picture: $r $g $b"
if grep -qF "Switching to " "$work/window.txt"; then fail "the windowed run switched a display mode"; fi
expect_pref "window" "i Screenmanager Is Fullscreen mode	0"
expect_pref "window" "i Screenmanager Resolution Width	320"
expect_pref "window" "i Screenmanager Resolution Height	240"

# Without the bound the arena plays on in its window until SIGTERM ends it like a quit.
printf 'ZorvaPreferences 1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t320\ni Screenmanager Resolution Height\t240\n' >"$prefs"
env SDL_VIDEODRIVER=offscreen "$bundle/Contents/MacOS/SampleGame" </dev/null >"$work/endless.txt" 2>&1 &
game=$!
for _ in $(seq 1200); do
  grep -qF "Referee Update: first frame" "$work/endless.txt" && break
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
sleep 2
if kill -0 "$game" 2>/dev/null; then
  kill -TERM "$game"
  wait "$game"
  status=$?
  [ "$status" -eq 0 ] || fail "the endless arena exited with $status on SIGTERM"
  if grep -qF "game over" "$work/endless.txt"; then fail "the arena ended by itself"; fi
  expect "$work/endless.txt" "Referee OnApplicationQuit"
else
  wait "$game"
  fail "the arena did not play on in its window"
  tail -20 "$work/endless.txt"
fi

# Batch mode with an unreachable display: nothing is opened and no mode is stored.
rm -rf "$XDG_CONFIG_HOME"
run 0 "$work/batch.txt" env DISPLAY=:65000 SDL_VIDEODRIVER=x11 "$bundle/Contents/MacOS/SampleGame" -batchmode
expect "$work/batch.txt" "Referee: game over, quitting"
if grep -qF "Screenmanager" "$prefs"; then fail "batch mode stored a screen mode"; fi

# A debug player builds every replayed frame afresh as well: a stale replay fails any run.
for log in "$work"/*.txt; do
  if grep -qF "Stale render loop replay" "$log"; then
    fail "the render loop replayed a stale frame in $(basename "$log"): $(grep -F "Stale render loop replay" "$log" | head -1)"
  fi
done
if [ "$failures" -eq 0 ]; then echo "windowed sample game: all checks passed"; fi
exit $((failures > 0))
