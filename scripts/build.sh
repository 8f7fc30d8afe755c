#!/usr/bin/env bash
# Configures and builds one configuration.
#   scripts/build.sh debug     tests under AddressSanitizer and UBSan
#   scripts/build.sh release   the player, the sample game and the benchmarks
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
config="${1:-release}"
shift || true

# ccache keys on the source folder when compiling with -g; a clone in another
# folder should still hit the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

case "$config" in
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug -DZORVA_SANITIZE=ON -DZORVA_BENCH=OFF) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DZORVA_SANITIZE=OFF -DZORVA_BENCH=ON) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac

build="$root/build/$config"
cmake -S "$root" -B "$build" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$build"
