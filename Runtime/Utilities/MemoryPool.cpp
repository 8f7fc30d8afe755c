#include "Runtime/Utilities/MemoryPool.h"

#include <cstdlib>

#include "Runtime/Utilities/LogAssert.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVA_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVA_POOL_POISONING 1
#endif
#endif
#ifdef ZORVA_POOL_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// Under AddressSanitizer a free block is poisoned past its free-list link, so that a read of a
// pooled object after it went back (a record released while someone still walks it) is
// reported as a use after free.
void PoisonFreeBlock(void* block, size_t stride)
{
#ifdef ZORVA_POOL_POISONING
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), stride - sizeof(void*));
#else
    (void)block;
    (void)stride;
#endif
}
void UnpoisonBlock(void* block, size_t size)
{
#ifdef ZORVA_POOL_POISONING
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

// Each chunk starts with the byte size of its block area; the blocks follow. The header
// is one aligned word so that every block stays pointer-aligned.
constexpr size_t kBlockAlignment = alignof(void*);
constexpr size_t kChunkHeader = sizeof(size_t) > kBlockAlignment ? sizeof(size_t) : kBlockAlignment;

size_t ChunkAreaSize(const char* chunk)
{
    return *reinterpret_cast<const size_t*>(chunk);
}
} // namespace

MemoryPool::MemoryPool(UInt32 blockSize, int blocksPerChunk, const char* name)
    : m_BlockSize(0), m_RequestLimit(blockSize < 4 ? 4 : blockSize), m_BlocksPerChunk(blocksPerChunk < 1 ? 1 : blocksPerChunk), m_FreeList(nullptr),
      m_AllocatedCount(0), m_PeakCount(0), m_Name(name)
{
    size_t size = blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize;
    // Computed in size_t, so rounding a 32-bit size up cannot wrap.
    size = (size + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
    m_BlockSize = size;
    AddChunk();
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

bool MemoryPool::AddChunk()
{
    size_t blocks = 0;
    size_t areaBytes = 0;
    size_t chunkBytes = 0;
    if (__builtin_mul_overflow(m_Chunks.size() + 1, static_cast<size_t>(m_BlocksPerChunk), &blocks) ||
        __builtin_mul_overflow(blocks, m_BlockSize, &areaBytes) ||
        __builtin_add_overflow(areaBytes, kChunkHeader, &chunkBytes))
        return false;

    char* chunk = static_cast<char*>(malloc(chunkBytes));
    if (chunk == nullptr)
        return false;
    *reinterpret_cast<size_t*>(chunk) = areaBytes;
    m_Chunks.push_back(chunk);

    char* first = chunk + kChunkHeader;
    char* block = first;
    for (size_t i = 1; i < blocks; i++, block += m_BlockSize)
        reinterpret_cast<FreeBlock*>(block)->next = reinterpret_cast<FreeBlock*>(block + m_BlockSize);
    reinterpret_cast<FreeBlock*>(block)->next = m_FreeList;
    m_FreeList = reinterpret_cast<FreeBlock*>(first);
    return true;
}

void* MemoryPool::Allocate(size_t size)
{
    // Checked against the size asked for, not the rounded stride: a caller that outgrows
    // its own block type is a bug that padding would otherwise hide.
    if (size > m_RequestLimit)
    {
        ErrorString("requested larger amount than block size!");
        return nullptr;
    }
    return AllocateBlock();
}

void* MemoryPool::AllocateBlock()
{
    if (m_FreeList == nullptr)
        AddChunk();
    if (m_FreeList == nullptr)
    {
        ErrorString("out of memory!");
        return nullptr;
    }
    m_AllocatedCount++;
    if (m_AllocatedCount > m_PeakCount)
        m_PeakCount = m_AllocatedCount;
    FreeBlock* block = m_FreeList;
    m_FreeList = block->next;
    UnpoisonBlock(block, m_BlockSize);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    m_AllocatedCount--;
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = m_FreeList;
    m_FreeList = freed;
    PoisonFreeBlock(freed, m_BlockSize);
}

void MemoryPool::DeallocateAll()
{
    for (char* chunk : m_Chunks)
    {
        UnpoisonBlock(chunk, kChunkHeader + ChunkAreaSize(chunk));
        free(chunk);
    }
    m_Chunks.clear();
    m_AllocatedCount = 0;
    m_FreeList = nullptr;
}

size_t MemoryPool::GetChunkBlockCount(size_t chunk) const
{
    if (chunk >= m_Chunks.size())
        return 0;
    return ChunkAreaSize(m_Chunks[chunk]) / m_BlockSize;
}

bool MemoryPool::IsFromPool(const void* address) const
{
    const char* p = static_cast<const char*>(address);
    for (const char* chunk : m_Chunks)
    {
        const char* first = chunk + kChunkHeader;
        const size_t area = ChunkAreaSize(chunk);
        if (p >= first && p < first + area)
            return static_cast<size_t>(p - first) % m_BlockSize == 0;
    }
    return false;
}
