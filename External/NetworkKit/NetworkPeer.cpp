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

namespace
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

// Scheduling (time-outs, the simulator) runs on the system's monotonic clock; the kit
// clock, which tests and processes may skew, only stamps and measures messages.
UInt64 SchedulerMilliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (UInt64)ts.tv_sec * 1000u + (UInt64)ts.tv_nsec / 1000000u;
}

SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    return result;
}

ENetAddress ToENet(const SystemAddress& address)
{
    ENetAddress result;
    result.host = address.binaryAddress;
    result.port = address.port;
    return result;
}

void WriteAddress(BitStream& out, const SystemAddress& address)
{
    out.WriteBytes(&address.binaryAddress, 4);
    out.WriteUInt16(address.port);
}

bool ReadAddress(BitStream& in, SystemAddress& address)
{
    SystemAddress read;
    if (!in.ReadBytes(&read.binaryAddress, 4) || !in.ReadUInt16(read.port))
        return false;
    address = read;
    return true;
}

Packet* MakePacket(const SystemAddress& from, const UInt8* data, UInt32 length)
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

SystemAddress FirstInterfaceAddress()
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

bool ResolveHost(const char* host, SystemAddress& address)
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

void InitializeENetOnce()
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
    // The simulator keeps each channel's messages in order.
    UInt64 lastSimulatedDue[kChannelCount] = {0};
};

struct SimulatedSend
{
    UInt64 due;
    Connection* connection;
    UInt8 channel;
    enet_uint32 flags;
    std::vector<UInt8> data;
};

struct RPCEntry
{
    RPCFunction function;
    void* userData;
};

thread_local NetworkPeer::Impl* tServicing = nullptr;
} // namespace

struct NetworkPeer::Impl
{
    NetworkPeer* owner = nullptr;
    mutable std::mutex mutex;
    ENetHost* host = nullptr;
    SystemAddress boundAddress;
    Thread thread;
    int wakeFd = -1;
    int sleepMs = 1;
    int nextWaitMs = 1;
    std::vector<std::unique_ptr<Connection>> connections;
    std::deque<Packet*> incoming;
    UInt16 maximumIncoming = 0;
    std::string incomingPassword;
    bool securityWanted = false;
    bool occasionalPing = false;
    UInt32 timeoutMs = kDefaultTimeoutMs;
    std::map<SystemAddress, UInt64> pinged;

    double simulatedBitsPerSecond = 0.0;
    UInt16 simulatedExtraPing = 0;
    UInt16 simulatedVariance = 0;
    double simulatedBudget = 0.0;
    UInt64 simulatedBudgetTime = 0;
    std::deque<SimulatedSend> simulated;
    std::mt19937 jitter{12345};

    // Main thread only.
    std::map<std::string, RPCEntry> rpcs;
    std::vector<PeerPlugin*> plugins;

    bool SimulatorActive() const
    {
        return simulatedBitsPerSecond > 0.0 || simulatedExtraPing > 0 || simulatedVariance > 0;
    }

    Connection* Find(const SystemAddress& address, bool connectedOnly) const
    {
        for (const auto& c : connections)
            if (c->address == address && c->state != Connection::kClosing &&
                (!connectedOnly || c->state == Connection::kConnected))
                return c.get();
        return nullptr;
    }

    void Deliver(Packet* packet) { incoming.push_back(packet); }
    void DeliverID(const SystemAddress& from, UInt8 id) { Deliver(MakePacket(from, &id, 1)); }

    void Wake()
    {
        if (wakeFd >= 0)
        {
            const uint64_t one = 1;
            ssize_t written = write(wakeFd, &one, sizeof(one));
            (void)written;
        }
    }

