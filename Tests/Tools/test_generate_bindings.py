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
    ("file A\nclass X 5\nvoid f(ref object o)\n", "ref/out is only allowed on value types"),
    ("file A\nclass X 5\nvoid f(int)\n", "cannot read parameter"),
    ("file A\nclass X 5\nproperty int p sometimes\n", "property <type> <name>"),
    ("file A\nclass X many\n", "class takes a name and a count"),
    ("file A\nstruct X\n", "struct takes a name and a count"),
    ("file A\nclass X 5\nstatic void .ctor()\n", "a constructor is written 'void .ctor(...)'"),
    ("file A\nclass X 5\nint .cctor()\n", "a constructor is written 'void .ctor(...)'"),
    # An instance call of a value type gets the value's address: it needs the native layout.
    ("file A\nstruct Mathf 2\nint f()\n", "instance call of Mathf, a value type without a native layout"),
    ("file A\nclass X 5\nproperty int p get fast\n", "unknown property modifier fast"),
    ("file A\nclass X 5\nraw void .ctor()\n", "a constructor cannot be raw"),
    ("file A\nstruct Vector3 5\nraw float f()\n", "a call of a value type cannot be raw"),
    # Only a raw instance getter of an engine object can leave its wrapper to managed code.
    ("file A\nclass X 5\nproperty X p get alloc\n", "alloc is for a raw instance getter of an engine class"),
    ("file A\nclass X 5\nproperty int p get raw alloc\n", "alloc is for a raw instance getter of an engine class"),
    ("file A\nclass X 5\nproperty X p getset raw alloc\n", "alloc is for a raw instance getter of an engine class"),
    ("file A\nclass X 5\nproperty X p get static raw alloc\n", "alloc is for a raw instance getter of an engine class"),
    ("file A\nclass X 5\nproperty Vector3 p get raw alloc\n", "alloc is for a raw instance getter of an engine class"),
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
file Fourth
file Third
class Fast 6
property Fast other getset raw
property Thing made get raw alloc
property int count get static raw
static internal raw bool Same(Fast a, Fast b)
raw void Move(ref Vector3 by)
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
        (files.get("Fourth.cpp", ""), "void RegisterFourthBindings()\n{\n}"),
        # A raw call: the ordinary handler under the slow name, the fast one without a wrapper.
        (header, "MonoObject* Fast_get_other(MonoObject* self);"),
        (header, "ScriptingBool Fast_get_other_Fast(MonoObject* self, MonoObject** result);"),
        (header, "ScriptingBool Fast_set_other_Fast(MonoObject* self, MonoObject* value);"),
        (header, "ScriptingBool Fast_get_count_Fast(int* result);"),
        # An alloc getter hands over the new wrapper's fields instead of a wrapper.
        (header, "ScriptingBool Fast_get_made_Fast(MonoObject* self, Object** cachedPtr, SInt32* instanceID, "
                 "UInt32* checkedEpoch);"),
        (header, "MonoObject* Fast_get_made(MonoObject* self);"),
        (files.get("Third.cpp", ""), '"ZorvaEngine.Fast::get_made__Fast",'),
        (header, "ScriptingBool Fast_Same_Fast(MonoObject* a, MonoObject* b, ScriptingBool* result);"),
        (header, "ScriptingBool Fast_Move_Fast(MonoObject* self, Vector3f* by);"),
        (files.get("Third.cpp", ""), '"ZorvaEngine.Fast::get_other__Slow",'),
        (files.get("Third.cpp", ""), '"ZorvaEngine.Fast::get_other__Fast",'),
        (files.get("Third.cpp", ""), "reinterpret_cast<const void*>(&Fast_Same_Fast),"),
        (files.get("Third.cpp", ""), "mono_dangerous_add_raw_internal_call(kRawNames[i], kRawHandlers[i]);"),
        (files.get("BindingLimits.cpp", ""), '{"Third", "Fast", 6, 6},'),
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
        (managed, "public Fast other { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { Fast result; "
                  "if (get_other__Fast(out result)) return result; return get_other__Slow(); } "
                  "[MethodImpl(MethodImplOptions.AggressiveInlining)] set { if (!set_other__Fast(value)) set_other__Slow(value); } }"),
        (managed, "private extern bool get_other__Fast(out Fast result);"),
        (managed, "private extern Fast get_other__Slow();"),
        (managed, "public static int count { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { int result; "
                  "if (get_count__Fast(out result)) return result; return get_count__Slow(); } }"),
        (managed, "private static extern bool get_count__Fast(out int result);"),
        (managed, "public Thing made { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { System.IntPtr ptr; "
                  "int id; int epoch; if (get_made__Fast(out ptr, out id, out epoch)) return ptr == System.IntPtr.Zero "
                  "? null : Thing.NewWrapper(ptr, id, epoch); return get_made__Slow(); } }"),
        (managed, "private extern bool get_made__Fast(out System.IntPtr cachedPtr, out int instanceID, "
                  "out int checkedEpoch);"),
        (managed, "private extern Thing get_made__Slow();"),
        (managed, "[MethodImpl(MethodImplOptions.AggressiveInlining)] internal static bool Same(Fast a, Fast b) { bool result; "
                  "if (Same__Fast(a, b, out result)) return result; return Same__Slow(a, b); }"),
        (managed, "public void Move(ref Vector3 by) { if (!Move__Fast(ref by)) Move__Slow(ref by); }"),
    ]
    for text, part in expected:
        if part not in text:
            failures.append("missing from the output: %r" % part)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
