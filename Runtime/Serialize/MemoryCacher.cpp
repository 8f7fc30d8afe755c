/*
 * Serves memory in blocks, each described by three pointers: its start, the end of its valid bytes
 * and the end of its storage. One cache points into a read-only image, the other into a growable
 * vector, and a block with nothing behind it gets a shared static block whose start equals its
 * end. Direct reads bypass the blocks through one bounded copy.
 */
#include "Runtime/Serialize/MemoryCacher.h"

#include <algorithm>
#include <cstring>

namespace
{
// Blocks that lie wholly outside the memory point here: no valid data, storage nobody writes.
alignas(16) UInt8 gNoData[MemoryCacherRead::kBlockSize];

void PinNoData(SInt32 blockSize, UInt8** start, UInt8** end, UInt8** blockEnd)
{
    *start = *end = gNoData;
    *blockEnd = gNoData + blockSize;
}

// Copies what lies inside [0, available) and zero-fills the rest of the destination.
void CopyBounded(void* destination, const UInt8* memory, SInt64 available, SInt32 position, SInt32 size)
{
    if (size <= 0)
        return;
    // With 100 bytes available, position -4 and size 10 give from 0 and to 6: four zeros, then 6
    // copied bytes. The 64-bit sum keeps position + size from overflowing.
    SInt64 from = std::clamp<SInt64>(position, 0, available);
    SInt64 to = std::clamp<SInt64>((SInt64)position + size, 0, available);
    UInt8* out = static_cast<UInt8*>(destination);
    std::memset(out, 0, (size_t)size);
    if (to > from)
        std::memcpy(out + (from - position), memory + from, (size_t)(to - from));
}
} // namespace

MemoryCacherRead::MemoryCacherRead(const void* memory, SInt32 size)
    : m_Memory(static_cast<const UInt8*>(memory)), m_Size(size < 0 ? 0 : size)
{
}

void MemoryCacherRead::LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool)
{
    // In an image of 5000 bytes, block 1 starts at 4096 and has 904 valid bytes; only end, not
    // blockEnd, bounds what may be read.
    SInt64 first = (SInt64)block * kBlockSize;
    if (block < 0 || first >= m_Size)
    {
        PinNoData(kBlockSize, start, end, blockEnd);
        return;
    }
    // The image is read-only; writers never lock it.
    *start = const_cast<UInt8*>(m_Memory) + first;
    *blockEnd = *start + kBlockSize;
    *end = *start + std::min<SInt64>(kBlockSize, m_Size - first);
}

void MemoryCacherRead::DirectRead(void* destination, SInt32 position, SInt32 size)
{
    CopyBounded(destination, m_Memory, m_Size, position, size);
}

MemoryCacher::MemoryCacher(std::vector<UInt8>& buffer)
    : m_Buffer(&buffer), m_Length((SInt32)buffer.size()), m_LockCount(0)
{
}

void MemoryCacher::LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool reading)
{
    m_LockCount++;
    if (block < 0)
    {
        PinNoData(kBlockSize, start, end, blockEnd);
        return;
    }
    SInt64 first = (SInt64)block * kBlockSize;
    // Growing can move the storage, after which pointers from earlier locks no longer hold.
    // m_Length is left alone; SetFileLength sets it.
    if (!reading)
        m_Buffer->resize(std::max<size_t>(m_Buffer->size(), (size_t)(first + kBlockSize)), 0);
    else if (first + kBlockSize > (SInt64)m_Buffer->size())
    {
        // A reader never grows the vector: a block short of storage is served from the
        // empty block, with its valid bytes bounded by the vector.
        if (first >= (SInt64)m_Buffer->size())
        {
            PinNoData(kBlockSize, start, end, blockEnd);
            return;
        }
    }
    *start = m_Buffer->data() + first;
    *blockEnd = *start + kBlockSize;
    // Negative when the block starts past the logical length, hence the clamp to 0 below.
    SInt64 valid = std::min<SInt64>({(SInt64)kBlockSize, (SInt64)m_Length - first, (SInt64)m_Buffer->size() - first});
    *end = *start + std::max<SInt64>(valid, 0);
}

void MemoryCacher::SetFileLength(SInt32 length)
{
    if (length < 0)
        length = 0;
    m_Length = length;
    m_Buffer->resize((size_t)length);
}

void MemoryCacher::DirectRead(void* destination, SInt32 position, SInt32 size)
{
    CopyBounded(destination, m_Buffer->data(), (SInt64)m_Buffer->size(), position, size);
}

void MemoryCacher::DirectWrite(const void* source, SInt32 position, SInt32 size)
{
    if (size <= 0 || position < 0)
        return;
    // Never grows the vector: bytes that would land past its end are dropped.
    SInt64 to = std::min<SInt64>((SInt64)position + size, (SInt64)m_Buffer->size());
    if (to > position)
        std::memcpy(m_Buffer->data() + position, source, (size_t)(to - position));
}