    void Forget(Connection* connection)
    {
        if (connection->peer != nullptr)
            connection->peer->data = nullptr;
        simulated.erase(std::remove_if(simulated.begin(), simulated.end(),
                                       [connection](const SimulatedSend& s) { return s.connection == connection; }),
                        simulated.end());
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [connection](const std::unique_ptr<Connection>& c) {
                                             return c.get() == connection;
                                         }),
                          connections.end());
    }

    // Drops a connection at once, telling the other side nothing.
    void Drop(Connection* connection)
    {
        if (connection->peer != nullptr)
            enet_peer_reset(connection->peer);
        Forget(connection);
    }

    void Refuse(Connection* connection, ControlType reason)
    {
        const UInt8 type = reason;
        Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, &type, 1);
        enet_peer_disconnect_later(connection->peer, kDisconnectRefused);
        connection->state = Connection::kClosing;
    }

    int IncomingCount() const
    {
        int count = 0;
        for (const auto& c : connections)
            if (!c->outgoing && (c->state == Connection::kAwaitingResponse || c->state == Connection::kConnected))
                count++;
        return count;
    }

    // ---- Sending ----

    void Transmit(Connection* connection, UInt8 channel, enet_uint32 flags, const UInt8* data, UInt32 length)
    {
        ENetPacket* packet;
        if (connection->sealed && connection->state == Connection::kConnected)
        {
            std::vector<UInt8> sealed;
            SealMessage(connection->sendKey, connection->sendCounter++, data, length, sealed);
            if (channel == kControlChannel)
                sealed.insert(sealed.begin(), (UInt8)kControlSealed);
            packet = enet_packet_create(sealed.data(), sealed.size(), flags);
        }
        else
        {
            packet = enet_packet_create(data, length, flags);
        }
        if (packet != nullptr && enet_peer_send(connection->peer, channel, packet) != 0)
            enet_packet_destroy(packet);
    }

    // Messages on made connections pass the simulator when it runs.
    void SendOnConnection(Connection* connection, UInt8 channel, enet_uint32 flags, const UInt8* data, UInt32 length)
    {
        if (!SimulatorActive() || connection->state != Connection::kConnected)
        {
            Transmit(connection, channel, flags, data, length);
            return;
        }
        const UInt64 now = SchedulerMilliseconds();
        UInt64 due = now + simulatedExtraPing;
        if (simulatedVariance > 0)
            due += jitter() % ((UInt32)simulatedVariance + 1);
        // Reliable and sequenced channels keep their order.
        if (channel != kUnreliableChannel)
        {
            due = std::max(due, connection->lastSimulatedDue[channel]);
            connection->lastSimulatedDue[channel] = due;
        }
        SimulatedSend entry{due, connection, channel, flags, std::vector<UInt8>(data, data + length)};
        auto at = std::upper_bound(simulated.begin(), simulated.end(), due,
                                   [](UInt64 d, const SimulatedSend& s) { return d < s.due; });
        simulated.insert(at, std::move(entry));
    }

    void ReleaseSimulated(UInt64 now)
    {
        const double bytesPerSecond = simulatedBitsPerSecond / 8.0;
        if (bytesPerSecond > 0.0)
        {
            simulatedBudget += (double)(now - simulatedBudgetTime) * bytesPerSecond / 1000.0;
            simulatedBudget = std::min(simulatedBudget, std::max(bytesPerSecond * 0.1, 1500.0));
        }
        simulatedBudgetTime = now;
        nextWaitMs = sleepMs;
        while (!simulated.empty() && simulated.front().due <= now)
        {
            SimulatedSend& head = simulated.front();
            if (bytesPerSecond > 0.0 && simulatedBudget < (double)head.data.size())
            {
                if ((head.flags & ENET_PACKET_FLAG_RELIABLE) != 0)
                    break; // waits for the budget
                head.connection->statistics.messagesDroppedBySimulator++;
                simulated.pop_front();
                continue;
            }
            if (bytesPerSecond > 0.0)
                simulatedBudget -= (double)head.data.size();
            Transmit(head.connection, head.channel, head.flags, head.data.data(), (UInt32)head.data.size());
            simulated.pop_front();
        }
        if (!simulated.empty() && simulated.front().due > now)
            nextWaitMs = (int)std::min<UInt64>((UInt64)sleepMs, simulated.front().due - now);
    }

    // ---- Handshake ----

    void SendChallenge(Connection* connection)
    {
        FillRandomBytes(connection->serverNonce, kPeerNonceBytes);
        connection->sealed = securityWanted;
        if (connection->sealed && !connection->keyAgreement.Generate(connection->serverPublicKey))
            connection->sealed = false;
        BitStream out;
        out.WriteUInt8(kControlChallenge);
        out.WriteBytes(connection->serverNonce, kPeerNonceBytes);
        out.WriteUInt32(GetNetworkTime());
        out.WriteUInt8(connection->sealed ? 1 : 0);
        if (connection->sealed)
            out.WriteBytes(connection->serverPublicKey, kPeerPublicKeyBytes);
        Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(), out.GetNumberOfBytesUsed());
        connection->state = Connection::kAwaitingResponse;
        connection->startTime = SchedulerMilliseconds();
    }

    void FailOutgoing(Connection* connection, UInt8 id)
    {
        DeliverID(connection->address, id);
        Drop(connection);
    }

    void HandleChallenge(Connection* connection, BitStream& in)
    {
        if (!connection->outgoing || connection->state != Connection::kAwaitingChallenge)
            return;
        UInt32 serverTime;
        UInt8 sealed;
        if (!in.ReadBytes(connection->serverNonce, kPeerNonceBytes) || !in.ReadUInt32(serverTime) ||
            !in.ReadUInt8(sealed) || (sealed != 0 && !in.ReadBytes(connection->serverPublicKey, kPeerPublicKeyBytes)))
        {
            FailOutgoing(connection, ID_CONNECTION_ATTEMPT_FAILED);
            return;
        }
        FillRandomBytes(connection->clientNonce, kPeerNonceBytes);
        UInt8 clientPublicKey[kPeerPublicKeyBytes] = {0};
        connection->sealed = sealed != 0;
        if (connection->sealed &&
            (!connection->keyAgreement.Generate(clientPublicKey) ||
             !connection->keyAgreement.DeriveKeys(connection->serverPublicKey, connection->serverNonce,
                                                  connection->clientNonce, connection->receiveKey,
                                                  connection->sendKey)))
        {
            FailOutgoing(connection, ID_CONNECTION_ATTEMPT_FAILED);
            return;
        }
        UInt8 proof[kPeerProofBytes];
        ComputePasswordProof(connection->password.data(), (int)connection->password.size(), connection->serverNonce,
                             connection->clientNonce, connection->sealed ? connection->serverPublicKey : nullptr,
                             connection->sealed ? clientPublicKey : nullptr, proof);
        BitStream out;
        out.WriteUInt8(kControlResponse);
        out.WriteBytes(proof, kPeerProofBytes);
        out.WriteBytes(connection->clientNonce, kPeerNonceBytes);
        out.WriteUInt32(GetNetworkTime());
        out.WriteUInt32(serverTime);
        WriteAddress(out, connection->address);
        if (connection->sealed)
            out.WriteBytes(clientPublicKey, kPeerPublicKeyBytes);
        Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(), out.GetNumberOfBytesUsed());
        connection->state = Connection::kAwaitingAccept;
    }

    // A measured exchange: our send time came back after the round trip; the other side
    // stamped remoteTime half-way through it.
    static void Measure(Connection* connection, NetworkTime sentTime, NetworkTime remoteTime)
    {
        const NetworkTime now = GetNetworkTime();
        const NetworkTime roundTrip = now - sentTime;
        if (roundTrip > 60000)
            return; // not an answer to anything we sent
        connection->lastPing = (int)roundTrip;
        Connection::ClockSample& sample = connection->clockSamples[connection->clockSampleCount++ % kClockSamples];
        sample.roundTrip = roundTrip;
        sample.offset = remoteTime + roundTrip / 2 - now;
        const int count = std::min(connection->clockSampleCount, (int)kClockSamples);
        const Connection::ClockSample* best = &connection->clockSamples[0];
        for (int i = 1; i < count; i++)
            if (connection->clockSamples[i].roundTrip < best->roundTrip)
                best = &connection->clockSamples[i];
        connection->clockOffset = best->offset;
    }

    void HandleResponse(Connection* connection, BitStream& in)
    {
        if (connection->outgoing || connection->state != Connection::kAwaitingResponse)
            return;
        UInt8 proof[kPeerProofBytes];
        UInt32 clientTime, echoedTime;
        SystemAddress seen;
        UInt8 clientPublicKey[kPeerPublicKeyBytes] = {0};
        if (!in.ReadBytes(proof, kPeerProofBytes) || !in.ReadBytes(connection->clientNonce, kPeerNonceBytes) ||
            !in.ReadUInt32(clientTime) || !in.ReadUInt32(echoedTime) || !ReadAddress(in, seen) ||
            (connection->sealed && !in.ReadBytes(clientPublicKey, kPeerPublicKeyBytes)))
        {
            Drop(connection);
            return;
        }
        UInt8 expected[kPeerProofBytes];
        ComputePasswordProof(incomingPassword.data(), (int)incomingPassword.size(), connection->serverNonce,
                             connection->clientNonce, connection->sealed ? connection->serverPublicKey : nullptr,
                             connection->sealed ? clientPublicKey : nullptr, expected);
        if (!ProofsEqual(proof, expected, kPeerProofBytes))
        {
            Refuse(connection, kControlInvalidPassword);
            return;
        }
        if (connection->sealed &&
            !connection->keyAgreement.DeriveKeys(clientPublicKey, connection->serverNonce, connection->clientNonce,
                                                 connection->sendKey, connection->receiveKey))
        {
            Drop(connection);
            return;
        }
        Measure(connection, echoedTime, clientTime);
        connection->externalAddress = seen;
        BitStream out;
        out.WriteUInt8(kControlAccepted);
        out.WriteUInt32(clientTime);
        out.WriteUInt32(GetNetworkTime());
        WriteAddress(out, connection->address);
        Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(), out.GetNumberOfBytesUsed());
        connection->state = Connection::kConnected;
        connection->connectedTime = SchedulerMilliseconds();
        connection->lastPingSent = connection->connectedTime;
        DeliverID(connection->address, ID_NEW_INCOMING_CONNECTION);
    }

    void HandleAccepted(Connection* connection, BitStream& in)
    {
        if (!connection->outgoing || connection->state != Connection::kAwaitingAccept)
            return;
        UInt32 echoedTime, serverTime;
        SystemAddress seen;
        if (!in.ReadUInt32(echoedTime) || !in.ReadUInt32(serverTime) || !ReadAddress(in, seen))
        {
            FailOutgoing(connection, ID_CONNECTION_ATTEMPT_FAILED);
            return;
        }
        Measure(connection, echoedTime, serverTime);
        connection->externalAddress = seen;
        connection->state = Connection::kConnected;
        connection->connectedTime = SchedulerMilliseconds();
        connection->lastPingSent = connection->connectedTime;
        DeliverID(connection->address, ID_CONNECTION_REQUEST_ACCEPTED);
        std::vector<std::pair<UInt8, std::vector<UInt8>>> early;
        early.swap(connection->early);
        for (auto& message : early)
            HandleMessage(connection, message.first, message.second.data(), (UInt32)message.second.size());
    }

    void HandleControl(Connection* connection, const UInt8* data, UInt32 length)
    {
        std::vector<UInt8> opened;
        if (length > 0 && data[0] == kControlSealed)
        {
            if (!connection->sealed || connection->state != Connection::kConnected)
                return;
            if (!OpenMessage(connection->receiveKey, data + 1, length - 1, opened))
            {
                DeliverID(connection->address, ID_MODIFIED_PACKET);
                return;
            }
            data = opened.data();
            length = (UInt32)opened.size();
        }
        else if (connection->sealed && connection->state == Connection::kConnected)
        {
            return; // a sealed connection takes nothing plain any more
        }
        BitStream in(data, length, false);
        UInt8 type;
        if (!in.ReadUInt8(type))
            return;
        switch (type)
        {
        case kControlChallenge:
            HandleChallenge(connection, in);
            break;
        case kControlResponse:
            HandleResponse(connection, in);
            break;
        case kControlAccepted:
            HandleAccepted(connection, in);
            break;
        case kControlInvalidPassword:
        case kControlNoFreeConnections:
            if (connection->outgoing && connection->state != Connection::kConnected &&
                connection->state != Connection::kClosing)
            {
                DeliverID(connection->address, type == kControlInvalidPassword ? (UInt8)ID_INVALID_PASSWORD
                                                                                : (UInt8)ID_NO_FREE_INCOMING_CONNECTIONS);
                // The refusing side winds the transport down.
                connection->state = Connection::kClosing;
            }
            break;
        case kControlPing:
        {
            UInt32 sent;
            if (connection->state == Connection::kConnected && in.ReadUInt32(sent))
            {
                BitStream out;
                out.WriteUInt8(kControlPong);
                out.WriteUInt32(sent);
                out.WriteUInt32(GetNetworkTime());
                SendOnConnection(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(),
                                 out.GetNumberOfBytesUsed());
            }
            break;
        }
        case kControlPong:
        {
            UInt32 sent, remote;
            if (connection->state == Connection::kConnected && in.ReadUInt32(sent) && in.ReadUInt32(remote))
                Measure(connection, sent, remote);
            break;
        }
        default:
            break;
        }
    }

    // ---- Messages of the caller ----

    void HandleMessage(Connection* connection, UInt8 channel, const UInt8* data, UInt32 length)
    {
        if (connection->state == Connection::kAwaitingAccept)
        {
            if (connection->early.size() >= kMaximumEarlyMessages)
            {
                FailOutgoing(connection, ID_CONNECTION_ATTEMPT_FAILED);
                return;
            }
            connection->early.emplace_back(channel, std::vector<UInt8>(data, data + length));
            return;
        }
        if (connection->state != Connection::kConnected)
            return;
        std::vector<UInt8> opened;
        if (connection->sealed)
        {
            if (!OpenMessage(connection->receiveKey, data, length, opened))
            {
                DeliverID(connection->address, ID_MODIFIED_PACKET);
                return;
            }
            data = opened.data();
            length = (UInt32)opened.size();
        }
        if (length == 0)
            return;
        Packet* packet = MakePacket(connection->address, data, length);
        UInt8* bytes = packet->data;
        UInt8 id = bytes[0];
        // Time stamps travel on the sender's clock and arrive on ours.
        if (id == ID_TIMESTAMP && length >= 5)
        {
            WriteLittleEndian32(bytes + 1, ReadLittleEndian32(bytes + 1) - connection->clockOffset);
            if (length >= 6)
                id = bytes[5];
        }
        else if (id == ID_RPC && length >= 6 && (bytes[1] & 1) != 0)
        {
            WriteLittleEndian32(bytes + 2, ReadLittleEndian32(bytes + 2) - connection->clockOffset);
        }
        // Connection events and pongs come from this kit alone; the other side cannot send
        // them as messages.
        if ((id < ID_TIMESTAMP && id != ID_RPC) || id == ID_PONG)
        {
            free(packet);
            return;
        }
        connection->statistics.messagesReceived++;
        connection->statistics.bytesReceived += length;
        Deliver(packet);
    }

    // ---- Offline pings ----

    static int Intercept(ENetHost* host, ENetEvent* event)
    {
        (void)event;
        Impl* self = tServicing;
        if (self == nullptr || host->receivedDataLength < 5 || memcmp(host->receivedData, kOfflineMagic, 4) != 0)
            return 0;
        const UInt8* data = host->receivedData;
        const size_t length = host->receivedDataLength;
        const SystemAddress from = FromENet(host->receivedAddress);
        if (data[4] == kOfflinePing && length >= 10)
        {
            const bool onlyAccepting = data[9] != 0;
            if (!onlyAccepting || self->IncomingCount() < self->maximumIncoming)
            {
                UInt8 pong[9];
                memcpy(pong, kOfflineMagic, 4);
                pong[4] = kOfflinePong;
                memcpy(pong + 5, data + 5, 4);
                self->SendOffline(from, pong, sizeof(pong));
            }
        }
        else if (data[4] == kOfflinePong && length >= 9)
        {
            auto it = self->pinged.find(from);
            if (it != self->pinged.end())
            {
                self->pinged.erase(it);
                UInt8 message[5];
                message[0] = ID_PONG;
                memcpy(message + 1, data + 5, 4);
                self->Deliver(MakePacket(from, message, sizeof(message)));
            }
        }
        return 1;
    }

    void SendOffline(const SystemAddress& to, const UInt8* data, size_t length)
    {
        ENetAddress address = ToENet(to);
        ENetBuffer buffer;
        buffer.data = const_cast<UInt8*>(data);
        buffer.dataLength = length;
        enet_socket_send(host->socket, &address, &buffer, 1);
    }

    // ---- The network thread's work ----

    void HandleEvent(const ENetEvent& event)
    {
        Connection* connection = static_cast<Connection*>(event.peer->data);
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            if (connection != nullptr)
            {
                if (connection->state == Connection::kConnecting)
                {
                    connection->state = Connection::kAwaitingChallenge;
                    connection->startTime = SchedulerMilliseconds();
                }
                break;
            }
            if (event.data != kProtocolMagic)
            {
                enet_peer_disconnect_now(event.peer, 0);
                break;
            }
            {
                auto created = std::make_unique<Connection>();
                created->peer = event.peer;
                created->address = FromENet(event.peer->address);
                created->outgoing = false;
                event.peer->data = created.get();
                enet_peer_timeout(event.peer, 0, timeoutMs, timeoutMs);
                Connection* incomingConnection = created.get();
                connections.push_back(std::move(created));
                if (IncomingCount() >= maximumIncoming)
                    Refuse(incomingConnection, kControlNoFreeConnections);
                else
                    SendChallenge(incomingConnection);
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (connection != nullptr && connection->state != Connection::kClosing)
            {
                if (event.channelID == kControlChannel)
                    HandleControl(connection, event.packet->data, (UInt32)event.packet->dataLength);
                else
                    HandleMessage(connection, event.channelID, event.packet->data,
                                  (UInt32)event.packet->dataLength);
            }
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (connection == nullptr)
                break;
            if (connection->state == Connection::kConnected)
                DeliverID(connection->address, event.data == kDisconnectNotify ? (UInt8)ID_DISCONNECTION_NOTIFICATION
                                                                               : (UInt8)ID_CONNECTION_LOST);
            else if (connection->outgoing && connection->state != Connection::kClosing)
                DeliverID(connection->address, ID_CONNECTION_ATTEMPT_FAILED);
            // The transport is done with the peer slot and may hand it to a new connection.
            event.peer->data = nullptr;
            connection->peer = nullptr;
            Forget(connection);
            break;
        default:
            break;
        }
    }

    void Periodic(UInt64 now)
    {
        for (size_t i = 0; i < connections.size();)
        {
            Connection* c = connections[i].get();
            const bool pending = c->state == Connection::kAwaitingChallenge ||
                                 c->state == Connection::kAwaitingAccept || c->state == Connection::kAwaitingResponse;
            if (pending && now - c->startTime > kHandshakeTimeoutMs)
            {
                if (c->outgoing)
                    DeliverID(c->address, ID_CONNECTION_ATTEMPT_FAILED);
                Drop(c);
                continue;
            }
            const bool syncing = c->clockSyncPingsSent < kClockSyncPings;
            if (c->state == Connection::kConnected && (syncing || occasionalPing) &&
                now - c->lastPingSent >= (syncing ? kClockSyncPingMs : kOccasionalPingMs))
            {
                c->lastPingSent = now;
                c->clockSyncPingsSent++;
                BitStream out;
                out.WriteUInt8(kControlPing);
                out.WriteUInt32(GetNetworkTime());
                SendOnConnection(c, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(),
                                 out.GetNumberOfBytesUsed());
            }
            i++;
        }
        for (auto it = pinged.begin(); it != pinged.end();)
            it = now - it->second > kPingMemoryMs ? pinged.erase(it) : std::next(it);
    }

    // One pass of the transport, under the lock.
    void Service()
    {
        tServicing = this;
        ReleaseSimulated(SchedulerMilliseconds());
        ENetEvent event;
        while (host != nullptr && enet_host_service(host, &event, 0) > 0)
            HandleEvent(event);
        // Read after the events: they stamp connections with the time they happened.
        Periodic(SchedulerMilliseconds());
        enet_host_flush(host);
        tServicing = nullptr;
    }

    static void* ThreadMain(void* data)
    {
        Impl* self = static_cast<Impl*>(data);
        pollfd fds[2];
        fds[0].fd = self->host->socket;
        fds[0].events = POLLIN;
        fds[1].fd = self->wakeFd;
        fds[1].events = POLLIN;
        int wait = self->sleepMs;
        while (!self->thread.IsStopRequested())
        {
            fds[0].revents = fds[1].revents = 0;
            poll(fds, 2, wait);
            if ((fds[1].revents & POLLIN) != 0)
            {
                uint64_t count;
                ssize_t got = read(self->wakeFd, &count, sizeof(count));
                (void)got;
            }
            std::lock_guard<std::mutex> lock(self->mutex);
            self->Service();
            wait = self->nextWaitMs > 0 ? self->nextWaitMs : 1;
        }
        return nullptr;
    }

    bool SendBytes(const UInt8* data, UInt32 length, PacketReliability reliability, UInt8 orderingChannel,
                   const SystemAddress& target, bool broadcast)
    {
        if (host == nullptr || data == nullptr || length == 0 || orderingChannel >= kNetworkOrderingChannels)
            return false;
        UInt8 channel;
        enet_uint32 flags;
        switch (reliability)
        {
        case kUnreliable:
            channel = kUnreliableChannel;
            flags = ENET_PACKET_FLAG_UNSEQUENCED;
            break;
        case kUnreliableSequenced:
            channel = (UInt8)(2 + 2 * orderingChannel);
            flags = 0;
            break;
        case kReliable:
            channel = kReliableChannel;
            flags = ENET_PACKET_FLAG_RELIABLE;
            break;
        case kReliableOrdered:
        default:
            reliability = kReliableOrdered;
            channel = (UInt8)(1 + 2 * orderingChannel);
            flags = ENET_PACKET_FLAG_RELIABLE;
            break;
        }
        int sent = 0;
        for (const auto& c : connections)
        {
            if (c->state != Connection::kConnected || (broadcast ? c->address == target : c->address != target))
                continue;
            SendOnConnection(c.get(), channel, flags, data, length);
            c->statistics.messagesSent++;
            c->statistics.messagesSentByReliability[reliability]++;
            c->statistics.bytesSent += length;
            sent++;
        }
        if (sent > 0)
            Wake();
        return sent > 0;
    }
};

