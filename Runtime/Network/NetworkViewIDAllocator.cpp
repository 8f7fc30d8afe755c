/*
 * Keeps two sides of the ID numbering: a table of batch owners, and the ranges this peer allocates
 * from. A batch number times the batch size is the batch's first ID, so a division leads from an
 * allocated ID back to its batch. AllocateBatch changes only the table; AddBatch or FeedBatch
 * makes the IDs usable.
 */
#include "Runtime/Network/NetworkViewIDAllocator.h"

#include <algorithm>

void NetworkViewIDAllocator::Reset(int batchSize, int minimumFree, int serverPlayerID, int ownPlayerID)
{
    m_BatchOwners.clear();
    m_Released.clear();
    m_BatchCounts.clear();
    m_ReceivedBatches.clear();
    m_FreeRanges.clear();
    m_BatchSize = batchSize > 0 ? batchSize : kDefaultBatchSize;
    m_MinimumFree = minimumFree;
    m_ServerPlayerID = serverPlayerID;
    m_OwnPlayerID = ownPlayerID;
    m_PendingRequests = 0;
}

int NetworkViewIDAllocator::AllocateBatch(int playerID, const ReusableBatch& reusable)
{
    // Counted before the search: when a player gets back a batch it had released itself, the
    // decrement below cancels this and its entry survives.
    m_BatchCounts[playerID]++;
    if (reusable)
        for (auto it = m_Released.begin(); it != m_Released.end(); ++it)
        {
            const int batch = *it;
            const int previous = m_BatchOwners[(size_t)batch];
            if (!reusable(batch, previous))
                continue;
            m_Released.erase(it);
            auto count = m_BatchCounts.find(previous);
            if (count != m_BatchCounts.end() && --count->second <= 0)
                m_BatchCounts.erase(count);
            m_BatchOwners[(size_t)batch] = playerID;
            return batch;
        }
    // The batch number is the index in this table, so entries change owner but are not removed
    // before a Reset.
    m_BatchOwners.push_back(playerID);
    return (int)m_BatchOwners.size() - 1;
}

void NetworkViewIDAllocator::ReleaseBatchesOf(int playerID)
{
    if (m_BatchCounts.find(playerID) == m_BatchCounts.end())
        return;
    for (size_t batch = 0; batch < m_BatchOwners.size(); batch++)
        if (m_BatchOwners[batch] == playerID)
            m_Released.insert((int)batch);
}

void NetworkViewIDAllocator::AddBatch(int batch)
{
    if (batch < 0)
        return;
    const UInt64 first = (UInt64)batch * (UInt64)m_BatchSize;
    if (first + (UInt64)m_BatchSize > 0xFFFFFFFFull)
        return;
    // With 50 IDs per batch, batch 0 gives 1 to 49 and batch 3 gives 150 to 199.
    if (batch == 0)
        m_FreeRanges.push_back({1, (UInt32)m_BatchSize - 1});
    else
        m_FreeRanges.push_back({(UInt32)first, (UInt32)m_BatchSize});
}

void NetworkViewIDAllocator::FeedBatch(int batch)
{
    if (batch < 0)
        return;
    m_ReceivedBatches.insert(batch);
    AddBatch(batch);
}

NetworkViewID NetworkViewIDAllocator::AllocateViewID()
{
    // A batch size of 1 makes batch 0 an empty range, which is skipped here.
    while (!m_FreeRanges.empty() && m_FreeRanges.front().count == 0)
        m_FreeRanges.erase(m_FreeRanges.begin());
    if (m_FreeRanges.empty())
        return NetworkViewID::Unassigned();
    FreeRange& range = m_FreeRanges.front();
    NetworkViewID id;
    id.SetAllocatedID(range.first);
    range.first++;
    if (--range.count == 0)
        m_FreeRanges.erase(m_FreeRanges.begin());
    return id;
}

int NetworkViewIDAllocator::GetFreeCount() const
{
    int free = 0;
    for (const FreeRange& range : m_FreeRanges)
        free += (int)range.count;
    return free;
}

int NetworkViewIDAllocator::BatchesToRequest() const
{
    const int free = GetFreeCount() + m_BatchSize * m_PendingRequests;
    if (free >= m_MinimumFree)
        return 0;
    // Rounds up: with 49 free, none pending, a minimum of 100 and batches of 50, (51 + 49) / 50
    // asks for 2.
    return (m_MinimumFree - free + m_BatchSize - 1) / m_BatchSize;
}

int NetworkViewIDAllocator::FindOwner(const NetworkViewID& viewID) const
{
    if (viewID.IsSceneID())
        return m_ServerPlayerID;
    const UInt32 batch = viewID.m_ID / (UInt32)m_BatchSize;
    // A peer that was fed no batch answers from the owners' table, with -1 past its end. One that
    // was fed knows its own batches and names the server for the rest.
    if (m_ReceivedBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
    if (batch <= 0x7FFFFFFFu && m_ReceivedBatches.count((int)batch) != 0)
        return m_OwnPlayerID;
    return m_ServerPlayerID;
}

int NetworkViewIDAllocator::CountBatchesOwnedBy(int playerID) const
{
    const auto it = m_BatchCounts.find(playerID);
    return it != m_BatchCounts.end() ? it->second : 0;
}
