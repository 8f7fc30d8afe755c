#include <gtest/gtest.h>

#include "Tests/Common/BitString.h"
#include "Tests/Common/LogCapture.h"
#include "Runtime/Network/NetworkReports.h"
#include "Tests/Common/TestClock.h"
#include "Tests/Network/NetworkTestSupport.h"

using namespace nettest;

namespace
{
typedef NetworkTest NetworkManagerTest;

bool HeardContains(const Heard& heard)
{
    for (const Heard& h : HeardMessages())
        if (h == heard)
            return true;
    return false;
}

const PlayerRecord* RecordOf(NetworkManager& manager, int playerID)
{
    return manager.FindPlayer(playerID);
}

// Clients arriving and leaving: each gets the initialisation with two batches, player IDs
// count up and are never reused, player indices are.
TEST_F(NetworkManagerTest, ServerHandsOutPlayerIDsBatchesAndReusesIndices)
{
    LogCapture log;
    LoopbackPeer first, second, third;
    StartServerAndConnect(first);
    EXPECT_TRUE(HeardContains({"OnServerInitialized", 0}));
    EXPECT_EQ(manager->GetPeerType(), kServer);

    // 73: the 32-bit 1, the server's ID 0, the client's ID 1, batch size 50, two batches
    // (batch 0 is the server's own).
    const Received* init = first.Find(ID_CLIENT_INIT);
    EXPECT_EQ(ReadInts(*init, 7), (std::vector<SInt32>{1, 0, 1, 50, 2, 1, 2}));
    EXPECT_EQ(init->data.size(), 1u + 7 * 4);
    EXPECT_TRUE(HeardContains({"OnPlayerConnected", 1}));
    EXPECT_EQ(RecordOf(*manager, 1)->playerIndex, 0);
    EXPECT_EQ(manager->GetViewIDOwner([] {
        NetworkViewID id;
        id.SetAllocatedID(120);
        return id;
    }()), 1);

    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.peer.Connect("127.0.0.1", server.port, nullptr, 0));
    ASSERT_TRUE(RunUntil({&second}, [&] { return second.Find(ID_CLIENT_INIT) != nullptr; }, 5.0, false));
    EXPECT_EQ(ReadInts(*second.Find(ID_CLIENT_INIT), 7), (std::vector<SInt32>{1, 0, 2, 50, 2, 3, 4}));
    EXPECT_EQ(RecordOf(*manager, 2)->playerIndex, 1);

    // The first leaves: the scripts hear of it while its record still exists.
    first.peer.CloseConnection(first.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, true);
    ASSERT_TRUE(RunUntil({&first, &second}, [&] { return manager->GetConnectionCount() == 1; }, 5.0, false));
    EXPECT_TRUE(HeardContains({"OnPlayerDisconnected", 1}));
    EXPECT_TRUE(log.Contains("A client has disconnected from this server. Player ID 1, IP 127.0.0.1:"));

    ASSERT_TRUE(third.Start());
    ASSERT_TRUE(third.peer.Connect("127.0.0.1", server.port, nullptr, 0));
    ASSERT_TRUE(RunUntil({&third}, [&] { return third.Find(ID_CLIENT_INIT) != nullptr; }, 5.0, false));
    EXPECT_EQ(ReadInts(*third.Find(ID_CLIENT_INIT), 3)[2], 3);
    EXPECT_EQ(RecordOf(*manager, 3)->playerIndex, 0);
    EXPECT_EQ(manager->GetConnectedPlayerIDs(), (std::vector<int>{2, 3}));

    // Disconnecting tells the own scripts and every client.
    manager->Disconnect(200, true);
    EXPECT_TRUE(HeardContains({"OnDisconnectedFromServer", 18}));
    EXPECT_EQ(manager->GetPeerType(), kDisconnected);
    EXPECT_EQ(manager->GetPlayerID(), -1);
    ASSERT_TRUE(PumpUntil({&second, &third}, [&] {
        return second.Find(ID_DISCONNECTION_NOTIFICATION) != nullptr && third.Find(ID_DISCONNECTION_NOTIFICATION);
    }, 5.0, false));
}

