#include "External/NetworkKit/BitStream.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Owned buffers keep this many bytes after the last used one, so that a bit field is
// inserted with one 64-bit load and store.
constexpr UInt32 kSlackBytes = 8;
// Cursors are 32-bit bit counts; a stream stops growing well before they would wrap.
constexpr UInt64 kMaximumBits = 0xFFFFFFFFull - 64 * 8;

inline UInt64 LowMask(int count)
{
    return count >= 64 ? ~0ull : ((1ull << count) - 1);
}

// The pattern of an integer field: its count bits in stream order, the first one highest.
inline UInt64 FieldPattern(UInt32 value, int numberOfBits)
{
    const int fullBytes = numberOfBits >> 3;
    const int rest = numberOfBits & 7;
    UInt64 pattern;
    switch (fullBytes)
    {
    case 0:
        pattern = 0;
        break;
    case 1:
        pattern = value & 0xFF;
        break;
    case 2:
        pattern = __builtin_bswap16((UInt16)value);
        break;
    case 3:
        pattern = __builtin_bswap32(value & 0xFFFFFF) >> 8;
        break;
    default:
        pattern = __builtin_bswap32(value);
        break;
    }
    if (rest != 0)
        pattern = (pattern << rest) | ((value >> (fullBytes * 8)) & LowMask(rest));
    return pattern;
}

inline UInt32 FieldValue(UInt64 pattern, int numberOfBits)
{
    const int fullBytes = numberOfBits >> 3;
    const int rest = numberOfBits & 7;
    UInt32 value = 0;
    if (rest != 0)
    {
        value = (UInt32)(pattern & LowMask(rest)) << (fullBytes * 8);
        pattern >>= rest;
    }
    switch (fullBytes)
    {
    case 0:
        break;
    case 1:
        value |= (UInt32)(pattern & 0xFF);
        break;
    case 2:
        value |= __builtin_bswap16((UInt16)pattern);
        break;
    case 3:
        value |= __builtin_bswap32((UInt32)pattern << 8);
        break;
    default:
        value |= __builtin_bswap32((UInt32)pattern);
        break;
    }
    return value;
}
} // namespace

BitStream::BitStream() : m_Data(nullptr), m_CapacityBytes(0), m_WriteOffset(0), m_ReadOffset(0), m_Owned(true)
{
}

BitStream::BitStream(UInt32 initialBytes) : BitStream()
{
    if (initialBytes > 0)
        MakeOwned(initialBytes + kSlackBytes);
}

BitStream::BitStream(const UInt8* data, UInt32 lengthInBytes, bool copyData) : BitStream()
{
    if (lengthInBytes > kMaximumBits / 8)
        lengthInBytes = (UInt32)(kMaximumBits / 8);
    if (copyData)
    {
        MakeOwned(lengthInBytes + kSlackBytes);
        if (lengthInBytes > 0)
            memcpy(m_Data, data, lengthInBytes);
    }
    else
    {
        m_Data = const_cast<UInt8*>(data);
        m_CapacityBytes = lengthInBytes;
        m_Owned = false;
    }
    m_WriteOffset = lengthInBytes * 8;
}

BitStream::~BitStream()
{
    if (m_Owned)
        free(m_Data);
}

BitStream::BitStream(BitStream&& other) noexcept
    : m_Data(other.m_Data), m_CapacityBytes(other.m_CapacityBytes), m_WriteOffset(other.m_WriteOffset),
      m_ReadOffset(other.m_ReadOffset), m_Owned(other.m_Owned)
{
    other.m_Data = nullptr;
    other.m_CapacityBytes = 0;
    other.m_WriteOffset = 0;
    other.m_ReadOffset = 0;
    other.m_Owned = true;
}

BitStream& BitStream::operator=(BitStream&& other) noexcept
{
    if (this != &other)
    {
        if (m_Owned)
            free(m_Data);
        m_Data = other.m_Data;
        m_CapacityBytes = other.m_CapacityBytes;
        m_WriteOffset = other.m_WriteOffset;
        m_ReadOffset = other.m_ReadOffset;
        m_Owned = other.m_Owned;
        other.m_Data = nullptr;
        other.m_CapacityBytes = 0;
        other.m_WriteOffset = 0;
        other.m_ReadOffset = 0;
        other.m_Owned = true;
    }
    return *this;
}

void BitStream::Reset()
{
    m_WriteOffset = 0;
    m_ReadOffset = 0;
    if (!m_Owned)
    {
        // Nothing borrowed is needed any more.
        m_Data = nullptr;
        m_CapacityBytes = 0;
        m_Owned = true;
    }
}

