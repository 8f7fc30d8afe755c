#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang, ASan + UBSan): the serialized-file reader for a number of
# seconds (default 60) and scene loading through the persistent manager for half as long,
# seeded with data files from the writer, the sample game, the built-in resource file with
# its small sibling of every kind of asset record (meshes, pictures, shaders, materials, the
# font, a script object), small levels of every kind of level record (terrain, animation,
# audio, network views, GUI elements and a skin), behaviour records with script fields and the
# kept regression inputs;
# image decoding (PNG and JPEG bytes into an image record) for the full time, seeded with
# pictures that libpng and libjpeg write for it; and the shader-language parser for half as
# long, seeded with the built-in shader texts and guided by the language's keywords; and movie
# demuxing and decoding for half as long, seeded with movies the movie tests encode; the
# preferences file's reader for a quarter as long, seeded with files its writer makes; and network
# messages as a server's and a client's message loop receive them (with the network test
# scripts on their views) and the values they carry through the delta state serializer, each
# for a quarter of the time, seeded with messages the engine's own writers make; and Ogg Vorbis
# clips (their info, decoding on load and while a voice plays) and download responses turned
# into textures, clips and movies, each for a quarter of the time, seeded with clips, movies
# and pictures the codecs' own encoders write. Fails on
# any crash, hang or leak; a failing input is written to build/fuzz/artifacts/ (keep it in
# Tests/Data/fuzz/<corpus>/, where the test build replays it).
#   scripts/fuzz.sh [seconds] [corpus[:seconds]...]
# The corpus names (serialized-file, scene-load, image-decode, shader-text, movie, preferences,
# network-server, network-client, network-stream, vorbis-clip, download) pick targets;
# default all; "name:seconds" gives that target its own time. The targets run side by side,
# as many at once as there are cores (ZORVA_FUZZ_JOBS sets it), longest first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(serialized-file scene-load image-decode shader-text movie preferences
                                   network-server network-client network-stream vorbis-clip download)
# time_of <corpus> <default seconds>: prints the corpus's time if it was asked for.
time_of() {
  local w
  for w in "${wanted[@]}"; do
    [ "${w%%:*}" = "$1" ] || continue
    if [ "$w" != "${w#*:}" ]; then echo "${w#*:}"; else echo "$2"; fi
    return 0
  done
  return 1
}

"$root/scripts/build.sh" fuzz
build="$root/build/fuzz"
"$build/Tests/Fuzz/image_fuzz_seeds" "$build/seeds-image" >/dev/null
"$build/Tests/Fuzz/network_fuzz_seeds" "$build/seeds-network" >/dev/null
ASAN_OPTIONS=detect_leaks=0 "$build/Tests/Fuzz/preferences_fuzz_seeds" "$build/seeds-preferences" >/dev/null
# The encoder library keeps one setup allocation to itself.
ASAN_OPTIONS=detect_leaks=0 "$build/Tests/Fuzz/media_fuzz_seeds" "$build/seeds-media" >/dev/null

# Seeds: files of every version and byte order, written by the debug build's writer, and
# the sample game's data files.
"$root/scripts/build.sh" debug --target zorva-datafile --target zorva_sample_game --target zorva_builtin_resources \
  --target fuzz_level_seeds
# The test executables that write seeds: the ones running the script-field and movie tests.
test_of() { awk -v f="$1" '$1 == f { print $2 }' "$root/build/debug/layout/test_executables.txt"; }
field_tests="$(test_of Tests/Mono/ScriptFieldTests.cpp)"
movie_tests="$(test_of Tests/Video/MoviePlaybackTests.cpp)"
"$root/scripts/build.sh" debug --target "$field_tests" --target "$movie_tests"
seeds="$build/seeds"
mkdir -p "$seeds" "$build/artifacts"
ASAN_OPTIONS=detect_leaks=0 "$root/build/debug/Tools/zorva-datafile" fixtures "$seeds" >/dev/null
# Behaviour records with script fields of every kind, written by the script-field tests, and
# the scripts they name loaded in the scene-loading fuzzer.
mono_root="$root/build/debug/Tests/MonoTest"
export MONO_THREADS_SUSPEND=hybrid
ZORVA_MONO_TEST_ROOT="$mono_root" ZORVA_FUZZ_SEEDS="$seeds" ASAN_OPTIONS=detect_leaks=0 \
  "$root/build/debug/Tests/$field_tests" --gtest_brief=1 --gtest_filter='ScriptFields.*' >/dev/null
ZORVA_FUZZ_SEEDS="$build/seeds-movie" ASAN_OPTIONS=detect_leaks=0 \
  "$root/build/debug/Tests/$movie_tests" --gtest_brief=1 --gtest_filter='MovieFuzzSeeds.*' >/dev/null
