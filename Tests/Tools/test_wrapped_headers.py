#!/usr/bin/env python3
"""The project's own layout keeps each wrapped third-party library behind its one library: the
include check of the real table refuses OpenAL's headers (<AL/...>) outside the audio library,
libcurl's (<curl/...>) outside the download library and ENet's (<enet/...>) outside the network
kit, in the libraries beside and above them and in the programs, and accepts them inside.

  test_wrapped_headers.py <source root> <owners.txt> <checker>

Each case runs the checker over a copy of the source files the table names, one of them given
the include in front of its own text.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (what, header, library whose file includes it, library that wraps it or None when allowed)
CASES = [
    ("OpenAL in the audio library", "AL/al.h", "audio", None),
    ("OpenAL in the download library above it", "AL/alc.h", "www", "audio"),
    ("OpenAL in the platform services", "AL/al.h", "platform", "audio"),
    ("OpenAL in the composition root", "AL/alext.h", "composition", "audio"),
    ("OpenAL in the player program", "AL/al.h", "zorva-player", "audio"),
    ("libcurl in the download library", "curl/curl.h", "www", None),
    ("libcurl in the bindings above it", "curl/curl.h", "bindings", "www"),
    ("libcurl in the network library beside it", "curl/easy.h", "network", "www"),
    ("libcurl in the audio library below it", "curl/curl.h", "audio", "www"),
    ("libcurl in the player program", "curl/curl.h", "zorva-player", "www"),
    ("ENet in the network kit", "enet/enet.h", "networkkit", None),
    ("ENet in the network library above it", "enet/enet.h", "network", "networkkit"),
]


def main():
    root, table, checker = sys.argv[1:4]
    files = {}
    with open(table, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) == 3 and words[0] == "file":
                files.setdefault(words[2], []).append(words[1])
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "src")
        for paths in files.values():
            for path in paths:
                os.makedirs(os.path.dirname(os.path.join(copy, path)), exist_ok=True)
                shutil.copy(os.path.join(root, path), os.path.join(copy, path))
        stamp = os.path.join(work, "stamp")

        def check():
            return subprocess.run([sys.executable, checker, copy, table, stamp], capture_output=True, text=True)

        r = check()
        if r.returncode != 0:
            print("FAIL the layout as it is:\n%s" % r.stderr)
            return 1
        for what, header, library, wrapper in CASES:
            sources = [p for p in files.get(library, []) if p.endswith(".cpp")]
            if not sources:
                failures += 1
                print("FAIL %s: library %s has no source file" % (what, library))
                continue
            path = os.path.join(copy, sources[0])
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write("#include <%s>\n%s" % (header, text))
            r = check()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            if wrapper is None:
                ok = r.returncode == 0
            else:
                ok = r.returncode != 0 and ("%s:1: error: includes <%s>, a header of the third-party library that "
                                            "library %s stands in front of" % (sources[0], header, wrapper)) in r.stderr
            if not ok:
                failures += 1
                print("FAIL %s (%s): exit %d\n%s" % (what, sources[0], r.returncode, r.stderr))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
