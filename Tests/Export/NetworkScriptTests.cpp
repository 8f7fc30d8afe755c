// The network script calls as game scripts make them (the probes of NetworkScripts.cs): a
// server on 127.0.0.1, view IDs and views, remote calls and their buffer, network
// instantiation, a script that serializes its own state through a network view, and pings.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/LogEntryRecorder.h"
#include "Tests/Export/ManagedLayoutSupport.h"
#include "Tests/Export/ScriptPhysicsSupport.h"
#include "Tests/External/NetworkKit/PeerTestHelpers.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Network/ViewIDSupport.h"

namespace
{
// A UDP port held by the test: another peer cannot listen on it.
class BusyPort
{
public:
    BusyPort()
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof(address);
        if (bind(m_Socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_Port = ntohs(address.sin_port);
    }
    ~BusyPort() { close(m_Socket); }
    int Port() const { return m_Port; }

private:
    int m_Socket = -1;
    int m_Port = 0;
};

class NetworkScripts : public ScriptPhysicsTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        // As the player's composition root wires it: the runtime names RPC methods to the views.
        InstallSeam<ScriptRPCRegistry>().registerRPCName = &NetworkView::RegisterRPCName;
        ASSERT_TRUE(StartScriptsAndPhysics("Managed/NetworkScripts.dll", "Assembly - Network"));
        m_Network = static_cast<NetworkManager*>(Object::CreateInstanceOfClass(ClassID_NetworkManager));
        m_Network->ResetToDefaults();
        SetManagerByIndex(ManagerTable::kNetworkManager, m_Network);
    }

    void TearDown() override
    {
        if (m_Network != nullptr)
        {
            m_Network->Disconnect(0, true);
            // Clones made by network instantiation go with the test too.
            std::vector<SInt32> views;
            Object::FindAllDerivedObjects(ClassID_NetworkView, &views);
            for (SInt32 id : views)
                if (GameObject* go = static_cast<NetworkView*>(InstanceIDToObject(id))->GetGameObject())
                    if (std::find(m_Objects.begin(), m_Objects.end(), go->GetInstanceID()) == m_Objects.end())
                        m_Objects.push_back(go->GetInstanceID());
        }
        ScriptPhysicsTest::TearDown();
        InstallSeam<ScriptRPCRegistry>() = GetDefaultScriptRPCRegistry();
        if (m_Network != nullptr)
        {
            SetManagerByIndex(ManagerTable::kNetworkManager, nullptr);
            UnpersistAndDeleteObject(m_Network);
        }
    }

    std::string Probe(const char* name, std::vector<void*> arguments = {})
    {
        return CallProbe("NetworkProbe", name, std::move(arguments));
    }
    MonoString* S(const std::string& text) { return StringToManaged(text); }
    NetworkViewID Allocate()
    {
        MonoClass* probe = mono_class_from_name(m_Manager->GetAssemblyImage(2), "", "NetworkProbe");
        MonoObject* exception = nullptr;
        MonoObject* result =
            mono_runtime_invoke(mono_class_get_method_from_name(probe, "Allocate", 0), nullptr, nullptr, &exception);
        EXPECT_EQ(exception, nullptr);
        return result != nullptr ? *static_cast<NetworkViewID*>(mono_object_unbox(result)) : AllocatedViewID(999999);
    }

    GameObject* Make(const char* name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }

    // The manager's one prefab for Network.Instantiate, under the asset GUID whose first word
    // is `guidWord`.
    void UsePrefab(GameObject* prefab, UInt32 guidWord)
    {
        NetworkManager::AssetToPrefab map;
        GUID guid;
        guid.data[0] = guidWord;
        map[guid] = PPtr<GameObject>(prefab);
        m_Network->SetAssetToPrefab(map);
    }

