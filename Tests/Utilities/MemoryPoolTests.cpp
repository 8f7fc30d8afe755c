/*
 * Exercises a pool that hands out fixed-size blocks from chunks and takes freed blocks back for
 * reuse. The tests begin with block layout and the request limit, go on to chunk growth and reuse
 * order, then mix these in random traffic and end with a heap that cannot deliver. They follow the
 * pool through its own counters for chunks, live blocks and peak. Refusals and heap failures are
 * also checked by their logged text, so the LogCapture has to exist before the call that logs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "Runtime/Utilities/MemoryPool.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Works on the address as an integer. The alignment is a divisor, so it must not be zero.
bool IsAligned(const void* p, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

TEST(MemoryPool, BlocksHoldAPointerAndArePointerAligned)
{
    // On 64-bit, 1, 4 and 5 bytes are too small for a pointer, while 12 and 17 would misalign the
    // next block if blocks were packed without rounding up.
    const UInt32 sizes[] = {1, 4, 5, 8, 12, 17, 1024};
    for (UInt32 size : sizes)
    {
        MemoryPool pool(size, 16, "test");
        EXPECT_GE(pool.GetBlockStride(), sizeof(void*)) << size;
        EXPECT_GE(pool.GetBlockStride(), size);
        EXPECT_EQ(pool.GetBlockStride() % alignof(void*), 0u) << size;
        for (int i = 0; i < 40; i++) // crosses into later chunks
        {
            void* block = pool.AllocateBlock();
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(IsAligned(block, alignof(void*))) << size << " block " << i;
        }
    }
}

// The limit is the size the pool was made for (raised to 4 at most), never the aligned
// stride: a 10-byte pool has 16-byte blocks on 64-bit but still refuses 11 bytes.
TEST(MemoryPool, RequestsAboveTheSizeMadeForAreRefused)
{
    struct Case
    {
        UInt32 madeFor;
        size_t largestAccepted;
    };
    const Case cases[] = {{10, 10}, {1, 4}, {4, 4}, {17, 17}, {24, 24}, {1024, 1024}};
    for (const Case& c : cases)
    {
        MemoryPool pool(c.madeFor, 4, "limit");
        // A new capture for each size keeps the message of one case from satisfying the checks of
        // the next.
        LogCapture capture;
        EXPECT_EQ(pool.GetBlockSize(), c.largestAccepted) << c.madeFor;
        EXPECT_NE(pool.Allocate(c.largestAccepted), nullptr) << c.madeFor;
        EXPECT_FALSE(capture.Contains("requested larger amount than block size!")) << c.madeFor;
        // One byte too many gives null and a log line, and the count stays at the one block
        // already handed out.
        EXPECT_EQ(pool.Allocate(c.largestAccepted + 1), nullptr) << c.madeFor;
        EXPECT_TRUE(capture.Contains("requested larger amount than block size!")) << c.madeFor;
        EXPECT_EQ(pool.GetAllocatedCount(), 1) << c.madeFor;
        EXPECT_NE(pool.Allocate(1), nullptr) << c.madeFor; // still usable
    }
}

TEST(MemoryPool, ChunksGrowLinearly)
{
    MemoryPool pool(8, 2, "grow");
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.GetChunkBlockCount(0), 2u);
    // Each new chunk adds 2 blocks to the size of the one before: 2, 4, 6. The third allocation
    // opens the second chunk, and the seventh, after 2 + 4 = 6 blocks, opens the third.
    const size_t chunksAfter[] = {1, 1, 2, 2, 2, 2, 3};
    for (size_t i = 0; i < 7; i++)
    {
        ASSERT_NE(pool.AllocateBlock(), nullptr);
        EXPECT_EQ(pool.GetChunkCount(), chunksAfter[i]) << "after allocation " << i + 1;
    }
    EXPECT_EQ(pool.GetChunkBlockCount(1), 4u);
    EXPECT_EQ(pool.GetChunkBlockCount(2), 6u);

    // Releases the chunks as well as the blocks and restarts growth at 2 blocks, but the peak of 7
    // survives.
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_EQ(pool.GetAllocatedCount(), 0);
    EXPECT_EQ(pool.GetPeakCount(), 7);
    ASSERT_NE(pool.AllocateBlock(), nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.GetChunkBlockCount(0), 2u);
}

TEST(MemoryPool, LastFreedIsReusedFirst)
{
    MemoryPool pool(16, 8, "reuse");
    void* a = pool.AllocateBlock();
    void* b = pool.AllocateBlock();
    void* c = pool.AllocateBlock();
    EXPECT_EQ(pool.GetPeakCount(), 3);
    pool.Deallocate(b);
    EXPECT_EQ(pool.GetAllocatedCount(), 2);
    // Taking the freed block back returns the count to 3, which equals the old peak and so must
    // not raise it.
    EXPECT_EQ(pool.AllocateBlock(), b);
    EXPECT_EQ(pool.GetPeakCount(), 3);

    // Null is ignored; the count must not drop for it.
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.GetAllocatedCount(), 3);
    pool.Deallocate(a);
    pool.Deallocate(c);
    EXPECT_EQ(pool.AllocateBlock(), c);
    EXPECT_EQ(pool.AllocateBlock(), a);
}

// Random allocate/free traffic: every block comes from the pool's chunks, no two live
// blocks overlap (each keeps its own fill pattern), and the chunks only grow as far as
// the peak demands.
TEST(MemoryPool, ManyCyclesStayWithinTheChunks)
{
    const UInt32 blockSize = 24;
    MemoryPool pool(blockSize, 32, "cycles");
    // A fixed seed repeats the same traffic on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(1234);
    std::vector<std::pair<unsigned char*, unsigned char>> live;
    unsigned char tag = 0;
    for (int step = 0; step < 20000; step++)
    {
        // Allocation is favoured 60 to 40 below 300 live blocks and disfavoured above, so the
        // number hovers around 300. An empty list forces an allocation, which also keeps the
        // modulo by live.size() below from dividing by zero.
        const bool allocate = live.empty() || (random() % 100) < (live.size() < 300 ? 60u : 40u);
        if (allocate)
        {
            unsigned char* block = static_cast<unsigned char*>(pool.Allocate(blockSize));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(pool.IsFromPool(block));
            ASSERT_TRUE(IsAligned(block, alignof(void*)));
            // The pattern fills the block to its last byte, so a neighbour that reaches into it
            // shows up when the block is freed. The tag wraps after 255.
            memset(block, ++tag, blockSize);
            live.emplace_back(block, tag);
        }
        else
        {
            const size_t index = random() % live.size();
            unsigned char* block = live[index].first;
            for (UInt32 i = 0; i < blockSize; i++)
                ASSERT_EQ(block[i], live[index].second) << "block overwritten at step " << step;
            pool.Deallocate(block);
            // Fills the gap with the last entry, which avoids shifting the list; the order of live
            // blocks does not matter here.
            live[index] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(pool.GetAllocatedCount(), static_cast<int>(live.size()));
    }
    // Chunks of 32, 64, 96 ... blocks: the total never exceeds what the peak needed
    // plus the last chunk.
    size_t capacity = 0;
    for (size_t i = 0; i < pool.GetChunkCount(); i++)
        capacity += pool.GetChunkBlockCount(i);
    // A chunk is added only when the earlier ones are full. With a peak of 310, for example, the
    // chunks are 32 + 64 + 96 + 128 = 320, and without the last one 192, which is below the peak.
    EXPECT_GE(capacity, static_cast<size_t>(pool.GetPeakCount()));
    EXPECT_LT(capacity - pool.GetChunkBlockCount(pool.GetChunkCount() - 1),
              static_cast<size_t>(pool.GetPeakCount()));
    EXPECT_FALSE(pool.IsFromPool(&capacity));
}

bool HeapMayReturnNull()
{
#if defined(__SANITIZE_ADDRESS__)
    // The variable may be unset, and strstr must not be given a null pointer.
    const char* options = getenv("ASAN_OPTIONS");
    return options != nullptr && strstr(options, "allocator_may_return_null=1") != nullptr;
#else
    return true;
#endif
}

TEST(MemoryPool, ExhaustedHeapIsReportedAndThePoolStaysUsable)
{
    if (!HeapMayReturnNull())
        GTEST_SKIP() << "AddressSanitizer aborts on impossible allocations unless allocator_may_return_null=1";
    LogCapture capture;
    // About 2^63 bytes for the first chunk: no heap can give that.
    MemoryPool pool(0xFFFFFFFFu, INT_MAX, "huge");
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    // 16 bytes is far below the block size, so this null comes from the heap and not from the size
    // limit.
    EXPECT_EQ(pool.Allocate(16), nullptr);
    EXPECT_TRUE(capture.Contains("out of memory!"));
    EXPECT_EQ(pool.GetAllocatedCount(), 0);
    EXPECT_EQ(pool.GetBlockStride(), 0x100000000u); // rounded up without wrapping to 0
}
} // namespace
