// Delivers engine events that carry a text to the scripts of a game object (the event
// queue's URL fetch results). The event queue sits below the script runtime, so the
// runtime installs the delivery.
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
bool SendTextToScripts(GameObject& gameObject, const std::string& methodName, const std::string& text)
{
    if (!gameObject.IsActive())
        return false;
    MonoString* managedText = nullptr;
    bool called = false;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (gameObject.GetComponentClassIDAtIndex(i) != ClassID_MonoBehaviour)
            continue;
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject.GetComponentAtIndex(i));
        if (behaviour == nullptr)
            continue;
        MonoMethod* method = behaviour->FindMethod(methodName.c_str());
        if (method == nullptr)
            continue;
        if (managedText == nullptr)
            managedText = StringToManaged(text);
        behaviour->InvokeMethodOrCoroutine(method, reinterpret_cast<MonoObject*>(managedText));
        called = true;
    }
    return called;
}

[[maybe_unused]] const bool kScriptTextMessagesInstalled = (SetScriptTextMessageSender(&SendTextToScripts), true);
} // namespace
