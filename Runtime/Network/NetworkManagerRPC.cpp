/*
 * Sends, receives and relays remote procedure calls, and keeps the buffer of calls that is
 * replayed to a given client. A client sends to the server alone; the server sends to each player
 * and relays what clients send. HandleRPC routes the engine's own calls to the handlers at the end
 * and the rest to the network views. m_RPCBuffer, m_BufferUsage and m_BufferedBytes describe the
 * same calls, so they must change together, as they do in AddRPCToBuffer and EraseBufferedRPCs.
 */
#include "Runtime/Network/NetworkManager.h"

#include <malloc.h>

#include <cstring>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace netmanager;

namespace
{
// Removals that free at least this much hand the memory back to the system.
constexpr size_t kReturnMemoryBytes = 1024 * 1024;
} // namespace


// ---- remote procedure calls ----

void NetworkManager::HandleRPC(const RPCCall& call)
{
    // The engine's names are compared first, so a view's RPC with the same name can't take their
    // place.
    const std::string& name = call.name;
    if (name == kRPCNetworkInstantiate)
        RPCNetworkInstantiate(call);
    else if (name == kRPCRequestViewIDBatch)
        RPCRequestViewIDBatch(call);
    else if (name == kRPCReceiveViewIDBatch)
        RPCReceiveViewIDBatch(call);
    else if (name == kRPCNetworkDestroy)
        RPCNetworkDestroy(call);
    else if (NetworkView::IsRPCName(name))
        NetworkView::ReceiveRPC(*this, call);
    else
        LogError(nullptr, "Remote procedure call '%s' from %s is not registered", name.c_str(),
                 call.sender.ToString().c_str());
}

// On a client the call goes to the server and nothing is buffered here. Otherwise it goes to each
// player in m_Players and, if the mode asks, into the buffer under this peer's own ID. The target
// bits of the mode are not looked at.
void NetworkManager::BroadcastRPC(const char* name, int mode, BitStream& stream, const NetworkViewID& viewID, int group)
{
    const NetworkTime now = GetNetworkTime();
    if (m_PeerType == kClient)
    {
        if (!m_Peer->RPC(name, &stream, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress, false, &now))
            LogError(nullptr, "Couldn't send RPC function '%s' to server\n", name);
        return;
    }
    // The unassigned address stands for nobody, so no player is left out.
    SendRPCToAllExcept(name, stream, kPriorityHigh, UNASSIGNED_SYSTEM_ADDRESS, &now);
    LogInfo(nullptr, "Sent RPC call '%s' to all connected clients\n", name);
    if ((mode & kRPCBuffered) != 0)
        AddRPCToBuffer(name, m_PlayerID, viewID, group, stream);
}

void NetworkManager::SendRPCTo(const char* name, const SystemAddress& target, BitStream& stream)
{
    const NetworkTime now = GetNetworkTime();
    if (!m_Peer->RPC(name, &stream, kPriorityHigh, kReliableOrdered, 0, target, false, &now))
        LogError(nullptr, "Couldn't send RPC function '%s'\n", name);
}

// A failed send is logged and the loop goes on, so one bad connection doesn't keep the call from
// the others.
void NetworkManager::SendRPCToAllExcept(const char* name, BitStream& stream, PacketPriority priority,
                                        const SystemAddress& excluded, const NetworkTime* timestamp)
{
    for (const PlayerRecord& record : m_Players)
    {
        if (record.address == excluded)
            continue;
        if (!m_Peer->RPC(name, &stream, priority, kReliableOrdered, 0, record.address, false, timestamp))
            LogError(nullptr, "Couldn't send RPC function '%s'\n", name);
    }
}

void NetworkManager::RelayRPC(const char* name, BitStream& stream, int playerID)
{
    const PlayerRecord* record = FindPlayer(playerID);
    if (record == nullptr)
    {
        LogError(nullptr, "Couldn't relay RPC call '%s' because the player %d is not connected", name, playerID);
        return;
    }
    // The call is stamped with the time of the relay; RelayAndBufferRPC instead passes on the
    // timestamp it was given.
    const NetworkTime now = GetNetworkTime();
    if (!m_Peer->RPC(name, &stream, kPriorityHigh, kReliableOrdered, 0, record->address, false, &now))
        LogError(nullptr, "Couldn't relay RPC call '%s'", name);
}

