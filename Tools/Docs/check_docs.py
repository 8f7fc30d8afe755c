#!/usr/bin/env python3
"""Fails when README.md or a document under docs/ names a path, script option, CMake option,
build target or CTest name that no longer exists.

usage: check_docs.py <source root> [--build <build folder> [--ctest <ctest>] [--ninja <ninja>]]
                     [<document>...]

Documents default to README.md and docs/*.md. What is looked at, and only there (prose is never
guessed at, except for a path from the root):
  - code: `spans`, fenced blocks and indented blocks;
  - a path from the source root, in code or in prose: a word whose first part is a top-level
    entry of the repository (Runtime/..., Tests/..., scripts/..., .ci/run) must name a file or
    folder, or the stem of files ("Runtime/Misc/GuiManager"); "<...>" and "*" stand for any part
    of a name. A path ending in what a game's build makes (.dll, .exe, .mdb, .app) is the game's
    (Managed/MyGame.dll of a game's data folder), and in a code line that is neither a command of
    the repository nor one of the common shell programs (grep, env, ctest...) paths are not
    looked for;
  - a path under build/<config>/: when <config> is the build folder's own configuration or the
    placeholder, something the build folder holds or its build makes (an output of ninja's target
    list, made yet or not); else (another configuration's outputs) every part of it must be a
    folder of the source tree or a name the CMake files or scripts write; <config> itself must be
    a folder a script or CMake file makes;
  - a bare name of a source, header or script in code ("PlayerSeams.h", "with_xvfb.sh"): a file
    of that name in the repository, the build folder or the build's outputs, a header the system
    installs (/usr/include), or a name the CMake files or scripts write;
  - a command in code whose first word is a script of the repository or a program of the build:
    the script exists and every option after it ("--batch") is written in the script (for a
    program, in the sources), and every -D<NAME>=<value> is a CMake option or cache variable;
    commands joined by && ; | run in the folder an earlier "cd" of the same code went to, and
    a line ending in a backslash goes on in the next;
  - ZORVA_<NAME> in code: written somewhere in the sources, CMake files or scripts ("<...>"
    leaves only what comes before it to be found);
  - a target name in code (zorva-*, test_*, bench_*, fuzz_*, replay_*): a target of the build
    folder or one the CMake files define (literally, or as <prefix>${name} over the sources
    beside them);
  - another lower-case name with an underscore in code ("seam_list"): a CTest name or target of
    the build folder, a CMake function, or an identifier of the C, C++, C# or Python sources;
  - a link to a file of the repository, and its #anchor (a heading of that document).

A problem prints "document:line: message"; the exit status is 1 when there is any.
"""
import argparse
import fnmatch
import glob
import os
import re
import subprocess
import sys

SOURCE_EXTENSIONS = (".cpp", ".c", ".h", ".cs", ".py")
TEXT_EXTENSIONS = (".cmake", ".sh", ".py", ".txt")
# Bare names of the project's own sources and scripts; a game's files (.cs, .dll, .txt) are the
# user's to name.
FILE_NAME = re.compile(r"^[A-Za-z0-9_.<>*-]+\.(?:h|cpp|c|py|sh|cmake)$")
# What a game's build makes (assemblies, symbols, bundles): a path ending so is the game's own
# unless it is under build/.
GAME_FILE = re.compile(r"\.(?:dll|exe|mdb|app)/?$")
# Programs whose arguments in a code line are looked at for paths.
SHELL_PROGRAMS = {"grep", "cat", "ls", "env", "ctest", "cmake", "python3", "python", "sed", "head", "tail", "ninja",
                  "strings", "timeout", "diff", "find", "cp", "mv", "rm", "mkdir", "bash", "sh", "gdb", "less"}
