// A connection's handshake (challenge, password proof, acceptance), the kit's control
// messages and the caller's messages as they arrive.
#include "External/NetworkKit/NetworkPeerImpl.h"


// Moves a connection through its states and sorts what arrives on it. The accepting side sends a
// challenge and waits in kAwaitingResponse; the connecting side answers and waits in
// kAwaitingAccept; each becomes kConnected once the other's message has been read and checked.
// HandleControl passes control bytes to the handlers, which ignore a message that does not fit the
// connection's role and state. The handshake also carries send times there and back, so Measure
// has a clock offset before the first caller's message is handled. HandleMessage then opens,
// corrects and filters those messages into the incoming queue.
void NetworkPeer::Impl::SendChallenge(Connection* connection)
{
    // The nonce goes into both the password proof and the key derivation, which ties the answer to
    // this one challenge.
    FillRandomBytes(connection->serverNonce, kPeerNonceBytes);
    connection->sealed = securityWanted;
    if (connection->sealed && !connection->keyAgreement.Generate(connection->serverPublicKey))
        connection->sealed = false;
    BitStream out;
    out.WriteUInt8(kControlChallenge);
    out.WriteBytes(connection->serverNonce, kPeerNonceBytes);
    // The other side sends this time back untouched, and HandleResponse takes the round trip from
    // it on our own clock.
    out.WriteUInt32(GetNetworkTime());
    out.WriteUInt8(connection->sealed ? 1 : 0);
    if (connection->sealed)
        out.WriteBytes(connection->serverPublicKey, kPeerPublicKeyBytes);
    Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(), out.GetNumberOfBytesUsed());
    connection->state = Connection::kAwaitingResponse;
    connection->startTime = SchedulerMilliseconds();
}

void NetworkPeer::Impl::FailOutgoing(Connection* connection, UInt8 id)
{
    // The event goes first because it reads the address from the connection that Drop then gives
    // up. Callers return at once and do not touch the connection again.
    DeliverID(connection->address, id);
    Drop(connection);
}

void NetworkPeer::Impl::HandleChallenge(Connection* connection, BitStream& in)
{
    // A second challenge is ignored too, since the state has moved on by then; it cannot replace
    // the nonces and keys already in use.
    if (!connection->outgoing || connection->state != Connection::kAwaitingChallenge)
        return;
    UInt32 serverTime;
    UInt8 sealed;
    // The public key is on the wire only when the flag is set, so it is read only then. A message
    // that ends early fails the whole attempt.
    if (!in.ReadBytes(connection->serverNonce, kPeerNonceBytes) || !in.ReadUInt32(serverTime) ||
        !in.ReadUInt8(sealed) || (sealed != 0 && !in.ReadBytes(connection->serverPublicKey, kPeerPublicKeyBytes)))
    {
        FailOutgoing(connection, ID_CONNECTION_ATTEMPT_FAILED);
        return;
    }
    FillRandomBytes(connection->clientNonce, kPeerNonceBytes);
    UInt8 clientPublicKey[kPeerPublicKeyBytes] = {0};
    connection->sealed = sealed != 0;
    // The receive key comes before the send key here, while HandleResponse passes them the other
    // way round: one side's sending key must be the other's receiving key.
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
    // HandleResponse computes the same proof from its own copies, so both calls must keep the same
    // argument order, with null for both public keys on an unsealed connection.
    ComputePasswordProof(connection->password.data(), (int)connection->password.size(), connection->serverNonce,
                         connection->clientNonce, connection->sealed ? connection->serverPublicKey : nullptr,
                         connection->sealed ? clientPublicKey : nullptr, proof);
    BitStream out;
    out.WriteUInt8(kControlResponse);
    out.WriteBytes(proof, kPeerProofBytes);
    out.WriteBytes(connection->clientNonce, kPeerNonceBytes);
    out.WriteUInt32(GetNetworkTime());
    out.WriteUInt32(serverTime);
    // This is the accepting side's address as we see it; it becomes that side's externalAddress.
    WriteAddress(out, connection->address);
    if (connection->sealed)
        out.WriteBytes(clientPublicKey, kPeerPublicKeyBytes);
    Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(), out.GetNumberOfBytesUsed());
    connection->state = Connection::kAwaitingAccept;
}

// A measured exchange: our send time came back after the round trip; the other side
// stamped remoteTime half-way through it.
void NetworkPeer::Impl::Measure(Connection* connection, NetworkTime sentTime, NetworkTime remoteTime)
{
    const NetworkTime now = GetNetworkTime();
    const NetworkTime roundTrip = now - sentTime;
    if (roundTrip > 60000)
        return; // not an answer to anything we sent
    connection->lastPing = (int)roundTrip;
    // The samples form a ring of kClockSamples entries: the ninth overwrites the first, so an old
    // best sample ages out.
    Connection::ClockSample& sample = connection->clockSamples[connection->clockSampleCount++ % kClockSamples];
    sample.roundTrip = roundTrip;
    // Half the round trip brings remoteTime forward to the present. Sent at 1000, back at 1080
    // with remoteTime 5000: the round trip is 80 and the offset 5000 + 40 - 1080 = 3960.
    sample.offset = remoteTime + roundTrip / 2 - now;
    const int count = std::min(connection->clockSampleCount, (int)kClockSamples);
    const Connection::ClockSample* best = &connection->clockSamples[0];
    // The shortest round trip leaves the least room for uneven delays, so its offset is used alone
    // and not averaged with the others.
    for (int i = 1; i < count; i++)
        if (connection->clockSamples[i].roundTrip < best->roundTrip)
            best = &connection->clockSamples[i];
    connection->clockOffset = best->offset;
}

