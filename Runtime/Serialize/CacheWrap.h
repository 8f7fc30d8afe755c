#pragma once
// Serialized data is read and written through a block cache: a byte stream presented as
// numbered blocks of fixed size that are pinned while used. A cursor keeps exactly one block
// pinned so that the transfer functors move small values with one bounds test and a copy;
// only a value that crosses the end of the pinned block takes a slow path.
#include <cstring>
#include <string>

#include "Runtime/Utilities/BasicTypes.h"

class CacheBase
{
public:
    virtual ~CacheBase() {}

    // Pins 'block' and returns its first byte, the end of its valid data and the end of its
    // storage (always start + block size). Valid data never ends before the start: a block
    // past the end of the stream has start == end. Addresses stay valid until the unlock.
    virtual void LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool reading) = 0;
    virtual void UnlockCacheBlock(SInt32 block) = 0;
    virtual void SetFileLength(SInt32 length) = 0;
    virtual SInt32 GetFileSize() const = 0;
    // Up to this length whole blocks may be read with DirectRead.
    virtual SInt32 GetDirectReadLimit() const = 0;
    virtual void DirectRead(void* destination, SInt32 position, SInt32 size) = 0;
    virtual void DirectWrite(const void* source, SInt32 position, SInt32 size) = 0;
    virtual SInt32 GetCacheBlockSize() const = 0;
    virtual std::string GetPathName() const = 0;
};

// The first line of every report of a damaged file: it names the file and says what to do.
// Neither a file of the player's installation (the built-in resources) nor one of the game's
// may be removed: the report says whose files are damaged ("MemoryStream" gets no advice).
std::string CorruptedFileMessage(const std::string& pathName);
// The path of the file that belongs to the player's installation; empty for none.
void SetInstallationFilePath(const std::string& pathName);

// The cursor. Readers and writers share one record; m_IsReading tells the role.
class CacheWrapReader
{
public:
    UInt8* m_Cursor = nullptr;     // next byte, inside the pinned block
    UInt8* m_BlockStart = nullptr; // first byte of the pinned block
    UInt8* m_BlockEnd = nullptr;   // end of the pinned block's valid data (bound for reading)
    UInt8* m_BlockLimit = nullptr; // end of the pinned block's storage (bound for writing)
    SInt32 m_Block = -1;           // pinned block, -1 when none
    SInt32 m_BlockSize = 0;
    CacheBase* m_Cacher = nullptr;
    SInt32 m_IsReading = 1;
    // Set by the first corruption report: a damaged stream is reported once, and readers
    // stop walking containers through it.
    mutable bool m_Corrupted = false;

    CacheWrapReader() = default;
    CacheWrapReader(const CacheWrapReader&) = delete;
    CacheWrapReader& operator=(const CacheWrapReader&) = delete;
    // A cursor left pinned (End not called) releases its block.
    ~CacheWrapReader();

    void Init(CacheBase& cacher, SInt32 position, SInt32 size, bool reading);
    void InitFrom(const CacheWrapReader& other, SInt32 position, bool reading);
    void SetPosition(SInt32 position);
    SInt32 GetPosition() const
    {
        return (SInt32)((m_Cursor - m_BlockStart) + (SInt64)m_Block * m_BlockSize);
    }
    // Reports a corrupted stream for a negative position or size, or a read past the end
    // (only the first time for this cursor). Returns false when the position is bad.
    bool CheckPosition(SInt32 position, SInt32 size) const;
    CacheBase* GetCacher() const { return m_Cacher; }

    // Small values: one comparison and one copy while the value lies in the pinned block.
    void Read(void* destination, SInt32 size)
    {
        if (size >= 0 && size <= m_BlockEnd - m_Cursor)
        {
            std::memcpy(destination, m_Cursor, (size_t)size);
            m_Cursor += size;
        }
        else
            ReadSlow(destination, size);
    }
    void Write(const void* source, SInt32 size)
    {
        if (size >= 0 && size <= m_BlockLimit - m_Cursor)
        {
            std::memcpy(m_Cursor, source, (size_t)size);
            m_Cursor += size;
        }
        else
            WriteBytes(source, size);
    }
    template <class T> void Read(T& value) { Read(&value, (SInt32)sizeof(T)); }
    template <class T> void Write(const T& value) { Write(&value, (SInt32)sizeof(T)); }

    // A value crossing the end of the pinned block. Bytes that lie outside the stream's data
    // are reported and delivered as zeros.
    void ReadSlow(void* destination, SInt32 size);
    // Bulk read: whole blocks go straight from the cacher into the destination.
    void ReadBytes(void* destination, SInt32 size);
    void WriteSlow(const void* source, SInt32 size);
    // Bulk write in chunks of at most one block.
    void WriteBytes(const void* source, SInt32 size);

    // Releases the pin and returns the final position. A writer sets the stream's length
    // when it wrote past it, or empties the stream when it wrote nothing.
    SInt32 End();

private:
    bool IsPlaced() const;
    bool BeginSlowRead(void* destination, SInt32 size);
    void PinBlock(SInt32 block);
    void MoveTo(SInt64 position);
    void CopyOut(void* destination, SInt32 size);
    void CopyIn(const void* source, SInt32 size);
};

// Readers and writers are the same record; the role is chosen at Init.
typedef CacheWrapReader CacheWrapWriter;

// Whole-range copies without a cursor. Bytes beyond the stream's data are not written.
void ReadFromCache(CacheBase& cacher, void* destination, SInt32 position, SInt32 size);
void WriteToCache(CacheBase& cacher, const void* source, SInt32 position, SInt32 size);
