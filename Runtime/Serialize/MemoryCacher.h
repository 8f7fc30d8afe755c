#pragma once
// Block caches over memory: a read-only image of a file, and a growable byte vector used to
// serialize objects in memory.
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"

// A read-only image in memory, in blocks of 4096 bytes. The image is not owned.
class MemoryCacherRead : public CacheBase
{
public:
    enum { kBlockSize = 4096 };

    MemoryCacherRead(const void* memory, SInt32 size);

    void LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool reading) override;
    void UnlockCacheBlock(SInt32) override {}
    void SetFileLength(SInt32) override {}
    SInt32 GetFileSize() const override { return m_Size; }
    SInt32 GetDirectReadLimit() const override { return m_Size; }
    void DirectRead(void* destination, SInt32 position, SInt32 size) override;
    void DirectWrite(const void*, SInt32, SInt32) override {}
    SInt32 GetCacheBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "none"; }

    const UInt8* m_Memory;
    SInt32 m_Size;
};

// A byte vector read and written in blocks of 256 bytes. Locking a block for writing grows
// the vector to cover it; m_Length is the logical length of the data. The vector is not owned.
class MemoryCacher : public CacheBase
{
public:
    enum { kBlockSize = 256 };

    explicit MemoryCacher(std::vector<UInt8>& buffer);

    void LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool reading) override;
    void UnlockCacheBlock(SInt32) override { m_LockCount--; }
    void SetFileLength(SInt32 length) override;
    SInt32 GetFileSize() const override { return m_Length; }
    SInt32 GetDirectReadLimit() const override { return m_Length; }
    void DirectRead(void* destination, SInt32 position, SInt32 size) override;
    void DirectWrite(const void* source, SInt32 position, SInt32 size) override;
    SInt32 GetCacheBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    std::vector<UInt8>* m_Buffer;
    SInt32 m_Length;
    SInt32 m_LockCount;
};
