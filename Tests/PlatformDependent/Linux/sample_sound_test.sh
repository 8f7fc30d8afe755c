#!/usr/bin/env bash
# The sample game's sounds reach OpenAL Soft's wave back end: the arena's hum plays from the
# start and the wrecking ball knocks as it lands and hits the stack, so the file the back end
# writes is not silent. Batch mode, for about a hundred arena frames.
#   sample_sound_test.sh <sample bundle>
set -uo pipefail
bundle="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-sound-XXXXXX")"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/zorva-player"
printf 'ZorvaPreferences 1\ni Sample Arena Frames\t100\n' >"$XDG_CONFIG_HOME/zorva-player/SampleGame.prefs"
printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$work/out.wav" >"$work/alsoft.conf"

ALSOFT_CONF="$work/alsoft.conf" timeout 300 "$bundle/Contents/MacOS/SampleGame" -batchmode </dev/null \
  >"$work/log.txt" 2>&1
status=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$status" -eq 0 ] || fail "the game exited with $status"
grep -qF "Referee: game over, quitting" "$work/log.txt" || fail "the game did not end by itself"
grep -qF "Knocker: knock at " "$work/log.txt" || fail "the ball never knocked"
if grep -qF "Failed OpenAL device initialization" "$work/log.txt"; then fail "no wave device"; fi

# The back end writes 32-bit float samples (an extensible format header); silence is all
# zeros. The hum alone, heard from the camera, peaks near 0.05.
python3 - "$work/out.wav" <<'PY' || fail "the written sound is silent or unreadable"
import math, struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a wave file"
at, fmt, samples = 12, None, None
while at + 8 <= len(data):
    tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
    body = data[at + 8:at + 8 + size]
    if tag == b"fmt ":
        fmt = struct.unpack_from("<HHIIHH", body)
    elif tag == b"data":
        samples = body
    at += 8 + size + (size & 1)
assert fmt and samples, "no format or no data"
tag, channels, rate, _, _, bits = fmt
assert tag in (3, 0xFFFE) and bits == 32, "format %r" % (fmt,)
values = struct.unpack("<%df" % (len(samples) // 4), samples[: len(samples) // 4 * 4])
peak = max(abs(v) for v in values)
rms = math.sqrt(sum(v * v for v in values) / len(values))
print("sound: %.2f s, peak %.3f, rms %.4f" % (len(values) / channels / rate, peak, rms))
assert peak > 0.01 and rms > 0.002, "silent"
PY
if [ "$failures" -ne 0 ]; then
  tail -30 "$work/log.txt"
  exit 1
fi
echo "sample sound: the wave file holds the game's sound"
