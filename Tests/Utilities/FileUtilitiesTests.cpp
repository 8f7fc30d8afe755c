/*
 * Exercises file access against real files: positioned reads, open modes, closing, error texts,
 * existence checks and whole-file reads. The fixture makes a temporary folder the player's data
 * folder, so a bare name given to File, FileExistsAtPath or ReadFileToString finds what Write put
 * there. Failures that return little to the caller are checked through the captured log. The data
 * folder is state of the whole process, so each test that changes it puts the old value back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Runtime/Utilities/FileUtilities.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"

namespace
{
// A scratch folder that also serves as the player's data folder while the test runs.
class FileUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedDataFolder = GetPlayerDataFolder();
        SetPlayerDataFolder(m_Folder);
    }
    void TearDown() override { SetPlayerDataFolder(m_SavedDataFolder); }
    // Creates or overwrites a file in the scratch folder and returns its full path. A failed open
    // is recorded as a test failure, but the path is returned all the same.
    std::string Write(const std::string& name, const std::string& contents)
    {
        std::string path = m_Folder + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            fwrite(contents.data(), 1, contents.size(), f);
            fclose(f);
        }
        return path;
    }
    // The byte at offset i is the letter i % 26, so a read from a wrong offset shows up unless it
    // is off by a multiple of 26. Offset 50, for example, holds 'Y'.
    static std::string Pattern(int size)
    {
        std::string s;
        for (int i = 0; i < size; i++)
            s += char('A' + i % 26);
        return s;
    }

    TempFolder m_Temp{"file"};
    // Has to stay below m_Temp: members are initialised in the order they are declared, and this
    // one calls into it.
    const std::string& m_Folder = m_Temp.Path();
    std::string m_SavedDataFolder;
};

TEST(DataFolder, MakeAbsolutePath)
{
    // This test has no fixture, so it saves and restores the folder itself. It uses only EXPECT
    // checks, which do not return early and skip the restore.
    const std::string saved = GetPlayerDataFolder();
    SetPlayerDataFolder("/Games/X/Contents/Data");
    EXPECT_EQ(MakeAbsolutePath("mainData"), "/Games/X/Contents/Data/mainData");
    EXPECT_EQ(MakeAbsolutePath("/tmp/a"), "/tmp/a");
    // An empty path gives the folder itself, with no slash added.
    EXPECT_EQ(MakeAbsolutePath(""), "/Games/X/Contents/Data");
    EXPECT_EQ(MakeAbsolutePath("Managed/a.dll"), "/Games/X/Contents/Data/Managed/a.dll");
    SetPlayerDataFolder(saved);
}

TEST_F(FileUtilitiesTest, PositionedReads)
{
    const std::string contents = Pattern(120);
    Write("data", contents);

    File file;
    ASSERT_TRUE(file.Open("data", kReadPermission)); // relative to the data folder
    EXPECT_EQ(file.GetPath(), "data");
    EXPECT_EQ(file.GetPosition(), 0);

    char buffer[100];
    // 100 bytes are wanted at offset 50 of 120, so only the remaining 70 arrive. A short read
    // returns its count, and the position moves by that count.
    EXPECT_EQ(file.Read(50, buffer, 100), 70);
    EXPECT_EQ(std::string(buffer, 70), contents.substr(50));
    EXPECT_EQ(file.GetPosition(), 120);

    EXPECT_EQ(file.Read(120, buffer, 10), 0); // at the end: nothing, no error
    EXPECT_EQ(file.GetPosition(), 120);

    EXPECT_EQ(file.Read(10, buffer, 5), 5); // earlier offset: seeks back
    EXPECT_EQ(std::string(buffer, 5), contents.substr(10, 5));
    EXPECT_EQ(file.GetPosition(), 15);
    // The last read ended at 10 + 5 = 15, so this one carries on from the current position.
    EXPECT_EQ(file.Read(15, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), contents.substr(15, 5));

    EXPECT_EQ(file.Read(0, buffer, -1), 0); // never handed to fread as a huge size
    EXPECT_EQ(file.Read(0, buffer, 0), 0);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), "");
}

// A FIFO cannot seek, so it shows which reads seek: reads at the position must work,
// a read at an earlier offset must try to seek, fail and invalidate the position.
TEST_F(FileUtilitiesTest, ReadsSeekOnlyWhenTheOffsetMoves)
{
    const std::string fifo = m_Folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string contents = Pattern(20);
    // Opening a FIFO blocks until the other end is opened too, so the writer needs a thread of its
    // own.
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, contents.data(), contents.size()), 20);
        close(fd);
    });

    LogCapture capture;
    File file;
    ASSERT_TRUE(file.Open(fifo, kReadPermission));
    char buffer[10];
    EXPECT_EQ(file.Read(0, buffer, 10), 10);
    EXPECT_EQ(file.Read(10, buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), contents.substr(10));
    EXPECT_EQ(capture.Text(), "");

    // The position is 20 after two reads of 10, so offset 5 needs a seek.
    EXPECT_EQ(file.Read(5, buffer, 5), 0);
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_TRUE(capture.Contains("Seeking in file " + fifo + " failed with error: " + strerror(ESPIPE)));
    // Offset 20 is where the stream last stood, but the failed seek left -1, which matches no
    // offset. Hence a second seek and a second message.
    EXPECT_EQ(file.Read(20, buffer, 5), 0); // the position is unknown: seeks again
    EXPECT_EQ(capture.Count("Seeking in file "), 2u);

    file.Close();
    // The thread must be joined before its object is destroyed, and it uses the local contents and
    // fifo by reference.
    writer.join();
}

TEST_F(FileUtilitiesTest, ReadingAndClosingWithoutAnOpenFile)
{
    LogCapture capture;
    File file;
    EXPECT_FALSE(file.Open("missing", kReadPermission));
    // A failed open still remembers the path; only Close clears it.
    EXPECT_EQ(file.GetPath(), "missing");
    char buffer[4];
    EXPECT_EQ(file.Read(0, buffer, 4), 0);
    EXPECT_TRUE(capture.Contains("Reading failed because the file was not opened"));

    capture.Clear();
    // Closing without an open file counts as success and logs nothing.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetPath(), "");
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(FileUtilitiesTest, FailedCloseIsReportedAndTheFileIsClosedAnyway)
{
    const std::string path = Write("data", "x");
    File file;
    ASSERT_TRUE(file.Open(path, kReadPermission));
    // Pull the descriptor out from under the stream so that fclose fails with EBADF.
    close(fileno(file.GetHandle()));

    LogCapture capture;
    // The result stays true although fclose fails, so the log is the only sign of the error.
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(capture.Contains("Closing file " + path + " failed with error: " + strerror(EBADF)));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), "");
}

TEST(FileErrorText, KeyedBySymbolicError)
{
    struct Case
    {
        int error;
        const char* expected;
    } cases[] = {
        {ENOENT, "Closing file x failed because the file or directory does not exist"},
        {EACCES, "Closing file x failed because permission for the file was denied"},
        {ENOSPC, "Closing file x failed because there is no disk space left. Please free some disk space and "
                 "continue."},
        {ELOOP, "Closing file x failed: too many symbolic links"},
        {ENAMETOOLONG, "Closing file x failed because file name is too long"},
        {ENOTEMPTY, "Closing file x failed: to is a directory and not empty"},
        {EDQUOT, "Closing file x failed: quota limit reached"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileErrorText("Closing file x", c.error), c.expected) << c.error;
    // An error without a text of its own falls back to the system's description.
    EXPECT_EQ(GetFileErrorText("Closing file x", EBADF),
              std::string("Closing file x failed with error: ") + strerror(EBADF));
}

TEST_F(FileUtilitiesTest, OpenModes)
{
    File file;
    ASSERT_TRUE(file.Open("created", kWritePermission));
    file.Close();
    EXPECT_TRUE(FileExistsAtPath("created"));
    EXPECT_TRUE(file.Open("created", kReadWritePermission));
    file.Close();
    EXPECT_FALSE(file.Open("absent", kReadWritePermission)); // r+b does not create
}

TEST_F(FileUtilitiesTest, FileExistsAtPath)
{
    Write("present", "1");
    ASSERT_EQ(mkdir((m_Folder + "/folder").c_str(), 0700), 0);
    EXPECT_TRUE(FileExistsAtPath("present"));
    EXPECT_TRUE(FileExistsAtPath(m_Folder + "/present"));
    // A folder does not count as a file, even though the path exists.
    EXPECT_FALSE(FileExistsAtPath("folder"));
    EXPECT_FALSE(FileExistsAtPath("missing"));
    EXPECT_FALSE(FileExistsAtPath("present/inside")); // through a file: ENOTDIR
}

TEST_F(FileUtilitiesTest, ReadFileToString)
{
    Write("empty", "");
    // Starts non-empty to show that reading an empty file replaces the old contents.
    std::string out = "stale";
    EXPECT_TRUE(ReadFileToString(out, "empty"));
    EXPECT_EQ(out, "");

    // The length is given because the text contains a zero byte, where construction from the bare
    // literal would stop after one character.
    const std::string binary("a\0b\xff", 4);
    Write("binary", binary);
    EXPECT_TRUE(ReadFileToString(out, "binary"));
    EXPECT_EQ(out, binary);

    out = "kept";
    EXPECT_FALSE(ReadFileToString(out, "missing"));
    // A file that cannot be opened leaves the output as it was.
    EXPECT_EQ(out, "kept");

    ASSERT_EQ(mkdir((m_Folder + "/folder").c_str(), 0700), 0);
    // On Linux fopen can open a folder for reading and only the read itself fails, so a successful
    // open is not enough to report success.
    EXPECT_FALSE(ReadFileToString(out, "folder"));
}

TEST_F(FileUtilitiesTest, GetFileLengthTakesThePathAsGiven)
{
    const std::string path = Write("sized", Pattern(33));
    EXPECT_EQ(GetFileLength(path), 33);
    // A missing file gives 0, the same as an empty one, so the length cannot tell whether a file
    // exists.
    EXPECT_EQ(GetFileLength(m_Folder + "/missing"), 0);
    EXPECT_EQ(GetFileLength("sized"), 0); // relative to the working folder, not the data folder
}
} // namespace
