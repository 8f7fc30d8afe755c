/*
 * Moves bytes between callers and a memory buffer or a block cache. Each cursor holds a window
 * from m_Cursor to m_WindowEnd, and requests that do not fit it end up in the slow paths here. The
 * memory reader checks bounds and reports corruption; the memory writer grows its vector, whose
 * spare room stays until End() trims it. The cache cursors borrow their window from the cache, so
 * each operation runs Sync(), the cache call, then Mirror().
 */
#include "Runtime/Serialize/TransferFunctions/TransferCursor.h"

#include <algorithm>

#include "Runtime/Utilities/LogAssert.h"

void TransferReadCursor::ReadBytes(void* destination, SInt32 size)
{
    if (size > 0)
        Read(destination, (size_t)size);
}

void TransferReadCursor::ReportCorruption(const char* reason, const char* source)
{
    if (IsCorrupted())
        return;
    MarkCorrupted();
    ReportLogEntryString(CorruptedFileMessage(GetPathName()) + reason, 0, source, 0, kLogFatal);
}

MemoryReadCursor::MemoryReadCursor(const void* data, SInt32 size, const char* pathName)
    : m_Begin(static_cast<const UInt8*>(data)), m_End(static_cast<const UInt8*>(data) + std::max(size, 0)),
      m_PathName(pathName)
{
    m_Cursor = m_Begin;
    m_WindowEnd = m_End;
}

void MemoryReadCursor::SetPosition(SInt32 position)
{
    const SInt32 size = GetStreamSize();
    if (position < 0)
        ReportCorruption("[Position smaller than 0]");
    if (position >= 0 && position <= size)
    {
        m_Cursor = m_Begin + position;
        m_WindowEnd = m_End;
        m_Outside = 0;
        return;
    }
    // Outside the buffer: an empty window sends every read to the checked path.
    m_Cursor = m_WindowEnd = position < 0 ? m_Begin : m_End;
    // Keeps the distance from the clamped cursor, so the requested position is not lost: 12 in a
    // 10-byte buffer gives 2, and -3 gives -3.
    m_Outside = position - (SInt32)(m_Cursor - m_Begin);
}

void MemoryReadCursor::ReadChecked(void* destination, SInt32 size)
{
    const SInt32 position = GetPosition();
    const SInt32 streamSize = GetStreamSize();
    if (size < 0)
    {
        ReportCorruption("[Size smaller than 0]");
        return;
    }
    if (position < 0)
        ReportCorruption("[Position smaller than 0]");
    if ((SInt64)position + size > streamSize)
        ReportCorruption("[Position out of bounds!]");

    UInt8* out = static_cast<UInt8*>(destination);
    // Zeroing first makes bytes outside the buffer read as 0. Four bytes at position 8 of a
    // 10-byte buffer copy bytes 8 and 9 and leave the last two zero; at position -2 the copy
    // starts at out + 2.
    std::memset(out, 0, (size_t)size);
    const SInt64 from = std::max<SInt64>(position, 0);
    const SInt64 to = std::min<SInt64>((SInt64)position + size, streamSize);
    if (from < to)
        std::memcpy(out + (from - position), m_Begin + from, (size_t)(to - from));
    const SInt64 next = (SInt64)position + size;
    // The position advances by the full size even when bytes were missing, capped at INT32_MAX.
    SetPosition(next > INT32_MAX ? INT32_MAX : (SInt32)next);
}

void MemoryReadCursor::ReadSlow(void* destination, size_t size)
{
    // A size beyond SInt32 becomes -1, which ReadChecked() rejects without touching the
    // destination; a plain cast could yield a wrong count.
    ReadChecked(destination, size > (size_t)INT32_MAX ? -1 : (SInt32)size);
}

void MemoryReadCursor::ReadBytes(void* destination, SInt32 size)
{
    if (size >= 0 && (size_t)size <= (size_t)(m_WindowEnd - m_Cursor))
    {
        std::memcpy(destination, m_Cursor, (size_t)size);
        m_Cursor += size;
    }
    else
        ReadChecked(destination, size);
}