SocketDescriptor::SocketDescriptor(UInt16 p, const char* address) : port(p)
{
    if (address != nullptr)
        snprintf(hostAddress, sizeof(hostAddress), "%s", address);
}

NetworkPeer::NetworkPeer() : m(new Impl())
{
    m->owner = this;
    InitializeENetOnce();
}

NetworkPeer::~NetworkPeer()
{
    Shutdown(0);
    for (PeerPlugin* plugin : m->plugins)
        plugin->OnDetach(this);
    delete m;
}

bool NetworkPeer::Startup(UInt16 maximumPeers, int threadSleepMs, const SocketDescriptor& socket)
{
    if (m->host != nullptr)
        return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = socket.port;
    if (socket.hostAddress[0] != '\0')
    {
        in_addr in;
        if (inet_pton(AF_INET, socket.hostAddress, &in) != 1)
            return false;
        address.host = in.s_addr;
    }
    ENetHost* host = enet_host_create(&address, maximumPeers > 0 ? maximumPeers : 1, kChannelCount, 0, 0);
    if (host == nullptr)
        return false;
    ENetAddress bound;
    if (enet_socket_get_address(host->socket, &bound) != 0)
    {
        enet_host_destroy(host);
        return false;
    }
    host->intercept = &Impl::Intercept;
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
    {
        enet_host_destroy(host);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->host = host;
        m->boundAddress = FromENet(bound);
        m->wakeFd = wakeFd;
        m->sleepMs = std::clamp(threadSleepMs, 1, 1000);
        m->nextWaitMs = m->sleepMs;
        m->simulatedBudgetTime = SchedulerMilliseconds();
    }
    if (m->thread.Start(&Impl::ThreadMain, m) != 0)
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        enet_host_destroy(m->host);
        m->host = nullptr;
        close(m->wakeFd);
        m->wakeFd = -1;
        return false;
    }
    return true;
}

