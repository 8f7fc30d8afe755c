#pragma once
// The inside of the kit's peer, shared by its files: the wire constants, one connection's
// state and the peer's own state and work. Only the kit includes it.
#include "External/NetworkKit/NetworkPeer.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/PeerCrypto.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Runtime/Utilities/ByteOrder.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Thread.h"

// Wire format. Every connection has these ENet channels:
//   0                      the kit's control messages (handshake, pings), reliable
//   1 + 2c, 2 + 2c         ordering channel c: reliable ordered, unreliable sequenced
//   kReliableChannel       reliable messages that need no order among themselves
//   kUnreliableChannel     unreliable messages, unsequenced
// The connect request carries kProtocolMagic as its data. The accepting peer answers with a
// challenge, the connecting peer with its proof of the password, the accepting peer with
// the acceptance or the refusal. Messages of the other channels are the caller's bytes as
// they were sent (sealed on a sealed connection). A disconnection's data tells a notified
// close from a refusal; a lost connection carries none.
// Offline pings are plain datagrams on the same socket, told from the ENet protocol by
// kOfflineMagic (ENet's own datagrams never begin with it: it has the compression flag set,
// which our hosts never use, and the sent-time flag clear).

namespace netpeer
{
constexpr enet_uint32 kProtocolMagic = 0x5A4E4B31;
constexpr enet_uint32 kDisconnectNotify = 0x4E4F5449;
constexpr enet_uint32 kDisconnectRefused = 0x52454655;
constexpr UInt8 kControlChannel = 0;
constexpr UInt8 kReliableChannel = 1 + 2 * kNetworkOrderingChannels;
constexpr UInt8 kUnreliableChannel = kReliableChannel + 1;
constexpr size_t kChannelCount = kUnreliableChannel + 1;
constexpr UInt32 kDefaultTimeoutMs = 10000;
constexpr UInt64 kHandshakeTimeoutMs = 10000;
constexpr UInt64 kOccasionalPingMs = 2000;
// Right after a connection is made a few pings measure the other clock: the sample with
// the shortest round trip of the last few gives the offset.
constexpr int kClockSyncPings = 5;
constexpr UInt64 kClockSyncPingMs = 100;
constexpr int kClockSamples = 8;
constexpr UInt64 kPingMemoryMs = 10000;
constexpr size_t kMaximumEarlyMessages = 4096;
constexpr int kMaximumRPCName = 256;
const UInt8 kOfflineMagic[4] = {0x7E, 'Z', 'N', 'K'};

enum OfflineType : UInt8
{
    kOfflinePing = 1,
    kOfflinePong = 2,
};

enum ControlType : UInt8
{
    kControlChallenge = 1,
    kControlResponse = 2,
    kControlAccepted = 3,
    kControlInvalidPassword = 4,
    kControlNoFreeConnections = 5,
    kControlPing = 6,
    kControlPong = 7,
    kControlSealed = 8,
};

// Scheduling (time-outs, pings, the network simulation) runs on the system's monotonic
// clock; the kit clock, which tests and processes may skew, only stamps and measures messages.
inline UInt64 SchedulerMilliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (UInt64)ts.tv_sec * 1000u + (UInt64)ts.tv_nsec / 1000000u;
}

// The network simulation delays to the microsecond: a delay is never a millisecond short.
inline UInt64 SchedulerMicroseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (UInt64)ts.tv_sec * 1000000u + (UInt64)ts.tv_nsec / 1000u;
}

inline SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    return result;
}

inline ENetAddress ToENet(const SystemAddress& address)
{
    ENetAddress result;
    result.host = address.binaryAddress;
    result.port = address.port;
    return result;
}

inline void WriteAddress(BitStream& out, const SystemAddress& address)
{
    out.WriteBytes(&address.binaryAddress, 4);
    out.WriteUInt16(address.port);
}

