/*
 * Moves values through the bit stream while walking two byte images side by side: the previous
 * state under m_PreviousCursor and the new one under m_NewStateCursor. In delta mode each value
 * kept in the image takes its old counterpart first, then passes the stream, then is stored, so
 * the cursors advance even when nothing changed. A non-null m_NewState is what selects delta mode.
 * Integers, and floats that are read or written in full, share SerializeExact; bools, strings and
 * delta-written floats have their own paths.
 */
#include "Runtime/Network/DeltaStateSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

// Assigning a fresh object resets cursors and flags, so one serializer can be used again. All
// three pointers are borrowed and must outlive the calls. previousData must not point into
// newState, because Store may resize that vector and move its bytes.
void DeltaStateSerializer::InitDelta(BitStream* stream, std::vector<UInt8>* newState, const UInt8* previousData,
                                     UInt32 previousSize, bool reading)
{
    *this = DeltaStateSerializer();
    m_Stream = stream;
    m_NewState = newState;
    m_Previous = previousData;
    // A null previous image counts as empty whatever size was given, so TakePrevious never reads
    // through null.
    m_PreviousSize = previousData != nullptr ? previousSize : 0;
    m_Reading = reading;
}

// m_NewState stays null, which makes Store do nothing and sends each method down its full-value
// path.
void DeltaStateSerializer::InitPlain(BitStream* stream, bool reading)
{
    *this = DeltaStateSerializer();
    m_Stream = stream;
    m_Reading = reading;
}

UInt32 DeltaStateSerializer::TakePrevious(int bytes)
{
    UInt32 value = 0;
    // A value that does not fit in the image reads as 0 as a whole, never in part. The cursor
    // moves on all the same: in a 6-byte image a second int needs bytes 4 to 7, gives 0 and leaves
    // the cursor at 8, so later values also read as 0.
    if (m_PreviousCursor + (size_t)bytes <= m_PreviousSize)
    {
        const UInt8* p = m_Previous + m_PreviousCursor;
        if (bytes == 4)
            value = (UInt32)p[0] | ((UInt32)p[1] << 8) | ((UInt32)p[2] << 16) | ((UInt32)p[3] << 24);
        else
            for (int i = 0; i < bytes; i++)
                value |= (UInt32)p[i] << (8 * i);
    }
    m_PreviousCursor += (size_t)bytes;
    return value;
}

std::string DeltaStateSerializer::TakePreviousString()
{
    if (m_PreviousCursor + 4 > m_PreviousSize)
        return std::string();
    const size_t length = TakePrevious(4);
    std::string value;
    // The length is compared by subtraction, so a huge one cannot overflow a sum; the check above
    // keeps the difference from going negative. A length beyond the image gives an empty string.
    if (length <= m_PreviousSize - m_PreviousCursor)
        value.assign(reinterpret_cast<const char*>(m_Previous + m_PreviousCursor), length);
    m_PreviousCursor += length;
    return value;
}

void DeltaStateSerializer::Store(const void* data, size_t bytes)
{
    if (m_NewState == nullptr)
        return;
    // Grows the buffer but never shrinks it, so bytes past GetNewStateSize may be left over from
    // earlier use.
    if (m_NewState->size() < m_NewStateCursor + bytes)
        m_NewState->resize(m_NewStateCursor + bytes);
    // An empty value may come with a null pointer, which memcpy must not be given.
    if (bytes > 0)
        memcpy(m_NewState->data() + m_NewStateCursor, data, bytes);
    m_NewStateCursor += bytes;
}

// Handles at most 4 bytes, the size of the local buffer. Lowest byte first, as TakePrevious
// expects: 0x1234 in two bytes is 34 12.
void DeltaStateSerializer::StoreUInt(UInt32 value, int bytes)
{
    UInt8 little[4];
    for (int i = 0; i < bytes; i++)
        little[i] = (UInt8)(value >> (8 * i));
    Store(little, (size_t)bytes);
}

// Bytes, shorts and ints: their bits and image bytes are those of the value's width.
void DeltaStateSerializer::SerializeExact(UInt32& value, int bytes)
{
    const int bits = bytes * 8;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Two bytes give 16 bits
    // and the mask 0xFFFF.
    const UInt32 mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    if (m_NewState == nullptr)
    {
        if (m_Reading)
        {
            UInt32 read;
            if (m_Stream->ReadUInt(read, bits))
                value = read;
            else
                m_Ok = false;
        }
        else
        {
            m_Stream->WriteUInt(value, bits);
            m_Written = true;
        }
        return;
    }
    // Taken before any branch, so the cursor advances on every path.
    const UInt32 previous = TakePrevious(bytes);
    if (m_Reading)
    {
        bool changed;
        if (!m_Stream->ReadBit(changed))
        {
            m_Ok = false;
            // Without the changed bit the previous value is used; if the bit came but the value
            // did not, the caller's value stays. Both clear m_Ok for good.
            value = previous;
        }
        else if (changed)
        {
            UInt32 read;
            if (m_Stream->ReadUInt(read, bits))
                value = read;
            else
                m_Ok = false;
        }
        else
        {
            value = previous;
        }
    }
    else if ((value & mask) == previous)
    {
        // An unchanged short costs 1 bit, a changed one 17. m_Written stays as it was, since a run
        // of unchanged marks alone is nothing the peer must receive.
        m_Stream->Write0();
    }
    else
    {
        m_Stream->Write1();
        m_Stream->WriteUInt(value, bits);
        m_Written = true;
    }
    StoreUInt(value, bytes);
}

void DeltaStateSerializer::SerializeByte(UInt8& value)
{
    UInt32 v = value;
    SerializeExact(v, 1);
    value = (UInt8)v;
}

