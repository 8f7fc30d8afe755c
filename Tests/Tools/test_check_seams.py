#!/usr/bin/env python3
"""The seam check passes the project's own tree, and on a small tree of its own refuses a seam
left out of the player's list, a list entry no header defines and a library that fills a table,
while it lets a library put a table back on its defaults and the composition root fill it.

  test_check_seams.py <source root> <Tools/Layout/check_seams.py>
"""
import os
import subprocess
import sys
import tempfile

SEAM_LIST = "PlatformDependent/Linux/Composition/PlayerSeams.h"
ROOT = "PlatformDependent/Linux/Composition/PlayerComposition.cpp"

BASE = {
    "Runtime/Misc/Clock.h": "#define ZORVA_CLOCK_CALLS(ENTRY) ENTRY(double, now, ())\n",
    "Runtime/Shaders/Draw.h": "#define ZORVA_DRAW_CONTEXT(ENTRY) \\\n    ENTRY(bool, isDrawing, ())\n",
    SEAM_LIST: ("#define ZORVA_PLAYER_SEAMS(SEAM) \\\n    SEAM(ClockCalls, ZORVA_CLOCK_CALLS) \\\n"
                "    SEAM(DrawContext, ZORVA_DRAW_CONTEXT)\n"),
    ROOT: "void Compose()\n{\n    GetClockCalls().now = &Now;\n    Shaders::GetDrawContext() = Scene();\n}\n",
    # Reading a table and putting it back on its defaults are not filling it.
    "Runtime/Misc/Clock.cpp": ("double Read() { return GetClockCalls().now(); }\n"
                               "bool Same() { return GetClockCalls().now == GetDefaultClockCalls().now; }\n"
                               "void Reset() { GetClockCalls() = GetDefaultClockCalls(); }\n"),
}

# (what, files changed from BASE (None removes one), the problems expected: empty when it passes)
CASES = [
    ("the base tree", {}, []),
    ("a seam left out of the list",
     {"External/Kit/Step.h": "#define ZORVA_STEP_EVENTS(ENTRY) ENTRY(void, onStep, (int))\n"},
     ["External/Kit/Step.h: seam ZORVA_STEP_EVENTS is not in the player's list"]),
    ("a listed seam no header defines", {"Runtime/Shaders/Draw.h": None},
     ["%s: SEAM(DrawContext, ZORVA_DRAW_CONTEXT) names a list no header defines" % SEAM_LIST]),
    ("a library that fills one entry",
     {"Runtime/Mono/Boot.cpp": "void Boot()\n{\n    GetClockCalls().now = &ManagedNow;\n}\n"},
     ["Runtime/Mono/Boot.cpp:3: ClockCalls is filled outside the composition root"]),
    ("a library that fills a whole table through its namespace",
     {"PlatformDependent/Linux/Window.cpp": "void Open() { Shaders::GetDrawContext() = WindowContext(); }\n"},
     ["PlatformDependent/Linux/Window.cpp:1: DrawContext is filled outside the composition root"]),
    ("the player's list missing", {SEAM_LIST: None}, ["%s: the player's seam list is missing" % SEAM_LIST]),
]


def write_tree(folder, files):
    for relative, text in files.items():
        if text is None:
            continue
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(checker, root):
    result = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines()


def main():
    source_root, checker = sys.argv[1:3]
    failures = []
    code, lines = run(checker, source_root)
    if code != 0:
        failures.append("the project's tree: exit %d\n  %s" % (code, "\n  ".join(lines)))
    for what, changes, expected in CASES:
        files = dict(BASE)
        files.update(changes)
        with tempfile.TemporaryDirectory() as folder:
            write_tree(folder, files)
            code, lines = run(checker, folder)
        want = 1 if expected else 0
        found = [line.split(" (")[0] for line in lines]
        if code != want or found != expected:
            failures.append("%s: exit %d, said %r; expected exit %d, %r" % (what, code, lines, want, expected))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
