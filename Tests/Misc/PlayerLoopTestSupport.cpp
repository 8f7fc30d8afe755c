/*
 * Builds a small engine world for each test and takes it down again, and supplies a behaviour that
 * logs what the player loop does to it. The update overrides and message handlers go through
 * Record, which appends "label:what" to one list shared by the whole process; optional static
 * hooks let a test act from inside a call. The class and message tables are built once and stay,
 * while SetUp resets the event list, hooks, service tables, managers and data folder.
 */
#include "Tests/Misc/PlayerLoopTestSupport.h"

#include <filesystem>
#include <stdlib.h>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/TempFolder.h"

IMPLEMENT_CLASS_HAS_INIT(PlayerLoopTestBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(PlayerLoopTestBehaviour)

void (*PlayerLoopTestBehaviour::s_OnUpdate)(PlayerLoopTestBehaviour& self) = nullptr;
void (*PlayerLoopTestBehaviour::s_OnApplicationQuit)(PlayerLoopTestBehaviour& self) = nullptr;

// The list is created on first use and lives until the process ends, so events carry over between
// tests unless cleared, as SetUp does.
std::vector<std::string>& PlayerTestEvents()
{
    static std::vector<std::string> events;
    return events;
}

template <class TransferFunction> void PlayerLoopTestBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Label);
}

namespace
{
void Record(const PlayerLoopTestBehaviour& behaviour, const std::string& what)
{
    PlayerTestEvents().push_back(behaviour.m_Label + ":" + what);
}

// Registered under kClassID, so the receiver is a PlayerLoopTestBehaviour and the unchecked cast
// holds. The payload carries the level index as an integer: data 1 is recorded as
// "OnLevelWasLoaded:1".
void OnLevelWasLoaded(Object* receiver, int, MessagePayload* payload)
{
    Record(*static_cast<PlayerLoopTestBehaviour*>(receiver), "OnLevelWasLoaded:" + std::to_string((int)payload->data));
}

void OnApplicationPause(Object* receiver, int, MessagePayload* payload)
{
    Record(*static_cast<PlayerLoopTestBehaviour*>(receiver),
           std::string("OnApplicationPause:") + (payload->data != 0 ? "true" : "false"));
}

void OnApplicationQuit(Object* receiver, int, MessagePayload*)
{
    PlayerLoopTestBehaviour& behaviour = *static_cast<PlayerLoopTestBehaviour*>(receiver);
    Record(behaviour, "OnApplicationQuit");
    if (PlayerLoopTestBehaviour::s_OnApplicationQuit != nullptr)
        PlayerLoopTestBehaviour::s_OnApplicationQuit(behaviour);
}

// Class registry, message numbering and message tables, once per process, as start-up
// builds them.
void EnsureEngineTables()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a nested call returns at once instead of initialising twice.
    done = true;
    InitializeEngine();
    if (!IsEngineGraphicsInitialized())
        InitializeEngineGraphics(true);
    else
    {
        // Graphics were already started elsewhere in this process, so this class's callbacks are
        // registered by hand, before the message tables are built so that the build can take them
        // in.
        PlayerLoopTestBehaviour::InitializeClass();
        GetMessageHandler().BuildMessageTables();
    }
}

template <class T> T* MakeManager(int slot)
{
    T* manager = new T();
    SetManagerByIndex(slot, manager);
    return manager;
}
} // namespace

void PlayerLoopTestBehaviour::InitializeClass()
{
    // The parameter type given here has to agree with how the handler reads the payload: an int
    // level index, a bool pause flag, nothing for quit.
    GameObject::AddClassMessageCallback(kClassID, kLevelWasLoaded, OnLevelWasLoaded, MessageParameterTypeName<int>());
    GameObject::AddClassMessageCallback(kClassID, kApplicationPause, OnApplicationPause,
                                        MessageParameterTypeName<bool>());
    GameObject::AddClassMessageCallback(kClassID, kApplicationQuit, OnApplicationQuit, nullptr);
}

void PlayerLoopTestBehaviour::Update()
{
    Record(*this, "Update");
    if (s_OnUpdate != nullptr)
        s_OnUpdate(*this);
}

void PlayerLoopTestBehaviour::FixedUpdate()
{
    Record(*this, "FixedUpdate");
}

void PlayerLoopTestBehaviour::LateUpdate()
{
    Record(*this, "LateUpdate");
}