void NetworkPeer::Shutdown(UInt32 blockMs, UInt8 orderingChannel)
{
    (void)orderingChannel;
    if (m->host == nullptr)
        return;
    m->thread.RequestStopAndJoin();
    std::lock_guard<std::mutex> lock(m->mutex);
    tServicing = m;
    // Queued simulated messages go out first when there is time for them.
    if (blockMs > 0)
    {
        for (SimulatedSend& s : m->simulated)
            m->Transmit(s.connection, s.channel, s.flags, s.data.data(), (UInt32)s.data.size());
    }
    m->simulated.clear();
    for (const auto& c : m->connections)
    {
        if (c->peer == nullptr)
            continue;
        if (c->state == Connection::kConnected)
        {
            if (blockMs > 0)
                enet_peer_disconnect_later(c->peer, kDisconnectNotify);
            else
                enet_peer_disconnect(c->peer, kDisconnectNotify);
        }
        else if (c->state != Connection::kClosing)
        {
            enet_peer_disconnect(c->peer, 0);
        }
        c->state = Connection::kClosing;
    }
    enet_host_flush(m->host);
    const UInt64 deadline = SchedulerMilliseconds() + blockMs;
    while (!m->connections.empty() && SchedulerMilliseconds() < deadline)
    {
        ENetEvent event;
        const UInt64 left = deadline - SchedulerMilliseconds();
        if (enet_host_service(m->host, &event, (enet_uint32)std::min<UInt64>(left, 10)) > 0)
            m->HandleEvent(event);
    }
    for (const auto& c : m->connections)
        if (c->peer != nullptr)
            c->peer->data = nullptr;
    m->connections.clear();
    tServicing = nullptr;
    enet_host_destroy(m->host);
    m->host = nullptr;
    close(m->wakeFd);
    m->wakeFd = -1;
    for (Packet* packet : m->incoming)
        free(packet);
    m->incoming.clear();
    m->pinged.clear();
}

