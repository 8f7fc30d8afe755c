#include "Runtime/Misc/GameObjectUtility.h"

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

void SendMessageToActiveGameObjects(const MessageIdentifier& message, const MessagePayload& payload)
{
    // Held by instance ID: a receiver may destroy other game objects.
    std::vector<SInt32> gameObjects;
    Object::FindAllDerivedObjects(ClassID_GameObject, &gameObjects);
    for (SInt32 instanceID : gameObjects)
    {
        GameObject* gameObject = dynamic_object_cast<GameObject>(InstanceIDToObject(instanceID));
        if (gameObject != nullptr && gameObject->IsActive())
            gameObject->SendMessageToComponents(message, payload);
    }
}
