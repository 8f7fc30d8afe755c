#!/usr/bin/env bash
# Fuzzes the data-file readers with libFuzzer (clang, ASan + UBSan): the serialized-file
# reader for a number of seconds (default 60) and scene loading through the persistent
# manager for half as long, seeded with data files from the writer, the sample game and the
# kept regression inputs; and the shader-language parser for half as long, seeded with the
# built-in shader texts and guided by the language's keywords. Fails on any crash, hang or leak; a failing input is written to
# build/fuzz/artifacts/ (keep it in Tests/Data/fuzz/<corpus>/, where the test build
# replays it).
#   scripts/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"

"$root/scripts/build.sh" fuzz
build="$root/build/fuzz"

# Seeds: files of every version and byte order, written by the debug build's writer, and
# the sample game's data files.
"$root/scripts/build.sh" debug --target zorva-datafile --target zorva_sample_game
seeds="$build/seeds"
mkdir -p "$seeds" "$build/artifacts"
ASAN_OPTIONS=detect_leaks=0 "$root/build/debug/Tools/zorva-datafile" fixtures "$seeds" >/dev/null
for f in mainData level0; do
  sample="$root/build/debug/Samples/SampleGame.app/Contents/Data/$f"
  [ -f "$sample" ] && cp "$sample" "$seeds/sample-$f"
done

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
cd "$build"
# fuzz <target> <corpus name> <seconds> [<seed folder> [<libFuzzer option>...]]: the fuzzer's
# progress goes to build/fuzz/<target>.log; its closing statistics are printed, and the log's
# end when it fails. The seeds default to the data files.
fuzz() {
  local corpus="$build/corpus/$2" log="$build/$1.log"
  mkdir -p "$corpus"
  local dirs=("$corpus" "${4:-$seeds}")
  local options=("${@:5}")
  [ -d "$root/Tests/Data/fuzz/$2" ] && dirs+=("$root/Tests/Data/fuzz/$2")
  # An input runs in milliseconds; the per-input limit only tells a hang from a machine
  # slowed down by other work.
  if ! "./Tests/Fuzz/$1" -max_total_time="$3" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/artifacts/" -print_final_stats=1 "${options[@]}" "${dirs[@]}" >"$log" 2>&1; then
    tail -80 "$log"
    echo "$1: failed (log: $log)"
    return 1
  fi
  echo "$1: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in $3 s, no failure"
}
fuzz fuzz_serialized_file serialized-file "$seconds"
fuzz fuzz_scene_load scene-load "$((seconds / 2))"
fuzz fuzz_shader_text shader-text "$((seconds / 2))" "$root/Tests/Data/shaders/builtin" -dict="$root/Tests/Fuzz/shader-text.dict"
