#!/usr/bin/env python3
"""Compiles every source of a compile database on its own, syntax only (-fsyntax-only in place
of the object file), several at a time. A source that two targets compile with the same flags
is compiled once. Prints the compiler's messages and the name of each source that does not
compile and exits 1 when there is any; exits 2 when the database names no source.

    compile_alone.py <compile_commands.json> [-j jobs] [--only substring]...
                     [--skip-units-of <compile_commands.json>]...

--skip-units-of leaves out the sources that another configuration's database compiles as
translation units of their own: a batched build that has run compiled those alone already.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def syntax_only(arguments):
    """The compile command without its object file, checking syntax and semantics only."""
    out = []
    skip = False
    for arg in arguments:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg.startswith("-o") and len(arg) > 2:
            continue
        # The dependency file is written beside the object file, which is not made.
        if arg in ("-MD", "-MMD"):
            continue
        if arg in ("-MF", "-MT", "-MQ"):
            skip = True
            continue
        out.append("-fsyntax-only" if arg == "-c" else arg)
    return out


def source_key(database, source):
    """A source as two databases can share it: a file the build writes by its path in the build
    folder, any other by its real path."""
    build = os.path.realpath(os.path.dirname(os.path.abspath(database)))
    path = os.path.realpath(source)
    if path.startswith(build + os.sep):
        return "build:" + os.path.relpath(path, build)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("database")
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("--only", action="append", default=[],
                        help="check only sources whose path contains this text (repeatable)")
    parser.add_argument("--skip-units-of", action="append", default=[], metavar="DATABASE",
                        help="leave out the sources this database compiles on their own (repeatable)")
    options = parser.parse_args()

    with open(options.database) as f:
        entries = json.load(f)
    compiled_alone = set()
    for other in options.skip_units_of:
        with open(other) as f:
            compiled_alone.update(source_key(other, entry["file"]) for entry in json.load(f))
    checks = {}
    skipped = set()
    for entry in entries:
        source = entry["file"]
        if source_key(options.database, source) in compiled_alone:
            skipped.add(source)
            continue
        if options.only and not any(part in source for part in options.only):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        command = syntax_only(arguments)
        checks.setdefault((source, tuple(command)), entry["directory"])
    if not checks:
        print(f"{options.database}: no source to compile", file=sys.stderr)
        return 2

    def run(item):
        (source, command), directory = item
        result = subprocess.run(list(command), cwd=directory, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        return source, result.returncode, result.stdout

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for source, status, output in pool.map(run, sorted(checks.items())):
            if status != 0:
                failed.append(source)
                sys.stdout.write(output)
                print(f"*** does not compile on its own: {source}", flush=True)
    sources = len({source for source, _ in checks})
    if failed:
        print(f"\n{len(failed)} of {sources} sources do not compile on their own:")
        for source in sorted(set(failed)):
            print(f"  {source}")
        return 1
    print(f"All {sources} sources compile on their own ({len(checks)} compile commands; "
          f"{len(skipped)} more compiled alone by the builds).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