void NetworkPeer::Impl::HandleResponse(Connection* connection, BitStream& in)
{
    if (connection->outgoing || connection->state != Connection::kAwaitingResponse)
        return;
    UInt8 proof[kPeerProofBytes];
    UInt32 clientTime, echoedTime;
    SystemAddress seen;
    UInt8 clientPublicKey[kPeerPublicKeyBytes] = {0};
    // Whether a key must follow is decided by what our challenge offered, not by anything in the
    // response.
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
    // The proof is checked before keys are derived or the clock is measured, so a wrong password
    // leaves those untouched.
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
    // The acceptance has to arrive unsealed: the connecting side is not yet kConnected, and its
    // HandleControl ignores sealed control messages until it is.
    Transmit(connection, kControlChannel, ENET_PACKET_FLAG_RELIABLE, out.GetData(), out.GetNumberOfBytesUsed());
    connection->state = Connection::kConnected;
    connection->connectedTime = SchedulerMilliseconds();
    connection->lastPingSent = connection->connectedTime;
    // Messages that came before this point were discarded by HandleMessage, so the caller sees
    // this event ahead of any message from the connection.
    DeliverID(connection->address, ID_NEW_INCOMING_CONNECTION);
}

void NetworkPeer::Impl::HandleAccepted(Connection* connection, BitStream& in)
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
    // The state must change before the early messages are replayed below, or HandleMessage would
    // only store them again.
    connection->state = Connection::kConnected;
    connection->connectedTime = SchedulerMilliseconds();
    connection->lastPingSent = connection->connectedTime;
    // Queued before the replay, so the caller learns of the acceptance before it gets the messages
    // that overtook it.
    DeliverID(connection->address, ID_CONNECTION_REQUEST_ACCEPTED);
    std::vector<std::pair<UInt8, std::vector<UInt8>>> early;
    // The swap empties the connection's list and leaves the replay a local one to walk, in order
    // of arrival.
    early.swap(connection->early);
    for (auto& message : early)
        HandleMessage(connection, message.first, message.second.data(), (UInt32)message.second.size());
}

void NetworkPeer::Impl::HandleControl(Connection* connection, const UInt8* data, UInt32 length)
{
    // Declared out here because data points into it for the rest of the function once a message
    // has been opened.
    std::vector<UInt8> opened;
    if (length > 0 && data[0] == kControlSealed)
    {
        if (!connection->sealed || connection->state != Connection::kConnected)
            return;
        // The first byte is only the sealed marker; the real control type is the first byte of the
        // opened content.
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
        // A refusal counts only while our own attempt is still open. Moving to kClosing also keeps
        // a repeated refusal from raising a second event.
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
        // The pinger's time goes back unchanged, so it can take the round trip on its own clock
        // whatever ours says.
        if (connection->state == Connection::kConnected && in.ReadUInt32(sent))
        {
            BitStream out;
            out.WriteUInt8(kControlPong);
            out.WriteUInt32(sent);
            out.WriteUInt32(GetNetworkTime());
            // Sent through the network simulation, so the ping measured on the other side includes
            // the simulated delay.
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

void NetworkPeer::Impl::HandleMessage(Connection* connection, UInt8 channel, const UInt8* data, UInt32 length)
{
    if (connection->state == Connection::kAwaitingAccept)
    {
        // Up to kMaximumEarlyMessages are held; one more ends the attempt instead of leaving a gap
        // in what the caller receives.
        if (connection->early.size() >= kMaximumEarlyMessages)
        {
            FailOutgoing(connection, ID_CONNECTION_ATTEMPT_FAILED);
            return;
        }
        // Stored just as received: a sealed message is opened only when HandleAccepted replays it.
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
    // Checked after opening, since a sealed message may turn out empty inside and the id is read
    // from the first byte.
    if (length == 0)
        return;
    Packet* packet = MakePacket(connection->address, data, length);
    UInt8* bytes = packet->data;
    UInt8 id = bytes[0];
    // Time stamps travel on the sender's clock and arrive on ours.
    if (id == ID_TIMESTAMP && length >= 5)
    {
        // Byte 0 is the id and bytes 1 to 4 hold the stamp. With an offset of 3960, a stamp of
        // 5000 on the sender's clock becomes 1040 on ours.
        WriteLittleEndian32(bytes + 1, ReadLittleEndian32(bytes + 1) - connection->clockOffset);
        // The message's own id follows the stamp, and the filter below must judge that one, or a
        // stamp in front would let a reserved id through.
        if (length >= 6)
            id = bytes[5];
    }
    else if (id == ID_RPC && length >= 6 && (bytes[1] & 1) != 0)
    {
        // The lowest bit of byte 1 says that a stamp follows in bytes 2 to 5.
        WriteLittleEndian32(bytes + 2, ReadLittleEndian32(bytes + 2) - connection->clockOffset);
    }
    // Connection events and pongs come from this kit alone; the other side cannot send
    // them as messages.
    if ((id < ID_TIMESTAMP && id != ID_RPC) || id == ID_PONG)
    {
        // The packet has not been queued yet, so it is still ours to free, and it came from malloc
        // in MakePacket.
        free(packet);
        return;
    }
    connection->statistics.messagesReceived++;
    // On a sealed connection length is the opened size here, so the sealing's overhead is not
    // counted.
    connection->statistics.bytesReceived += length;
    Deliver(packet);
}
