#!/usr/bin/env bash
# The sample game's arena, drawn by the windowed player on SDL's offscreen driver (Mesa's
# llvmpipe, no display), matches its reference picture at a fixed frame: a small difference
# per channel, and a small share of pixels (edges) beyond it; its scripts see the device's
# renderer and version. ZORVA_UPDATE_REFERENCES=1 writes the reference instead.
#   sample_frame_test.sh <sample bundle> <reference png>
set -uo pipefail
bundle="$1"
reference="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-frame-XXXXXX")"
shot="sample-frame-$$.png"
data="$bundle/Contents/Data"
trap 'rm -rf "$work"; rm -f "$data/$shot"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/zorva-player"
# A 320 x 240 window; the 40th arena frame is photographed and ends the game.
printf 'ZorvaPreferences 1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t320\ni Screenmanager Resolution Height\t240\ns Sample Screenshot\t%s\ni Sample Screenshot Frame\t40\ni Sample Arena Frames\t40\n' \
  "$shot" >"$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"

timeout 300 env SDL_VIDEODRIVER=offscreen "$bundle/Contents/MacOS/SampleGame" </dev/null >"$work/log.txt" 2>&1
status=$?
driver="$(grep -m1 '^Showcase: drawing with' "$work/log.txt")"
if [ "$status" -ne 0 ] || [ ! -s "$data/$shot" ]; then
  echo "FAIL: the game exited with $status and left no picture at $data/$shot"
  tail -40 "$work/log.txt"
  exit 1
fi

# A debug player builds every replayed frame afresh as well: a stale replay is a failure
# whatever the picture shows.
if grep -qF "Stale render loop replay" "$work/log.txt"; then
  echo "FAIL: the render loop replayed a stale frame:"
  grep -F "Stale render loop replay" "$work/log.txt" | head -5
  exit 1
fi

# The scripts see the device: its renderer and its version text.
echo "$driver" | grep -qE '^Showcase: drawing with .+, OpenGL [0-9]+\.[0-9]+ \[.+\]$' ||
  { echo "FAIL: the scripts do not see the graphics device: '$driver'"; exit 1; }

if [ "${ZORVA_UPDATE_REFERENCES:-}" = "1" ]; then
  cp "$data/$shot" "$reference" && echo "wrote $reference"
  exit
fi
[ -f "$reference" ] || { echo "FAIL: $reference is missing: run with ZORVA_UPDATE_REFERENCES=1"; exit 1; }
if ! python3 "$here/png_pixels.py" compare "$data/$shot" "$reference" 6 0.01; then
  # Kept for a look beside the reference.
  cp "$data/$shot" "$PWD/sample-frame-actual.png"
  echo "FAIL: the arena frame differs from $reference (this picture: $PWD/sample-frame-actual.png)"
  echo "driver: ${driver#Showcase: drawing with }"
  exit 1
fi
echo "sample frame: matches its reference (${driver#Showcase: drawing with })"
