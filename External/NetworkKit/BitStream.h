#pragma once
// A stream of bits: written at the write cursor, read at the read cursor, both counted in
// bits. Bits fill each byte from its most significant bit down.
//
// Integers go in one bit order everywhere (engine messages, parameter blocks, the kit's own
// headers): the value's bytes in little-endian order, each full byte most significant bit
// first, then the low bits of a last partial byte, most significant of them first. A 14-bit
// 0x1234 is the 8 bits of 0x34, then the low 6 bits of 0x12.
//
// A read that asks for more bits than remain returns false and changes nothing: neither
// the read cursor nor the caller's output.
#include <cstring>

#include "Runtime/Utilities/BasicTypes.h"

class BitStream
{
public:
    BitStream();
    explicit BitStream(UInt32 initialBytes);
    // A stream to read the given bytes. Without a copy it borrows them (they must outlive
    // it) until its first write, which takes a copy.
    BitStream(const UInt8* data, UInt32 lengthInBytes, bool copyData);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;
    BitStream(BitStream&& other) noexcept;
    BitStream& operator=(BitStream&& other) noexcept;

    // Empties the stream (both cursors 0); the buffer is kept for reuse.
    void Reset();
    void ResetReadPointer() { m_ReadOffset = 0; }
    void ResetWritePointer() { m_WriteOffset = 0; }

    // ---- Writing (the stream grows as needed) ----
    inline void WriteBit(bool bit);
    void Write0() { WriteBit(false); }
    void Write1() { WriteBit(true); }
    // numberOfBits from input, byte by byte; the bits of a last partial byte are its low
    // bits when rightAlignedBits, its high bits otherwise.
    void WriteBits(const UInt8* input, UInt32 numberOfBits, bool rightAlignedBits = true);
    void WriteBytes(const void* input, UInt32 numberOfBytes);
    // The low numberOfBits (0-32) of value, in the integer bit order above.
    inline void WriteUInt(UInt32 value, int numberOfBits);
    void WriteUInt8(UInt8 value) { WriteUInt(value, 8); }
    void WriteUInt16(UInt16 value) { WriteUInt(value, 16); }
    void WriteUInt32(UInt32 value) { WriteUInt(value, 32); }
    void WriteInt32(SInt32 value) { WriteUInt((UInt32)value, 32); }
    // IEEE-754 single precision, its 32 bits as an integer.
    void WriteFloat(float value)
    {
        UInt32 bits;
        memcpy(&bits, &value, 4);
        WriteUInt(bits, 32);
    }
    // Copies the unread bits of another stream (numberOfBits of them) and advances its read
    // cursor; false, changing nothing, when it has fewer.
    bool WriteFrom(BitStream& source, UInt32 numberOfBits);
    void AlignWriteToByteBoundary();

    // ---- Reading ----
    inline bool ReadBit(bool& bit);
    // Fills (numberOfBits + 7) / 8 bytes; a last partial byte holds its bits low when
    // alignBitsToRight, high otherwise, and zeros in the rest.
    bool ReadBits(UInt8* output, UInt32 numberOfBits, bool alignBitsToRight = true);
    bool ReadBytes(void* output, UInt32 numberOfBytes);
    inline bool ReadUInt(UInt32& value, int numberOfBits);
    bool ReadUInt8(UInt8& value);
    bool ReadUInt16(UInt16& value);
    bool ReadUInt32(UInt32& value) { return ReadUInt(value, 32); }
    bool ReadInt32(SInt32& value);
    bool ReadFloat(float& value)
    {
        UInt32 bits;
        if (!ReadUInt(bits, 32))
            return false;
        memcpy(&value, &bits, 4);
        return true;
    }
    bool IgnoreBits(UInt32 numberOfBits);
    void AlignReadToByteBoundary();

    // ---- Cursors and contents ----
    UInt32 GetNumberOfBitsUsed() const { return m_WriteOffset; }
    UInt32 GetNumberOfBytesUsed() const { return (m_WriteOffset + 7) >> 3; }
    UInt32 GetWriteOffset() const { return m_WriteOffset; }
    // Moves the write cursor back (or forward over bits already written); the bits after it
    // are overwritten by the next writes.
    void SetWriteOffset(UInt32 bits);
    UInt32 GetReadOffset() const { return m_ReadOffset; }
    // A read cursor beyond the written bits makes every further read fail.
    void SetReadOffset(UInt32 bits) { m_ReadOffset = bits; }
    UInt32 GetNumberOfUnreadBits() const { return m_ReadOffset < m_WriteOffset ? m_WriteOffset - m_ReadOffset : 0; }
    const UInt8* GetData() const { return m_Data; }

private:
    // Owned buffers keep this many bytes after the last used one, so that a bit field is
    // inserted with one 64-bit load and store.
    enum
    {
        kSlackBytes = 8
    };