// The initialisation turns a connecting peer into a client, once, and only from its server.
TEST_F(NetworkManagerTest, ClientTakesTheInitialisationOnlyFromItsServerAndOnlyOnce)
{
    LogCapture log;
    LoopbackPeer double_;
    ConnectToDouble(double_);
    const SystemAddress client = double_.Find(ID_NEW_INCOMING_CONNECTION)->from;
    EXPECT_EQ(manager->GetPeerType(), kDisconnected);

    // Another peer that gets in while this one connects cannot make itself the server.
    LoopbackPeer stranger;
    ASSERT_TRUE(stranger.Start());
    ASSERT_NO_FATAL_FAILURE(SendFromOutside(*manager, stranger, ClientInit(0, 9, 50, {10})));
    ASSERT_TRUE(RunUntil({&double_, &stranger}, [&] { return log.Contains("did not wait for"); }));
    EXPECT_TRUE(log.Contains(stranger.address.ToString(true)));
    EXPECT_EQ(manager->GetPeerType(), kDisconnected);
    EXPECT_EQ(manager->GetPlayerID(), -1);
    EXPECT_EQ(manager->GetConnectionCount(), 0);
    EXPECT_FALSE(HeardContains({"OnConnectedToServer", 0}));

    // A batch size of 0 would divide every view-ID lookup: refused, still waiting.
    BitStream zero = ClientInit(0, 7, 0, {3});
    ASSERT_TRUE(double_.peer.Send(zero, kPriorityHigh, kReliableOrdered, 0, client, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("invalid view ID batch size 0"); }));
    EXPECT_EQ(manager->GetPeerType(), kDisconnected);

    // A count beyond what the message holds reads only the batches present.
    BitStream init = ClientInit(0, 7, 50, {3, 4}, 1000000);
    ASSERT_TRUE(double_.peer.Send(init, kPriorityHigh, kReliableOrdered, 0, client, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->IsClient(); }));
    EXPECT_EQ(manager->GetPlayerID(), 7);
    EXPECT_TRUE(HeardContains({"OnConnectedToServer", 0}));
    ASSERT_EQ(manager->GetConnectionCount(), 1);
    EXPECT_EQ(manager->GetConnectedPlayerIDs(), std::vector<int>{0});
    NetworkViewID mine, servers;
    mine.SetAllocatedID(200);
    servers.SetAllocatedID(120);
    EXPECT_EQ(manager->GetViewIDOwner(mine), 7);
    EXPECT_EQ(manager->GetViewIDOwner(servers), 0);
    EXPECT_EQ(manager->GetAllocator().GetFreeCount(), 100);

    // A second initialisation cannot give this peer another identity, server or batches.
    log.Clear();
    HeardMessages().clear();
    BitStream again = ClientInit(3, 9, 50, {10});
    ASSERT_TRUE(double_.peer.Send(again, kPriorityHigh, kReliableOrdered, 0, client, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("did not wait for"); }));
    EXPECT_EQ(manager->GetPlayerID(), 7);
    EXPECT_EQ(manager->GetConnectedPlayerIDs(), std::vector<int>{0});
    EXPECT_EQ(manager->GetViewIDOwner(mine), 7);
    EXPECT_EQ(manager->GetAllocator().GetFreeCount(), 100);
    EXPECT_TRUE(HeardMessages().empty());

    // Disconnecting sends the notice to the server and tells the own scripts.
    manager->Disconnect(200, true);
    EXPECT_TRUE(HeardContains({"OnDisconnectedFromServer", 18}));
    ASSERT_TRUE(PumpUntil({&double_}, [&] { return double_.Find(ID_DISCONNECTION_NOTIFICATION) != nullptr; }));
}

// Once its server has gone, a peer takes no initialisation, not even from the same address.
TEST_F(NetworkManagerTest, InitialisationAfterTheServerLeftChangesNothing)
{
    LogCapture log;
    LoopbackPeer double_;
    ConnectToDouble(double_);
    const SystemAddress address = double_.Find(ID_NEW_INCOMING_CONNECTION)->from;
    BitStream init = ClientInit(0, 4, 50, {1, 2});
    ASSERT_TRUE(double_.peer.Send(init, kPriorityHigh, kReliableOrdered, 0, address, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->IsClient(); }));
    double_.peer.CloseConnection(address, true);
    ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->GetPeerType() == kDisconnected; }));
    const SystemAddress server = manager->GetServerAddress();
    HeardMessages().clear();

    // The old server comes back from the very address the peer connected to.
    double_.received.clear();
    ASSERT_NO_FATAL_FAILURE(SendFromOutside(*manager, double_, ClientInit(0, 9, 50, {10})));
    ASSERT_EQ(double_.address.port, server.port);
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("did not wait for"); }));
    EXPECT_EQ(manager->GetPeerType(), kDisconnected);
    EXPECT_EQ(manager->GetPlayerID(), 4);
    EXPECT_EQ(manager->GetConnectionCount(), 0);
    EXPECT_TRUE(HeardMessages().empty());
}

// The wait for an answer from a list of hosts runs on the process's real-time clock, which
// only goes forward: set back it neither ends nor stretches the wait's five seconds.
TEST_F(NetworkManagerTest, HostListWaitRunsOnTheRealTimeClock)
{
    LogCapture log;
    TestClock clock(100.0);
    UInt16 silent = 0;
    {
        // A port nobody answers on once this peer is gone.
        LoopbackPeer gone;
        ASSERT_TRUE(gone.Start());
        silent = gone.address.port;
    }
    ASSERT_EQ(manager->ConnectToHosts({"127.0.0.1", "127.0.0.1"}, silent, 0, ""), 0);
    for (double now : {100.0, 40.0, 104.9})
    {
        TestClock::Set(now);
        manager->Update();
        EXPECT_FALSE(HeardContains({"OnFailedToConnect", -5})) << now;
    }
    TestClock::Set(105.1);
    manager->Update();
    EXPECT_TRUE(HeardContains({"OnFailedToConnect", -5}));
}

