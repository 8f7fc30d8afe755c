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
    void WriteBit(bool bit);
    void Write0() { WriteBit(false); }
    void Write1() { WriteBit(true); }
    // numberOfBits from input, byte by byte; the bits of a last partial byte are its low
    // bits when rightAlignedBits, its high bits otherwise.
    void WriteBits(const UInt8* input, UInt32 numberOfBits, bool rightAlignedBits = true);
    void WriteBytes(const void* input, UInt32 numberOfBytes);
    // The low numberOfBits (0-32) of value, in the integer bit order above.
    void WriteUInt(UInt32 value, int numberOfBits);
    void WriteUInt8(UInt8 value) { WriteUInt(value, 8); }
    void WriteUInt16(UInt16 value) { WriteUInt(value, 16); }
    void WriteUInt32(UInt32 value) { WriteUInt(value, 32); }
    void WriteInt32(SInt32 value) { WriteUInt((UInt32)value, 32); }
    // IEEE-754 single precision, its 32 bits as an integer.
    void WriteFloat(float value);
    // Copies the unread bits of another stream (numberOfBits of them) and advances its read
    // cursor; false, changing nothing, when it has fewer.
    bool WriteFrom(BitStream& source, UInt32 numberOfBits);
    void AlignWriteToByteBoundary();

    // ---- Reading ----
    bool ReadBit(bool& bit);
    // Fills (numberOfBits + 7) / 8 bytes; a last partial byte holds its bits low when
    // alignBitsToRight, high otherwise, and zeros in the rest.
    bool ReadBits(UInt8* output, UInt32 numberOfBits, bool alignBitsToRight = true);
    bool ReadBytes(void* output, UInt32 numberOfBytes);
    bool ReadUInt(UInt32& value, int numberOfBits);
    bool ReadUInt8(UInt8& value);
    bool ReadUInt16(UInt16& value);
    bool ReadUInt32(UInt32& value) { return ReadUInt(value, 32); }
    bool ReadInt32(SInt32& value);
    bool ReadFloat(float& value);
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
    bool Reserve(UInt32 additionalBits);
    void MakeOwned(UInt32 capacityBytes);
    void AppendPattern(UInt64 pattern, int count);
    UInt64 PeekPattern(UInt32 offset, int count) const;
    UInt64 LoadBigEndian64(UInt32 byteIndex) const;
    void StoreBigEndian64(UInt32 byteIndex, UInt64 value);

    UInt8* m_Data;
    UInt32 m_CapacityBytes; // bytes at m_Data that may be read (owned: allocated, with slack)
    UInt32 m_WriteOffset;
    UInt32 m_ReadOffset;
    bool m_Owned;
};
