// The peer's network thread: the transport's events, sending on connections, offline pings
// and the periodic work of connections. The network simulation is in NetworkPeerSimulator.cpp.
#include "External/NetworkKit/NetworkPeerImpl.h"


// Skips connections in kClosing, so an address whose old connection is still shutting down reads
// as not found. The returned pointer is owned by connections and is valid only until Forget erases
// it.
Connection* NetworkPeer::Impl::Find(const SystemAddress& address, bool connectedOnly) const
{
    for (const auto& c : connections)
        if (c->address == address && c->state != Connection::kClosing &&
            (!connectedOnly || c->state == Connection::kConnected))
            return c.get();
    return nullptr;
}

// Makes wakeFd readable, which ends the poll in ThreadMain before its timeout and brings on a
// Service pass.
void NetworkPeer::Impl::Wake()
{
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        ssize_t written = write(wakeFd, &one, sizeof(one));
        (void)written;
    }
}

// Erasing the unique_ptr destroys the connection, so the caller's pointer is dead afterwards. The
// raw pointers held by the ENet peer and by the simulated sends have to go first, or they would
// outlive the object.
void NetworkPeer::Impl::Forget(Connection* connection)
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
void NetworkPeer::Impl::Drop(Connection* connection)
{
    // A reset raises no DISCONNECT event on this side either, so HandleEvent will not clean up and
    // Forget has to be called here.
    if (connection->peer != nullptr)
        enet_peer_reset(connection->peer);
    Forget(connection);
}

// Sends the reason as a single reliable byte. enet_peer_disconnect_later lets queued packets go
// out before it disconnects, so the reason is not cut off. kClosing hides the connection from Find
// and IncomingCount and mutes its later events; the object itself stays until the DISCONNECT
// event.
void NetworkPeer::Impl::Refuse(Connection* connection, ControlType reason)
{
    const UInt8 type = reason;
    Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, &type, 1);
    enet_peer_disconnect_later(connection->peer, kDisconnectRefused);
    connection->state = Connection::kClosing;
}

// Inbound peers still answering the challenge take up a slot too, so handshakes in progress count
// against maximumIncoming.
int NetworkPeer::Impl::IncomingCount() const
{
    int count = 0;
    for (const auto& c : connections)
        if (!c->outgoing && (c->state == Connection::kAwaitingResponse || c->state == Connection::kConnected))
            count++;
    return count;
}

void NetworkPeer::Impl::Transmit(Connection* connection, UInt8 channel, enet_uint32 flags, const UInt8* data, UInt32 length)
{
    ENetPacket* packet;
    // Before kConnected everything goes out plain, because the handshake has to be readable
    // without keys. The counter is the nonce of the seal, so it advances with each sealed message
    // and must never repeat under one key.
    if (connection->sealed && connection->state == Connection::kConnected)
    {
        std::vector<UInt8> sealed;
        SealMessage(connection->sendKey, connection->sendCounter++, data, length, sealed);
        // The control channel carries plain handshake messages as well as sealed ones, so a sealed
        // one is marked by a readable first byte. A 1-byte message becomes 8 + 1 + 16 = 25 bytes
        // sealed and 26 with the mark.
        if (channel == kControlChannel)
            sealed.insert(sealed.begin(), (UInt8)kControlSealed);
        packet = enet_packet_create(sealed.data(), sealed.size(), flags);
    }
    else
    {
        packet = enet_packet_create(data, length, flags);
    }
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // destroy.
    if (packet != nullptr && enet_peer_send(connection->peer, channel, packet) != 0)
        enet_packet_destroy(packet);
}

// Has the form of ENet's intercept callback, which sees each raw datagram before ENet parses it: 0
// passes the datagram on, 1 consumes it. The callback gets no user pointer, so the peer is found
// through tServicing, which Service sets for the length of its pass.
int NetworkPeer::Impl::Intercept(ENetHost* host, ENetEvent* event)
{
    (void)event;
    Impl* self = tServicing;
    // Four magic bytes and a type byte are the minimum. The length is tested before memcmp reads
    // the data.
    if (self == nullptr || host->receivedDataLength < 5 || memcmp(host->receivedData, kOfflineMagic, 4) != 0)
        return 0;
    const UInt8* data = host->receivedData;
    const size_t length = host->receivedDataLength;
    const SystemAddress from = FromENet(host->receivedAddress);
    // A ping holds the magic in bytes 0-3, the type in 4, four bytes to echo in 5-8 and the
    // only-if-accepting flag in 9, hence at least 10 bytes. The pong drops the flag and has 9.
    if (data[4] == kOfflinePing && length >= 10)
    {
        const bool onlyAccepting = data[9] != 0;
        // With the flag set, a full peer stays silent instead of answering.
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
            // Each remembered ping is good for one pong: a repeated or unasked pong finds no entry
            // and delivers nothing.
            self->pinged.erase(it);
            UInt8 message[5];
            message[0] = ID_PONG;
            memcpy(message + 1, data + 5, 4);
            self->Deliver(MakePacket(from, message, sizeof(message)));
        }
    }
    // Anything with the magic is consumed, even when too short or of another type, so ENet never
    // tries to parse it.
    return 1;
}

