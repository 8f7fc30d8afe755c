#!/usr/bin/env python3
"""The include check fails on a header of a library the including one does not use (above it or
beside it), on a project header in angle brackets, on a third-party header or function another
library stands in front of, and on what a fence keeps to its own files; it passes everything else.

  test_check_includes.py <checker>
"""
import os
import subprocess
import sys
import tempfile

# image and mono both build on core only: neither may include the other. render builds on
# image, and through it on core.
OWNERS = """owner core core
owner mono core mono
owner image core image
owner render core image render
owner tool core tool
owner shell *
generated Lib/Mono/Generated/ mono
private Lib/Core/Secret.h core
wraps vendor/ image
calls vendor_* image
fence device file Lib/Image/Device.cpp
fence device file Lib/Image/DeviceTable.h
fence device header Lib/Image/DeviceTable.h
fence device wraps DEV/
fence device calls dev*
fence device calls DeviceTable
file Lib/Core/Object.h core
file Lib/Core/Secret.h core
file Lib/Core/Object.cpp core
file Lib/Mono/Script.h mono
file Lib/Mono/Script.cpp mono
file Lib/Image/Pixels.h image
file Lib/Image/Pixels.cpp image
file Lib/Image/Device.cpp image
file Lib/Image/DeviceTable.h image
file Lib/Render/Draw.cpp render
file Lib/Tool/Writer.cpp tool
file App/main.cpp shell
"""

HEADERS = {"Lib/Core/Object.h": "#pragma once\n", "Lib/Core/Secret.h": "#pragma once\n", "Lib/Mono/Script.h": "#pragma once\n",
           "Lib/Image/Pixels.h": "#pragma once\n", "Lib/Image/Pixels.cpp": "", "Lib/Render/Draw.cpp": "",
           "Lib/Tool/Writer.cpp": "", "App/main.cpp": "", "Lib/Image/Device.cpp": "",
           "Lib/Image/DeviceTable.h": "#pragma once\n#include <DEV/dev.h>\nstruct DeviceTable { void (*devPlay)(int); };\n"}

