// Messages to the scripts of a game object: the script calls that send them, and engine
// events that carry a text (the event queue's URL fetch results). The event queue sits below
// the script runtime: the player's wiring hands it SendTextToScripts.
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// The behaviours of the game object not yet reached by the message, in component order.
void CollectReceivers(const GameObject& gameObject, const std::vector<SInt32>& reached, std::vector<SInt32>& receivers)
{
    receivers.clear();
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
        if (gameObject.GetComponentClassIDAtIndex(i) == ClassID_MonoBehaviour)
            if (Component* component = gameObject.GetComponentAtIndex(i))
                if (std::find(reached.begin(), reached.end(), component->GetInstanceID()) == reached.end())
                    receivers.push_back(component->GetInstanceID());
}
} // namespace

bool SendScriptMessage(GameObject& gameObject, const std::string& methodName, MonoObject* value)
{
    if (!gameObject.IsActive())
        return false;
    // By instance ID: a receiver may destroy itself or another behaviour (which is then not
    // called), or the game object (which ends the message). Behaviours a receiver adds are
    // reached after the others.
    const ObjectWatch owner(gameObject);
    std::vector<SInt32> reached;
    std::vector<SInt32> receivers;
    bool called = false;
    for (CollectReceivers(gameObject, reached, receivers); !receivers.empty();
         CollectReceivers(gameObject, reached, receivers))
    {
        for (SInt32 id : receivers)
        {
            reached.push_back(id);
            MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(InstanceIDToObject(id));
            if (behaviour == nullptr || behaviour->GetGameObject() != &gameObject)
                continue;
            if (MonoMethod* method = behaviour->FindMethod(methodName.c_str()))
            {
                behaviour->InvokeMethodOrCoroutine(method, value);
                called = true;
                if (!owner.IsLive())
                    return called;
            }
        }
    }
    return called;
}

bool SendTextToScripts(GameObject& gameObject, const std::string& methodName, const std::string& text)
{
    return gameObject.IsActive() &&
           SendScriptMessage(gameObject, methodName, reinterpret_cast<MonoObject*>(StringToManaged(text)));
}
