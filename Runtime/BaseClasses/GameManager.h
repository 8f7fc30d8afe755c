#pragma once
// Singleton services: the manager base classes and the 25-slot manager table through
// which every subsystem reaches them.
#include "Runtime/BaseClasses/EditorExtension.h"

class GameManager : public EditorExtension
{
    DECLARE_OBJECT_CLASS(GameManager, EditorExtension, 9)
public:
    GameManager() = default;
    // Empties every table slot that holds this manager, so a getter never returns a
    // destroyed manager.
    ~GameManager() override;
};

class GlobalGameManager : public GameManager
{
    DECLARE_OBJECT_CLASS(GlobalGameManager, GameManager, 6)
public:
    GlobalGameManager() = default;
    const std::string& GetName() const override { return GetOwnClassName(); }
};

class LevelGameManager : public GameManager
{
    DECLARE_OBJECT_CLASS(LevelGameManager, GameManager, 3)
public:
    LevelGameManager() = default;
    const std::string& GetName() const override { return GetOwnClassName(); }
};

struct ManagerTable
{
    enum Slot
    {
        kPlayerSettings = 0,
        kInputManager,
        kTagManager,
        kAudioManager,
        kScriptMapper,
        kMonoManager,
        kRenderManager,
        kTimeManager,
        kAnimationManager,
        kDelayedCallManager,
        kPhysicsManager,
        kBuildSettings,
        kNotificationManager,
        kQualitySettings,
        kResourceManager,
        kNetworkManager,
        kMasterServerInterface,
        kGlobalManagerCount, // slots below this are the global managers of "mainData"
        kScene = kGlobalManagerCount,
        kBehaviourManager,
        kFixedBehaviourManager,
        kLateBehaviourManager,
        kUpdateManager,
        kPipelineManager,
        kRenderSettings,
        kHaloManager,
        kManagerCount
    };

    GameManager* managers[kManagerCount];
    SInt32 classIDs[kManagerCount];
};

ManagerTable& GetManagerTable();
// The class name each slot holds.
const char* GetManagerClassName(int slot);

// The slot's manager, null when the slot is empty. The slot must be 0..24.
inline GameManager* GetManagerByIndex(int slot)
{
    return GetManagerTable().managers[slot];
}
// The same, for callers that can run without the manager.
inline GameManager* GetManagerByIndexIfPresent(int slot)
{
    return GetManagerTable().managers[slot];
}
// Stores a manager in its slot (the loaders do this).
inline void SetManagerByIndex(int slot, GameManager* manager)
{
    GetManagerTable().managers[slot] = manager;
}

// Resets the class IDs to -1, then looks up each slot's class by name (-1 when that
// class is not registered).
void InitializeManagerClassIDs(ManagerTable& table);

// Always true in the player.
bool IsPlayModeActive();
