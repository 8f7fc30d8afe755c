/*
 * Holds the single manager table and ties its slots to class names. InitializeManagerClassIDs
 * turns those names into class IDs through the registry, while a manager's destructor takes it out
 * of the table again.
 */
#include "Runtime/BaseClasses/GameManager.h"

namespace
{
// Indexed by ManagerTable::Slot, so the order must follow that enum: entry 17 is "Scene", as
// kScene is 17. The array size is fixed, so a forgotten name would leave a null at the end instead
// of failing to compile.
const char* const kManagerClassNames[ManagerTable::kManagerCount] = {
    "PlayerSettings",  "InputManager",       "TagManager",         "AudioManager",
    "ScriptMapper",    "MonoManager",        "RenderManager",      "TimeManager",
    "AnimationManager", "DelayedCallManager", "PhysicsManager",    "BuildSettings",
    "NotificationManager", "QualitySettings", "ResourceManager",   "NetworkManager",
    "MasterServerInterface", "Scene",        "BehaviourManager",   "FixedBehaviourManager",
    "LateBehaviourManager", "UpdateManager", "PipelineManager",    "RenderSettings",
    "HaloManager",
};

bool gPlayModeActive = true;
} // namespace

IMPLEMENT_ABSTRACT_CLASS(GameManager)
IMPLEMENT_ABSTRACT_CLASS(GlobalGameManager)
IMPLEMENT_ABSTRACT_CLASS(LevelGameManager)

ManagerTable& GetManagerTable()
{
    // Constant-initialised, so it is valid before any static initialiser runs.
    static ManagerTable table = {{}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
    // The initialiser spells out 25 values of -1, one per slot; with fewer, the remaining class
    // IDs would start at 0.
    return table;
}

const char* GetManagerClassName(int slot)
{
    // The unsigned cast lets one comparison reject both ends: -1 becomes a huge value and fails
    // just as 25 does.
    if ((unsigned)slot >= (unsigned)ManagerTable::kManagerCount)
        return nullptr;
    return kManagerClassNames[slot];
}

GameManager::~GameManager()
{
    ManagerTable& table = GetManagerTable();
    // Slots are taken by reference so that the assignment changes the table itself.
    for (GameManager*& slot : table.managers)
        if (slot == this)
            slot = nullptr;
}

// Classes must be registered before this runs, since a slot whose lookup fails keeps -1 until the
// next call.
void InitializeManagerClassIDs(ManagerTable& table)
{
    for (SInt32& classID : table.classIDs)
        classID = -1;
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        table.classIDs[slot] = Object::LookupClassIDByName(kManagerClassNames[slot]);
}

bool IsPlayModeActive()
{
    return gPlayModeActive;
}