# (file, text, expected error or None)
CASES = [
    ("Lib/Mono/Script.cpp", '#include "Lib/Core/Object.h"\n#include "Lib/Mono/Script.h"\n', None),
    ("Lib/Core/Object.cpp", '#include <vector>\n#include "Lib/Core/Object.h"\n', None),
    ("Lib/Core/Object.cpp", '#include "Object.h"\n', None),
    ("Lib/Core/Object.cpp", '// one\n  #  include "Lib/Mono/Script.h"\n',
     "Lib/Core/Object.cpp:2: error: includes Lib/Mono/Script.h of library mono, which library core does not use"),
    ("Lib/Core/Object.cpp", '#include "../Mono/Script.h"\n', "includes ../Mono/Script.h of library mono"),
    ("Lib/Core/Object.cpp", '#include "Lib/Mono/Generated/Handlers.h"\n',
     "includes Lib/Mono/Generated/Handlers.h of library mono"),
    ("Lib/Core/Object.h", '#pragma once\n#include "Lib/Tool/Writer.h"\n#include "Lib/Core/Object.h"\n', None),
    ("Lib/Core/Object.cpp", '#include "Lib/Tool/Writer.cpp"\n', "of library tool, which library core does not use"),
    ("Lib/Tool/Writer.cpp", '#include "Lib/Mono/Script.h"\n', "of library mono, which library tool does not use"),
    ("App/main.cpp", '#include "Lib/Mono/Script.h"\n#include "Lib/Tool/Writer.cpp"\n', None),
    # Sideways: a library it does not use, though declared below it.
    ("Lib/Image/Pixels.cpp", '#include "Lib/Mono/Script.h"\n',
     "Lib/Image/Pixels.cpp:1: error: includes Lib/Mono/Script.h of library mono, which library image does not use"),
    ("Lib/Render/Draw.cpp", '#include "Lib/Image/Pixels.h"\n#include "Lib/Core/Object.h"\n', None),
    ("Lib/Render/Draw.cpp", '#include "Lib/Mono/Generated/Handlers.h"\n', "which library render does not use"),
    # Angle brackets: a higher library's header, a header it may use, and in a program; system
    # headers and names outside the project stay allowed.
    ("Lib/Core/Object.cpp", '#include <Lib/Mono/Script.h>\n',
     "Lib/Core/Object.cpp:1: error: includes <Lib/Mono/Script.h> of library mono in angle brackets"),
    ("Lib/Render/Draw.cpp", '#include <vector>\n#include <Lib/Image/Pixels.h>\n',
     "Lib/Render/Draw.cpp:2: error: includes <Lib/Image/Pixels.h> of library image in angle brackets"),
    ("App/main.cpp", '#include <Lib/Mono/Generated/Handlers.h>\n', "of library mono in angle brackets"),
    ("Lib/Core/Object.cpp", '#include <SDL2/SDL.h>\n#include <Object.h>\n', None),
    # A private header: its own library only, however it is named; not even a program.
    ("Lib/Core/Object.cpp", '#include "Lib/Core/Secret.h"\n#include "Secret.h"\n', None),
    ("Lib/Mono/Script.cpp", '#include "Lib/Core/Object.h"\n#include "Lib/Core/Secret.h"\n',
     "Lib/Mono/Script.cpp:2: error: includes Lib/Core/Secret.h, which library core keeps to itself"),
    ("Lib/Mono/Script.cpp", '#include "../Core/Secret.h"\n', "includes ../Core/Secret.h, which library core keeps"),
    ("App/main.cpp", '#include "Lib/Core/Secret.h"\n', "which library core keeps to itself"),
    # A third-party library behind one of ours: only that one includes its headers, not a
    # library above it and not a program.
    ("Lib/Image/Pixels.cpp", '#include <vendor/vendor.h>\n#include <vendorless.h>\n', None),
    ("Lib/Render/Draw.cpp", '#include <vector>\n#include <vendor/sub/part.h>\n',
     "Lib/Render/Draw.cpp:2: error: includes <vendor/sub/part.h>, a header of the third-party library that library "
     "image stands in front of"),
    ("App/main.cpp", '#include <vendor/vendor.h>\n', "that library image stands in front of"),
    # The same third-party header in quotes, by a path from the file system's root or climbing out
    # of the tree, or named by a macro of the file: the compiler finds it all the same.
    ("Lib/Image/Pixels.cpp", '#include "vendor/vendor.h"\n', None),
    ("Lib/Render/Draw.cpp", '#include "vendor/vendor.h"\n',
     'Lib/Render/Draw.cpp:1: error: includes "vendor/vendor.h", a header of the third-party library that library '
     "image stands in front of"),
    ("Lib/Render/Draw.cpp", '#include "/usr/include/vendor/vendor.h"\n', "that library image stands in front of"),
    ("Lib/Render/Draw.cpp", '#include "../../../usr/include/vendor/vendor.h"\n', "that library image stands in front of"),
    ("Lib/Render/Draw.cpp", '#define V <vendor/vendor.h>\n#include V\n', "Lib/Render/Draw.cpp:2: error: includes <vendor/vendor.h>"),
    ("Lib/Render/Draw.cpp", '#include VENDOR_HEADER\n', "a header named by a macro this check cannot follow"),
    ("App/main.cpp", '#include FT_FREETYPE_H\n', None),
    # Comments hide an include; a comment or a line break inside the directive does not.
    ("Lib/Render/Draw.cpp", '// #include <vendor/vendor.h>\n/* #include "vendor/vendor.h"\n */\n', None),
    ("Lib/Render/Draw.cpp", '#/**/include <vendor/vendor.h>\n', "Lib/Render/Draw.cpp:1: error: includes <vendor/vendor.h>"),
    ("Lib/Render/Draw.cpp", '\n#include \\\n  "vendor/vendor.h"\n', 'Lib/Render/Draw.cpp:2: error: includes "vendor/vendor.h"'),
    # The third-party library's functions: only the library in front of it names them.
    ("Lib/Image/Pixels.cpp", "int vendor_open(void);\nint a = vendor_open();\n", None),
    ("Lib/Render/Draw.cpp", 'extern "C" int vendor_open(void);\n',
     "Lib/Render/Draw.cpp:1: error: names vendor_open, a function of the third-party library that library image "
     "stands in front of: only image calls it"),
    ("Lib/Render/Draw.cpp", "// vendor_open is image's to call\nint vendors_open = 0;\n", None),
    # A fence: only its own files include its header and third-party headers and write its names,
    # even inside their own library; a name given to the dynamic loader counts too.
    ("Lib/Image/Device.cpp", '#include "Lib/Image/DeviceTable.h"\n#include "DEV/dev.h"\nvoid f(DeviceTable& t) { t.devPlay(1); }\n',
     None),
    ("Lib/Image/Pixels.cpp", '#include "Lib/Image/DeviceTable.h"\n',
     "Lib/Image/Pixels.cpp:1: error: includes Lib/Image/DeviceTable.h, which only the files of device include "
     "(Lib/Image/Device.cpp, Lib/Image/DeviceTable.h)"),
    ("Lib/Image/Pixels.cpp", '#include "DeviceTable.h"\n', "which only the files of device include"),
    ("App/main.cpp", '#include "Lib/Image/DeviceTable.h"\n', "which only the files of device include"),
    ("Lib/Image/Pixels.cpp", '#include <DEV/dev.h>\n',
     "Lib/Image/Pixels.cpp:1: error: includes <DEV/dev.h>, a header of the third-party library that only the "
     "files of device include"),
    ("Lib/Image/Pixels.cpp", '#include "DEV/dev.h"\n', "that only the files of device include"),
    ("Lib/Image/Pixels.cpp", "struct Mine { void (*devPlay)(int); };\n",
     "Lib/Image/Pixels.cpp:1: error: names devPlay, which only the files of device may name"),
    ("Lib/Image/Pixels.cpp", 'void* p = dlsym(nullptr, "devPlay");\n', "names devPlay, which only the files of device"),
    ("Lib/Image/Pixels.cpp", "struct DeviceTable;\n", "names DeviceTable, which only the files of device"),
    ("Lib/Image/Pixels.cpp", "int device = 0, developer = 1; // devPlay\nint DeviceTables = 2;\n", None),
]


def run(checker, name, text):
    with tempfile.TemporaryDirectory() as work:
        files = {"Lib/Core/Object.cpp": "", "Lib/Mono/Script.cpp": ""}
        files.update(HEADERS)
        files[name] = text
        for path, body in files.items():
            os.makedirs(os.path.join(work, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(work, path), "w") as f:
                f.write(body)
        table = os.path.join(work, "owners.txt")
        with open(table, "w") as f:
            f.write(OWNERS)
        stamp = os.path.join(work, "checked")
        r = subprocess.run([sys.executable, checker, work, table, stamp], capture_output=True, text=True)
        return r.returncode, r.stderr, os.path.exists(stamp)


def main():
    checker = sys.argv[1]
    failures = 0
    for name, text, error in CASES:
        code, err, stamped = run(checker, name, text)
        if error is None:
            ok = code == 0 and stamped
        else:
            ok = code == 1 and error in err and not stamped
        if not ok:
            failures += 1
            print("FAIL %s %r: exit %d, stamp %s, stderr:\n%s" % (name, text, code, stamped, err))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
