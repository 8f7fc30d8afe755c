#!/usr/bin/env python3
"""Generates the internal-call bindings from the one table of internal calls.

  generate_bindings.py TABLE --cpp OUTDIR   native side: BindingHandlers.h (handler
                                            declarations), one <File>.cpp per binding file
                                            (registration table, registrar, hand-over) and
                                            BindingLimits.cpp (per-class call limits)
  generate_bindings.py TABLE --cs FILE      managed side: the extern declarations

A table error prints "TABLE:line: message" and exits with status 1, so the build stops.
"""
import os
import re
import sys

VALUE_STRUCTS = {
    "Vector2": "Vector2f",
    "Vector3": "Vector3f",
    "Quaternion": "Quaternionf",
    "Color": "ColorRGBA",
    "Rect": "Rectf",
    "Matrix4x4": "Matrix4x4f",
    "Bounds": "AABB",
    "Ray": "Ray",
    "Resolution": "ScriptResolution",
    "Keyframe": "ScriptKeyframe",
    "RaycastHit": "ScriptRaycastHit",
    "JointMotor": "JointMotor",
    "JointLimits": "JointLimits",
    "JointSpring": "JointSpring",
    "SoftJointLimit": "SoftJointLimit",
    "JointDrive": "JointDrive",
}
# Native value types the handler declarations name without including their headers.
FORWARD = ["struct Vector2f;", "struct Vector3f;", "struct Quaternionf;", "struct ColorRGBA;", "struct Rectf;",
           "class Matrix4x4f;", "class AABB;", "class Ray;", "struct ScriptResolution;",
           "struct ScriptKeyframe;", "struct ScriptRaycastHit;", "struct JointMotor;", "struct JointLimits;",
           "struct JointSpring;", "struct SoftJointLimit;", "struct JointDrive;"]
SIMPLE = {
    "void": "void",
    "int": "int",
    "float": "float",
    "double": "double",
    # A UTF-16 code unit.
    "char": "UInt16",
    # One byte: the managed bool; only the low byte of the slot is read.
    "bool": "ScriptingBool",
    "string": "MonoString*",
    "object": "MonoObject*",
    "Type": "MonoReflectionType*",
    "IEnumerator": "MonoObject*",
}
CS_TYPES = {"Type": "System.Type", "IEnumerator": "System.Collections.IEnumerator"}
# The character controller's and wheel collider's records.
VALUE_STRUCTS.update({"JointSpring": "JointSpring", "WheelFrictionCurve": "WheelFrictionCurve",
                      "WheelHit": "ScriptWheelHit"})
FORWARD += ["struct JointSpring;", "struct WheelFrictionCurve;", "struct ScriptWheelHit;"]
# The network layer's identities: a view ID word for word, a player as its index.
VALUE_STRUCTS.update({"NetworkViewID": "NetworkViewID", "NetworkPlayer": "int"})
FORWARD += ["struct NetworkViewID;"]
# Small integers of the state streams.
SIMPLE.update({"byte": "UInt8", "short": "SInt16", "uint": "UInt32"})
# Managed enums cross as their int value.
ENUMS = {"NetworkConnectionError", "NetworkPeerType", "NetworkStateSynchronization"}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
METHOD = re.compile(r"^((?:static |internal |private |raw )*)([A-Za-z0-9_\[\],]+) ([A-Za-z_.][A-Za-z0-9_]*)\((.*)\)$")


class TableError(Exception):
    pass


