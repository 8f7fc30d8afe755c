#pragma once
// Real peers on 127.0.0.1 with ephemeral ports, and what they received.
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"

struct Received
{
    UInt8 id;
    SystemAddress from;
    std::vector<UInt8> data;
};

// A remote procedure call as it arrived, with its own copy of the parameter bytes.
struct ReceivedCall
{
    std::string name;
    std::vector<UInt8> parameters;
    UInt32 bits = 0;
    SystemAddress sender;
    NetworkTime timestamp = 0;
};

class LoopbackPeer
{
public:
    NetworkPeer peer;
    std::vector<Received> received;
    std::vector<ReceivedCall> calls;
    SystemAddress address;

    bool Start(UInt16 maximumPeers = 8, UInt16 maximumIncoming = 4)
    {
        if (!peer.Startup(maximumPeers, 1, SocketDescriptor(0, "127.0.0.1")))
            return false;
        peer.SetMaximumIncomingConnections(maximumIncoming);
        address = peer.GetInternalID();
        return address.port != 0;
    }

    bool Connect(const LoopbackPeer& server, const char* password = "")
    {
        return peer.Connect("127.0.0.1", server.address.port, password, (int)strlen(password));
    }

    // Takes every waiting packet. With readCalls, remote procedure calls are read into calls
    // (a malformed one is dropped) instead of being kept as packets.
    void Poll(bool readCalls = true)
    {
        while (Packet* p = peer.Receive())
        {
            RPCCall call;
            std::string error;
            if (readCalls && p->data[0] == ID_RPC)
            {
                if (NetworkPeer::ReadRPC(*p, call, error))
                    calls.push_back({call.name,
                                     std::vector<UInt8>(call.parameters, call.parameters + (call.bits + 7) / 8),
                                     call.bits, call.sender, call.timestamp});
            }
            else
            {
                received.push_back({p->data[0], p->systemAddress, std::vector<UInt8>(p->data, p->data + p->length)});
            }
            peer.DeallocatePacket(p);
        }
    }

    int CountCalls(const std::string& name) const
    {
        int n = 0;
        for (const ReceivedCall& c : calls)
            n += c.name == name ? 1 : 0;
        return n;
    }

    const Received* Find(UInt8 id) const
    {
        for (const Received& r : received)
            if (r.id == id)
                return &r;
        return nullptr;
    }
    const Received* Find(UInt8 id, const SystemAddress& from) const
    {
        for (const Received& r : received)
            if (r.id == id && r.from == from)
                return &r;
        return nullptr;
    }
    int Count(UInt8 id) const
    {
        int n = 0;
        for (const Received& r : received)
            n += r.id == id ? 1 : 0;
        return n;
    }
    // The bytes of the messages with that id.
    size_t Bytes(UInt8 id) const
    {
        size_t n = 0;
        for (const Received& r : received)
            n += r.id == id ? r.data.size() : 0;
        return n;
    }
};

// Milliseconds since a moment on the monotonic clock (the one the kit schedules by).
inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Whether what arrived of a stream sent at once from start stayed within a link of that
// many bytes a second: at any moment, no more than the bandwidth since the start (with a
// tenth to spare), a quarter second's burst and one message of maximumMessage bytes. Checked
// at each call; a loaded machine only delays arrivals, so the bound holds under any load.
class BandwidthBound
{
public:
    BandwidthBound(double bytesPerSecond, size_t maximumMessage)
        : m_BytesPerSecond(bytesPerSecond), m_MaximumMessage(maximumMessage),
          m_Start(std::chrono::steady_clock::now())
    {
    }
    void Check(size_t arrived)
    {
        const double seconds = MillisecondsSince(m_Start) / 1000.0;
        const double allowed = m_BytesPerSecond * (1.1 * seconds + 0.25) + (double)m_MaximumMessage;
        if ((double)arrived > allowed && m_Exceeded.empty())
            m_Exceeded = std::to_string(arrived) + " bytes after " + std::to_string(seconds) + " s (allowed " +
                         std::to_string((size_t)allowed) + ")";
    }
    // Empty while the bound held; else the first excess.
    const std::string& Exceeded() const { return m_Exceeded; }
    std::chrono::steady_clock::time_point Start() const { return m_Start; }

private:
    double m_BytesPerSecond;
    size_t m_MaximumMessage;
    std::chrono::steady_clock::time_point m_Start;
    std::string m_Exceeded;
};

// Polls the peers until done() holds or the time is up; true when it held.
inline bool PumpUntil(std::initializer_list<LoopbackPeer*> peers, const std::function<bool()>& done,
                      double seconds = 5.0, bool readCalls = true)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        for (LoopbackPeer* p : peers)
            p->Poll(readCalls);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Polls for a while whatever happens (to show that something does not arrive).
inline void PumpFor(std::initializer_list<LoopbackPeer*> peers, double seconds)
{
    PumpUntil(peers, [] { return false; }, seconds);
}

// Connects client to server and waits for both ends' events.
inline bool ConnectPair(LoopbackPeer& server, LoopbackPeer& client, const char* password = "")
{
    if (!client.Connect(server, password))
        return false;
    return PumpUntil({&server, &client}, [&] {
        return server.Find(ID_NEW_INCOMING_CONNECTION, client.address) != nullptr &&
               client.Find(ID_CONNECTION_REQUEST_ACCEPTED, server.address) != nullptr;
    });
}
