/*
 * Changes single bits and the size of a bit array packed into 32-bit words, with Resize clearing
 * the unused top of the last word after each change of size.
 */
#include "Runtime/Input/KeyBitSet.h"

#include <algorithm>
#include <cstddef>

void KeyBitSet::Set(int bit, bool value)
{
    // The bit must be below the count; bit 37, for example, is mask 1 << 5 in word 1.
    const UInt32 mask = 1u << (bit & 31);
    UInt32& word = m_Words[(size_t)bit >> 5];
    word = value ? word | mask : word & ~mask;
}

void KeyBitSet::Resize(int bitCount, bool value)
{
    if (bitCount == m_BitCount)
        return;
    if (bitCount <= 0)
    {
        m_Words.clear();
        m_Words.shrink_to_fit();
        m_BitCount = 0;
        return;
    }
    const int oldCount = m_BitCount;
    const size_t wordCount = ((size_t)bitCount + 31) / 32;
    std::vector<UInt32> words(wordCount, value ? 0xFFFFFFFFu : 0u);
    const size_t kept = std::min(wordCount, m_Words.size());
    std::copy(m_Words.begin(), m_Words.begin() + (std::ptrdiff_t)kept, words.begin());
    m_Words.swap(words);
    m_BitCount = bitCount;
    // The old last word's bits past the old count join the new bits.
    if (bitCount > oldCount)
        for (int bit = oldCount; bit < bitCount && (size_t)(bit >> 5) < kept; bit++)
            Set(bit, value);
    // A shrink or a fill with ones can leave bits set past the count; a count of 40 keeps the low
    // 8 bits of word 1.
    if ((bitCount & 31) != 0)
        m_Words.back() &= (1u << (bitCount & 31)) - 1u;
}
