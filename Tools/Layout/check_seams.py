#!/usr/bin/env python3
"""Fails when a seam is missing from the player's list or installed outside the composition root.

A seam's entries are listed once beside its table, as a macro taking the name of the macro to
apply to each entry (#define ZORVA_<NAME>(ENTRY), Runtime/Utilities/Seam.h). The player's list
(PlatformDependent/Linux/Composition/PlayerSeams.h) names every such table: from it come the
debug start-up check and the reset, so a table left out of it is a seam the check cannot see.
Only the composition root fills a table; elsewhere a table may only be put back on its
defaults (Get<Table>() = GetDefault<Table>()).

usage: check_seams.py <source root>
"""
import os
import re
import sys

LIST = "PlatformDependent/Linux/Composition/PlayerSeams.h"
ROOT_FOLDER = "PlatformDependent/Linux/Composition/"
ENGINE_FOLDERS = ("Runtime", "PlatformDependent", "External")

ENTRY_LIST = re.compile(r"^\s*#\s*define\s+(ZORVA_[A-Z0-9_]+)\(ENTRY\)", re.M)
LISTED = re.compile(r"\bSEAM\(\s*(\w+)\s*,\s*(ZORVA_[A-Z0-9_]+)\s*\)")


def engine_files(root):
    for folder in ENGINE_FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(base, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check(root):
    problems = []
    defined = {}
    texts = {}
    for relative, path in engine_files(root):
        text = read(path)
        texts[relative] = text
        for name in ENTRY_LIST.findall(text):
            defined.setdefault(name, relative)

    list_path = os.path.join(root, LIST)
    if not os.path.exists(list_path):
        return ["%s: the player's seam list is missing" % LIST]
    listed = LISTED.findall(read(list_path))
    listed_lists = {entries for _, entries in listed}
    for name, where in sorted(defined.items()):
        if name not in listed_lists:
            problems.append("%s: seam %s is not in the player's list (%s)" % (where, name, LIST))
    for table, entries in listed:
        if entries not in defined:
            problems.append("%s: SEAM(%s, %s) names a list no header defines" % (LIST, table, entries))

    # Filling a table or one of its entries anywhere but the root.
    if not listed:
        return problems
    tables = "|".join(sorted({table for table, _ in listed}))
    fills = re.compile(r"\b(?:\w+::)?Get(%s)\(\)\s*(?:\.\s*\w+\s*)?=(?!=)\s*" % tables)
    for relative, text in sorted(texts.items()):
        if relative.startswith(ROOT_FOLDER):
            continue
        for match in fills.finditer(text):
            table = match.group(1)
            if re.match(r"(?:\w+::)?GetDefault%s\(\)" % table, text[match.end():]):
                continue
            line = text.count("\n", 0, match.start()) + 1
            problems.append("%s:%d: %s is filled outside the composition root" % (relative, line, table))
    return problems


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