// Writes directly to the host's socket, outside any ENet connection, so nothing is acknowledged or
// resent. Using the same socket means that answers arrive where Intercept sees them.
void NetworkPeer::Impl::SendOffline(const SystemAddress& to, const UInt8* data, size_t length)
{
    ENetAddress address = ToENet(to);
    ENetBuffer buffer;
    buffer.data = const_cast<UInt8*>(data);
    buffer.dataLength = length;
    enet_socket_send(host->socket, &address, &buffer, 1);
}

void NetworkPeer::Impl::HandleEvent(const ENetEvent& event)
{
    // The peer's data pointer ties an ENet peer to its Connection. On CONNECT, a set pointer means
    // a connection already known here, and null means a remote peer that has just reached us.
    Connection* connection = static_cast<Connection*>(event.peer->data);
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        if (connection != nullptr)
        {
            if (connection->state == Connection::kConnecting)
            {
                connection->state = Connection::kAwaitingChallenge;
                // Restarts the clock, so the handshake timeout in Periodic does not include the
                // time ENet took to connect.
                connection->startTime = SchedulerMilliseconds();
            }
            break;
        }
        if (event.data != kProtocolMagic)
        {
            // This raises no DISCONNECT event, and no Connection exists yet, so there is nothing
            // to clean up.
            enet_peer_disconnect_now(event.peer, 0);
            break;
        }
        {
            auto created = std::make_unique<Connection>();
            created->peer = event.peer;
            created->address = FromENet(event.peer->address);
            created->outgoing = false;
            event.peer->data = created.get();
            // With equal minimum and maximum, an unresponsive peer is given up after timeoutMs,
            // whatever its round trip time.
            enet_peer_timeout(event.peer, 0, timeoutMs, timeoutMs);
            Connection* incomingConnection = created.get();
            // Stored before the slot check, so that a refused peer is also tracked until its
            // DISCONNECT event. The raw pointers stay valid because the move transfers ownership,
            // not the object.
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
        // A RECEIVE event hands the packet to us, so it is destroyed even when its message was
        // ignored.
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (connection == nullptr)
            break;
        // An established connection reports either a notified disconnect or a loss, and an
        // unfinished outgoing attempt reports failure. Unfinished inbound handshakes and closing
        // connections end silently.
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

void NetworkPeer::Impl::Periodic(UInt64 now)
{
    for (size_t i = 0; i < connections.size();)
    {
        Connection* c = connections[i].get();
        // kConnecting is left out: there ENet gives up by itself and raises DISCONNECT.
        const bool pending = c->state == Connection::kAwaitingChallenge ||
                             c->state == Connection::kAwaitingAccept || c->state == Connection::kAwaitingResponse;
        // The subtraction is unsigned, so startTime must not be later than now: 1000 - 1001 would
        // wrap to 2^64 - 1 and drop a fresh connection.
        if (pending && now - c->startTime > kHandshakeTimeoutMs)
        {
            if (c->outgoing)
                DeliverID(c->address, ID_CONNECTION_ATTEMPT_FAILED);
            Drop(c);
            // No increment here: Drop erased entry i, and the next connection has moved into its
            // place.
            continue;
        }
        // The first kClockSyncPings pings go out at the clock sync interval even with
        // occasionalPing off; after them only occasionalPing keeps pings going, at its own
        // interval.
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
void NetworkPeer::Impl::Service()
{
    tServicing = this;
    // Released before the host is serviced, so that sends now due can leave in this same pass.
    ReleaseSimulated(SchedulerMicroseconds());
    ENetEvent event;
    // A zero timeout keeps ENet from waiting while the lock is held; the waiting is done by poll
    // in ThreadMain.
    while (host != nullptr && enet_host_service(host, &event, 0) > 0)
        HandleEvent(event);
    // Read after the events: they stamp connections with the time they happened.
    Periodic(SchedulerMilliseconds());
    // Sends what the events and Periodic have queued now instead of in the next pass.
    enet_host_flush(host);
    tServicing = nullptr;
}

void* NetworkPeer::Impl::ThreadMain(void* data)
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
        // A failed poll may leave revents untouched, and a stale POLLIN would lead to a read with
        // nothing to fetch.
        fds[0].revents = fds[1].revents = 0;
        poll(fds, 2, wait);
        if ((fds[1].revents & POLLIN) != 0)
        {
            uint64_t count;
            // Empties the wake signal; otherwise the next poll would return at once.
            ssize_t got = read(self->wakeFd, &count, sizeof(count));
            (void)got;
        }
        // Taken only after the wait, so other threads can use the peer while this one sleeps. A
        // timeout runs Service too, since the periodic work needs no traffic.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->Service();
        wait = self->nextWaitMs;
    }
    return nullptr;
}

// The target changes meaning with broadcast: with A, B and C connected and target B, a broadcast
// reaches A and C, a plain send only B. True means that at least one connection matched, not that
// anything arrived.
bool NetworkPeer::Impl::SendBytes(const UInt8* data, UInt32 length, PacketReliability reliability, UInt8 orderingChannel,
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
        // Each ordering channel has two ENet channels, so streams do not hold each other up:
        // ordering channel 3 uses 8 for sequenced and 7 for ordered messages.
        channel = (UInt8)(2 + 2 * orderingChannel);
        flags = 0;
        break;
    case kReliable:
        channel = kReliableChannel;
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    case kReliableOrdered:
    default:
        // Normalises unknown values too, because reliability indexes the statistics below.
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
