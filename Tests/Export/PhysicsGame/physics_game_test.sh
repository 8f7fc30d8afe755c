#!/usr/bin/env bash
# The physics game as a user runs it.
#   physics_game_test.sh <bundle> batch   batch mode: the script's findings about its world
#   physics_game_test.sh <bundle> mouse   in a window (under Tests/Tools/with_xvfb.sh): xdotool moves over the
#                                         cube, presses, drags, releases and leaves; the
#                                         cube's script logs each mouse message once
# The game plays on until it is told to quit (SIGTERM, as a user's Ctrl-C).
set -uo pipefail
bundle="$1"
mode="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-physics-XXXXXX")"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
export MONO_THREADS_SUSPEND=hybrid
log="$work/log.txt"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() {
  for _ in $(seq 1800); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the game ended before '$1'"; tail -40 "$log"; exit 1; }
    sleep 0.1
  done
  echo "FAIL: no '$1' in the log"
  tail -40 "$log"
  exit 1
}
expect() { grep -qF -- "$1" "$log" || fail "missing from the log: $1"; }
quit() {
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the game exited with $status after SIGTERM"
}

if [ "$mode" = batch ]; then
  unset DISPLAY WAYLAND_DISPLAY
  "$bundle/Contents/MacOS/PhysicsGame" -batchmode </dev/null >"$log" 2>&1 &
  pid=$!
  wait_for "PhysicsGame: done"
  quit
  for line in \
    "PhysicsGame: ball body True mass 2.00 collider True attached True" \
    "PhysicsGame: zero ray False True" \
    "PhysicsGame: landed at" \
    "PhysicsGame: rolling True on the ground True" \
    "PhysicsGame: camera sees Target at 9.50" \
    "PhysicsGame: viewport centre Target" \
    "PhysicsGame: straight down over the ball 2 hits; ball below True"; do
    expect "$line"
  done
else
  [ -n "${DISPLAY:-}" ] || { echo "FAIL: no display (run under Tests/Tools/with_xvfb.sh)"; exit 1; }
  mkdir -p "$XDG_CONFIG_HOME/zorva-player"
  # A 400 x 300 window: the cube fills its middle.
  printf 'ZorvaPreferences 1\nb Screenmanager Press alt to display\t1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t400\ni Screenmanager Resolution Height\t300\n' \
    >"$XDG_CONFIG_HOME/zorva-player/PhysicsGame.prefs"
  SDL_VIDEODRIVER=x11 "$bundle/Contents/MacOS/PhysicsGame" </dev/null >"$log" 2>&1 &
  pid=$!
  wait_for "PhysicsGame: done"
  window="$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)"
  [ -n "$window" ] || { echo "FAIL: no visible window of the game"; exit 1; }
  xdotool windowfocus --sync "$window"
  step() { "$@" || fail "xdotool $*"; sleep 0.5; }
  step xdotool mousemove --window "$window" 5 5
  step xdotool mousemove --window "$window" 200 150
  wait_for "MouseLog: over Target"
  step xdotool mousedown 1
  step xdotool mousemove --window "$window" 205 155
  wait_for "MouseLog: drag Target"
  step xdotool mouseup 1
  wait_for "MouseLog: up Target"
  step xdotool mousemove --window "$window" 5 5
  wait_for "MouseLog: exit Target"
  quit
  order="$(grep -o 'MouseLog: [a-z]* Target' "$log" | awk '{print $2}' | tr '\n' ' ')"
  [ "$order" = "enter over down drag up exit " ] || fail "mouse messages in the order: $order"
fi
[ "$failures" -eq 0 ] || { tail -40 "$log"; exit 1; }
echo "physics game ($mode): ok"
