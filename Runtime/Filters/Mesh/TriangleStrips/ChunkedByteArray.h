#pragma once
// A growable byte buffer made of linked cells: data once written never moves, so an earlier
// value can be patched in place through a remembered address, and everything is copied
// exactly once into one contiguous buffer at the end (Collapse). Cells double in size, so
// growth never copies. Values are stored in the machine's byte order and never straddle
// two cells.
#include "Runtime/Utilities/BasicTypes.h"

class ChunkedByteArray
{
public:
    struct Cell
    {
        Cell* next;
        UInt8* data;
        SInt32 used;
        SInt32 capacity;
    };

    // With initial data, `capacity` bytes of it are copied into the first cell while its
    // used count stays 0, so that Read can walk them.
    explicit ChunkedByteArray(SInt32 capacity, const void* initialData = nullptr);
    ~ChunkedByteArray();
    ChunkedByteArray(const ChunkedByteArray&) = delete;
    ChunkedByteArray& operator=(const ChunkedByteArray&) = delete;

    // Binary stores; false only when a new cell could not be allocated.
    bool Store(UInt8 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(SInt8 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(UInt16 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(SInt16 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(UInt32 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(SInt32 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(float value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(UInt64 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(SInt64 value) { return StoreBytes(&value, sizeof(value)); }
    bool Store(double value) { return StoreBytes(&value, sizeof(value)); }

    // Text stores: a terminated string without its terminator (a line feed becomes
    // carriage return + line feed), one character, or a number formatted as text.
    void StoreASCII(const char* text);
    void StoreASCII(char character);
    void StoreASCII(float value);
    void StoreASCII(double value);
    void StoreASCII(UInt8 value);
    void StoreASCII(UInt16 value);
    void StoreASCII(UInt32 value);
    void StoreASCII(SInt16 value);
    void StoreASCII(SInt32 value);
    void StoreASCII(bool value);

    // Bits are collected first bit highest; every eighth stores the byte.
    void StoreBit(int bit);
    // Pads pending bits with zeros and stores the byte.
    void EndBits();

    // Remembers where the last value went; PopAddressAndStore overwrites it later.
    bool PushAddress();
    // With nothing remembered, nothing is written.
    void PopAddressAndStore(UInt8 value) { PopAndWrite(&value, sizeof(value)); }
    void PopAddressAndStore(UInt16 value) { PopAndWrite(&value, sizeof(value)); }
    void PopAddressAndStore(UInt32 value) { PopAndWrite(&value, sizeof(value)); }
    void PopAddressAndStore(UInt64 value) { PopAndWrite(&value, sizeof(value)); }

    // Reads at the current cell's used offset and moves past the value; false (and 0) when
    // the cell holds no further value of that size.
    bool Read(UInt8& value) { return ReadBytes(&value, sizeof(value)); }
    bool Read(UInt16& value) { return ReadBytes(&value, sizeof(value)); }
    bool Read(UInt32& value) { return ReadBytes(&value, sizeof(value)); }
    bool Read(float& value) { return ReadBytes(&value, sizeof(value)); }

    // The used bytes of all cells.
    UInt32 GetSize() const;

    // Copies every cell's used bytes back to back into `destination` (at least GetSize()
    // bytes), or without one into a buffer the array owns until the next such call or its
    // destruction; null when nothing was stored. Empties the address stack; the cells keep
    // their contents, so further stores append after them.
    UInt8* Collapse(UInt8* destination = nullptr);

    const Cell* GetFirstCell() const { return m_First; }
    const UInt8* GetLastAddress() const { return m_LastAddress; }

private:
    bool StoreBytes(const void* value, SInt32 size);
    void PopAndWrite(const void* value, size_t size);
    bool ReadBytes(void* value, SInt32 size);
    void StoreNumberText(const char* format, ...);

    Cell* m_Current;
    Cell* m_First;
    UInt8* m_Collapsed = nullptr;
    UInt8** m_Addresses = nullptr;
    UInt8* m_LastAddress;
    UInt16 m_AddressCount = 0;
    UInt16 m_AddressCapacity = 0;
    UInt8 m_BitCount = 0;
    UInt8 m_BitByte = 0;
};
