#!/usr/bin/env python3
"""The seam check passes the project's own tree, and on a small tree of its own refuses a seam
left out of the player's list, a list entry no header defines, a library that fills a table or
takes the const away from it, and a table that keeps a writable store of its own, while it lets a
library read a table and the composition root fill it.

  test_check_seams.py <source root> <Tools/Layout/check_seams.py>
"""
import os
import subprocess
import sys
import tempfile

SEAM_LIST = "PlatformDependent/Linux/Composition/PlayerSeams.h"
ROOT = "PlatformDependent/Linux/Composition/PlayerComposition.cpp"

BASE = {
    "Runtime/Misc/Clock.h": ("#define ZORVA_CLOCK_CALLS(ENTRY) ENTRY(double, now, ())\n"
                             "const ClockCalls& GetClockCalls();\nZORVA_SEAM_DECLARE(ClockCalls)\n"),
    "Runtime/Shaders/Draw.h": ("#define ZORVA_DRAW_CONTEXT(ENTRY) \\\n    ENTRY(bool, isDrawing, ())\n"
                               "namespace Shaders\n{\nconst DrawContext& GetDrawContext();\n}\n"
                               "ZORVA_SEAM_DECLARE(Shaders::DrawContext)\n"),
    "Runtime/Shaders/Draw.cpp": "ZORVA_SEAM_STORAGE_IN(Shaders, DrawContext)\n",
    SEAM_LIST: ("#define ZORVA_PLAYER_SEAMS(SEAM) \\\n    SEAM(ClockCalls, ZORVA_CLOCK_CALLS) \\\n"
                "    SEAM(DrawContext, ZORVA_DRAW_CONTEXT)\n"),
    ROOT: ("void Compose()\n{\n    InstallSeam<ClockCalls>().now = &Now;\n    GetClockCalls().now = &Now;\n"
           "    Shaders::GetDrawContext() = Scene();\n    const_cast<ClockCalls&>(GetClockCalls()).now = &Now;\n}\n"),
    # Reading a table, by value, reference or address, is not filling it.
    "Runtime/Misc/Clock.cpp": ("ZORVA_SEAM_STORAGE(ClockCalls)\n"
                               "double Read() { return GetClockCalls().now(); }\n"
                               "bool Same() { return GetClockCalls().now == GetDefaultClockCalls().now; }\n"
                               "const ClockCalls* Address() { return &GetClockCalls(); }\n"
                               "void* Raw(int* p) { return reinterpret_cast<void*>(p); }\n"
                               "bool Now() { return Read() == (double)GetClockCalls().now(); }\n"),
}

