#pragma once
// The serialized fields of a script object: which managed fields travel, under which type
// names, and how every transfer functor moves them between data and the managed object.
// One field walk, instantiated for every functor; the script behaviour runs it after its
// engine fields.
#include "Runtime/Mono/MonoForward.h"

struct CommonClassCache;

// The level of the walk: the object whose fields move and the class whose own fields this
// level enumerates (the script's class, then its bases, nested classes below). The object
// is null only while describing the elements of an array for the type tree.
struct ScriptFieldsTarget
{
    MonoObject* object = nullptr;
    MonoClass* klass = nullptr;
    bool serializePrivate = false;
    const CommonClassCache* common = nullptr;
    int depth = 0;
};

// Nested serializable objects deeper than this are left out (no node, no bytes): a class
// that holds itself through another class or an array would otherwise never end.
constexpr int kMaxScriptFieldNesting = 8;

ScriptFieldsTarget MakeScriptFieldsTarget(MonoObject* object, MonoClass* klass, const CommonClassCache* common);
bool HasSerializePrivateVariablesAttribute(MonoClass* klass, const CommonClassCache* common);

template <class TransferFunction> void TransferScriptFields(ScriptFieldsTarget& target, TransferFunction& transfer);
