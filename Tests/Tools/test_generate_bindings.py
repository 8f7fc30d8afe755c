#!/usr/bin/env python3
"""The binding generator refuses tables that would break the bindings, and writes matching
native and managed declarations for a good one.

  test_generate_bindings.py <generator>
"""
import os
import subprocess
import sys
import tempfile

BAD = [
    # (table, expected message part)
    ("file A\nclass X 1\nint f()\nint g()\n", "class X has more than 1 calls"),
    ("file A\nclass X 5\nint f()\nclass X 5\nint f()\n", "ZorvaEngine.X::f is declared twice"),
    ("file A\nclass X 5\nproperty int p get\nint get_p()\n", "ZorvaEngine.X::get_p is declared twice"),
    ("class X 5\n", "entry before the first file line"),
    ("file A\nint f()\n", "call before the first class line"),
    ("file A\nclass X 5\nvoid f(ref string s)\n", "ref/out is only allowed on value types"),
    ("file A\nclass X 5\nvoid f(int)\n", "cannot read parameter"),
    ("file A\nclass X 5\nproperty int p sometimes\n", "property <type> <name>"),
    ("file A\nclass X many\n", "class takes a name and a count"),
    ("file A\nstruct X\n", "struct takes a name and a count"),
    ("file A\nclass X 5\nstatic void .ctor()\n", "a constructor is written 'void .ctor(...)'"),
    ("file A\nclass X 5\nint .cctor()\n", "a constructor is written 'void .ctor(...)'"),
    # An instance call of a value type gets the value's address: it needs the native layout.
    ("file A\nstruct Mathf 2\nint f()\n", "instance call of Mathf, a value type without a native layout"),
]

GOOD = """file First
class Thing 5
void .ctor()
property Vector3 position getset
static private bool Check(Thing other, string name, ref Vector3 where)
file Second
struct Matrix4x4 2
property bool isIdentity get
static bool Invert(Matrix4x4 m, out Matrix4x4 result)
struct Bounds 1
static private bool Hit(ref Ray ray, Bounds bounds, out float distance)
file Third
"""


def run(generator, table, *args):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "table.txt")
        with open(path, "w") as f:
            f.write(table)
        out = os.path.join(work, "out")
        os.makedirs(out)
        target = os.path.join(out, "x.cs") if "--cs" in args else out
        result = subprocess.run([sys.executable, generator, path, *args, target], capture_output=True, text=True)
        files = {}
        if result.returncode == 0:
            for name in os.listdir(out):
                with open(os.path.join(out, name)) as f:
                    files[name] = f.read()
        return result, files


def main():
    generator = sys.argv[1]
    failures = []
    for table, message in BAD:
        result, _ = run(generator, table, "--cpp")
        if result.returncode != 1 or message not in result.stderr:
            failures.append("table %r: status %d, stderr %r" % (table, result.returncode, result.stderr))

    result, files = run(generator, GOOD, "--cpp")
    header = files.get("BindingHandlers.h", "")
    first = files.get("First.cpp", "")
    expected = [
        (header, "Vector3f Thing_get_position(MonoObject* self);"),
        (header, "void Thing__ctor(MonoObject* self);"),
        (first, '"ZorvaEngine.Thing::.ctor"'),
        (header, "void Thing_set_position(MonoObject* self, Vector3f value);"),
        (header, "ScriptingBool Thing_Check(MonoObject* other, MonoString* name, Vector3f* where);"),
        (first, '"ZorvaEngine.Thing::get_position"'),
        (first, "RegisterInternalCallRegistrar(&RegisterFirstBindings)"),
        (header, "ScriptingBool Matrix4x4_get_isIdentity(const Matrix4x4f* self);"),
        (header, "ScriptingBool Matrix4x4_Invert(Matrix4x4f m, Matrix4x4f* result);"),
        (header, "ScriptingBool Bounds_Hit(Ray* ray, AABB bounds, float* distance);"),
        (header, "class AABB;"),
        (files.get("Second.cpp", ""), '"ZorvaEngine.Bounds::Hit"'),
        (files.get("Third.cpp", ""), "void RegisterThirdBindings()\n{\n}"),
        (files.get("BindingLimits.cpp", ""), '{"First", "Thing", 5, 4},'),
    ]
    result, cs = run(generator, GOOD, "--cs")
    managed = cs.get("x.cs", "")
    expected += [
        (managed, "public extern Vector3 position { [MethodImpl(MethodImplOptions.InternalCall)] get; "
                  "[MethodImpl(MethodImplOptions.InternalCall)] set; }"),
        (managed, "private static extern bool Check(Thing other, string name, ref Vector3 where);"),
        (managed, "[MethodImpl(MethodImplOptions.InternalCall)] public extern Thing();"),
        (managed, "public partial struct Matrix4x4\n"),
        (managed, "public extern bool isIdentity { [MethodImpl(MethodImplOptions.InternalCall)] get; }"),
        (managed, "public static extern bool Invert(Matrix4x4 m, out Matrix4x4 result);"),
        (managed, "public partial class Thing\n"),
    ]
    for text, part in expected:
        if part not in text:
            failures.append("missing from the output: %r" % part)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
