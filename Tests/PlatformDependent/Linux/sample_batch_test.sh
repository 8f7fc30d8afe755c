#!/usr/bin/env bash
# Runs the built sample game in batch mode the way a user would, with no display and no
# terminal input, and checks its log, its exit status, the preferences it keeps between
# runs, the start-up failures for a bundle without data and one with damaged data, and the
# end of a game whose level, data or scripts fail to load.
#   sample_batch_test.sh <sample bundle> <player executable>
set -uo pipefail
bundle="$1"
player="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-sample-XXXXXX")"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
# A thread-suspend mode the player must override: in it, formatting a script exception or
# unloading a domain aborts the runtime.
export MONO_THREADS_SUSPEND=hybrid
export XDG_CONFIG_HOME="$work/config"
# OpenAL Soft as a user finds it: no back end chosen for it.
unset ALSOFT_DRIVERS ALSOFT_CONF ALSOFT_LOGLEVEL
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run <expected status> <output file> <command...>: every run is bounded in time.
run() {
  local expected="$1" out="$2"; shift 2
  timeout 300 "$@" </dev/null >"$out" 2>&1
  local status=$?
  [ "$status" -eq "$expected" ] || { fail "$* exited with $status, expected $expected"; tail -40 "$out"; }
}

expect() {
  grep -qF -- "$2" "$1" || fail "missing from $(basename "$1"): $2"
}

# A script log line's location suffix: "<Class>:<Method>() (at <path>/Scripts/<file>.cs:<line>)".
expect_location() {
  grep -qE -- "^$2\(\) \(at .*Scripts/$3:[0-9]+\)$" "$1" || fail "no location line for $2 in $(basename "$1")"
}

# First run: the scripts' messages with their locations, the level switch, the quit. The
# director pins the frame time (a capture frame rate of one fixed step per frame), so the
# frame and fixed-step counts are the same on every machine.
run 0 "$work/first.txt" "$bundle/Contents/MacOS/SampleGame" -batchmode
for line in \
  "Director Awake in level 0 of 2" \
  "Director Start: this game ran 0 times before, last level was 'none'" \
  "Director Update: first frame" \
  "Director: switching to level 1 after 3 frames and 3 fixed steps" \
  "Referee Awake after the level switch: level 1 'Arena'" \
  "Referee Start at (2, 0, 3)" \
  "Referee FixedUpdate: first fixed step" \
  "Referee: game over, quitting" \
  "Referee OnApplicationQuit after 2 frames and 2 fixed steps, frame 5 of the game" \
  "Director: game contents at $(cd "$bundle" && pwd)/Contents, version 2.0.2f2"; do
  expect "$work/first.txt" "$line"
done
expect_location "$work/first.txt" "Director:Awake" Director.cs
# Script fields written by the sample tool reach the running script.
expect "$work/first.txt" "Referee fields: Fair play, 3 rounds, pace 1.5, strict True, spot (1, 2, 3), flag alpha 0.5, scores 7/0/21, teams Red/Blue, watching Ball, rules offside=1/handball=2"
expect_location "$work/first.txt" "Director:Start" Director.cs
expect_location "$work/first.txt" "Director:Update" Director.cs
expect_location "$work/first.txt" "Referee:FixedUpdate" Referee.cs
expect_location "$work/first.txt" "Referee:Update" Referee.cs
# A healthy start and level switch report nothing: every built-in script finds its class,
# every assembly loads, nothing fails. A machine without a sound device says so once and
# plays silently: that is the machine, not the game.
for problem in "Couldn't load the script" "Loading script assembly" "Failed" "failed" "Exception" "rror"; do
  if grep -vF -e "Failed OpenAL device initialization" "$work/first.txt" | grep -qF -- "$problem"; then
    fail "the healthy run logged '$problem'"
    grep -F -- "$problem" "$work/first.txt" | head -5
  fi
done
[ "$(grep -c "OpenAL" "$work/first.txt")" -le 1 ] || fail "the sound device was reported more than once"
# Without a card to play on, that one line is all the sound says: nothing of the sound
# library's or of ALSA's own.
if ! compgen -G "/dev/snd/pcmC*p" >/dev/null; then
  expect "$work/first.txt" "Failed OpenAL device initialization"
  if grep -qE "ALSA|AL lib" "$work/first.txt"; then
    fail "the sound library spoke of the missing device"
    grep -E "ALSA|AL lib" "$work/first.txt" | head -5
  fi
