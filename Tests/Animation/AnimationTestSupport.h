#pragma once
// A small world for the playback tests: a time manager whose current time the test sets, the
// notification and animation managers in their slots, the class initialisers run once, and
// game objects with transforms that go away with the world.
#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Animation/CurveTestSupport.h"

namespace animtest
{
inline void InitializeClassesOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    Object::InitializeAllClasses();
    handler.BuildMessageTables();
}

// The managers playback uses, in their slots; the caller destroys them.
struct PlaybackManagers
{
    TimeManager* time = new TimeManager();
    NotificationManager* notifications = new NotificationManager();
    AnimationManager* manager = new AnimationManager();

    PlaybackManagers()
    {
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        SetManagerByIndex(ManagerTable::kNotificationManager, notifications);
        InstallSeam<NotificationServices>().deliverNotification = &DeliverToNotificationManager;
        SetManagerByIndex(ManagerTable::kAnimationManager, manager);
    }
};

// The time manager's current frame time, as the frame step leaves it.
inline void SetFrameTime(TimeManager& time, double seconds)
{
    TimeManager::TimeHolder holder{seconds, seconds, 0.02f, 0.02f, 50.0f};
    time.SetReplayedFrameTime(holder, seconds);
}

class World : public PlaybackManagers
{
public:
    World()
    {
        InitializeClassesOnce();
        SetTime(0.0);
    }
    ~World()
    {
        for (SInt32 id : m_Objects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        UnpersistAndDeleteObject(manager);
        UnpersistAndDeleteObject(notifications);
        UnpersistAndDeleteObject(time);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void SetTime(double seconds) { SetFrameTime(*time, seconds); }

    GameObject* Make(const std::string& name, Transform* parent = nullptr,
                     const std::vector<std::string>& components = {"Transform"})
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(go->GetInstanceID());
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent);
        return go;
    }
    // A game object with an Animation and a hierarchy below it.
    Animation* MakeAnimated(const std::string& name = "Root")
    {
        GameObject* go = Make(name, nullptr, {"Transform", "Animation"});
        return go->QueryComponent<Animation>();
    }
    AnimationClip* MakeClip(const std::string& name)
    {
        AnimationClip* clip = new AnimationClip();
        clip->SetName(name);
        m_Objects.push_back(clip->GetInstanceID());
        return clip;
    }
    void Own(Object* object) { m_Objects.push_back(object->GetInstanceID()); }

private:
    std::vector<SInt32> m_Objects;
};

// A position curve on the path from (0, from) to (length, to) along x.
inline void AddPositionCurve(AnimationClip& clip, const std::string& path, float length = 1.0f, float from = 0.0f,
                             float to = 1.0f)
{
    AnimationCurve<float> curve = MakeCurve({FKey(0.0f, from), FKey(length, to)});
    clip.SetCurve(path, ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
}

// A clip of the length with one position curve on the animation's own transform.
inline AnimationClip* MakeMovingClip(World& world, const std::string& name, float length = 1.0f)
{
    AnimationClip* clip = world.MakeClip(name);
    AddPositionCurve(*clip, "", length);
    return clip;
}
} // namespace animtest