    // Calls a method of the script's own instance.
    std::string Call(MonoBehaviour* script, const char* name)
    {
        MonoMethod* method = mono_class_get_method_from_name(script->GetClass(), name, 0);
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, script->GetInstance(), nullptr, &exception);
        if (exception != nullptr)
            return "<escaped>";
        return result != nullptr && mono_object_get_class(result) == mono_get_string_class()
                   ? ManagedStringToString(reinterpret_cast<MonoString*>(result))
                   : std::string();
    }
    std::string Field(MonoBehaviour* script, const char* name)
    {
        MonoClassField* field = mono_class_get_field_from_name(script->GetClass(), name);
        MonoString* value = nullptr;
        mono_field_get_value(script->GetInstance(), field, &value);
        return ManagedStringToString(value);
    }
    void SetFlag(MonoBehaviour* script, const char* name, bool value)
    {
        MonoClassField* field = mono_class_get_field_from_name(script->GetClass(), name);
        MonoBoolean flag = value;
        mono_field_set_value(script->GetInstance(), field, &flag);
    }

    NetworkManager* m_Network = nullptr;
};

TEST_F(NetworkScripts, ManagedNetworkValuesMatchTheEngine)
{
    using layouttest::Field;
    layouttest::ExpectManagedLayouts(
        m_Manager->GetAssemblyImage(0),
        {{"NetworkViewID",
          sizeof(NetworkViewID),
          {Field{"m_LevelPrefix", offsetof(NetworkViewID, m_LevelPrefix)}, Field{"m_ID", offsetof(NetworkViewID, m_ID)},
           Field{"m_Type", offsetof(NetworkViewID, m_Type)}}},
         {"NetworkPlayer", 4, {Field{"m_Index", 0}}},
         {"NetworkMessageInfo", 24, {Field{"m_TimeStamp", 0}, Field{"m_Sender", 8}, Field{"m_ViewID", 12}}}});
}

TEST_F(NetworkScripts, ServersStartAndFailToStartAsScriptsSeeThem)
{
    {
        BusyPort busy;
        ASSERT_NE(busy.Port(), 0);
        LogCapture log;
        int port = busy.Port();
        EXPECT_EQ(Probe("Server", {&port}),
                  "CreateSocketOrThreadFailure Disconnected False False player -1 connections 0 local port False");
        EXPECT_TRUE(log.Contains("Failed to initialize network interface. Is the listen port already in use?"));
    }
    {
        LogCapture log;
        MonoArray* none = mono_array_new(mono_domain_get(), mono_get_string_class(), 0);
        int port = 9;
        EXPECT_EQ(Probe("ConnectTo", {none, &port}), "EmptyConnectTarget");
        EXPECT_EQ(Probe("ConnectTo", {nullptr, &port}), "EmptyConnectTarget");
        EXPECT_TRUE(log.Contains("Empty host IP list given in Connect"));
    }
    // Any free port: the server is player 0, with nobody connected, listening where it says.
    int any = 0;
    EXPECT_EQ(Probe("Server", {&any}), "NoError Server True False player 0 connections 0 local port False");
    int port = m_Network->GetPort();
    EXPECT_NE(port, 0);
    EXPECT_EQ(Probe("Server", {&port}), "NoError Server True False player 0 connections 0 local port True");
    EXPECT_EQ(Probe("Disconnect"), "Disconnected");
}

TEST_F(NetworkScripts, SettingsAndQueriesReadBack)
{
    EXPECT_EQ(Probe("Settings"), "30 7 42 False True sesame []");
    EXPECT_FLOAT_EQ(m_Network->GetSendRate(), 30.0f);
    EXPECT_EQ(m_Network->GetMinimumAllocatableViewIDs(), 42);
    EXPECT_FALSE(m_Network->HasIncomingPassword());
    EXPECT_EQ(Probe("Strangers"),
              std::string("[] 0 -1 -1 time True public ") + (CheckForPublicAddress() ? "True" : "False"));
}

TEST_F(NetworkScripts, ViewIDsTheirTextOwnersAndAllocation)
{
    const struct
    {
        NetworkViewID id;
        const char* text;
    } cases[] = {
        {SceneViewID(5, 2), "SceneID: 5 Level Prefix: 2 | unassigned False False"},
        {AllocatedViewID(5), "AllocatedID: 5 | unassigned False False"},
        {NetworkViewID::Unassigned(), "AllocatedID: 0 | unassigned True True"},
    };
    for (const auto& c : cases)
    {
        NetworkViewID id = c.id;
        const std::string seen = Probe("ViewID", {&id});
        EXPECT_EQ(seen.substr(0, seen.find(" mine")), c.text);
    }

    // Disconnected there is nothing to allocate from.
    {
        LogCapture log;
        EXPECT_TRUE(Allocate() == NetworkViewID::Unassigned());
        EXPECT_TRUE(log.Contains("Failed to allocate view id"));
    }
    // A server's first allocation is ID 1, its own.
    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    NetworkViewID first = Allocate();
    EXPECT_TRUE(first == AllocatedViewID(1)) << first.ToString();
    EXPECT_EQ(Probe("ViewID", {&first}), "AllocatedID: 1 | unassigned False False mine True owner 0");
}