fi

prefs="$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"
[ -f "$prefs" ] || fail "no preferences file at $prefs"
[ "$(stat -c %a "$prefs" 2>/dev/null)" = "600" ] || fail "preferences file mode is not 600"

# Second run, the option in other letter case and the bundle named on the command line:
# the preferences of the first run are read back.
run 0 "$work/second.txt" "$player" -BATCHMODE "$bundle"
expect "$work/second.txt" "Director Start: this game ran 1 times before, last level was 'Arena'"

# No GL driver at all (the driver search path points nowhere): batch mode needs no
# context, so the game still plays to its end.
LIBGL_DRIVERS_PATH="$work/no-drivers" run 0 "$work/nogl.txt" "$bundle/Contents/MacOS/SampleGame" -batchmode
expect "$work/nogl.txt" "Failed to create remote pbuffer"
expect "$work/nogl.txt" "Referee: game over, quitting"
# The scripts see the device of the batch player's context, and none without it.
expect "$work/first.txt" "Showcase: drawing with "
expect "$work/nogl.txt" "Showcase: no graphics device"

# No data folder at all.
cp -r "$bundle" "$work/NoData.app" && rm -rf "$work/NoData.app/Contents/Data"
run 1 "$work/nodata.txt" "$work/NoData.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/nodata.txt" "Failed to locate data folder"

# A damaged "mainData": its header overwritten, then cut short.
cp -r "$bundle" "$work/Damaged.app"
printf '\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377' |
  dd of="$work/Damaged.app/Contents/Data/mainData" bs=1 seek=0 conv=notrunc status=none
run 1 "$work/damaged.txt" "$work/Damaged.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/damaged.txt" "Failed to initialize engine"
head -c 40 "$bundle/Contents/Data/mainData" >"$work/Damaged.app/Contents/Data/mainData"
run 1 "$work/short.txt" "$work/Damaged.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/short.txt" "Failed to initialize engine"

