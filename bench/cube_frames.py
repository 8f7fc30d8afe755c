#!/usr/bin/env python3
"""The player's side of the whole-frame cube benchmark: a game bundle whose script
(bench/CubeField.cs) makes N cubes with GameObject.CreatePrimitive and their built-in material in
front of a camera, played windowed at 640 x 480 with vertical sync off (the quality levels'
default) on SDL's offscreen driver and under Xvfb, timing frames 60 to 360 from inside the
script. Prints the per-frame times for N = 500 and 2000 and the slope per cube, beside the
same-run plain GL frames of bench_PlainCubesBench (BM_PlainGLCubesFrame/N/0: one vertex buffer,
one glDrawElements per cube, ending at glFinish).
A mode with "+finish" (offscreen+finish, xvfb+finish) has the script read one pixel back at
the end of every frame, so that the frame ends only when the driver has drawn it, as the plain
frame does: on the offscreen driver the buffer swap is a no-op and the drawing would otherwise
overlap the next frames; under Xvfb the swap waits for it anyway, before copying the picture
to the X server.
    bench/cube_frames.py [--runs N] [--modes offscreen,offscreen+finish,xvfb] [--counts 500,2000] [--build build/release]
Needs the release build (the sample game, the sample tool and the benchmark programs)."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import playerbundle  # noqa: E402

sys.path.insert(0, os.path.join(playerbundle.ROOT, "Tests", "PlatformDependent", "Linux"))
import png_pixels  # noqa: E402

_FRAMES = re.compile(r"^Cube frames: count (\d+) frames (\d+)-(\d+) mean ([\d.]+) median ([\d.]+) "
                     r"min ([\d.]+) max ([\d.]+) ms$")
CUBE_PREFERENCES = ["i Screenmanager Is Fullscreen mode\t0", "i Screenmanager Resolution Width\t640",
                    "i Screenmanager Resolution Height\t480"]


def description(count, screenshot=None, finish=False):
    lines = ["assembly Managed/CubeField.dll", "dialog 0", "level Assets/Cubes.scene",
             "object Main Camera", "  position 0 0 -60", "  component Camera",
             "object Field", "  script CubeField", "  field int count %d" % count,
             "  field int firstFrame 60", "  field int lastFrame 360", "  field int finishFrames %d" % finish]
    return lines + (["  field string screenshot " + screenshot] if screenshot else [])


def play(mode, build, counts, runs, shots=None):
    """{count: [the script's line as a dict, one per run]} in one mode (offscreen or x11, either
    with "+finish"). With a shots folder, the last timed frame of each count's first run is
    saved there as a PNG."""
    results = {}
    label = mode
    mode, _, finish = mode.partition("+")
    with tempfile.TemporaryDirectory(prefix="zorva-cubes-") as work:
        source = os.path.join(playerbundle.ROOT, "bench", "CubeField.cs")
        for count in counts:
            shot = "cubes-%s-%d.png" % (label.replace("+", "-"), count) if shots else None
            bundle, player = playerbundle.make_bundle(build, work, "CubeField%d" % count,
                                                      description(count, shot, finish == "finish"), sources=[source])
            # The bundle's assembly is named after the bundle; the description names CubeField.dll.
            managed = os.path.join(bundle, "Contents", "Data", "Managed")
            os.rename(os.path.join(managed, "CubeField%d.dll" % count), os.path.join(managed, "CubeField.dll"))
            for run in range(runs):
                config = os.path.join(work, "config-%d-%d" % (count, run))
                playerbundle.write_preferences(config, "CubeField%d" % count, CUBE_PREFERENCES)
                env = playerbundle.mode_environment(mode, config)
                finished = subprocess.run(["taskset", "-c", "2-7", player, bundle], env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True, timeout=600)
                lines = [m for m in map(_FRAMES.match, finished.stdout.splitlines()) if m]
                if not lines:
                    sys.exit("no frame times from %d cubes in mode %s:\n%s" % (count, mode, finished.stdout[-3000:]))
                found = lines[-1]
                if shot and run == 0:
                    shutil.copy(os.path.join(bundle, "Contents", "Data", shot), os.path.join(shots, shot))
                    print("%s: %d pixels covered" % (shot, covered_pixels(os.path.join(shots, shot))),
                          file=sys.stderr)
                results.setdefault(count, []).append({"mean": float(found.group(4)), "median": float(found.group(5)),
                                                      "min": float(found.group(6)), "max": float(found.group(7))})
    return results


def covered_pixels(path):
    """Pixels of the picture that differ from its top-left pixel (the camera's background): the
    cubes' coverage, to set beside the plain frame's count."""
    width, _, rows = png_pixels.read_png(path)
    background = rows[0][0]
    return sum(1 for row in rows for x in range(width) if row[x] != background)


def plain_frames(build, counts):
    """Real time per frame of BM_PlainGLCubesFrame/N/0, ms, medians of 3."""
    program = os.path.join(build, "bench", "bench_PlainCubesBench")
    pattern = "BM_PlainGLCubesFrame/(%s)/0/" % "|".join(str(c) for c in counts)
    out = subprocess.run(["taskset", "-c", "2-7", program, "--benchmark_filter=" + pattern,
                          "--benchmark_min_time=0.3", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    frames = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("aggregate_name") == "median":
            count = int(row["run_name"].split("/")[1])
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row["time_unit"]]
            frames[count] = row["real_time"] * scale
    return frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--modes", default="offscreen,offscreen+finish,xvfb")
    parser.add_argument("--counts", default="500,2000")
    parser.add_argument("--build")
    parser.add_argument("--shots", help="a folder for a picture of each count's last timed frame")
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = playerbundle.build_folder(args.build)
    counts = [int(c) for c in args.counts.split(",")]
    if args.inner:
        print(json.dumps(play(args.inner, build, counts, args.runs, args.shots)))
        return
    loads = [playerbundle.load_average()]
    plain = plain_frames(build, counts)
    print("plain GL (BM_PlainGLCubesFrame/N/0, EGL surfaceless, medians of 3): " +
          ", ".join("%d cubes %.2f ms" % (c, plain[c]) for c in counts))
    for mode in args.modes.split(","):
        if mode.startswith("xvfb"):
            inner = subprocess.run([playerbundle.WITH_XVFB, playerbundle.XVFB_SCREEN, sys.executable,
                                    os.path.abspath(__file__), "--inner", mode.replace("xvfb", "x11"),
                                    "--runs", str(args.runs),
                                    "--counts", args.counts, "--build", build]
                                   + (["--shots", os.path.abspath(args.shots)] if args.shots else []),
                                   check=True, stdout=subprocess.PIPE, text=True)
            results = {int(k): v for k, v in json.loads(inner.stdout.strip().splitlines()[-1]).items()}
        else:
            results = play(mode, build, counts, args.runs, args.shots and os.path.abspath(args.shots))
        print("## %s: frames 60-360 timed by the script, %d runs" % (mode, args.runs))
        means = {}
        for count in counts:
            runs = results[count]
            means[count] = playerbundle.median([r["mean"] for r in runs])
            print("  %5d cubes: mean %.2f ms a frame (runs: %s), median frame %.2f ms, min %.2f, max %.2f;"
                  " plain GL %.2f ms, ratio %.2f"
                  % (count, means[count], ", ".join("%.2f" % r["mean"] for r in runs),
                     playerbundle.median([r["median"] for r in runs]), min(r["min"] for r in runs),
                     max(r["max"] for r in runs), plain[count], means[count] / plain[count]))
        if len(counts) >= 2:
            low, high = counts[0], counts[-1]
            player_slope = (means[high] - means[low]) / (high - low) * 1e3
            plain_slope = (plain[high] - plain[low]) / (high - low) * 1e3
            print("  slope %d -> %d: player %.2f us a cube, plain GL %.2f us a cube, ratio %.2f"
                  % (low, high, player_slope, plain_slope, player_slope / plain_slope))
    loads.append(playerbundle.load_average())
    print("load average %s before, %s after" % tuple(loads))


if __name__ == "__main__":
    main()