TARGET = re.compile(r"^(?:zorva-[a-z0-9<>-]+|(?:test|bench|fuzz|replay)_[A-Za-z0-9_<>]+)$")
SNAKE = re.compile(r"^[a-z][a-z0-9]*(?:_(?:[a-z0-9]+|<[a-z]+>))+$")
ZORVA_NAME = re.compile(r"\bZORVA_[A-Z0-9_]*(?:<[A-Za-z]+>)?[A-Z0-9_]*")
CMAKE_DEFINE = re.compile(r"^-D([A-Z][A-Z0-9_]*)=(\S*)$")
PLACEHOLDER = re.compile(r"<[^<>\s]*>")
SPAN = re.compile(r"`([^`]+)`")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CONFIGS_IN_SCRIPTS = re.compile(r"\bbuild/([a-z]+)\b")


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def slug(heading):
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def pattern_of(text):
    """A glob for a documented name: placeholders and "*" stand for any part of a name."""
    return PLACEHOLDER.sub("*", text)


def regex_of(text):
    parts = re.split(r"(<[^<>\s]*>|\*)", text)
    return re.compile("^" + "".join(".+" if p.startswith("<") or p == "*" else re.escape(p) for p in parts) + "$")


class Repository:
    def __init__(self, root, build, ctest, ninja):
        self.root = root
        self.build = build
        self.top = set(os.listdir(root)) - {"build", ".git"}
        self.files = []
        self.folders = set()
        for base, dirs, names in os.walk(root):
            rel = os.path.relpath(base, root)
            if rel == ".":
                dirs[:] = [d for d in dirs if d not in ("build", ".git")]
            else:
                self.folders.add(os.path.basename(base))
            for name in names:
                self.files.append(os.path.normpath(os.path.join(rel, name)))
        self.file_names = {os.path.basename(f) for f in self.files}
        self.cmake_text = "\n".join(read(os.path.join(root, f)) for f in self.files
                                    if os.path.basename(f) == "CMakeLists.txt" or f.endswith(".cmake"))
        self.script_text = "\n".join(read(os.path.join(root, f)) for f in self.files
                                     if f.startswith(("scripts" + os.sep, ".ci" + os.sep)) or f.endswith(".sh"))
        self.written = self.cmake_text + "\n" + self.script_text
        source_text = "\n".join(read(os.path.join(root, f)) for f in self.files if f.endswith(SOURCE_EXTENSIONS))
        self.identifiers = set(re.findall(r"[A-Za-z_]\w*", source_text))
        self.everything = source_text + "\n" + self.written
        self.cmake_options = set(re.findall(r"\boption\(\s*([A-Z][A-Z0-9_]*)", self.cmake_text))
        self.cmake_options |= set(re.findall(r"\bset\(\s*([A-Z][A-Z0-9_]*)\s[^)]*\bCACHE\b", self.cmake_text))
        # CMake's commands and the project's functions, as the files call them.
        self.cmake_functions = set(re.findall(r"\b(\w+)\(", self.cmake_text))
        self.defined_tests = set(re.findall(r"\badd_test\(\s*NAME\s+([\w-]+)", self.cmake_text))
        self.defined_targets = set(re.findall(
            r"\b(?:add_executable|add_library|add_custom_target|zorva_program|zorva_tool_library|zorva_subsystem)"
            r"\(\s*([\w.+-]+)", self.cmake_text))
        # Targets named after their sources: add_executable(bench_${n} ...) over *.cpp beside it.
        self.target_families = []
        for f in self.files:
            if os.path.basename(f) != "CMakeLists.txt":
                continue
            for prefix in re.findall(r"\badd_executable\(\s*([\w-]+?)\$\{", read(os.path.join(root, f))):
                self.target_families.append((prefix, os.path.dirname(f)))
        self.config = None
        self.built_targets = set()
        self.build_outputs = []
        self.ctest_names = set()
        if build:
            # A build folder is named after its configuration (build/debug, build/release).
            self.config = os.path.basename(os.path.normpath(build))
            if ninja and os.path.exists(os.path.join(build, "build.ninja")):
                out = run([ninja, "-C", build, "-t", "targets", "all"])
                for line in out.splitlines():
                    name = line.split(":", 1)[0].strip()
                    self.built_targets.add(name)
                    self.built_targets.add(os.path.basename(name))
                    # What the build makes, whether or not it has made it yet.
                    if os.path.isabs(name):
                        name = os.path.relpath(name, build)
                    if not name.startswith(".."):
                        self.build_outputs.append(name)
            if ctest:
                out = run([ctest, "-N"], cwd=build)
                self.ctest_names = set(re.findall(r"Test\s+#\d+:\s+(\S+)", out))

    # ---- what exists ----

    def source_path_exists(self, path):
        pattern = pattern_of(path.rstrip("/"))
        if glob.glob(os.path.join(self.root, pattern)):
            return True
        # A stem: the files of that name with any extension.
        return bool(glob.glob(os.path.join(self.root, pattern + ".*")))

    def build_path_exists(self, config, rest):
        if self.build and config in (self.config, None):
            pattern = pattern_of(rest.rstrip("/"))
            if not rest or glob.glob(os.path.join(self.build, pattern)) or \
                    glob.glob(os.path.join(self.build, pattern + ".*")):
                return True
            if any(fnmatch.fnmatchcase(o, pattern) or fnmatch.fnmatchcase(o, pattern + "/*")
                   for o in self.build_outputs):
                return True
            if config == self.config:
                return False
        # Another configuration's outputs: each part a folder of the source tree or a name
        # the CMake files or scripts write.
        for part in [p for p in rest.split("/") if p]:
            if PLACEHOLDER.fullmatch(part) or part in self.folders:
                continue
            literal = PLACEHOLDER.split(part)
            if not all(piece in self.written for piece in literal if piece):
                return False
        return True

    def known_config(self, name):
        return name in self.written and (re.search(r"\b%s\)" % re.escape(name), self.script_text) is not None or
                                         "build/" + name in self.written)

    def file_name_exists(self, name):
        rx = regex_of(name)
        if any(rx.match(n) for n in self.file_names):
            return True
        # A header of a library the system installs.
        if glob.glob(os.path.join("/usr/include", pattern_of(name))) or \
                glob.glob(os.path.join("/usr/include", "*", pattern_of(name))):
            return True
        if any(rx.match(os.path.basename(o)) for o in self.build_outputs):
            return True
        if self.build:
            for base, _, names in os.walk(self.build):
                if any(rx.match(n) for n in names):
                    return True
        literal = [p for p in PLACEHOLDER.split(name) if p]
        return all(p in self.written for p in literal) and bool(literal)

    def target_exists(self, name):
        rx = regex_of(name)
        if any(rx.match(t) for t in self.built_targets | self.defined_targets):
            return True
        for prefix, folder in self.target_families:
            if name.startswith(prefix):
                stem = pattern_of(name[len(prefix):])
                # Without a build folder, names made from other lists (libraries) are not known.
                if glob.glob(os.path.join(self.root, folder, stem + ".c*")) or self.build is None:
                    return True
        return False

    def snake_name_exists(self, name):
        rx = regex_of(name)
        names = (self.ctest_names | self.defined_tests | self.built_targets | self.defined_targets |
                 self.cmake_functions)
        if any(rx.match(n) for n in names):
            return True
        if "<" in name:
            return any(rx.match(n) for n in self.identifiers)
        # Without a build folder the CTest names made in loops (shards) are not known.
        return name in self.identifiers or self.build is None

    def zorva_name_exists(self, name):
        literal = PLACEHOLDER.split(name)[0]
        return re.search(re.escape(literal), self.everything) is not None

    def script(self, word):
        if "/" not in word or word.split("/")[0] not in self.top:
            return None
        path = os.path.join(self.root, word)
        return path if os.path.isfile(path) else None


