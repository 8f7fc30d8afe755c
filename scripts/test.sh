#!/usr/bin/env bash
# Sets up the machine, builds the tests under the sanitizers and runs them. Every test has a
# time limit: its own TIMEOUT where it sets one, else the default below, generous enough for
# a loaded two-core machine. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" debug
cd "$root/build/debug"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
