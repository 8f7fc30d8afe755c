#!/usr/bin/env bash
# The configuration dialog before the game's window, on a virtual X server (run under
# with_xvfb.sh), answered with keys sent by xdotool. Small bundles beside the sample game's files
# differ only in the player settings' dialog setting: always (1) or never (0).
#   Return: the selected mode is stored and the game starts and plays in it.
#   Escape: the game quits (status 1) without starting and without storing anything.
#   The buttons below the pages show at the dialog's own size: Save stores and the dialog
#   stays, Quit then quits (status 1) keeping what Save stored; Save and Quit stores and quits.
#   TERM or INT while the dialog waits: the game quits at once as Quit does (status 1).
#   The key window: the click that opens it is not taken; the next key or button is.
#   A click that comes in with the pointer's jump onto a control is taken.
#   Setting 0: no dialog and no saved key assignment applied; the game starts by itself.
#   Control, Alt and Super held at start-up: the prompt without a log, and Record records.
#   A reproduction log beside the bundle: the prompt; Return goes on.
#   Batch mode, and no display: no dialog, no prompt and no wait.
#   selector_xvfb_test.sh <sample bundle> <sample tool> <sample description>
set -uo pipefail
sample="$1"
tool="$2"
description="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-selector-XXXXXX")"
pid=""
# Only the script's own shell cleans up: a background subshell (the watchdog of finish) that is
# signalled before it has dropped the inherited trap would otherwise run it and delete the work
# folder under the cases still to come (seen on a loaded two-core machine).
main_shell=$BASHPID
cleanup() {
  [ "$BASHPID" = "$main_shell" ] || return 0
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display (run under Tests/Tools/with_xvfb.sh)"; exit 1; }
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/zorva-player"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# make_bundle <name> <dialog setting>: the sample's program, scripts and resources, and data
# of its own written with that setting.
make_bundle() {
  local contents="$work/$1.app/Contents"
  mkdir -p "$contents/Data"
  ln -s "$sample/Contents/MacOS" "$sample/Contents/Resources" "$sample/Contents/Frameworks" "$contents/"
  ln -s "$sample/Contents/Data/Managed" "$contents/Data/Managed"
  { cat "$description"; echo "dialog $2"; } >"$work/$1.txt"
  "$tool" "$work/$1.txt" "$contents/Data" >"$work/$1-tool.txt" 2>&1 || { echo "FAIL: writing $1"; cat "$work/$1-tool.txt"; exit 1; }
}
make_bundle Always 1
make_bundle Never 0

# start <bundle> <log> [arguments]: the game in the background, with a stored 320 x 240 window
# and a key for the horizontal axis, playing two arena frames.
start() {
  local name="$1" log="$2"; shift 2
  printf 'ZorvaPreferences 1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t320\ni Screenmanager Resolution Height\t240\ni Sample Arena Frames\t2\ns __Input Key PosHorizontal\tk\n' \
    >"$XDG_CONFIG_HOME/zorva-player/$name.prefs"
  "$work/$name.app/Contents/MacOS/SampleGame" "$work/$name.app" "$@" </dev/null >"$log" 2>&1 &
  pid=$!
}
# wait_dialog <log>: the dialog's window, focused; its id on standard output.
wait_dialog() {
  for _ in $(seq 1800); do
    grep -qF "Screen selector: waiting" "$1" && break
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  local window
  window="$(timeout 30 xdotool search --sync --onlyvisible --name " Configuration\$" | head -1)"
  [ -n "$window" ] || return 1
  xdotool windowfocus --sync "$window" || return 1
  echo "$window"
}
# finish: the status of the game started last (killed after five minutes, which a loaded
# two-core machine may take).
finish() {
  local status
  # Away from the test's output: ctest waits for whatever still holds it.
  ( sleep 300; kill "$pid" ) >/dev/null 2>&1 &
  local watchdog=$!
  wait "$pid"
  status=$?
  kill "$watchdog" 2>/dev/null
  pid=""
  return "$status"
}
pref() { grep -xF -- "$2" "$XDG_CONFIG_HOME/zorva-player/$1.prefs" >/dev/null; }

# Return: the only mode of the virtual screen is selected (nearest to the stored 320 x 240),
# saved, and the game plays in a window of that size until escape ends it.
start Always "$work/return.txt"
sed -i 's/Sample Arena Frames\t2/Sample Arena Frames\t2000000000/' "$XDG_CONFIG_HOME/zorva-player/Always.prefs"
if dialog="$(wait_dialog "$work/return.txt")"; then
  xdotool key Return
  for _ in $(seq 1800); do
    grep -qF "Showcase: drawing with" "$work/return.txt" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  game="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | grep -vx "$dialog" | head -1)"
  size="$(xdotool getwindowgeometry "$game" 2>/dev/null | sed -n 's/^ *Geometry: //p')"
  [ "$size" = "1024x768" ] || fail "Return: the game's window is '$size', not 1024x768"
  xdotool windowfocus --sync "$game" && xdotool key Escape
  finish; status=$?
  [ "$status" -eq 0 ] || { fail "Return: the game exited with $status"; tail -20 "$work/return.txt"; }
  pref Always "i Screenmanager Resolution Width	1024" || fail "Return: the width was not stored"
  pref Always "i Screenmanager Resolution Height	768" || fail "Return: the height was not stored"
  pref Always "i Screenmanager Is Fullscreen mode	0" || fail "Return: the windowed mode was not kept"
else
  fail "Return: no dialog"; tail -20 "$work/return.txt"; kill "$pid" 2>/dev/null; pid=""
fi

# Escape: quits before the game, nothing stored.
start Always "$work/escape.txt"
if wait_dialog "$work/escape.txt" >/dev/null; then
  xdotool key Escape
  finish; status=$?
  [ "$status" -eq 1 ] || fail "Escape: the game exited with $status, expected 1"
  grep -qF "Referee" "$work/escape.txt" && fail "Escape: the game started"
  pref Always "i Screenmanager Resolution Width	320" || fail "Escape: the stored width changed"
else
  fail "Escape: no dialog"; kill "$pid" 2>/dev/null; pid=""
fi

# The buttons, clicked where they show: in the row at the bottom of the dialog's window, at
# the size the dialog gives it (a row cut off at the bottom would not take the clicks).
# button <window> <x>: clicks the button at that place across the bottom row.
button() {
  local height
  height="$(xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: [0-9]*x//p')"
  xdotool mousemove --window "$1" "$2" $((height - 17)) click 1
}
play_x=29 save_x=77 save_quit_x=152 quit_x=227
start Always "$work/save.txt"
if dialog="$(wait_dialog "$work/save.txt")"; then
  button "$dialog" "$save_x"
  for _ in $(seq 100); do
    pref Always "i Screenmanager Resolution Width	1024" && break
    sleep 0.1
  done
  pref Always "i Screenmanager Resolution Width	1024" || fail "Save: the width was not stored"
  kill -0 "$pid" 2>/dev/null || fail "Save: the dialog did not stay"
  button "$dialog" "$quit_x"
  finish; status=$?
  [ "$status" -eq 1 ] || fail "Save, Quit: the game exited with $status, expected 1"
  grep -qF "Referee" "$work/save.txt" && fail "Save, Quit: the game started"
  pref Always "i Screenmanager Resolution Width	1024" || fail "Save, Quit: what Save stored is gone"
else
  fail "Save: no dialog"; kill "$pid" 2>/dev/null; pid=""
fi
start Always "$work/save-quit.txt"
if dialog="$(wait_dialog "$work/save-quit.txt")"; then
  button "$dialog" "$save_quit_x"
  finish; status=$?
  [ "$status" -eq 1 ] || fail "Save and Quit: the game exited with $status, expected 1"
  grep -qF "Referee" "$work/save-quit.txt" && fail "Save and Quit: the game started"
  pref Always "i Screenmanager Resolution Width	1024" || fail "Save and Quit: the width was not stored"
else
  fail "Save and Quit: no dialog"; kill "$pid" 2>/dev/null; pid=""
fi

# A quit signal while the dialog waits: the game quits as Quit does, at once (not after the
# signalled quit's 20 seconds of grace, which end it with a line saying so), without storing
# the dialog's choices.
for signal in TERM INT; do
  start Always "$work/signal-$signal.txt"
  if wait_dialog "$work/signal-$signal.txt" >/dev/null; then
    kill -s "$signal" "$pid"
    finish; status=$?
    [ "$status" -eq 1 ] || fail "$signal in the dialog: the game exited with $status, expected 1"
    grep -qF "did not finish in time" "$work/signal-$signal.txt" && fail "$signal in the dialog: the quit was overdue"
    grep -qF "Referee" "$work/signal-$signal.txt" && fail "$signal in the dialog: the game started"
    pref Always "i Screenmanager Resolution Width	320" || fail "$signal in the dialog: the stored width changed"
  else
    fail "$signal in the dialog: no dialog"; kill "$pid" 2>/dev/null; pid=""
  fi
done

# The key window, on the input table's first row (the horizontal axis's positive side): a
# click on its primary key opens the window, which that click does not close; the key pressed
# next is taken. A click on the alternative key, then another click: the second is taken.
# Return then saves both. Positions are in the dialog's window, fixed by its layout.
input_tab="95 17"
primary="240 56"
alternative="390 56"
key_windows() { grep -cF "Key window: $2" "$1"; }
# open_key_window <log> <x y>: clicks until the n-th key window shows (a click the dialog
# missed while it was still drawing is repeated, with the Input tab clicked again first in
# case that click was the one missed; a taken one never is).
open_key_window() {
  local log="$1" count
  count="$(key_windows "$log" waiting)"
  for attempt in 1 2 3 4 5; do
    if [ "$attempt" -gt 1 ]; then
      # shellcheck disable=SC2086
      xdotool mousemove --window "$dialog" $input_tab click 1
      sleep 0.5
    fi
    # shellcheck disable=SC2086
    xdotool mousemove --window "$dialog" $2 click 1
    for _ in $(seq 50); do
      [ "$(key_windows "$log" waiting)" -gt "$count" ] && return 0
      sleep 0.1
    done
  done
  return 1
}
start Always "$work/keys.txt"
if dialog="$(wait_dialog "$work/keys.txt")"; then
  # shellcheck disable=SC2086
  xdotool mousemove --window "$dialog" $input_tab click 1
  sleep 0.5
  if open_key_window "$work/keys.txt" "$primary"; then
    sleep 1
    [ "$(key_windows "$work/keys.txt" closed)" -eq 0 ] || fail "key window: the opening click was taken"
    xdotool key j
    if open_key_window "$work/keys.txt" "$alternative"; then
      sleep 1
      xdotool click 1
      for _ in $(seq 50); do
        [ "$(key_windows "$work/keys.txt" closed)" -ge 2 ] && break
        sleep 0.1
      done
    else
      fail "key window: no window for the alternative key"
    fi
  else
    fail "key window: no window for the primary key"
  fi
  button "$dialog" "$play_x"
  finish; status=$?
  [ "$status" -eq 0 ] || { fail "key window: the game exited with $status"; tail -20 "$work/keys.txt"; }
  pref Always "s __Input Key PosHorizontal	j" || fail "key window: the primary key is not j"
  pref Always "s __Input Key Alt PosHorizontal	mouse 0" || fail "key window: the alternative key is not mouse 0"
else
  fail "key window: no dialog"; kill "$pid" 2>/dev/null; pid=""
fi

# A click that arrives together with the movement that brought the pointer there, the pointer
# having rested on another control (a tap on a touch screen; a loaded machine): the dialog is
# stopped while both come in, so one pass sees them. The click is taken: the Input page opens,
# and its first cell then opens a key window.
start Always "$work/jump.txt"
if dialog="$(wait_dialog "$work/jump.txt")"; then
  # Resting on the mode already selected in the resolution list (clicked: a pointer moved by
  # the test alone is not seen where it is until a button changes).
  # shellcheck disable=SC2086
  xdotool mousemove --window "$dialog" $primary click 1
  sleep 0.5
  kill -STOP "$pid"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$dialog" $input_tab click 1
  kill -CONT "$pid"
  sleep 1
  # shellcheck disable=SC2086
  xdotool mousemove --window "$dialog" $primary
  sleep 0.5
  xdotool click 1
  for _ in $(seq 50); do
    [ "$(key_windows "$work/jump.txt" waiting)" -ge 1 ] && break
    sleep 0.1
  done
  [ "$(key_windows "$work/jump.txt" waiting)" -ge 1 ] || fail "pointer jump: the click on the Input tab was lost"
  # The key window takes the first Escape; the dialog quits on the second.
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  finish; status=$?
  [ "$status" -eq 1 ] || fail "pointer jump: the game exited with $status, expected 1"
else
  fail "pointer jump: no dialog"; kill "$pid" 2>/dev/null; pid=""
fi

# Setting 0: no dialog, the game plays in the stored window, the saved key is not applied.
start Never "$work/never.txt"
finish; status=$?
[ "$status" -eq 0 ] || { fail "setting 0: the game exited with $status"; tail -20 "$work/never.txt"; }
grep -qF "Screen selector" "$work/never.txt" && fail "setting 0: a dialog was shown"
grep -qF "Referee: game over, quitting" "$work/never.txt" || fail "setting 0: the game did not play"
pref Never "i Screenmanager Resolution Width	320" || fail "setting 0: the stored width changed"

# Control, Alt and Super held while the game starts, and no log: the prompt comes with Continue
# and Record only; Record records the game into a new log beside the bundle.
xdotool keydown ctrl alt super
start Never "$work/chord.txt"
for _ in $(seq 1800); do
  grep -qF "Reproduction log prompt: waiting" "$work/chord.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
xdotool keyup ctrl alt super
prompt="$(timeout 30 xdotool search --sync --onlyvisible --name "^Record Input Log\$" | head -1)"
if [ -n "$prompt" ]; then
  grep -qF "Reproduction log prompt: waiting (Continue, Record)" "$work/chord.txt" || fail "chord: the prompt offers $(grep -F "log prompt" "$work/chord.txt")"
  # The Record button, beside Continue.
  xdotool mousemove --window "$prompt" 105 35 click 1
  finish; status=$?
  [ "$status" -eq 0 ] || fail "chord: the game exited with $status"
  grep -qF "Referee: game over, quitting" "$work/chord.txt" || fail "chord: the game did not play"
  [ -s "$work/Reproduction.log" ] || fail "chord: no input log was recorded"
else
  fail "chord: no prompt"; tail -20 "$work/chord.txt"; kill "$pid" 2>/dev/null; pid=""
fi

# A reproduction log beside the bundle: the prompt comes (in batch mode it does not), and
# Return goes on without recording or replaying.
: >"$work/Reproduction.log"
start Never "$work/prompt.txt"
for _ in $(seq 1800); do
  grep -qF "Reproduction log prompt: waiting" "$work/prompt.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
prompt="$(timeout 30 xdotool search --sync --onlyvisible --name "^Record Input Log\$" | head -1)"
if [ -n "$prompt" ] && xdotool windowfocus --sync "$prompt"; then
  grep -qF "Reproduction log prompt: waiting (Continue, Record, Playback Log)" "$work/prompt.txt" || fail "prompt: no Playback Log"
  xdotool key Return
  finish; status=$?
  [ "$status" -eq 0 ] || fail "prompt: the game exited with $status"
  grep -qF "Referee: game over, quitting" "$work/prompt.txt" || fail "prompt: the game did not play"
else
  fail "prompt: no window"; tail -20 "$work/prompt.txt"; kill "$pid" 2>/dev/null; pid=""
fi

# Batch mode and an unusable display: the dialog setting 1 neither shows nor waits.
start Always "$work/batch.txt" -batchmode
finish; status=$?
[ "$status" -eq 0 ] || fail "batch mode: the game exited with $status"
grep -qF "Screen selector" "$work/batch.txt" && fail "batch mode: a dialog was shown"
grep -qF "Reproduction log prompt" "$work/batch.txt" && fail "batch mode: the prompt was shown"
printf 'ZorvaPreferences 1\ni Sample Arena Frames\t2\n' >"$XDG_CONFIG_HOME/zorva-player/Always.prefs"
env -u DISPLAY SDL_VIDEODRIVER=offscreen "$work/Always.app/Contents/MacOS/SampleGame" "$work/Always.app" </dev/null >"$work/offscreen.txt" 2>&1 &
pid=$!
finish; status=$?
[ "$status" -eq 0 ] || fail "no display: the game exited with $status"
grep -qF "Screen selector" "$work/offscreen.txt" && fail "no display: a dialog was shown"

[ "$failures" -eq 0 ] || exit 1
echo "configuration dialog under X: all checks passed"
