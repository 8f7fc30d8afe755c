// The network manager's frame work on loopback, each against the networking kit doing the
// bare part of the same work in the same program:
//  - the message loop: 10,000 state updates waiting in the peer, read and dispatched by one
//    manager frame (view lookup, sender and owner checks, a transform's delta state applied),
//    against receiving and releasing the same 10,000 packets from the kit;
//  - the state sends: a server with 32 clients and 80 unreliable transform views, one send
//    pass (2,560 state messages, about 38,000 a second at the send rate of 15), against
//    sending 2,560 prepared messages of the same size through the kit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

namespace
{
constexpr int kIncoming = 10000;
constexpr int kClients = 32;
constexpr int kViews = 80;

void RegisterOnce()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    Object::RegisterAllClasses();
    GetMessageHandler().InitializeMessageIdentifiers();
    GetMessageHandler().BuildMessageTables();
}

bool WaitFor(const std::function<bool()>& done, double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A client peer on 127.0.0.1 and what it must take from the kit to keep its queue short.
struct Client
{
    NetworkPeer peer;
    SystemAddress server = UNASSIGNED_SYSTEM_ADDRESS;
    bool Start(UInt16 port)
    {
        if (!peer.Startup(4, 1, SocketDescriptor(0, "127.0.0.1")) || !peer.Connect("127.0.0.1", port, nullptr, 0))
            return false;
        return true;
    }
    int Drain()
    {
        int n = 0;
        while (Packet* p = peer.Receive())
        {
            if (p->length > 0 && p->data[0] == ID_CONNECTION_REQUEST_ACCEPTED)
                server = p->systemAddress;
            peer.DeallocatePacket(p);
            n++;
        }
        return n;
    }
};

// A manager running as a server in its slot, with views made on request.
class ServerWorld
{
public:
    ServerWorld()
    {
        RegisterOnce();
        m_Time = static_cast<TimeManager*>(Object::CreateInstanceOfClass(ClassID_TimeManager));
        SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
        manager = static_cast<NetworkManager*>(Object::CreateInstanceOfClass(ClassID_NetworkManager));
        manager->ResetToDefaults();
        SetManagerByIndex(ManagerTable::kNetworkManager, manager);
        ok = manager->InitializeServer(kClients + 1, 0) == 0;
    }
    ~ServerWorld()
    {
        clients.clear();
        for (SInt32 id : m_Objects)
            if (Object* object = InstanceIDToObject(id))
                UnpersistAndDeleteObject(object);
        SetManagerByIndex(ManagerTable::kNetworkManager, nullptr);
        UnpersistAndDeleteObject(manager);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(m_Time);
    }
    bool Connect(int count)
    {
        for (int i = 0; i < count; i++)
        {
            clients.push_back(std::make_unique<Client>());
            if (!clients.back()->Start((UInt16)manager->GetPort()))
                return false;
        }
        // Both ends must have seen the connection: a client sends to the address its
        // acceptance came from, which a busy machine can deliver after the server counts it.
        return WaitFor([&] {
            manager->Update();
            bool accepted = true;
            for (auto& c : clients)
            {
                c->Drain();
                accepted = accepted && c->server != UNASSIGNED_SYSTEM_ADDRESS;
            }
            return accepted && manager->GetConnectionCount() == count;
        });
    }
    NetworkView* MakeView(int mode)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("view", {"Transform", "NetworkView"});
        m_Objects.push_back(go->GetInstanceID());
        NetworkView* view = go->QueryComponent<NetworkView>();
        view->SetStateSynchronization(mode);
        view->SetObserved(go->QueryComponent<Transform>());
        view->SetViewID(manager->AllocateViewID());
        return view;
    }

    NetworkManager* manager = nullptr;
    std::vector<std::unique_ptr<Client>> clients;
    bool ok = false;

private:
    TimeManager* m_Time = nullptr;
    std::vector<SInt32> m_Objects;
};

// The messages a client sends: state updates for a view it owns, after its initial state.
BitStream StateMessage(const NetworkViewID& viewID, UInt8 id, float x)
{
    BitStream s;
    s.WriteUInt8(ID_TIMESTAMP);
    s.WriteUInt32(GetNetworkTime());
    s.WriteUInt8(id);
    viewID.Write(s);
    DeltaStateSerializer serializer;
    serializer.InitPlain(&s, false);
    Vector3f position(x, 1, 2), scale(1, 1, 1);
    Quaternionf rotation = Quaternionf::identity;
    serializer.SerializeVector3(position, 0);
    serializer.SerializeQuaternion(rotation, 0);
    serializer.SerializeVector3(scale, 0);
    return s;
}

UInt64 Received(NetworkPeer& peer, const SystemAddress& from)
{
    NetworkStatistics statistics;
    return peer.GetStatistics(from, statistics) ? statistics.messagesReceived : 0;
}

