/*
 * Moves bytes between callers and a CacheBase through a cursor that keeps one block pinned. Init
 * pins a block and places the cursor; reads and writes that fit the block are a copy and an
 * advance, and others go through CopyOut or CopyIn, which cross into the next block by way of
 * MoveTo and PinBlock. End unpins the block and, for a writer, may set the stream's length. A read
 * past the data is reported but still completes, with zeros for what is missing. ReadFromCache and
 * WriteToCache need no cursor and pin the blocks they touch in turn.
 */
#include "Runtime/Serialize/CacheWrap.h"

#include <algorithm>
#include <climits>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* kCacheWrapFile = "Runtime/Serialize/CacheWrap";

std::string& InstallationFilePath()
{
    static std::string path;
    return path;
}

void ReportCorrupted(const CacheBase& cacher, bool& corrupted, const char* reason)
{
    if (corrupted)
        return;
    corrupted = true;
    ReportLogEntryString(CorruptedFileMessage(cacher.GetPathName()) + reason, 0, kCacheWrapFile, __LINE__,
                         kLogFatal);
}
} // namespace

std::string CorruptedFileMessage(const std::string& pathName)
{
    if (!pathName.empty() && pathName == InstallationFilePath())
        return "The file '" + pathName + "' is corrupted! It is part of the player, whose installation is damaged: "
               "install zorva again.\n";
    // Bytes held in memory (copies, downloads) are no file anybody could replace.
    if (pathName == "MemoryStream")
        return "The file '" + pathName + "' is corrupted!\n";
    // The game's own files (its levels, "mainData") cannot be removed either: the game needs
    // every one of them.
    return "The file '" + pathName + "' is corrupted! It is part of the game, whose data is damaged: "
           "install the game again.\n";
}

void SetInstallationFilePath(const std::string& pathName)
{
    InstallationFilePath() = pathName;
}