TEST_F(NetworkScripts, ViewPropertiesAndLookUp)
{
    GameObject* go = Make("Viewed", {"NetworkView"});
    NetworkView* view = go->QueryComponent<NetworkView>();
    MonoObject* wrapper = ObjectToManaged(view);
    NetworkViewID id = SceneViewID(12, 0);
    LogCapture log;
    // Group 32 is refused and the old group kept; a new view observes its transform; scene
    // views belong to the server.
    EXPECT_EQ(Probe("View", {wrapper, &id}),
              "3 True True True Off Unreliable SceneID: 12 Level Prefix: 0 found True owner 0 mine False");
    EXPECT_TRUE(log.Contains("Groups must be between 0 and 31."));
    EXPECT_EQ(view->GetGroup(), 3u);
    EXPECT_EQ(view->GetStateSynchronization(), (int)kUnreliableStateSynch);

    NetworkViewID unknown = SceneViewID(13, 0);
    EXPECT_EQ(Probe("Find", {&unknown}), "null");
    EXPECT_TRUE(log.Contains("View ID SceneID: 13 Level Prefix: 0 not found during lookup. Strange behaviour may occur"));
}

TEST_F(NetworkScripts, RemoteCallsFollowConnectionGroupsAndTheBuffer)
{
    GameObject* go = Make("Caller", {"NetworkView"});
    AddScript(*go, "Receiver");
    NetworkView* view = go->QueryComponent<NetworkView>();
    view->SetViewID(SceneViewID(20, 0));
    view->SetGroup(4);
    MonoObject* wrapper = ObjectToManaged(view);
    int buffered = 6; // all, kept for later players
    int value = 5;
    {
        LogCapture log;
        EXPECT_EQ(Probe("Call", {wrapper, S("Hear"), &buffered, &value}), "");
        EXPECT_TRUE(log.Contains("Can't send RPC function since no connection was started."));
    }
    // Hear(int, NetworkMessageInfo) with one int packs its 32 bits; the receiver fills the
    // information itself.
    {
        MonoArray* arguments = mono_array_new(mono_domain_get(), mono_get_object_class(), 1);
        int five = 5;
        mono_array_setref(arguments, 0, mono_value_box(mono_domain_get(), mono_get_int32_class(), &five));
        BitStream packed;
        EXPECT_TRUE(PackRPCParameters(*go, "Hear", packed, arguments, view));
        EXPECT_EQ(packed.GetNumberOfBitsUsed(), 32u);
    }
    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    int group = 4;
    MonoBoolean off = false, on = true;
    Probe("SetSending", {&group, &off});
    {
        // The dropped call is told at the informational level.
        m_Network->SetDebugLevel(1);
        LogCapture log;
        Probe("Call", {wrapper, S("Hear"), &buffered, &value});
        EXPECT_TRUE(log.Contains("RPC Hear is ignored since the group of its network view is disabled."));
        EXPECT_EQ(m_Network->GetBufferedRPCCount(), 0u);
    }
    Probe("SetSending", {&group, &on});
    Probe("Call", {wrapper, S("Hear"), &buffered, &value});
    EXPECT_EQ(m_Network->GetBufferedRPCCount(), 1u);
    // All includes the sender: the server's own script ran the call, from no remote player.
    EXPECT_EQ(Field(go->QueryComponent<MonoBehaviour>(), "heard"), "5 from -1");

    // Removing by another view's ID keeps the call; by this view's, it goes.
    NetworkViewID other = SceneViewID(21, 0), own = SceneViewID(20, 0);
    Probe("RemoveCalls", {&other});
    EXPECT_EQ(m_Network->GetBufferedRPCCount(), 1u);
    Probe("RemoveCalls", {&own});
    EXPECT_EQ(m_Network->GetBufferedRPCCount(), 0u);
}

