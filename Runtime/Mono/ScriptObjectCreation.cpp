/*
 * Makes script objects, which are MonoBehaviour instances bound to a script and created without a
 * game object. Creation by name finds the script, passes it through the check, and only then
 * builds the object. The check reports each refusal as an error and answers null, while a null
 * from the building step is not reported here.
 */
#include "Runtime/Mono/ScriptObjectCreation.h"

#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kExportUtilityFile = "Runtime/Mono/MonoExportUtility";

// The format must hold exactly one %s, which takes the class name.
void ReportCreationError(const char* format, const std::string& name, int line)
{
    const std::string message = FormatToString(format, name.c_str());
    ReportLogEntry(message.c_str(), 0, kExportUtilityFile, line, kLogError);
}
} // namespace

// The order matters: the null test guards the two calls on the script that follow. The name serves
// only the messages.
MonoScript* CheckScriptForScriptObject(MonoScript* script, const std::string& name, bool editorKindAllowed,
                                       const ScriptObjectLines& lines)
{
    if (script == nullptr)
    {
        ReportCreationError("Instance of %s couldn't be created because there is no script with that name.", name,
                            lines.noScript);
        return nullptr;
    }
    const ScriptType type = script->GetScriptType();
    // An editor script object passes only when the caller allows that kind; with editorKindAllowed
    // false it is refused like any unrelated class.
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
    // The script's constructor may destroy the object: the caller gets null then.
    const ObjectWatch made(*behaviour);
    behaviour->SetScript(script.GetInstanceID(), existing);
    if (!made.IsLive())
        return nullptr;
    InitializeCreatedObject(*behaviour);
    // Asked of the watch again, because initialization may also have destroyed the object and the
    // raw pointer would then dangle.
    return dynamic_object_cast<MonoBehaviour>(made.Get());
}

MonoBehaviour* CreateScriptableObjectByName(const std::string& className)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = CheckScriptForScriptObject(
        manager != nullptr ? manager->FindScriptByClassName(className) : nullptr, className, false,
        ScriptObjectLines{607, 612, 617});
    return script != nullptr ? CreateScriptObject(*script, nullptr) : nullptr;
}
