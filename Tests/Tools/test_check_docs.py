#!/usr/bin/env python3
"""The document check passes a small repository whose documents name only what exists, and
fails it, naming the document and line, once one thing they name is gone: a path, a script or
one of its options, a CMake option, a target, a CTest name, a build output, a linked heading.
Prose that only looks like a name (and/or, path/to/Game.app, a bundle's Contents/, a game's
Managed/Game.dll, a line of a game's description) passes.

  test_check_docs.py <Tools/Docs/check_docs.py>

The build folder of the small repository answers for ninja and ctest through two scripts of its
own that print the target and test lists.
"""
import os
import stat
import subprocess
import sys
import tempfile

README = """# Small

Build it, then play:

    scripts/build.sh debug --target zorva-app -DZORVA_FAST=ON
    scripts/run.sh --batch

The engine is in `Runtime/Core/` (Runtime/Core/Thing and `Runtime/Core/Thing.cpp`), its settings in
`Settings.h`, the tests run as `unit_fast` and `unit_1` to `unit_2` in `build/<config>/Tests/test_core`, and
`ZORVA_SHARDS_<library>` splits them; the program is `zorva-app`. How to run it is in
[the guide](docs/GUIDE.md#running-it). A bundle keeps `Contents/Resources/`; and/or path/to/Game.app
are words, `if (a) b();` is code, and so is `state.SetLabel("x y")`.
"""
GUIDE = """# Guide

## Running it

    build/release/Apps/zorva-app -quiet
    cd build/debug && env -u DISPLAY Tests/test_core

`-DZORVA_FAST=OFF` builds it slowly (see [the readme](../README.md)). A game's description names its own
files, as `Managed/Game.dll` of its data folder:

    assembly Managed/Game.dll
    script Runtime/Counter
"""
FILES = {
    "README.md": README,
    "docs/GUIDE.md": GUIDE,
    "scripts/build.sh": ("#!/bin/sh\ncase \"$1\" in\n  debug) ;;\n  release) ;;\nesac\n"
                         "# --target <name>\nbuild=\"build/$1\"\n"),
    "scripts/run.sh": "#!/bin/sh\n[ \"$1\" = \"--batch\" ] && echo batch\n",
    "CMakeLists.txt": ("option(ZORVA_FAST \"fast\" OFF)\nadd_subdirectory(Apps)\n"
                       "set(ZORVA_SHARDS_core 2)\nadd_test(NAME unit_fast COMMAND true)\n"),
    "Apps/CMakeLists.txt": "add_executable(zorva-app main.cpp)\n",
    "Apps/main.cpp": "int main(int, char** argv) { return argv[1] == \"-quiet\"; }\n",
    "Runtime/Core/Thing.cpp": "int Thing() { return 0; }\n",
    "Runtime/Core/Settings.h": "#pragma once\n",
    "Runtime/Audio/Clip.cpp": "int Clip() { return 0; }\n",
    "build/debug/CMakeCache.txt": "CMAKE_BUILD_TYPE:STRING=Debug\n",
    "build/debug/build.ninja": "\n",
    "build/debug/Tests/test_core": "",
    "tools/ninja": "#!/bin/sh\necho 'zorva-app: phony'\necho 'Apps/zorva-app: CXX_EXECUTABLE_LINKER'\necho 'test_core: phony'\n",
    "tools/ctest": "#!/bin/sh\necho 'Test #1: unit_fast'\necho 'Test #2: unit_1'\necho 'Test #3: unit_2'\n",
}


def without(path, old, new=""):
    return (path, FILES[path].replace(old, new, 1))