    // Whether up to 32 more bits fit without growing.
    bool HasRoomFor(UInt32 bits) const
    {
        return m_Owned && (((UInt64)m_WriteOffset + bits + 7) >> 3) + kSlackBytes <= m_CapacityBytes;
    }
    bool Reserve(UInt32 additionalBits);
    void MakeOwned(UInt32 capacityBytes);
    inline void AppendPattern(UInt64 pattern, int count);
    inline UInt64 PeekPattern(UInt32 offset, int count) const;
    inline UInt64 LoadBigEndian64(UInt32 byteIndex) const;
    inline void StoreBigEndian64(UInt32 byteIndex, UInt64 value);
    static inline UInt64 FieldPattern(UInt32 value, int numberOfBits);
    static inline UInt32 FieldValue(UInt64 pattern, int numberOfBits);

    UInt8* m_Data;
    UInt32 m_CapacityBytes; // bytes at m_Data that may be read (owned: allocated, with slack)
    UInt32 m_WriteOffset;
    UInt32 m_ReadOffset;
    bool m_Owned;
};

// ---- The per-field paths, inline: state messages are made of many small fields ----

inline UInt64 BitStream::FieldPattern(UInt32 value, int numberOfBits)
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
        pattern = (pattern << rest) | ((value >> (fullBytes * 8)) & ((1u << rest) - 1));
    return pattern;
}

inline UInt32 BitStream::FieldValue(UInt64 pattern, int numberOfBits)
{
    const int fullBytes = numberOfBits >> 3;
    const int rest = numberOfBits & 7;
    UInt32 value = 0;
    if (rest != 0)
    {
        value = (UInt32)(pattern & ((1u << rest) - 1)) << (fullBytes * 8);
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

inline UInt64 BitStream::LoadBigEndian64(UInt32 byteIndex) const
{
    UInt64 word = 0;
    if ((UInt64)byteIndex + 8 <= m_CapacityBytes)
        memcpy(&word, m_Data + byteIndex, 8);
    else if (byteIndex < m_CapacityBytes)
        memcpy(&word, m_Data + byteIndex, m_CapacityBytes - byteIndex);
    return __builtin_bswap64(word);
}

inline void BitStream::StoreBigEndian64(UInt32 byteIndex, UInt64 value)
{
    value = __builtin_bswap64(value);
    memcpy(m_Data + byteIndex, &value, 8);
}

// count <= 56: the field and the bits before it in its first byte fit one 64-bit word.
// Everything after the field in that word is cleared, so bits past the write cursor are
// always zero (the padding of the last byte never carries stale data).
inline void BitStream::AppendPattern(UInt64 pattern, int count)
{
    const UInt32 byteIndex = m_WriteOffset >> 3;
    const int shift = (int)(m_WriteOffset & 7);
    UInt64 word = LoadBigEndian64(byteIndex);
    const UInt64 keep = shift == 0 ? 0 : ~(~0ull >> shift);
    const UInt64 field = count >= 64 ? pattern : (pattern & ((1ull << count) - 1));
    word = (word & keep) | (field << (64 - shift - count));
    StoreBigEndian64(byteIndex, word);
    m_WriteOffset += (UInt32)count;
}

inline UInt64 BitStream::PeekPattern(UInt32 offset, int count) const
{
    const UInt64 word = LoadBigEndian64(offset >> 3) << (offset & 7);
    return word >> (64 - count);
}

inline void BitStream::WriteBit(bool bit)
{
    if (!HasRoomFor(1) && !Reserve(1))
        return;
    AppendPattern(bit ? 1 : 0, 1);
}

inline void BitStream::WriteUInt(UInt32 value, int numberOfBits)
{
    if (numberOfBits <= 0)
        return;
    if (numberOfBits > 32)
        numberOfBits = 32;
    if (!HasRoomFor((UInt32)numberOfBits) && !Reserve((UInt32)numberOfBits))
        return;
    AppendPattern(FieldPattern(value, numberOfBits), numberOfBits);
}

inline bool BitStream::ReadBit(bool& bit)
{
    if (m_ReadOffset >= m_WriteOffset)
        return false;
    bit = ((m_Data[m_ReadOffset >> 3] >> (7 - (m_ReadOffset & 7))) & 1) != 0;
    m_ReadOffset++;
    return true;
}

inline bool BitStream::ReadUInt(UInt32& value, int numberOfBits)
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
