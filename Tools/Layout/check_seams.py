#!/usr/bin/env python3
"""Fails when a seam is missing from the player's list or could be filled outside the composition root.

A seam's entries are listed once beside its table, as a macro taking the name of the macro to
apply to each entry (#define ZORVA_<NAME>(ENTRY), Runtime/Utilities/Seam.h). The player's list
(PlatformDependent/Linux/Composition/PlayerSeams.h) names every such table: from it come the
debug start-up check and the reset, so a table left out of it is a seam the check cannot see.

Only the composition root fills a table. The compiler holds most of that: the engine reads a
table through a const accessor, and the writable store behind it is reached only through names
the layout check keeps to the root. What is left to this check:
  - every listed table keeps its store in SeamStorage (ZORVA_SEAM_DECLARE beside the table,
    ZORVA_SEAM_STORAGE in one file) and no accessor hands out a writable table;
  - no cast takes the const away from a table where the cast names the table: a const_cast in a
    statement that names a table or calls its accessor, a C-style cast to a table reference or
    pointer, a reinterpret_cast or a cast to void* in a statement that takes the accessor's
    result's address, and a C-style cast of the address of the accessor's result or of one of
    its entries. A cast of a variable that holds the table, in a statement that names neither
    the table nor its accessor, is not seen;
  - no assignment to a table or an entry through its accessor, for the clearest message.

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

    if not listed:
        return problems
    names = sorted({table for table, _ in listed})
    tables = "|".join(names)

    # Every table's store is the one SeamStorage keeps; no accessor hands out a writable table.
    declared = re.compile(r"\bZORVA_SEAM_DECLARE\(\s*(?:\w+::)?(%s)\s*\)" % tables)
    stored = re.compile(r"\bZORVA_SEAM_STORAGE(?:_IN\(\s*\w+\s*,|\()\s*(%s)\s*\)" % tables)
    writable = re.compile(r"(?<!const )\b(%s)\s*&\s*(?:\w+::)?Get\1\s*\(" % tables)
    declarations = {}
    stores = {}
    for relative, text in sorted(texts.items()):
        for match in declared.finditer(text):
            declarations.setdefault(match.group(1), []).append(relative)
        for match in stored.finditer(text):
            stores.setdefault(match.group(1), []).append(relative)
        for match in writable.finditer(text):
            problems.append("%s:%d: Get%s hands out a writable table (the engine's accessor is const, and the "
                            "store is ZORVA_SEAM_STORAGE's)" % (relative, line_of(text, match.start()), match.group(1)))
    for table in names:
        if table not in declarations:
            problems.append("%s: no header declares the store of %s (ZORVA_SEAM_DECLARE beside the table)"
                            % (LIST, table))
        if len(stores.get(table, [])) != 1:
            problems.append("%s: %s needs its store defined once with ZORVA_SEAM_STORAGE, found %d"
                            % (LIST, table, len(stores.get(table, []))))

    # Outside the root: a cast that takes the const away, or an assignment through the accessor.
    getter = r"(?:\w+::)?Get(?:%s)\s*\(\s*\)" % tables
    table_name = re.compile(r"\b(?:%s)\b|%s" % (tables, getter))
    c_cast = re.compile(r"\(\s*(?:volatile\s+)?(?:\w+::)?(%s)\s*[&*]\s*\)" % tables)
    address_cast = re.compile(r"\breinterpret_cast\b|\(\s*(?:const\s+)?(?:volatile\s+)?void\s*\*\s*\)")
    # A C-style cast right before the address of a table or of one of its entries, to whatever
    # type: (void (**)())&GetTable().entry.
    cast_of_address = re.compile(r"\)\s*&\s*" + getter)
    fills = re.compile(r"\b(?:\w+::)?Get(%s)\(\)\s*(?:\.\s*\w+\s*)?=(?!=)\s*" % tables)
    for relative, text in sorted(texts.items()):
        if relative.startswith(ROOT_FOLDER):
            continue
        for start, statement in statements(text):
            if "const_cast" in statement and table_name.search(statement):
                problems.append("%s:%d: a const_cast of a seam table (only the composition root fills a table)"
                                % (relative, line_of(text, start)))
            writable_casts = list(c_cast.finditer(statement))
            for match in writable_casts:
                problems.append("%s:%d: a cast to a writable %s (only the composition root fills a table)"
                                % (relative, line_of(text, start), match.group(1)))
            if writable_casts:
                continue
            if (address_cast.search(statement) and re.search(r"&\s*" + getter, statement)) or \
                    cast_of_address.search(statement):
                problems.append("%s:%d: a cast of a seam table's address (only the composition root fills a table)"
                                % (relative, line_of(text, start)))
        for match in fills.finditer(text):
            problems.append("%s:%d: %s is filled outside the composition root"
                            % (relative, line_of(text, match.start()), match.group(1)))
    return problems


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def statements(text):
    """(offset of its first word, text) of every piece of the text between semicolons and braces,
    comments blanked."""
    text = re.sub(r"//[^\n]*|/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    start = 0
    for match in list(re.finditer(r"[;{}]", text)) + [None]:
        end = match.start() if match else len(text)
        piece = text[start:end]
        yield start + len(piece) - len(piece.lstrip()), piece
        if match:
            start = match.end()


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
