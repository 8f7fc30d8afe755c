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
#include "Runtime/Mono/ScriptObjectCreation.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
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
    MonoScript* script = CheckScriptForScriptObject(manager != nullptr ? manager->FindScriptForClass(klass) : nullptr,
                                                    name, true, ScriptObjectLines{688, 695, 700});
    if (script != nullptr)
        CreateScriptObject(*script, self);
}

MonoObject* ScriptableObject_CreateInstance(MonoString* className)
{
    MonoBehaviour* behaviour = CreateScriptableObjectByName(ManagedStringToString(className));
    return behaviour != nullptr ? behaviour->GetInstance() : nullptr;
}