// A server never takes an initialisation, and its lost server ends a client.
TEST_F(NetworkManagerTest, ServerRefusesInitialisationAndClientHearsItsServerLeave)
{
    LogCapture log;
    LoopbackPeer client;
    StartServerAndConnect(client);
    BitStream init = ClientInit(0, 5, 50, {9});
    ASSERT_TRUE(client.peer.Send(init, kPriorityHigh, kReliableOrdered, 0,
                                 client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, false));
    ASSERT_TRUE(RunUntil({&client}, [&] { return log.Contains("did not wait for"); }, 5.0, false));
    EXPECT_TRUE(manager->IsServer());
    EXPECT_EQ(manager->GetPlayerID(), 0);
    manager->Disconnect(100, true);

    LoopbackPeer double_;
    ConnectToDouble(double_);
    const SystemAddress address = double_.Find(ID_NEW_INCOMING_CONNECTION)->from;
    BitStream good = ClientInit(0, 4, 50, {1, 2});
    ASSERT_TRUE(double_.peer.Send(good, kPriorityHigh, kReliableOrdered, 0, address, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->IsClient(); }));
    HeardMessages().clear();
    double_.peer.CloseConnection(address, true);
    ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->GetPeerType() == kDisconnected; }));
    EXPECT_EQ(HeardMessages(), (std::vector<Heard>{{"OnDisconnectedFromServer", 18}}));
    EXPECT_EQ(manager->GetConnectionCount(), 0);
}

TEST_F(NetworkManagerTest, MaximumConnectionsKeepTwoSparePlacesInTheKit)
{
    ASSERT_EQ(manager->InitializeServer(3, 0), 0);
    EXPECT_EQ(manager->GetPeer()->GetMaximumIncomingConnections(), 3);
    EXPECT_EQ(manager->GetMaxConnections(), 3);
    manager->SetMaxConnections(5);
    EXPECT_EQ(manager->GetPeer()->GetMaximumIncomingConnections(), 7);
    EXPECT_EQ(manager->GetMaxConnections(), 5);

    LoopbackPeer a, b, c;
    for (LoopbackPeer* p : {&a, &b, &c})
    {
        ASSERT_TRUE(p->Start());
        ASSERT_TRUE(p->peer.Connect("127.0.0.1", (UInt16)manager->GetPort(), nullptr, 0));
    }
    ASSERT_TRUE(RunUntil({&a, &b, &c}, [&] { return manager->GetConnectionCount() == 3; }, 5.0, false));
    manager->SetMaxConnections(-1);
    EXPECT_EQ(manager->GetPeer()->GetMaximumIncomingConnections(), 3);
    EXPECT_EQ(manager->GetMaxConnections(), 1);
}

// The presets of the kit's network simulation, as a client sees what this server sends: it
// arrives no sooner than the preset's extra ping, and a stream that loopback would carry at
// once is held to the preset's bandwidth; the kit's ping shows the extra ping too. Any other
// preset turns the simulation off, and the same streams go at loopback speed again.
TEST_F(NetworkManagerTest, SimulationPresetsDelayAndThrottleWhatThePeerSends)
{
    LoopbackPeer client;
    StartServerAndConnect(client);
    const SystemAddress to = manager->GetSystemAddress(1);
    constexpr UInt8 kStream = ID_USER_PACKET_ENUM + 40;
    constexpr size_t kMessageBytes = 1000;
    auto send = [&](UInt32 i) {
        std::vector<UInt8> message(kMessageBytes, (UInt8)i);
        message[0] = kStream;
        return manager->GetPeer()->Send(message.data(), (UInt32)message.size(), kPriorityHigh, kReliableOrdered, 0,
                                        to, false);
    };

    struct Preset
    {
        int preset;
        double bitsPerSecond;
        double extraPingMs;
    };
    const Preset presets[] = {{1, 1000000, 20}, {2, 700000, 40}, {3, 128000, 60}, {4, 56000, 150}};
    for (const Preset& p : presets)
    {
        SCOPED_TRACE(p.preset);
        manager->SetSimulation(p.preset);
        ASSERT_TRUE(manager->GetPeer()->IsNetworkSimulatorActive());
        const double bytesPerSecond = p.bitsPerSecond / 8.0;
        // Eight tenths of a second of the bandwidth.
        const size_t count = (size_t)(bytesPerSecond * 0.8) / kMessageBytes;
        client.received.clear();
        BandwidthBound bound(bytesPerSecond, kMessageBytes);
        for (size_t i = 0; i < count; i++)
            ASSERT_TRUE(send((UInt32)i));
        double firstArrival = -1.0;
        ASSERT_TRUE(RunUntil({&client}, [&] {
            if (firstArrival < 0.0 && client.Count(kStream) > 0)
                firstArrival = MillisecondsSince(bound.Start());
            bound.Check(client.Bytes(kStream));
            return client.Count(kStream) == (int)count;
        }, 30.0, false)) << client.Count(kStream) << " of " << count;
        EXPECT_GE(firstArrival, p.extraPingMs);
        EXPECT_EQ(bound.Exceeded(), "");
    }
    // Preset 4 is still on: the next occasional ping measures its extra 150 ms.
    EXPECT_TRUE(RunUntil({&client}, [&] { return manager->GetLastPing(1) >= 150; }, 6.0, false))
        << manager->GetLastPing(1);

    // Twenty seconds of preset 4 wait when another value turns the simulation off: they
    // arrive within the ten seconds the link would have needed for half of them.
    for (int off : {5, -1, 0})
    {
        SCOPED_TRACE(off);
        manager->SetSimulation(4);
        client.received.clear();
        const size_t count = 20 * 7000 / kMessageBytes;
        for (size_t i = 0; i < count; i++)
            ASSERT_TRUE(send((UInt32)i));
        manager->SetSimulation(off);
        EXPECT_FALSE(manager->GetPeer()->IsNetworkSimulatorActive());
        ASSERT_TRUE(RunUntil({&client}, [&] { return client.Count(kStream) == (int)count; }, 10.0, false))
            << client.Count(kStream) << " of " << count;
    }
}

