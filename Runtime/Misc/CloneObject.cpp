#include "Runtime/Misc/CloneObject.h"

#include <algorithm>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferUtility.h"

namespace
{
const char* const kCloneSuffix = "(Clone)";

bool IsGameObject(const Object* object)
{
    return object != nullptr && object->IsDerivedFrom(ClassID_GameObject);
}

// The transform that places the copy: its own for a game object, its game object's for a
// component; none for assets.
Transform* FindPlacingTransform(Object* copy)
{
    GameObject* gameObject = nullptr;
    if (copy->IsDerivedFrom(ClassID_Component))
        gameObject = static_cast<Component*>(copy)->GetGameObject();
    else if (IsGameObject(copy))
        gameObject = static_cast<GameObject*>(copy);
    if (gameObject == nullptr)
        return nullptr;
    return static_cast<Transform*>(gameObject->FindComponentOfClass(ClassID_Transform));
}

void AppendCloneSuffix(Object& copy)
{
    copy.SetName(copy.GetName() + kCloneSuffix);
}
} // namespace

void CloneObjectsAndRemap(std::vector<Object*>& roots, CloneMap& map)
{
    // A copy's script constructor runs while the copy is read, when its references still name
    // the sources, and may destroy any of them: the roots are found again by instance ID.
    std::vector<SInt32> rootIDs;
    rootIDs.reserve(roots.size());
    for (Object* root : roots)
    {
        rootIDs.push_back(root != nullptr ? root->GetInstanceID() : 0);
        if (root != nullptr)
            CollectOwnedAndCreateCopies(root, map);
    }

    // References travel as instance IDs (transfer flags 0), so after this the copies still
    // point at the sources.
    std::vector<UInt8> buffer;
    for (const auto& [sourceID, copyID] : map)
    {
        Object* source = InstanceIDToObject(sourceID);
        Object* copy = InstanceIDToObject(copyID);
        if (source == nullptr || copy == nullptr)
            continue;
        SaveObjectToBytes(*source, buffer, 0);
        LoadObjectFromBytes(*copy, buffer, 0);
    }

    for (const auto& entry : map)
    {
        Object* copy = InstanceIDToObject(entry.second);
        if (copy != nullptr)
            RemapObjectReferences(*copy, map, kCloneRemapFlags);
    }

    for (const auto& entry : map)
    {
        Object* copy = InstanceIDToObject(entry.second);
        if (IsGameObject(copy))
            static_cast<GameObject*>(copy)->MarkInactive();
    }

    // A source that a constructor destroyed was not copied, or only in part: what was made
    // of the clone is destroyed again (game objects first, which take their components), and
    // every root gives null.
    const bool sourcesLive = std::all_of(map.begin(), map.end(),
                                         [](const auto& entry) { return InstanceIDToObject(entry.first) != nullptr; });
    if (!sourcesLive)
    {
        for (bool gameObjects : {true, false})
            for (const auto& entry : map)
            {
                Object* copy = InstanceIDToObject(entry.second);
                if (copy != nullptr && IsGameObject(copy) == gameObjects)
                    UnpersistAndDeleteObject(copy);
            }
        map.clear();
        std::fill(roots.begin(), roots.end(), nullptr);
        return;
    }

    for (size_t i = 0; i < roots.size(); i++)
    {
        if (rootIDs[i] == 0)
            continue;
        CloneMap::const_iterator found = map.find(rootIDs[i]);
        roots[i] = found != map.end() ? InstanceIDToObject(found->second) : nullptr;
    }
}

void FinishClonedObjects(CloneMap& map)
{
    // The copies' scripts run from here on (Awake, OnEnable) and may destroy any copy: each is
    // looked up again at every step.
    for (const auto& entry : map)
    {
        Object* copy = InstanceIDToObject(entry.second);
        if (IsGameObject(copy))
            static_cast<GameObject*>(copy)->Activate();
    }
    for (const auto& entry : map)
    {
        Object* copy = InstanceIDToObject(entry.second);
        if (copy == nullptr)
            continue;
        copy->SetHideFlags(0);
        const ObjectWatch settled(*copy);
        copy->OnAfterLoad(0);
        if (settled.IsLive())
            copy->SetDirty();
    }
}

Object* CloneSingleObject(Object* object)
{
    std::vector<Object*> roots(1, object);
    CloneMap map;
    CloneObjectsAndRemap(roots, map);
    Object* copy = roots[0];
    if (copy == nullptr)
        return nullptr;
    AppendCloneSuffix(*copy);
    // Null when a script of the copy destroyed it.
    const ObjectWatch made(*copy);
    FinishClonedObjects(map);
    return made.Get();
}

Object* CloneAndPlace(Object* object, const Vector3f& position, const Quaternionf& rotation, CloneMap& map)
{
    std::vector<Object*> roots(1, object);
    CloneObjectsAndRemap(roots, map);
    Object* copy = roots[0];
    if (copy == nullptr)
        return nullptr;
    Transform* transform = FindPlacingTransform(copy);
    AppendCloneSuffix(*copy);
    // The copied root has no parent any more, so these are its world values.
    if (transform != nullptr)
    {
        transform->SetPosition(position);
        transform->SetRotationWithoutNormalizing(rotation);
    }
    return copy;
}

Object* InstantiateSingleObject(Object* object, const Vector3f& position, const Quaternionf& rotation)
{
    CloneMap map;
    Object* copy = CloneAndPlace(object, position, rotation, map);
    if (copy == nullptr)
        return nullptr;
    // Null when a script of the copy destroyed it.
    const ObjectWatch made(*copy);
    FinishClonedObjects(map);
    return made.Get();
}

void DelayedDestroyCallback(Object* object, void*)
{
    UnpersistAndDeleteObject(object);
}

void DestroyObjectAfterDelay(Object* object, float delay)
{
    DelayedCallManager* manager = GetDelayedCallManager();
    if (manager == nullptr)
        return;
    manager->ScheduleCall(&DelayedDestroyCallback, object != nullptr ? object->GetInstanceID() : 0, delay, nullptr,
                          0.0f, nullptr,
                          DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate);
}
