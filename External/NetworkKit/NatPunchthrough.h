#pragma once
// Connections between peers that sit behind address-translating routers, arranged by a
// facilitator that both peers are connected to. The requester asks the facilitator for a
// target; when the target is connected to the facilitator, both are told the other's address
// at once: the target sends an offline ping towards the requester (opening its router's
// mapping) and the requester connects to the target. A target the facilitator does not know
// comes back to the requester as ID_NAT_TARGET_NOT_CONNECTED.
//
// Messages (integers in the bit stream's integer order):
//   ID_NAT_PUNCHTHROUGH_REQUEST  requester -> facilitator: id, target address (32), port (16)
//   ID_NAT_CONNECT_AT_TIME       facilitator -> both: id, the other side's address (32) and
//                                port (16), role (8: 0 connect, 1 open the mapping)
//   ID_NAT_TARGET_NOT_CONNECTED  facilitator -> requester: id, target address (32), port (16)
// Passwords never go to the facilitator: the requester keeps its own and gives it only to the
// connection it makes to the target.
#include <map>
#include <string>

#include "External/NetworkKit/NetworkPeer.h"

class BitStream;

class NatPunchthrough : public PeerPlugin
{
public:
    enum Role
    {
        kConnect = 0,
        kOpenMapping = 1,
    };

    void OnAttach(NetworkPeer* peer) override { m_Peer = peer; }
    void OnDetach(NetworkPeer* peer) override;
    bool OnReceive(NetworkPeer* peer, Packet* packet) override;

    // False when the peer is not attached or active, the target cannot be resolved or the
    // request could not be sent.
    bool Connect(const char* target, UInt16 port, const char* passwordData, int passwordLength,
                 SystemAddress facilitator);

private:
    struct Pending
    {
        std::string password;
    };
    NetworkPeer* m_Peer = nullptr;
    // Keyed by target and facilitator: only the facilitator that was asked may start a
    // connection.
    std::map<std::pair<SystemAddress, SystemAddress>, Pending> m_Pending;
};

void WriteSystemAddress(BitStream& stream, const SystemAddress& address);
bool ReadSystemAddress(BitStream& stream, SystemAddress& address);