// Sends kIncoming messages and waits until the receiving peer's kit has all of them.
bool Flood(NetworkPeer& from, const SystemAddress& to, NetworkPeer& receiver, const SystemAddress& sender,
           const BitStream& message)
{
    const UInt64 before = Received(receiver, sender);
    for (int i = 0; i < kIncoming; i++)
        if (!from.Send(message, kPriorityHigh, kReliableOrdered, 0, to, false))
            return false;
    return WaitFor([&] { return Received(receiver, sender) >= before + kIncoming; });
}

void BM_KitReceiveIncoming(benchmark::State& state)
{
    ServerWorld world;
    if (!world.ok || !world.Connect(1))
    {
        state.SkipWithError("no loopback connection");
        return;
    }
    Client& client = *world.clients[0];
    const SystemAddress clientAddress = world.manager->GetSystemAddress(1);
    const BitStream message = StateMessage(NetworkViewID::Unassigned(), ID_STATE_UPDATE, 0);
    NetworkPeer& peer = *world.manager->GetPeer();
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!Flood(client.peer, client.server, peer, clientAddress, message))
        {
            state.SkipWithError("the messages did not arrive");
            return;
        }
        state.ResumeTiming();
        int n = 0;
        while (Packet* p = peer.Receive())
        {
            benchmark::DoNotOptimize(p->data[0]);
            peer.DeallocatePacket(p);
            n++;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kIncoming);
}
BENCHMARK(BM_KitReceiveIncoming)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManagerFrameIncoming(benchmark::State& state)
{
    state.SetLabel("baseline BM_KitReceiveIncoming");
    ServerWorld world;
    if (!world.ok || !world.Connect(1))
    {
        state.SkipWithError("no loopback connection");
        return;
    }
    Client& client = *world.clients[0];
    const SystemAddress clientAddress = world.manager->GetSystemAddress(1);
    // A view of the client's first batch (batch 1; batch 0 is the server's), which its state moves.
    NetworkView* view = world.MakeView(kUnreliableStateSynch);
    NetworkViewID owned;
    owned.SetAllocatedID(world.manager->GetAllocator().GetBatchSize());
    view->SetViewID(owned);
    const BitStream initial = StateMessage(owned, ID_STATE_INITIAL, 0);
    client.peer.Send(initial, kPriorityHigh, kReliableOrdered, 0, client.server, false);
    WaitFor([&] {
        world.manager->Update();
        return view->HasReceivedInitialState();
    });
    world.manager->SetSendRate(0.0f);
    const BitStream message = StateMessage(owned, ID_STATE_UPDATE, 5);
    NetworkPeer& peer = *world.manager->GetPeer();
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!Flood(client.peer, client.server, peer, clientAddress, message))
        {
            state.SkipWithError("the messages did not arrive");
            return;
        }
        client.Drain();
        state.ResumeTiming();
        world.manager->Update();
    }
    state.SetItemsProcessed(state.iterations() * kIncoming);
}
BENCHMARK(BM_ManagerFrameIncoming)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KitSendStateMessages(benchmark::State& state)
{
    ServerWorld world;
    if (!world.ok || !world.Connect(kClients))
    {
        state.SkipWithError("no loopback connections");
        return;
    }
    const BitStream message = StateMessage(NetworkViewID::Unassigned(), ID_STATE_UPDATE, 1);
    std::vector<SystemAddress> addresses;
    for (const PlayerRecord& record : world.manager->GetPlayerRecords())
        addresses.push_back(record.address);
    NetworkPeer& peer = *world.manager->GetPeer();
    for (auto _ : state)
    {
        for (int v = 0; v < kViews; v++)
            for (const SystemAddress& address : addresses)
                peer.Send(message, kPriorityHigh, kUnreliableSequenced, 0, address, false);
        state.PauseTiming();
        for (auto& c : world.clients)
            c->Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kViews * kClients);
}
BENCHMARK(BM_KitSendStateMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManagerStateSendPass(benchmark::State& state)
{
    state.SetLabel("baseline BM_KitSendStateMessages");
    ServerWorld world;
    if (!world.ok || !world.Connect(kClients))
    {
        state.SkipWithError("no loopback connections");
        return;
    }
    std::vector<NetworkView*> views;
    for (int v = 0; v < kViews; v++)
        views.push_back(world.MakeView(kUnreliableStateSynch));
    // A send rate so high that every frame runs the pass.
    world.manager->SetSendRate(1.0e9f);
    world.manager->Update(); // the initial states
    for (auto& c : world.clients)
        c->Drain();
    float x = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        x += 1.0f;
        for (NetworkView* view : views)
            view->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(x, 0, 0));
        for (auto& c : world.clients)
            c->Drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
        world.manager->Update();
    }
    state.SetItemsProcessed(state.iterations() * kViews * kClients);
}
BENCHMARK(BM_ManagerStateSendPass)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
