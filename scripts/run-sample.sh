#!/usr/bin/env bash
# Sets up the machine, builds the release configuration and plays the sample game in batch
# mode (no window, no display needed). Extra arguments go to the player. The build's output
# goes to standard error, the game's log to standard output.
#   scripts/run-sample.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release >&2
exec "$root/build/release/Samples/SampleGame.app/Contents/MacOS/SampleGame" -batchmode "$@"
