// Handlers of the ScriptableObject calls: script objects made by name or by a script's own
// constructor. Both end in a MonoBehaviour without a game object.
#include <string>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kExportUtilityFile = "Runtime/Mono/MonoExportUtility";

void ReportCreationError(const char* format, const std::string& name, int line)
{
    const std::string message = FormatToString(format, name.c_str());
    ReportLogEntry(message.c_str(), 0, kExportUtilityFile, line, kLogError);
}

// The refusal's line numbers differ between creation by name and by constructor.
struct ScriptObjectLines
{
    int noScript;
    int wrongKind;
    int notCompiled;
};

// The script of a script object class, checked; null (reported) when it cannot make one.
MonoScript* ScriptForScriptObject(MonoScript* script, const std::string& name, bool editorKindAllowed,
                                  const ScriptObjectLines& lines)
{
    if (script == nullptr)
    {
        ReportCreationError("Instance of %s couldn't be created because there is no script with that name.", name,
                            lines.noScript);
        return nullptr;
    }
    const ScriptType type = script->GetScriptType();
    if (type != kScriptTypeScriptableObject && !(editorKindAllowed && type == kScriptTypeEditorScriptableObject))
    {
        ReportCreationError("Instance of %s couldn't be created. The the script class needs to derive from "
                            "ScriptableObject.",
                            name, lines.wrongKind);
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        ReportCreationError("Instance of %s couldn't be created. All script needs to successfully compile first!",
                            name, lines.notCompiled);
        return nullptr;
    }
    return script;
}

MonoBehaviour* CreateScriptObject(MonoScript& script, MonoObject* existing)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(ClassID_MonoBehaviour));
    if (behaviour == nullptr)
        return nullptr;
    behaviour->SetScript(script.GetInstanceID(), existing);
    InitializeCreatedObject(*behaviour);
    return behaviour;
}
} // namespace

void ScriptableObject__ctor(MonoObject* self)
{
    // The engine made this object and is running its constructor.
    if (self == nullptr || GetWrapperInstanceID(self) != 0)
        return;
    MonoClass* klass = mono_object_get_class(self);
    if (klass == nullptr)
    {
        ReportLogEntry("Instance couldn't be created because type was null.", 0, kExportUtilityFile, 678, kLogError);
        return;
    }
    MonoManager* manager = GetMonoManagerPtr();
    const std::string name = mono_class_get_name(klass);
    MonoScript* script = ScriptForScriptObject(manager != nullptr ? manager->FindScriptForClass(klass) : nullptr, name,
                                               true, ScriptObjectLines{688, 695, 700});
    if (script != nullptr)
        CreateScriptObject(*script, self);
}

MonoObject* ScriptableObject_CreateInstance(MonoString* className)
{
    MonoBehaviour* behaviour = nullptr;
    {
        const std::string name = ManagedStringToString(className);
        MonoManager* manager = GetMonoManagerPtr();
        MonoScript* script = ScriptForScriptObject(manager != nullptr ? manager->FindScriptByClassName(name) : nullptr,
                                                   name, false, ScriptObjectLines{607, 612, 617});
        if (script != nullptr)
            behaviour = CreateScriptObject(*script, nullptr);
    }
    return behaviour != nullptr ? behaviour->GetInstance() : nullptr;
}
