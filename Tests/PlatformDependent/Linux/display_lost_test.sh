#!/usr/bin/env bash
# The X server goes away under the sample game in a window: the game quits by itself, as a
# script's Application.Quit would (OnApplicationQuit, this run's preferences written) but with
# status 1, and says why. A player still running afterwards is asked with SIGTERM, to tell a
# player that ignores the signal from one that is only slow.
#   display_lost_test.sh <sample bundle>
set -uo pipefail
bundle="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-xlost-XXXXXX")"
pid=""
server=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  tail -30 "$log"
  exit 1
}
log="$work/log.txt"
: >"$log"

# A server of its own on a free display number, which it names on the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$work/server.txt" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/server.txt"; fail "the X server did not start"; }
export DISPLAY=":$(head -1 "$work/display")"

export XDG_CONFIG_HOME="$work/config"
prefs="$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"
mkdir -p "$(dirname "$prefs")"
printf 'ZorvaPreferences 1\nb Screenmanager Press alt to display\t1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t320\ni Screenmanager Resolution Height\t240\n' >"$prefs"
SDL_VIDEODRIVER=x11 "$bundle/Contents/MacOS/SampleGame" </dev/null >"$log" 2>&1 &
pid=$!

for _ in $(seq 1200); do
  grep -qF "Referee Update: first frame" "$log" && break
  kill -0 "$pid" 2>/dev/null || fail "the game ended before its first frame"
  sleep 0.1
done
grep -qF "Referee Update: first frame" "$log" || fail "the game did not reach its arena"

kill "$server"
wait "$server" 2>/dev/null
server=""
# A few seconds, the quit of the debug build included; the bound is for a machine at a load of
# 20 on two cores, where that quit takes many times as long.
for _ in $(seq 1200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the player runs on without its display and ignores SIGTERM"
  fail "the player ran on without its display until SIGTERM"
fi
wait "$pid"
status=$?
pid=""

[ "$status" -eq 1 ] || fail "exit status $status after the display was lost, expected 1"
grep -qF "The connection to the display was lost: quitting." "$log" || fail "no line about the lost display"
grep -qF "Referee OnApplicationQuit after " "$log" || fail "no OnApplicationQuit"
grep -qF "XIO:" "$log" && fail "Xlib's own fatal-error path ran"
grep -qP '^i Sample Runs\t1$' "$prefs" || fail "this run's preferences were not written"
echo "lost display: all checks passed"