TEST_F(NetworkScripts, InstantiatedClonesHearOnNetworkInstantiate)
{
    GameObject* prefab = Make("Ship", {"NetworkView"});
    AddScript(*prefab, "Spawned");
    UsePrefab(prefab, 7);
    MonoObject* wrapper = ObjectToManaged(prefab);
    Vector3f position(4, 0, 0);
    {
        LogCapture log;
        EXPECT_EQ(Probe("Spawn", {wrapper, &position}), "null");
        EXPECT_TRUE(log.Contains("Failed Network.Instantiate because we are not connected."));
    }
    EXPECT_EQ(Probe("Spawn", {nullptr, &position}), "NullReferenceException");

    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    // Once, on the clone only, stamped with the time of the call; a peer's own instantiation has
    // no remote sender.
    EXPECT_EQ(Probe("Spawn", {wrapper, &position}), "4 sender -1 stamped True view AllocatedID: 1 prefab none");
}

// A clone's scripts hear of the instantiation depth first: a game object's scripts in component
// order, then its children in order.
TEST_F(NetworkScripts, OnNetworkInstantiateRunsDepthFirst)
{
    GameObject* ship = Make("Ship", {"NetworkView"});
    AddScript(*ship, "Spawned");
    AddScript(*ship, "Spawned");
    GameObject* turret = Make("Turret", {"NetworkView"});
    GameObject* gun = Make("Gun", {});
    GameObject* wing = Make("Wing", {});
    turret->QueryComponent<Transform>()->SetParent(ship->QueryComponent<Transform>());
    gun->QueryComponent<Transform>()->SetParent(turret->QueryComponent<Transform>());
    wing->QueryComponent<Transform>()->SetParent(ship->QueryComponent<Transform>());
    for (GameObject* go : {turret, gun, wing})
        AddScript(*go, "Spawned");
    UsePrefab(ship, 8);
    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    CallProbe("Spawned", "TakeOrder");
    Vector3f position(1, 0, 0);
    EXPECT_EQ(Probe("Spawn", {ObjectToManaged(ship), &position}).substr(0, 2), "1 ");
    EXPECT_EQ(CallProbe("Spawned", "TakeOrder"), "Ship(Clone),Ship(Clone),Turret,Gun,Wing");
}

// Network.Instantiate whose clone's scripts destroy the clone (in Awake, OnEnable or
// OnNetworkInstantiate, or a child's script that destroys the root): the script that asked gets
// null, the scripts of what went hear nothing more, and the engine touches nothing that went.
TEST_F(NetworkScripts, AnInstantiationWhoseScriptsDestroyTheCloneGivesNull)
{
    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    const struct
    {
        const char* callback;
        bool onChild;
        // The game objects whose scripts heard OnNetworkInstantiate.
        const char* heard;
    } rows[] = {
        {"Awake", false, ""},
        {"OnEnable", false, ""},
        {"OnNetworkInstantiate", false, "Ship(Clone)"},
        {"Awake", true, ""},
        {"OnNetworkInstantiate", true, "Ship(Clone)"},
    };
    UInt32 guid = 40;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.callback) + (row.onChild ? " of a child" : ""));
        GameObject* ship = Make("Ship", {"NetworkView"});
        AddScript(*ship, "Spawned");
        GameObject* doomed = ship;
        if (row.onChild)
        {
            doomed = Make("Turret", {"NetworkView"});
            GameObject* wing = Make("Wing", {});
            doomed->QueryComponent<Transform>()->SetParent(ship->QueryComponent<Transform>());
            wing->QueryComponent<Transform>()->SetParent(ship->QueryComponent<Transform>());
            AddScript(*wing, "Spawned");
        }
        AddScript(*doomed, "SpawnDoomed");
        UsePrefab(ship, guid++);
        CallProbe("Spawned", "TakeOrder");
        MonoBoolean root = row.onChild;
        CallProbe("SpawnDoomed", "Arm", {S(row.callback), &root});
        Vector3f position(1, 0, 0);
        EXPECT_EQ(Probe("Spawn", {ObjectToManaged(ship), &position}), "null");
        EXPECT_EQ(CallProbe("Spawned", "TakeOrder"), row.heard);
    }
}

