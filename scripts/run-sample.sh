#!/usr/bin/env bash
# Sets up the machine, builds the release configuration and plays the sample game.
#   scripts/run-sample.sh           with a display: in a window until escape or the window's
#                                   close (space: day or night, p: a screenshot into the data
#                                   folder); without one: on SDL's offscreen driver for a fixed
#                                   number of frames, then prints the path of a screenshot of
#                                   the last one
#   scripts/run-sample.sh --batch   batch mode: no window, nothing drawn; the game quits by itself
#   scripts/run-sample.sh --two     two players in batch mode over loopback, a server and a
#                                   client (scripts/sample-two.sh); both quit by themselves
# Extra arguments go to the player. The build's output goes to standard error, the game's log
# to standard output. No run touches the user's own preferences: the windowed and batch runs
# keep the sample's in build/release/sample-preferences (stored between runs, starting with an
# 800 x 600 window), the offscreen run fresh ones every time, and the two players of --two
# fresh ones each.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
batch=0
two=0
if [ "${1:-}" = "--batch" ]; then
  batch=1
  shift
elif [ "${1:-}" = "--two" ]; then
  two=1
  shift
fi
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release >&2
game="$root/build/release/Samples/SampleGame.app/Contents/MacOS/SampleGame"
data="$root/build/release/Samples/SampleGame.app/Contents/Data"
if [ "$two" -eq 1 ]; then
  exec "$root/scripts/sample-two.sh" "$root/build/release/Samples/SampleGame.app"
fi

# preferences <folder> <lines...>: a preferences file of the game with these entries.
preferences() {
  local folder="$1"
  shift
  mkdir -p "$folder/zorva-player"
  { echo "ZorvaPreferences 1"; printf '%s\n' "$@"; } >"$folder/zorva-player/SampleGame.prefs"
}
# Entries are "<kind> <key><tab><value>".
window=("i Screenmanager Is Fullscreen mode"$'\t'0 "i Screenmanager Resolution Width"$'\t'800
        "i Screenmanager Resolution Height"$'\t'600)

# Batch mode and a window: the sample's own preferences, kept between runs (the lobby counts
# them).
if [ "$batch" -eq 1 ] || [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  config="$root/build/release/sample-preferences"
  [ -f "$config/zorva-player/SampleGame.prefs" ] || preferences "$config" "${window[@]}"
  [ "$batch" -eq 1 ] && set -- -batchmode "$@"
  XDG_CONFIG_HOME="$config" exec "$game" "$@"
fi

# No display: a fresh set of preferences every time, so the picture is always of the same frame.
frames=120
shot="SampleGame-frame-$frames.png"
config="$(mktemp -d "${TMPDIR:-/tmp}/zorva-sample-XXXXXX")"
trap 'rm -rf "$config"' EXIT
preferences "$config" "${window[@]}" "s Sample Screenshot"$'\t'"$shot" "i Sample Screenshot Frame"$'\t'"$frames" \
  "i Sample Arena Frames"$'\t'"$frames"
rm -f "$data/$shot"
XDG_CONFIG_HOME="$config" SDL_VIDEODRIVER=offscreen "$game" "$@"
if [ ! -s "$data/$shot" ]; then
  echo "run-sample.sh: the game left no screenshot at $data/$shot" >&2
  exit 1
fi
echo "Screenshot of arena frame $frames: $data/$shot"