class Call:
    def __init__(self, klass, name, result, params, static, visibility, lineno, struct=False):
        self.klass = klass
        self.struct = struct  # a call of a managed value type
        self.name = name
        self.result = result
        self.params = params  # list of (modifier, type, name)
        self.static = static
        self.visibility = visibility
        self.lineno = lineno
        self.property = None  # (property name, "get"|"set") for accessors
        self.raw = False  # also has a fast handler that the runtime calls without a wrapper
        # A raw getter of an engine object whose new wrapper managed code allocates: the fast
        # handler only gives the wrapper's fields (a managed allocation costs a fraction of a
        # native one).
        self.alloc = False

    @property
    def managed_name(self):
        return "ZorvaEngine.%s::%s" % (self.klass, self.name)

    @property
    def handler(self):
        return "%s_%s" % (self.klass, self.name.replace(".", "_"))

    # A raw call is two internal calls behind one managed member: the fast one, registered
    # without the runtime's wrapper, answers whether it did the work; the ordinary handler,
    # under the slow name, does it otherwise (and may raise or call back into the runtime).
    @property
    def fast_name(self):
        return self.name + "__Fast"

    @property
    def slow_name(self):
        return self.name + "__Slow"


def native_type(t, modifier=""):
    if t.endswith("]"):
        return "MonoArray*"
    if t in VALUE_STRUCTS:
        return VALUE_STRUCTS[t] + ("*" if modifier else "")
    if t in ENUMS:
        return "int" + ("*" if modifier else "")
    if modifier:
        if t in ("int", "float", "double", "bool", "byte", "short", "uint", "string"):
            return SIMPLE[t] + "*"
        raise TableError("ref/out is only allowed on value types, not %s" % t)
    if t in SIMPLE:
        return SIMPLE[t]
    if IDENT.match(t):
        return "MonoObject*"  # an engine class: a ManagedObjectWrapper reference
    raise TableError("unknown type %s" % t)


def is_engine_class(t):
    return (IDENT.match(t) is not None and t not in VALUE_STRUCTS and t not in SIMPLE and t not in ENUMS)


def parse(path):
    files = []  # [(name, [classes])], classes: [(name, most, [calls], is struct)]
    seen = set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for lineno, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        try:
            words = line.split()
            if words[0] == "file":
                if len(words) != 2 or not IDENT.match(words[1]):
                    raise TableError("file takes one name")
                files.append((words[1], []))
                continue
            if not files:
                raise TableError("entry before the first file line")
            if words[0] in ("class", "struct"):
                if len(words) != 3 or not IDENT.match(words[1]) or not words[2].isdigit():
                    raise TableError("%s takes a name and a count" % words[0])
                files[-1][1].append((words[1], int(words[2]), [], words[0] == "struct"))
                continue
            if not files[-1][1]:
                raise TableError("call before the first class line")
            klass, most, calls, struct = files[-1][1][-1]
            new = []
            if words[0] == "property":
                if len(words) < 4 or words[3] not in ("get", "set", "getset"):
                    raise TableError("property <type> <name> get|set|getset [static] [raw [alloc]]")
                for extra in words[4:]:
                    if extra not in ("static", "raw", "alloc") or words[4:].count(extra) > 1:
                        raise TableError("unknown property modifier %s" % extra)
                static = "static" in words[4:]
                is_raw = "raw" in words[4:]
                is_alloc = "alloc" in words[4:]
                ptype, pname = words[1], words[2]
                native_type(ptype)
                if is_alloc and (not is_raw or words[3] != "get" or static or struct or not is_engine_class(ptype)):
                    raise TableError("alloc is for a raw instance getter of an engine class")
                if "get" in words[3]:
                    c = Call(klass, "get_" + pname, ptype, [], static, "public", lineno)
                    c.property = (pname, "get")
                    c.raw = is_raw
                    c.alloc = is_alloc
                    new.append(c)
                if "set" in words[3]:
                    c = Call(klass, "set_" + pname, "void", [("", ptype, "value")], static, "public", lineno)
                    c.property = (pname, "set")
                    c.raw = is_raw
                    new.append(c)
            else:
                m = METHOD.match(line)
                if not m:
                    raise TableError("cannot read the call")
                mods = m.group(1).split()
                visibility = "public"
                for v in ("internal", "private"):
                    if v in mods:
                        visibility = v
                params = []
                if m.group(4).strip():
                    # Commas inside brackets belong to a rectangular array type (float[,]).
                    for p in re.split(r",(?![^\[]*\])", m.group(4)):
                        pw = p.split()
                        modifier = ""
                        if pw and pw[0] in ("ref", "out"):
                            modifier = pw.pop(0)
                        if len(pw) != 2 or not IDENT.match(pw[1]):
                            raise TableError("cannot read parameter '%s'" % p.strip())
                        native_type(pw[0], modifier)
                        params.append((modifier, pw[0], pw[1]))
                native_type(m.group(2))
                if m.group(3).startswith(".") and (m.group(3) != ".ctor" or m.group(2) != "void" or "static" in mods):
                    raise TableError("a constructor is written 'void .ctor(...)' and is not static")
                c = Call(klass, m.group(3), m.group(2), params, "static" in mods, visibility, lineno)
                c.raw = "raw" in mods
                if c.raw and c.name == ".ctor":
                    raise TableError("a constructor cannot be raw")
                new.append(c)
            for c in new:
                c.struct = struct
                if struct and not c.static and klass not in VALUE_STRUCTS:
                    raise TableError("instance call of %s, a value type without a native layout" % klass)
                if struct and c.raw:
                    raise TableError("a call of a value type cannot be raw")
                if c.managed_name in seen:
                    raise TableError("%s is declared twice" % c.managed_name)
                seen.add(c.managed_name)
                calls.append(c)
            if len(calls) > most:
                raise TableError("class %s has more than %d calls" % (klass, most))
        except TableError as e:
            sys.stderr.write("%s:%d: %s\n" % (path, lineno, e))
            sys.exit(1)
    return files