inline bool ReadAddress(BitStream& in, SystemAddress& address)
{
    SystemAddress read;
    if (!in.ReadBytes(&read.binaryAddress, 4) || !in.ReadUInt16(read.port))
        return false;
    address = read;
    return true;
}

inline Packet* MakePacket(const SystemAddress& from, const UInt8* data, UInt32 length)
{
    Packet* packet = static_cast<Packet*>(malloc(sizeof(Packet) + (length > 0 ? length : 1)));
    if (packet == nullptr)
        FatalErrorStringAt("Out of memory receiving a network message", "External/NetworkKit/NetworkPeer.cpp",
                           __LINE__);
    packet->systemAddress = from;
    packet->length = length;
    packet->bitSize = length * 8;
    packet->data = reinterpret_cast<UInt8*>(packet + 1);
    if (length > 0)
        memcpy(packet->data, data, length);
    return packet;
}

inline SystemAddress FirstInterfaceAddress()
{
    SystemAddress result;
    result.binaryAddress = htonl(INADDR_LOOPBACK);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const UInt32 address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if ((ntohl(address) >> 24) != 127)
        {
            result.binaryAddress = address;
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

inline bool ResolveHost(const char* host, SystemAddress& address)
{
    if (host == nullptr || host[0] == '\0')
        return false;
    in_addr in;
    if (inet_pton(AF_INET, host, &in) == 1)
    {
        address.binaryAddress = in.s_addr;
        return true;
    }
    std::string dotted;
    if (!LookupHostName(host, dotted) || inet_pton(AF_INET, dotted.c_str(), &in) != 1)
        return false;
    address.binaryAddress = in.s_addr;
    return true;
}

inline void InitializeENetOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0)
            ErrorStringAt("The UDP transport could not be initialized", "External/NetworkKit/NetworkPeer.cpp",
                          __LINE__);
    });
}

struct Connection
{
    enum State
    {
        kConnecting,        // outgoing: the transport connects
        kAwaitingChallenge, // outgoing: connected, the accepting peer's challenge is due
        kAwaitingAccept,    // outgoing: the proof went out
        kAwaitingResponse,  // incoming: the challenge went out
        kConnected,
        kClosing, // forgotten by the caller; the transport still winds it down
    };

    ENetPeer* peer = nullptr;
    SystemAddress address;
    State state = kConnecting;
    bool outgoing = false;
    std::string password;
    UInt8 serverNonce[kPeerNonceBytes] = {0};
    UInt8 clientNonce[kPeerNonceBytes] = {0};
    UInt64 startTime = 0;
    UInt64 connectedTime = 0;
    UInt64 lastPingSent = 0;
    int lastPing = -1;
    int clockSyncPingsSent = 0;
    // The other side's clock minus ours, wrapping like the clock.
    NetworkTime clockOffset = 0;
    struct ClockSample
    {
        NetworkTime roundTrip, offset;
    } clockSamples[kClockSamples];
    int clockSampleCount = 0;
    SystemAddress externalAddress = UNASSIGNED_SYSTEM_ADDRESS;
    NetworkStatistics statistics;

    bool sealed = false;
    KeyAgreement keyAgreement;
    UInt8 serverPublicKey[kPeerPublicKeyBytes] = {0};
    UInt8 sendKey[kPeerKeyBytes] = {0};
    UInt8 receiveKey[kPeerKeyBytes] = {0};
    UInt64 sendCounter = 0;

    // Messages of the accepting side that overtook its acceptance (they travel on other
    // channels); handled once the acceptance is in.
    std::vector<std::pair<UInt8, std::vector<UInt8>>> early;
    // The network simulation keeps each channel's messages in order: the latest time one
    // of them is due to leave (scheduler microseconds).
    UInt64 lastSimulatedDue[kChannelCount] = {0};
};

// A message the network simulation holds back until it is due and the bandwidth allows.
struct SimulatedSend
{
    UInt64 due; // scheduler microseconds
    Connection* connection;
    UInt8 channel;
    enet_uint32 flags;
    std::vector<UInt8> data;
};