# (what, files changed from BASE (None removes one), the problems expected: empty when it passes)
CASES = [
    ("the base tree", {}, []),
    ("a seam left out of the list",
     {"External/Kit/Step.h": "#define ZORVA_STEP_EVENTS(ENTRY) ENTRY(void, onStep, (int))\n"},
     ["External/Kit/Step.h: seam ZORVA_STEP_EVENTS is not in the player's list"]),
    ("a listed seam no header defines", {"Runtime/Shaders/Draw.h": None},
     ["%s: SEAM(DrawContext, ZORVA_DRAW_CONTEXT) names a list no header defines" % SEAM_LIST,
      "%s: no header declares the store of DrawContext" % SEAM_LIST]),
    ("a library that fills one entry",
     {"Runtime/Mono/Boot.cpp": "void Boot()\n{\n    GetClockCalls().now = &ManagedNow;\n}\n"},
     ["Runtime/Mono/Boot.cpp:3: ClockCalls is filled outside the composition root"]),
    ("a library that fills a whole table through its namespace",
     {"PlatformDependent/Linux/Window.cpp": "void Open() { Shaders::GetDrawContext() = WindowContext(); }\n"},
     ["PlatformDependent/Linux/Window.cpp:1: DrawContext is filled outside the composition root"]),
    ("a library that puts a table back on its defaults",
     {"Runtime/Misc/Reset.cpp": "void Reset() { GetClockCalls() = GetDefaultClockCalls(); }\n"},
     ["Runtime/Misc/Reset.cpp:1: ClockCalls is filled outside the composition root"]),
    ("the player's list missing", {SEAM_LIST: None}, ["%s: the player's seam list is missing" % SEAM_LIST]),
    # The const view taken away: by const_cast (however the type is spelled), by a C-style cast to a
    # writable reference or pointer, or by a cast of the table's or an entry's address.
    ("a const_cast of a table",
     {"Runtime/Mono/Boot.cpp": "void Boot()\n{\n    const_cast<ClockCalls&>(GetClockCalls()).now = &ManagedNow;\n}\n"},
     ["Runtime/Mono/Boot.cpp:3: a const_cast of a seam table"]),
    ("a const_cast through decltype",
     {"Runtime/Mono/Boot.cpp": ("void Boot() {\n  auto& t = const_cast<std::remove_const_t<\n"
                                "    std::remove_reference_t<decltype(Shaders::GetDrawContext())>>&>(\n"
                                "    Shaders::GetDrawContext());\n  t.isDrawing = nullptr;\n}\n")},
     ["Runtime/Mono/Boot.cpp:2: a const_cast of a seam table"]),
    ("a C-style cast to a writable table",
     {"Runtime/Mono/Boot.cpp": "void Boot() { ((ClockCalls&)GetClockCalls()).now = &ManagedNow; }\n",
      "Runtime/Mono/Step.cpp": "void Step() { auto* t = (Shaders::DrawContext *) &Shaders::GetDrawContext(); }\n"},
     ["Runtime/Mono/Boot.cpp:1: a cast to a writable ClockCalls", "Runtime/Mono/Step.cpp:1: a cast to a writable DrawContext"]),
    ("a cast of a table's address",
     {"Runtime/Mono/Boot.cpp": "void Boot() { std::memset((void*)&GetClockCalls(), 0, 8); }\n",
      "Runtime/Mono/Step.cpp": "void Step() { Fill(reinterpret_cast<char*>(\n    &GetClockCalls())); }\n"},
     ["Runtime/Mono/Boot.cpp:1: a cast of a seam table's address", "Runtime/Mono/Step.cpp:1: a cast of a seam table's address"]),
    ("a C-style cast of an entry's address to a writable type",
     {"Runtime/Mono/Boot.cpp": "void Boot() { auto** now = (double (**)())&GetClockCalls().now; *now = &ManagedNow; }\n",
      "Runtime/Mono/Step.cpp": "void Step() { auto* t = (Writable*) & Shaders::GetDrawContext(); }\n"},
     ["Runtime/Mono/Boot.cpp:1: a cast of a seam table's address", "Runtime/Mono/Step.cpp:1: a cast of a seam table's address"]),
    # A table that keeps a store of its own, which anyone could fill.
    ("an accessor that hands out a writable table",
     {"Runtime/Misc/Clock.h": ("#define ZORVA_CLOCK_CALLS(ENTRY) ENTRY(double, now, ())\n"
                               "ClockCalls& GetClockCalls();\nZORVA_SEAM_DECLARE(ClockCalls)\n")},
     ["Runtime/Misc/Clock.h:2: GetClockCalls hands out a writable table"]),
    ("a table without its store",
     {"Runtime/Shaders/Draw.cpp": "namespace Shaders { DrawContext& Store(); }\n"},
     ["%s: DrawContext needs its store defined once with ZORVA_SEAM_STORAGE, found 0" % SEAM_LIST]),
    ("a table with a second store",
     {"Runtime/Shaders/Other.cpp": "ZORVA_SEAM_STORAGE_IN(Shaders, DrawContext)\n"},
     ["%s: DrawContext needs its store defined once with ZORVA_SEAM_STORAGE, found 2" % SEAM_LIST]),
    ("a table whose store is not declared beside it",
     {"Runtime/Misc/Clock.h": "#define ZORVA_CLOCK_CALLS(ENTRY) ENTRY(double, now, ())\nconst ClockCalls& GetClockCalls();\n"},
     ["%s: no header declares the store of ClockCalls" % SEAM_LIST]),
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
