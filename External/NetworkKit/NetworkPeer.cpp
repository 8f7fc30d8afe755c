/*
 * Puts the peer's public operations on top of an ENet host whose state lives in Impl. Startup
 * binds the host and starts the network thread, and Shutdown joins that thread before it closes
 * the connections and destroys the host; a null host means inactive. In between, callers and the
 * thread share Impl, and the connection list and the queue of received packets are touched here
 * only under its mutex. Receive takes packets from that queue and offers them to the plug-ins
 * before the caller. The plug-in list is used without the mutex, so attaching, detaching and
 * receiving belong on one thread.
 */
#include "External/NetworkKit/NetworkPeerImpl.h"


// A null address leaves the text empty, which Startup reads as every local address. Text longer
// than 31 characters is cut to fit the buffer with its terminator.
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
    // Shutdown joins the network thread first, so the plug-ins are detached while nothing else
    // runs on this peer and while m still exists. On an inactive peer it returns at once.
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
        // inet_pton accepts only dotted IPv4 text, so a host name fails here. Its result is
        // already in network byte order, which is how ENet keeps a host address.
        in_addr in;
        if (inet_pton(AF_INET, socket.hostAddress, &in) != 1)
            return false;
        address.host = in.s_addr;
    }
    // A maximumPeers of 0 still gets one slot. The two zeros at the end leave ENet's bandwidth
    // unlimited in both directions.
    ENetHost* host = enet_host_create(&address, maximumPeers > 0 ? maximumPeers : 1, kChannelCount, 0, 0);
    if (host == nullptr)
        return false;
    // With port 0 the system picks the port, so the real one has to be asked from the socket;
    // GetInternalID reports it later.
    ENetAddress bound;
    if (enet_socket_get_address(host->socket, &bound) != 0)
    {
        enet_host_destroy(host);
        return false;
    }
    // ENet calls the intercept with each raw datagram before parsing it itself. It is set before
    // the thread starts, so no datagram is serviced without it.
    host->intercept = &Impl::Intercept;
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
    {
        enet_host_destroy(host);
        return false;
    }
    {
        // All of this must be in place before the thread starts, because the thread works on it.
        // The sleep time is held to 1-1000 ms: 0 becomes 1 and 5000 becomes 1000.
        std::lock_guard<std::mutex> lock(m->mutex);
        m->host = host;
        m->boundAddress = FromENet(bound);
        m->wakeFd = wakeFd;
        m->sleepMs = std::clamp(threadSleepMs, 1, 1000);
        m->nextWaitMs = m->sleepMs;
        m->simulatedBudget = 0.0;
        m->simulatedBudgetTime = SchedulerMicroseconds();
    }
    // A thread that fails to start leaves nobody to service the host, so the state set above is
    // undone. With the host null again the peer counts as inactive and Startup can be tried once
    // more.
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
    // The join comes before the lock: a network thread waiting for this mutex could never finish
    // while it is held here. From here on this thread services the host itself.
    m->thread.RequestStopAndJoin();
    std::lock_guard<std::mutex> lock(m->mutex);
    tServicing = m;
    // With time to wait, what the network simulation holds goes out before the notices.
    if (blockMs > 0)
        m->FlushSimulated(nullptr);
    // Whatever the simulation still holds is discarded; with a blockMs of 0 that is everything it
    // was delaying.
    m->simulated.clear();
    for (const auto& c : m->connections)
    {
        if (c->peer == nullptr)
            continue;
        // Only a made connection gets the notify code, which marks a deliberate close.
        // enet_peer_disconnect_later lets queued messages go out first, while enet_peer_disconnect
        // throws them away, which suits a call that may not wait. Connections still being set up
        // are closed with code 0, and those already closing keep the close they have.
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
    // Needed above all when blockMs is 0: the loop below then does not run at all, and the notices
    // would still be queued when the host is destroyed.
    enet_host_flush(m->host);
    const UInt64 deadline = SchedulerMilliseconds() + blockMs;
    // Ends early once no connection is left, otherwise at the deadline. Each wait is capped at 10
    // ms, so with 25 ms left and no events the waits are about 10, 10 and 5 ms.
    while (!m->connections.empty() && SchedulerMilliseconds() < deadline)
    {
        ENetEvent event;
        const UInt64 left = deadline - SchedulerMilliseconds();
        if (enet_host_service(m->host, &event, (enet_uint32)std::min<UInt64>(left, 10)) > 0)
            m->HandleEvent(event);
    }
    // ENet's peers point back at the Connection objects through data, so the pointers are cleared
    // before the objects are freed.
    for (const auto& c : m->connections)
        if (c->peer != nullptr)
            c->peer->data = nullptr;
    m->connections.clear();
    tServicing = nullptr;
    enet_host_destroy(m->host);
    m->host = nullptr;
    close(m->wakeFd);
    m->wakeFd = -1;
    // Packets nobody received are released here the same way DeallocatePacket does it. Plug-ins,
    // passwords and the timeout are not touched and carry over to the next Startup.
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
    // Resolved before taking the mutex, since a name lookup can take long and would hold up
    // whoever else needs the lock.
    if (!ResolveHost(host, target))
        return false;
    target.port = remotePort;
    std::lock_guard<std::mutex> lock(m->mutex);
    // Find with false also matches connections that are not made yet, so a second attempt to the
    // same address is refused while the first is under way. Callers that need a made connection,
    // such as IsConnected, pass true.
    if (m->host == nullptr || m->Find(target, false) != nullptr)
        return false;
    ENetAddress address = ToENet(target);
    // ENet hands the last argument to the accepting side with its connect event.
    ENetPeer* peer = enet_host_connect(m->host, &address, kChannelCount, kProtocolMagic);
    if (peer == nullptr)
        return false;
    // ENet reads the 0 as its default retry limit. With the minimum and maximum equal, the retry
    // count no longer matters: a peer is given up once a reliable message has gone unanswered for
    // timeoutMs.
    enet_peer_timeout(peer, 0, m->timeoutMs, m->timeoutMs);
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = target;
    connection->outgoing = true;
    connection->state = Connection::kConnecting;
    connection->startTime = SchedulerMilliseconds();
    if (passwordData != nullptr && passwordLength > 0)
        connection->password.assign(passwordData, (size_t)passwordLength);
    // The raw pointer must be taken before the move below empties the unique_ptr. It stays valid
    // afterwards because moving the owner does not move the Connection itself.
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
    // Only a made connection can be closed with a notice. One still connecting, or already
    // closing, is dropped even when a notice was asked for.
    if (sendNotification && connection->state == Connection::kConnected)
    {
        // What the network simulation holds for it goes out before the notice.
        m->FlushSimulated(connection);
        enet_peer_disconnect_later(connection->peer, kDisconnectNotify);
        // The entry stays in the list while ENet delivers what is queued, but it no longer counts
        // in NumberOfConnections or GetExternalID.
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

void NetworkPeer::SetIncomingPassword(const char* passwordData, int passwordLength)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (passwordData != nullptr && passwordLength > 0)
        m->incomingPassword.assign(passwordData, (size_t)passwordLength);
    else
        m->incomingPassword.clear();
}

// Copies at most the buffer's size but reports the full length, so a caller can tell the password
// was cut: an 8-byte password and a 4-byte buffer give 4 bytes and a length of 8. No terminator is
// written.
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

void NetworkPeer::SetTimeoutTime(UInt32 milliseconds, SystemAddress target)
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (target == UNASSIGNED_SYSTEM_ADDRESS)
        m->timeoutMs = milliseconds;
    // Connections that exist already took their timeout from Connect or an earlier call, so the
    // new value has to be given to their ENet peers as well. Setting it for a single address
    // leaves the default for later connections alone.
    for (const auto& c : m->connections)
        if (c->peer != nullptr && (target == UNASSIGNED_SYSTEM_ADDRESS || c->address == target))
            enet_peer_timeout(c->peer, 0, milliseconds, milliseconds);
}

