/*
 * Sort counts all four key bytes in one walk, then runs up to four counting passes that move key
 * indices and leave the keys alone. Each pass reads m_Ranks, writes m_Ranks2 and swaps them, so
 * the newest order is in m_Ranks.
 */
#include "Runtime/Filters/Mesh/TriangleStrips/RadixSorter.h"

#include <cstring>

RadixSorter::RadixSorter() : m_Histogram(4 * 256), m_Offsets(256)
{
}

void RadixSorter::ResetRanks()
{
    for (UInt32 i = 0; i < m_Size; i++)
        m_Ranks[i] = i;
}

size_t RadixSorter::GetUsedMemory() const
{
    return (m_Histogram.size() + m_Offsets.size()) * sizeof(UInt32) + (size_t)m_Size * 2 * sizeof(UInt32);
}

RadixSorter& RadixSorter::Sort(const UInt32* keys, UInt32 count, bool signedKeys)
{
    // Ranks kept from a sort of another count would index other keys, past the end of
    // these when the count shrank.
    if (count != m_Size)
    {
        m_Ranks.reset(count != 0 ? new UInt32[count] : nullptr);
        m_Ranks2.reset(count != 0 ? new UInt32[count] : nullptr);
        m_Size = count;
        ResetRanks();
    }
    if (count == 0)
        return *this;

    // Counters of every byte, and whether the keys are already in order in the kept order.
    std::memset(m_Histogram.data(), 0, m_Histogram.size() * sizeof(UInt32));
    UInt32* h0 = &m_Histogram[0];
    UInt32* h1 = &m_Histogram[256];
    UInt32* h2 = &m_Histogram[512];
    UInt32* h3 = &m_Histogram[768];
    bool sorted = true;
    const UInt32* ranks = m_Ranks.get();
    // Starting from the first key in the kept order makes the first comparison one of equals.
    UInt32 previous = keys[ranks[0]];
    for (UInt32 i = 0; i < count; i++)
    {
        const UInt32 key = keys[i];
        h0[key & 0xFF]++;
        h1[(key >> 8) & 0xFF]++;
        h2[(key >> 16) & 0xFF]++;
        h3[key >> 24]++;
        if (sorted)
        {
            const UInt32 inOrder = keys[ranks[i]];
            // Equal keys count as in order, so ties keep the order of the sort before.
            if (signedKeys ? (SInt32)inOrder < (SInt32)previous : inOrder < previous)
                sorted = false;
            previous = inOrder;
        }
    }
    if (sorted)
        return *this;

    UInt32 negatives = 0;
    if (signedKeys)
        for (int i = 128; i < 256; i++)
            negatives += h3[i];

    for (int b = 0; b < 4; b++)
    {
        const UInt32* row = &m_Histogram[(size_t)b * 256];
        const int shift = b * 8;
        // Every key has the same byte here: the pass would keep the order.
        if (row[(keys[0] >> shift) & 0xFF] == count)
            continue;
        UInt32* offsets = m_Offsets.data();
        if (b == 3 && signedKeys)
        {
            // Top bytes 128 to 255 are negative and go first. For keys 5, -1, -2 there are two
            // negatives, so 5 lands in slot 2 and the others in slots 0 and 1.
            offsets[0] = negatives;
            for (int i = 1; i < 128; i++)
                offsets[i] = offsets[i - 1] + row[i - 1];
            offsets[128] = 0;
            for (int i = 129; i < 256; i++)
                offsets[i] = offsets[i - 1] + row[i - 1];
        }
        else
        {
            offsets[0] = 0;
            for (int i = 1; i < 256; i++)
                offsets[i] = offsets[i - 1] + row[i - 1];
        }
        const UInt32* from = m_Ranks.get();
        UInt32* to = m_Ranks2.get();
        for (UInt32 i = 0; i < count; i++)
        {
            const UInt32 r = from[i];
            // The slot moves on after each use, so indices with the same byte keep their order,
            // which the next pass depends on.
            to[offsets[(keys[r] >> shift) & 0xFF]++] = r;
        }
        // The arrays trade places, so a pointer taken from GetRanks before a sort may no longer
        // show the result.
        m_Ranks.swap(m_Ranks2);
    }
    return *this;
}
