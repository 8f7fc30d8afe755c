/*
 * Reads a file through a cache of fixed-size blocks while only a few files stay open at once.
 * LockCacheBlock finds or loads a block and counts its pins; unpinned blocks stay cached until
 * EvictOne removes the one least recently locked. Block loads and DirectRead both go through
 * ReadThroughOpenFileTable, which shares a table of slots among the readers and closes the file
 * used longest ago when another needs a place.
 */
#include "Runtime/Serialize/FileCache.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* kFileCacheFile = "Runtime/Serialize/FileCache";

struct OpenFileSlot
{
    // Not owned: the reader that holds the File must clear the slot before it goes. A free slot
    // has stamp 0, the lowest, and so is taken first.
    File* file = nullptr;
    UInt32 stamp = 0;
};

// Process-wide and main-thread only, like the rest of the loading code.
OpenFileSlot gOpenFiles[FileCacherRead::kOpenFileSlots];
UInt32 gOpenFileCounter = 0;
} // namespace

FileCacherRead::FileCacherRead(const std::string& path, SInt32 blockSize, SInt32 maxCachedBlocks)
    : m_BlockSize(blockSize > 0 ? blockSize : 16384), m_MaxCachedBlocks(maxCachedBlocks), m_FileSize(0),
      m_AccessCounter(0), m_Path(MakeAbsolutePath(path)), m_File(new File())
{
    m_FileSize = GetFileLength(m_Path);
    // With a negative length counted as 0, blocks can still be locked but hold no valid data.
    if (m_FileSize < 0)
        m_FileSize = 0;
}

FileCacherRead::~FileCacherRead()
{
    m_Blocks.clear();
    for (OpenFileSlot& slot : gOpenFiles)
    {
        if (slot.file == m_File.get())
        {
            slot.file->Close();
            slot.file = nullptr;
            slot.stamp = 0;
        }
    }
    m_File->Close();
}

void FileCacherRead::LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool)
{
    const SInt64 first = (SInt64)block * m_BlockSize;
    auto found = m_Blocks.find(block);
    if (found == m_Blocks.end())
    {
        // Evicting before the insert keeps the new block from being the victim. If the cached
        // blocks are all pinned, nothing is evicted and the cache grows past its limit;
        // UnlockCacheBlock shrinks it later.
        if ((SInt32)m_Blocks.size() >= m_MaxCachedBlocks)
            EvictOne();
        CacheBlock& cached = m_Blocks[block];
        // Zeroed so that a short or failed read leaves defined bytes behind.
        cached.data.reset(new UInt8[m_BlockSize]());
        cached.block = block;
        // For a file of 40000 bytes and blocks of 16384, block 2 starts at 32768 and loads 7232
        // bytes; for block 3 n is negative and nothing is read.
        SInt64 n = std::min<SInt64>(m_BlockSize, (SInt64)m_FileSize - first);
        if (block >= 0 && n > 0)
            ReadThroughOpenFileTable(cached.data.get(), (SInt32)first, (SInt32)n);
        found = m_Blocks.find(block);
    }
    CacheBlock& cached = found->second;
    cached.lastAccess = ++m_AccessCounter;
    cached.lockCount++;

    *start = cached.data.get();
    *blockEnd = *start + m_BlockSize;
    // Past the end of the file a block has no valid data: its end is its start.
    SInt64 valid = std::clamp<SInt64>((SInt64)m_FileSize - first, 0, m_BlockSize);
    *end = *start + valid;
}

void FileCacherRead::UnlockCacheBlock(SInt32 block)
{
    auto found = m_Blocks.find(block);
    if (found == m_Blocks.end())
    {
        Assert(found != m_Blocks.end());
        return;
    }
    found->second.lockCount--;
    // Only an overfull cache is trimmed here; otherwise the block stays cached for the next lock.
    if (found->second.lockCount == 0 && (SInt32)m_Blocks.size() > m_MaxCachedBlocks)
        EvictOne();
}

void FileCacherRead::EvictOne()
{
    auto victim = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        if (it->second.lockCount != 0)
            continue;
        // Ascending block order: on equal stamps the lowest block index stays the victim.
        if (victim == m_Blocks.end() || it->second.lastAccess < victim->second.lastAccess)
            victim = it;
    }
    if (victim != m_Blocks.end())
        m_Blocks.erase(victim);
}

void FileCacherRead::SetFileLength(SInt32)
{
    ReportLogEntry("Never to be called", 0, kFileCacheFile, __LINE__, kLogFatal);
}

void FileCacherRead::DirectRead(void* destination, SInt32 position, SInt32 size)
{
    // Bypasses the cached blocks, so a large read evicts none of them.
    ReadThroughOpenFileTable(destination, position, size);
}

void FileCacherRead::ReadThroughOpenFileTable(void* destination, SInt32 position, SInt32 size)
{
    if ((SInt64)m_FileSize - position < size)
        ReportLogEntry("m_FileSize - position < size", 0, kFileCacheFile, __LINE__, kLogFatal);
    if (size <= 0 || position < 0)
        return;

    gOpenFileCounter++;
    OpenFileSlot* slot = nullptr;
    for (OpenFileSlot& s : gOpenFiles)
    {
        if (s.file == m_File.get())
            slot = &s;
    }
    if (slot != nullptr)
        slot->stamp = gOpenFileCounter;
    else
    {
        slot = &gOpenFiles[0];
        for (OpenFileSlot& s : gOpenFiles)
        {
            if (s.stamp < slot->stamp)
                slot = &s;
        }
        // The displaced reader is not told: on its next read it finds no slot of its own and opens
        // its file again.
        if (slot->file != nullptr)
            slot->file->Close();
        slot->file = m_File.get();
        slot->stamp = gOpenFileCounter;
        m_File->Open(m_Path, kReadPermission);
    }

    // Only what the file holds is read; the rest of the destination is zeroed so that a
    // damaged file never hands out stale bytes.
    int got = m_File->Read(position, destination, size);
    // A failed read counts as zero bytes, so the whole destination is cleared below.
    if (got < 0)
        got = 0;
    if (got < size)
        std::memset(static_cast<UInt8*>(destination) + got, 0, (size_t)(size - got));
}

bool FileCacherRead::HoldsOpenFileSlot() const
{
    for (const OpenFileSlot& s : gOpenFiles)
    {
        if (s.file == m_File.get())
            return true;
    }
    return false;
}

int FileCacherRead::CountUsedOpenFileSlots()
{
    int n = 0;
    for (const OpenFileSlot& s : gOpenFiles)
        n += s.file != nullptr;
    return n;
}
