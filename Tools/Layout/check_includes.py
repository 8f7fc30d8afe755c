#!/usr/bin/env python3
"""Fails when a file includes a header of a library its own does not use, a header another
library keeps private, a project header in angle brackets, a third-party header another library
stands in front of, or anything a fence keeps to its own files; and when a file names a function
of a third-party library another library stands in front of, or a name a fence keeps.

usage: check_includes.py <source root> <owners.txt> <stamp file>

owners.txt is written by the configure step from cmake/Layout.cmake:
  owner <name> <names it may include...>   ("*" for programs: anything of the project)
  file <path> <owner>                      every source and header under the layout roots
  generated <folder>/ <owner>              folders that exist only in the build tree
  private <header> <owner>                 headers only their own library may include
  wraps <prefix> <owner>                   third-party headers (<prefix...>) only that library
                                           may include: it stands in front of them
  calls <name> <owner>                     a name of that third-party library's functions:
                                           only that library may write it
  fence <name> file <path>                 a file inside the fence
  fence <name> header <header>             a project header only the fence's files may include
  fence <name> wraps <prefix>              a third-party header only the fence's files may include
  fence <name> calls <name>                a name only the fence's files may write

A third-party header is fenced however it is written: in angle brackets or in quotes, and by a
path that leads to it from elsewhere. A name is one identifier, or with a "*" at its end every
identifier that starts with it: when the part before the "*" ends in a letter, the identifier
goes on with anything but a lower-case letter (al* matches alSourcePlay, not alpha; enet_*
matches enet_host_create). Names are looked for outside comments, in string
literals too (a name given to the dynamic loader is a call all the same).
"""
import os
import re
import sys

DIRECTIVE = re.compile(r'^\s*#\s*(?:include|include_next|import)\b\s*(.*)$')
OPERAND = re.compile(r'"([^"]+)"|<([^>]+)>')
DEFINE = re.compile(r'^\s*#\s*define\s+(\w+)\s+(?:"([^"]+)"|<([^>]+)>)\s*$')
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


# One token the preprocessor treats apart: a backslash-newline, a line comment (which a
# backslash-newline carries on), a block comment (to its end or the file's), a string or
# character literal (to its quote or the line's end; a backslash takes the character after it).
TOKEN = re.compile(r'\\\n|//(?:[^\n\\]|\\\n|\\(?!\n))*|/\*(?:[\s\S]*?\*/|[\s\S]*)'
                   r'|"(?:[^"\\\n]|\\[\s\S]?)*["\n]?|\'(?:[^\'\\\n]|\\[\s\S]?)*[\'\n]?')


def _blank(m):
    t = m.group(0)
    if t == "\\\n":
        return "\0"  # a joined line, put back as a newline after the logical line
    if t.startswith("//"):
        return "\0" * t.count("\\\n")
    if t.startswith("/*"):
        return " " + "\0" * t.count("\n")
    return t


def strip_comments(text):
    """The text with its comments blanked out (newlines kept) and backslash-newlines joined into
    the line they continue (the line keeps its number: the joined lines are kept as blank lines
    after it), as the preprocessor sees it."""
    lines = []
    for line in TOKEN.sub(_blank, text).split("\n"):
        lines.append(line.replace("\0", ""))
        lines.extend([""] * line.count("\0"))
    return lines