bool NetworkPeer::IsActive() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->host != nullptr;
}

bool NetworkPeer::Connect(const char* host, UInt16 remotePort, const char* passwordData, int passwordLength)
{
    SystemAddress target;
    if (!ResolveHost(host, target))
        return false;
    target.port = remotePort;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr || m->Find(target, false) != nullptr)
        return false;
    ENetAddress address = ToENet(target);
    ENetPeer* peer = enet_host_connect(m->host, &address, kChannelCount, kProtocolMagic);
    if (peer == nullptr)
        return false;
    enet_peer_timeout(peer, 0, m->timeoutMs, m->timeoutMs);
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = target;
    connection->outgoing = true;
    connection->state = Connection::kConnecting;
    connection->startTime = SchedulerMilliseconds();
    if (passwordData != nullptr && passwordLength > 0)
        connection->password.assign(passwordData, (size_t)passwordLength);
    peer->data = connection.get();
    m->connections.push_back(std::move(connection));
    m->Wake();
    return true;
}

void NetworkPeer::CloseConnection(SystemAddress target, bool sendNotification, UInt8 orderingChannel)
{
    (void)orderingChannel;
    std::lock_guard<std::mutex> lock(m->mutex);
    Connection* connection = m->Find(target, false);
    if (connection == nullptr)
        return;
    if (sendNotification && connection->state == Connection::kConnected)
    {
        // The simulator's queue for it goes out first.
        for (auto it = m->simulated.begin(); it != m->simulated.end();)
        {
            if (it->connection == connection)
            {
                m->Transmit(connection, it->channel, it->flags, it->data.data(), (UInt32)it->data.size());
                it = m->simulated.erase(it);
            }
            else
            {
                ++it;
            }
        }
        enet_peer_disconnect_later(connection->peer, kDisconnectNotify);
        connection->state = Connection::kClosing;
        m->Wake();
    }
    else
    {
        m->Drop(connection);
    }
}