TEST_F(NetworkManagerTest, StartFailuresReturnTheirCodes)
{
    LogCapture log;
    LoopbackPeer busy;
    ASSERT_TRUE(busy.Start());
    // The port is taken on 127.0.0.1; the manager binds every address on it.
    EXPECT_EQ(manager->InitializeServer(4, busy.address.port), -2);
    EXPECT_TRUE(log.Contains("Failed to initialize network interface. Is the listen port already in use?"));
    EXPECT_EQ(manager->GetPeerType(), kDisconnected);
    EXPECT_EQ(manager->ConnectToHosts({"127.0.0.1"}, 1, busy.address.port, ""), -2);
    EXPECT_EQ(manager->ConnectToHosts({}, 1, 0, ""), -4);
    EXPECT_TRUE(log.Contains("Empty host IP list given in Connect"));
    EXPECT_EQ(manager->Connect("no such host.invalid", 1, 0, ""), -3);
}

// Statistics positions come from scripts: those outside the records give nothing.
TEST_F(NetworkManagerTest, StatisticsArePerRecordPosition)
{
    EXPECT_EQ(manager->GetNetworkStatistics(0), "");
    LoopbackPeer client;
    StartServerAndConnect(client);
    EXPECT_EQ(manager->GetNetworkStatistics(0).rfind("Player 0\n", 0), 0u);
    for (int position : {-1, 1, 1 << 30})
        EXPECT_EQ(manager->GetNetworkStatistics(position), "") << position;
    EXPECT_EQ(manager->GetLastPing(1), manager->GetAveragePing(1));
    EXPECT_EQ(manager->GetIPAddress(1), "127.0.0.1");
    EXPECT_EQ(manager->GetPlayerPort(1), client.address.port);
    EXPECT_EQ(manager->GetIPAddress(5), "");
}

// The loop's handling of what no handler takes, and of a handler that stops the queue.
TEST_F(NetworkManagerTest, MessageLoopReportsUnhandledMessagesAndStopsWithTheQueue)
{
    LogCapture log;
    LoopbackPeer client;
    StartServerAndConnect(client);
    const SystemAddress to = client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    // A time-stamped packet too short to name a message.
    const UInt8 shortStamp[5] = {ID_TIMESTAMP, 0, 0, 0, 1};
    const UInt8 unknown[2] = {150, 1};
    ASSERT_TRUE(client.peer.Send(shortStamp, 5, kPriorityHigh, kReliableOrdered, 0, to, false));
    ASSERT_TRUE(client.peer.Send(unknown, 2, kPriorityHigh, kReliableOrdered, 0, to, false));
    ASSERT_TRUE(RunUntil({&client}, [&] { return log.Contains("Unhandled message 150 from 127.0.0.1:"); }, 5.0, false));
    EXPECT_TRUE(log.Contains("Unhandled message 24 from 127.0.0.1:"));

    // With the queue stopped nothing is read; it is all there when it runs again.
    // (Another id: a repeat of the same report from the same sender is only counted.)
    manager->SetMessageQueueRunning(false);
    const UInt8 another[2] = {151, 1};
    ASSERT_TRUE(client.peer.Send(another, 2, kPriorityHigh, kReliableOrdered, 0, to, false));
    log.Clear();
    RunFor({&client}, 0.2);
    EXPECT_FALSE(log.Contains("Unhandled message"));
    manager->SetMessageQueueRunning(true);
    manager->Update();
    EXPECT_TRUE(log.Contains("Unhandled message 151"));
}

TEST_F(NetworkManagerTest, GroupMasksGateSendingAndReceiving)
{
    LoopbackPeer client;
    StartServerAndConnect(client);
    EXPECT_TRUE(manager->IsSendingEnabled(4));
    manager->SetSendingEnabled(4, false);
    EXPECT_FALSE(manager->IsSendingEnabled(4));
    EXPECT_TRUE(manager->IsSendingEnabled(5));
    EXPECT_FALSE(manager->IsSendingEnabled(32));
    const SystemAddress address = manager->GetSystemAddress(1);
    manager->SetReceivingEnabled(1, 3, false);
    EXPECT_FALSE(manager->IsReceivingEnabled(address, 3));
    EXPECT_TRUE(manager->IsReceivingEnabled(address, 2));
    EXPECT_FALSE(manager->IsReceivingEnabled(UNASSIGNED_SYSTEM_ADDRESS, 2));
    LogCapture log;
    manager->SetReceivingEnabled(9, 3, false);
    EXPECT_TRUE(log.Contains("SetReceivingEnabled failed because the player is not connected."));
}

