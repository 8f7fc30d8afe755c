#pragma once
// A network manager in its slot, the engine's message tables with a recorder of the network
// messages scripts receive, kit peers on 127.0.0.1 that speak the engine's protocol by hand,
// and game objects that go away with the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/External/NetworkKit/PeerTestHelpers.h"

namespace nettest
{
// A network message as a script hears it: its name and its integer, if any.
struct Heard
{
    std::string message;
    int value;
    bool operator==(const Heard& other) const { return message == other.message && value == other.value; }
};
inline std::vector<Heard>& HeardMessages()
{
    static std::vector<Heard> heard;
    return heard;
}
inline const MessageIdentifier* const kNetworkMessages[] = {&kServerInitialized, &kPlayerConnected,
                                                            &kConnectedToServer, &kPlayerDisconnected,
                                                            &kDisconnectedFromServer, &kFailedToConnect,
                                                            &kFailedToConnectToMasterServer,
                                                            &kDisconnectedFromMasterServer};
inline void RecordHeard(Object*, int messageID, MessagePayload* payload)
{
    for (const MessageIdentifier* m : kNetworkMessages)
        if (m->messageID == messageID)
            HeardMessages().push_back({m->messageName, m->parameterClassName != nullptr ? payload->GetInt() : 0});
}

// A Halo stands in for a script with the network message handlers: no engine class hears them.
inline void BuildMessageTables()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    GetMessageHandler().InitializeMessageIdentifiers();
    Object::InitializeAllClasses();
    PhysicsManager::CleanupClass();
    for (const MessageIdentifier* m : kNetworkMessages)
        GameObject::AddClassMessageCallback(ClassID_Halo, *m, &RecordHeard, m->parameterClassName);
    GetMessageHandler().BuildMessageTables();
}

inline void WriteViewID(BitStream& stream, UInt32 id, bool scene = false)
{
    NetworkViewID viewID;
    if (scene)
        viewID.SetSceneID(id);
    else
        viewID.SetAllocatedID(id);
    viewID.Write(stream);
}

// The initialisation a server sends a new client.
inline BitStream ClientInit(SInt32 serverID, SInt32 clientID, SInt32 batchSize, const std::vector<SInt32>& batches,
                            SInt32 claimedCount = -1)
{
    BitStream s;
    s.WriteUInt8(ID_CLIENT_INIT);
    s.WriteInt32(1);
    s.WriteInt32(serverID);
    s.WriteInt32(clientID);
    s.WriteInt32(batchSize);
    s.WriteInt32(claimedCount >= 0 ? claimedCount : (SInt32)batches.size());
    for (SInt32 b : batches)
        s.WriteInt32(b);
    return s;
}

class NetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildMessageTables();
        HeardMessages().clear();
        time = static_cast<TimeManager*>(Object::CreateInstanceOfClass(ClassID_TimeManager));
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        manager = static_cast<NetworkManager*>(Object::CreateInstanceOfClass(ClassID_NetworkManager));
        manager->ResetToDefaults();
        SetManagerByIndex(ManagerTable::kNetworkManager, manager);
        // The scripts that hear the manager's messages.
        Make("listener", {"Halo"});
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        SetManagerByIndex(ManagerTable::kNetworkManager, nullptr);
        UnpersistAndDeleteObject(manager);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(time);
    }

    GameObject* Make(const std::string& name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    // Runs the manager's frames and polls the peers until done() holds.
    bool RunUntil(std::initializer_list<LoopbackPeer*> peers, const std::function<bool()>& done, double seconds = 5.0,
                  bool dispatch = true)
    {
        return PumpUntil(
            peers,
            [&] {
                manager->Update();
                return done();
            },
            seconds, dispatch);
    }
    void RunFor(std::initializer_list<LoopbackPeer*> peers, double seconds)
    {
        RunUntil(peers, [] { return false; }, seconds);
    }

    // Starts the manager as a server on an ephemeral port and connects the peer to it.
    void StartServerAndConnect(LoopbackPeer& client, int connections = 8)
    {
        ASSERT_EQ(manager->InitializeServer(connections, 0), 0);
        server.port = (UInt16)manager->GetPort();
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.peer.Connect("127.0.0.1", server.port, nullptr, 0));
        ASSERT_TRUE(RunUntil({&client}, [&] { return client.Find(ID_CLIENT_INIT) != nullptr; }, 5.0, false));
    }
    // Starts the double as a server and connects the manager to it as a client.
    void ConnectToDouble(LoopbackPeer& double_)
    {
        ASSERT_TRUE(double_.Start());
        ASSERT_EQ(manager->Connect("127.0.0.1", double_.address.port, 0, ""), 0);
        ASSERT_TRUE(RunUntil({&double_}, [&] { return double_.Find(ID_NEW_INCOMING_CONNECTION) != nullptr; }));
    }
    // Connects the manager to the double, which then makes it a client: player `playerID` with
    // the view-ID batches (of 50 each). `client` is the address the double reaches it on.
    void BecomeClientOfDouble(LoopbackPeer& double_, SInt32 playerID, const std::vector<SInt32>& batches,
                              SystemAddress& client)
    {
        ASSERT_NO_FATAL_FAILURE(ConnectToDouble(double_));
        client = double_.Find(ID_NEW_INCOMING_CONNECTION)->from;
        const BitStream init = ClientInit(0, playerID, 50, batches);
        ASSERT_TRUE(double_.peer.Send(init, kPriorityHigh, kReliableOrdered, 0, client, false));
        ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->IsClient(); }));
    }

    TimeManager* time = nullptr;
    NetworkManager* manager = nullptr;
    struct
    {
        UInt16 port = 0;
    } server;

private:
    std::vector<SInt32> m_Objects;
};

// The started peer connects into the manager's own kit peer, which lets one in as a former
// server's would, and sends the message before the manager runs a frame to turn the
// connection away: the message is waiting behind the connection when it does.
inline void SendFromOutside(NetworkManager& manager, LoopbackPeer& peer, const BitStream& message)
{
    manager.GetPeer()->SetMaximumIncomingConnections(1);
    ASSERT_TRUE(peer.peer.Connect("127.0.0.1", (UInt16)manager.GetPort(), nullptr, 0));
    ASSERT_TRUE(PumpUntil({&peer}, [&] { return peer.Find(ID_CONNECTION_REQUEST_ACCEPTED) != nullptr; }, 5.0, false));
    const SystemAddress target = peer.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    ASSERT_TRUE(peer.peer.Send(message, kPriorityHigh, kReliableOrdered, 0, target, false));
    PumpFor({&peer}, 0.2);
}

inline std::vector<SInt32> ReadInts(const Received& r, int count, int skipBytes = 1)
{
    BitStream s(r.data.data(), (UInt32)r.data.size(), false);
    s.IgnoreBits((UInt32)skipBytes * 8);
    std::vector<SInt32> values;
    for (int i = 0; i < count; i++)
    {
        SInt32 v = 0;
        if (!s.ReadInt32(v))
            break;
        values.push_back(v);
    }
    return values;
}
} // namespace nettest
