#include "Runtime/Shaders/ScriptPass.h"

#include <vector>

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptObjectCreation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Lumacraft
{
namespace
{
ScriptPass* gPendingScriptPass = nullptr;

void FinishScriptPass()
{
    ScriptPass* pass = gPendingScriptPass;
    gPendingScriptPass = nullptr;
    if (pass != nullptr)
        pass->CallScript("OnCleanup", false, true);
}

// The first two instance fields the script class declares after the engine object's own part,
// base classes first.
bool FindEngineFields(MonoClass* klass, MonoClass* engineObject, MonoClassField* fields[2])
{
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
    MonoType* type = mono_field_get_type(field);
    if (type == nullptr || valueClass == nullptr || mono_type_is_reference(type) == 0)
        return false;
    MonoClass* fieldClass = mono_class_from_mono_type(type);
    return fieldClass != nullptr && mono_class_is_assignable_from(fieldClass, valueClass) != 0;
}
} // namespace

ScriptPass* GetPendingScriptPass()
{
    return gPendingScriptPass;
}

ScriptPass::~ScriptPass()
{
    if (gPendingScriptPass == this)
    {
        gPendingScriptPass = nullptr;
        SetEndOfPassCallback(nullptr);
    }
    if (MonoBehaviour* script = GetScriptObject())
        UnpersistAndDeleteObject(script);
}

MonoBehaviour* ScriptPass::GetScriptObject() const
{
    return m_ScriptObject != 0 ? dynamic_object_cast<MonoBehaviour>(ResolveInstanceID(m_ScriptObject)) : nullptr;
}

bool ScriptPass::PrepareScript(bool passRenderer)
{
    MonoBehaviour* script = GetScriptObject();
    if (script == nullptr)
    {
        script = CreateScriptableObjectByName(m_ScriptName);
        if (script == nullptr)
            return false;
        script->SetHideFlags(13);
        m_ScriptObject = script->GetInstanceID();
    }
    MonoObject* instance = script->GetInstance();
    MonoManager* manager = GetMonoManagerPtr();
    if (instance == nullptr || manager == nullptr)
        return false;

    // The fields are written through the runtime with their declared types checked: a class
    // that does not declare them as documented is refused instead of having other memory of
    // its instance overwritten.
    MonoClass* klass = mono_object_get_class(instance);
    MonoClass* materialClass = manager->FindClassInAssemblies("Material", "ZorvaEngine");
    MonoClass* rendererClass = manager->FindClassInAssemblies("Renderer", "ZorvaEngine");
    MonoClassField* fields[2] = {nullptr, nullptr};
    if (!FindEngineFields(klass, manager->GetCommonClasses().object, fields) ||
        !FieldAccepts(fields[0], materialClass) || !FieldAccepts(fields[1], rendererClass))
    {
        if (!m_ReportedFields)
        {
            m_ReportedFields = true;
            ReportLogEntryString(FormatToString("ScriptPass script %s must declare a Material field and then a "
                                                "Renderer field before any other field",
                                                m_ScriptName.c_str()),
                                 0, "Runtime/Shaders/ScriptPass", 0, kLogError, script);
        }
        return false;
    }

    MonoObject* material = ObjectToManaged(Zorva::Material::GetCurrentMaterial());
    const PassDrawContext& context = GetPassDrawContext();
    Object* drawn = passRenderer && context.isDrawingObject() ? context.getDrawnRenderer() : nullptr;
    MonoObject* renderer = ObjectToManaged(drawn);
    // A wrapper of a class the field does not take (a script renderer of its own) stays out.
    if (material != nullptr && !FieldAccepts(fields[0], mono_object_get_class(material)))
        material = nullptr;
    if (renderer != nullptr && !FieldAccepts(fields[1], mono_object_get_class(renderer)))
        renderer = nullptr;
    mono_field_set_value(instance, fields[0], material);
    mono_field_set_value(instance, fields[1], renderer);
    return true;
}

bool ScriptPass::CallScript(const char* method, bool resultWhenMissing, bool passRenderer)
{
    if (!PrepareScript(passRenderer))
        return false;
    MonoBehaviour* script = GetScriptObject();
    if (script == nullptr)
        return false;
    MonoMethod* found = script->FindMethod(method);
    if (found == nullptr)
        return resultWhenMissing;
    MonoObject* instance = script->GetInstance();
    if (instance == nullptr)
        return false;
    MonoObject* result = CallMethodWithOptionalArgument(script->GetClass(), instance, found, nullptr, script);
    if (result == nullptr || mono_object_get_class(result) != mono_get_boolean_class())
        return false;
    return *static_cast<const MonoBoolean*>(mono_object_unbox(result)) != 0;
}

bool ScriptPass::Apply()
{
    SetEndOfPassCallback(&FinishScriptPass);
    gPendingScriptPass = this;
    return CallScript("OnApply", false, true);
}

void ScriptPass::OnBecameVisible()
{
    CallScript("OnBecameVisible", false, true);
}

void ScriptPass::OnBecameInvisible()
{
    CallScript("OnBecameInvisible", false, true);
}

bool ScriptPass::Prepare()
{
    return CallScript("OnIsSupported", true, false);
}

Pass* ScriptPass::Clone() const
{
    ScriptPass* pass = new ScriptPass(static_cast<const ShaderState&>(*this));
    pass->m_Stages = m_Stages;
    pass->m_ScriptName = m_ScriptName;
    return pass;
}
} // namespace Lumacraft
