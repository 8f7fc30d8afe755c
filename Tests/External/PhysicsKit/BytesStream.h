/*
 * Appends values to one growing byte vector and reads them back from the front, as raw copies in
 * the machine's own byte order. Storing and reading keep separate places, so one object can be
 * filled and then handed over for reading.
 */
#pragma once
// Cooked mesh bytes in memory for the physics kit's tests and benchmark; reads past the end
// give zeros.
#include <cstring>
#include <vector>

#include "External/PhysicsKit/NxPhysicsCallbacks.h"

namespace kittest
{
class BytesStream : public NxStream
{
public:
    std::vector<UInt8> bytes;
    // Mutable because the read methods are const yet must advance it; set it to 0 to read the same
    // bytes again.
    mutable size_t position = 0;

    UInt8 readByte() const override { return Read<UInt8>(); }
    UInt16 readWord() const override { return Read<UInt16>(); }
    UInt32 readDword() const override { return Read<UInt32>(); }
    float readFloat() const override { return Read<float>(); }
    double readDouble() const override { return Read<double>(); }
    void readBuffer(void* buffer, UInt32 size) const override
    {
        for (UInt32 i = 0; i < size; i++)
            static_cast<UInt8*>(buffer)[i] = readByte();
    }
    NxStream& storeByte(UInt8 b) override { return Store(b); }
    NxStream& storeWord(UInt16 w) override { return Store(w); }
    NxStream& storeDword(UInt32 d) override { return Store(d); }
    NxStream& storeFloat(float f) override { return Store(f); }
    NxStream& storeDouble(double f) override { return Store(f); }
    NxStream& storeBuffer(const void* buffer, UInt32 size) override
    {
        bytes.insert(bytes.end(), static_cast<const UInt8*>(buffer), static_cast<const UInt8*>(buffer) + size);
        return *this;
    }

private:
    template <class T> T Read() const
    {
        T value{};
        if (position + sizeof(T) <= bytes.size())
            memcpy(&value, bytes.data() + position, sizeof(T));
        // Advances even when too few bytes were left: with 3 remaining, a dword read gives 0, not
        // a partial value, and later reads give zeros too.
        position += sizeof(T);
        return value;
    }
    template <class T> NxStream& Store(T value)
    {
        const UInt8* p = reinterpret_cast<const UInt8*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
};
} // namespace kittest