bool NetworkPeer::IsConnected(SystemAddress target) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->Find(target, true) != nullptr;
}

void NetworkPeer::SetMaximumIncomingConnections(UInt16 count)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->maximumIncoming = count;
}

UInt16 NetworkPeer::GetMaximumIncomingConnections() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->maximumIncoming;
}

UInt16 NetworkPeer::NumberOfConnections() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    UInt16 count = 0;
    for (const auto& c : m->connections)
        if (c->state == Connection::kConnected)
            count++;
    return count;
}

int NetworkPeer::GetConnectionList(SystemAddress* addresses, int capacity) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    int count = 0;
    for (const auto& c : m->connections)
        if (c->state == Connection::kConnected && count < capacity)
            addresses[count++] = c->address;
    return count;
}

void NetworkPeer::SetIncomingPassword(const char* passwordData, int passwordLength)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (passwordData != nullptr && passwordLength > 0)
        m->incomingPassword.assign(passwordData, (size_t)passwordLength);
    else
        m->incomingPassword.clear();
}

void NetworkPeer::GetIncomingPassword(char* passwordData, int* passwordLength) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (passwordLength == nullptr)
        return;
    const int length = (int)m->incomingPassword.size();
    if (passwordData != nullptr && *passwordLength > 0)
        memcpy(passwordData, m->incomingPassword.data(), (size_t)std::min(length, *passwordLength));
    *passwordLength = length;
}

void NetworkPeer::InitializeSecurity()
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        m->securityWanted = true;
}

void NetworkPeer::DisableSecurity()
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        m->securityWanted = false;
}

bool NetworkPeer::IsSecurityEnabled() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->securityWanted;
}