# No OpenAL library at all (each one hidden behind an empty file, in a mount namespace of
# the player's own): one line says so and the game plays to its end without sound.
openal_files=()
for f in /usr/lib/*/libopenal.so* /usr/lib/libopenal.so* /usr/local/lib/libopenal.so*; do
  [ -e "$f" ] && openal_files+=("$(readlink -f "$f")")
done
if [ "${#openal_files[@]}" -gt 0 ] && unshare -rm true 2>/dev/null; then
  hide=""
  for f in $(printf '%s\n' "${openal_files[@]}" | sort -u); do hide+="mount --bind /dev/null '$f' && "; done
  run 0 "$work/noal.txt" unshare -rm sh -c "${hide}exec '$bundle/Contents/MacOS/SampleGame' -batchmode"
  expect "$work/noal.txt" "OpenAL could not be loaded"
  expect "$work/noal.txt" "Referee: game over, quitting"
  [ "$(grep -c "OpenAL" "$work/noal.txt")" -eq 1 ] || fail "a missing OpenAL was reported other than once"
else
  echo "note: no user namespaces here; the run without OpenAL is left out"
fi

damaged_copy() {
  rm -rf "$work/$1.app"
  cp -r "$bundle" "$work/$1.app"
}

# A screen shot a script names like the game's own file is refused and the game starts the
# next time; one at a FIFO in the data folder neither blocks the game nor replaces the FIFO.
damaged_copy Shots
shots_prefs="$work/shots-config/zorva-player/Shots.prefs"
mkdir -p "$(dirname "$shots_prefs")"
mkfifo "$work/Shots.app/Contents/Data/fifo.png"
for shot in mainData Managed/SampleGame.dll fifo.png; do
  printf 'ZorvaPreferences 1\ns Sample Screenshot\t%s\n' "$shot" >"$shots_prefs"
  out="$work/shot-$(echo "$shot" | tr '/.' '--').txt"
  XDG_CONFIG_HOME="$work/shots-config" run 0 "$out" "$work/Shots.app/Contents/MacOS/SampleGame" -batchmode
  expect "$out" "Referee: game over, quitting"
  if [ "$shot" = fifo.png ]; then
    expect "$out" "Failed to write screen shot to 'fifo.png'"
    [ -p "$work/Shots.app/Contents/Data/fifo.png" ] || fail "the FIFO was replaced"
  else
    expect "$out" "Screen shots never replace the game's own files; '$shot' is one of them"
  fi
done
cmp -s "$bundle/Contents/Data/mainData" "$work/Shots.app/Contents/Data/mainData" || fail "mainData was changed"
cmp -s "$bundle/Contents/Data/Managed/SampleGame.dll" "$work/Shots.app/Contents/Data/Managed/SampleGame.dll" ||
  fail "the game's assembly was changed"
printf 'ZorvaPreferences 1\n' >"$shots_prefs"
XDG_CONFIG_HOME="$work/shots-config" run 0 "$work/shots-again.txt" "$work/Shots.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/shots-again.txt" "Referee: game over, quitting"

# Batch mode has a 640 x 480 screen: a script's screenshot is a picture of the arena at that
# size, sky included, not an empty file.
damaged_copy Picture
picture_prefs="$work/picture-config/zorva-player/Picture.prefs"
mkdir -p "$(dirname "$picture_prefs")"
printf 'ZorvaPreferences 1\ns Sample Screenshot\tbatch.png\n' >"$picture_prefs"
XDG_CONFIG_HOME="$work/picture-config" run 0 "$work/picture.txt" "$work/Picture.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/picture.txt" "Referee: game over, quitting"
picture="$work/Picture.app/Contents/Data/batch.png"
if [ -f "$picture" ]; then
  python3 - "$picture" <<'PY' || fail "the batch screenshot is not a 640 x 480 picture"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert struct.unpack('>II', data[16:24]) == (640, 480), struct.unpack('>II', data[16:24])
PY
  read -r r g b <<<"$(python3 "$(dirname "$0")/png_pixels.py" mean "$picture" 600 0 20 20)"
  awk -v r="$r" -v b="$b" 'BEGIN { exit !(b > 180 && b > r + 60) }' || fail "no sky in the batch screenshot: $r $g $b"
else
  fail "the batch screenshot was not written"
fi

# Damage the game cannot go on from ends the batch player: one line saying why, as its
# last, and status 1 (it would otherwise step an empty or script-less scene for ever).
expect_end() {
  local last
  last="$(grep -v '^[[:space:]]*$' "$1" | tail -1)"
  [ "$last" = "$2" ] || fail "$(basename "$1") ends with '$last', expected '$2'"
}
# The arena's level file cut short: the level switch cannot load it.
damaged_copy NoLevel
head -c 40 "$bundle/Contents/Data/level0" >"$work/NoLevel.app/Contents/Data/level0"
run 1 "$work/nolevel.txt" "$work/NoLevel.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/nolevel.txt" "couldn't load scene: level0"
expect_end "$work/nolevel.txt" "The game cannot go on: its scene 'level0' could not be loaded."
# A string in the referee's record claims a gigabyte: the file is reported corrupted.
damaged_copy BadString
python3 - "$work/BadString.app/Contents/Data/level0" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'Fair play')
data[at - 4:at] = struct.pack('<i', 0x40000000)
open(sys.argv[1], 'wb').write(data)
PY
run 1 "$work/badstring.txt" "$work/BadString.app/Contents/MacOS/SampleGame" -batchmode
expect "$work/badstring.txt" "is corrupted!"
expect_end "$work/badstring.txt" "The game cannot go on: its data is damaged."
# The game's assembly damaged, then missing: reported by name, no script blamed for it.
for kind in damaged missing; do
  damaged_copy "Assembly-$kind"
  assembly="$work/Assembly-$kind.app/Contents/Data/Managed/SampleGame.dll"
  if [ "$kind" = damaged ]; then printf 'MZ this is no assembly' >"$assembly"; else rm "$assembly"; fi
  run 1 "$work/assembly-$kind.txt" "$work/Assembly-$kind.app/Contents/MacOS/SampleGame" -batchmode
  [ "$(grep -c 'Loading script assembly "Managed/SampleGame.dll" failed!' "$work/assembly-$kind.txt")" -eq 1 ] ||
    fail "the $kind assembly was not reported exactly once"
  if grep -qF "doesn't match the class name" "$work/assembly-$kind.txt"; then
    fail "the $kind assembly was blamed on the scripts' file names"
  fi
  expect_end "$work/assembly-$kind.txt" "The game cannot go on: its script assemblies could not be loaded."
done

if [ "$failures" -eq 0 ]; then echo "sample game: all checks passed"; fi
exit $((failures > 0))
