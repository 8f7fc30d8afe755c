#!/usr/bin/env bash
# Compiles every engine, tool, benchmark and test source on its own, syntax only. The builds
# compile several files to a translation unit (scripts/build.sh), where a file that lacks an
# include still compiles when a file before it in its batch included the header; this check
# configures without batching (as CMake's defaults do) and compiles each file of that compile
# database by itself. Fails, naming each file, when one does not compile alone.
#   scripts/compile-alone.sh [--only <path part>]... [--skip-units-of <compile_commands.json>]...
# --only checks only the sources whose path has that part; --skip-units-of leaves out the
# sources a (batched) build with that compile database compiles as translation units of
# their own, which that build, once run, has compiled alone already (.ci/run passes those of
# the release and debug builds).
# Uses CMAKE_BUILD_PARALLEL_LEVEL jobs (all cores without it); the tree is build/alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/alone"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DZORVA_UNITY_BATCHES=OFF -DZORVA_TEST_BATCHES=OFF -DZORVA_SANITIZE=OFF -DZORVA_SHARED_LIBRARIES=OFF \
  -DZORVA_TESTS=ON -DZORVA_BENCH=ON -DZORVA_FUZZ=OFF >/dev/null
# Sources the build writes (the binding tables) are written first, and with them the headers
# written beside them.
mapfile -t generated < <(ninja -C "$build" -t targets all |
  python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
outputs = {line.rsplit(": ", 1)[0] for line in sys.stdin}
with open(os.path.join(build, "compile_commands.json")) as f:
    for entry in json.load(f):
        path = os.path.relpath(os.path.realpath(entry["file"]), build)
        if path in outputs:
            outputs.discard(path)
            print(path)
' "$build")
# Only their own commands: as a build target they would wait for the libraries below theirs.
if [ "${#generated[@]}" -gt 0 ]; then
  ninja -C "$build" -t commands -s "${generated[@]}" | sort -u | while IFS= read -r command; do
    (cd "$build" && bash -c "$command") >/dev/null
  done
fi
python3 "$root/scripts/compile_alone.py" "$build/compile_commands.json" -j "$jobs" "$@"
