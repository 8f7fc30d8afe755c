#pragma once
// A stable radix sort of 32-bit keys, least significant byte first, that answers with the
// sorted order as key indices (the ranks) and keeps it: the next sort over the same number
// of keys starts from that order, so sorting by A, then B, then C orders by C, then B, then
// A. Passes whose byte is the same in every key are skipped, and keys already in order in
// the kept order return at once.
#include <memory>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class RadixSorter
{
public:
    RadixSorter();
    RadixSorter(const RadixSorter&) = delete;
    RadixSorter& operator=(const RadixSorter&) = delete;

    // `signedKeys` orders the keys as two's-complement values. A count other than the last
    // one starts from the plain order 0, 1, 2, ...: the kept ranks belong to other keys.
    RadixSorter& Sort(const UInt32* keys, UInt32 count, bool signedKeys);
    RadixSorter& Sort(const SInt32* keys, UInt32 count, bool signedKeys)
    {
        return Sort(reinterpret_cast<const UInt32*>(keys), count, signedKeys);
    }

    const UInt32* GetRanks() const { return m_Ranks.get(); }
    UInt32 GetSize() const { return m_Size; }
    // Ranks 0, 1, 2, ... for the current size.
    void ResetRanks();
    // The counters and both rank arrays, in bytes.
    size_t GetUsedMemory() const;

private:
    std::vector<UInt32> m_Histogram; // 4 rows of 256, one per key byte
    std::vector<UInt32> m_Offsets;   // 256
    UInt32 m_Size = 0;
    // Left uninitialised when made: every sort writes them whole first.
    std::unique_ptr<UInt32[]> m_Ranks;
    std::unique_ptr<UInt32[]> m_Ranks2;
};