// ---- the RPC buffer ----

void Buffer(NetworkManager& manager, const char* name, int player, UInt32 viewID, int group)
{
    BitStream parameters;
    parameters.WriteInt32(player);
    NetworkViewID id;
    if (viewID != 0)
        id.SetAllocatedID(viewID);
    manager.AddRPCToBuffer(name, player, id, group, parameters);
}

TEST_F(NetworkManagerTest, RemoveRPCsFiltersByPlayerViewAndGroup)
{
    ASSERT_EQ(manager->InitializeServer(4, 0), 0);
    struct Case
    {
        const char* what;
        int player;
        UInt32 viewID;
        UInt32 groups;
        std::vector<std::string> left;
    } cases[] = {
        {"everything", -1, 0, 0xFFFFFFFFu, {}},
        {"group 3 whatever the view", -1, 0, 1u << 3, {"a", "b", "d"}},
        {"one view", -1, 60, 0xFFFFFFFFu, {"b", "c", "d"}},
        {"one player", 2, 0, 0xFFFFFFFFu, {"a", "c"}},
        {"a player's group", 2, 0, 1u << 0, {"a", "c", "d"}},
        {"no group", -1, 0, 0, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        manager->RemoveRPCs(-1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
        Buffer(*manager, "a", 1, 60, 0);
        Buffer(*manager, "b", 2, 61, 0);
        Buffer(*manager, "c", 1, 62, 3);
        Buffer(*manager, "d", 2, 63, 1);
        NetworkViewID view;
        if (c.viewID != 0)
            view.SetAllocatedID(c.viewID);
        manager->RemoveRPCs(c.player, view, c.groups);
        std::vector<std::string> left;
        for (const BufferedRPC& entry : manager->GetBufferedRPCs())
            left.push_back(entry.name);
        EXPECT_EQ(left, c.left);
    }
}

// A client may remove only its own buffered calls, and may not fill the buffer without bound.
TEST_F(NetworkManagerTest, ClientsRemoveOnlyTheirOwnBufferedCallsAndAreCapped)
{
    LogCapture log;
    LoopbackPeer client;
    StartServerAndConnect(client);
    Buffer(*manager, "server's", 0, 0, 0);
    Buffer(*manager, "client's", 1, 0, 0);
    Buffer(*manager, "other's", 2, 0, 0);
    BitStream remove;
    remove.WriteUInt8(ID_REMOVE_RPCS);
    remove.WriteInt32(-1);
    NetworkViewID::Unassigned().Write(remove);
    remove.WriteUInt32(0xFFFFFFFFu);
    ASSERT_TRUE(client.peer.Send(remove, kPriorityHigh, kReliableOrdered, 0,
                                 client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, false));
    ASSERT_TRUE(RunUntil({&client}, [&] { return manager->GetBufferedRPCCount() == 2; }, 5.0, false));
    EXPECT_EQ(manager->GetBufferedRPCs()[0].name, "server's");
    EXPECT_EQ(manager->GetBufferedRPCs()[1].name, "other's");

    for (int i = 0; i < NetworkManager::kMaximumBufferedRPCsPerPlayer + 3; i++)
        Buffer(*manager, "flood", 1, 0, 0);
    EXPECT_EQ(manager->GetBufferedRPCCount(), 2u + NetworkManager::kMaximumBufferedRPCsPerPlayer);
    EXPECT_TRUE(log.Contains("was not buffered"));
    // The server's own calls are not capped.
    Buffer(*manager, "server's", 0, 0, 0);
    EXPECT_EQ(manager->GetBufferedRPCCount(), 3u + NetworkManager::kMaximumBufferedRPCsPerPlayer);
}

// A hostile client's buffered calls are bounded in bytes, not only in count: what the server
// keeps, and replays to every joiner, stays within the limits; an oversized call is refused
// with its own line; removing the player's calls leaves nothing counted.
TEST_F(NetworkManagerTest, BufferedCallsAreBoundedInBytes)
{
    LogCapture log;
    LoopbackPeer hostile;
    StartServerAndConnect(hostile);
    GameObject* target = Make("target", {"NetworkView"});
    NetworkViewID viewID;
    viewID.SetAllocatedID(7);
    target->QueryComponent<NetworkView>()->SetViewID(viewID);
    NetworkView::RegisterRPCName("Flood");
    const SystemAddress to = hostile.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    auto send = [&](UInt32 parameterBytes) {
        BitStream call;
        viewID.Write(call);
        call.WriteUInt(kRPCOthers | kRPCBuffered, 3);
        std::vector<UInt8> payload(parameterBytes, 0xAB);
        call.WriteBytes(payload.data(), parameterBytes);
        const NetworkTime now = GetNetworkTime();
        ASSERT_TRUE(hostile.peer.RPC("Flood", &call, kPriorityHigh, kReliableOrdered, 0, to, false, &now));
    };
    // An oversized call first, then more 30 KB calls than one player may keep.
    send(NetworkManager::kMaximumBufferedRPCBytes + 1);
    const int floods = 2 * NetworkManager::kMaximumBufferedBytesPerPlayer / (30 * 1024);
    for (int i = 0; i < floods; i++)
        send(30 * 1024);
    // A call of a name nobody registered marks the end: calls arrive in order.
    BitStream none;
    const NetworkTime now = GetNetworkTime();
    ASSERT_TRUE(hostile.peer.RPC("End", &none, kPriorityHigh, kReliableOrdered, 0, to, false, &now));
    ASSERT_TRUE(RunUntil({&hostile}, [&] { return log.Contains("'End'"); }, 10.0, false));
    EXPECT_TRUE(log.Contains("the call is larger than a buffered call may be"));
    EXPECT_TRUE(log.Contains("the player's buffered calls would take more bytes than a player's may"));
    EXPECT_LE(manager->GetBufferedRPCBytes(), (size_t)NetworkManager::kMaximumBufferedBytesPerPlayer);
    EXPECT_GT(manager->GetBufferedRPCBytes(), (size_t)NetworkManager::kMaximumBufferedBytesPerPlayer - 31 * 1024);
    const size_t kept = manager->GetBufferedRPCCount();

    // A joiner is replayed what was kept, no more.
    LoopbackPeer joiner;
    ASSERT_TRUE(joiner.Start());
    ASSERT_TRUE(joiner.peer.Connect("127.0.0.1", server.port, nullptr, 0));
    ASSERT_TRUE(RunUntil({&hostile, &joiner}, [&] { return joiner.Count(ID_RPC) >= (int)kept; }, 10.0, false));
    size_t replayed = 0;
    for (const Received& r : joiner.received)
        if (r.id == ID_RPC)
            replayed += r.data.size();
    EXPECT_LE(replayed, (size_t)NetworkManager::kMaximumBufferedBytesPerPlayer + kept * 64);

    // The player's calls removed, nothing stays counted and new calls fit again.
    manager->RemoveRPCs(1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    EXPECT_EQ(manager->GetBufferedRPCCount(), 0u);
    EXPECT_EQ(manager->GetBufferedRPCBytes(), 0u);
    log.Clear();
    send(30 * 1024);
    ASSERT_TRUE(RunUntil({&hostile, &joiner}, [&] { return manager->GetBufferedRPCCount() == 1; }, 5.0, false));
    EXPECT_FALSE(log.Contains("was not buffered"));
}

// A late joiner receives the whole buffer, in order, right after its initialisation.
TEST_F(NetworkManagerTest, LateJoinerGetsTheBufferedCallsAfterItsInitialisation)
{
    ASSERT_EQ(manager->InitializeServer(4, 0), 0);
    Buffer(*manager, "first", 0, 0, 0);
    Buffer(*manager, "second", 0, 0, 0);
    LoopbackPeer late;
    ASSERT_TRUE(late.Start());
    ASSERT_TRUE(late.peer.Connect("127.0.0.1", (UInt16)manager->GetPort(), nullptr, 0));
    ASSERT_TRUE(RunUntil({&late}, [&] { return late.Count(ID_RPC) == 2; }, 5.0, false));
    std::vector<UInt8> order;
    for (const Received& r : late.received)
        if (r.id == ID_CLIENT_INIT || r.id == ID_RPC)
            order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<UInt8>{ID_CLIENT_INIT, ID_RPC, ID_RPC}));
}

// ---- view-ID batches ----

// The batch numbers the client was sent.
std::vector<int> BatchesOf(const LoopbackPeer& client)
{
    std::vector<int> batches;
    for (const ReceivedCall& c : client.calls)
        if (c.name == "__RPCReceiveViewIDBatch")
        {
            BitStream s(c.parameters.data(), (UInt32)c.parameters.size(), false);
            SInt32 batch = -1;
            s.ReadInt32(batch);
            batches.push_back(batch);
        }
    return batches;
}

TEST_F(NetworkManagerTest, ServerAllocatesItsOwnIDsAndCapsTheBatchesOfAClient)
{
    LogCapture log;
    LoopbackPeer client;
    StartServerAndConnect(client);
    // A fresh server holds 1-49 and serves itself batches before its first ID.
    NetworkViewID first = manager->AllocateViewID();
    EXPECT_EQ(first.m_ID, 1u);
    EXPECT_EQ(first.m_Type, (UInt32)NetworkViewID::kAllocatedID);
    EXPECT_EQ(manager->GetAllocator().CountBatchesOwnedBy(0), 3);
    NetworkViewID beyond;
    beyond.SetAllocatedID(50 * 500);
    EXPECT_EQ(manager->GetViewIDOwner(beyond), -1);

    const SystemAddress to = client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    BitStream empty;
    const int allowed = NetworkManager::kMaximumBatchesPerPlayer - 2;
    for (int i = 0; i < allowed + 5; i++)
        ASSERT_TRUE(client.peer.RPC("__RPCRequestViewIDBatch", &empty, kPriorityHigh, kReliableOrdered, 0, to, false,
                                    nullptr));
    // Five refusals, reported once (the repeats are counted).
    ASSERT_TRUE(RunUntil({&client}, [&] { return log.Count("asked for more view ID batches") == 1; }));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.CountCalls("__RPCReceiveViewIDBatch") == allowed; }));
    RunFor({&client}, 0.2);
    const std::vector<int> batches = BatchesOf(client);
    ASSERT_EQ((int)batches.size(), allowed);
    EXPECT_EQ(batches.front(), 5); // 0-2 the server's, 3-4 the client's initial ones
    EXPECT_EQ(manager->GetAllocator().CountBatchesOwnedBy(1), NetworkManager::kMaximumBatchesPerPlayer);
}