def run(command, cwd=None):
    try:
        return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""


class Checker:
    def __init__(self, repo):
        self.repo = repo
        self.problems = []

    def problem(self, where, text):
        self.problems.append("%s: %s" % (where, text))

    def check_path(self, where, word):
        word = word.rstrip(".,;:)")
        parts = word.split("/")
        if parts[0] == "build" and len(parts) > 1:
            config = parts[1]
            rest = "/".join(parts[2:])
            if PLACEHOLDER.fullmatch(config):
                config = None
            elif not self.repo.known_config(config):
                self.problem(where, "names %s: no script or CMake file makes a build/%s folder" % (word, config))
                return
            if not self.repo.build_path_exists(config, rest):
                self.problem(where, "names %s, which the build does not make" % word)
            return
        if parts[0] not in self.repo.top or len(parts) < 2 and not word.endswith("/"):
            return
        if not self.repo.source_path_exists(word):
            self.problem(where, "names %s, which does not exist" % word)

    def is_path(self, word):
        first = word.split("/")[0]
        if first != "build" and GAME_FILE.search(word):
            return False
        return "/" in word and (first in self.repo.top or first == "build")

    def check_token(self, where, token):
        """One word of code that is not a command."""
        if self.is_path(token):
            self.check_path(where, token)
            return
        for name in ZORVA_NAME.findall(token):
            if not self.repo.zorva_name_exists(name):
                self.problem(where, "names %s, which nothing defines or reads" % name)
        m = CMAKE_DEFINE.match(token)
        if m:
            self.check_define(where, m.group(1))
            return
        if FILE_NAME.match(token) and not self.repo.file_name_exists(token):
            self.problem(where, "names the file %s, which is neither in the repository nor made by the build" % token)
            return
        if TARGET.match(token):
            if not self.repo.target_exists(token):
                self.problem(where, "names the target %s, which the build does not define" % token)
            return
        if SNAKE.match(token) and not self.repo.snake_name_exists(token):
            self.problem(where, "names %s: no test, target, CMake function or identifier of that name" % token)

    def check_define(self, where, name):
        if name.startswith(("ZORVA_", "CMAKE_")) and name not in self.repo.cmake_options and \
                not name.startswith("CMAKE_"):
            self.problem(where, "names the CMake option %s, which no CMake file defines" % name)

    def resolve(self, word, cwd):
        """A word of a command run in cwd (a folder from the root, or None), as a path from the root."""
        word = word.strip("'\"")
        if not cwd or word.startswith(("/", "$", "~", "-")) or "=" in word or "/" not in word and "." not in word:
            return word
        joined = os.path.normpath(os.path.join(cwd, word))
        return word if joined.startswith("..") else joined

    def check_command(self, where, words, cwd=None):
        """A command line: leading VAR=value words, then the program and its arguments."""
        while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
            for name in ZORVA_NAME.findall(words[0]):
                if not self.repo.zorva_name_exists(name):
                    self.problem(where, "names %s, which nothing defines or reads" % name)
            words = words[1:]
        if not words:
            return False
        program = self.resolve(words[0], cwd)
        script = self.repo.script(program)
        built = program.startswith("build/")
        if script is None and not built:
            if self.is_path(program):
                self.check_path(where, program)
                return True
            return False
        if built:
            self.check_path(where, program)
        text = read(script) if script else self.repo.everything
        for word in words[1:]:
            m = CMAKE_DEFINE.match(word)
            if m:
                self.check_define(where, m.group(1))
            elif word.startswith("-") and len(word) > 1 and not word.startswith("-D"):
                option = word.split("=", 1)[0]
                if not re.search(re.escape(option) + r"(?![\w-])", text):
                    self.problem(where, "gives %s the option %s, which it does not take" % (program, option))
            elif self.is_path(self.resolve(word, cwd)):
                self.check_path(where, self.resolve(word, cwd))
            elif TARGET.match(word) and not self.repo.target_exists(word):
                self.problem(where, "names the target %s, which the build does not define" % word)
        return True

    def check_code(self, where, code, block=None):
        """Code: a span, or a line of a code block (block keeps the folder a "cd" went to)."""
        if block is None:
            block = {}
        words = code.split()
        if len(words) == 1:
            if not self.check_command(where, list(words), block.get("cwd")):
                self.check_token(where, words[0])
            return
        # Shell commands joined by && ; | and ||.
        commands = [[]]
        for word in words:
            if word in ("&&", "||", ";", "|"):
                commands.append([])
            else:
                commands[-1].append(word)
        for command in commands:
            if command[:1] == ["cd"] and len(command) == 2:
                target = command[1]
                if not target.startswith(("/", "$", "~")):
                    block["cwd"] = os.path.normpath(os.path.join(block.get("cwd") or "", target))
                    self.check_path(where, block["cwd"] + "/")
                continue
            if command and self.check_command(where, list(command), block.get("cwd")):
                continue
            # Other code: its ZORVA_ names, and the paths given to a shell program (text of another
            # kind, a game's description say, names the game's files).
            program = [w for w in command if not re.match(r"^[A-Z_][A-Z0-9_]*=", w)][:1]
            if program and program[0] in SHELL_PROGRAMS:
                for word in command:
                    path = self.resolve(word, block.get("cwd"))
                    if self.is_path(path):
                        self.check_path(where, path)
            for name in ZORVA_NAME.findall(" ".join(command)):
                if not self.repo.zorva_name_exists(name):
                    self.problem(where, "names %s, which nothing defines or reads" % name)

    def check_link(self, where, document, target):
        if re.match(r"^[a-z]+:", target):
            return
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
        if path and not os.path.exists(full):
            self.problem(where, "links to %s, which does not exist" % path)
            return
        if anchor and full.endswith(".md"):
            headings = {slug(h) for h in re.findall(r"^#+\s+(.*)$", read(full), re.M)}
            if anchor not in headings:
                self.problem(where, "links to %s#%s, a heading %s does not have" % (path, anchor, path or "it"))

    def check_document(self, document):
        name = os.path.relpath(document, self.repo.root)
        lines = read(document).split("\n")
        fenced = False
        paragraph = []

        def flush():
            if not paragraph:
                return
            text = " ".join(t for _, t in paragraph)
            starts = []
            offset = 0
            for lineno, t in paragraph:
                starts.append((offset, lineno))
                offset += len(t) + 1

            def line_at(position):
                found = paragraph[0][0]
                for start, lineno in starts:
                    if start <= position:
                        found = lineno
                return found

            for m in SPAN.finditer(text):
                self.check_code("%s:%d" % (name, line_at(m.start())), m.group(1))
            for m in LINK.finditer(text):
                self.check_link("%s:%d" % (name, line_at(m.start())), document, m.group(1))
            prose = SPAN.sub(lambda m: " " * len(m.group(0)), text)
            prose = LINK.sub(lambda m: " " * len(m.group(0)), prose)
            for m in re.finditer(r"[^\s`(\[\"']+", prose):
                word = m.group(0)
                if self.is_path(word) and not word.startswith("build/"):
                    self.check_path("%s:%d" % (name, line_at(m.start())), word)
            paragraph.clear()

        block = {}
        pending = []

        def code_line(lineno, text):
            # A line ending in a backslash goes on in the next one.
            pending.append((lineno, text.rstrip("\\").strip()))
            if text.rstrip().endswith("\\"):
                return
            self.check_code("%s:%d" % (name, pending[0][0]), " ".join(t for _, t in pending), block)
            pending.clear()

        previous_blank = True
        in_indented = False
        for lineno, line in enumerate(lines, 1):
            if line.lstrip().startswith("```"):
                flush()
                block.clear()
                fenced = not fenced
                previous_blank = False
                continue
            if fenced:
                code_line(lineno, line)
                continue
            indented = line.startswith("    ") or line.startswith("\t")
            if indented and line.strip() and (previous_blank or in_indented):
                flush()
                if not in_indented:
                    block.clear()
                in_indented = True
                code_line(lineno, line.strip())
                previous_blank = False
                continue
            if not line.strip():
                flush()
                previous_blank = True
                if not in_indented:
                    block.clear()
                continue
            in_indented = False
            block.clear()
            previous_blank = False
            if line.lstrip().startswith("#"):
                flush()
            paragraph.append((lineno, line.strip()))
        flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root")
    parser.add_argument("--build")
    parser.add_argument("--ctest")
    parser.add_argument("--ninja")
    parser.add_argument("documents", nargs="*")
    args = parser.parse_intermixed_args()
    root = os.path.abspath(args.root)
    documents = [os.path.abspath(d) for d in args.documents]
    if not documents:
        documents = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    repo = Repository(root, os.path.abspath(args.build) if args.build else None, args.ctest, args.ninja)
    checker = Checker(repo)
    for document in documents:
        checker.check_document(document)
    for problem in checker.problems:
        print(problem)
    if not checker.problems:
        print("%d documents checked" % len(documents))
    return 1 if checker.problems else 0


if __name__ == "__main__":
    sys.exit(main())
