#!/usr/bin/env python3
"""A build over the project's own library helpers and include check stops when a file includes a
header of a library its own does not use, and builds again once the include is put right.

  test_layer_check_build.py <source root> <cmake> <generator>

The small project has three libraries: low, side (uses low) and high (uses low). It is configured
once; each case rewrites low's or high's source and builds again, so the check also has to notice
an edited file.
"""
import os
import shutil
import subprocess
import sys
import tempfile

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(LayerCheckFixture LANGUAGES C CXX)
include(cmake/Zorva.cmake)
zorva_library(low Runtime/Low/ WRAPS enet/)
zorva_library(side USES low Runtime/Side/)
zorva_library(high USES low Runtime/High/)
zorva_fence(lowsecret FILES Runtime/Low/Low Runtime/Low/LowSecret HEADERS Runtime/Low/LowSecret CALLS LowSecret)
zorva_layout_resolve()
zorva_layer_checks()
zorva_subsystem(low)
zorva_subsystem(side)
zorva_subsystem(high)
"""

HEADERS = {
    "Runtime/Low/Low.h": "#pragma once\nint Low();\n",
    "Runtime/Low/LowSecret.h": "#pragma once\nint LowSecret();\n",
    "Runtime/Side/Side.h": "#pragma once\nint Side();\n",
    "Runtime/Side/Side.cpp": '#include "Runtime/Side/Side.h"\n#include "Runtime/Low/Low.h"\nint Side() { return Low(); }\n',
    "Runtime/High/High.h": "#pragma once\nint High();\n",
}

GOOD_LOW = '#include "Runtime/Low/Low.h"\nint Low() { return 1; }\n'
GOOD_HIGH = '#include "Runtime/High/High.h"\n#include "Runtime/Low/Low.h"\nint High() { return Low(); }\n'

# (name, file, text, expected message or None for a build that succeeds)
CASES = [
    ("the right includes build", None, None, None),
    ("a higher library's header in angle brackets", "Runtime/Low/Low.cpp",
     "#include <Runtime/High/High.h>\nint Low() { return 1; }\n",
     "Runtime/Low/Low.cpp:1: error: includes <Runtime/High/High.h> of library high in angle brackets"),
    ("a used library's header in angle brackets", "Runtime/High/High.cpp",
     "#include <Runtime/Low/Low.h>\n#include \"Runtime/High/High.h\"\nint High() { return Low(); }\n",
     "Runtime/High/High.cpp:1: error: includes <Runtime/Low/Low.h> of library low in angle brackets"),
    ("a header of the library beside it", "Runtime/High/High.cpp",
     '#include "Runtime/High/High.h"\n#include "Runtime/Side/Side.h"\nint High() { return Side(); }\n',
     "Runtime/High/High.cpp:2: error: includes Runtime/Side/Side.h of library side, which library high does not use"),
    ("a higher library's header in quotes", "Runtime/Low/Low.cpp",
     '#include "Runtime/High/High.h"\nint Low() { return 1; }\n',
     "Runtime/Low/Low.cpp:1: error: includes Runtime/High/High.h of library high, which library low does not use"),
    ("a header of the third-party library another library wraps", "Runtime/High/High.cpp",
     '#include <enet/enet.h>\n#include "Runtime/High/High.h"\nint High() { return 2; }\n',
     "Runtime/High/High.cpp:1: error: includes <enet/enet.h>, a header of the third-party library that library low "
     "stands in front of"),
    ("a header of the third-party library another library wraps, in quotes", "Runtime/High/High.cpp",
     '#include "enet/enet.h"\n#include "Runtime/High/High.h"\nint High() { return 2; }\n',
     'Runtime/High/High.cpp:1: error: includes "enet/enet.h", a header of the third-party library that library low '
     "stands in front of"),
    ("a header a fence keeps to its files", "Runtime/High/High.cpp",
     '#include "Runtime/High/High.h"\n#include "Runtime/Low/LowSecret.h"\nint High() { return LowSecret(); }\n',
     "Runtime/High/High.cpp:2: error: includes Runtime/Low/LowSecret.h, which only the files of lowsecret include"),
    ("the include put right builds again", None, None, None),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    source, cmake, generator = sys.argv[1:4]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "src")
        build = os.path.join(work, "build")
        os.makedirs(os.path.join(project, "cmake"))
        shutil.copy(os.path.join(source, "cmake", "Zorva.cmake"), os.path.join(project, "cmake"))
        os.makedirs(os.path.join(project, "Tools", "Layout"))
        shutil.copy(os.path.join(source, "Tools", "Layout", "check_includes.py"),
                    os.path.join(project, "Tools", "Layout"))
        write(project, "CMakeLists.txt", PROJECT)
        for path, text in HEADERS.items():
            write(project, path, text)
        write(project, "Runtime/Low/Low.cpp", GOOD_LOW)
        write(project, "Runtime/High/High.cpp", GOOD_HIGH)

        env = dict(os.environ)
        env.pop("CMAKE_BUILD_PARALLEL_LEVEL", None)
        configure = subprocess.run([cmake, "-S", project, "-B", build, "-G", generator], capture_output=True,
                                   text=True, env=env)
        if configure.returncode != 0:
            print("FAIL configure:\n%s%s" % (configure.stdout, configure.stderr))
            return 1

        for name, path, text, error in CASES:
            write(project, "Runtime/Low/Low.cpp", GOOD_LOW)
            write(project, "Runtime/High/High.cpp", GOOD_HIGH)
            if path is not None:
                write(project, path, text)
            r = subprocess.run([cmake, "--build", build], capture_output=True, text=True, env=env)
            output = r.stdout + r.stderr
            if error is None:
                ok = r.returncode == 0
            else:
                # Stopped by the check, before the offending file was compiled.
                ok = r.returncode != 0 and error in output and "Building CXX object" not in output
            if not ok:
                failures += 1
                print("FAIL %s: exit %d, output:\n%s" % (name, r.returncode, output))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