TEST_F(NetworkScripts, ObservedScriptsSerializeEveryKindBothWays)
{
    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    GameObject* from = Make("From", {"NetworkView"});
    GameObject* to = Make("To", {"NetworkView"});
    MonoBehaviour* writer = AddScript(*from, "StateCarrier");
    MonoBehaviour* reader = AddScript(*to, "StateCarrier");
    NetworkView* sending = from->QueryComponent<NetworkView>();
    NetworkView* receiving = to->QueryComponent<NetworkView>();
    sending->SetViewID(SceneViewID(30, 0));
    receiving->SetViewID(SceneViewID(31, 0));
    sending->SetObserved(writer);
    receiving->SetObserved(reader);
    Call(writer, "Fill");
    const std::string filled = Call(writer, "Values");
    EXPECT_EQ(filled, "True Q -300 -70000 1.25 1/2/-3 0.6/0.8 stra\u00dfe 3");

    // Delta mode from an empty image, as a new player's first state, then again unchanged.
    for (int mode : {(int)kReliableDeltaCompressed, (int)kUnreliableStateSynch})
    {
        SCOPED_TRACE(mode);
        Call(reader, "Clear");
        sending->SetStateSynchronization(mode);
        receiving->SetStateSynchronization(mode);
        const bool delta = mode == kReliableDeltaCompressed;
        BitStream stream;
        std::vector<UInt8> image;
        EXPECT_TRUE(sending->WriteState(stream, delta ? &image : nullptr, nullptr, 0, ID_STATE_INITIAL));
        EXPECT_EQ(Field(writer, "seen"), "writing True sender -1 time -1 view True");
        // The header: time-stamp marker and stamp, message id, view ID.
        UInt8 marker = 0, id = 0;
        UInt32 stamp = 0;
        ASSERT_TRUE(stream.ReadUInt8(marker) && stream.ReadUInt32(stamp) && stream.ReadUInt8(id));
        NetworkViewID viewID;
        ASSERT_TRUE(viewID.Read(stream));
        NetworkMessageInfo info;
        info.timestamp = 2.5;
        info.sender = 0;
        info.viewID = receiving->GetViewID();
        receiving->ReceiveState(stream, info, ID_STATE_INITIAL);
        EXPECT_EQ(Field(reader, "seen"), "reading False sender 0 time 2.5 view True");
        EXPECT_EQ(Call(reader, "Values"), filled);

        // Nothing changed: delta mode has nothing to send, plain mode sends it all again.
        BitStream again;
        std::vector<UInt8> next;
        EXPECT_EQ(sending->WriteState(again, delta ? &next : nullptr, image.data(), (UInt32)image.size(),
                                      ID_STATE_UPDATE),
                  !delta);
    }

    // A reader that destroys its own game object mid-read: the view stops touching itself.
    {
        SetFlag(reader, "destroying", true);
        BitStream stream;
        ASSERT_TRUE(sending->WriteState(stream, nullptr, nullptr, 0, ID_STATE_INITIAL));
        UInt8 byte = 0;
        UInt32 stamp = 0;
        NetworkViewID viewID;
        ASSERT_TRUE(stream.ReadUInt8(byte) && stream.ReadUInt32(stamp) && stream.ReadUInt8(byte) && viewID.Read(stream));
        const SInt32 receivingID = receiving->GetInstanceID();
        receiving->ReceiveState(stream, NetworkMessageInfo(), ID_STATE_INITIAL);
        EXPECT_EQ(InstanceIDToObject(receivingID), nullptr);
    }

    // A reader that destroys its game object and then throws: the exception is logged without a
    // context, the script being gone.
    {
        GameObject* again = Make("Again", {"NetworkView"});
        MonoBehaviour* doomedReader = AddScript(*again, "StateCarrier");
        NetworkView* view = again->QueryComponent<NetworkView>();
        view->SetViewID(SceneViewID(32, 0));
        view->SetObserved(doomedReader);
        view->SetStateSynchronization(kUnreliableStateSynch);
        SetFlag(doomedReader, "destroying", true);
        SetFlag(doomedReader, "throwingAfterDestroying", true);
        BitStream stream;
        ASSERT_TRUE(sending->WriteState(stream, nullptr, nullptr, 0, ID_STATE_INITIAL));
        UInt8 byte = 0;
        UInt32 stamp = 0;
        NetworkViewID viewID;
        ASSERT_TRUE(stream.ReadUInt8(byte) && stream.ReadUInt32(stamp) && stream.ReadUInt8(byte) && viewID.Read(stream));
        const SInt32 againID = again->GetInstanceID();
        LogEntryRecorder recorder;
        view->ReceiveState(stream, NetworkMessageInfo(), ID_STATE_INITIAL);
        EXPECT_EQ(InstanceIDToObject(againID), nullptr);
        const auto thrown = std::find_if(recorder.Get().begin(), recorder.Get().end(), [](const LoggedEntry& entry) {
            return entry.message.find("thrown after destroying") != std::string::npos;
        });
        ASSERT_NE(thrown, recorder.Get().end());
        EXPECT_EQ(thrown->context, nullptr);
    }

    // A delta reader that destroys its game object before it reads and then reads on: the
    // values it reads come from the view's image of the last state, which goes with the view;
    // the read goes on against what was received before, and nothing it reads is freed.
    {
        GameObject* delta = Make("Delta", {"NetworkView"});
        MonoBehaviour* deltaReader = AddScript(*delta, "StateCarrier");
        NetworkView* view = delta->QueryComponent<NetworkView>();
        view->SetViewID(SceneViewID(33, 0));
        view->SetObserved(deltaReader);
        view->SetStateSynchronization(kReliableDeltaCompressed);
        sending->SetStateSynchronization(kReliableDeltaCompressed);
        SetFlag(writer, "destroying", false);
        auto receive = [&](BitStream& stream, int messageID) {
            UInt8 byte = 0;
            UInt32 stamp = 0;
            NetworkViewID viewID;
            ASSERT_TRUE(stream.ReadUInt8(byte) && stream.ReadUInt32(stamp) && stream.ReadUInt8(byte) &&
                        viewID.Read(stream));
            view->ReceiveState(stream, NetworkMessageInfo(), messageID);
        };
        std::vector<UInt8> image, next;
        BitStream first, second;
        ASSERT_TRUE(sending->WriteState(first, &image, nullptr, 0, ID_STATE_INITIAL));
        receive(first, ID_STATE_INITIAL);
        EXPECT_EQ(Call(deltaReader, "Values"), filled);
        Call(writer, "Clear");
        ASSERT_TRUE(sending->WriteState(second, &next, image.data(), (UInt32)image.size(), ID_STATE_UPDATE));
        SetFlag(deltaReader, "destroyingFirst", true);
        const SInt32 deltaID = delta->GetInstanceID();
        // The script object outlives its behaviour while the test holds it.
        MonoObject* instance = deltaReader->GetInstance();
        const uint32_t held = mono_gchandle_new(instance, false);
        receive(second, ID_STATE_UPDATE);
        EXPECT_EQ(InstanceIDToObject(deltaID), nullptr);
        MonoObject* values = mono_runtime_invoke(
            mono_class_get_method_from_name(mono_object_get_class(instance), "Values", 0), instance, nullptr, nullptr);
        EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(values)), Call(writer, "Values"));
        mono_gchandle_free(held);
        Call(writer, "Fill");
    }

    // A stream kept past its call is dead; a script that throws is reported, not fatal.
    EXPECT_EQ(CallProbe("StateCarrier", "UseKept"), "NullReferenceException");
    SetFlag(writer, "throwing", true);
    LogCapture log;
    BitStream stream;
    EXPECT_FALSE(sending->WriteState(stream, nullptr, nullptr, 0, ID_STATE_UPDATE));
    EXPECT_TRUE(log.Contains("refused"));
}