MemoryWriteCursor::MemoryWriteCursor(std::vector<UInt8>& buffer) : m_Buffer(buffer), m_Length((SInt32)buffer.size())
{
    m_Cursor = m_Buffer.data();
    m_WindowEnd = m_Buffer.data() + m_Buffer.size();
}

void MemoryWriteCursor::Grow(size_t needed)
{
    // Taken as an offset before resize(), which may move the storage and invalidate both pointers.
    // Growth at least doubles the size: an empty buffer asked for 10 bytes gets 256, one of 256
    // asked for 300 gets 512.
    const SInt32 position = GetPosition();
    if (needed > m_Buffer.size())
        m_Buffer.resize(std::max<size_t>({needed, m_Buffer.size() * 2, 256}));
    m_Cursor = m_Buffer.data() + position;
    m_WindowEnd = m_Buffer.data() + m_Buffer.size();
}

void MemoryWriteCursor::SetPosition(SInt32 position)
{
    // Records how far writing got before the cursor moves back. After 12 bytes, a seek to 4 and 4
    // more, End() returns 8 but keeps all 12.
    m_Length = std::max(m_Length, GetPosition());
    if (position < 0)
    {
        ReportLogEntryString(CorruptedFileMessage("MemoryStream") + "[Position smaller than 0]", 0,
                             "Runtime/Serialize/CacheWrap", 0, kLogFatal);
        return;
    }
    if ((size_t)position > m_Buffer.size())
        Grow((size_t)position);
    m_Cursor = m_Buffer.data() + position;
}

void MemoryWriteCursor::WriteSlow(const void* source, size_t size)
{
    Grow((size_t)GetPosition() + size);
    std::memcpy(m_Cursor, source, size);
    m_Cursor += size;
}

SInt32 MemoryWriteCursor::End()
{
    const SInt32 position = GetPosition();
    // Ending at position 0 empties the buffer, even if bytes were written before.
    m_Length = position == 0 ? 0 : std::max(m_Length, position);
    m_Buffer.resize((size_t)m_Length);
    m_Cursor = m_Buffer.data() + std::min<size_t>((size_t)position, m_Buffer.size());
    m_WindowEnd = m_Cursor;
    return position;
}

void CacheReadCursor::Mirror()
{
    m_Cursor = m_Cache.m_Cursor;
    // A cursor beyond the block's valid data gets an empty window: every read is checked.
    m_WindowEnd = m_Cache.m_BlockEnd > m_Cache.m_Cursor ? m_Cache.m_BlockEnd : m_Cache.m_Cursor;
}

void CacheReadCursor::ReadBytes(void* destination, SInt32 size)
{
    Sync();
    m_Cache.ReadBytes(destination, size);
    Mirror();
}

void CacheReadCursor::ReadSlow(void* destination, size_t size)
{
    Sync();
    m_Cache.ReadBytes(destination, size > (size_t)INT32_MAX ? -1 : (SInt32)size);
    Mirror();
}

void CacheReadCursor::SetPosition(SInt32 position)
{
    Sync();
    m_Cache.SetPosition(position);
    Mirror();
}

SInt32 CacheReadCursor::End()
{
    Sync();
    const SInt32 position = m_Cache.End();
    m_Cursor = m_WindowEnd = nullptr;
    return position;
}

void CacheWriteCursor::Mirror()
{
    m_Cursor = m_Cache.m_Cursor;
    m_WindowEnd = m_Cache.m_BlockLimit > m_Cache.m_Cursor ? m_Cache.m_BlockLimit : m_Cache.m_Cursor;
}

void CacheWriteCursor::WriteSlow(const void* source, size_t size)
{
    Sync();
    m_Cache.WriteBytes(source, size > (size_t)INT32_MAX ? -1 : (SInt32)size);
    Mirror();
}

void CacheWriteCursor::SetPosition(SInt32 position)
{
    Sync();
    m_Cache.SetPosition(position);
    Mirror();
}

SInt32 CacheWriteCursor::End()
{
    Sync();
    const SInt32 position = m_Cache.End();
    // Null pointers leave an empty window, so no later write goes straight into a block the cache
    // has ended.
    m_Cursor = m_WindowEnd = nullptr;
    return position;
}
