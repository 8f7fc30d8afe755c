#pragma once
// The networking kit's small value types: system addresses, the kit clock, priorities and
// reliabilities, and the kit's message ids (the first byte of every packet it delivers).
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

// Kit time: milliseconds of a monotonic clock, wrapping at 32 bits. Differences of two
// readings are meaningful (as unsigned 32-bit subtraction), absolute values are not: every
// process counts from an origin of its own, so peers in different processes disagree about
// the time as peers on different machines do, and time stamps that travel between them are
// converted by the receiving peer.
typedef UInt32 NetworkTime;

NetworkTime GetNetworkTime();
void NetworkSleep(UInt32 milliseconds);

// An IPv4 address and UDP port. The address word is in network byte order (as in
// sockaddr_in), the port in host order.
struct SystemAddress
{
    UInt32 binaryAddress = 0;
    UInt16 port = 0;

    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool operator<(const SystemAddress& other) const
    {
        return binaryAddress < other.binaryAddress || (binaryAddress == other.binaryAddress && port < other.port);
    }

    // "a.b.c.d", or "a.b.c.d:port" with the port.
    std::string ToString(bool writePort = true) const;
    // Accepts "a.b.c.d" (the port stays) or "a.b.c.d:port". Anything else leaves the address
    // unassigned and returns false.
    bool SetBinaryAddress(const char* text);
};

extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;

// Resolves a host name (or dotted text) to the dotted text of its first IPv4 address.
bool LookupHostName(const char* hostName, std::string& dotted);

enum PacketPriority
{
    kPrioritySystem = 0,
    kPriorityHigh = 1,
    kPriorityMedium = 2,
    kPriorityLow = 3,
};

enum PacketReliability
{
    kUnreliable = 0,
    kUnreliableSequenced = 1,
    kReliable = 2,
    kReliableOrdered = 3,
};

// Ordering channels a peer offers; messages on one channel keep their order (reliable
// ordered) or drop older ones (unreliable sequenced) independently of the other channels.
enum
{
    kNetworkOrderingChannels = 8
};

// The kit's message ids, in the order of its enumeration. The engine's own ids follow the
// last of them.
enum NetworkKitMessageID
{
    ID_INTERNAL_PING,
    ID_PING,
    ID_PING_OPEN_CONNECTIONS,
    ID_CONNECTED_PONG,
    ID_CONNECTION_REQUEST,
    ID_SECURED_CONNECTION_RESPONSE,
    ID_SECURED_CONNECTION_CONFIRMATION,
    ID_RPC_MAPPING,
    ID_DETECT_LOST_CONNECTIONS,
    ID_OPEN_CONNECTION_REQUEST,
    ID_OPEN_CONNECTION_REPLY,
    ID_RPC,
    ID_RPC_REPLY,
    ID_CONNECTION_REQUEST_ACCEPTED,
    ID_CONNECTION_ATTEMPT_FAILED,
    ID_ALREADY_CONNECTED,
    ID_NEW_INCOMING_CONNECTION,
    ID_NO_FREE_INCOMING_CONNECTIONS,
    ID_DISCONNECTION_NOTIFICATION,
    ID_CONNECTION_LOST,
    ID_RSA_PUBLIC_KEY_MISMATCH,
    ID_CONNECTION_BANNED,
    ID_INVALID_PASSWORD,
    ID_MODIFIED_PACKET,
    ID_TIMESTAMP,
    ID_PONG,
    ID_ADVERTISE_SYSTEM,
    ID_REMOTE_DISCONNECTION_NOTIFICATION,
    ID_REMOTE_CONNECTION_LOST,
    ID_REMOTE_NEW_INCOMING_CONNECTION,
    ID_DOWNLOAD_PROGRESS,
    ID_FILE_LIST_TRANSFER_HEADER,
    ID_FILE_LIST_TRANSFER_FILE,
    ID_DDT_DOWNLOAD_REQUEST,
    ID_TRANSPORT_STRING,
    ID_REPLICA_MANAGER_CONSTRUCTION,
    ID_REPLICA_MANAGER_DESTRUCTION,
    ID_REPLICA_MANAGER_SCOPE_CHANGE,
    ID_REPLICA_MANAGER_SERIALIZE,
    ID_REPLICA_MANAGER_DOWNLOAD_COMPLETE,
    ID_CONNECTION_GRAPH_REQUEST,
    ID_CONNECTION_GRAPH_REPLY,
    ID_CONNECTION_GRAPH_UPDATE,
    ID_CONNECTION_GRAPH_NEW_CONNECTION,
    ID_CONNECTION_GRAPH_CONNECTION_LOST,
    ID_CONNECTION_GRAPH_DISCONNECTION_NOTIFICATION,
    ID_ROUTE_AND_MULTICAST,
    ID_VOICE_OPEN_CHANNEL_REQUEST,
    ID_VOICE_OPEN_CHANNEL_REPLY,
    ID_VOICE_CLOSE_CHANNEL,
    ID_VOICE_DATA,
    ID_AUTOPATCHER_GET_CHANGELIST_SINCE_DATE,
    ID_AUTOPATCHER_CREATION_LIST,
    ID_AUTOPATCHER_DELETION_LIST,
    ID_AUTOPATCHER_GET_PATCH,
    ID_AUTOPATCHER_PATCH_LIST,
    ID_AUTOPATCHER_REPOSITORY_FATAL_ERROR,
    ID_AUTOPATCHER_FINISHED_INTERNAL,
    ID_AUTOPATCHER_FINISHED,
    ID_AUTOPATCHER_RESTART_APPLICATION,
    ID_NAT_PUNCHTHROUGH_REQUEST,
    ID_NAT_TARGET_NOT_CONNECTED,
    ID_NAT_TARGET_CONNECTION_LOST,
    ID_NAT_CONNECT_AT_TIME,
    ID_NAT_SEND_OFFLINE_MESSAGE_AT_TIME,
    ID_DATABASE_QUERY_REQUEST,
    ID_DATABASE_UPDATE_ROW,
    ID_DATABASE_REMOVE_ROW,
    ID_DATABASE_QUERY_REPLY,
    ID_DATABASE_UNKNOWN_TABLE,
    ID_DATABASE_INCORRECT_PASSWORD,
    ID_USER_PACKET_ENUM
};
static_assert(ID_TIMESTAMP == 24 && ID_DATABASE_INCORRECT_PASSWORD == 70 && ID_USER_PACKET_ENUM == 71,
              "the engine's message ids follow the kit's");