void NetworkManager::RelayAndBufferRPC(const char* name, int mode, const NetworkViewID& viewID, int group,
                                       NetworkTime timestamp, const SystemAddress& sender, BitStream& stream)
{
    if (m_PeerType != kServer)
        return;
    // The mode packs the targets and the buffered flag into one number, so the mask must come off
    // before comparing. Both kinds of target leave the sender out here.
    const int targets = mode & kRPCTargetMask;
    if (targets == kRPCOthers || targets == kRPCAll)
        SendRPCToAllExcept(name, stream, kPriorityHigh, sender, &timestamp);
    // Buffering doesn't depend on the targets. The call is booked to the ID found for the sender's
    // address, so it counts against that player's limits.
    if ((mode & kRPCBuffered) != 0)
        AddRPCToBuffer(name, GetPlayerIDForAddress(sender), viewID, group, stream);
}

// Stores a copy of the call's name and stream with its owner, view and group. Calls of other
// players must pass four limits, on the size of the call, the player's count, the player's bytes
// and the whole buffer; this peer's own calls skip the limits but still count in the totals. A
// refused call is only left out of the buffer: RelayAndBufferRPC has sent it on by then.
void NetworkManager::AddRPCToBuffer(const char* name, int playerID, const NetworkViewID& viewID, int group,
                                    BitStream& stream)
{
    // Name and parameters both count: a name of 4 characters with 10 bytes of parameters makes 14.
    // The same figure is kept in the entry, so that removal takes off exactly what was added.
    const size_t bytes = strlen(name) + stream.GetNumberOfBytesUsed();
    if (playerID != m_PlayerID)
    {
        // The lookup creates an empty record for a player who has none, which is why a refusal
        // below may have to erase it.
        const BufferUsage& usage = m_BufferUsage[playerID];
        const char* refusal = nullptr;
        size_t limit = 0;
        // The first limit that is broken gives the reason logged. Byte totals may reach their
        // limit exactly, while the count must still be below its own.
        if (bytes > kMaximumBufferedRPCBytes)
        {
            refusal = "the call is larger than a buffered call may be";
            limit = kMaximumBufferedRPCBytes;
        }
        else if (usage.calls >= kMaximumBufferedRPCsPerPlayer)
        {
            refusal = "the player has as many buffered calls as a player may have";
            limit = kMaximumBufferedRPCsPerPlayer;
        }
        else if (usage.bytes + bytes > kMaximumBufferedBytesPerPlayer)
        {
            refusal = "the player's buffered calls would take more bytes than a player's may";
            limit = kMaximumBufferedBytesPerPlayer;
        }
        else if (m_BufferedBytes + bytes > kMaximumBufferedBytes)
        {
            refusal = "the RPC buffer would take more bytes than it may";
            limit = kMaximumBufferedBytes;
        }
        if (refusal != nullptr)
        {
            LogError(nullptr, "RPC '%s' of player %d (%zu bytes) was not buffered: %s (%zu).", name, playerID, bytes,
                     refusal, limit);
            // Drops the record that the lookup above may have just made, so refused players leave
            // nothing in the map. The reference is dead after this.
            if (usage.calls == 0)
                m_BufferUsage.erase(playerID);
            return;
        }
    }
    BufferedRPC entry;
    entry.name = name;
    entry.viewID = viewID;
    entry.playerID = playerID;
    entry.group = group;
    entry.stream = std::make_unique<BitStream>(stream.GetData(), stream.GetNumberOfBytesUsed(), true);
    // The byte count is rounded up, so the exact length in bits is set again: 13 bits take 2
    // bytes, and without this the copy would count as 16 bits.
    entry.stream->SetWriteOffset(stream.GetNumberOfBitsUsed());
    entry.bytes = bytes;
    BufferUsage& usage = m_BufferUsage[playerID];
    usage.calls++;
    usage.bytes += bytes;
    m_BufferedBytes += bytes;
    m_RPCBuffer.push_back(std::move(entry));
    LogInfo(nullptr, "Added RPC '%s' to buffer.", name);
}

// Replays the calls in the order they were buffered, on one ordered channel, so an instantiation
// arrives before later calls that use its views. They carry the time of the replay, not that of
// the first sending.
void NetworkManager::SendBufferedRPCs(const SystemAddress& target)
{
    const NetworkTime now = GetNetworkTime();
    for (const BufferedRPC& entry : m_RPCBuffer)
        if (!m_Peer->RPC(entry.name.c_str(), entry.stream.get(), kPriorityHigh, kReliableOrdered, 0, target, false,
                         &now))
            ReportError("Couldn't send buffered RPCs to client");
}

