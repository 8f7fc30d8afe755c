#pragma once
// A UDP peer: one socket, any number of connections to other peers, reliable and
// unreliable messages on ordering channels, named remote procedure calls, offline pings,
// and connection events delivered as packets whose first byte is the kit's message id
// (NetworkTypes.h).
//
// Every peer runs a network thread of its own that moves datagrams; the operations below
// may be called from the main thread at any time and only queue work for it or take what it
// has received. Connection events:
//   - the connecting side gets ID_CONNECTION_REQUEST_ACCEPTED, or ID_CONNECTION_ATTEMPT_FAILED
//     (nobody answered), ID_NO_FREE_INCOMING_CONNECTIONS or ID_INVALID_PASSWORD;
//   - the accepting side gets ID_NEW_INCOMING_CONNECTION once the password is proven;
//   - either side gets ID_DISCONNECTION_NOTIFICATION when the other closed with a notice,
//     ID_CONNECTION_LOST when it went silent.
// Passwords never travel: the connecting side proves it knows the password by answering a
// one-time challenge of the accepting side.
#include <string>

#include "External/NetworkKit/NetworkTypes.h"

class BitStream;
class NetworkPeer;

struct SocketDescriptor
{
    UInt16 port = 0;
    // Dotted IPv4 text of the local address to bind; empty binds every local address.
    char hostAddress[32] = {0};

    SocketDescriptor() = default;
    SocketDescriptor(UInt16 port, const char* hostAddress);
};

// A received message. data[0] is the message id. A message that begins with ID_TIMESTAMP
// carries the sender's time stamp in bytes 1-4, already converted to this peer's clock.
struct Packet
{
    SystemAddress systemAddress;
    UInt32 length;
    UInt32 bitSize;
    UInt8* data;
};

// A remote procedure call as it arrived: an ID_RPC packet read by NetworkPeer::ReadRPC. It
// points into the packet, which must outlive it.
struct RPCCall
{
    std::string name;
    // The caller's parameter bits, padded with zero bits to whole bytes; null when none.
    const UInt8* parameters = nullptr;
    UInt32 bits = 0;
    SystemAddress sender;
    // The caller's time stamp on this peer's clock; 0 when the call carried none.
    NetworkTime timestamp = 0;
};

struct NetworkStatistics
{
    UInt64 messagesSent = 0;
    UInt64 messagesReceived = 0;
    UInt64 bytesSent = 0;
    UInt64 bytesReceived = 0;
    UInt64 messagesSentByReliability[4] = {0, 0, 0, 0};
    // Unreliable messages the network simulation dropped for want of bandwidth.
    UInt64 messagesDroppedBySimulator = 0;
    UInt32 datagramsSent = 0;
    UInt32 datagramsLost = 0;
    float packetLossPercent = 0.0f;
    int lastPing = -1;
    int roundTripTime = 0;
    UInt32 connectionTime = 0; // milliseconds since the connection was made
};

// The text form of statistics: 0 one line, 1 the usual counters, 2 everything.
std::string StatisticsToString(const NetworkStatistics& statistics, int verbosity);

// Extensions that see a peer's traffic. Their calls run on the thread that calls
// Receive (the main thread), never on the network thread.
class PeerPlugin
{
public:
    virtual ~PeerPlugin() = default;
    virtual void OnAttach(NetworkPeer* peer) { (void)peer; }
    virtual void OnDetach(NetworkPeer* peer) { (void)peer; }
    // Once per Receive call, before a packet is taken.
    virtual void Update(NetworkPeer* peer) { (void)peer; }
    // Every packet before the caller sees it; true keeps it from the caller.
    virtual bool OnReceive(NetworkPeer* peer, Packet* packet)
    {
        (void)peer;
        (void)packet;
        return false;
    }
};

class NetworkPeer
{
public:
    NetworkPeer();
    // Shuts down without waiting.
    ~NetworkPeer();
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    // Binds the socket (port 0: any free port) and starts the network thread. maximumPeers
    // bounds all connections, incoming and outgoing, pending or made. False when the port
    // cannot be bound or the peer is already active.
    bool Startup(UInt16 maximumPeers, int threadSleepMs, const SocketDescriptor& socket);
    // Closes every connection with a notice (waiting up to blockMs for queued messages to
    // go out first), stops the thread and frees the socket. Undelivered packets are dropped.
    void Shutdown(UInt32 blockMs, UInt8 orderingChannel = 0);
    bool IsActive() const;

