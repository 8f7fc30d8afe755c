#!/usr/bin/env bash
# Fuzzes the serialized-file reader with libFuzzer (clang, ASan + UBSan) for a number of
# seconds (default 60), seeded with data files from the writer and the kept regression
# inputs. Fails on any crash, hang or leak.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVA_SANITIZE=ON \
  -DZORVA_FUZZ=ON -DZORVA_TESTS=OFF -DZORVA_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_serialized_file

# Seeds: files of every version and byte order, written by the debug build's writer.
"$root/scripts/build.sh" debug >/dev/null
corpus="$build/corpus/serialized-file"
mkdir -p "$corpus"
ASAN_OPTIONS=detect_leaks=0 "$root/build/debug/Tools/zorva-datafile" fixtures "$corpus" >/dev/null

regressions="$root/Tests/Data/fuzz/serialized-file"
dirs=("$corpus")
[ -d "$regressions" ] && dirs+=("$regressions")
cd "$build"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./Tests/Fuzz/fuzz_serialized_file -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 "${dirs[@]}"
