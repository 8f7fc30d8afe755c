// Bytes on the wire per state update of one moving transform, against a raw ENet packet that
// carries the same position and rotation (seven floats, with the reliability the view's
// mode sends with), measured in the same run, rounds interleaved:
//  - the engine: a server's network view observing a transform that moves and turns every
//    update, sent to one client over loopback; the server's socket counts every byte of
//    every datagram it sends (the transport's headers included) while the client takes each
//    update before the next is sent;
//  - the baseline: two bare ENet hosts on loopback, one 28-byte reliable packet per update,
//    each taken by the other host before the next.
// Rows: the view's reliable delta mode (the default) with a turn about one axis (two of the
// rotation's components change) and about a slanted axis (all four change), and the
// unreliable mode, which sends every value in full. Counters: engine_bytes and raw_bytes per
// update and their ratio. The time per update is the loopback round trip of either and not
// the point of these rows.
#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

namespace
{
constexpr int kUpdatesPerRound = 100;

bool WaitFor(const std::function<bool()>& done, double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The turn at a step: about the up axis, or about a slanted axis (every component changes).
Quaternionf Pose(int step, bool slanted)
{
    const float half = 0.005f * step;
    const float s = std::sin(half);
    if (!slanted)
        return Quaternionf(0.0f, s, 0.0f, std::cos(half));
    const float k = 0.57735027f;
    return Quaternionf(k * s, k * s, k * s, std::cos(half));
}

// The engine: a server manager with one view and one client.
class EngineSide
{
public:
    EngineSide(int mode, bool slanted) : m_Slanted(slanted)
    {
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            Object::RegisterAllClasses();
            GetMessageHandler().InitializeMessageIdentifiers();
            GetMessageHandler().BuildMessageTables();
        }
        m_Time = static_cast<TimeManager*>(Object::CreateInstanceOfClass(ClassID_TimeManager));
        SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
        manager = static_cast<NetworkManager*>(Object::CreateInstanceOfClass(ClassID_NetworkManager));
        manager->ResetToDefaults();
        SetManagerByIndex(ManagerTable::kNetworkManager, manager);
        ok = manager->InitializeServer(4, 0) == 0 && client.Startup(4, 1, SocketDescriptor(0, "127.0.0.1")) &&
             client.Connect("127.0.0.1", (UInt16)manager->GetPort(), nullptr, 0) &&
             WaitFor([&] {
                 manager->Update();
                 Drain();
                 return manager->GetConnectionCount() == 1 && m_Accepted;
             });
        m_Object = GameObjectUtility::CreateGameObjectWithComponents("moving", {"Transform", "NetworkView"});
        view = m_Object->QueryComponent<NetworkView>();
        view->SetStateSynchronization(mode);
        view->SetObserved(m_Object->QueryComponent<Transform>());
        view->SetViewID(manager->AllocateViewID());
        // The initial state goes first; the rows count updates.
        ok = ok && Update();
    }
    ~EngineSide()
    {
        UnpersistAndDeleteObject(m_Object);
        SetManagerByIndex(ManagerTable::kNetworkManager, nullptr);
        UnpersistAndDeleteObject(manager);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(m_Time);
    }

    // Moves and turns the transform, sends its state and waits for the client to take it.
    bool Update()
    {
        m_Step++;
        Transform* transform = m_Object->QueryComponent<Transform>();
        transform->SetLocalPosition(Vector3f(0.01f * m_Step, 1.0f + 0.02f * m_Step, -0.03f * m_Step));
        transform->SetLocalRotation(Pose(m_Step, m_Slanted));
        const int before = m_States;
        view->SendStateToAllButOwner();
        return WaitFor([&] {
            Drain();
            return m_States > before;
        });
    }

    UInt64 SentBytes()
    {
        UInt64 sent = 0, datagrams = 0, received = 0;
        manager->GetPeer()->GetWireTotals(sent, datagrams, received);
        return sent;
    }

    NetworkManager* manager = nullptr;
    NetworkView* view = nullptr;
    NetworkPeer client;
    bool ok = false;

private:
    void Drain()
    {
        while (Packet* p = client.Receive())
        {
            const UInt8 id = p->length > 5 && p->data[0] == ID_TIMESTAMP ? p->data[5] : p->data[0];
            m_Accepted = m_Accepted || id == ID_CONNECTION_REQUEST_ACCEPTED;
            m_States += id == ID_STATE_UPDATE || id == ID_STATE_INITIAL ? 1 : 0;
            client.DeallocatePacket(p);
        }
    }

    bool m_Slanted = false;
    TimeManager* m_Time = nullptr;
    GameObject* m_Object = nullptr;
    int m_Step = 0;
    int m_States = 0;
    bool m_Accepted = false;
};

// The baseline: two bare ENet hosts and one reliable packet of the pose per update.
class RawSide
{
public:
    RawSide(bool reliable, bool slanted) : m_Flags(reliable ? ENET_PACKET_FLAG_RELIABLE : 0), m_Slanted(slanted)
    {
        enet_initialize();
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        m_Server = enet_host_create(&address, 1, 1, 0, 0);
        m_Client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (m_Server == nullptr || m_Client == nullptr)
            return;
        ENetAddress bound;
        enet_socket_get_address(m_Server->socket, &bound);
        enet_address_set_host(&bound, "127.0.0.1");
        enet_host_connect(m_Client, &bound, 1, 0);
        ok = WaitFor([&] {
            Service(m_Client);
            Service(m_Server);
            return m_ServerPeer != nullptr && m_Connected;
        });
    }
    ~RawSide()
    {
        if (m_Client != nullptr)
            enet_host_destroy(m_Client);
        if (m_Server != nullptr)
            enet_host_destroy(m_Server);
    }

