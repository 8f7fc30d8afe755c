#!/usr/bin/env bash
# Sets up the machine, builds the tests under the sanitizers and runs them. Every test has a
# time limit: its own TIMEOUT where it sets one, else the default below, generous enough for
# a loaded two-core machine. Extra arguments go to ctest. GL tests skipped because the driver
# lacks a feature are counted and listed after the run; with ZORVA_CI set (.ci/run) any such
# skip fails it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" debug
cd "$root/build/debug"
# GL tests that skip for a feature the driver lacks write a line each here.
skips=Testing/driver-skips.log
rm -f "$skips"
status=0
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@" || status=$?
if [ -s "$skips" ]; then
  echo
  echo "$(wc -l <"$skips") GL tests skipped, the driver lacking a feature they need:"
  sort "$skips"
  # The CI machine has to have every feature: there a skip fails the run.
  if [ -n "${ZORVA_CI:-}" ]; then
    echo "ZORVA_CI is set: the tests skipped above fail the run."
    status=1
  fi
fi
exit "$status"
