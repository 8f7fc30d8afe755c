#!/usr/bin/env bash
# The render-destroy game in a 160 x 120 window on SDL's offscreen driver: row by row a
# render callback of a camera (or a visibility message, or a call of a script pass) destroys,
# disables, enables or renders one object. Every row
# must be reached, the frame must go on (the witness camera, which renders after the others,
# renders in the row's frame and the two after it), and no sanitizer may report. A row that
# ends the game is recorded and the game starts again at the next row, so that one run names
# every failing row.
#   render_destroy_test.sh <bundle> [row filter]
set -uo pipefail
bundle="$1"
filter="${2:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-render-destroy-XXXXXX")"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/zorva-player"
printf 'ZorvaPreferences 1\nb Screenmanager Press alt to display\t1\ni Screenmanager Is Fullscreen mode\t0\ni Screenmanager Resolution Width\t160\ni Screenmanager Resolution Height\t120\n' \
  >"$XDG_CONFIG_HOME/zorva-player/RenderDestroyGame.prefs"
export ZORVA_RENDER_DESTROY_ROWS="$filter"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

from=0
run=0
: >"$work/all.txt"
while :; do
  run=$((run + 1))
  log="$work/run$run.txt"
  ZORVA_RENDER_DESTROY_FROM=$from SDL_VIDEODRIVER=offscreen timeout 300 \
    "$bundle/Contents/MacOS/RenderDestroyGame" </dev/null >"$log" 2>&1
  status=$?
  cat "$log" >>"$work/all.txt"
  if grep -qE "AddressSanitizer|runtime error:|LeakSanitizer" "$log"; then
    fail "sanitizer report in run $run: $(grep -m1 -E "AddressSanitizer|runtime error:" "$log")"
    grep -m3 -E "^    #[0-9]+ .* in " "$log" | sed 's/^/      /'
  fi
  if grep -qF "RenderDestroy: done" "$log" && [ "$status" -eq 0 ]; then
    break
  fi
  # The row the game was in when it ended: recorded, and the next run starts after it.
  last="$(grep -oE 'RenderDestroy: start row [0-9]+ .*' "$log" | tail -1)"
  if [ -z "$last" ]; then
    fail "run $run ended with $status before its first row"
    tail -30 "$log"
    break
  fi
  number="$(echo "$last" | awk '{print $4}')"
  fail "row $number (${last#RenderDestroy: start row $number }) ended the game with status $status"
  from=$((number + 1))
done

rows="$(grep -cE '^RenderDestroy: row [0-9]+ ' "$work/all.txt")"
echo "rows finished: $rows"
while read -r line; do
  name="$(echo "$line" | sed -E 's/^RenderDestroy: row [0-9]+ ([^:]*):.*/\1/')"
  case "$line" in
    *": acted witness+"*) ;;
    *) fail "$name: the callback was not reached: $line"; continue ;;
  esac
  witness="$(echo "$line" | sed -E 's/.* witness\+([0-9]+) .*/\1/')"
  [ "$witness" -ge 3 ] || fail "$name: the frame did not go on (witness rendered $witness times in 3 frames)"
done < <(grep -E '^RenderDestroy: row [0-9]+ [A-Za-z]+ ' "$work/all.txt" | grep -v ' none none none:')

# Where nothing is destroyed, A's callbacks come in their order: the cull's (OnPreCull, then
# OnWillRenderObject of each cube), the render's, and the GUI after the frame's cameras.
if [ -z "$filter" ]; then
  order="$(grep -E '^RenderDestroy: row 0 none none none:' "$work/all.txt" | sed -E 's/.* calls //' | cut -d/ -f1-2)"
  expected="OnPreCull OnWillRenderObject OnWillRenderObject OnPreRender OnRenderObject OnPostRender OnRenderImage / OnGUI OnPreCull OnWillRenderObject OnWillRenderObject OnPreRender OnRenderObject OnPostRender OnRenderImage "
  [ "$order" = "$expected" ] || fail "order of calls: '$order', expected '$expected'"
fi
if grep -qF "Can't remove component" "$work/all.txt"; then
  fail "a row's target was not removed: $(grep -m1 -A1 -F "Can't remove component" "$work/all.txt" | tr '\n' ' ')"
fi
if grep -qF "Stale render loop replay" "$work/all.txt"; then
  fail "stale render loop replay: $(grep -m1 -F "Stale render loop replay" "$work/all.txt")"
fi
# ZORVA_RENDER_DESTROY_LOG names a file that keeps the runs' logs.
[ -z "${ZORVA_RENDER_DESTROY_LOG:-}" ] || cp "$work/all.txt" "$ZORVA_RENDER_DESTROY_LOG"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "render destroy game: $rows rows, all passed"
