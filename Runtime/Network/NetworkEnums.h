#pragma once
// The engine's own message ids, which follow the networking kit's (NetworkTypes.h), the
// player identifier and the RPC modes.
#include "External/NetworkKit/NetworkTypes.h"

enum NetworkMessageID
{
    ID_STATE_UPDATE = ID_USER_PACKET_ENUM, // 71
    ID_STATE_INITIAL,                      // 72
    ID_CLIENT_INIT,                        // 73
    ID_REMOVE_RPCS,                        // 74
    ID_MASTERSERVER_ROWID = 200,
    ID_MASTERSERVER_REDIRECT = 201,
    ID_MASTERSERVER_MSG = 202,
    ID_CONNTEST_REQUEST = 253,
    ID_CONNTEST_SUCCESS = 254,
};

// A player ID as handed out by the network manager; the server is 0 after a reset.
typedef SInt32 NetworkPlayer;
enum
{
    kNoPlayer = -1 // an address that belongs to no connected player
};

// The low two bits name the targets; bit value 4 means buffered.
enum RPCMode
{
    kRPCServer = 0,
    kRPCOthers = 1,
    kRPCAll = 2,
    kRPCOnePlayer = 3,
    kRPCBuffered = 4,
    kRPCTargetMask = 3,
};
