#pragma once
// Fixed-size blocks carved from large chunks, for objects made and freed in great
// numbers every frame. A free block holds the free-list link in its first bytes, so
// blocks are at least pointer-sized and pointer-aligned. One thread per pool.
#include <cstddef>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class MemoryPool
{
public:
    // The name is not copied. Adds the first chunk at once.
    MemoryPool(UInt32 blockSize, int blocksPerChunk, const char* name);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Null (with a report) for a size above the block size the pool was made for (not the
    // aligned stride) or when no chunk can be had.
    void* Allocate(size_t size);
    // For callers whose objects always fit.
    void* AllocateBlock();
    // Null is ignored. Returning a foreign or already freed block is not detected.
    void Deallocate(void* block);
    // Frees every chunk; every block handed out becomes invalid. The peak count stays.
    void DeallocateAll();

    // The largest request Allocate accepts: the size the pool was made for, at least 4.
    size_t GetBlockSize() const { return m_RequestLimit; }
    // Distance between blocks: the block size raised to hold the free-list link, aligned.
    size_t GetBlockStride() const { return m_BlockSize; }
    int GetBlocksPerChunk() const { return m_BlocksPerChunk; }
    int GetAllocatedCount() const { return m_AllocatedCount; }
    int GetPeakCount() const { return m_PeakCount; }
    const char* GetName() const { return m_Name; }
    size_t GetChunkCount() const { return m_Chunks.size(); }
    size_t GetChunkBlockCount(size_t chunk) const;
    // Whether the address lies in a block of this pool's chunks (a linear walk).
    bool IsFromPool(const void* address) const;

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };

    bool AddChunk();

    size_t m_BlockSize;
    size_t m_RequestLimit;
    int m_BlocksPerChunk;
    std::vector<char*> m_Chunks;
    FreeBlock* m_FreeList;
    int m_AllocatedCount;
    int m_PeakCount;
    const char* m_Name;
};