def handler_signature(c):
    args = []
    if not c.static:
        # A value type's instance call gets the address of the value.
        args.append("const %s* self" % VALUE_STRUCTS[c.klass] if c.struct else "MonoObject* self")
    for modifier, t, n in c.params:
        args.append("%s %s" % (native_type(t, modifier), n))
    return "%s %s(%s)" % (native_type(c.result), c.handler, ", ".join(args))


def fast_handler_signature(c):
    # Non-zero when it did the call; a result comes back through the last argument.
    args = [] if c.static else ["MonoObject* self"]
    if c.alloc:
        # The fields of the result's new wrapper; a null cachedPtr gives null.
        args += ["Object** cachedPtr", "SInt32* instanceID", "UInt32* checkedEpoch"]
        return "ScriptingBool %s_Fast(%s)" % (c.handler, ", ".join(args))
    for modifier, t, n in c.params:
        args.append("%s %s" % (native_type(t, modifier), n))
    if c.result != "void":
        args.append("%s* result" % native_type(c.result))
    return "ScriptingBool %s_Fast(%s)" % (c.handler, ", ".join(args))


def write_if_changed(path, text):
    # Unchanged outputs keep their time stamps, so a table edit rebuilds only what moved.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


HEADER = "// Generated by Tools/BindingGen/generate_bindings.py from Runtime/Export/InternalCalls.txt. Do not edit.\n"


