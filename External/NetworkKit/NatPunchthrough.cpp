/*
 * Asks a facilitator to arrange a connection and acts on its answer. Connect resolves the target,
 * sends the request and stores the password in m_Pending. The facilitator's answer reaches
 * OnReceive, which either pings the other side or, when a matching entry waits, uses it up and
 * connects with its password. Entries are keyed by the resolved address and port plus the
 * facilitator, so an answer has to match on all of them.
 */
#include "External/NetworkKit/NatPunchthrough.h"

#include "External/NetworkKit/BitStream.h"

void WriteSystemAddress(BitStream& stream, const SystemAddress& address)
{
    stream.WriteUInt32(address.binaryAddress);
    stream.WriteUInt16(address.port);
}

// Reads into a local first, so a message that ends early leaves the caller's address unchanged.
bool ReadSystemAddress(BitStream& stream, SystemAddress& address)
{
    SystemAddress read;
    if (!stream.ReadUInt32(read.binaryAddress) || !stream.ReadUInt16(read.port))
        return false;
    address = read;
    return true;
}

void NatPunchthrough::OnDetach(NetworkPeer* peer)
{
    if (m_Peer == peer)
        m_Peer = nullptr;
    m_Pending.clear();
}

bool NatPunchthrough::Connect(const char* target, UInt16 port, const char* passwordData, int passwordLength,
                              SystemAddress facilitator)
{
    if (m_Peer == nullptr || !m_Peer->IsActive() || target == nullptr)
        return false;
    std::string dotted;
    SystemAddress address;
    if (!LookupHostName(target, dotted) || !address.SetBinaryAddress(dotted.c_str()))
        return false;
    address.port = port;
    BitStream request;
    request.WriteUInt8(ID_NAT_PUNCHTHROUGH_REQUEST);
    WriteSystemAddress(request, address);
    if (!m_Peer->Send(request, kPriorityHigh, kReliable, 0, facilitator, false))
        return false;
    // Stored only once the request went out; asking again for the same pair replaces the password.
    Pending& pending = m_Pending[{address, facilitator}];
    pending.password.assign(passwordData != nullptr && passwordLength > 0 ? passwordData : "",
                            passwordData != nullptr && passwordLength > 0 ? (size_t)passwordLength : 0);
    return true;
}

bool NatPunchthrough::OnReceive(NetworkPeer* peer, Packet* packet)
{
    if (packet->length == 0 || packet->data[0] != ID_NAT_CONNECT_AT_TIME)
        return false;
    BitStream stream(packet->data, packet->length, false);
    stream.IgnoreBits(8);
    SystemAddress other;
    UInt8 role;
    // A malformed message still counts as taken, so it never reaches the caller of Receive.
    if (!ReadSystemAddress(stream, other) || !stream.ReadUInt8(role))
        return true;
    const std::string host = other.ToString(false);
    if (role == kOpenMapping)
    {
        // Anyone connected may ask for a ping; it opens a mapping and nothing more.
        peer->Ping(host.c_str(), other.port, false);
        return true;
    }
    auto it = m_Pending.find({other, packet->systemAddress});
    if (it == m_Pending.end())
        return true;
    // Copied before the erase destroys the entry; with the entry gone, a repeated answer starts no
    // second connection.
    const std::string password = it->second.password;
    m_Pending.erase(it);
    peer->Connect(host.c_str(), other.port, password.empty() ? nullptr : password.data(), (int)password.size());
    return true;
}