void NetworkPeer::SetTimeoutTime(UInt32 milliseconds, SystemAddress target)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (target == UNASSIGNED_SYSTEM_ADDRESS)
        m->timeoutMs = milliseconds;
    for (const auto& c : m->connections)
        if (c->peer != nullptr && (target == UNASSIGNED_SYSTEM_ADDRESS || c->address == target))
            enet_peer_timeout(c->peer, 0, milliseconds, milliseconds);
}

bool NetworkPeer::ReceiveOne(bool dispatchRPC, Packet*& packet)
{
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        if (m->incoming.empty())
        {
            packet = nullptr;
            return false;
        }
        packet = m->incoming.front();
        m->incoming.pop_front();
    }
    for (PeerPlugin* plugin : m->plugins)
    {
        if (plugin->OnReceive(this, packet))
        {
            DeallocatePacket(packet);
            packet = nullptr;
            return true;
        }
    }
    if (dispatchRPC && packet->data[0] == ID_RPC)
    {
        std::string error;
        if (!DispatchRPC(packet->data, packet->length, packet->systemAddress, error))
            ErrorStringAt(error, "External/NetworkKit/NetworkPeer.cpp", __LINE__);
        DeallocatePacket(packet);
        packet = nullptr;
    }
    return true;
}

Packet* NetworkPeer::Receive()
{
    return ReceiveNext(true);
}

Packet* NetworkPeer::ReceiveIgnoreRPC()
{
    return ReceiveNext(false);
}

Packet* NetworkPeer::ReceiveNext(bool dispatchRPC)
{
    for (PeerPlugin* plugin : m->plugins)
        plugin->Update(this);
    Packet* packet = nullptr;
    while (ReceiveOne(dispatchRPC, packet) && packet == nullptr)
    {
    }
    return packet;
}

void NetworkPeer::DeallocatePacket(Packet* packet)
{
    free(packet);
}

bool NetworkPeer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability,
                       UInt8 orderingChannel, SystemAddress target, bool broadcast)
{
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, orderingChannel, target,
                broadcast);
}

bool NetworkPeer::Send(const UInt8* data, UInt32 length, PacketPriority priority, PacketReliability reliability,
                       UInt8 orderingChannel, SystemAddress target, bool broadcast)
{
    // The transport has no priorities: every message goes out at the next pass.
    (void)priority;
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->SendBytes(data, length, reliability, orderingChannel, target, broadcast);
}

void NetworkPeer::RegisterRPC(const char* name, RPCFunction function, void* userData)
{
    if (name == nullptr || function == nullptr)
        return;
    m->rpcs[name] = RPCEntry{function, userData};
}

void NetworkPeer::UnregisterRPC(const char* name)
{
    if (name != nullptr)
        m->rpcs.erase(name);
}

// An ID_RPC message: the id; a flags byte (bit 0: a time stamp follows); the 32-bit time
// stamp; the name (string form, limit 256); padding to a byte; the 32-bit bit count of the
// parameters; the parameter bytes.
bool NetworkPeer::RPC(const char* name, const BitStream* parameters, PacketPriority priority,
                      PacketReliability reliability, UInt8 orderingChannel, SystemAddress target, bool broadcast,
                      const NetworkTime* timestamp)
{
    BitStream message;
    if (!WriteRPCMessage(name, parameters, timestamp, message))
        return false;
    return Send(message, priority, reliability, orderingChannel, target, broadcast);
}

bool NetworkPeer::WriteRPCMessage(const char* name, const BitStream* parameters, const NetworkTime* timestamp,
                                  BitStream& message)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) >= (size_t)kMaximumRPCName)
        return false;
    message.WriteUInt8(ID_RPC);
    message.WriteUInt8(timestamp != nullptr ? 1 : 0);
    if (timestamp != nullptr)
        message.WriteUInt32(*timestamp);
    StringCompressor::EncodeString(name, kMaximumRPCName, message);
    message.AlignWriteToByteBoundary();
    const UInt32 bits = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0;
    message.WriteUInt32(bits);
    if (bits > 0)
        message.WriteBits(parameters->GetData(), bits, false);
    return true;
}

bool NetworkPeer::DispatchRPC(const UInt8* data, UInt32 length, SystemAddress sender, std::string& error)
{
    BitStream in(data, length, false);
    UInt8 id, flags;
    UInt32 timestamp = 0, bits = 0;
    std::string name;
    if (!in.ReadUInt8(id) || id != ID_RPC || !in.ReadUInt8(flags) || ((flags & 1) != 0 && !in.ReadUInt32(timestamp)) ||
        !StringCompressor::DecodeString(name, kMaximumRPCName, in))
    {
        error = FormatToString("Malformed remote procedure call from %s", sender.ToString().c_str());
        return false;
    }
    in.AlignReadToByteBoundary();
    if (!in.ReadUInt32(bits) || bits > in.GetNumberOfUnreadBits())
    {
        error = FormatToString("Malformed remote procedure call '%s' from %s", name.c_str(), sender.ToString().c_str());
        return false;
    }
    auto it = m->rpcs.find(name);
    if (it == m->rpcs.end())
    {
        error = FormatToString("Remote procedure call '%s' from %s is not registered", name.c_str(),
                               sender.ToString().c_str());
        return false;
    }
    RPCParameters parameters;
    parameters.input = bits > 0 ? data + in.GetReadOffset() / 8 : nullptr;
    parameters.numberOfBitsOfData = bits;
    parameters.sender = sender;
    parameters.remoteTimestamp = timestamp;
    parameters.functionName = name.c_str();
    parameters.recipient = this;
    parameters.userData = it->second.userData;
    // The handler may register or unregister procedures: nothing of the table is used after.
    const RPCFunction function = it->second.function;
    function(&parameters);
    return true;
}

