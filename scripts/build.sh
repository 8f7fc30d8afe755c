#!/usr/bin/env bash
# Configures and builds one configuration, compiler warnings as errors.
#   scripts/build.sh debug     tests under AddressSanitizer and UBSan (g++), test files compiled in batches
#   scripts/build.sh release   the player, the sample game and the benchmarks (g++, -O2)
#   scripts/build.sh fuzz      the libFuzzer targets only (clang, ASan + UBSan)
# Every configuration compiles the engine's libraries eight files to a translation unit (about
# 40 percent less compile time; -DZORVA_UNITY_BATCHES=OFF compiles them file by file).
# Further arguments: --target <name> (repeatable) builds only those targets; anything else
# goes to CMake's configure step (-DNAME=VALUE).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
config="${1:-release}"
shift || true

# ccache keys on the source folder when compiling with -g; a clone in another
# folder should still hit the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

targets=()
case "$config" in
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug -DZORVA_SANITIZE=ON -DZORVA_BENCH=OFF -DZORVA_TEST_BATCHES=ON -DZORVA_UNITY_BATCHES=ON -DZORVA_SHARED_LIBRARIES=ON) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DZORVA_SANITIZE=OFF -DZORVA_TESTS=OFF -DZORVA_BENCH=ON -DZORVA_UNITY_BATCHES=ON) ;;
  fuzz)
    export CC=clang CXX=clang++
    args=(-DCMAKE_BUILD_TYPE=Debug -DZORVA_SANITIZE=ON -DZORVA_FUZZ=ON -DZORVA_TESTS=OFF -DZORVA_BENCH=OFF -DZORVA_UNITY_BATCHES=ON -DZORVA_SHARED_LIBRARIES=ON)
    # Only the fuzz targets and the subsystems they link, not the player a third time.
    targets=(--target fuzz_serialized_file --target fuzz_scene_load --target fuzz_image_decode --target image_fuzz_seeds --target fuzz_shader_text --target fuzz_movie
             --target fuzz_network_server --target fuzz_network_client --target fuzz_network_stream
             --target network_fuzz_seeds --target fuzz_preferences --target preferences_fuzz_seeds
             --target fuzz_vorbis_clip --target fuzz_download --target media_fuzz_seeds) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

build="$root/build/$config"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${args[@]}" >/dev/null
cmake --build "$build" "${targets[@]}"
