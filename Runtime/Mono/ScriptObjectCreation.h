#pragma once
// Script objects: script behaviours without a game object, made for a class that derives from
// ScriptableObject, by name (scripts, script passes) or by the class's own constructor.
#include <string>

#include "Runtime/Mono/MonoForward.h"

class MonoBehaviour;
class MonoScript;

// The refusal's line numbers differ between creation by name and by constructor.
struct ScriptObjectLines
{
    int noScript;
    int wrongKind;
    int notCompiled;
};

// The script if it can make a script object; null, reported, when there is none, it is not a
// script-object class or it did not compile.
MonoScript* CheckScriptForScriptObject(MonoScript* script, const std::string& name, bool editorKindAllowed,
                                       const ScriptObjectLines& lines);
// A new script object bound to the script (to the existing managed object when given).
MonoBehaviour* CreateScriptObject(MonoScript& script, MonoObject* existing);
// By script class name; null, reported, when that class cannot make one.
MonoBehaviour* CreateScriptableObjectByName(const std::string& className);