bool NetworkPeer::Ping(const char* host, UInt16 remotePort, bool onlyReplyOnAcceptingConnections)
{
    SystemAddress target;
    if (!ResolveHost(host, target))
        return false;
    target.port = remotePort;
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        return false;
    UInt8 ping[10];
    memcpy(ping, kOfflineMagic, 4);
    ping[4] = kOfflinePing;
    WriteLittleEndian32(ping + 5, GetNetworkTime());
    ping[9] = onlyReplyOnAcceptingConnections ? 1 : 0;
    m->pinged[target] = SchedulerMilliseconds();
    m->SendOffline(target, ping, sizeof(ping));
    return true;
}

int NetworkPeer::GetLastPing(SystemAddress target) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    const Connection* connection = m->Find(target, true);
    return connection != nullptr ? connection->lastPing : -1;
}

void NetworkPeer::SetOccasionalPing(bool on)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->occasionalPing = on;
}

SystemAddress NetworkPeer::GetInternalID() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        return UNASSIGNED_SYSTEM_ADDRESS;
    SystemAddress own = m->boundAddress;
    if (own.binaryAddress == ENET_HOST_ANY)
        own.binaryAddress = FirstInterfaceAddress().binaryAddress;
    return own;
}

SystemAddress NetworkPeer::GetExternalID(SystemAddress target) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    for (const auto& c : m->connections)
        if (c->state == Connection::kConnected && (target == UNASSIGNED_SYSTEM_ADDRESS || c->address == target))
            return c->externalAddress;
    return UNASSIGNED_SYSTEM_ADDRESS;
}

void NetworkPeer::AttachPlugin(PeerPlugin* plugin)
{
    if (plugin == nullptr || std::find(m->plugins.begin(), m->plugins.end(), plugin) != m->plugins.end())
        return;
    m->plugins.push_back(plugin);
    plugin->OnAttach(this);
}

void NetworkPeer::DetachPlugin(PeerPlugin* plugin)
{
    auto it = std::find(m->plugins.begin(), m->plugins.end(), plugin);
    if (it == m->plugins.end())
        return;
    m->plugins.erase(it);
    plugin->OnDetach(this);
}

void NetworkPeer::ApplyNetworkSimulator(double maxBitsPerSecond, UInt16 extraPingMs, UInt16 varianceMs)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    m->simulatedBitsPerSecond = maxBitsPerSecond > 0.0 ? maxBitsPerSecond : 0.0;
    m->simulatedExtraPing = extraPingMs;
    m->simulatedVariance = varianceMs;
    m->simulatedBudget = 0.0;
    m->simulatedBudgetTime = SchedulerMilliseconds();
    if (!m->SimulatorActive() && m->host != nullptr)
    {
        // Whatever waits goes out now, in order.
        for (SimulatedSend& s : m->simulated)
            m->Transmit(s.connection, s.channel, s.flags, s.data.data(), (UInt32)s.data.size());
        m->simulated.clear();
        m->Wake();
    }
}

bool NetworkPeer::IsNetworkSimulatorActive() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->SimulatorActive();
}

bool NetworkPeer::GetStatistics(SystemAddress target, NetworkStatistics& statistics) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    const Connection* connection = m->Find(target, true);
    if (connection == nullptr)
        return false;
    statistics = connection->statistics;
    statistics.datagramsSent = connection->peer->packetsSent;
    statistics.datagramsLost = connection->peer->packetsLost;
    statistics.packetLossPercent = (float)connection->peer->packetLoss * 100.0f / (float)ENET_PEER_PACKET_LOSS_SCALE;
    statistics.lastPing = connection->lastPing;
    statistics.roundTripTime = (int)connection->peer->roundTripTime;
    statistics.connectionTime = (UInt32)(SchedulerMilliseconds() - connection->connectedTime);
    return true;
}

std::string StatisticsToString(const NetworkStatistics& s, int verbosity)
{
    if (verbosity <= 0)
        return FormatToString("Sent %llu messages (%llu bytes), received %llu messages (%llu bytes), ping %d ms\n",
                              (unsigned long long)s.messagesSent, (unsigned long long)s.bytesSent,
                              (unsigned long long)s.messagesReceived, (unsigned long long)s.bytesReceived,
                              s.lastPing);
    std::string text = FormatToString("Messages sent: %llu\n"
                                      "Bytes sent: %llu\n"
                                      "Messages received: %llu\n"
                                      "Bytes received: %llu\n"
                                      "Last ping: %d ms\n"
                                      "Round trip time: %d ms\n"
                                      "Packet loss: %.1f%%\n"
                                      "Connection time: %.1f s\n",
                                      (unsigned long long)s.messagesSent, (unsigned long long)s.bytesSent,
                                      (unsigned long long)s.messagesReceived, (unsigned long long)s.bytesReceived,
                                      s.lastPing, s.roundTripTime, s.packetLossPercent,
                                      (double)s.connectionTime / 1000.0);
    if (verbosity >= 2)
        text += FormatToString("Unreliable messages sent: %llu\n"
                               "Unreliable sequenced messages sent: %llu\n"
                               "Reliable messages sent: %llu\n"
                               "Reliable ordered messages sent: %llu\n"
                               "Messages dropped by the simulator: %llu\n"
                               "Datagrams sent: %u\n"
                               "Datagrams lost: %u\n",
                               (unsigned long long)s.messagesSentByReliability[kUnreliable],
                               (unsigned long long)s.messagesSentByReliability[kUnreliableSequenced],
                               (unsigned long long)s.messagesSentByReliability[kReliable],
                               (unsigned long long)s.messagesSentByReliability[kReliableOrdered],
                               (unsigned long long)s.messagesDroppedBySimulator, s.datagramsSent, s.datagramsLost);
    return text;
}
