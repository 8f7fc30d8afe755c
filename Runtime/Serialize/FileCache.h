#pragma once
// A data file on disk read through a few cached blocks. The operating-system handles of all
// such files share one process-wide table of five open files, so any number of data files
// can be open while at most five hold a descriptor.
#include <map>
#include <memory>

#include "Runtime/Serialize/CacheWrap.h"

class File;

class FileCacherRead : public CacheBase
{
public:
    enum { kOpenFileSlots = 5 };

    struct CacheBlock
    {
        std::unique_ptr<UInt8[]> data;
        SInt32 block = 0;
        SInt32 lockCount = 0;
        UInt32 lastAccess = 0;
    };

    FileCacherRead(const std::string& path, SInt32 blockSize, SInt32 maxCachedBlocks);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    void LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool reading) override;
    void UnlockCacheBlock(SInt32 block) override;
    void SetFileLength(SInt32 length) override;
    SInt32 GetFileSize() const override { return m_FileSize; }
    SInt32 GetDirectReadLimit() const override { return m_FileSize; }
    void DirectRead(void* destination, SInt32 position, SInt32 size) override;
    void DirectWrite(const void*, SInt32, SInt32) override {}
    SInt32 GetCacheBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }

    // Whether this file currently holds one of the open-file slots.
    bool HoldsOpenFileSlot() const;
    // Slots of the process-wide table that hold a file now.
    static int CountUsedOpenFileSlots();

    std::map<SInt32, CacheBlock> m_Blocks;
    SInt32 m_BlockSize;
    SInt32 m_MaxCachedBlocks;
    SInt32 m_FileSize;
    UInt32 m_AccessCounter;
    std::string m_Path;
    std::unique_ptr<File> m_File;

private:
    void EvictOne();
    // Reads through the open-file table, taking a slot (and the least recently used file's
    // handle) when this file holds none.
    void ReadThroughOpenFileTable(void* destination, SInt32 position, SInt32 size);
};
