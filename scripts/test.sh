#!/usr/bin/env bash
# Sets up the machine, builds the tests under the sanitizers and runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" debug
cd "$root/build/debug"
ctest --output-on-failure -j "$(nproc)" "$@"
