// Messages to the scripts of a game object: the script calls that send them, and engine
// events that carry a text (the event queue's URL fetch results). The event queue sits below
// the script runtime: the player's wiring hands it SendTextToScripts.
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoUtility.h"

bool SendScriptMessage(GameObject& gameObject, const std::string& methodName, MonoObject* value)
{
    if (!gameObject.IsActive())
        return false;
    bool called = false;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (gameObject.GetComponentClassIDAtIndex(i) != ClassID_MonoBehaviour)
            continue;
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(gameObject.GetComponentAtIndex(i));
        if (behaviour == nullptr)
            continue;
        if (MonoMethod* method = behaviour->FindMethod(methodName.c_str()))
        {
            behaviour->InvokeMethodOrCoroutine(method, value);
            called = true;
        }
    }
    return called;
}

bool SendTextToScripts(GameObject& gameObject, const std::string& methodName, const std::string& text)
{
    return gameObject.IsActive() &&
           SendScriptMessage(gameObject, methodName, reinterpret_cast<MonoObject*>(StringToManaged(text)));
}
