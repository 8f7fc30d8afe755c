#pragma once
// A resizable array of bits in 32-bit words: bit i is bit i mod 32 of word i / 32. Bits past
// the count, up to the end of the last word, are always clear.
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class KeyBitSet
{
public:
    // Keeps the leading bits; bits added by growing take the value.
    void Resize(int bitCount, bool value);
    int GetBitCount() const { return m_BitCount; }
    int GetWordCount() const { return (int)m_Words.size(); }
    UInt32 GetWord(int index) const { return m_Words[(size_t)index]; }
    bool Test(int bit) const { return ((m_Words[(size_t)bit >> 5] >> (bit & 31)) & 1u) != 0; }
    void Set(int bit, bool value);

private:
    std::vector<UInt32> m_Words;
    int m_BitCount = 0;
};