def name_matches(name, pattern):
    if not pattern.endswith("*"):
        return name == pattern
    prefix = pattern[:-1]
    if not name.startswith(prefix):
        return False
    rest = name[len(prefix):]
    return not prefix[-1].isalpha() or rest == "" or not rest[0].islower()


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
    calls = []
    fence_files = {}
    fenced_headers = {}
    fenced_wraps = []
    fenced_calls = []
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
            elif words[0] == "calls":
                calls.append((words[1], words[2]))
            elif words[0] == "fence":
                fence, kind, value = words[1:4]
                fence_files.setdefault(fence, set())
                if kind == "file":
                    fence_files[fence].add(value)
                elif kind == "header":
                    fenced_headers[value] = fence
                elif kind == "wraps":
                    fenced_wraps.append((value, fence))
                elif kind == "calls":
                    fenced_calls.append((value, fence))

    def owner(path):
        if path in owner_of:
            return owner_of[path]
        for folder, o in generated:
            if path.startswith(folder):
                return o
        return None

    def fence_files_text(fence):
        return ", ".join(sorted(fence_files[fence]))

    def third_party_names(name):
        # The names the compiler may find the header by: the name itself and, for a path that
        # climbs out of its folder or starts at the file system's root, every tail of it.
        names = [name]
        parts = name.split("/")
        if name.startswith("/") or ".." in parts:
            names += ["/".join(parts[i:]) for i in range(1, len(parts))]
        return names

    def project_header(path, name):
        """The project file an include names, or None for a header from elsewhere."""
        candidates = [name, os.path.normpath(os.path.join(os.path.dirname(path), name))]
        candidates += third_party_names(name)[1:]
        for c in candidates:
            if owner(os.path.normpath(c)) is not None:
                return os.path.normpath(c)
        return None

    errors = []
    # Which libraries and fences keep a name, by name: the same few thousand identifiers come back
    # in every file, and matching each against every pattern each time is most of the run.
    keepers = {}
    for path, mine in sorted(owner_of.items()):
        anything = "*" in allowed[mine]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = strip_comments(f.read())
        macros = {}
        for lineno, line in enumerate(lines, 1):
            d = DEFINE.match(line)
            if d:
                macros[d.group(1)] = (d.group(2), d.group(3))
            m = DIRECTIVE.match(line)
            if not m:
                continue
            operand = m.group(1).strip()
            o = OPERAND.match(operand)
            if o:
                quoted, bracketed = o.group(1), o.group(2)
            elif operand in macros:
                quoted, bracketed = macros[operand]
            elif anything:
                # A program may include a header named by a third-party macro (FreeType's
                # FT_FREETYPE_H); a library has no need to.
                continue
            else:
                errors.append("%s:%d: error: includes %s, a header named by a macro this check cannot follow: name "
                              "the header" % (path, lineno, operand))
                continue
            name = quoted if quoted is not None else bracketed
            shown = '"%s"' % name if quoted is not None else "<%s>" % name
            target = project_header(path, name)
            if target is None:
                # A header from outside the project, in quotes or in angle brackets.
                for candidate in third_party_names(name):
                    for prefix, wrapper in wrapped:
                        if candidate.startswith(prefix) and wrapper != mine:
                            errors.append("%s:%d: error: includes %s, a header of the third-party library that "
                                          "library %s stands in front of: only %s includes it"
                                          % (path, lineno, shown, wrapper, wrapper))
                    for prefix, fence in fenced_wraps:
                        if candidate.startswith(prefix) and path not in fence_files[fence]:
                            errors.append("%s:%d: error: includes %s, a header of the third-party library that "
                                          "only the files of %s include (%s)"
                                          % (path, lineno, shown, fence, fence_files_text(fence)))
                continue
            if bracketed is not None:
                # The compiler looks for an angle-bracket name on the include path only, so
                # only a name from the source root can be a project header.
                theirs = owner(os.path.normpath(bracketed))
                if theirs is not None:
                    errors.append("%s:%d: error: includes <%s> of library %s in angle brackets: project "
                                  "headers are included in quotes" % (path, lineno, bracketed, theirs))
                continue
            theirs = owner(target)
            if target in fenced_headers and path not in fence_files[fenced_headers[target]]:
                fence = fenced_headers[target]
                errors.append("%s:%d: error: includes %s, which only the files of %s include (%s)"
                              % (path, lineno, quoted, fence, fence_files_text(fence)))
                continue
            if target in private and private[target] != mine:
                errors.append("%s:%d: error: includes %s, which library %s keeps to itself"
                              % (path, lineno, quoted, private[target]))
                continue
            if theirs is not None and not anything and theirs not in allowed[mine]:
                errors.append("%s:%d: error: includes %s of library %s, which library %s does not use "
                              "(%s may include: %s)" % (path, lineno, quoted, theirs, mine, mine,
                                                        " ".join(sorted(allowed[mine]))))
        for lineno, line in enumerate(lines, 1):
            if DIRECTIVE.match(line):
                continue
            for word in set(IDENTIFIER.findall(line)):
                kept = keepers.get(word)
                if kept is None:
                    kept = keepers[word] = ([w for p, w in calls if name_matches(word, p)],
                                            [f for p, f in fenced_calls if name_matches(word, p)])
                for wrapper in kept[0]:
                    if wrapper != mine:
                        errors.append("%s:%d: error: names %s, a function of the third-party library that library "
                                      "%s stands in front of: only %s calls it" % (path, lineno, word, wrapper, wrapper))
                for fence in kept[1]:
                    if path not in fence_files[fence]:
                        errors.append("%s:%d: error: names %s, which only the files of %s may name (%s)"
                                      % (path, lineno, word, fence, fence_files_text(fence)))
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        sys.stderr.write("A library includes only its own headers and those of the libraries it uses, not one "
                         "another library keeps private nor a third-party header another library wraps, and "
                         "project headers in quotes; what a fence keeps, only its own files include or name "
                         "(cmake/Layout.cmake).\n")
        return 1
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("%d files checked\n" % len(owner_of))
    return 0


if __name__ == "__main__":
    sys.exit(main())