// Players come and go for as long as a server runs: the batches of one who left are handed
// out again once nothing uses their IDs, so the batch table does not grow with every visit.
TEST_F(NetworkManagerTest, BatchesOfLeavingPlayersAreHandedOutAgain)
{
    ASSERT_EQ(manager->InitializeServer(4, 0), 0);
    // A player joins, takes its initialisation and leaves; its batches.
    auto visit = [&]() {
        LoopbackPeer* visitor = new LoopbackPeer();
        EXPECT_TRUE(visitor->Start());
        EXPECT_TRUE(visitor->peer.Connect("127.0.0.1", (UInt16)manager->GetPort(), nullptr, 0));
        EXPECT_TRUE(RunUntil({visitor}, [&] { return visitor->Find(ID_CLIENT_INIT) != nullptr; }, 5.0, false));
        const std::vector<SInt32> init = ReadInts(*visitor->Find(ID_CLIENT_INIT), 7);
        visitor->peer.CloseConnection(visitor->Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, true);
        EXPECT_TRUE(RunUntil({visitor}, [&] { return manager->GetConnectionCount() == 0; }, 5.0, false));
        delete visitor;
        return std::vector<SInt32>(init.begin() + 5, init.end());
    };
    EXPECT_EQ(visit(), (std::vector<SInt32>{1, 2}));
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(visit(), (std::vector<SInt32>{1, 2})) << "visit " << i;
    EXPECT_EQ(manager->GetAllocator().GetBatchTableSize(), 3);

    // The last visitor's objects live on (an ID of batch 1 in a view): that batch stays its
    // own, the other goes to the next player.
    GameObject* left = Make("left behind", {"NetworkView"});
    NetworkViewID inBatchOne;
    inBatchOne.SetAllocatedID(60);
    left->QueryComponent<NetworkView>()->SetViewID(inBatchOne);
    EXPECT_EQ(manager->GetViewIDOwner(inBatchOne), 11);
    EXPECT_EQ(visit(), (std::vector<SInt32>{2, 3}));
    EXPECT_EQ(manager->GetViewIDOwner(inBatchOne), 11) << "its owner is still the player who left";
    // A buffered call of that player (an instantiation carries the IDs it gave) holds the
    // batch as well.
    BitStream parameters;
    manager->AddRPCToBuffer("kept", 11, NetworkViewID::Unassigned(), 0, parameters);
    UnpersistAndDeleteObject(left);
    EXPECT_EQ(visit(), (std::vector<SInt32>{2, 3}));
    manager->RemoveRPCs(11, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    EXPECT_EQ(visit(), (std::vector<SInt32>{1, 2}));
    EXPECT_EQ(manager->GetAllocator().GetBatchTableSize(), 4);
}

// One client's flood of damaged and unhandled messages: each kind is reported once, the
// repeats are counted into one line when the window has passed.
TEST_F(NetworkManagerTest, FloodOfBadMessagesIsReportedOncePerKindWithACount)
{
    TestClock clock(50.0);
    LogCapture log;
    LoopbackPeer hostile;
    StartServerAndConnect(hostile);
    const SystemAddress to = hostile.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    const UInt8 unknown[2] = {150, 1};
    const UInt8 damagedRemove[3] = {ID_REMOVE_RPCS, 1, 2};
    const int floods = 1000;
    for (int i = 0; i < floods; i++)
    {
        ASSERT_TRUE(hostile.peer.Send(unknown, 2, kPriorityHigh, kReliableOrdered, 0, to, false));
        ASSERT_TRUE(hostile.peer.Send(damagedRemove, 3, kPriorityHigh, kReliableOrdered, 0, to, false));
        // Every view ID a different text: the sender's share of distinct lines holds them.
        BitStream state;
        state.WriteUInt8(ID_STATE_UPDATE);
        WriteViewID(state, 1000 + i);
        ASSERT_TRUE(hostile.peer.Send(state, kPriorityHigh, kReliableOrdered, 0, to, false));
    }
    // The player's removal of its own buffered call marks the end: messages arrive in order.
    BitStream parameters;
    manager->AddRPCToBuffer("mark", 1, NetworkViewID::Unassigned(), 0, parameters);
    BitStream remove;
    remove.WriteUInt8(ID_REMOVE_RPCS);
    remove.WriteInt32(1);
    NetworkViewID::Unassigned().Write(remove);
    remove.WriteUInt32(0xFFFFFFFFu);
    ASSERT_TRUE(hostile.peer.Send(remove, kPriorityHigh, kReliableOrdered, 0, to, false));
    ASSERT_TRUE(RunUntil({&hostile}, [&] { return manager->GetBufferedRPCCount() == 0; }, 30.0, false));
    EXPECT_EQ(log.Count("Unhandled message 150"), 1u);
    EXPECT_EQ(log.Count("damaged remove RPCs command"), 1u);
    const size_t lines = log.Count("(Filename:");
    EXPECT_LE(lines, (size_t)kNetworkReportLinesPerSender) << log.Text();

    // The window passes: one line per held kind, with its count, and one for the rest.
    TestClock::Advance(kNetworkReportWindowSeconds + 1);
    manager->Update();
    const std::string from = hostile.address.ToString(true);
    EXPECT_TRUE(log.Contains(FormatToString("%d more network reports like this were caused by %s: Unhandled message 150",
                                            floods - 1, from.c_str())))
        << log.Text();
    EXPECT_TRUE(log.Contains(FormatToString("%d more network reports like this were caused by %s: Received a damaged "
                                            "remove RPCs command",
                                            floods - 1, from.c_str())));
    EXPECT_TRUE(log.Contains("more network reports were caused by " + from + ", the last: "));
    EXPECT_LE(log.Count("(Filename:"), lines + 4);

    // A new window reports the kind again.
    ASSERT_TRUE(hostile.peer.Send(unknown, 2, kPriorityHigh, kReliableOrdered, 0, to, false));
    ASSERT_TRUE(RunUntil({&hostile}, [&] { return log.Count("Unhandled message 150") == 3u; }, 5.0, false));
}

TEST(NetworkViewIDAllocator, BatchesRangesAndOwners)
{
    NetworkViewIDAllocator allocator;
    EXPECT_EQ(allocator.BatchesToRequest(), 2);
    allocator.AddBatch(allocator.AllocateBatch(0));
    EXPECT_EQ(allocator.GetFreeCount(), 49);
    EXPECT_EQ(allocator.BatchesToRequest(), 2);
    allocator.AddPendingRequests(1);
    EXPECT_EQ(allocator.BatchesToRequest(), 1);
    EXPECT_EQ(allocator.AllocateViewID().m_ID, 1u);

    NetworkViewIDAllocator client;
    client.Reset(50, 100, 0, 6);
    client.FeedBatch(3);
    client.FeedBatch(4);
    EXPECT_EQ(client.AllocateViewID().m_ID, 150u);
    NetworkViewID scene;
    scene.SetSceneID(200);
    NetworkViewID own, other;
    own.SetAllocatedID(249);
    other.SetAllocatedID(250);
    EXPECT_EQ(client.FindOwner(own), 6);
    EXPECT_EQ(client.FindOwner(other), 0);
    EXPECT_EQ(client.FindOwner(scene), 0);
    // Every ID handed out, then none.
    for (int i = 0; i < 99; i++)
        EXPECT_FALSE(client.AllocateViewID().IsUnassigned());
    EXPECT_TRUE(client.AllocateViewID().IsUnassigned());
    // A batch size that would divide by zero is taken as the default.
    client.Reset(0, 100, 0, 1);
    EXPECT_EQ(client.GetBatchSize(), 50);
}
} // namespace

