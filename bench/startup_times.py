#!/usr/bin/env python3
"""Start-up time of the sample game, from process start to the end of its first frame, stage by
stage (the player's start-up lines, see Runtime/Utilities/StartupTimeline.h), in batch mode and
windowed on SDL's offscreen driver and under Xvfb, each beside the baseline
(bench/StartupBaseline: the script runtime and a GL context started the plainest way, one
cleared frame). Medians of the runs; times in ms from the launch (the program loading its
libraries before main included).
    bench/startup_times.py [--runs N] [--modes batch,offscreen,xvfb] [--build build/release]
Needs the release build of the sample game and of zorva-startup-baseline."""
import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import playerbundle  # noqa: E402


def measure(mode, build, runs):
    """Medians of the player's and the baseline's marks in one mode (batch, offscreen, x11)."""
    with tempfile.TemporaryDirectory(prefix="zorva-startup-") as work:
        # The sample's data with the configuration dialog off: under X it would wait for a key.
        with open(os.path.join(playerbundle.ROOT, "Samples", "SampleGame", "SampleGame.txt")) as text:
            description = text.read().splitlines() + ["dialog 0"]
        bundle, player = playerbundle.make_bundle(build, work, "SampleGame", description)
        baseline = os.path.join(build, "bench", "zorva-startup-baseline")
        programs = {
            "player": [player, bundle] + (["-batchmode"] if mode == "batch" else []),
            "baseline": [baseline, "batch" if mode == "batch" else "window", bundle],
        }
        result = {}
        for name, command in programs.items():
            stages = collections.OrderedDict()
            work_lines = collections.OrderedDict()
            for run in range(runs):
                config = os.path.join(work, "config-%s-%d" % (name, run))
                playerbundle.write_preferences(config, "SampleGame", playerbundle.WINDOW_PREFERENCES)
                marks, totals, status = playerbundle.run_startup(command, playerbundle.mode_environment(mode, config))
                if not marks or marks[-1][0] != "first frame done":
                    sys.exit("%s in mode %s did not reach its first frame (status %d)" % (name, mode, status))
                for stage, at, stage_work in marks:
                    stages.setdefault(stage, []).append(at)
                    if stage_work:
                        work_lines.setdefault(stage, stage_work)
                for kind, count, ms in totals:
                    work_lines.setdefault("total " + kind, [])
                    work_lines["total " + kind].append((count, ms))
            result[name] = {
                "stages": [(stage, playerbundle.median(times)) for stage, times in stages.items()],
                "work": {key: (value if isinstance(value, str) else
                               "%d in %.1f ms" % (value[0][0], playerbundle.median([ms for _, ms in value])))
                         for key, value in work_lines.items()},
            }
        return result


def report(mode, result, runs, loads):
    print("## %s: %d runs, medians, ms from the launch (load average %s before, %s after)"
          % (mode, runs, loads[0], loads[1]))
    for name in ("player", "baseline"):
        print("%s:" % name)
        previous = 0.0
        for stage, at in result[name]["stages"]:
            print("  %-30s %8.1f  (+%.1f)" % (stage, at, at - previous))
            previous = at
        for key, text in result[name]["work"].items():
            if key.startswith("total "):
                print("  %s: %s" % (key[6:], text))
    player = dict(result["player"]["stages"])["first frame done"]
    baseline = dict(result["baseline"]["stages"])["first frame done"]
    print("first frame: player %.1f ms, baseline %.1f ms, ratio %.2f" % (player, baseline, player / baseline))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--modes", default="batch,offscreen,xvfb")
    parser.add_argument("--build")
    # Under with_xvfb.sh: one mode measured, its result as JSON on standard output.
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = playerbundle.build_folder(args.build)
    if args.inner:
        print(json.dumps(measure(args.inner, build, args.runs)))
        return
    for mode in args.modes.split(","):
        loads = [playerbundle.load_average()]
        if mode == "xvfb":
            inner = subprocess.run([playerbundle.WITH_XVFB, playerbundle.XVFB_SCREEN, sys.executable,
                                    os.path.abspath(__file__), "--inner", "x11", "--runs", str(args.runs),
                                    "--build", build], check=True, stdout=subprocess.PIPE, text=True)
            result = json.loads(inner.stdout.strip().splitlines()[-1])
        else:
            result = measure(mode, build, args.runs)
        loads.append(playerbundle.load_average())
        report(mode, result, args.runs, loads)


if __name__ == "__main__":
    main()