void BitStream::MakeOwned(UInt32 capacityBytes)
{
    UInt8* data = static_cast<UInt8*>(calloc(capacityBytes, 1));
    if (data == nullptr)
        FatalErrorStringAt("Out of memory growing a bit stream", "External/NetworkKit/BitStream.cpp", __LINE__);
    const UInt32 keep = GetNumberOfBytesUsed() < m_CapacityBytes ? GetNumberOfBytesUsed() : m_CapacityBytes;
    if (keep > 0)
        memcpy(data, m_Data, keep < capacityBytes ? keep : capacityBytes);
    if (m_Owned)
        free(m_Data);
    m_Data = data;
    m_CapacityBytes = capacityBytes;
    m_Owned = true;
}

bool BitStream::Reserve(UInt32 additionalBits)
{
    const UInt64 bits = (UInt64)m_WriteOffset + additionalBits;
    if (bits > kMaximumBits)
    {
        ErrorStringAt("A bit stream cannot grow beyond 512 MB; the write was dropped",
                      "External/NetworkKit/BitStream.cpp", __LINE__);
        return false;
    }
    const UInt64 needed = (bits + 7) / 8 + kSlackBytes;
    if (m_Owned && needed <= m_CapacityBytes)
        return true;
    UInt64 capacity = m_Owned ? (UInt64)m_CapacityBytes * 2 : needed;
    if (capacity < needed)
        capacity = needed;
    if (capacity < 64)
        capacity = 64;
    if (capacity > kMaximumBits / 8 + kSlackBytes)
        capacity = needed;
    MakeOwned((UInt32)capacity);
    return true;
}

UInt64 BitStream::LoadBigEndian64(UInt32 byteIndex) const
{
    UInt64 word = 0;
    if ((UInt64)byteIndex + 8 <= m_CapacityBytes)
        memcpy(&word, m_Data + byteIndex, 8);
    else if (byteIndex < m_CapacityBytes)
        memcpy(&word, m_Data + byteIndex, m_CapacityBytes - byteIndex);
    return __builtin_bswap64(word);
}

void BitStream::StoreBigEndian64(UInt32 byteIndex, UInt64 value)
{
    value = __builtin_bswap64(value);
    memcpy(m_Data + byteIndex, &value, 8);
}

// count <= 56: the field and the bits before it in its first byte fit one 64-bit word.
// Everything after the field in that word is cleared, so bits past the write cursor are
// always zero (the padding of the last byte never carries stale data).
void BitStream::AppendPattern(UInt64 pattern, int count)
{
    const UInt32 byteIndex = m_WriteOffset >> 3;
    const int shift = (int)(m_WriteOffset & 7);
    UInt64 word = LoadBigEndian64(byteIndex);
    const UInt64 keep = shift == 0 ? 0 : ~(~0ull >> shift);
    word = (word & keep) | ((pattern & LowMask(count)) << (64 - shift - count));
    StoreBigEndian64(byteIndex, word);
    m_WriteOffset += (UInt32)count;
}

UInt64 BitStream::PeekPattern(UInt32 offset, int count) const
{
    const UInt64 word = LoadBigEndian64(offset >> 3) << (offset & 7);
    return word >> (64 - count);
}

void BitStream::WriteBit(bool bit)
{
    if (!Reserve(1))
        return;
    AppendPattern(bit ? 1 : 0, 1);
}

void BitStream::WriteUInt(UInt32 value, int numberOfBits)
{
    if (numberOfBits <= 0)
        return;
    if (numberOfBits > 32)
        numberOfBits = 32;
    if (!Reserve((UInt32)numberOfBits))
        return;
    AppendPattern(FieldPattern(value, numberOfBits), numberOfBits);
}

void BitStream::WriteFloat(float value)
{
    UInt32 bits;
    memcpy(&bits, &value, 4);
    WriteUInt(bits, 32);
}

void BitStream::WriteBits(const UInt8* input, UInt32 numberOfBits, bool rightAlignedBits)
{
    if (numberOfBits == 0 || !Reserve(numberOfBits))
        return;
    UInt32 fullBytes = numberOfBits >> 3;
    const int rest = (int)(numberOfBits & 7);
    if ((m_WriteOffset & 7) == 0)
    {
        if (fullBytes > 0)
            memcpy(m_Data + (m_WriteOffset >> 3), input, fullBytes);
        m_WriteOffset += fullBytes * 8;
        input += fullBytes;
    }
    else
    {
        for (; fullBytes >= 4; fullBytes -= 4, input += 4)
        {
            UInt32 word;
            memcpy(&word, input, 4);
            AppendPattern(__builtin_bswap32(word), 32);
        }
        for (; fullBytes > 0; fullBytes--, input++)
            AppendPattern(*input, 8);
    }
    if (rest != 0)
    {
        const UInt8 last = *input;
        AppendPattern(rightAlignedBits ? (UInt64)(last & LowMask(rest)) : (UInt64)(last >> (8 - rest)), rest);
    }
}

void BitStream::WriteBytes(const void* input, UInt32 numberOfBytes)
{
    if ((UInt64)numberOfBytes * 8 > kMaximumBits)
    {
        ErrorStringAt("A bit stream cannot grow beyond 512 MB; the write was dropped",
                      "External/NetworkKit/BitStream.cpp", __LINE__);
        return;
    }
    WriteBits(static_cast<const UInt8*>(input), numberOfBytes * 8, true);
}

