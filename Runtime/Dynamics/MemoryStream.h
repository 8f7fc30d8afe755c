#pragma once
// The byte stream that mesh cooking writes into and the kit reads its mesh back from. Stores
// always succeed: the buffer grows by 4096 bytes, or by twice a store larger than that. A read
// that would go past the capacity leaves its destination as it was.
#include <cstddef>

#include "External/PhysicsKit/NxPhysicsCallbacks.h"

class MemoryStream : public NxStream
{
public:
    // With a buffer: reads the caller's bytes without owning them (capacity = size). Without
    // one: allocates size bytes of its own.
    MemoryStream(UInt8* buffer, UInt32 size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    UInt8 readByte() const override;
    UInt16 readWord() const override;
    UInt32 readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, UInt32 size) const override;

    NxStream& storeByte(UInt8 b) override;
    NxStream& storeWord(UInt16 w) override;
    NxStream& storeDword(UInt32 d) override;
    NxStream& storeFloat(float f) override;
    NxStream& storeDouble(double f) override;
    NxStream& storeBuffer(const void* buffer, UInt32 size) override;

    size_t GetCapacity() const { return m_Capacity; }
    size_t GetWritePosition() const { return m_WritePosition; }
    size_t GetReadPosition() const { return m_ReadPosition; }
    const UInt8* GetBuffer() const { return m_Buffer; }

private:
    void Read(void* destination, size_t size) const;
    void Store(const void* source, size_t size);

    mutable size_t m_ReadPosition = 0;
    size_t m_WritePosition = 0;
    size_t m_Capacity = 0;
    UInt8* m_Buffer = nullptr;
    bool m_OwnsBuffer = false;
};