# (what, files changed (None removes one), the problems expected, as parts of the lines printed)
CASES = [
    ("everything named exists", [], []),
    ("a source file removed", [("Runtime/Core/Thing.cpp", None)],
     ["README.md:8: names Runtime/Core/Thing.cpp, which does not exist",
      "README.md:8: names Runtime/Core/Thing, which does not exist"]),
    ("a folder removed", [("Runtime/Core/Thing.cpp", None), ("Runtime/Core/Settings.h", None)],
     ["README.md:8: names Runtime/Core/, which does not exist",
      "README.md:8: names Runtime/Core/Thing.cpp, which does not exist",
      "README.md:8: names Runtime/Core/Thing, which does not exist",
      "README.md:9: names the file Settings.h, which is neither in the repository nor made by the build"]),
    ("a script removed", [("scripts/run.sh", None)], ["README.md:6: names scripts/run.sh, which does not exist"]),
    ("an option a script no longer takes", [without("scripts/run.sh", "--batch", "--batched")],
     ["README.md:6: gives scripts/run.sh the option --batch, which it does not take"]),
    ("a program's option gone from the sources", [without("Apps/main.cpp", "-quiet", "-silent")],
     ["docs/GUIDE.md:5: gives build/release/Apps/zorva-app the option -quiet, which it does not take"]),
    ("a CMake option removed", [without("CMakeLists.txt", "option(ZORVA_FAST \"fast\" OFF)\n")],
     ["README.md:5: names the CMake option ZORVA_FAST, which no CMake file defines",
      "docs/GUIDE.md:8: names the CMake option ZORVA_FAST, which no CMake file defines"]),
    ("a CMake variable gone", [without("CMakeLists.txt", "set(ZORVA_SHARDS_core 2)\n")],
     ["README.md:10: names ZORVA_SHARDS_<library>, which nothing defines or reads"]),
    ("a target removed", [("Apps/CMakeLists.txt", "add_executable(zorva-tool main.cpp)\n"),
                          ("tools/ninja", "#!/bin/sh\necho 'zorva-tool: phony'\necho 'test_core: phony'\n")],
     ["README.md:5: names the target zorva-app, which the build does not define",
      "README.md:10: names the target zorva-app, which the build does not define",
      "docs/GUIDE.md:5: names build/release/Apps/zorva-app, which the build does not make"]),
    ("a test removed", [without("CMakeLists.txt", "add_test(NAME unit_fast COMMAND true)\n"),
                        without("tools/ctest", "echo 'Test #1: unit_fast'\n")],
     ["README.md:9: names unit_fast: no test, target, CMake function or identifier of that name"]),
    ("shards gone", [without("tools/ctest", "echo 'Test #2: unit_1'\necho 'Test #3: unit_2'\n")],
     ["README.md:9: names unit_1: no test, target, CMake function or identifier of that name",
      "README.md:9: names unit_2: no test, target, CMake function or identifier of that name"]),
    ("a build output not made", [("build/debug/Tests/test_core", None)],
     ["README.md:9: names build/<config>/Tests/test_core, which the build does not make",
      "docs/GUIDE.md:6: names build/debug/Tests/test_core, which the build does not make"]),
    ("a configuration no script makes", [without("README.md", "scripts/build.sh debug", "scripts/build.sh debug"),
                                         without("docs/GUIDE.md", "build/release/", "build/profile/")],
     ["docs/GUIDE.md:5: names build/profile/Apps/zorva-app: no script or CMake file makes a build/profile folder"]),
    ("a linked heading renamed", [without("docs/GUIDE.md", "## Running it", "## Starting it")],
     ["README.md:11: links to docs/GUIDE.md#running-it, a heading docs/GUIDE.md does not have"]),
    ("a linked document removed", [("docs/GUIDE.md", None)],
     ["README.md:11: links to docs/GUIDE.md, which does not exist"]),
]


def write_tree(folder, files):
    for relative, text in files.items():
        if text is None:
            continue
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        if relative.startswith(("tools/", "scripts/")):
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def main():
    checker = sys.argv[1]
    failures = []
    for what, changes, expected in CASES:
        files = dict(FILES)
        for path, text in changes:
            files[path] = text
        with tempfile.TemporaryDirectory() as folder:
            write_tree(folder, files)
            documents = [os.path.join(folder, d) for d in ("README.md", "docs/GUIDE.md") if files.get(d) is not None]
            r = subprocess.run([sys.executable, checker, folder, "--build", os.path.join(folder, "build/debug"),
                                "--ctest", os.path.join(folder, "tools/ctest"), "--ninja",
                                os.path.join(folder, "tools/ninja")] + documents, capture_output=True, text=True)
        lines = [line for line in r.stdout.splitlines() if not line.endswith("documents checked")]
        want = 1 if expected else 0
        if r.returncode != want or sorted(lines) != sorted(expected):
            failures.append("%s: exit %d, said %r%s; expected exit %d, %r"
                            % (what, r.returncode, lines, (" " + r.stderr) if r.stderr else "", want, expected))
    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (len(CASES) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
