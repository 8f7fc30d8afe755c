#!/usr/bin/env bash
# SIGTERM, SIGINT, SIGHUP and SIGUSR1 ask the running sample game to quit the way a script
# does: the frame ends, OnApplicationQuit runs, this run's preferences are written, status
# 0; while the game is still starting, start-up ends at the next stage.
# A preference holds the game in its arena until the signal comes.
#   quit_signal_test.sh <sample bundle>
set -uo pipefail
bundle="$1"
work="$(mktemp -d /tmp/zorva-signal-XXXXXX)"
player_pid=""
cleanup() {
  if [ -n "$player_pid" ]; then kill -KILL "$player_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
prefs="$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# wait_for_line <output file> <line> <pause>: bounded wait until the running player has
# printed the line (or has ended).
wait_for_line() {
  for _ in $(seq 1 600); do
    grep -qF "$2" "$1" && return 0
    kill -0 "$player_pid" 2>/dev/null || return 1
    sleep "$3"
  done
  return 1
}

# end_player <what>: bounded wait for the player to end (killed when it does not); its
# status in $status.
end_player() {
  for _ in $(seq 1 300); do
    kill -0 "$player_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$player_pid" 2>/dev/null; then
    fail "$1: the player is still running"; kill -KILL "$player_pid"
  fi
  wait "$player_pid"
  status=$?
  player_pid=""
}

for signal in TERM INT HUP USR1; do
  rm -rf "$XDG_CONFIG_HOME"
  mkdir -p "$(dirname "$prefs")"
  printf 'ZorvaPreferences 1\ni Sample Arena Frames\t2000000000\n' >"$prefs"
  out="$work/$signal.txt"
  "$bundle/Contents/MacOS/SampleGame" -batchmode </dev/null >"$out" 2>&1 &
  player_pid=$!

  if ! wait_for_line "$out" "Referee Update: first frame" 0.1; then
    fail "SIG$signal: the game did not reach its arena"; tail -20 "$out"; continue
  fi
  kill -"$signal" "$player_pid"
  end_player "SIG$signal"

  [ "$status" -eq 0 ] || { fail "SIG$signal: exit status $status, expected 0"; tail -20 "$out"; }
  grep -qF "Referee OnApplicationQuit after " "$out" || fail "SIG$signal: no OnApplicationQuit"
  grep -qF "Referee: game over" "$out" && fail "SIG$signal: the game quit by itself"
  # This run's values, written at the quit.
  grep -qP '^i Sample Runs\t1$' "$prefs" || fail "SIG$signal: the run count was not written"
  grep -qP '^s Sample Last Level\tArena$' "$prefs" || fail "SIG$signal: the last level was not written"
done

# A signal while the player is still starting ends start-up after the stage in progress
# and quits as a script's quit does: status 0, well inside the grace period, no scene.
rm -rf "$XDG_CONFIG_HOME"
out="$work/startup.txt"
"$bundle/Contents/MacOS/SampleGame" -batchmode </dev/null >"$out" 2>&1 &
player_pid=$!
wait_for_line "$out" "Player: init engine" 0.02
kill -TERM "$player_pid"
end_player "start-up"
[ "$status" -eq 0 ] || { fail "start-up: exit status $status, expected 0"; tail -20 "$out"; }
grep -qF "Quitting before the game started, as a signal asked." "$out" || fail "start-up: no quit line"
grep -qF "Director Awake" "$out" && fail "start-up: the first scene was loaded after the signal"
grep -qF "did not finish in time" "$out" && fail "start-up: the quit ran out of time"
[ -f "$prefs" ] || fail "start-up: the preferences were not written"

if [ "$failures" -eq 0 ]; then echo "quit signals: all checks passed"; fi
exit $((failures > 0))
