#!/usr/bin/env python3
"""Gives every test source its suite: the test executable of one library.

usage: test_suites.py <source root> <owners.txt> <suites.cmake> <runtime libraries, lowest first, comma-separated>
                      [--check <stamp>] [--needs <test file>=<library>[,<library>...]]... [--skip <test file>]...
                      [--own <library>]...

A test file runs in the suite of the lowest library that may use every library whose
headers it includes (directly, or through the test support headers under Tests/), so it
links only that library and the ones below it; a tool library's header counts as the
libraries that tool library sits on. A test that needs a library at run time
without including any of its headers (its registrations, say) names it with --needs. A
support source (Tests/<path>.cpp beside a Tests/<path>.h that a test includes) goes into
every suite that has a test including its header (or a header its support sources include). Files given with --skip belong to an
executable of their own. A library given with --own (one that sits on top of the others, which
would otherwise take every test whose libraries sit beside each other) runs only the tests
that include its headers or name it with --needs.

Without --check the suites are written to <suites.cmake> (only when they changed), as
  set(ZORVA_TEST_SUITE_<library> <absolute test source>...)
  set(ZORVA_TEST_USES_<library> <support header the suite's tests include>...)
  set(ZORVA_TEST_LINK_<library> <library beside it that a test of the suite also includes>...)
With --check the build compares the suites of the current sources with that file: when a
test's includes moved it to another suite the file is rewritten, which makes the next build
configure again, and the check fails saying so.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
NOT_TESTS = ("Tests/Common/", "Tests/Data/", "Tests/Fuzz/")


def read_table(path):
    allowed, owner_of, generated = {}, {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "owner":
                allowed[words[1]] = set(words[2:])
            elif words[0] == "file":
                owner_of[words[1]] = words[2]
            elif words[0] == "generated":
                generated.append((words[1], words[2]))
    return allowed, owner_of, generated


class Scanner:
    def __init__(self, root, owner_of, generated):
        self.root, self.owner_of, self.generated = root, owner_of, generated
        self.cache = {}

    def owner(self, path):
        if path in self.owner_of:
            return self.owner_of[path]
        for folder, o in self.generated:
            if path.startswith(folder):
                return o
        return None

    def scan(self, path):
        """The libraries a test file reaches and the support headers it includes."""
        if path in self.cache:
            return self.cache[path]
        self.cache[path] = (set(), set())
        libraries, support = set(), set()
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                for target in (m.group(1), os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))):
                    o = self.owner(target)
                    if o is not None:
                        libraries.add(o)
                        break
                    if target.startswith("Tests/") and os.path.isfile(os.path.join(self.root, target)):
                        support.add(target)
                        more_libraries, more_support = self.scan(target)
                        libraries |= more_libraries
                        support |= more_support
                        break
        self.cache[path] = (libraries, support)
        return libraries, support


def suites(root, table, order, needs, skip, own=()):
    allowed, owner_of, generated = read_table(table)
    scanner = Scanner(root, owner_of, generated)
    tests = []
    for folder, dirs, files in os.walk(os.path.join(root, "Tests")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.relpath(os.path.join(folder, name), root)
            if not name.endswith(".cpp") or path.startswith(NOT_TESTS) or path == "Tests/TestMain.cpp":
                continue
            if os.path.isfile(os.path.join(root, path[:-4] + ".h")):
                continue  # a support source: it follows the tests that include its header
            if path in skip:
                continue
            tests.append(path)

    members, uses, links = {}, {}, {}
    errors = []
    for path in tests:
        libraries, support = scanner.scan(path)
        libraries, support = set(libraries), set(support)
        # A support source may use support headers of its own (whose sources come along too).
        pending = list(support)
        while pending:
            source = pending.pop()[:-2] + ".cpp"
            if os.path.isfile(os.path.join(root, source)):
                more_libraries, more_support = scanner.scan(source)
                libraries |= more_libraries
                pending += sorted(more_support - support)
                support |= more_support
        if path in needs:
            libraries |= set(needs[path].split(","))
        reached = sorted(libraries)
        for tool in [lib for lib in libraries if lib not in order]:
            libraries.discard(tool)
            libraries |= allowed.get(tool, {"*"}) - {tool}
        candidates = [lib for lib in order if lib not in own or lib in libraries]
        suite = next((lib for lib in candidates if libraries <= allowed[lib]), None)
        if suite is None and libraries and libraries <= set(order):
            # Libraries beside each other (no library uses them all): the executable of the
            # highest of them, which links the others too.
            suite = max(libraries, key=order.index)
            links.setdefault(suite, set()).update(libraries - allowed[suite])
        if suite is None:
            errors.append("%s: no library may use all of %s" % (path, " ".join(reached)))
            continue
        members.setdefault(suite, set()).add(path)
        uses.setdefault(suite, set()).update(support)
        for header in support:
            source = header[:-2] + ".cpp"
            if os.path.isfile(os.path.join(root, source)):
                members[suite].add(source)
    return members, uses, links, errors



def render(members, uses, links, order, root):
    out = ["# Written by Tools/Layout/test_suites.py from the test sources' includes.\n"]
    for lib in order:
        files = sorted(members.get(lib, ()))
        out.append("set(ZORVA_TEST_SUITE_%s%s)\n" % (lib, "".join("\n  " + os.path.join(root, f) for f in files)))
        out.append("set(ZORVA_TEST_USES_%s%s)\n" % (lib, "".join("\n  " + h for h in sorted(uses.get(lib, ())))))
        out.append("set(ZORVA_TEST_LINK_%s%s)\n" % (lib, "".join(" " + l for l in sorted(links.get(lib, ())))))
    return "".join(out)


def main():
    args = sys.argv[1:]
    check = None
    needs, skip, own, positional = {}, set(), set(), []
    while args:
        a = args.pop(0)
        if a == "--check":
            check = args.pop(0)
        elif a == "--needs":
            path, _, lib = args.pop(0).partition("=")
            needs[path] = lib
        elif a == "--skip":
            skip.add(args.pop(0))
        elif a == "--own":
            own.add(args.pop(0))
        else:
            positional.append(a)
    if len(positional) != 4:
        sys.stderr.write(__doc__)
        return 2
    root, table, out, order = positional
    order = order.split(",")
    members, uses, links, errors = suites(root, table, order, needs, skip, own)
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        return 1
    text = render(members, uses, links, order, os.path.abspath(root))
    old = open(out, encoding="utf-8").read() if os.path.exists(out) else None
    if text != old:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
        if check:
            sys.stderr.write("A test's includes moved it to another test executable (%s): build again, "
                             "the configure step runs first.\n" % out)
            return 1
    if check:
        with open(check, "w", encoding="utf-8") as f:
            f.write("%d test files placed\n" % len(set().union(*members.values())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
