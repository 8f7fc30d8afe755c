#include "Runtime/Misc/LevelLoad.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/RemapFunctors.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* kPlayerSource = "Runtime/Misc/Player";

struct LevelState
{
    SInt32 pendingLevel = -1;
    SInt32 loadedLevel = 0;
    // Only grows; IDs of objects that are gone are skipped when it is walked.
    std::set<SInt32> keepOnLevelLoad;
};

LevelState& CurrentLevelState()
{
    static LevelState state;
    return state;
}

std::string LevelFileName(int level)
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? settings->GetLevelFileName(level) : std::string();
}

// Only this object's flag: a game object's own SetHideFlags would overwrite the hide flags
// of its components, which are marked (or not) each in their own right.
void SetKeepMark(Object& object, bool keep)
{
    const int flags = object.GetHideFlags();
    object.Object::SetHideFlags(keep ? (flags | Object::kDontUnloadHideFlag) : (flags & ~Object::kDontUnloadHideFlag));
}

// True when the level's data file exists; the pending request is set then.
bool RequestLevel(int level)
{
    const std::string fileName = LevelFileName(level);
    if (fileName.empty() || !FileExistsAtPath(fileName))
        return false;
    CurrentLevelState().pendingLevel = level;
    return true;
}
// Gathers the shared references an object holds (a behaviour's script, a renderer's
// material): what it uses without owning.
class SharedReferenceCollector : public GenerateIDFunctor
{
public:
    explicit SharedReferenceCollector(std::vector<SInt32>& found) : m_Found(found) {}
    SInt32 GenerateInstanceID(SInt32 instanceID, int metaFlags) override
    {
        if ((metaFlags & kStrongPPtrMask) != 0 && instanceID != 0)
            m_Found.push_back(instanceID);
        return instanceID;
    }

private:
    std::vector<SInt32>& m_Found;
};

// The kept objects with all they own, and the shared objects that any of those uses with
// all they own in turn. A kept behaviour whose script went with the old scene would lose
// its managed instance. Game objects and components reached only through a shared
// reference are scene content: only a mark keeps them.
void CollectSurvivors(const std::set<SInt32>& kept, std::set<SInt32>& surviving)
{
    for (SInt32 instanceID : kept)
    {
        if (instanceID == 0)
            continue;
        if (Object* object = ResolveInstanceID(instanceID))
            CollectReferencedInstanceIDs(object, surviving);
    }
    std::vector<SInt32> pending(surviving.begin(), surviving.end());
    while (!pending.empty())
    {
        Object* object = InstanceIDToObject(pending.back());
        pending.pop_back();
        if (object == nullptr)
            continue;
        std::vector<SInt32> shared;
        SharedReferenceCollector collector(shared);
        PPtrRemapTransfer transfer(0);
        transfer.SetGenerateIDFunctor(&collector);
        object->TransferFields(transfer);
        for (SInt32 sharedID : shared)
        {
            if (surviving.count(sharedID) != 0)
                continue;
            Object* target = ResolveInstanceID(sharedID);
            if (target == nullptr || target->IsDerivedFrom(ClassID_GameObject) ||
                target->IsDerivedFrom(ClassID_Component))
                continue;
            std::set<SInt32> owned;
            CollectReferencedInstanceIDs(target, owned);
            for (SInt32 ownedID : owned)
                if (surviving.insert(ownedID).second)
                    pending.push_back(ownedID);
        }
    }
}
} // namespace

void PlayerLoadLevelByIndex(int level)
{
    if (!RequestLevel(level))
        ReportLogEntryString(FormatToString("Level %d couldn't be loaded because it is not added to the build "
                                            "settings.\nTo add a level to the build settings use the menu File->Build "
                                            "Settings...",
                                            level),
                             0, kPlayerSource, 0, kLogError);
}

void PlayerLoadLevelByName(const std::string& name)
{
    BuildSettings* settings = GetBuildSettingsPtr();
    const int level = settings != nullptr ? settings->GetLevelIndex(name) : -1;
    if (!RequestLevel(level))
        ReportLogEntryString(FormatToString("Level %s couldn't be loaded because it is not added to the build "
                                            "settings.\nTo add a level to the build settings use the menu File->Build "
                                            "Settings...",
                                            name.c_str()),
                             0, kPlayerSource, 0, kLogError);
}

int PlayerGetLoadedLevel()
{
    return CurrentLevelState().loadedLevel;
}

std::string PlayerGetLoadedLevelName()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? settings->GetLevelName(CurrentLevelState().loadedLevel) : std::string();
}

int PlayerGetLevelCount()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? settings->GetLevelCount() : 0;
}

float PlayerGetStreamProgressForLevel(int index)
{
    return index >= 0 && index < PlayerGetLevelCount() ? 1.0f : 0.0f;
}

float PlayerGetStreamProgressForLevel(const std::string& name)
{
    // Every level of a player is on disk from the start: by name the answer is always
    // complete, and the name is not looked up (nor reported when no level has it).
    (void)name;
    return 1.0f;
}

bool PlayerIsLevelLoadPending()
{
    return CurrentLevelState().pendingLevel != -1;
}

void MarkDontDestroyOnLoad(Object* object)
{
    CurrentLevelState().keepOnLevelLoad.insert(object != nullptr ? object->GetInstanceID() : 0);
}

void MarkRuntimeCreatedObject(Object* object)
{
    if (object != nullptr)
        CurrentLevelState().keepOnLevelLoad.insert(object->GetInstanceID());
}

const std::set<SInt32>& GetDontDestroyOnLoadSet()
{
    return CurrentLevelState().keepOnLevelLoad;
}

void PlayerExecutePendingLevelLoad()
{
    LevelState& state = CurrentLevelState();
    if (state.pendingLevel == -1)
        return;

    std::set<SInt32> surviving;
    CollectSurvivors(state.keepOnLevelLoad, surviving);

    // The scene destruction spares what carries the keep mark. Survivors leave the old
    // level's managers while it goes away.
    std::set<SInt32> markedHere;
    std::set<SInt32> deactivatedHere;
    for (SInt32 instanceID : surviving)
    {
        Object* object = ResolveInstanceID(instanceID);
        if (object == nullptr)
            continue;
        if (!HasKeepMark(*object))
        {
            markedHere.insert(instanceID);
            SetKeepMark(*object, true);
        }
        GameObject* gameObject = dynamic_object_cast<GameObject>(object);
        if (gameObject != nullptr && gameObject->IsActive())
        {
            deactivatedHere.insert(instanceID);
            gameObject->Deactivate(1);
        }
    }

    const PlayerLoopServices& services = GetPlayerLoopServices();
    services.pauseAllMovies();
    DestroyCurrentScene();

    // Objects marked only for this switch lose the mark before the new level is read.
    for (SInt32 instanceID : markedHere)
        if (Object* object = ResolveInstanceID(instanceID))
            SetKeepMark(*object, false);

    const int level = state.pendingLevel;
    state.loadedLevel = level;
    state.pendingLevel = -1;

    std::set<SInt32> loaded;
    LoadSceneDataFile(LevelFileName(level), loaded, true);

    for (SInt32 instanceID : deactivatedHere)
    {
        GameObject* gameObject = dynamic_object_cast<GameObject>(ResolveInstanceID(instanceID));
        if (gameObject != nullptr && !gameObject->IsActive())
            gameObject->Activate();
    }

    SendMessageToActiveGameObjects(kLevelWasLoaded, MessagePayload::FromInt(level));

    if (TimeManager* time = GetTimeManager())
        time->ResetLevelLoadTime();
}

void ResetPlayerLevelState()
{
    CurrentLevelState() = LevelState();
}
