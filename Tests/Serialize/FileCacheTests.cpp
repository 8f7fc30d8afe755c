/*
 * Exercises the block cache that files are read through: the valid range of a block, the choice of
 * the block to evict, six files sharing five descriptors, and what reads deliver when data is
 * missing. The tests write patterned files into a temporary folder, open a FileCacherRead on them
 * with a block size and a block limit, and lock blocks directly or read through CacheWrapReader
 * and ReadFromCache. Locks are paired with unlocks, because a locked block stays cached even
 * beyond the limit.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"

namespace
{
// The i / 97 term keeps blocks distinguishable: i * 13 alone repeats every 256 bytes, so blocks of
// 1024 would be identical. With it, byte 1024 is 10 higher than byte 0 (1024 / 97 = 10). The seed
// shifts the whole pattern by 31 per step, so files differ too.
std::vector<UInt8> Pattern(size_t size, int seed)
{
    std::vector<UInt8> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = (UInt8)((i * 13 + i / 97 + seed * 31) & 0xFF);
    return data;
}

class FileCacheTest : public testing::Test
{
protected:
    std::string WriteFile(const std::string& name, const std::vector<UInt8>& data)
    {
        std::string path = m_Dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // The data pointer of an empty vector may be null, so fwrite is skipped; opening with "wb"
        // has already created the empty file.
        if (!data.empty())
        {
            EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        }
        std::fclose(f);
        return path;
    }

    // Descriptors of this process open on files of the test folder.
    int CountOpenDescriptors() const
    {
        int n = 0;
        DIR* dir = opendir("/proc/self/fd");
        while (dirent* entry = readdir(dir))
        {
            char target[4096];
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
            // readlink adds no terminating zero, hence the explicit length; it fails for "." and
            // "..", which are skipped. rfind with position 0 tests for a prefix, and the added
            // slash keeps a folder whose name merely begins like m_Dir from matching.
            if (length > 0 && std::string(target, (size_t)length).rfind(m_Dir + "/", 0) == 0)
                n++;
        }
        closedir(dir);
        return n;
    }

    TempFolder m_Temp{"filecache"};
    // Bound to the string inside m_Temp, so it has to be declared after it.
    const std::string& m_Dir = m_Temp.Path();
};

std::vector<SInt32> CachedBlocks(const FileCacherRead& cacher)
{
    std::vector<SInt32> blocks;
    for (const auto& entry : cacher.m_Blocks)
        blocks.push_back(entry.first);
    return blocks;
}
} // namespace

TEST_F(FileCacheTest, BlocksAreFilledFromTheFileAndBoundedByIt)
{
    const std::vector<UInt8> data = Pattern(16384 + 1000, 1);
    FileCacherRead cacher(WriteFile("a", data), 16384, 2);
    EXPECT_EQ(cacher.GetFileSize(), (SInt32)data.size());
    EXPECT_EQ(cacher.GetPathName(), m_Dir + "/a");

    UInt8 *start, *end, *blockEnd;
    cacher.LockCacheBlock(1, &start, &end, &blockEnd, true);
    // The file has 17384 bytes, so block 1 starts at 16384 and holds 1000 valid ones. end marks
    // the valid data, blockEnd the full block size.
    EXPECT_EQ(end - start, 1000);
    EXPECT_EQ(blockEnd - start, 16384);
    EXPECT_EQ(std::vector<UInt8>(start, end), std::vector<UInt8>(data.begin() + 16384, data.end()));
    cacher.UnlockCacheBlock(1);

    // Past the end of the file a block has no valid data.
    cacher.LockCacheBlock(5, &start, &end, &blockEnd, true);
    EXPECT_EQ(end, start);
    cacher.UnlockCacheBlock(5);

    // The cursor reads the whole file, including a bulk read across the boundary.
    CacheWrapReader reader;
    reader.Init(cacher, 0, 0, true);
    std::vector<UInt8> out(data.size());
    reader.Read(out.data(), 10);
    reader.ReadBytes(out.data() + 10, (SInt32)data.size() - 10);
    EXPECT_EQ(out, data);
    EXPECT_EQ(reader.End(), (SInt32)data.size());
}

TEST_F(FileCacheTest, LeastRecentlyLockedBlockIsEvicted)
{
    FileCacherRead cacher(WriteFile("a", Pattern(5 * 16384, 2)), 16384, 2);
    UInt8 *start, *end, *blockEnd;
    for (SInt32 block : {0, 1, 2})
    {
        cacher.LockCacheBlock(block, &start, &end, &blockEnd, true);
        cacher.UnlockCacheBlock(block);
    }
    // Two blocks fit: locking block 2 pushed out block 0, the one locked longest ago.
    EXPECT_EQ(CachedBlocks(cacher), (std::vector<SInt32>{1, 2}));

    // Locking block 1 again makes block 2 the older one.
    cacher.LockCacheBlock(1, &start, &end, &blockEnd, true);
    cacher.UnlockCacheBlock(1);
    cacher.LockCacheBlock(3, &start, &end, &blockEnd, true);
    cacher.UnlockCacheBlock(3);
    EXPECT_EQ(CachedBlocks(cacher), (std::vector<SInt32>{1, 3}));

    // Pinned blocks are never evicted; the map grows and shrinks back on unlock.
    UInt8* pinned[3];
    // Three locks at once exceed the limit of two. Unlocking block 0 brings the count back to two,
    // so the later unlocks of 1 and 2 remove nothing.
    for (SInt32 block : {0, 1, 2})
        cacher.LockCacheBlock(block, &pinned[block], &end, &blockEnd, true);
    EXPECT_EQ(CachedBlocks(cacher), (std::vector<SInt32>{0, 1, 2}));
    EXPECT_EQ(pinned[0][0], Pattern(1, 2)[0]);
    cacher.UnlockCacheBlock(0);
    EXPECT_EQ(CachedBlocks(cacher), (std::vector<SInt32>{1, 2}));
    cacher.UnlockCacheBlock(1);
    cacher.UnlockCacheBlock(2);
    EXPECT_EQ(CachedBlocks(cacher), (std::vector<SInt32>{1, 2}));
}

TEST_F(FileCacheTest, SixFilesShareFiveDescriptors)
{
    std::vector<std::vector<UInt8>> contents;
    std::vector<std::unique_ptr<FileCacherRead>> cachers;
    for (int i = 0; i < 6; i++)
    {
        contents.push_back(Pattern(4 * 1024, i));
        cachers.emplace_back(new FileCacherRead(WriteFile("f" + std::to_string(i), contents.back()), 1024, 1));
    }
    for (int round = 0; round < 4; round++)
    {
        for (int i = 0; i < 6; i++)
        {
            // Each read needs the file: a different block every time, one cached at most.
            SInt32 block = (round + i) % 4;
            // File 2, for example, reads blocks 2, 3, 0, 1 over the rounds, so its single cached
            // block cannot serve the next read. After round 0, files 1 to 5 hold the slots; file 0
            // then takes the slot of file 1, file 1 that of file 2, and so on, which makes every
            // later read reopen its file.
            std::vector<UInt8> out(1024);
            ReadFromCache(*cachers[i], out.data(), block * 1024, 1024);
            ASSERT_EQ(out, std::vector<UInt8>(contents[i].begin() + block * 1024,
                                              contents[i].begin() + (block + 1) * 1024))
                << "round " << round << " file " << i;
            EXPECT_LE(CountOpenDescriptors(), 5);
            EXPECT_TRUE(cachers[i]->HoldsOpenFileSlot());
        }
        // The sixth file took the handle of the least recently used one, the first.
        EXPECT_FALSE(cachers[0]->HoldsOpenFileSlot());
        EXPECT_EQ(FileCacherRead::CountUsedOpenFileSlots(), 5);
    }
    EXPECT_EQ(CountOpenDescriptors(), 5);
    // The slot count is shared by all cachers of the process, so destroying them has to return the
    // slots as well as close the descriptors.
    cachers.clear();
    EXPECT_EQ(CountOpenDescriptors(), 0);
    EXPECT_EQ(FileCacherRead::CountUsedOpenFileSlots(), 0);
}

TEST_F(FileCacheTest, DamagedAndMissingFilesAreReported)
{
    const std::vector<UInt8> data = Pattern(3000, 3);
    FileCacherRead cacher(WriteFile("a", data), 1024, 2);
    LogCapture log;
    std::vector<UInt8> out(100, 0xEE);
    // Only 50 of the 100 bytes exist from position 2950 on. The 0xEE fill tells bytes that were
    // zeroed from bytes that were left alone.
    cacher.DirectRead(out.data(), 2950, 100);
    EXPECT_TRUE(log.Contains("m_FileSize - position < size"));
    EXPECT_EQ(std::vector<UInt8>(out.begin(), out.begin() + 50), std::vector<UInt8>(data.begin() + 2950, data.end()));
    EXPECT_EQ(out[50], 0);
    EXPECT_EQ(out[99], 0);

    log.Clear();
    cacher.SetFileLength(10);
    EXPECT_TRUE(log.Contains("Never to be called"));
    EXPECT_EQ(cacher.GetFileSize(), 3000);

    // A missing file has size 0: every read is out of bounds, delivered as zeros.
    log.Clear();
    FileCacherRead missing(m_Dir + "/missing", 1024, 2);
    EXPECT_EQ(missing.GetFileSize(), 0);
    CacheWrapReader reader;
    reader.Init(missing, 0, 0, true);
    UInt32 value = 0xFFFFFFFF;
    reader.Read(value);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(log.Contains("The file '" + m_Dir + "/missing' is corrupted! It is part of the game, whose data is "
                             "damaged: install the game again.\n[Position out of bounds!]"));
    reader.End();
}

TEST_F(FileCacheTest, RelativePathsResolveAgainstTheDataFolder)
{
    const std::vector<UInt8> data = Pattern(10, 4);
    WriteFile("level0", data);
    std::string previous = GetPlayerDataFolder();
    SetPlayerDataFolder(m_Dir);
    FileCacherRead cacher("level0", 16384, 2);
    // Restored before the first read, so the cacher must have fixed its full path on construction.
    // The folder setting is global and would otherwise affect later tests.
    SetPlayerDataFolder(previous);
    EXPECT_EQ(cacher.GetPathName(), m_Dir + "/level0");
    EXPECT_EQ(cacher.GetFileSize(), 10);
    std::vector<UInt8> out(10);
    ReadFromCache(cacher, out.data(), 0, 10);
    EXPECT_EQ(out, data);
}