def gen_cpp(files, outdir):
    os.makedirs(outdir, exist_ok=True)
    h = [HEADER, "#pragma once\n",
         '#include "Runtime/Export/BindingFrame.h"\n\n',
         "".join(f + "\n" for f in FORWARD) + "\n",
         "// Handlers, defined in Runtime/Export/*Bindings.cpp.\n"]
    for fname, classes in files:
        h.append("\n// ---- %s ----\n" % fname)
        for klass, most, calls, _ in classes:
            for c in calls:
                h.append("%s;\n" % handler_signature(c))
                if c.raw:
                    h.append("%s;\n" % fast_handler_signature(c))
        h.append("void Register%sBindings();\n" % fname)
    write_if_changed(os.path.join(outdir, "BindingHandlers.h"), "".join(h))

    for fname, classes in files:
        calls = [c for _, _, cs, _ in classes for c in cs]
        s = [HEADER, '#include "Runtime/Export/Generated/BindingHandlers.h"\n',
             '#include "Runtime/Mono/MonoIncludes.h"\n',
             '#include "Runtime/Mono/MonoRuntime.h"\n\n']
        if calls:
            s.append("namespace\n{\n")
            s.append("const char* const kBindingNames[] = {\n")
            for c in calls:
                s.append('    "%s",\n' % (c.managed_name + ("__Slow" if c.raw else "")))
            s.append("};\nconst void* const kBindingHandlers[] = {\n")
            for c in calls:
                s.append("    reinterpret_cast<const void*>(&%s),\n" % c.handler)
            s.append("};\n")
            s.append("static_assert(sizeof(kBindingNames) / sizeof(kBindingNames[0]) == "
                     "sizeof(kBindingHandlers) / sizeof(kBindingHandlers[0]));\n")
            raws = [c for c in calls if c.raw]
            if raws:
                # Called without the wrapper's transitions and exception checks: these
                # handlers neither raise nor call back into managed code.
                s.append("const char* const kRawNames[] = {\n")
                for c in raws:
                    s.append('    "%s__Fast",\n' % c.managed_name)
                s.append("};\nconst void* const kRawHandlers[] = {\n")
                for c in raws:
                    s.append("    reinterpret_cast<const void*>(&%s_Fast),\n" % c.handler)
                s.append("};\n")
                s.append("static_assert(sizeof(kRawNames) / sizeof(kRawNames[0]) == "
                         "sizeof(kRawHandlers) / sizeof(kRawHandlers[0]));\n")
            s.append("} // namespace\n\n")
            s.append("void Register%sBindings()\n{\n" % fname)
            s.append("    for (size_t i = 0; i < sizeof(kBindingNames) / sizeof(kBindingNames[0]); i++)\n")
            s.append("        mono_add_internal_call(kBindingNames[i], kBindingHandlers[i]);\n")
            if raws:
                s.append("    for (size_t i = 0; i < sizeof(kRawNames) / sizeof(kRawNames[0]); i++)\n")
                s.append("        mono_dangerous_add_raw_internal_call(kRawNames[i], kRawHandlers[i]);\n")
            s.append("}\n\n")
        else:
            s.append("void Register%sBindings()\n{\n}\n\n" % fname)
        s.append("namespace\n{\n")
        s.append("const int kHandedOver = (RegisterInternalCallRegistrar(&Register%sBindings), 0);\n" % fname)
        s.append("} // namespace\n")
        write_if_changed(os.path.join(outdir, fname + ".cpp"), "".join(s))

    s = [HEADER, '#include "Runtime/Export/BindingFrame.h"\n\n',
         "namespace\n{\nconst InternalCallClassLimit kLimits[] = {\n"]
    for fname, classes in files:
        for klass, most, calls, _ in classes:
            s.append('    {"%s", "%s", %d, %d},\n' % (fname, klass, most, len(calls)))
    s.append("    {nullptr, nullptr, 0, 0},\n};\n} // namespace\n\n")
    s.append("const InternalCallClassLimit* GetInternalCallClassLimits()\n{\n    return kLimits;\n}\n")
    write_if_changed(os.path.join(outdir, "BindingLimits.cpp"), "".join(s))


def cs_type(t, modifier=""):
    rank = t[t.index("["):] if t.endswith("]") else ""
    base = t[:len(t) - len(rank)]
    name = CS_TYPES.get(base, base) + rank
    return (modifier + " " + name) if modifier else name


def cs_params(c):
    return ", ".join("%s %s" % (cs_type(t, m), n) for m, t, n in c.params)


def cs_arguments(c):
    return ", ".join(("%s %s" % (m, n)) if m else n for m, t, n in c.params)