// Removes the calls that match and returns how many. A playerID of -2 clears everything, whatever
// the other arguments say; -1 means any player; an unassigned viewID means any view. The survivors
// are packed to the front in their old order, which the replay needs: with A, B, C and B removed,
// C moves from slot 2 to slot 1 and the buffer is cut to 2.
int NetworkManager::EraseBufferedRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask)
{
    const size_t before = m_BufferedBytes;
    int removed = 0;
    size_t kept = 0;
    for (size_t i = 0; i < m_RPCBuffer.size(); i++)
    {
        BufferedRPC& entry = m_RPCBuffer[i];
        // The cast turns a negative group into a huge number, so one test keeps the shift within 0
        // to 31. Group 3 matches a mask with the value 8 set. An entry with a group outside the
        // range goes only with -2.
        const bool groupMatches = (unsigned)entry.group <= 31 && (groupMask & (1u << entry.group)) != 0;
        const bool matches = playerID == -2 || (groupMatches && (viewID.IsUnassigned() || entry.viewID == viewID) &&
                                                (playerID == -1 || playerID == entry.playerID));
        if (!matches)
        {
            // Skips moving an entry onto itself while nothing has been removed yet.
            if (kept != i)
                m_RPCBuffer[kept] = std::move(entry);
            kept++;
            continue;
        }
        if (playerID != -2)
            LogInfo(nullptr, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", entry.name.c_str(),
                    entry.viewID.ToString().c_str(), entry.playerID, entry.group);
        // With a player's last call the whole record goes, bytes included; before that only the
        // bytes of this call come off.
        auto usage = m_BufferUsage.find(entry.playerID);
        if (usage != m_BufferUsage.end() && --usage->second.calls <= 0)
            m_BufferUsage.erase(usage);
        else if (usage != m_BufferUsage.end())
            usage->second.bytes -= entry.bytes;
        m_BufferedBytes -= entry.bytes;
        entry.stream.reset();
        removed++;
    }
    m_RPCBuffer.resize(kept);
    // A buffer that held much gives its memory back to the system, not only to the heap: a
    // server runs for long, and a flood's worth of freed blocks would otherwise stay with it.
    if (before - m_BufferedBytes >= kReturnMemoryBytes)
    {
        // The swap leaves a vector sized for the survivors, and the old storage dies with the
        // temporary at the end of this statement. It must be freed before malloc_trim, which can
        // only give back memory that is already free.
        std::vector<BufferedRPC>(std::make_move_iterator(m_RPCBuffer.begin()),
                                 std::make_move_iterator(m_RPCBuffer.end()))
            .swap(m_RPCBuffer);
        malloc_trim(0);
    }
    return removed;
}

