#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program, then prints each result
# beside the baseline measured in the same run (a raw library call, memcpy, a bare loop) and
# their ratio. Each benchmark runs 3 times; the medians are compared.
#   scripts/bench.sh [seconds per run of a benchmark, default 0.1]
# The table of this machine is kept in bench/RESULTS.md: paste a fresh one there so that a
# regression shows as a diff.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
min_time="${1:-0.1}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release >&2

results="$root/build/release/bench/results"
rm -rf "$results"
mkdir -p "$results"
status=0
for program in "$root"/build/release/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name="$(basename "$program")"
  echo "running $name" >&2
  if ! timeout 600 "$program" --benchmark_min_time="$min_time" --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true --benchmark_out="$results/$name.json" \
      --benchmark_out_format=json >"$results/$name.txt" 2>&1; then
    cat "$results/$name.txt" >&2
    echo "$name failed" >&2
    status=1
  fi
done
python3 "$root/scripts/bench_table.py" "$results"/*.json || status=1
exit "$status"
