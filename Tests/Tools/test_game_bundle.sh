#!/usr/bin/env bash
# Makes a game's bundle at test time from the sample game's runtime files (the player, the
# engine assembly, the domain loader, the built-in resources), the data the sample tool writes
# from a game description, and the game's script assembly in Data/Managed under its own name.
#   test_game_bundle.sh <sample bundle> <sample tool> <game description> <game assembly> <new bundle>
set -euo pipefail
sample="$1"
tool="$2"
description="$3"
assembly="$4"
bundle="$5"
cp -r "$sample" "$bundle"
rm -rf "$bundle/Contents/Data"
mkdir -p "$bundle/Contents/Data/Managed"
"$tool" "$description" "$bundle/Contents/Data"
cp "$assembly" "$bundle/Contents/Data/Managed/"