// The base call joins the plain update pass; this adds the fixed and late ones. A manager that
// does not exist is skipped, and the behaviour misses that pass.
void PlayerLoopTestBehaviour::RegisterWithManagers()
{
    Behaviour::RegisterWithManagers();
    if (FixedBehaviourManager* fixed = GetFixedBehaviourManager())
        fixed->QueueAddBehaviour(GetInstanceID());
    if (LateBehaviourManager* late = GetLateBehaviourManager())
        late->QueueAddBehaviour(GetInstanceID());
}

void PlayerLoopTestBehaviour::UnregisterFromManagers()
{
    Behaviour::UnregisterFromManagers();
    if (FixedBehaviourManager* fixed = GetFixedBehaviourManager())
        fixed->QueueRemoveBehaviour(GetInstanceID());
    if (LateBehaviourManager* late = GetLateBehaviourManager())
        late->QueueRemoveBehaviour(GetInstanceID());
}

void PlayerWorldTest::SetUp()
{
    EnsureEngineTables();
    InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    InstallSeam<EngineServices>() = GetDefaultEngineServices();
    ResetPlayerLevelState();
    PlayerCloseReproductionLog();
    PlayerTestEvents().clear();
    PlayerLoopTestBehaviour::s_OnUpdate = nullptr;
    PlayerLoopTestBehaviour::s_OnApplicationQuit = nullptr;

    m_Folder = MakeTempFolder("player");
    ASSERT_FALSE(m_Folder.empty());
    SetPlayerDataFolder(m_Folder);
    // The result is not kept here: the manager is reached through GetPersistentManagerPtr, and
    // TearDown deletes it that way.
    new PathNamePersistentManager(m_Folder, 2, 0);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();

    MakeManager<TimeManager>(ManagerTable::kTimeManager)->ResetClocks();
    MakeManager<InputManager>(ManagerTable::kInputManager)->ResetToDefaults();
    MakeManager<DelayedCallManager>(ManagerTable::kDelayedCallManager);
    MakeManager<BuildSettings>(ManagerTable::kBuildSettings)->OnAfterLoad(0);
    MakeManager<PlayerSettings>(ManagerTable::kPlayerSettings);
    MakeLevelManagers();
}

void PlayerWorldTest::TearDown()
{
    PlayerCloseReproductionLog();
    InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
    InstallSeam<EngineServices>() = GetDefaultEngineServices();
    if (PlayerIsPaused())
        PlayerSetPaused(false);

    // IDs are collected before the first deletion and resolved one at a time, so no pointer is
    // held to an object that an earlier deletion removed. The second search then finds the
    // components that are left.
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(ClassID_GameObject, &ids);
    for (SInt32 id : ids)
        UnpersistAndDeleteObject(InstanceIDToObject(id));
    ids.clear();
    Object::FindAllDerivedObjects(ClassID_Component, &ids);
    for (SInt32 id : ids)
        UnpersistAndDeleteObject(InstanceIDToObject(id));
    // Managers go after the components, because UnregisterFromManagers looks them up.
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        UnpersistAndDeleteObject(GetManagerByIndex(slot));

    delete GetPersistentManagerPtr();
    SetPlayerDataFolder("");
    ResetPlayerLevelState();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_Folder, ignored);
}

PlayerLoopTestBehaviour* PlayerWorldTest::MakeBehaviour(const std::string& label)
{
    GameObject* go = new GameObject();
    go->SetName(label);
    PlayerLoopTestBehaviour* behaviour = new PlayerLoopTestBehaviour();
    // Set before the component is attached, so that anything recorded during attachment already
    // carries the right label.
    behaviour->m_Label = label;
    go->AddComponentInternal(behaviour);
    return behaviour;
}

GameObject* PlayerWorldTest::FindGameObject(const std::string& name)
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID_GameObject, &objects);
    GameObject* found = nullptr;
    // The scan goes on after a match so that a second object of the same name fails the test; the
    // last match is then returned.
    for (Object* object : objects)
    {
        GameObject* go = static_cast<GameObject*>(object);
        if (go->GetName() != name)
            continue;
        EXPECT_EQ(found, nullptr) << "two game objects named " << name;
        found = go;
    }
    return found;
}

void PlayerWorldTest::MakeLevelManagers()
{
    MakeManager<BehaviourManager>(ManagerTable::kBehaviourManager);
    MakeManager<FixedBehaviourManager>(ManagerTable::kFixedBehaviourManager);
    MakeManager<LateBehaviourManager>(ManagerTable::kLateBehaviourManager);
    MakeManager<UpdateManager>(ManagerTable::kUpdateManager);
}
