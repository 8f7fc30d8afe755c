/*
 * Implements the physics kit's byte stream over one block of memory. The typed stores and reads
 * funnel into Store and Read, which copy raw bytes at two independent positions, so stored data
 * can be read back from its start without a rewind. Values carry no tags or padding, so reads must
 * follow the order and sizes of the stores.
 */
#include "Runtime/Dynamics/MemoryStream.h"

#include <cstring>

MemoryStream::MemoryStream(UInt8* buffer, UInt32 size) : m_Capacity(size)
{
    if (buffer != nullptr)
        m_Buffer = buffer;
    else
    {
        // Zeroed: what a read finds between the bytes stored and the capacity.
        m_Buffer = size > 0 ? new UInt8[size]() : nullptr;
        m_OwnsBuffer = true;
    }
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsBuffer)
        delete[] m_Buffer;
}

void MemoryStream::Read(void* destination, size_t size) const
{
    // The limit is the capacity, not the write position. A refused read does not advance, so a
    // smaller one may still succeed after it.
    if (m_ReadPosition + size > m_Capacity)
        return;
    memcpy(destination, m_Buffer + m_ReadPosition, size);
    m_ReadPosition += size;
}

void MemoryStream::Store(const void* source, size_t size)
{
    // Reaching the capacity exactly grows as well. With capacity 0, storing 4 bytes gives 4096 and
    // storing 5000 gives 10000; the added room is at least size, so one growth is enough.
    if (m_WritePosition + size >= m_Capacity)
    {
        // A caller's buffer is never written: the bytes move into one of the stream's own.
        const size_t capacity = m_Capacity + (size > 4096 ? 2 * size : 4096);
        UInt8* grown = new UInt8[capacity]();
        if (m_WritePosition > 0)
            memcpy(grown, m_Buffer, m_WritePosition);
        if (m_OwnsBuffer)
            delete[] m_Buffer;
        m_Buffer = grown;
        m_Capacity = capacity;
        m_OwnsBuffer = true;
    }
    if (size > 0)
        memcpy(m_Buffer + m_WritePosition, source, size);
    m_WritePosition += size;
}

namespace
{
template <class T> T ReadValue(const MemoryStream& stream)
{
    // Value-initialised, so a refused read yields 0 instead of an indeterminate value.
    T value{};
    stream.readBuffer(&value, sizeof(T));
    return value;
}
} // namespace

UInt8 MemoryStream::readByte() const
{
    return ReadValue<UInt8>(*this);
}
UInt16 MemoryStream::readWord() const
{
    return ReadValue<UInt16>(*this);
}
UInt32 MemoryStream::readDword() const
{
    return ReadValue<UInt32>(*this);
}
float MemoryStream::readFloat() const
{
    return ReadValue<float>(*this);
}
double MemoryStream::readDouble() const
{
    return ReadValue<double>(*this);
}
void MemoryStream::readBuffer(void* buffer, UInt32 size) const
{
    Read(buffer, size);
}

NxStream& MemoryStream::storeByte(UInt8 b)
{
    Store(&b, sizeof(b));
    return *this;
}
NxStream& MemoryStream::storeWord(UInt16 w)
{
    Store(&w, sizeof(w));
    return *this;
}
NxStream& MemoryStream::storeDword(UInt32 d)
{
    Store(&d, sizeof(d));
    return *this;
}
NxStream& MemoryStream::storeFloat(float f)
{
    Store(&f, sizeof(f));
    return *this;
}
NxStream& MemoryStream::storeDouble(double f)
{
    Store(&f, sizeof(f));
    return *this;
}
NxStream& MemoryStream::storeBuffer(const void* buffer, UInt32 size)
{
    Store(buffer, size);
    return *this;
}