inline thread_local NetworkPeer::Impl* tServicing = nullptr;
} // namespace netpeer

// The kit's own files, and only they, see these names unqualified.
using namespace netpeer;

struct NetworkPeer::Impl
{
    NetworkPeer* owner = nullptr;
    mutable std::mutex mutex;
    ENetHost* host = nullptr;
    SystemAddress boundAddress;
    Thread thread;
    int wakeFd = -1;
    int sleepMs = 1;
    // How long the network thread may sleep after a pass: sleepMs, or less when the network
    // simulation has a message due sooner.
    int nextWaitMs = 1;
    std::vector<std::unique_ptr<Connection>> connections;
    std::deque<Packet*> incoming;
    UInt16 maximumIncoming = 0;
    std::string incomingPassword;
    bool securityWanted = false;
    bool occasionalPing = false;
    UInt32 timeoutMs = kDefaultTimeoutMs;
    std::map<SystemAddress, UInt64> pinged;

    // The network simulation (all zero: off). The budget is what the bandwidth allows to
    // send now, in bytes; it grows with the time since budgetTime (scheduler microseconds)
    // up to a short burst.
    double simulatedBitsPerSecond = 0.0;
    UInt16 simulatedExtraPing = 0;
    UInt16 simulatedVariance = 0;
    double simulatedBudget = 0.0;
    UInt64 simulatedBudgetTime = 0;
    // Ordered by the time each message is due.
    std::deque<SimulatedSend> simulated;
    std::mt19937 jitter{12345};

    // Main thread only.
    std::vector<PeerPlugin*> plugins;

    Connection* Find(const SystemAddress& address, bool connectedOnly) const;
    void Deliver(Packet* packet) { incoming.push_back(packet); }
    void DeliverID(const SystemAddress& from, UInt8 id) { Deliver(MakePacket(from, &id, 1)); }
    void Wake();
    void Forget(Connection* connection);
    // Drops a connection at once, telling the other side nothing.
    void Drop(Connection* connection);
    void Refuse(Connection* connection, ControlType reason);
    int IncomingCount() const;
    void Transmit(Connection* connection, UInt8 channel, enet_uint32 flags, const UInt8* data, UInt32 length);
    // Messages on made connections pass the network simulation while it is on.
    void SendOnConnection(Connection* connection, UInt8 channel, enet_uint32 flags, const UInt8* data, UInt32 length);
    bool SimulatorActive() const
    {
        return simulatedBitsPerSecond > 0.0 || simulatedExtraPing > 0 || simulatedVariance > 0;
    }
    // Sends the held-back messages that are due and that the bandwidth allows (now in
    // scheduler microseconds).
    void ReleaseSimulated(UInt64 now);
    // Sends at once, in order, what the simulation holds for one connection (null: for all).
    void FlushSimulated(Connection* connection);
    void SendChallenge(Connection* connection);
    void FailOutgoing(Connection* connection, UInt8 id);
    void HandleChallenge(Connection* connection, BitStream& in);
    // A measured exchange: our send time came back after the round trip; the other side
    // stamped remoteTime half-way through it.
    static void Measure(Connection* connection, NetworkTime sentTime, NetworkTime remoteTime);
    void HandleResponse(Connection* connection, BitStream& in);
    void HandleAccepted(Connection* connection, BitStream& in);
    void HandleControl(Connection* connection, const UInt8* data, UInt32 length);
    void HandleMessage(Connection* connection, UInt8 channel, const UInt8* data, UInt32 length);
    static int Intercept(ENetHost* host, ENetEvent* event);
    void SendOffline(const SystemAddress& to, const UInt8* data, size_t length);
    void HandleEvent(const ENetEvent& event);
    void Periodic(UInt64 now);
    // One pass of the transport, under the lock.
    void Service();
    static void* ThreadMain(void* data);
    bool SendBytes(const UInt8* data, UInt32 length, PacketReliability reliability, UInt8 orderingChannel,
                   const SystemAddress& target, bool broadcast);
};
