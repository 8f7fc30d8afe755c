/*
 * Keeps the player list on both ends of a connection. On the server an accepted client gets a
 * player ID and an index slot, then an initialization message, then the buffered RPCs, and after
 * that scripts are told. When it leaves, scripts are told first; its record, slot and view ID
 * batches are given up afterwards. The client reads the same initialization message to learn its
 * own ID, and turns from disconnected into a client at that point.
 */
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace netmanager;


// ---- connections and players ----

int NetworkManager::AllocatePlayerIndex()
{
    // The lowest free slot wins: slots {true, false, true} give 1, while {true, true} gain a third
    // slot and give 2.
    for (size_t index = 0; index < m_PlayerIndices.size(); index++)
    {
        if (m_PlayerIndices[index])
            continue;
        m_PlayerIndices[index] = true;
        // Views remember by index who has had their initial state. If the flag stayed set, the
        // newcomer would inherit it from the slot's previous holder and get updates without an
        // initial state before them.
        for (NetworkView* view : AllNetworkViews())
            view->SetInitialStateSent((int)index, false);
        return (int)index;
    }
    m_PlayerIndices.push_back(true);
    return (int)m_PlayerIndices.size() - 1;
}

void NetworkManager::ClientConnected(Packet* packet)
{
    if (m_PeerType != kServer)
    {
        m_Peer->CloseConnection(packet->systemAddress, true, 0);
        LogError(nullptr, "New incoming connection but not a server.");
        return;
    }
    LogInfo(nullptr, "New client connected (%s)", packet->systemAddress.ToString(true).c_str());
    // The ID counts up with each accepted client, whereas the index is a slot that a later player
    // can take over.
    const int playerID = ++m_LastPlayerID;
    PlayerRecord record;
    record.playerID = playerID;
    record.playerIndex = AllocatePlayerIndex();
    record.address = packet->systemAddress;
    record.receivingGroupMask = kDefaultGroups;
    m_Players.push_back(record);

    m_Scratch.Reset();
    // ReceivePlayerID reads these fields in exactly this order and width, so the two must change
    // together.
    m_Scratch.WriteUInt8(ID_CLIENT_INIT);
    m_Scratch.WriteInt32(1);
    m_Scratch.WriteInt32(m_PlayerID);
    m_Scratch.WriteInt32(playerID);
    const int batchSize = m_Allocator.GetBatchSize();
    m_Scratch.WriteInt32(batchSize);
    // Rounds up to whole batches: a minimum of 120 IDs with batches of 50 gives (120 + 49) / 50 =
    // 3. A minimum of zero or less gives none.
    const int batches = m_MinimumAllocatableViewIDs <= 0 ? 0 : (m_MinimumAllocatableViewIDs + batchSize - 1) / batchSize;
    m_Scratch.WriteInt32(batches);
    const NetworkViewIDAllocator::ReusableBatch reusable = ReusableBatches();
    for (int i = 0; i < batches; i++)
        m_Scratch.WriteInt32(m_Allocator.AllocateBatch(playerID, reusable));
    if (m_Peer->Send(m_Scratch, kPriorityHigh, kReliableOrdered, 0, packet->systemAddress, false))
        LogInfo(nullptr, "Sent initalization to player %d", playerID);
    else
        ReportError("Failed to send initialization message to new client");

    SendBufferedRPCs(packet->systemAddress);
    SendNetworkMessageToAll(kPlayerConnected, playerID);
}

void NetworkManager::ClientDisconnected(Packet* packet)
{
    PlayerRecord* record = FindPlayerByAddress(packet->systemAddress);
    if (record == nullptr)
    {
        ReportError("A client which was not in the connected player list disconnected. ???");
        return;
    }
    const int playerID = record->playerID;
    // The record still exists during this call, so scripts can look the leaving player up. The
    // pointer found above is not used after it.
    SendNetworkMessageToAll(kPlayerDisconnected, playerID);
    // The scripts may have changed the records; look the player up again.
    for (size_t i = 0; i < m_Players.size(); i++)
    {
        if (m_Players[i].playerID != playerID)
            continue;
        const int index = m_Players[i].playerIndex;
        if (index >= 0 && (size_t)index < m_PlayerIndices.size())
            m_PlayerIndices[(size_t)index] = false;
        m_Players.erase(m_Players.begin() + (long)i);
        m_Allocator.ReleaseBatchesOf(playerID);
        break;
    }
}

void NetworkManager::ReceivePlayerID(Packet* packet)
{
    // Only the server this peer is connecting to initialises it, and only once: anyone else
    // could otherwise hand this peer another identity or another server.
    if (!m_AwaitingClientInit || m_PeerType != kDisconnected || packet->systemAddress != m_ServerAddress)
    {
        LogError(nullptr, "Ignored an initialization message from %s that this peer did not wait for.",
                 packet->systemAddress.ToString(true).c_str());
        return;
    }
    BitStream stream(packet->data, packet->length, false);
    SInt32 one, serverID, ownID, batchSize, batchCount;
    if (!stream.IgnoreBits(8) || !stream.ReadInt32(one) || !stream.ReadInt32(serverID) || !stream.ReadInt32(ownID) ||
        !stream.ReadInt32(batchSize) || !stream.ReadInt32(batchCount))
    {
        LogError(nullptr, "Received a damaged initialization message from %s.",
                 packet->systemAddress.ToString(true).c_str());
        return;
    }
    // The batch size divides every view-ID lookup.
    if (batchSize <= 0)
    {
        LogError(nullptr, "Received an initialization message with the invalid view ID batch size %d.", batchSize);
        return;
    }
    // Cleared after the checks above, so a damaged message leaves the peer still waiting for a
    // proper one.
    m_AwaitingClientInit = false;
    m_Allocator.Reset(batchSize, m_MinimumAllocatableViewIDs, serverID, ownID);
    // The count comes from the message. A stream that ends early stops the loop, and the batches
    // read until then are kept.
    for (SInt32 i = 0; i < batchCount; i++)
    {
        SInt32 batch;
        if (!stream.ReadInt32(batch))
            break;
        m_Allocator.FeedBatch(batch);
    }
    m_PlayerID = ownID;
    PlayerRecord record;
    record.playerID = serverID;
    record.playerIndex = 0;
    record.address = packet->systemAddress;
    record.receivingGroupMask = kDefaultGroups;
    m_Players.push_back(record);
    // The ID, the server's record and the peer type are in place before scripts hear of the
    // connection, since a view refuses to send RPCs while the type is kDisconnected.
    m_PeerType = kClient;
    m_SendGroupMask = kDefaultGroups;
    SendNetworkMessageToAll(kConnectedToServer);
    if (m_DebugLevel >= 1)
        ReportPlain(FormatToString("Set player ID to %d\n", ownID));
}
