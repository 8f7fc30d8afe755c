/*
 * Checks the block-wise stream reader and writer, and the memory cachers beneath them, against a
 * byte pattern whose content at any offset is known. A reader or writer is bound to a cacher by
 * Init, pins one block at a time as its position moves, and gives the pin back in End, which
 * returns the final position. A probe cacher counts pins and records direct reads, so the tests
 * can see how bytes were fetched as well as which bytes arrived. Captured log text shows whether
 * damage was reported, and how often. End has to come before the cacher goes away, since the probe
 * checks on destruction that no pin is left.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// The tests look for these texts inside the captured log, so they have to match the wording of the
// reports.
const char* kOutOfBounds = "[Position out of bounds!]";
const char* kNegativePosition = "[Position smaller than 0]";
const char* kNegativeSize = "[Size smaller than 0]";

// The i / 251 term keeps blocks from looking alike: i * 7 alone repeats every 256 bytes. Byte 0 is
// 0 while byte 16384 is 65, so data taken from the wrong block shows up in a comparison.
std::vector<UInt8> Pattern(size_t size)
{
    std::vector<UInt8> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = (UInt8)((i * 7 + i / 251) & 0xFF);
    return data;
}

// A cache over a byte vector that gives every block its own exactly sized allocation, so
// that any access outside a block's storage is caught by ASan, and records what it is asked.
class ProbeCacher : public CacheBase
{
public:
    ProbeCacher(std::vector<UInt8> data, SInt32 blockSize) : m_Data(std::move(data)), m_BlockSize(blockSize) {}
    // Every lock must have been matched by an unlock by now, so a reader that was not ended fails
    // the test here.
    ~ProbeCacher() override { EXPECT_EQ(pinned, 0); }

    void LockCacheBlock(SInt32 block, UInt8** start, UInt8** end, UInt8** blockEnd, bool) override
    {
        EXPECT_GE(block, 0);
        std::unique_ptr<UInt8[]>& storage = m_Storage[block];
        SInt64 first = (SInt64)block * m_BlockSize;
        // The offset is computed in 64 bits, and the clamp gives the bytes of the block that
        // really exist. With 1000 bytes and blocks of 256, block 3 starts at 768 and has 232 valid
        // bytes; block 4 starts at 1024 and has none.
        SInt64 valid = std::clamp<SInt64>((SInt64)m_Data.size() - first, 0, m_BlockSize);
        if (!storage)
        {
            // The storage starts zeroed and stays in the map after an unlock, so locking the same
            // block again gives the same pointers. When nothing is valid the source offset falls
            // back to 0, so no pointer beyond the data is formed.
            storage.reset(new UInt8[m_BlockSize]());
            std::memcpy(storage.get(), m_Data.data() + (valid ? first : 0), (size_t)valid);
        }
        *start = storage.get();
        *end = *start + valid;
        *blockEnd = *start + m_BlockSize;
        locked.push_back(block);
        pinned++;
        // The highest number of pins held at once; a peak of 1 proves that a reader gives up its
        // old block before locking the next.
        maxPinned = std::max(maxPinned, pinned);
    }
    void UnlockCacheBlock(SInt32) override { pinned--; }
    void SetFileLength(SInt32) override {}
    SInt32 GetFileSize() const override { return (SInt32)m_Data.size(); }
    // The whole file may be read directly, so bulk reads can go around the blocks.
    SInt32 GetDirectReadLimit() const override { return (SInt32)m_Data.size(); }
    void DirectRead(void* destination, SInt32 position, SInt32 size) override
    {
        directReads.push_back({position, size});
        // The caller must have cut the request to the file's size; the fatal assertion returns
        // before the copy if it has not.
        ASSERT_LE((size_t)position + size, m_Data.size());
        std::memcpy(destination, m_Data.data() + position, (size_t)size);
    }
    void DirectWrite(const void*, SInt32, SInt32) override {}
    SInt32 GetCacheBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return "probe"; }

    std::vector<SInt32> locked;
    std::vector<std::pair<SInt32, SInt32>> directReads;
    int pinned = 0;
    int maxPinned = 0;

private:
    std::vector<UInt8> m_Data;
    SInt32 m_BlockSize;
    std::map<SInt32, std::unique_ptr<UInt8[]>> m_Storage;
};

// The range must lie inside data; nothing is checked here.
std::vector<UInt8> Slice(const std::vector<UInt8>& data, size_t from, size_t size)
{
    return std::vector<UInt8>(data.begin() + from, data.begin() + from + size);
}
} // namespace

TEST(CacheWrap, SmallValueAcrossBlockBoundary)
{
    const std::vector<UInt8> data = Pattern(3 * 16384);
    ProbeCacher cacher(data, 16384);
    LogCapture log;
    {
        CacheWrapReader reader;
        // Starting at 16382, the 4-byte read takes two bytes from block 0 and two from block 1,
        // and leaves the position at 16386.
        reader.Init(cacher, 16382, 0, true);
        std::vector<UInt8> out(4);
        reader.Read(out.data(), 4);
        EXPECT_EQ(out, Slice(data, 16382, 4));
        EXPECT_EQ(reader.m_Block, 1);
        EXPECT_EQ(reader.GetPosition(), 16386);

        // A value ending exactly on the boundary moves the pin on.
        reader.SetPosition(2 * 16384 - 8);
        reader.Read(out.data(), 4);
        reader.Read(out.data(), 4);
        EXPECT_EQ(out, Slice(data, 2 * 16384 - 4, 4));
        EXPECT_EQ(reader.m_Block, 1); // the inline path stops at the end of the block
        // The cursor stands at the end of block 1 with no bytes left there, so all four bytes have
        // to come from block 2.
        reader.ReadSlow(out.data(), 4);
        EXPECT_EQ(out, Slice(data, 2 * 16384, 4));
        reader.SetPosition(2 * 16384 - 4);
        reader.ReadSlow(out.data(), 4);
        EXPECT_EQ(reader.m_Block, 2);
        EXPECT_EQ(reader.m_Cursor, reader.m_BlockStart);

        // Ending returns the position and releases the pin; block -1 means that none is held.
        EXPECT_EQ(reader.End(), 2 * 16384);
        EXPECT_EQ(reader.m_Block, -1);
    }
    EXPECT_EQ(cacher.maxPinned, 1);
    EXPECT_EQ(log.Text(), "");
}

TEST(CacheWrap, BulkReadGoesDirectForWholeBlocks)
{
    const std::vector<UInt8> data = Pattern(50000);
    ProbeCacher cacher(data, 16384);
    CacheWrapReader reader;
    reader.Init(cacher, 100, 0, true);
    std::vector<UInt8> out(40000);
    reader.ReadBytes(out.data(), 40000);
    EXPECT_EQ(out, Slice(data, 100, 40000));
    // 16284 bytes through block 0, block 1 straight from the source, 7332 bytes through block 2.
    ASSERT_EQ(cacher.directReads.size(), 1u);
    // The pair is position and size: block 1 is the one block the request covers completely.
    EXPECT_EQ(cacher.directReads[0], std::make_pair(16384, 16384));
    EXPECT_EQ(reader.GetPosition(), 40100);
    EXPECT_EQ(reader.m_Block, 2);
    EXPECT_EQ(reader.End(), 40100);
}

TEST(CacheWrap, SequentialReadsOfMixedSizesMatchTheData)
{
    const std::vector<UInt8> data = Pattern(10000);
    // MemoryCacher works on a vector it may resize, so it gets its own copy and data stays the
    // reference.
    std::vector<UInt8> buffer = data;
    MemoryCacherRead image(data.data(), (SInt32)data.size());
    MemoryCacher vector(buffer);
    ProbeCacher probe(data, 512);
    CacheBase* cachers[] = {&image, &vector, &probe};
    for (CacheBase* cacher : cachers)
    {
        SCOPED_TRACE(cacher->GetPathName());
        LogCapture log;
        CacheWrapReader reader;
        reader.Init(*cacher, 0, 0, true);
        std::vector<UInt8> out(data.size());
        size_t at = 0;
        // The sizes run 1, 14, 27 and so on. The first 39 reads deliver 9672 bytes, so the
        // fortieth is cut from 508 to the 328 that remain.
        for (SInt32 size = 1; at < data.size(); size = size % 700 + 13)
        {
            SInt32 n = (SInt32)std::min<size_t>(size, data.size() - at);
            // A read larger than the cacher's block goes through ReadBytes. At 261 bytes that
            // applies to MemoryCacher with its 256-byte blocks, while the probe's 512-byte blocks
            // still allow Read.
            if (size > 600)
                reader.ReadBytes(out.data() + at, n);
            else if (n > cacher->GetCacheBlockSize())
                reader.ReadBytes(out.data() + at, n);
            else
                reader.Read(out.data() + at, n);
            at += n;
            ASSERT_EQ(reader.GetPosition(), (SInt32)at);
        }
        EXPECT_EQ(out, data);
        EXPECT_EQ(reader.End(), (SInt32)data.size());
        EXPECT_EQ(log.Text(), "");
    }
}

// A report says what to do about the damage, and never to remove a file the game or the
// player cannot do without.
TEST(CacheWrap, CorruptionReportsSayWhoseFileIsDamaged)
{
    SetInstallationFilePath("/opt/player/zorva default resources");
    struct Case
    {
        const char* path;
        const char* report;
    };
    const Case cases[] = {
        {"/opt/player/zorva default resources",
         "The file '/opt/player/zorva default resources' is corrupted! It is part of the player, whose installation "
         "is damaged: install zorva again.\n"},
        {"/games/Game/Data/level0",
         "The file '/games/Game/Data/level0' is corrupted! It is part of the game, whose data is damaged: install the "
         "game again.\n"},
        {"mainData",
         "The file 'mainData' is corrupted! It is part of the game, whose data is damaged: install the game again.\n"},
        {"MemoryStream", "The file 'MemoryStream' is corrupted!\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CorruptedFileMessage(c.path), c.report);
    // The path outlives this test, so it is replaced before later tests build their messages.
    SetInstallationFilePath("");
}

TEST(CacheWrap, BadPositionsAreReportedAndReadAsZeros)
{
    struct Case
    {
        const char* what;
        SInt32 position;
        SInt32 size;
        bool bulk;
        const char* report;
        // How many leading bytes of the request lie inside the file: 8 bytes from position 996 of
        // 1000 have 4.
        SInt32 validBytes;
    };
    // Not a multiple of the probe's 256-byte blocks, so the data ends partway through block 3.
    const SInt32 kSize = 1000;
    // In the last case position plus size does not fit in 32 signed bits, so an end computed in
    // SInt32 would overflow.
    const Case cases[] = {
        {"crossing the end", kSize - 4, 8, false, kOutOfBounds, 4},
        {"at the end", kSize, 4, false, kOutOfBounds, 0},
        {"far past the end", 5000, 64, false, kOutOfBounds, 0},
        {"bulk crossing the end", kSize - 10, 3000, true, kOutOfBounds, 10},
        {"bulk far past the end", 100000, 40000, true, kOutOfBounds, 0},
        {"bulk near the 2 GB limit", INT32_MAX - 8, 100, true, kOutOfBounds, 0},
    };
    const std::vector<UInt8> data = Pattern(kSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeCacher probe(data, 256);
        std::vector<UInt8> buffer = data;
        MemoryCacher vector(buffer);
        MemoryCacherRead image(data.data(), kSize);
        CacheBase* cachers[] = {&probe, &vector, &image};
        for (CacheBase* cacher : cachers)
        {
            LogCapture log;
            CacheWrapReader reader;
            // Init gets a position no further than the end and its log output is dropped. The
            // report looked for below must therefore come from SetPosition or from the read.
            reader.Init(*cacher, std::min(c.position, kSize), 0, true);
            log.Clear();
            reader.SetPosition(c.position);
            // The 0xEE filling tells bytes that were set to zero from bytes that were never
            // written.
            std::vector<UInt8> out((size_t)c.size, 0xEE);
            if (c.bulk)
                reader.ReadBytes(out.data(), c.size);
            else
                reader.Read(out.data(), c.size);
            EXPECT_TRUE(log.Contains(c.report)) << cacher->GetPathName();
            EXPECT_TRUE(log.Contains("The file '" + cacher->GetPathName() + "' is corrupted!"));
            for (SInt32 i = 0; i < c.size; i++)
            {
                // The sum is formed only for valid bytes, so it stays below 1000 even in the case
                // near the 2 GB limit.
                UInt8 expected = i < c.validBytes ? data[(size_t)(c.position + i)] : 0;
                ASSERT_EQ(out[(size_t)i], expected) << cacher->GetPathName() << " byte " << i;
            }
            reader.End();
        }
    }
}

TEST(CacheWrap, NegativePositionAndSizeAreReported)
{
    const std::vector<UInt8> data = Pattern(600);
    ProbeCacher cacher(data, 256);
    LogCapture log;
    CacheWrapReader reader;
    reader.Init(cacher, -1, 0, true);
    // A negative start is reported once and the reader goes to position 0.
    EXPECT_EQ(log.Count(kNegativePosition), 1u);
    EXPECT_EQ(reader.GetPosition(), 0);

    // The stream is damaged: what goes wrong after the first report is not reported again.
    log.Clear();
    reader.SetPosition(-2);
    EXPECT_EQ(log.Count("is corrupted"), 0u);
    reader.End();

    // A new read starts unreported.
    reader.Init(cacher, 300, 0, true);
    // Nonzero values show that a negative size leaves the destination alone, and later that the
    // ended reader really writes zeros.
    UInt8 out[4] = {1, 2, 3, 4};
    reader.ReadBytes(out, -5);
    reader.Read(out, -5);
    // Two bad calls give one report, since the first already marked this stream as damaged.
    EXPECT_EQ(log.Count(kNegativeSize), 1u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(reader.GetPosition(), 300);
    reader.End();

    // A cursor that has ended holds no pin: reads deliver zeros and are asserted.
    log.Clear();
    reader.Read(out, 4);
    reader.ReadBytes(out, 4);
    reader.SetPosition(10);
    EXPECT_EQ(out[0], 0);
    // One assertion each for Read, ReadBytes and SetPosition.
    EXPECT_EQ(log.Count("Assertion failed"), 3u);
    EXPECT_EQ(cacher.pinned, 0);
}

TEST(CacheWrap, WriterGrowsAndTrimsMemoryStream)
{
    LogCapture log;
    const std::vector<UInt8> data = Pattern(1000);
    {
        std::vector<UInt8> buffer;
        MemoryCacher cacher(buffer);
        CacheWrapWriter writer;
        writer.Init(cacher, 0, 0, false);
        writer.Write(data.data(), 100);
        writer.WriteBytes(data.data() + 100, 150);
        // The position is 250, so six bytes fill block 0 and four go into block 1.
        writer.Write(data.data() + 250, 10); // crosses the first 256-byte block
        writer.Write(data.data() + 260, 40);
        // Locking a block for writing extends the vector to that block's end, here 512 bytes; End
        // cuts it back to the 300 written.
        EXPECT_EQ(writer.End(), 300);
        EXPECT_EQ(buffer, Slice(data, 0, 300));
        EXPECT_EQ(cacher.m_Length, 300);
        EXPECT_EQ(cacher.m_LockCount, 0);
    }
    {
        // Writing nothing empties the stream.
        std::vector<UInt8> buffer = data;
        MemoryCacher cacher(buffer);
        CacheWrapWriter writer;
        writer.Init(cacher, 0, 0, false);
        // Ending at 0 drops the 1000 bytes that were there, whereas the writer below that ends at
        // 1010 leaves its 2000-byte stream at full length.
        EXPECT_EQ(writer.End(), 0);
        EXPECT_TRUE(buffer.empty());
    }
    {
        // Overwriting inside a longer stream keeps its length; a bulk write spans blocks.
        std::vector<UInt8> buffer(2000, 0);
        MemoryCacher cacher(buffer);
        CacheWrapWriter writer;
        writer.Init(cacher, 10, 0, false);
        // The write covers 10 to 1009: 246 bytes in block 0, 256 each in blocks 1 and 2, and 242
        // in block 3.
        writer.WriteBytes(data.data(), 1000);
        EXPECT_EQ(writer.End(), 1010);
        EXPECT_EQ(buffer.size(), 2000u);
        EXPECT_EQ(Slice(buffer, 10, 1000), data);

        // Read back through the same stream.
        CacheWrapReader reader;
        reader.Init(cacher, 10, 0, true);
        std::vector<UInt8> out(1000);
        reader.ReadBytes(out.data(), 1000);
        EXPECT_EQ(out, data);
        reader.End();
    }
    {
        // A writer past the end reports nothing and the stream grows to cover it.
        std::vector<UInt8> buffer;
        MemoryCacher cacher(buffer);
        CacheWrapWriter writer;
        // Position 700 lies in block 2, which ends at 768, so the stream first grows to there and
        // End trims it to 708.
        writer.Init(cacher, 700, 0, false);
        writer.Write(data.data(), 8);
        EXPECT_EQ(writer.End(), 708);
        EXPECT_EQ(buffer.size(), 708u);
        EXPECT_EQ(Slice(buffer, 700, 8), Slice(data, 0, 8));
    }
    // The capture spans all four scopes above, so none of them may log anything.
    EXPECT_EQ(log.Text(), "");
}

TEST(CacheWrap, ReadFromCacheWritesOnlyValidBytes)
{
    const std::vector<UInt8> data = Pattern(5000);
    MemoryCacherRead image(data.data(), (SInt32)data.size());
    std::vector<UInt8> out(200, 0xEE);
    // The range 4000 to 4099 crosses the image's block boundary at 4096. Byte 100 of the output
    // guards against writing too much.
    ReadFromCache(image, out.data(), 4000, 100);
    EXPECT_EQ(Slice(out, 0, 100), Slice(data, 4000, 100));
    EXPECT_EQ(out[100], 0xEE);

    std::fill(out.begin(), out.end(), 0xEE);
    // Only 100 bytes exist from 4900 on. The rest of the output keeps its 0xEE, unlike a
    // CacheWrapReader, which fills the missing part with zeros.
    ReadFromCache(image, out.data(), 4900, 200); // crosses the end of the image
    EXPECT_EQ(Slice(out, 0, 100), Slice(data, 4900, 100));
    EXPECT_EQ(out[100], 0xEE);
    EXPECT_EQ(out[199], 0xEE);

    ReadFromCache(image, out.data(), -20, 40); // nothing from a negative position
    EXPECT_EQ(out[0], data[4900]);

    std::vector<UInt8> buffer(300, 0);
    MemoryCacher cacher(buffer);
    // Only 50 of the 100 bytes fit before the end at 300; the others are dropped and the stream
    // does not grow.
    WriteToCache(cacher, data.data(), 250, 100);
    EXPECT_EQ(Slice(buffer, 250, 50), Slice(data, 0, 50));
    EXPECT_EQ(cacher.m_Length, 300);
}

TEST(CacheWrap, MemoryCachersBoundTheirBlocks)
{
    const std::vector<UInt8> data = Pattern(5000);
    MemoryCacherRead image(data.data(), (SInt32)data.size());
    UInt8 *start, *end, *blockEnd;
    // The block points straight into data. Its valid part is 904 bytes although blockEnd is a full
    // 4096 away, so only end, not blockEnd, limits what may be read.
    image.LockCacheBlock(1, &start, &end, &blockEnd, true);
    EXPECT_EQ(start, data.data() + 4096);
    EXPECT_EQ(end - start, 5000 - 4096);
    EXPECT_EQ(blockEnd - start, 4096);
    image.LockCacheBlock(2, &start, &end, &blockEnd, true);
    EXPECT_EQ(end, start);
    EXPECT_EQ(image.GetPathName(), "none");

    std::vector<UInt8> out(100, 0xEE);
    // Fifty bytes exist from 4950 on, and the byte after them must come back as zero.
    image.DirectRead(out.data(), 4950, 100);
    EXPECT_EQ(Slice(out, 0, 50), Slice(data, 4950, 50));
    EXPECT_EQ(out[50], 0);

    std::vector<UInt8> buffer(300, 1);
    MemoryCacher memory(buffer);
    memory.LockCacheBlock(3, &start, &end, &blockEnd, true); // reading never grows
    EXPECT_EQ(buffer.size(), 300u);
    EXPECT_EQ(end, start);
    // Locking block 3 for writing makes room for four blocks of 256, 1024 bytes. The new room does
    // not count as valid data, so end still equals start. Growing can move the vector's storage,
    // so pointers from the earlier lock must not be used afterwards.
    memory.LockCacheBlock(3, &start, &end, &blockEnd, false);
    EXPECT_EQ(buffer.size(), 1024u);
    EXPECT_EQ(end, start);
    EXPECT_EQ(blockEnd - start, 256);
    // Locks are counted even on the same block, so two unlocks have to follow.
    EXPECT_EQ(memory.m_LockCount, 2);
    memory.UnlockCacheBlock(3);
    memory.UnlockCacheBlock(3);
    // From 1000 only 24 bytes fit below 1024, and the remaining 76 are dropped.
    memory.DirectWrite(data.data(), 1000, 100); // no growth
    EXPECT_EQ(buffer.size(), 1024u);
    EXPECT_EQ(Slice(buffer, 1000, 24), Slice(data, 0, 24));
    // Setting the length shortens the vector itself as well as the reported file size.
    memory.SetFileLength(10);
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(memory.GetFileSize(), 10);
    EXPECT_EQ(memory.GetPathName(), "MemoryStream");
}
