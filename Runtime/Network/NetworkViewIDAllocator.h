#pragma once
// Hands out view IDs without collisions: the server owns the numbering and gives every
// player whole batches of IDs; each peer allocates from the batches it holds.
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/BasicTypes.h"

class NetworkViewIDAllocator
{
public:
    enum
    {
        kDefaultBatchSize = 50,
        kDefaultMinimumFree = 100,
    };

    NetworkViewIDAllocator() { Reset(kDefaultBatchSize, kDefaultMinimumFree, 0, -1); }

    // A batch size below 1 is taken as the default: it divides every ID lookup.
    void Reset(int batchSize, int minimumFree, int serverPlayerID, int ownPlayerID);
    void SetMinimumFree(int minimumFree) { m_MinimumFree = minimumFree; }

    // Server: gives the player a batch: the lowest one given back that reusable accepts
    // (null: none is reused), else a new one at the end of the owners' table.
    typedef std::function<bool(int batch, int previousOwner)> ReusableBatch;
    int AllocateBatch(int playerID, const ReusableBatch& reusable = nullptr);
    // Server: a leaving player's batches are given back. They still name the player as their
    // owner (its objects may live on) until another player gets them.
    void ReleaseBatchesOf(int playerID);
    int GetReleasedBatchCount() const { return (int)m_Released.size(); }
    int GetBatchTableSize() const { return (int)m_BatchOwners.size(); }
    // Makes the batch's IDs free for this peer (batch 0 without ID 0).
    void AddBatch(int batch);
    // Client: a batch the server gave this peer.
    void FeedBatch(int batch);
    // The first free ID; the unassigned view ID when none is left.
    NetworkViewID AllocateViewID();
    // Batches to ask for so that the free IDs (counting those already asked for) reach the
    // minimum.
    int BatchesToRequest() const;
    int FindOwner(const NetworkViewID& viewID) const;

    // Batches of this player in the owners' table.
    int CountBatchesOwnedBy(int playerID) const;

    int GetBatchSize() const { return m_BatchSize; }
    int GetMinimumFree() const { return m_MinimumFree; }
    int GetPendingRequests() const { return m_PendingRequests; }
    void AddPendingRequests(int count) { m_PendingRequests += count; }
    void ReceivedPendingRequest()
    {
        if (m_PendingRequests > 0)
            m_PendingRequests--;
    }
    int GetFreeCount() const;

private:
    struct FreeRange
    {
        UInt32 first;
        UInt32 count;
    };
    std::vector<int> m_BatchOwners;
    std::set<int> m_Released;
    std::unordered_map<int, int> m_BatchCounts;
    std::set<int> m_ReceivedBatches;
    std::vector<FreeRange> m_FreeRanges;
    int m_BatchSize = kDefaultBatchSize;
    int m_MinimumFree = kDefaultMinimumFree;
    int m_PendingRequests = 0;
    int m_OwnPlayerID = -1;
    int m_ServerPlayerID = 0;
};
