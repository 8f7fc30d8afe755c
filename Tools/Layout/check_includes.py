#!/usr/bin/env python3
"""Fails when a file includes a header of a library its own does not use, a header another
library keeps private, or a project header in angle brackets.

usage: check_includes.py <source root> <owners.txt> <stamp file>

owners.txt is written by the configure step from cmake/Layout.cmake:
  owner <name> <names it may include...>   ("*" for programs: anything of the project)
  file <path> <owner>                      every source and header under the layout roots
  generated <folder>/ <owner>              folders that exist only in the build tree
  private <header> <owner>                 headers only their own library may include
  wraps <prefix> <owner>                   third-party headers (<prefix...>) only that library
                                           may include: it stands in front of them
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    root, table, stamp = sys.argv[1:]
    allowed = {}
    owner_of = {}
    generated = []
    private = {}
    wrapped = []
    with open(table, encoding="utf-8") as f:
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
            elif words[0] == "private":
                private[words[1]] = words[2]
            elif words[0] == "wraps":
                wrapped.append((words[1], words[2]))

    def owner(path):
        if path in owner_of:
            return owner_of[path]
        for folder, o in generated:
            if path.startswith(folder):
                return o
        return None

    errors = []
    for path, mine in sorted(owner_of.items()):
        anything = "*" in allowed[mine]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted, bracketed = m.group(1), m.group(2)
                if bracketed is not None:
                    for prefix, wrapper in wrapped:
                        if bracketed.startswith(prefix) and wrapper != mine:
                            errors.append("%s:%d: error: includes <%s>, a header of the third-party library that "
                                          "library %s stands in front of: only %s includes it"
                                          % (path, lineno, bracketed, wrapper, wrapper))
                    # The compiler looks for an angle-bracket name on the include path only, so
                    # only a name from the source root can be a project header.
                    theirs = owner(os.path.normpath(bracketed))
                    if theirs is not None:
                        errors.append("%s:%d: error: includes <%s> of library %s in angle brackets: project "
                                      "headers are included in quotes" % (path, lineno, bracketed, theirs))
                    continue
                target = quoted
                theirs = owner(target)
                if theirs is None:
                    # A header named relative to the including file.
                    target = os.path.normpath(os.path.join(os.path.dirname(path), quoted))
                    theirs = owner(target)
                if target in private and private[target] != mine:
                    errors.append("%s:%d: error: includes %s, which library %s keeps to itself"
                                  % (path, lineno, quoted, private[target]))
                    continue
                if theirs is not None and not anything and theirs not in allowed[mine]:
                    errors.append("%s:%d: error: includes %s of library %s, which library %s does not use "
                                  "(%s may include: %s)" % (path, lineno, quoted, theirs, mine, mine,
                                                            " ".join(sorted(allowed[mine]))))
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        sys.stderr.write("A library includes only its own headers and those of the libraries it uses, not one "
                         "another library keeps private nor a third-party header another library wraps, and "
                         "project headers in quotes (cmake/Layout.cmake).\n")
        return 1
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("%d files checked\n" % len(owner_of))
    return 0


if __name__ == "__main__":
    sys.exit(main())