CacheWrapReader::~CacheWrapReader()
{
    if (m_Block != -1 && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
}

void CacheWrapReader::Init(CacheBase& cacher, SInt32 position, SInt32 /*size*/, bool reading)
{
    Assert(m_Block == -1);
    if (m_Block != -1 && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Block = -1;
    m_Corrupted = false;
    m_IsReading = reading ? 1 : 0;
    m_Cacher = &cacher;
    // The cacher and the block size must be set before PinBlock, and a block must be pinned before
    // SetPosition, which refuses an unplaced cursor. A negative position pins block 0 first and is
    // then reported by SetPosition.
    m_BlockSize = cacher.GetCacheBlockSize();
    PinBlock(std::max<SInt32>(position, 0) / m_BlockSize);
    SetPosition(position);
}

void CacheWrapReader::InitFrom(const CacheWrapReader& other, SInt32 position, bool reading)
{
    Init(*other.m_Cacher, position, 0, reading);
}

bool CacheWrapReader::CheckPosition(SInt32 position, SInt32 size) const
{
    bool ok = true;
    if (position < 0)
    {
        ReportCorrupted(*m_Cacher, m_Corrupted, "[Position smaller than 0]");
        ok = false;
    }
    if (size < 0)
    {
        ReportCorrupted(*m_Cacher, m_Corrupted, "[Size smaller than 0]");
        ok = false;
    }
    // Only readers are held to the file size, since a writer may extend the stream. The sum is
    // 64-bit so that it cannot overflow. In a file of 100 bytes, position 98 with size 4 gives 102
    // and is reported; position 100 with size 0 passes, so a cursor may stand at the end.
    if (m_IsReading && (SInt64)m_Cacher->GetFileSize() < (SInt64)position + size)
    {
        ReportCorrupted(*m_Cacher, m_Corrupted, "[Position out of bounds!]");
        ok = false;
    }
    return ok;
}

void CacheWrapReader::PinBlock(SInt32 block)
{
    if (block == m_Block)
        return;
    // Unlock before locking: a growing memory stream may move its storage on a lock.
    if (m_Block != -1)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Block = block;
    m_Cacher->LockCacheBlock(block, &m_BlockStart, &m_BlockEnd, &m_BlockLimit, m_IsReading != 0);
}

void CacheWrapReader::MoveTo(SInt64 position)
{
    // A reported bad position still has to land inside a block's storage.
    position = std::clamp<SInt64>(position, 0, INT32_MAX);
    // With blocks of 16384, position 40000 lands in block 2 at offset 7232. Position 16384 lands
    // at the start of block 1, not at the end of block 0.
    SInt32 block = (SInt32)(position / m_BlockSize);
    PinBlock(block);
    m_Cursor = m_BlockStart + (position - (SInt64)block * m_BlockSize);
}

void CacheWrapReader::SetPosition(SInt32 position)
{
    if (!IsPlaced())
        return;
    CheckPosition(position, 0);
    MoveTo(position);
}

// Copies [position, position + size) with size at most one block, delivering zeros for bytes
// outside the stream's data, and leaves the cursor after the value.
void CacheWrapReader::CopyOut(void* destination, SInt32 size)
{
    UInt8* out = static_cast<UInt8*>(destination);
    SInt64 position = GetPosition();
    // A fast read may have left the cursor at the very end of its block. The same position then
    // means the first byte of the next block, and this call pins that one.
    MoveTo(position);

    // With blocks of 16 and a stream of 14 bytes, reading 8 at position 12 gives first = 4 and
    // valid = 2, so two bytes are copied and two zeroed. MoveTo(20) then pins block 1, which has
    // no valid data, and the remaining 4 bytes become zeros.
    SInt32 first = (SInt32)std::min<SInt64>(size, m_BlockLimit - m_Cursor);
    SInt32 valid = (SInt32)std::clamp<SInt64>(m_BlockEnd - m_Cursor, 0, first);
    std::memcpy(out, m_Cursor, (size_t)valid);
    std::memset(out + valid, 0, (size_t)(first - valid));

    // Must run after the first copy, because it may unpin the block being read. As size is at most
    // one block, what is left starts at the new block's first byte.
    MoveTo(position + size);
    SInt32 rest = size - first;
    if (rest > 0)
    {
        valid = (SInt32)std::clamp<SInt64>(m_BlockEnd - m_BlockStart, 0, rest);
        std::memcpy(out + first, m_BlockStart, (size_t)valid);
        std::memset(out + first + valid, 0, (size_t)(rest - valid));
    }
}

void CacheWrapReader::CopyIn(const void* source, SInt32 size)
{
    const UInt8* in = static_cast<const UInt8*>(source);
    SInt64 position = GetPosition();
    MoveTo(position);

    // Bounded by the block's storage, not its valid data, because a write may go past the current
    // end; End sets the new length afterwards.
    SInt32 first = (SInt32)std::min<SInt64>(size, m_BlockLimit - m_Cursor);
    std::memcpy(m_Cursor, in, (size_t)first);
    MoveTo(position + size);
    SInt32 rest = size - first;
    if (rest > 0)
        std::memcpy(m_BlockStart, in + first, (size_t)rest);
}

bool CacheWrapReader::IsPlaced() const
{
    // A cursor that was never placed (or has ended) has nothing to read from or write to.
    bool placed = m_Block != -1 && m_Cacher != nullptr;
    Assert(placed);
    return placed;
}

// The checks every read outside the pinned block starts with. False when nothing is to be
// copied: the cursor was never placed, the size is not positive, or the read would pass the
// largest position (the destination is zero-filled then).
bool CacheWrapReader::BeginSlowRead(void* destination, SInt32 size)
{
    if (!IsPlaced())
    {
        if (size > 0)
            std::memset(destination, 0, (size_t)size);
        return false;
    }
    const SInt32 position = GetPosition();
    // Reading past the end is reported but not refused here, so the result is not used: CopyOut
    // supplies the zeros.
    CheckPosition(position, size);
    if (size <= 0)
        return false;
    if ((SInt64)position + size > INT32_MAX)
    {
        std::memset(destination, 0, (size_t)size);
        return false;
    }
    return true;
}

void CacheWrapReader::ReadSlow(void* destination, SInt32 size)
{
    if (!BeginSlowRead(destination, size))
        return;
    // Longer values belong to ReadBytes; still serve them safely block by block.
    UInt8* out = static_cast<UInt8*>(destination);
    while (size > 0)
    {
        SInt32 chunk = std::min(size, m_BlockSize);
        CopyOut(out, chunk);
        out += chunk;
        size -= chunk;
    }
}

void CacheWrapReader::ReadBytes(void* destination, SInt32 size)
{
    if (size >= 0 && size <= m_BlockEnd - m_Cursor)
    {
        std::memcpy(destination, m_Cursor, (size_t)size);
        m_Cursor += size;
        return;
    }

    if (!BeginSlowRead(destination, size))
        return;
    SInt32 position = GetPosition();
    UInt8* out = static_cast<UInt8*>(destination);

    // Up to the next block boundary through the pinned block.
    if (position % m_BlockSize != 0)
    {
        // Reaching a block boundary first lets the next step read whole blocks. Reading 50000
        // bytes at 20000 with blocks of 16384 takes 12768 here, then two whole blocks (32768) if
        // the direct read limit allows, and leaves 4464 for the last loop.
        SInt32 n = std::min(size, m_BlockSize - position % m_BlockSize);
        CopyOut(out, n);
        out += n;
        size -= n;
        position += n;
    }

    // Whole blocks straight into the destination, leaving the cached blocks alone.
    SInt32 limit = std::min(m_Cacher->GetDirectReadLimit(), position + size);
    if (limit > position)
    {
        SInt32 whole = (limit - position) / m_BlockSize;
        if (whole > 0)
        {
            SInt32 n = whole * m_BlockSize;
            m_Cacher->DirectRead(out, position, n);
            // DirectRead knows nothing of the cursor, and the loop below takes its position from
            // there, so the cursor must be moved past what was read.
            MoveTo((SInt64)position + n);
            out += n;
            size -= n;
        }
    }

    while (size > 0)
    {
        SInt32 chunk = std::min(size, m_BlockSize);
        CopyOut(out, chunk);
        out += chunk;
        size -= chunk;
    }
}

void CacheWrapReader::WriteSlow(const void* source, SInt32 size)
{
    if (!IsPlaced())
        return;
    SInt32 position = GetPosition();
    CheckPosition(position, size);
    if (size <= 0 || (SInt64)position + size > INT32_MAX)
        return;
    const UInt8* in = static_cast<const UInt8*>(source);
    while (size > 0)
    {
        SInt32 chunk = std::min(size, m_BlockSize);
        CopyIn(in, chunk);
        in += chunk;
        size -= chunk;
    }
}

void CacheWrapReader::WriteBytes(const void* source, SInt32 size)
{
    if (size >= 0 && size <= m_BlockLimit - m_Cursor)
    {
        std::memcpy(m_Cursor, source, (size_t)size);
        m_Cursor += size;
        return;
    }
    if (!IsPlaced())
        return;
    if (size < 0)
    {
        CheckPosition(GetPosition(), size);
        return;
    }
    const UInt8* in = static_cast<const UInt8*>(source);
    while (size > 0)
    {
        SInt32 chunk = std::min(size, m_BlockSize);
        WriteSlow(in, chunk);
        in += chunk;
        size -= chunk;
    }
}

SInt32 CacheWrapReader::End()
{
    if (m_Block == -1)
        return 0;
    SInt32 position = GetPosition();
    CheckPosition(position, 0);
    // The final position decides. For a stream of 100 bytes, a writer ending at 120 sets the
    // length to 120, one ending at 40 leaves it at 100, and one ending at 0 empties the stream.
    if (!m_IsReading && (m_Cacher->GetFileSize() < position || position == 0))
        m_Cacher->SetFileLength(position);
    m_Cacher->UnlockCacheBlock(m_Block);
    m_Block = -1;
    // Null bounds leave no room in the inline Read and Write, so a later call with a positive size
    // reaches IsPlaced and is refused.
    m_Cursor = m_BlockStart = m_BlockEnd = m_BlockLimit = nullptr;
    return position;
}

// ---------------------------------------------------------------------------------------------

void ReadFromCache(CacheBase& cacher, void* destination, SInt32 position, SInt32 size)
{
    if (position < 0 || size <= 0 || (SInt64)position + size > INT32_MAX)
        return;
    const SInt32 blockSize = cacher.GetCacheBlockSize();
    UInt8* out = static_cast<UInt8*>(destination);
    for (SInt32 block = position / blockSize; block <= (position + size - 1) / blockSize; block++)
    {
        UInt8 *start, *end, *blockEnd;
        cacher.LockCacheBlock(block, &start, &end, &blockEnd, true);
        SInt64 blockPos = (SInt64)block * blockSize;
        SInt64 from = std::max<SInt64>(position, blockPos);
        SInt64 to = std::min<SInt64>({(SInt64)position + size, blockPos + (end - start)});
        // A block past the end has no valid data, so there is nothing to copy and the destination
        // keeps its old bytes there.
        if (to > from)
            std::memcpy(out + (from - position), start + (from - blockPos), (size_t)(to - from));
        cacher.UnlockCacheBlock(block);
    }
}

void WriteToCache(CacheBase& cacher, const void* source, SInt32 position, SInt32 size)
{
    if (position < 0 || size <= 0 || (SInt64)position + size > INT32_MAX)
        return;
    const SInt32 blockSize = cacher.GetCacheBlockSize();
    const UInt8* in = static_cast<const UInt8*>(source);
    for (SInt32 block = position / blockSize; block <= (position + size - 1) / blockSize; block++)
    {
        UInt8 *start, *end, *blockEnd;
        cacher.LockCacheBlock(block, &start, &end, &blockEnd, false);
        SInt64 blockPos = (SInt64)block * blockSize;
        SInt64 from = std::max<SInt64>(position, blockPos);
        // Clipped to the valid data the lock returned, not to the block's storage; no new stream
        // length is set here.
        SInt64 to = std::min<SInt64>({(SInt64)position + size, blockPos + (end - start)});
        if (to > from)
            std::memcpy(start + (from - blockPos), in + (from - position), (size_t)(to - from));
        cacher.UnlockCacheBlock(block);
    }
}
