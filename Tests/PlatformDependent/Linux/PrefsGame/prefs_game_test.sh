#!/usr/bin/env bash
# The preferences across runs of the player, in a game built into a bundle at test time from
# the sample game's runtime files, the game's description and its script, which counts its
# runs. A run whose script stores more than the preferences file may hold is told so in its
# log, and the file stays one the player reads: the runs after it go on counting.
#   prefs_game_test.sh <sample bundle> <sample tool> <game description> <game assembly>
set -uo pipefail
sample="$1"
tool="$2"
description="$3"
assembly="$4"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-prefs-XXXXXX")"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { grep -qF -- "$2" "$1" || fail "missing from $(basename "$1"): $2"; }

bundle="$work/PrefsGame.app"
"$(dirname "$0")/../../../Tools/test_game_bundle.sh" "$sample" "$tool" "$description" "$assembly" "$bundle" ||
  { echo "FAIL: the game's bundle could not be made"; exit 1; }
player="$bundle/Contents/MacOS/SampleGame"
prefs="$XDG_CONFIG_HOME/zorva-player/PrefsGame.prefs"
limit=$((64 * 1024 * 1024))

# play <output file> [<variable>=<value>...]: one run of the game in batch mode, bounded in time.
play() {
  local out="$work/$1"
  shift
  env "$@" timeout 300 "$player" -batchmode </dev/null >"$out" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || { fail "$(basename "$out"): exit status $status"; tail -20 "$out"; }
}

play first.txt
expect "$work/first.txt" "PrefsCounter: this game ran 0 times before"

# 70 MB: more than the file may hold. The store is refused, the run's other values are kept.
play large.txt ZORVA_PREFS_STORE_MB=70
expect "$work/large.txt" "PrefsCounter: this game ran 1 times before"
expect "$work/large.txt" "Could not store the preference 'Save Game'"
expect "$work/large.txt" "PrefsCounter: the save game holds 0 characters"
size="$(stat -c %s "$prefs" 2>/dev/null || echo missing)"
if [ "$size" = missing ] || [ "$size" -gt "$limit" ]; then fail "the preferences file is $size bytes"; fi

for runs in 2 3 4; do
  play "run$runs.txt"
  expect "$work/run$runs.txt" "PrefsCounter: this game ran $runs times before"
  if grep -qF "Ignoring preferences file" "$work/run$runs.txt"; then fail "run $runs could not read the preferences"; fi
done
[ "$(stat -c %a "$prefs" 2>/dev/null)" = "600" ] || fail "the preferences file's mode is not 600"

if [ "$failures" -eq 0 ]; then echo "preferences across runs: all checks passed"; fi
exit $((failures > 0))