// Scripts that send a call or destroy their object from inside a state read, a remote call
// or a state write: each runs on a stream of its own, and the views and calls around them go on.
TEST_F(NetworkScripts, CallbacksThatCallOrDestroyMidStreamLeaveTheRestWhole)
{
    int port = 0;
    ASSERT_EQ(Probe("Server", {&port}).substr(0, 7), "NoError");
    auto run = [&](std::initializer_list<LoopbackPeer*> peers, const std::function<bool()>& done) {
        return PumpUntil(
            peers,
            [&] {
                m_Network->Update();
                return done();
            },
            5.0, false);
    };
    LoopbackPeer first;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.peer.Connect("127.0.0.1", (UInt16)m_Network->GetPort(), nullptr, 0));
    ASSERT_TRUE(run({&first}, [&] { return first.Find(ID_CLIENT_INIT) != nullptr; }));
    const SystemAddress server = first.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;

    // Reading: the first player's state reaches a reader that sends a buffered call between
    // two of its reads.
    GameObject* from = Make("From", {"NetworkView"});
    GameObject* to = Make("To", {"NetworkView"});
    MonoBehaviour* writer = AddScript(*from, "StateCarrier");
    MonoBehaviour* reader = AddScript(*to, "StateCarrier");
    NetworkView* sending = from->QueryComponent<NetworkView>();
    NetworkView* receiving = to->QueryComponent<NetworkView>();
    sending->SetObserved(writer);
    receiving->SetObserved(reader);
    sending->SetStateSynchronization(kUnreliableStateSynch);
    receiving->SetStateSynchronization(kUnreliableStateSynch);
    Call(writer, "Fill");
    const std::string filled = Call(writer, "Values");
    sending->SetViewID(AllocatedViewID(60)); // the first player's batch
    BitStream state;
    ASSERT_TRUE(sending->WriteState(state, nullptr, nullptr, 0, ID_STATE_INITIAL));
    sending->SetViewID(Allocate());
    receiving->SetViewID(AllocatedViewID(60));
    SetFlag(reader, "calling", true);
    ASSERT_TRUE(first.peer.Send(state, kPriorityHigh, kReliableOrdered, 0, server, false));
    ASSERT_TRUE(run({&first}, [&] { return Call(reader, "Poked") == "7"; }));
    SetFlag(reader, "calling", false);
    EXPECT_EQ(Call(reader, "Values"), filled);
    EXPECT_EQ(m_Network->GetBufferedRPCCount(), 1u);

    // A call that destroys its game object: the object's second script is not run, the call is
    // still buffered and sent, and a call through another view goes on.
    GameObject* doomed = Make("Doomed", {"NetworkView"});
    AddScript(*doomed, "Doomed");
    AddScript(*doomed, "Doomed");
    NetworkView* doomedView = doomed->QueryComponent<NetworkView>();
    doomedView->SetViewID(Allocate());
    const SInt32 doomedID = doomed->GetInstanceID();
    GameObject* hearer = Make("Hearer", {"NetworkView"});
    AddScript(*hearer, "Receiver");
    hearer->QueryComponent<NetworkView>()->SetViewID(Allocate());
    const std::string callsBefore = CallProbe("Doomed", "Calls");
    int allBuffered = 6;
    int value = 3;
    Probe("Call", {ObjectToManaged(doomedView), S("Doom"), &allBuffered, &value});
    EXPECT_EQ(InstanceIDToObject(doomedID), nullptr);
    EXPECT_EQ(std::stoi(CallProbe("Doomed", "Calls")) - std::stoi(callsBefore), 1);
    EXPECT_EQ(m_Network->GetBufferedRPCCount(), 2u);
    Probe("Call", {ObjectToManaged(hearer->QueryComponent<NetworkView>()), S("Hear"), &allBuffered, &value});
    EXPECT_EQ(Field(hearer->QueryComponent<MonoBehaviour>(), "heard"), "3 from -1");
    ASSERT_TRUE(run({&first}, [&] { return first.Count(ID_RPC) == 3; }));

    // Writing: a writer that destroys its object while its state is written for a player that
    // has its initial state and one that has not; the view after it still sends.
    // A state message for the view among what the peer received from the index on.
    auto stateFor = [](const LoopbackPeer& peer, const NetworkViewID& id, size_t fromIndex, bool initialOnly) {
        for (size_t i = fromIndex; i < peer.received.size(); i++)
        {
            const Received& r = peer.received[i];
            if (r.id != ID_TIMESTAMP || r.data.size() < 6 ||
                (r.data[5] != ID_STATE_INITIAL && (initialOnly || r.data[5] != ID_STATE_UPDATE)))
                continue;
            BitStream s(r.data.data(), (UInt32)r.data.size(), false);
            s.IgnoreBits(6 * 8);
            NetworkViewID viewID;
            if (viewID.Read(s) && viewID == id)
                return true;
        }
        return false;
    };
    auto initialStateFor = [&](const LoopbackPeer& peer, const NetworkViewID& id) {
        return stateFor(peer, id, 0, true);
    };
    GameObject* steadyObject = Make("Steady", {"NetworkView"});
    MonoBehaviour* steady = AddScript(*steadyObject, "StateCarrier");
    NetworkView* steadyView = steadyObject->QueryComponent<NetworkView>();
    steadyView->SetObserved(steady);
    steadyView->SetStateSynchronization(kUnreliableStateSynch);
    steadyView->SetViewID(Allocate());
    sending->SetGroup(1);
    ASSERT_TRUE(run({&first}, [&] {
        return initialStateFor(first, sending->GetViewID()) && initialStateFor(first, steadyView->GetViewID());
    }));
    m_Network->SetSendingEnabled(1, false);
    LoopbackPeer second;
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.peer.Connect("127.0.0.1", (UInt16)m_Network->GetPort(), nullptr, 0));
    ASSERT_TRUE(run({&first, &second}, [&] { return initialStateFor(second, steadyView->GetViewID()); }));
    SetFlag(writer, "destroying", true);
    m_Network->SetSendingEnabled(1, true);
    const SInt32 sendingID = sending->GetInstanceID();
    const NetworkViewID steadyID = steadyView->GetViewID();
    const size_t secondHeard = second.received.size();
    ASSERT_TRUE(run({&first, &second}, [&] { return InstanceIDToObject(sendingID) == nullptr; }));
    EXPECT_TRUE(run({&first, &second}, [&] { return stateFor(second, steadyID, secondHeard, false); }));
    EXPECT_EQ(m_Network->FindNetworkView(steadyID), steadyView);

    // A delta writer that destroys its object before it writes its next update and then writes
    // on: the values it compares against are the view's image of what it sent last, which goes
    // with the view; nothing freed is read and the view after it still sends.
    GameObject* deltaObject = Make("Delta", {"NetworkView"});
    MonoBehaviour* deltaWriter = AddScript(*deltaObject, "StateCarrier");
    NetworkView* deltaView = deltaObject->QueryComponent<NetworkView>();
    deltaView->SetObserved(deltaWriter);
    deltaView->SetStateSynchronization(kReliableDeltaCompressed);
    deltaView->SetViewID(Allocate());
    Call(deltaWriter, "Fill");
    ASSERT_TRUE(run({&first, &second}, [&] {
        return initialStateFor(first, deltaView->GetViewID()) && initialStateFor(second, deltaView->GetViewID());
    }));
    Call(deltaWriter, "Clear");
    SetFlag(deltaWriter, "destroyingFirst", true);
    const SInt32 deltaID = deltaObject->GetInstanceID();
    const size_t secondHeardLater = second.received.size();
    ASSERT_TRUE(run({&first, &second}, [&] { return InstanceIDToObject(deltaID) == nullptr; }));
    EXPECT_TRUE(run({&first, &second}, [&] { return stateFor(second, steadyID, secondHeardLater, false); }));
}

TEST_F(NetworkScripts, PingsFinishAndOutliveTheirDestruction)
{
    EXPECT_EQ(Probe("StartPing", {S("127.0.0.1")}), "127.0.0.1 -1 False");
    // The manager's frame hands the ping to its thread; the script lets go of it at once and
    // the thread finishes on a record that is still there.
    m_Network->Update();
    EXPECT_EQ(Probe("DestroyPing"), "False -1 []");
    EXPECT_EQ(Probe("StartPing", {S("127.0.0.1")}), "127.0.0.1 -1 False");
    std::string state;
    for (int i = 0; i < 300 && state != "True True"; i++)
    {
        m_Network->Update();
        state = Probe("PingState");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state, "True True");
    Probe("DestroyPing");
}
} // namespace