# The managed body of a raw call: the fast internal call first, the ordinary one when it
# declined. Inlined into the caller where the runtime can; where it cannot, the engine's
# stack traces leave the body's frame out (an ordinary internal call shows no frame).
def cs_raw_body(c):
    args = cs_arguments(c)
    if c.alloc:
        # The result's class makes the wrapper (its static NewWrapper).
        return ("{ System.IntPtr ptr; int id; int epoch; if (%s(out ptr, out id, out epoch)) "
                "return ptr == System.IntPtr.Zero ? null : %s.NewWrapper(ptr, id, epoch); return %s(); }" % (
                    c.fast_name, cs_type(c.result), c.slow_name))
    if c.result == "void":
        return "{ if (!%s(%s)) %s(%s); }" % (c.fast_name, args, c.slow_name, args)
    fast_args = (args + ", " if args else "") + "out result"
    return "{ %s result; if (%s(%s)) return result; return %s(%s); }" % (
        cs_type(c.result), c.fast_name, fast_args, c.slow_name, args)


def cs_raw_externs(c, impl):
    static = "static " if c.static else ""
    params = cs_params(c)
    fast_params = params
    if c.alloc:
        fast_params = "out System.IntPtr cachedPtr, out int instanceID, out int checkedEpoch"
    elif c.result != "void":
        fast_params = (params + ", " if params else "") + "out %s result" % cs_type(c.result)
    return ("        %s private %sextern bool %s(%s);\n" % (impl, static, c.fast_name, fast_params) +
            "        %s private %sextern %s %s(%s);\n" % (impl, static, cs_type(c.result), c.slow_name, params))


def gen_cs(files, out):
    s = [HEADER, "using System.Runtime.CompilerServices;\n\nnamespace ZorvaEngine\n{\n"]
    impl = "[MethodImpl(MethodImplOptions.InternalCall)]"
    keep = "[MethodImpl(MethodImplOptions.AggressiveInlining)]"
    for fname, classes in files:
        for klass, most, calls, struct in classes:
            s.append("    public partial %s %s\n    {\n" % ("struct" if struct else "class", klass))
            props = {}
            for c in calls:
                if c.property:
                    props.setdefault(c.property[0], []).append(c)
            done = set()
            for c in calls:
                if c.property:
                    pname = c.property[0]
                    if pname in done:
                        continue
                    done.add(pname)
                    accessors = props[pname]
                    ptype = accessors[0].result if accessors[0].property[1] == "get" else accessors[0].params[0][1]
                    static = "static " if accessors[0].static else ""
                    if accessors[0].raw:
                        body = " ".join("%s %s %s" % (keep, a.property[1], cs_raw_body(a)) for a in accessors)
                        s.append("        public %s%s %s { %s }\n" % (static, cs_type(ptype), pname, body))
                        for a in accessors:
                            s.append(cs_raw_externs(a, impl))
                        continue
                    body = " ".join("%s %s;" % (impl, a.property[1]) for a in accessors)
                    s.append("        public %sextern %s %s { %s }\n" % (static, cs_type(ptype), pname, body))
                    continue
                params = cs_params(c)
                if c.name == ".ctor":
                    # The managed constructor itself is the call; `this` is the object being made.
                    s.append("        %s %s extern %s(%s);\n" % (impl, c.visibility, klass, params))
                    continue
                static = "static " if c.static else ""
                if c.raw:
                    s.append("        %s %s %s%s %s(%s) %s\n" % (keep, c.visibility, static, cs_type(c.result),
                                                              c.name, params, cs_raw_body(c)))
                    s.append(cs_raw_externs(c, impl))
                    continue
                s.append("        %s %s %sextern %s %s(%s);\n" % (impl, c.visibility, static, cs_type(c.result),
                                                                  c.name, params))
            s.append("    }\n\n")
    s[-1] = s[-1].rstrip("\n") + "\n"
    s.append("}\n")
    write_if_changed(out, "".join(s))


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("--cpp", "--cs"):
        sys.stderr.write(__doc__)
        return 2
    files = parse(sys.argv[1])
    if sys.argv[2] == "--cpp":
        gen_cpp(files, sys.argv[3])
    else:
        gen_cs(files, sys.argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
