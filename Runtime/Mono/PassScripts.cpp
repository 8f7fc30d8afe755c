/*
 * Supplies the calls through which Lumacraft creates a script object, hands it a material and a
 * renderer, and runs its methods. They are handed over together as a table of function pointers.
 * Script objects cross this boundary as instance IDs or engine Object references, so managed
 * pointers stay inside these functions. Failures come back as an ID of 0 or a result code.
 */
#include "Runtime/Mono/PassScripts.h"

#include <vector>

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptObjectCreation.h"

namespace
{
using Lumacraft::PassScriptCalls;

// Hidden and neither saved nor unloaded with a scene.
const int kPassScriptHideFlags = 13;

// The first two instance fields the script class declares after the engine object's own part,
// base classes first.
bool FindEngineFields(MonoClass* klass, MonoClass* engineObject, MonoClassField* fields[2])
{
    // Mono lists only the fields a class itself declares, so the parents are collected first, most
    // derived at the front, and then walked backwards. If a base class declares one instance field
    // and its child two, the result is the base's field and the child's first.
    std::vector<MonoClass*> chain;
    for (MonoClass* c = klass; c != nullptr && c != engineObject; c = mono_class_get_parent(c))
        chain.push_back(c);
    int found = 0;
    for (auto c = chain.rbegin(); c != chain.rend() && found < 2; ++c)
    {
        void* iterator = nullptr;
        while (MonoClassField* field = mono_class_get_fields(*c, &iterator))
        {
            if ((mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC) != 0)
                continue;
            fields[found++] = field;
            // Leaves the inner loop before a third field could be written past the array; the
            // outer condition then ends the walk.
            if (found == 2)
                break;
        }
    }
    return found == 2;
}

// Whether a value of the class may be stored in the field: a reference field whose type the
// class converts to.
bool FieldAccepts(MonoClassField* field, MonoClass* valueClass)
{
    // Value-type fields are refused because the caller stores an object reference. The conversion
    // runs from value to field, so a field typed as a base class of the value is accepted.
    MonoType* type = mono_field_get_type(field);
    if (type == nullptr || valueClass == nullptr || mono_type_is_reference(type) == 0)
        return false;
    MonoClass* fieldClass = mono_class_from_mono_type(type);
    return fieldClass != nullptr && mono_class_is_assignable_from(fieldClass, valueClass) != 0;
}

SInt32 CreatePassScriptObject(const std::string& className)
{
    MonoBehaviour* script = CreateScriptableObjectByName(className);
    if (script == nullptr)
        return 0;
    // The caller gets only the instance ID, with 0 standing for a failed creation.
    script->SetHideFlags(kPassScriptHideFlags);
    return script->GetInstanceID();
}

PassScriptCalls::FieldsResult SetPassScriptEngineFields(Object& object, Object* material, Object* renderer)
{
    MonoBehaviour* script = dynamic_object_cast<MonoBehaviour>(&object);
    MonoObject* instance = script != nullptr ? script->GetInstance() : nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    if (instance == nullptr || manager == nullptr)
        return PassScriptCalls::kNoInstance;

    MonoClass* klass = mono_object_get_class(instance);
    MonoClass* materialClass = manager->FindClassInAssemblies("Material", "ZorvaEngine");
    MonoClass* rendererClass = manager->FindClassInAssemblies("Renderer", "ZorvaEngine");
    MonoClassField* fields[2] = {nullptr, nullptr};
    // Both fields are checked before either is written, so a refused script keeps its old values.
    // A class that was not found is null here, which FieldAccepts turns down.
    if (!FindEngineFields(klass, manager->GetCommonClasses().object, fields) ||
        !FieldAccepts(fields[0], materialClass) || !FieldAccepts(fields[1], rendererClass))
        return PassScriptCalls::kFieldsRefused;

    // A null material or renderer gives a null wrapper, which is still stored and clears the
    // field.
    MonoObject* managedMaterial = ObjectToManaged(material);
    MonoObject* managedRenderer = ObjectToManaged(renderer);
    // A wrapper of a class the field does not take (a script renderer of its own) stays out.
    if (managedMaterial != nullptr && !FieldAccepts(fields[0], mono_object_get_class(managedMaterial)))
        managedMaterial = nullptr;
    if (managedRenderer != nullptr && !FieldAccepts(fields[1], mono_object_get_class(managedRenderer)))
        managedRenderer = nullptr;
    // For a reference field Mono takes the object pointer itself, not the address of a variable
    // holding it.
    mono_field_set_value(instance, fields[0], managedMaterial);
    mono_field_set_value(instance, fields[1], managedRenderer);
    return PassScriptCalls::kFieldsSet;
}

// Only a boxed true gives kReturnedTrue. False, another type, no result and a logged exception all
// end as kReturnedOther.
PassScriptCalls::CallResult CallPassScriptMethod(Object& object, const char* method)
{
    MonoBehaviour* script = dynamic_object_cast<MonoBehaviour>(&object);
    if (script == nullptr)
        return PassScriptCalls::kReturnedOther;
    // Looked up before the instance, so a missing method is reported as such even when the script
    // has no instance.
    MonoMethod* found = script->FindMethod(method);
    if (found == nullptr)
        return PassScriptCalls::kNoSuchMethod;
    MonoObject* instance = script->GetInstance();
    if (instance == nullptr)
        return PassScriptCalls::kReturnedOther;
    MonoObject* result = CallMethodWithOptionalArgument(script->GetClass(), instance, found, nullptr, script);
    // The class must be exactly boolean before the unboxed bytes are read as one; a boxed integer
    // 1 does not count as true.
    if (result == nullptr || mono_object_get_class(result) != mono_get_boolean_class())
        return PassScriptCalls::kReturnedOther;
    return *static_cast<const MonoBoolean*>(mono_object_unbox(result)) != 0 ? PassScriptCalls::kReturnedTrue
                                                                            : PassScriptCalls::kReturnedOther;
}
} // namespace

Lumacraft::PassScriptCalls GetScriptRuntimePassScriptCalls()
{
    // The initialisers are positional: create, set fields, call.
    return PassScriptCalls{&CreatePassScriptObject, &SetPassScriptEngineFields, &CallPassScriptMethod};
}