// ---- script RPCs through the server ----

std::string BitsOf(const std::vector<UInt8>& bytes, UInt32 bits)
{
    BitStream s(bytes.data(), (UInt32)bytes.size(), true);
    s.SetWriteOffset(bits);
    return BitString(s);
}

// A client's call to another client travels with the relay flag and the target; the server
// forwards it with the flag cleared and every parameter bit as it came.
TEST_F(NetworkManagerTest, ServerRelaysTargetedCallsKeepingTheirBits)
{
    LogCapture log;
    LoopbackPeer a, b;
    StartServerAndConnect(a);
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.peer.Connect("127.0.0.1", server.port, nullptr, 0));
    ASSERT_TRUE(RunUntil({&b}, [&] { return b.Find(ID_CLIENT_INIT) != nullptr; }, 5.0, false));
    NetworkView::RegisterRPCName("Shout");

    auto call = [&](SInt32 target) {
        BitStream s;
        WriteViewID(s, 5);
        s.WriteUInt(kRPCOnePlayer, 3);
        s.Write1();
        s.WriteInt32(target);
        s.WriteUInt32(0xDEADBEEF);
        s.WriteUInt(5, 3);
        const NetworkTime now = GetNetworkTime();
        ASSERT_TRUE(a.peer.RPC("Shout", &s, kPriorityHigh, kReliableOrdered, 0,
                               a.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, false, &now));
    };
    call(2);
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return b.CountCalls("Shout") == 1; }));
    const ReceivedCall& received = b.calls.back();
    BitStream expected;
    WriteViewID(expected, 5);
    expected.WriteUInt(kRPCOnePlayer, 3);
    expected.Write0();
    expected.WriteUInt32(0xDEADBEEF);
    expected.WriteUInt(5, 3);
    // The padding of the sender's last byte travels on as bits of the call.
    const std::string sent = BitString(expected);
    const std::string got = BitsOf(received.parameters, received.bits);
    ASSERT_GE(got.size(), sent.size());
    EXPECT_EQ(got.substr(0, sent.size()), sent);
    EXPECT_EQ(got.find('1', sent.size()), std::string::npos);

    call(9);
    ASSERT_TRUE(RunUntil({&a, &b}, [&] { return log.Contains("Couldn't relay RPC call 'Shout' because the player 9"); }));
    EXPECT_EQ(b.CountCalls("Shout"), 1);
}