Packet* NetworkPeer::Receive()
{
    for (PeerPlugin* plugin : m->plugins)
        plugin->Update(this);
    for (;;)
    {
        Packet* packet = nullptr;
        {
            // The lock covers only the removal from the queue. Plug-ins run without it because
            // they call back into the peer, as NatPunchthrough does with Ping and Connect, and
            // those lock the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(m->mutex);
            if (m->incoming.empty())
                return nullptr;
            packet = m->incoming.front();
            m->incoming.pop_front();
        }
        bool taken = false;
        // Plug-ins are asked in the order they were attached, and the first that takes the packet
        // hides it from the later ones too. A taken packet is freed and the next one tried, so
        // null means the queue ran empty. A plug-in must not attach or detach plug-ins from inside
        // these calls, as that changes the list being walked.
        for (PeerPlugin* plugin : m->plugins)
            if (plugin->OnReceive(this, packet))
            {
                taken = true;
                break;
            }
        if (!taken)
            return packet;
        DeallocatePacket(packet);
    }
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
    // Checked before the first write, so a refused name leaves message untouched. The longest name
    // that can travel has 255 characters.
    if (name == nullptr || name[0] == '\0' || strlen(name) >= (size_t)kMaximumRPCName)
        return false;
    message.WriteUInt8(ID_RPC);
    message.WriteUInt8(timestamp != nullptr ? 1 : 0);
    if (timestamp != nullptr)
        message.WriteUInt32(*timestamp);
    StringCompressor::EncodeString(name, kMaximumRPCName, message);
    // The padding puts the parameters on a byte boundary, which lets ReadRPC point straight into
    // the packet instead of copying them.
    message.AlignWriteToByteBoundary();
    const UInt32 bits = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0;
    message.WriteUInt32(bits);
    if (bits > 0)
        message.WriteBits(parameters->GetData(), bits, false);
    return true;
}

