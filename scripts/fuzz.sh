#!/usr/bin/env bash
# Fuzzes the data-file readers with libFuzzer (clang, ASan + UBSan): the serialized-file
# reader for a number of seconds (default 60) and scene loading through the persistent
# manager for half as long, seeded with data files from the writer, the sample game and the
# kept regression inputs. Fails on any crash, hang or leak.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVA_SANITIZE=ON \
  -DZORVA_FUZZ=ON -DZORVA_TESTS=OFF -DZORVA_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_serialized_file fuzz_scene_load

# Seeds: files of every version and byte order, written by the debug build's writer, and
# the sample game's data files.
"$root/scripts/build.sh" debug >/dev/null
seeds="$build/seeds"
mkdir -p "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$root/build/debug/Tools/zorva-datafile" fixtures "$seeds" >/dev/null
for f in mainData level0; do
  sample="$root/build/debug/Samples/SampleGame.app/Contents/Data/$f"
  [ -f "$sample" ] && cp "$sample" "$seeds/sample-$f"
done

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
cd "$build"
# fuzz <target> <corpus name> <seconds>
fuzz() {
  local corpus="$build/corpus/$2"
  mkdir -p "$corpus"
  local dirs=("$corpus" "$seeds")
  [ -d "$root/Tests/Data/fuzz/$2" ] && dirs+=("$root/Tests/Data/fuzz/$2")
  "./Tests/Fuzz/$1" -max_total_time="$3" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "${dirs[@]}"
}
fuzz fuzz_serialized_file serialized-file "$seconds"
fuzz fuzz_scene_load scene-load "$((seconds / 2))"