// On a client this only sends the command to the server; elsewhere it erases from the local
// buffer. The fields are written in the order in which ReceiveRemoveRPCs reads them.
void NetworkManager::RemoveRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask)
{
    if (m_PeerType == kClient)
    {
        // The scratch stream is shared, so what an earlier message left must go first.
        m_Scratch.Reset();
        m_Scratch.WriteUInt8(ID_REMOVE_RPCS);
        m_Scratch.WriteInt32(playerID);
        viewID.Write(m_Scratch);
        m_Scratch.WriteUInt32(groupMask);
        // Sent on the same ordered channel as the calls themselves, so the removal can't overtake
        // a call sent before it.
        if (m_Peer->Send(m_Scratch, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress, false))
            LogInfo(nullptr, "Sent remove RPCs player command to server");
        else
            LogError(nullptr, "Failed to send remove RPCs command to network");
        return;
    }
    const int removed = EraseBufferedRPCs(playerID, viewID, groupMask);
    LogInfo(nullptr, "%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::ReceiveRemoveRPCs(Packet* packet)
{
    BitStream stream(packet->data, packet->length, false);
    SInt32 playerID = 0;
    NetworkViewID viewID;
    UInt32 groupMask = 0;
    if (!stream.IgnoreBits(8) || !stream.ReadInt32(playerID) || !viewID.Read(stream) || !stream.ReadUInt32(groupMask))
    {
        LogError(nullptr, "Received a damaged remove RPCs command from %s.", packet->systemAddress.ToString().c_str());
        return;
    }
    if (m_PeerType != kServer)
        return;
    // A client removes only its own calls: -1 (anyone) and other players' IDs are taken as
    // the sender's.
    const int sender = GetPlayerIDForAddress(packet->systemAddress);
    // Must stop here: EraseBufferedRPCs would take -1 as any player and remove everyone's calls.
    if (sender == -1)
        return;
    if (playerID != sender)
        LogError(nullptr, "Player %d may remove only its own buffered RPCs; the command for player %d was narrowed.",
                 sender, playerID);
    RemoveRPCs(sender, viewID, groupMask);
}

// ---- the engine RPCs ----

void NetworkManager::RPCNetworkInstantiate(const RPCCall& call)
{
    // Rounds bits up to whole bytes: 13 bits give (13 + 7) / 8 = 2.
    BitStream stream(call.parameters, (call.bits + 7) / 8, true);
    SInt32 group = 0;
    if (!stream.ReadInt32(group))
        return;
    if (!IsReceivingEnabled(call.sender, group))
    {
        LogInfo(nullptr, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A message this peer refuses (damaged, or with IDs the sender does not own) is neither
    // performed nor passed on.
    Instantiation message;
    // The group, the check and the instantiation each parse the same message from its start, so
    // the read position goes back before each.
    stream.ResetReadPointer();
    if (!ReadInstantiation(stream, call.sender, message))
        return;
    stream.ResetReadPointer();
    InstantiateFromStream(stream, call.sender, call.timestamp);
    // The object may have run scripts that changed the manager; it still exists (this is a
    // member handler of the manager, which outlives its calls).
    stream.ResetReadPointer();
    // On a client this returns at once. The entry is buffered without a view ID, so a removal for
    // one given view doesn't match it; one by player and group does.
    RelayAndBufferRPC(call.name.c_str(), kRPCAll | kRPCBuffered, NetworkViewID::Unassigned(), group,
                            call.timestamp, call.sender, stream);
}

void NetworkManager::RPCRequestViewIDBatch(const RPCCall& call)
{
    if (!IsServer())
        return;
    const int playerID = GetPlayerIDForAddress(call.sender);
    if (playerID == -1)
    {
        LogError(nullptr, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    // Checked before the allocation, so a refused request uses up no batch.
    if (m_Allocator.CountBatchesOwnedBy(playerID) >= kMaximumBatchesPerPlayer)
    {
        LogError(nullptr, "Player %d asked for more view ID batches than a player may hold (%d).", playerID,
                       (int)kMaximumBatchesPerPlayer);
        return;
    }
    BitStream reply;
    reply.WriteInt32(m_Allocator.AllocateBatch(playerID, ReusableBatches()));
    if (!m_Peer->RPC(kRPCReceiveViewIDBatch, &reply, kPriorityHigh, kReliableOrdered, 0, call.sender,
                           false, nullptr))
        LogError(nullptr, "Failed to send RPC batch to client!");
}

void NetworkManager::RPCReceiveViewIDBatch(const RPCCall& call)
{
    BitStream stream(call.parameters, (call.bits + 7) / 8, true);
    SInt32 batch = 0;
    // The batch number is taken only from the server and only if it isn't negative; the comparison
    // runs only once the read has succeeded.
    if (stream.ReadInt32(batch) && batch >= 0 && call.sender == m_ServerAddress)
    {
        m_Allocator.FeedBatch(batch);
        m_Allocator.ReceivedPendingRequest();
    }
    else
        LogError(nullptr, "Failed receiving RPC batch index");
}

// Destroys the object that carries the view and, on the server, passes the call on. The right to
// destroy is settled first, so a refused call is neither carried out nor relayed.
void NetworkManager::RPCNetworkDestroy(const RPCCall& call)
{
    BitStream stream(call.parameters, (call.bits + 7) / 8, true);
    NetworkViewID viewID;
    if (!viewID.Read(stream))
        return;
    LogVerbose(nullptr, "Network destroying view ID '%s'", viewID.ToString().c_str());
    if (IsServer())
    {
        // A client destroys only the objects whose view IDs it owns.
        const int sender = GetPlayerIDForAddress(call.sender);
        // A sender without a player ID is refused before ownership is asked for.
        if (sender == -1 || !IsViewIDOwnedBy(viewID, sender))
        {
            LogError(nullptr, "Player %d may not destroy the view '%s' it does not own.", sender,
                           viewID.ToString().c_str());
            return;
        }
    }
    else if (IsClient() && call.sender != m_ServerAddress)
        return;
    if (NetworkView* view = FindNetworkView(viewID))
    {
        if (GameObject* gameObject = view->GetGameObject())
            DestroyObjectAfterDelay(gameObject, -1.0f);
    }
    else
        LogError(nullptr,
                       "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                       viewID.ToString().c_str());
    // The relay goes out even if the view wasn't found here, as other peers may still have it. The
    // sender is left out.
    if (IsServer())
    {
        // Reading the view ID moved the read position, so it goes back to the start before the
        // stream is sent on.
        stream.ResetReadPointer();
        SendRPCToAllExcept(call.name.c_str(), stream, kPriorityHigh, call.sender, nullptr);
    }
}