bool NetworkPeer::ReadRPC(const Packet& packet, RPCCall& call, std::string& error)
{
    BitStream in(packet.data, packet.length, false);
    UInt8 id, flags;
    UInt32 timestamp = 0, bits = 0;
    std::string name;
    // The reads follow the order WriteRPCMessage writes in and stop at the first failure. The time
    // stamp is read only when bit 0 of the flags is set; otherwise it stays 0.
    if (!in.ReadUInt8(id) || id != ID_RPC || !in.ReadUInt8(flags) || ((flags & 1) != 0 && !in.ReadUInt32(timestamp)) ||
        !StringCompressor::DecodeString(name, kMaximumRPCName, in))
    {
        error = FormatToString("Malformed remote procedure call from %s", packet.systemAddress.ToString().c_str());
        return false;
    }
    in.AlignReadToByteBoundary();
    // Packets arrive in whole bytes, so more bits than announced may be left: 13 parameter bits
    // come as 2 bytes with 16 unread bits. Only a count larger than what is left is malformed.
    if (!in.ReadUInt32(bits) || bits > in.GetNumberOfUnreadBits())
    {
        error = FormatToString("Malformed remote procedure call '%s' from %s", name.c_str(),
                               packet.systemAddress.ToString().c_str());
        return false;
    }
    // The call is filled in only after all checks have passed, so a malformed packet leaves it
    // unchanged. The division by 8 is exact, because a 32-bit count was just read from a byte
    // boundary.
    call.name = std::move(name);
    call.parameters = bits > 0 ? packet.data + in.GetReadOffset() / 8 : nullptr;
    call.bits = bits;
    call.sender = packet.systemAddress;
    call.timestamp = timestamp;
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
    // Ten bytes: the magic in 0-3, the kind in 4, this peer's time in 5-8 (low byte first) and the
    // accepting-only flag in 9.
    UInt8 ping[10];
    memcpy(ping, kOfflineMagic, 4);
    ping[4] = kOfflinePing;
    WriteLittleEndian32(ping + 5, GetNetworkTime());
    ping[9] = onlyReplyOnAcceptingConnections ? 1 : 0;
    // Records when this address was pinged, which is what allows its pong to be accepted later.
    // Pinging again renews the time.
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
    // A socket bound to every address has no single address of its own, so an interface's address
    // stands in for it. The port remains the one really bound.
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
    // A plug-in already in the list is ignored, so it never gets its callbacks twice per packet.
    // The peer does not own plug-ins: one must stay alive until it is detached or the peer is
    // destroyed, since the destructor still calls its OnDetach.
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
    // Removed from the list before OnDetach runs, so the plug-in is no longer reachable through
    // the peer by then.
    m->plugins.erase(it);
    plugin->OnDetach(this);
}

bool NetworkPeer::GetStatistics(SystemAddress target, NetworkStatistics& statistics) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    const Connection* connection = m->Find(target, true);
    if (connection == nullptr)
        return false;
    // The message counters are kept per connection, while the datagram counts, loss and round trip
    // time are read from ENet at this moment. The assignment must come first, as it overwrites the
    // whole structure.
    statistics = connection->statistics;
    statistics.datagramsSent = connection->peer->packetsSent;
    statistics.datagramsLost = connection->peer->packetsLost;
    // ENet keeps the loss as a fraction of ENET_PEER_PACKET_LOSS_SCALE, so half the scale comes
    // out as 50 percent.
    statistics.packetLossPercent = (float)connection->peer->packetLoss * 100.0f / (float)ENET_PEER_PACKET_LOSS_SCALE;
    statistics.lastPing = connection->lastPing;
    statistics.roundTripTime = (int)connection->peer->roundTripTime;
    statistics.connectionTime = (UInt32)(SchedulerMilliseconds() - connection->connectedTime);
    return true;
}

bool NetworkPeer::GetWireTotals(UInt64& bytesSent, UInt64& datagramsSent, UInt64& bytesReceived) const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->host == nullptr)
        return false;
    bytesSent = m->host->totalSentData;
    datagramsSent = m->host->totalSentPackets;
    bytesReceived = m->host->totalReceivedData;
    return true;
}

// Zero and negative verbosity give the single line, 1 the usual block, and 2 or more the same
// block with further counters appended. The casts match the 64-bit counters to %llu on platforms
// where UInt64 is another type. The connection time turns from milliseconds into seconds, so 12340
// prints as 12.3 s.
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