    bool Update()
    {
        m_Step++;
        const Quaternionf q = Pose(m_Step, m_Slanted);
        float pose[7] = {0.01f * m_Step, 1.0f + 0.02f * m_Step, -0.03f * m_Step, q.x, q.y, q.z, q.w};
        const int before = m_Received;
        enet_peer_send(m_ServerPeer, 0, enet_packet_create(pose, sizeof(pose), m_Flags));
        enet_host_flush(m_Server);
        return WaitFor([&] {
            Service(m_Client);
            // The acknowledgement back, as the kit's network thread takes it.
            Service(m_Server);
            return m_Received > before;
        });
    }

    UInt64 SentBytes() const { return m_Server->totalSentData; }
    bool ok = false;

private:
    void Service(ENetHost* host)
    {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
            {
                if (host == m_Server)
                    m_ServerPeer = event.peer;
                else
                    m_Connected = true;
            }
            else if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                m_Received++;
                enet_packet_destroy(event.packet);
            }
        }
    }

    enet_uint32 m_Flags;
    bool m_Slanted;
    ENetHost* m_Server = nullptr;
    ENetHost* m_Client = nullptr;
    ENetPeer* m_ServerPeer = nullptr;
    bool m_Connected = false;
    int m_Step = 0;
    int m_Received = 0;
};

// state.range(0): the view's mode; state.range(1): 1 for the slanted turn.
void BM_StateSyncWireBytes(benchmark::State& state)
{
    const int mode = (int)state.range(0);
    const bool slanted = state.range(1) != 0;
    EngineSide engine(mode, slanted);
    RawSide raw(mode == kReliableDeltaCompressed, slanted);
    if (!engine.ok || !raw.ok)
    {
        state.SkipWithError("loopback set-up failed");
        return;
    }
    UInt64 engineBytes = 0, rawBytes = 0, updates = 0;
    for (auto _ : state)
    {
        // Interleaved: a round of each, so that both see the same machine.
        const UInt64 engineBefore = engine.SentBytes();
        for (int i = 0; i < kUpdatesPerRound; i++)
            if (!engine.Update())
            {
                state.SkipWithError("an update did not arrive");
                return;
            }
        engineBytes += engine.SentBytes() - engineBefore;
        const UInt64 rawBefore = raw.SentBytes();
        for (int i = 0; i < kUpdatesPerRound; i++)
            if (!raw.Update())
            {
                state.SkipWithError("a raw packet did not arrive");
                return;
            }
        rawBytes += raw.SentBytes() - rawBefore;
        updates += kUpdatesPerRound;
    }
    const double perEngine = (double)engineBytes / (double)updates;
    const double perRaw = (double)rawBytes / (double)updates;
    state.counters["engine_bytes"] = perEngine;
    state.counters["raw_bytes"] = perRaw;
    state.counters["ratio"] = perEngine / perRaw;
    state.SetLabel("own comparison: engine_bytes against raw_bytes");
    state.SetItemsProcessed((int64_t)updates);
}
BENCHMARK(BM_StateSyncWireBytes)
    ->ArgNames({"mode", "slanted"})
    ->Args({kReliableDeltaCompressed, 0})
    ->Args({kReliableDeltaCompressed, 1})
    ->Args({kUnreliableStateSynch, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
} // namespace