bool BitStream::WriteFrom(BitStream& source, UInt32 numberOfBits)
{
    Assert(&source != this);
    if (&source == this || source.GetNumberOfUnreadBits() < numberOfBits)
        return false;
    if (numberOfBits == 0)
        return true;
    if (!Reserve(numberOfBits))
        return false;
    UInt32 offset = source.m_ReadOffset;
    UInt32 left = numberOfBits;
    for (; left >= 32; left -= 32, offset += 32)
        AppendPattern(source.PeekPattern(offset, 32), 32);
    if (left > 0)
        AppendPattern(source.PeekPattern(offset, (int)left), (int)left);
    source.m_ReadOffset += numberOfBits;
    return true;
}

void BitStream::AlignWriteToByteBoundary()
{
    const UInt32 rest = m_WriteOffset & 7;
    if (rest != 0 && Reserve(8 - rest))
        AppendPattern(0, (int)(8 - rest));
}

void BitStream::SetWriteOffset(UInt32 bits)
{
    if (bits >= m_WriteOffset)
        return;
    if (!m_Owned)
        MakeOwned(GetNumberOfBytesUsed() + kSlackBytes);
    m_WriteOffset = bits;
    const UInt32 rest = bits & 7;
    if (rest != 0)
        m_Data[bits >> 3] &= (UInt8)(0xFF << (8 - rest));
}

bool BitStream::ReadBit(bool& bit)
{
    if (GetNumberOfUnreadBits() < 1)
        return false;
    bit = PeekPattern(m_ReadOffset, 1) != 0;
    m_ReadOffset++;
    return true;
}

bool BitStream::ReadUInt(UInt32& value, int numberOfBits)
{
    if (numberOfBits <= 0)
    {
        value = 0;
        return true;
    }
    if (numberOfBits > 32 || GetNumberOfUnreadBits() < (UInt32)numberOfBits)
        return false;
    value = FieldValue(PeekPattern(m_ReadOffset, numberOfBits), numberOfBits);
    m_ReadOffset += (UInt32)numberOfBits;
    return true;
}

bool BitStream::ReadUInt8(UInt8& value)
{
    UInt32 v;
    if (!ReadUInt(v, 8))
        return false;
    value = (UInt8)v;
    return true;
}

bool BitStream::ReadUInt16(UInt16& value)
{
    UInt32 v;
    if (!ReadUInt(v, 16))
        return false;
    value = (UInt16)v;
    return true;
}

bool BitStream::ReadInt32(SInt32& value)
{
    UInt32 v;
    if (!ReadUInt(v, 32))
        return false;
    value = (SInt32)v;
    return true;
}

bool BitStream::ReadFloat(float& value)
{
    UInt32 v;
    if (!ReadUInt(v, 32))
        return false;
    memcpy(&value, &v, 4);
    return true;
}

bool BitStream::ReadBits(UInt8* output, UInt32 numberOfBits, bool alignBitsToRight)
{
    if (GetNumberOfUnreadBits() < numberOfBits)
        return false;
    UInt32 fullBytes = numberOfBits >> 3;
    const int rest = (int)(numberOfBits & 7);
    if ((m_ReadOffset & 7) == 0)
    {
        if (fullBytes > 0)
            memcpy(output, m_Data + (m_ReadOffset >> 3), fullBytes);
        m_ReadOffset += fullBytes * 8;
        output += fullBytes;
    }
    else
    {
        for (; fullBytes >= 4; fullBytes -= 4, output += 4, m_ReadOffset += 32)
        {
            const UInt32 word = __builtin_bswap32((UInt32)PeekPattern(m_ReadOffset, 32));
            memcpy(output, &word, 4);
        }
        for (; fullBytes > 0; fullBytes--, output++, m_ReadOffset += 8)
            *output = (UInt8)PeekPattern(m_ReadOffset, 8);
    }
    if (rest != 0)
    {
        const UInt8 bits = (UInt8)PeekPattern(m_ReadOffset, rest);
        *output = alignBitsToRight ? bits : (UInt8)(bits << (8 - rest));
        m_ReadOffset += (UInt32)rest;
    }
    return true;
}

bool BitStream::ReadBytes(void* output, UInt32 numberOfBytes)
{
    if ((UInt64)numberOfBytes * 8 > GetNumberOfUnreadBits())
        return false;
    return ReadBits(static_cast<UInt8*>(output), numberOfBytes * 8, true);
}

bool BitStream::IgnoreBits(UInt32 numberOfBits)
{
    if (GetNumberOfUnreadBits() < numberOfBits)
        return false;
    m_ReadOffset += numberOfBits;
    return true;
}

void BitStream::AlignReadToByteBoundary()
{
    const UInt32 rest = m_ReadOffset & 7;
    if (rest != 0)
        m_ReadOffset += 8 - rest;
}