void DeltaStateSerializer::SerializeShort(SInt16& value)
{
    // Going through UInt16 keeps the sign from spreading: -1 becomes 0x0000FFFF, the form a
    // two-byte previous value has.
    UInt32 v = (UInt16)value;
    SerializeExact(v, 2);
    value = (SInt16)(UInt16)v;
}

void DeltaStateSerializer::SerializeInt(SInt32& value)
{
    UInt32 v = (UInt32)value;
    SerializeExact(v, 4);
    value = (SInt32)v;
}

void DeltaStateSerializer::SerializeFloat(float& value, float tolerance)
{
    // Reading, and writing in full, go by the float's 32 bits as an exact value.
    if (m_Reading || m_NewState == nullptr)
    {
        UInt32 bits;
        memcpy(&bits, &value, 4);
        SerializeExact(bits, 4);
        memcpy(&value, &bits, 4);
        return;
    }
    const UInt32 previousBits = TakePrevious(4);
    float previous;
    memcpy(&previous, &previousBits, 4);
    // A NaN difference is not below the tolerance: it counts as changed.
    if (std::fabs(value - previous) < tolerance)
    {
        m_Stream->Write0();
        // The image keeps what the peer has, not the caller's value. With tolerance 0.1 and 1.0 at
        // the peer, 1.06 is not sent and 1.0 is stored; a later 1.12 differs by 0.12 and is sent.
        Store(&previous, 4);
    }
    else
    {
        m_Stream->Write1();
        m_Stream->WriteFloat(value);
        Store(&value, 4);
        m_Written = true;
    }
}

// Each component has its own changed bit in delta mode: with only x changed, that is 33 + 1 + 1 =
// 35 bits.
void DeltaStateSerializer::SerializeVector3(Vector3f& value, float tolerance)
{
    SerializeFloat(value.x, tolerance);
    SerializeFloat(value.y, tolerance);
    SerializeFloat(value.z, tolerance);
}

void DeltaStateSerializer::SerializeQuaternion(Quaternionf& value, float tolerance)
{
    SerializeFloat(value.x, tolerance);
    SerializeFloat(value.y, tolerance);
    SerializeFloat(value.z, tolerance);
    SerializeFloat(value.w, tolerance);
}

void DeltaStateSerializer::SerializeBool(UInt8& value)
{
    if (m_NewState != nullptr)
    {
        // The value itself is the one bit, so there is no changed bit. The previous byte is taken
        // to keep the cursor in step and to decide m_Written.
        const UInt32 previous = TakePrevious(1);
        if (!m_Reading && (value != 0) != (previous != 0))
            m_Written = true;
    }
    else if (!m_Reading)
    {
        m_Written = true;
    }
    if (m_Reading)
    {
        bool bit;
        if (m_Stream->ReadBit(bit))
            value = bit ? 1 : 0;
        else
            m_Ok = false;
    }
    else
    {
        m_Stream->WriteBit(value != 0);
    }
    // Stored as 0 or 1, so a writer's 5 and the reader's 1 give the same image byte.
    const UInt8 stored = value != 0 ? 1 : 0;
    Store(&stored, 1);
}

void DeltaStateSerializer::SerializeBool(bool& value)
{
    UInt8 byte = value ? 1 : 0;
    SerializeBool(byte);
    value = byte != 0;
}

void DeltaStateSerializer::SerializeString(std::string& value)
{
    if (m_NewState == nullptr)
    {
        if (m_Reading)
        {
            // A failed decode clears the text but leaves m_Ok as it is.
            if (!StringCompressor::DecodeString(value, kStringLimit, *m_Stream))
                value.clear();
        }
        else
        {
            StringCompressor::EncodeString(value, kStringLimit, *m_Stream);
            m_Written = true;
        }
        return;
    }
    const std::string previous = TakePreviousString();
    if (m_Reading)
    {
        bool changed = false;
        std::string decoded;
        // Decoded into a separate string, so a failed decode cannot leave half a text in value. A
        // missing bit, a clear bit and a failed decode all end with the previous text.
        if (m_Stream->ReadBit(changed) && changed && StringCompressor::DecodeString(decoded, kStringLimit, *m_Stream))
            value.swap(decoded);
        else
            value = previous;
    }
    else
    {
        // The peer keeps what travels; so does the image.
        const size_t travels =
            CutTextAtCharacterBoundary(value.data(), (UInt32)std::min<size_t>(value.size(), kStringLimit),
                                       kStringLimit - 1);
        // Only the part that travels is compared: a 5000-byte text that differs from the last one
        // only after the cut counts as unchanged.
        if (travels == previous.size() && memcmp(value.data(), previous.data(), travels) == 0)
        {
            m_Stream->Write0();
        }
        else
        {
            m_Stream->Write1();
            StringCompressor::EncodeString(value, kStringLimit, *m_Stream);
            m_Written = true;
        }
        StoreUInt((UInt32)travels, 4);
        Store(value.data(), travels);
        return;
    }
    // Reached only when reading; the writer has stored its cut text and returned.
    StoreUInt((UInt32)value.size(), 4);
    Store(value.data(), value.size());
}

// With no previous bytes to compare, this marks the stream as written in both modes, even for
// repeated data.
void DeltaStateSerializer::SerializeBytes(void* data, UInt32 length)
{
    if (m_Reading)
    {
        if (!m_Stream->ReadBytes(data, length))
            m_Ok = false;
    }
    else
    {
        m_Stream->WriteBytes(data, length);
        m_Written = true;
    }
}

void DeltaStateSerializer::SerializeViewID(NetworkViewID& value)
{
    if (m_Reading)
    {
        if (!value.Read(*m_Stream))
            m_Ok = false;
    }
    else
    {
        value.Write(*m_Stream);
        m_Written = true;
    }
}
