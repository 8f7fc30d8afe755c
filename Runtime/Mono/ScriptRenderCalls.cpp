/*
 * Runs the render methods of script behaviours. Both calls let Start run first and only then fetch
 * the method and the managed instance, so they act on the state Start left behind. A behaviour
 * that lacks either one is passed over silently.
 */
#include "Runtime/Mono/ScriptRenderCalls.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/SeamDefaults.h"

ScriptRenderRegistry GetDefaultScriptRenderRegistry()
{
    ScriptRenderRegistry table;
    ZORVA_SCRIPT_RENDER_REGISTRY(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(ScriptRenderRegistry)

void CallScriptRenderObject(MonoBehaviour& behaviour, int queueIndex)
{
    // Start may destroy the behaviour.
    if (!behaviour.CallStartIfNeeded())
        return;
    MonoMethod* method = behaviour.GetMethod(kSlotRenderObject);
    GameObject* gameObject = behaviour.GetGameObject();
    MonoObject* instance = behaviour.GetInstance();
    if (method == nullptr || gameObject == nullptr || !gameObject->IsActive() || instance == nullptr)
        return;
    void* arguments[] = {&queueIndex};
    // A method with one parameter receives the address of queueIndex, as Mono expects for a value
    // type; a method without parameters gets no argument array.
    const bool takesQueue = mono_signature_get_param_count(mono_method_signature(method)) == 1;
    InvokeMethodLoggingException(method, instance, takesQueue ? arguments : nullptr, &behaviour);
}

void CallScriptRenderImage(MonoBehaviour& behaviour, Object* source, Object* destination)
{
    // Tested before Start so that a behaviour without an instance is not started, and again below
    // because Start runs script code.
    if (behaviour.GetInstance() == nullptr)
        return;
    if (!behaviour.CallStartIfNeeded())
        return;
    MonoMethod* method = behaviour.GetMethod(kSlotRenderImage);
    MonoObject* instance = behaviour.GetInstance();
    if (method == nullptr || instance == nullptr)
        return;
    void* arguments[] = {ObjectToManaged(source), ObjectToManaged(destination)};
    InvokeMethodLoggingException(method, instance, arguments, &behaviour);
}

int GetScriptImageFilterOrder(MonoBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObject();
    return gameObject != nullptr ? gameObject->GetComponentIndex(&behaviour) : -1;
}
