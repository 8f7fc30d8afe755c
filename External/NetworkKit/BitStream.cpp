/*
 * Keeps a growable bit buffer with separate write and read cursors. Writers make room first,
 * through HasRoomFor or Reserve, then merge their bits with AppendPattern or copy whole bytes when
 * aligned; readers check the unread count before they fetch and move the read cursor. A buffer
 * that is not owned is replaced by a private copy in MakeOwned before anything is stored in it.
 * Growth past the bit limit drops the write and leaves the stream as it was.
 */
#include "External/NetworkKit/BitStream.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Cursors are 32-bit bit counts; a stream stops growing well before they would wrap.
constexpr UInt64 kMaximumBits = 0xFFFFFFFFull - 64 * 8;

inline UInt64 LowMask(int count)
{
    return count >= 64 ? ~0ull : ((1ull << count) - 1);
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
    // Clamped so that the length times 8 still fits the 32-bit write cursor set below.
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
        // The const is cast away only to share the member: paths that store bytes check m_Owned
        // first and switch to a copy.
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
    // The source becomes an empty owned stream, so its destructor frees a null pointer and it can
    // be written again.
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

// Swaps in a zeroed buffer holding the bytes written so far. The old one is copied before it is
// freed, and freed only when owned; the cursors stay as they are.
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
    // A borrowed buffer never qualifies, whatever its size, because it must not be written to.
    if (m_Owned && needed <= m_CapacityBytes)
        return true;
    // Doubling keeps the copying rare over many small writes. An empty stream asked for 1 bit
    // needs 1 + 8 = 9 bytes and gets 64; that holds 56 bytes of data, and the 57th needs 65, so
    // the buffer grows to 128.
    UInt64 capacity = m_Owned ? (UInt64)m_CapacityBytes * 2 : needed;
    if (capacity < needed)
        capacity = needed;
    if (capacity < 64)
        capacity = 64;
    // Near the limit doubling would overshoot, so only the exact need is allocated.
    if (capacity > kMaximumBits / 8 + kSlackBytes)
        capacity = needed;
    MakeOwned((UInt32)capacity);
    return true;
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
        // Off a byte boundary each piece has to be shifted into place. The swap puts the first
        // input byte on top of the pattern, and 32 bits plus a shift of up to 7 stay within
        // AppendPattern's 56.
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
        // For 3 remaining bits, 0x05 right-aligned and 0xA0 left-aligned both append 101.
        const UInt8 last = *input;
        AppendPattern(rightAlignedBits ? (UInt64)(last & LowMask(rest)) : (UInt64)(last >> (8 - rest)), rest);
    }
}

void BitStream::WriteBytes(const void* input, UInt32 numberOfBytes)
{
    // Checked before the 32-bit multiplication below, where 0x20000000 bytes would wrap to 0 bits
    // and be dropped without a message.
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
    // Raw patterns are copied without the integer byte swap, so the bits keep their order at any
    // alignment. 70 bits go as 32, 32 and 6.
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
    // Must run while the old cursor stands, since MakeOwned copies only the bytes that cursor
    // covers, and before the masking below writes to the buffer.
    if (!m_Owned)
        MakeOwned(GetNumberOfBytesUsed() + kSlackBytes);
    m_WriteOffset = bits;
    // Cutting to 13 bits keeps the top 5 of byte 1 (mask 0xF8), so the padding of the last byte is
    // zero.
    const UInt32 rest = bits & 7;
    if (rest != 0)
        m_Data[bits >> 3] &= (UInt8)(0xFF << (8 - rest));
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
            // Swapped back so that the earliest bits land in the first output byte.
            const UInt32 word = __builtin_bswap32((UInt32)PeekPattern(m_ReadOffset, 32));
            memcpy(output, &word, 4);
        }
        for (; fullBytes > 0; fullBytes--, output++, m_ReadOffset += 8)
            *output = (UInt8)PeekPattern(m_ReadOffset, 8);
    }
    if (rest != 0)
    {
        // The pattern comes right-aligned with zeros above it: the bits 101 are stored as 0x05, or
        // as 0xA0 when left-aligned.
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
    // This can step past the write cursor, for instance from 13 to 16 when 13 bits were written;
    // the unread count is then 0 and reads fail.
    const UInt32 rest = m_ReadOffset & 7;
    if (rest != 0)
        m_ReadOffset += 8 - rest;
}
