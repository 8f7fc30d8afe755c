#!/usr/bin/env python3
"""Test files go to the lowest library their includes need, support sources follow them, and
the build-time check notices a test whose includes moved it.

  test_test_suites.py <Tools/Layout/test_suites.py>
"""
import os
import re
import subprocess
import sys
import tempfile

# Libraries core < image < gfx, where image does not use gfx and gfx does not use image (a
# library that uses neither sits above both: top); a tool library above core.
OWNERS = """owner core core
owner image core image
owner gfx core gfx
owner top core image gfx top
owner writer core writer
owner player *
file Lib/Core/Object.h core
file Lib/Image/Image.h image
file Lib/Gfx/Device.h gfx
file Lib/Top/Top.h top
file Lib/Writer/Writer.h writer
file App/Player.h player
"""
ORDER = "core,image,gfx,top"

SUPPORT = {
    "Tests/Common/Pixels.h": '#pragma once\n#include "Lib/Image/Image.h"\n',
    "Tests/Gfx/DeviceSupport.h": "#pragma once\n",
    "Tests/Gfx/DeviceSupport.cpp": '#include "Lib/Gfx/Device.h"\n',
    # A support source that uses another support header: that header's source comes along.
    "Tests/Common/Encoder.h": "#pragma once\n",
    "Tests/Common/Encoder.cpp": '#include "Tests/Gfx/DeviceSupport.h"\n',
}

# (test file text, extra arguments, expected suite of Tests/Case/CaseTests.cpp or an error)
CASES = [
    ('#include <vector>\n#include "Lib/Core/Object.h"\n', [], "core"),
    ('#include "Lib/Image/Image.h"\n#include "Lib/Core/Object.h"\n', [], "image"),
    # Two libraries that do not use each other: the lowest library that may use both.
    ('#include "Lib/Image/Image.h"\n#include "Lib/Gfx/Device.h"\n', [], "top"),
    # Unless that library runs only its own tests: then the higher of the two.
    ('#include "Lib/Image/Image.h"\n#include "Lib/Gfx/Device.h"\n', ["--own", "top"], "gfx"),
    ('#include "Lib/Top/Top.h"\n', ["--own", "top"], "top"),
    ('#include "Lib/Core/Object.h"\n', ["--own", "top", "--needs", "Tests/Case/CaseTests.cpp=top"], "top"),
    # Through a support header, and through the support source beside an included header.
    ('#include "Tests/Common/Pixels.h"\n', [], "image"),
    ('#include "Tests/Gfx/DeviceSupport.h"\n', [], "gfx"),
    ('#include "Tests/Common/Encoder.h"\n', [], "gfx"),
    # A tool library counts as what it sits on.
    ('#include "Lib/Writer/Writer.h"\n', [], "core"),
    ('  #  include "Lib/Core/Object.h"\n', ["--needs", "Tests/Case/CaseTests.cpp=gfx"], "gfx"),
    ('#include "Lib/Top/Top.h"\n', ["--skip", "Tests/Case/CaseTests.cpp"], None),
    ('#include "App/Player.h"\n', [], "error: Tests/Case/CaseTests.cpp: no library may use all of player"),
]


def write(work, files):
    for path, body in files.items():
        os.makedirs(os.path.join(work, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(work, path), "w") as f:
            f.write(body)


def suites_of(path):
    found, current = {}, None
    if not os.path.exists(path):
        return found
    with open(path) as f:
        for line in f:
            m = re.match(r"set\(ZORVA_TEST_(SUITE|USES)_(\w+)", line)
            if m:
                current = m.group(2) if m.group(1) == "SUITE" else None
                continue
            name = line.strip().rstrip(")")
            if current and name:
                found[name] = current
    return found


def run(script, work, extra, check=None):
    out = os.path.join(work, "suites.cmake")
    args = [sys.executable, script, work, os.path.join(work, "owners.txt"), out, ORDER] + extra
    if check:
        args += ["--check", check]
    r = subprocess.run(args, capture_output=True, text=True)
    return r.returncode, r.stderr, out


def main():
    script = sys.argv[1]
    failures = 0
    for text, extra, expected in CASES:
        with tempfile.TemporaryDirectory() as work:
            write(work, dict(SUPPORT, **{"owners.txt": OWNERS, "Tests/Case/CaseTests.cpp": text}))
            code, err, out = run(script, work, extra)
            if expected is not None and expected.startswith("error: "):
                ok = code == 1 and expected[7:] in err
            else:
                placed = suites_of(out) if code == 0 else {}
                test = os.path.join(work, "Tests/Case/CaseTests.cpp")
                ok = code == 0 and placed.get(test) == expected
                if expected == "gfx" and ("DeviceSupport" in text or "Encoder" in text):
                    ok = ok and placed.get(os.path.join(work, "Tests/Gfx/DeviceSupport.cpp")) == "gfx"
                if "Encoder" in text:
                    ok = ok and placed.get(os.path.join(work, "Tests/Common/Encoder.cpp")) == "gfx"
        if not ok:
            failures += 1
            print("FAIL %r %s: exit %d, stderr:\n%s" % (text, extra, code, err))

    # The build-time check: quiet while the includes stay, failing (and rewriting the suites,
    # so the next configure picks them up) once a test moved.
    with tempfile.TemporaryDirectory() as work:
        write(work, dict(SUPPORT, **{"owners.txt": OWNERS, "Tests/Case/CaseTests.cpp": '#include "Lib/Core/Object.h"\n'}))
        stamp = os.path.join(work, "checked")
        steps = [run(script, work, [])[0] == 0, run(script, work, [], stamp)[0] == 0 and os.path.exists(stamp)]
        os.remove(stamp)
        write(work, {"Tests/Case/CaseTests.cpp": '#include "Lib/Gfx/Device.h"\n'})
        code, err, out = run(script, work, [], stamp)
        steps.append(code == 1 and "build again" in err and not os.path.exists(stamp))
        steps.append(suites_of(out).get(os.path.join(work, "Tests/Case/CaseTests.cpp")) == "gfx")
        steps.append(run(script, work, [], stamp)[0] == 0)
        if not all(steps):
            failures += 1
            print("FAIL the build-time check: %s" % steps)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
