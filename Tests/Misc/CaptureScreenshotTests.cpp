/*
 * Exercises the path from a stored screenshot request to a PNG on disk, with the window rectangle
 * and the pixel read replaced by a fake screen. A test stores a path, either directly or through
 * the stricter script variant, then calls CaptureScreenshotIfRequested as the frame's end would,
 * and looks at the file, the log and the number of reads. The fake's static fields, the installed
 * services, the pending path and the player data folder are global state, so the fixture or the
 * test itself puts them back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"

namespace
{
// A screen whose pixel (x, y), counted from the bottom left, is (x, y, x ^ y) & 255.
struct FakeScreen
{
    // Window rectangle as x, y, width and height. Floats, so that tests can ask for fractional
    // windows.
    static inline float rect[4];
    static inline int reads;
    // Arguments of the latest Read, recorded even when it fails. SetUp does not clear them, so
    // they mean something only after a Read in the same test.
    static inline int readRect[4];
    static inline bool fail;

    static void WindowRect(float& x, float& y, float& w, float& h)
    {
        x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    }
    // Fills tightly packed RGBA rows, bottom row first. The call is counted before the failure
    // check, so a failed read counts too; that is how a retry would be noticed.
    static bool Read(int x, int y, int w, int h, UInt8* rgba)
    {
        reads++;
        readRect[0] = x, readRect[1] = y, readRect[2] = w, readRect[3] = h;
        if (fail)
            return false;
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
            {
                // The cast widens the row before the multiplication. At width 64, pixel (2, 1)
                // starts at byte (1 * 64 + 2) * 4 = 264.
                UInt8* p = rgba + ((size_t)row * w + col) * 4;
                // The casts wrap at 256: column 639 is stored as 127 and row 479 as 223. The
                // constant alpha has no place in the RGB file.
                p[0] = (UInt8)col, p[1] = (UInt8)row, p[2] = (UInt8)(col ^ row), p[3] = 77;
            }
        return true;
    }
};

class CaptureScreenshotTest : public ::testing::Test
{
protected:
    // The services are saved before the fakes go in; the other way round, TearDown would reinstall
    // the fakes. The encoder is left as installed, and the default window is 64 by 32 at the
    // origin.
    void SetUp() override
    {
        saved = GetScreenshotServices();
        InstallSeam<ScreenshotServices>().getWindowRect = &FakeScreen::WindowRect;
        InstallSeam<ScreenshotServices>().readScreenPixels = &FakeScreen::Read;
        FakeScreen::rect[0] = FakeScreen::rect[1] = 0.0f;
        FakeScreen::rect[2] = 64.0f;
        FakeScreen::rect[3] = 32.0f;
        FakeScreen::reads = 0;
        FakeScreen::fail = false;
    }
    // Clearing the path matters when a test stops early: its request would otherwise still be
    // pending in the next test.
    void TearDown() override
    {
        InstallSeam<ScreenshotServices>() = saved;
        SetPendingScreenshotPath("");
    }
    std::string File(const char* name) { return temp / name; }
    // access follows symbolic links, so a link whose target is missing counts as not existing.
    static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    ScreenshotServices saved;
    TempFolder temp{"screenshot"};
    // Bound from temp, which therefore has to stay declared above it: members are initialised in
    // declaration order.
    const std::string& folder = temp.Path();
};

struct PngFile
{
    png_uint_32 width = 0, height = 0, format = 0;
    std::vector<UInt8> pixels; // as stored, top row first, RGB
};

// Decodes in libpng's two steps: the first reads the header into image, the second converts the
// pixels. False means that either step failed; after a failure in the second, size and format are
// already filled in.
bool ReadPng(const std::string& path, PngFile& out)
{
    png_image image;
    // libpng's simplified API expects a zeroed structure with the version set before the first
    // call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    out.width = image.width;
    out.height = image.height;
    // Has to be read here, because the next line overwrites the file's own format with the one
    // wanted for decoding.
    out.format = image.format;
    image.format = PNG_FORMAT_RGB;
    // The size depends on image.format, so it is computed after the switch to RGB: 640 by 480
    // gives 640 * 480 * 3 = 921600 bytes.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, which the index arithmetic in the tests
    // relies on.
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// All four window values have fractions, so truncation and rounding give different results: x must
// become 3 and the width 640, where rounding would give 4 and 641.
TEST_F(CaptureScreenshotTest, FractionalWindowGivesTruncatedRGBImage)
{
    // Straight through libpng (the default), and through the engine's encoder that the
    // composition root installs.
    const auto libpng = GetDefaultScreenshotServices().encodeRGB24AsPNG;
    for (const auto encoder : {libpng, &ConvertRGB24ToPNGBuffer})
    {
        SCOPED_TRACE(encoder == libpng ? "libpng" : "engine encoder");
        InstallSeam<ScreenshotServices>().encodeRGB24AsPNG = encoder;
        // Reset for each encoder, since the end of the loop body expects exactly one read.
        FakeScreen::reads = 0;
        FakeScreen::rect[0] = 3.9f;
        FakeScreen::rect[1] = 1.2f;
        FakeScreen::rect[2] = 640.7f;
        FakeScreen::rect[3] = 480.2f;
        const std::string path = File(encoder == libpng ? "shot.png" : "shot-engine.png");
        SetPendingScreenshotPath(path);
        EXPECT_FALSE(Exists(path)); // only stored until the frame's end
        LogCapture capture;
        CaptureScreenshotIfRequested();
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(GetPendingScreenshotPath(), "");
        EXPECT_EQ(FakeScreen::readRect[0], 3);
        EXPECT_EQ(FakeScreen::readRect[1], 1);

        PngFile png;
        ASSERT_TRUE(ReadPng(path, png));
        EXPECT_EQ(png.width, 640u);
        EXPECT_EQ(png.height, 480u);
        EXPECT_EQ(png.format, (png_uint_32)PNG_FORMAT_RGB); // no alpha channel stored
        // The file's first row is the screen's top row.
        const int probes[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {100, 200}, {255, 256}};
        // Four corners and two inner points. At (255, 256) the row wraps to 0, so the expected
        // colour is 255, 0, 255.
        for (const auto& p : probes)
        {
            const int col = p[0], screenRow = p[1];
            // Rows are stored top first, so the order flips: screen row 0 is file row 479, and
            // screen row 200 is file row 279.
            const int fileRow = 479 - screenRow;
            const UInt8* px = &png.pixels[((size_t)fileRow * 640 + col) * 3];
            EXPECT_EQ(px[0], (UInt8)col) << col << "," << screenRow;
            EXPECT_EQ(px[1], (UInt8)screenRow) << col << "," << screenRow;
            EXPECT_EQ(px[2], (UInt8)(col ^ screenRow)) << col << "," << screenRow;
        }

        // Nothing pending: the next frame captures nothing.
        CaptureScreenshotIfRequested();
        EXPECT_EQ(FakeScreen::reads, 1);
    }
    InstallSeam<ScreenshotServices>().encodeRGB24AsPNG = libpng;
}

// There is one pending path and no queue, so the second request overwrites the first and a single
// read serves it.
TEST_F(CaptureScreenshotTest, LaterRequestReplacesEarlierOne)
{
    const std::string first = File("first.png"), second = File("second.png");
    SetPendingScreenshotPath(first);
    SetPendingScreenshotPath(second);
    CaptureScreenshotIfRequested();
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Exists(second));
    EXPECT_EQ(FakeScreen::reads, 1);
}

TEST_F(CaptureScreenshotTest, UnwritablePathIsReported)
{
    const std::string path = folder + "/no such folder/shot.png";
    SetPendingScreenshotPath(path);
    LogCapture capture;
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(capture.Contains("Failed to write screen shot to '" + path + "'")) << capture.Text();
    // The request is used up even though the write failed; otherwise every later frame would try
    // again.
    EXPECT_EQ(GetPendingScreenshotPath(), "");
    EXPECT_FALSE(Exists(path));

    // An empty window has nothing to write; that too is reported, and no read happens.
    FakeScreen::rect[2] = 0.6f;
    const std::string empty = File("empty.png");
    SetPendingScreenshotPath(empty);
    capture.Clear();
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(capture.Contains("Failed to write screen shot")) << capture.Text();
    // Still the one read from the first half: a width of 0.6 truncates to 0, and the capture gives
    // up before touching the screen.
    EXPECT_EQ(FakeScreen::reads, 1);
    EXPECT_FALSE(Exists(empty));
}

TEST_F(CaptureScreenshotTest, FailedScreenReadIsReportedAndNotRetried)
{
    FakeScreen::fail = true;
    const std::string path = File("failed.png");
    SetPendingScreenshotPath(path);
    LogCapture capture;
    CaptureScreenshotIfRequested();
    // The whole text is compared, source line included, so moving the report within
    // CaptureScreenshot changes the expected string.
    EXPECT_EQ(capture.Text(), "Failed to capture screen shot (Filename: Runtime/Misc/CaptureScreenshot Line: 36)\n");
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(GetPendingScreenshotPath(), "");
    CaptureScreenshotIfRequested();
    EXPECT_EQ(FakeScreen::reads, 1);
}

TEST_F(CaptureScreenshotTest, RelativePathIsTakenFromTheDataFolder)
{
    const std::string previous = GetPlayerDataFolder();
    SetPlayerDataFolder(folder);
    const std::string resolved = File("relative.png");
    SetPendingScreenshotPath("relative.png");
    CaptureScreenshotIfRequested();
    // The folder is global, so it is put back before the check.
    SetPlayerDataFolder(previous);
    EXPECT_TRUE(Exists(resolved));
}
// A script names a file inside the data folder; nothing it names lands anywhere else.
TEST(ScriptScreenshotName, OnlyNamesInsideTheFolder)
{
    // Path components decide, not the mere presence of dots: "shots/.." and "shots/" name no file,
    // while the dots in "a..b.png" are part of an ordinary name.
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {{"shot.png", true},         {"shots/one.png", true},  {"./shot.png", true},
                 {"", false},                {"/tmp/shot.png", false}, {"../shot.png", false},
                 {"shots/../../x.png", false}, {"shots/..", false},    {"shots/", false},
                 {"shot\n.png", false},      {"a..b.png", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsConfinedScreenshotName(c.name), c.accepted) << c.name;
    EXPECT_FALSE(IsConfinedScreenshotName(std::string("bad\x01name.png")));
}

TEST_F(CaptureScreenshotTest, ScriptRequestsStayInsideTheDataFolder)
{
    const std::string previous = GetPlayerDataFolder();
    TempFolder outside{"screenshot-outside"};
    SetPlayerDataFolder(folder);
    ASSERT_EQ(mkdir(File("shots").c_str(), 0755), 0);
    // Both links lie in the data folder under names that pass the name check, but lead to the
    // other temp folder. The target of link.png does not exist, so writing through the link would
    // create it.
    ASSERT_EQ(symlink(outside.Path().c_str(), File("escape").c_str()), 0);
    ASSERT_EQ(symlink((outside / "target.png").c_str(), File("link.png").c_str()), 0);

    EXPECT_TRUE(SetPendingScriptScreenshotPath("shots/one.png"));
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(Exists(File("shots/one.png")));

    // A link on the way, or as the file itself, is not followed.
    for (const char* name : {"escape/two.png", "link.png"})
    {
        LogCapture capture;
        // The request is accepted on its name; the link is refused later, at the write, and shows
        // up in the log.
        EXPECT_TRUE(SetPendingScriptScreenshotPath(name));
        CaptureScreenshotIfRequested();
        EXPECT_TRUE(capture.Contains("Failed to write screen shot")) << name;
    }
    EXPECT_FALSE(Exists(outside / "two.png"));
    EXPECT_FALSE(Exists(outside / "target.png"));

    {
        LogCapture capture;
        EXPECT_FALSE(SetPendingScriptScreenshotPath("../three.png"));
        EXPECT_EQ(GetPendingScreenshotPath(), "");
        EXPECT_TRUE(capture.Contains("not a name there")) << capture.Text();
    }
    SetPlayerDataFolder(previous);
}
} // namespace

namespace
{
// Gives an empty string for a missing file as well as for an empty one, so callers must rule that
// out themselves.
std::string ReadAll(const std::string& path)
{
    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        char buffer[256];
        size_t n = 0;
        // Appends by count and not as a C string, because PNG data contains zero bytes.
        while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, n);
        fclose(file);
    }
    return text;
}

// A failed ASSERT leaves only this helper; the calling test carries on.
void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}
} // namespace

// The game's own files are never a script's screen shot: the next start still finds them.
TEST_F(CaptureScreenshotTest, GameFilesAreNeverReplaced)
{
    // Whole names are compared after a leading "./" is dropped. "level" is reserved only when
    // nothing but digits follow, and "mainData" only at the top, so "shots/mainData" passes.
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {{"mainData", false},        {"./mainData", false},     {"level0", false},
                 {"level12", false},         {"Managed/Game.dll", false}, {"Managed", false},
                 {"./Managed/x.png", false}, {"mainData.png", true},    {"level", true},
                 {"level1.png", true},       {"shots/mainData", true},  {"levels", true}};
    for (const auto& c : cases)
    {
        LogCapture capture;
        EXPECT_EQ(SetPendingScriptScreenshotPath(c.name), c.accepted) << c.name;
        EXPECT_EQ(capture.Contains("never replace the game's own files"), !c.accepted) << c.name;
        // Drops an accepted request, so that nothing is captured for it later.
        SetPendingScreenshotPath("");
    }

    // Nor is any other file that is not a picture already.
    const std::string previous = GetPlayerDataFolder();
    SetPlayerDataFolder(folder);
    WriteText(File("notes.txt"), "kept");
    LogCapture capture;
    // The name is acceptable; the refusal comes at the write, because the existing file does not
    // hold a picture.
    EXPECT_TRUE(SetPendingScriptScreenshotPath("notes.txt"));
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(capture.Contains("Failed to write screen shot to 'notes.txt'")) << capture.Text();
    EXPECT_EQ(ReadAll(File("notes.txt")), "kept");
    SetPlayerDataFolder(previous);
}

// A hard link at the name loses the link, not the file it shares; a FIFO at the name is left
// alone instead of blocking the frame; an earlier picture is replaced.
TEST_F(CaptureScreenshotTest, LinksAndFIFOsAtTheNameAreNotWrittenThrough)
{
    const std::string previous = GetPlayerDataFolder();
    TempFolder outside{"screenshot-outside"};
    SetPlayerDataFolder(folder);
    // A plain request may name an absolute path outside the data folder, which a script request
    // may not.
    SetPendingScreenshotPath(outside / "original.png");
    CaptureScreenshotIfRequested();
    const std::string original = ReadAll(outside / "original.png");
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(link((outside / "original.png").c_str(), File("linked.png").c_str()), 0);
    ASSERT_EQ(mkfifo(File("fifo.png").c_str(), 0644), 0);

    // The new picture is 8 wide where the original is 64, so the two files cannot be mistaken for
    // each other.
    FakeScreen::rect[2] = 8.0f;
    EXPECT_TRUE(SetPendingScriptScreenshotPath("linked.png"));
    CaptureScreenshotIfRequested();
    EXPECT_EQ(ReadAll(outside / "original.png"), original);
    PngFile shot;
    ASSERT_TRUE(ReadPng(File("linked.png"), shot));
    EXPECT_EQ(shot.width, 8u);

    LogCapture capture;
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so a plain
    // open would hang the test.
    EXPECT_TRUE(SetPendingScriptScreenshotPath("fifo.png"));
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(capture.Contains("Failed to write screen shot to 'fifo.png'")) << capture.Text();
    struct stat info;
    // lstat looks at the name itself, which shows that the FIFO was not replaced by a regular
    // file.
    ASSERT_EQ(lstat(File("fifo.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    SetPlayerDataFolder(previous);
}
