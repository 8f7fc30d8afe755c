"""Bundles and runs of the player for the process-level timers in bench/ (start-up, whole frames).

A bundle made here takes the release build's player, engine assembly, built-in resources and
domain loader from the sample game's bundle (by symbolic link) and gets data of its own, written
by the sample tool from a scene description, and optionally a game assembly compiled from C#
sources against the engine assembly.
"""
import os
import re
import signal
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WITH_XVFB = os.path.join(ROOT, "Tests", "Tools", "with_xvfb.sh")
XVFB_SCREEN = "1280x1024x24"

# Each start-up line: "Start-up: <ms> ms (+<ms>) <stage> [clock <s>]; <work>: <n> in <ms> ms ..."
_MARK = re.compile(r"^Start-up: [\d.]+ ms \(\+[\d.]+\) (.*?) \[clock ([\d.]+)\](.*)$")
_WORK = re.compile(r"^Start-up work: (.*): (\d+) taking ([\d.]+) ms$")


def build_folder(build):
    return os.path.abspath(build or os.path.join(ROOT, "build", "release"))


def sample_bundle(build):
    return os.path.join(build, "Samples", "SampleGame.app")


def make_bundle(build, work, name, description_lines, sources=(), program_name="SampleGame"):
    """A bundle <work>/<name>.app: the sample's program and resources, data written from the
    description lines, and <name>.dll compiled from the C# sources (when given)."""
    sample = os.path.join(sample_bundle(build), "Contents")
    contents = os.path.join(work, name + ".app", "Contents")
    data = os.path.join(contents, "Data")
    managed = os.path.join(data, "Managed")
    os.makedirs(managed, exist_ok=True)
    for part in ("MacOS", "Resources", "Frameworks"):
        os.symlink(os.path.join(sample, part), os.path.join(contents, part))
    if sources:
        engine = os.path.join(sample, "Resources", "ZorvaEngine.dll")
        subprocess.run(["mcs", "-nologo", "-target:library", "-optimize+", "-r:" + engine,
                        "-out:" + os.path.join(managed, name + ".dll")] + list(sources), check=True)
    else:
        for assembly in os.listdir(os.path.join(sample, "Data", "Managed")):
            os.symlink(os.path.join(sample, "Data", "Managed", assembly), os.path.join(managed, assembly))
    description = os.path.join(work, name + ".txt")
    with open(description, "w") as out:
        out.write("\n".join(description_lines) + "\n")
    tool = os.path.join(build, "Tools", "zorva-samplegame")
    subprocess.run([tool, description, data], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(work, name + ".app"), os.path.join(contents, "MacOS", program_name)


def write_preferences(config, game, entries):
    """A preferences file of the game; entries are "<kind> <key>\t<value>" lines."""
    folder = os.path.join(config, "zorva-player")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, game + ".prefs"), "w") as out:
        out.write("ZorvaPreferences 1\n" + "".join(line + "\n" for line in entries))


WINDOW_PREFERENCES = ["i Screenmanager Is Fullscreen mode\t0", "i Screenmanager Resolution Width\t800",
                      "i Screenmanager Resolution Height\t600"]


def mode_environment(mode, config):
    """batch and offscreen run without a display; x11 needs one (run under with_xvfb.sh)."""
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    if mode == "offscreen":
        env["SDL_VIDEODRIVER"] = "offscreen"
        env.pop("DISPLAY", None)
    elif mode == "x11":
        if not env.get("DISPLAY"):
            sys.exit("mode x11 needs a display")
        env["SDL_VIDEODRIVER"] = "x11"
    else:
        env.pop("DISPLAY", None)
    return env


def run_startup(command, env, timeout=120):
    """Runs a program that writes start-up lines; once its first frame is done it gets SIGTERM
    (the player quits as a script's quit would). Answers the marks as (stage, ms from the
    launch, work text), the work totals as (kind, count, ms), and the process's status."""
    env = dict(env, ZORVA_STARTUP_TIMES="1")
    launched = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    marks, work = [], []
    deadline = launched + timeout
    for line in process.stderr:
        line = line.rstrip("\n")
        found = _MARK.match(line)
        if found:
            marks.append((found.group(1), (float(found.group(2)) - launched) * 1e3, found.group(3).lstrip("; ")))
            if found.group(1) == "first frame done" and process.poll() is None:
                process.send_signal(signal.SIGTERM)
            continue
        found = _WORK.match(line)
        if found:
            work.append((found.group(1), int(found.group(2)), float(found.group(3))))
        if time.monotonic() > deadline:
            process.kill()
            break
    try:
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    return marks, work, status


def load_average():
    with open("/proc/loadavg") as loads:
        return " ".join(loads.read().split()[:3])


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
