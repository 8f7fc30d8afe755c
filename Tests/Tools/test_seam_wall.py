#!/usr/bin/env python3
"""Only the composition root can fill a seam: engine code that reaches a table through its
accessor, by reference, pointer, a function taking the table or the store itself, does not
compile; reading it does, and so does the root's way in (SeamInstall.h, which the include check
keeps to the root: Tests/Tools/test_fences.py).

  test_seam_wall.py <source root> <C++ compiler>

Each case is a small file of engine code against the real headers, compiled on its own.
"""
import os
import subprocess
import sys
import tempfile

LOG = '#include "Runtime/Utilities/LogAssert.h"\n'
LOOP = '#include "Runtime/Misc/PlayerLoopServices.h"\n'

# (what, source, whether it compiles)
CASES = [
    ("reading an entry", LOG + "bool Ready() { return GetLogPreprocessing().preprocessEntry != nullptr; }\n", True),
    ("reading through a const reference",
     LOOP + "bool Audible() { const PlayerLoopServices& s = GetPlayerLoopServices(); return s.audioUpdate != nullptr; }\n",
     True),
    ("filling through auto&", LOG + "void Fill() { auto& t = GetLogPreprocessing(); t.preprocessEntry = nullptr; }\n",
     False),
    ("filling through a pointer",
     LOG + "void Fill() { auto* t = &GetLogPreprocessing(); t->preprocessEntry = nullptr; }\n", False),
    ("binding a writable reference",
     LOOP + "void Fill() { PlayerLoopServices& s = GetPlayerLoopServices(); s.audioUpdate = nullptr; }\n", False),
    ("handing the table to a function that fills it",
     LOOP + "static void Set(PlayerLoopServices& s) { s.audioUpdate = nullptr; }\n"
     "void Fill() { Set(GetPlayerLoopServices()); }\n", False),
    ("replacing the whole table", LOG + "void Fill() { GetLogPreprocessing() = GetDefaultLogPreprocessing(); }\n", False),
    ("reaching the store itself",
     LOG + "void Fill() { SeamStorage<LogPreprocessing>::Writable().preprocessEntry = nullptr; }\n", False),
    ("the composition root's way in",
     LOG + '#include "Runtime/Utilities/SeamInstall.h"\n'
     "void Fill() { InstallSeam<LogPreprocessing>().preprocessEntry = nullptr; }\n", True),
]


def main():
    root, compiler = sys.argv[1:3]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for what, source, compiles in CASES:
            path = os.path.join(work, "Case.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(source)
            r = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-I", root, path], capture_output=True,
                               text=True)
            ok = (r.returncode == 0) == compiles
            # A refusal is the compiler's about the const table or the private store, not another error.
            if ok and not compiles:
                text = r.stderr.lower()
                ok = any(word in text for word in ("read-only", "const", "private"))
            if not ok:
                failures += 1
                print("FAIL %s: exit %d, expected it to %s\n%s" % (what, r.returncode,
                                                                  "compile" if compiles else "be refused", r.stderr))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