# The built-in resource file is longer than the inputs are cut to: its small sibling as well.
cp "$root/build/debug/BuiltinResources/zorva default resources" "$seeds/builtin-resources"
cp "$root/build/debug/BuiltinResources/fuzz-seed" "$seeds/builtin-resources-small"
for f in mainData level0; do
  sample="$root/build/debug/Samples/SampleGame.app/Contents/Data/$f"
  [ -f "$sample" ] && cp "$sample" "$seeds/sample-$f"
done
# The sample's level is cut short before its terrain, animation, audio, network and GUI
# records: small levels of those, from the sample tool.
for f in "$root"/build/debug/Tests/Fuzz/level-seeds/*; do
  cp "$f" "$seeds/level-seed-$(basename "$f")"
done

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
cd "$build"
# fuzz <target> <corpus name> <seconds> [<seed folder> [<libFuzzer option>...]]: the fuzzer's
# progress goes to build/fuzz/<target>.log; its closing statistics are printed, and the log's
# end when it fails. The seeds default to the data files.
fuzz() {
  local corpus="$build/corpus/$2" log="$build/$1.log"
  mkdir -p "$corpus"
  local dirs=("$corpus" "${4:-$seeds}")
  local options=("${@:5}")
  [ -d "$root/Tests/Data/fuzz/$2" ] && dirs+=("$root/Tests/Data/fuzz/$2")
  # An input runs in milliseconds; the per-input limit only tells a hang from a machine
  # slowed down by other work.
  if ! "./Tests/Fuzz/$1" -max_total_time="$3" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/artifacts/" -print_final_stats=1 "${options[@]}" "${dirs[@]}" >"$log" 2>&1; then
    tail -80 "$log"
    echo "$1: failed (log: $log)"
    return 1
  fi
  echo "$1: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in $3 s, no failure"
}
# One line per target to run: seconds, target, corpus, seed folder, extra environment and
# options; sorted longest first so that the short ones fill the lanes at the end.
plan=()
if t="$(time_of serialized-file "$seconds")"; then plan+=("$t fuzz_serialized_file serialized-file -"); fi
if t="$(time_of scene-load "$((seconds / 2))")"; then plan+=("$t fuzz_scene_load scene-load - scene"); fi
if t="$(time_of image-decode "$seconds")"; then plan+=("$t fuzz_image_decode image-decode $build/seeds-image"); fi
if t="$(time_of shader-text "$((seconds / 2))")"; then
  plan+=("$t fuzz_shader_text shader-text $root/Tests/Data/shaders/builtin - -dict=$root/Tests/Fuzz/shader-text.dict")
fi
if t="$(time_of movie "$((seconds / 2))")"; then plan+=("$t fuzz_movie movie $build/seeds-movie"); fi
if t="$(time_of preferences "$((seconds / 4))")"; then
  plan+=("$t fuzz_preferences preferences $build/seeds-preferences")
fi
for network in server client; do
  if t="$(time_of network-$network "$((seconds / 4))")"; then
    plan+=("$t fuzz_network_$network network-$network $build/seeds-network scene")
  fi
done
if t="$(time_of network-stream "$((seconds / 4))")"; then
  plan+=("$t fuzz_network_stream network-stream $build/seeds-network")
fi
if t="$(time_of vorbis-clip "$((seconds / 4))")"; then plan+=("$t fuzz_vorbis_clip vorbis-clip $build/seeds-media vorbis"); fi
if t="$(time_of download "$((seconds / 4))")"; then plan+=("$t fuzz_download download $build/seeds-media vorbis"); fi

run_planned() {
  local t target corpus seed env options
  read -r t target corpus seed env options <<<"$1"
  [ "$seed" != "-" ] || seed=""
  if [ "$env" = "scene" ]; then
    # The script runtime keeps some of its own allocations until the process ends (scene
    # loading and the network message loops run scripts).
    ZORVA_MONO_TEST_ROOT="$mono_root" LSAN_OPTIONS="suppressions=$root/Tests/Mono/MonoLeaks.supp" \
      fuzz "$target" "$corpus" "$t" "$seed" $options
  elif [ "$env" = "vorbis" ]; then
    # The Vorbis file library loses a few bytes of its own on damaged headers.
    LSAN_OPTIONS="suppressions=$root/Tests/Fuzz/vorbisfile.supp" fuzz "$target" "$corpus" "$t" "$seed" $options
  else
    fuzz "$target" "$corpus" "$t" "$seed" $options
  fi
}
lanes="${ZORVA_FUZZ_JOBS:-$(nproc)}"
status=0
running=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  if [ "$running" -ge "$lanes" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_planned "$line" &
  running=$((running + 1))
done < <(printf '%s\n' "${plan[@]}" | sort -rn -k1,1)
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