    // Starts connecting; the outcome arrives later as a packet. False when the peer is not
    // active, the host cannot be resolved or a connection to it exists or is under way.
    bool Connect(const char* host, UInt16 remotePort, const char* passwordData, int passwordLength);
    // With a notification the other side gets ID_DISCONNECTION_NOTIFICATION once queued
    // messages went out; without, this side just forgets it (the other loses the connection).
    void CloseConnection(SystemAddress target, bool sendNotification, UInt8 orderingChannel = 0);
    bool IsConnected(SystemAddress target) const;
    void SetMaximumIncomingConnections(UInt16 count);
    UInt16 GetMaximumIncomingConnections() const;
    // Made connections, incoming and outgoing.
    UInt16 NumberOfConnections() const;

    void SetIncomingPassword(const char* passwordData, int passwordLength);
    // *passwordLength: the buffer's size on the way in (data may be null to ask only for the
    // length), the password's length on the way out.
    void GetIncomingPassword(char* passwordData, int* passwordLength) const;
    // Accepted connections are sealed (encrypted and authenticated) once security is on; a
    // connecting peer follows the accepting peer's choice. Only while inactive.
    void InitializeSecurity();
    void DisableSecurity();

    // How long the peer waits for an answer before it gives a connection up (default
    // 10,000 ms). UNASSIGNED_SYSTEM_ADDRESS sets it for every present and future connection.
    void SetTimeoutTime(UInt32 milliseconds, SystemAddress target);

    // The next event, or null: what the peer's network thread has received since, in order
    // (connection events, messages, remote procedure calls), each a packet whose first byte
    // is its id. The caller handles it and gives it back with DeallocatePacket.
    Packet* Receive();
    void DeallocatePacket(Packet* packet);
    // Reads the call an ID_RPC packet carries; false with an error text when it is malformed.
    static bool ReadRPC(const Packet& packet, RPCCall& call, std::string& error);

    // Broadcast sends to every made connection except target (UNASSIGNED_SYSTEM_ADDRESS
    // excludes nobody). False when the peer is inactive, there is nothing to send or no
    // made connection to send to.
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, UInt8 orderingChannel,
              SystemAddress target, bool broadcast);
    bool Send(const UInt8* data, UInt32 length, PacketPriority priority, PacketReliability reliability,
              UInt8 orderingChannel, SystemAddress target, bool broadcast);

    // Procedures are named; the parameters keep their exact bit count. A time stamp
    // (this peer's clock) arrives converted to the receiver's clock.
    bool RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             UInt8 orderingChannel, SystemAddress target, bool broadcast, const NetworkTime* timestamp);
    // The ID_RPC message such a call travels as, appended to message; false (nothing
    // written) when the name cannot travel.
    static bool WriteRPCMessage(const char* name, const BitStream* parameters, const NetworkTime* timestamp,
                                BitStream& message);

    // An offline ping: a peer that answers (only one accepting connections, when asked so)
    // arrives as ID_PONG from its address. Pongs are taken only from addresses pinged in
    // the last 10 seconds.
    bool Ping(const char* host, UInt16 remotePort, bool onlyReplyOnAcceptingConnections);
    // Milliseconds of the last round trip measured with a made connection; -1 when none.
    int GetLastPing(SystemAddress target) const;
    // Measures every made connection's round trip (and clock) every 2 seconds while on.
    void SetOccasionalPing(bool on);

    // This peer's own address: the bound one, or the first non-loopback interface address
    // when bound to every address; UNASSIGNED_SYSTEM_ADDRESS while inactive.
    SystemAddress GetInternalID() const;
    // This peer's address as the target sees it (UNASSIGNED_SYSTEM_ADDRESS: as the first
    // made connection sees it).
    SystemAddress GetExternalID(SystemAddress target) const;

    // Simulates a slower network on everything this peer sends on made connections: each
    // message leaves extraPingMs plus up to varianceMs later (messages of one ordering channel
    // keep their order), and no more than maxBitsPerSecond go out (0: no limit); reliable
    // messages wait for the bandwidth, unreliable ones beyond it are dropped. All zero turns
    // it off, and what still waits goes out at once, in order. Kept across start-ups.
    void ApplyNetworkSimulator(double maxBitsPerSecond, UInt16 extraPingMs, UInt16 varianceMs);
    bool IsNetworkSimulatorActive() const;

    void AttachPlugin(PeerPlugin* plugin);
    void DetachPlugin(PeerPlugin* plugin);

    bool GetStatistics(SystemAddress target, NetworkStatistics& statistics) const;
    // What this peer's socket sent and received since it started: UDP payload bytes (every
    // header the transport adds included) and datagrams. False while inactive.
    bool GetWireTotals(UInt64& bytesSent, UInt64& datagramsSent, UInt64& bytesReceived) const;

    struct Impl;

private:
    Impl* m;
};
