// Platform services: bundle paths, the preference store and its file, the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <vector>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PlatformDependent/Linux/CommandLine.h"
#include "PlatformDependent/Linux/GUIDText.h"
#include "PlatformDependent/Linux/LinuxPlatformServices.h"
#include "PlatformDependent/Linux/OpenURL.h"
#include "PlatformDependent/Linux/PlatformClock.h"
#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/SystemInfo.h"
#include "Runtime/Utilities/RealtimeClock.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"

namespace
{
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PlayerPrefsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPreferencesFile(""); }
    void TearDown() override { SetPreferencesFile(""); }
};
} // namespace

TEST(PlatformPaths, BundleOfExecutable)
{
    struct Case
    {
        const char* executable;
        const char* bundle;
    };
    const Case cases[] = {
        {"/games/Space.app/Contents/MacOS/Space", "/games/Space.app"},
        {"/games/build/zorva-player", "/games/build"},
        {"/games/Contents/MacOS/player", "/games"},
        {"/games/Space.app/MacOS/player", "/games/Space.app/MacOS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetBundlePathForExecutable(c.executable), c.bundle) << c.executable;
}

TEST(PlatformPaths, SetBundleGivesContainerAndName)
{
    SetApplicationBundlePath("/games/Space Race.app/");
    EXPECT_EQ(GetApplicationBundlePath(), "/games/Space Race.app");
    EXPECT_EQ(GetApplicationContainerFolder(), "/games");
    EXPECT_EQ(GetApplicationName(), "Space Race");

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    SetApplicationBundlePath("Relative.app");
    EXPECT_EQ(GetApplicationBundlePath(), std::string(cwd) + "/Relative.app");

    // Forgotten: back to the executable's own place.
    SetApplicationBundlePath("");
    EXPECT_EQ(GetApplicationBundlePath(), GetBundlePathForExecutable(GetExecutablePath()));
    EXPECT_FALSE(GetExecutablePath().empty());
}

TEST(PlatformPaths, NativePluginLookup)
{
    TempFolder temp("platform");
    const std::string bundle = temp.Path() + "/Game.app";
    ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bundle + "/Contents").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bundle + "/Contents/Plugins").c_str(), 0755), 0);
    WriteText(bundle + "/Contents/Plugins/physics.bundle", "not really a library");
    SetApplicationBundlePath(bundle);

    EXPECT_EQ(std::string(FindNativePlugin("physics")), bundle + "/Contents/Plugins/physics.bundle");
    // A missing bundle, and a name that would leave the plug-in folder, go on unchanged.
    EXPECT_EQ(std::string(FindNativePlugin("libc.so.6")), "libc.so.6");
    {
        LogCapture log;
        EXPECT_EQ(std::string(FindNativePlugin("../physics")), "../physics");
    }
    SetApplicationBundlePath("");
}

TEST(PlatformPaths, CreateEmptyFile)
{
    TempFolder temp("platform");
    WriteText(temp.Path() + "/full", "text");
    EXPECT_TRUE(CreateEmptyFile(temp.Path() + "/full"));
    EXPECT_EQ(ReadText(temp.Path() + "/full"), "");
    EXPECT_TRUE(CreateEmptyFile(temp.Path() + "/new"));
    EXPECT_FALSE(CreateEmptyFile(temp.Path() + "/missing/new"));

    LogCapture log;
    EXPECT_FALSE(CreateEmptyFile(temp.Path() + "/" + std::string(255, 'a')));
    EXPECT_TRUE(log.Contains("str.length >= 255"));
}

TEST_F(PlayerPrefsTest, ValuesReadAcrossTypes)
{
    PlayerPrefs::SetFloat("f", 2.75f);
    PlayerPrefs::SetInt("i", 7);
    PlayerPrefs::SetString("letters", "abc");
    PlayerPrefs::SetString("numeric", "42");
    PlayerPrefs::SetBool("b", true);
    PlayerPrefs::SetInt("neg", -12);

    EXPECT_EQ(PlayerPrefs::GetInt("f", 0), 2);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("f", 0), 2.75f);
    EXPECT_EQ(PlayerPrefs::GetString("f", ""), "2.75");
    EXPECT_EQ(PlayerPrefs::GetString("i", ""), "7");
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("i", 0), 7.0f);
    EXPECT_EQ(PlayerPrefs::GetFloat("letters", 5.0f), 0.0f);
    EXPECT_EQ(PlayerPrefs::GetInt("letters", 5), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("numeric", 0), 42);
    EXPECT_EQ(PlayerPrefs::GetInt("b", 0), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("neg", 0), -12);

    // Absent keys give the caller's default; keys are case-sensitive.
    EXPECT_EQ(PlayerPrefs::GetInt("I", 99), 99);
    EXPECT_EQ(PlayerPrefs::GetFloat("missing", 1.5f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("missing", "dflt"), "dflt");
    EXPECT_FALSE(PlayerPrefs::HasKey("missing"));
    EXPECT_TRUE(PlayerPrefs::Synchronize()); // no file: nothing to write
}

TEST_F(PlayerPrefsTest, FileRoundTripIsPrivateAndAtomic)
{
    TempFolder temp("platform");
    const std::string file = temp.Path() + "/config/zorva-player/Game.prefs";
    SetPreferencesFile(file);
    PlayerPrefs::SetInt("Screenmanager Resolution Width", 1024);
    PlayerPrefs::SetFloat("volume", 0.1f);
    PlayerPrefs::SetString("odd\tkey\\", "line one\nline two\r\\");
    PlayerPrefs::SetBool("Screenmanager Press alt to display", false);
    ASSERT_TRUE(PlayerPrefs::Synchronize());

    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the file itself remains: no temporary beside it.
    std::vector<std::string> names;
    if (DIR* dir = opendir((temp.Path() + "/config/zorva-player").c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{"Game.prefs"});

    // The next run reads the same values back.
    ClearPreferencesInMemory();
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 0), 0);
    SetPreferencesFile(file);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 0), 1024);
    EXPECT_EQ(PlayerPrefs::GetFloat("volume", 0), 0.1f);
    EXPECT_EQ(PlayerPrefs::GetString("odd\tkey\\", ""), "line one\nline two\r\\");
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display", 5), 0);

    // A failed write leaves the old file as it was.
    PlayerPrefs::SetInt("Screenmanager Resolution Width", 1);
    const std::string before = ReadText(file);
    ASSERT_EQ(chmod((temp.Path() + "/config/zorva-player").c_str(), 0500), 0);
    if (geteuid() != 0) // root writes regardless of the folder's mode
    {
        LogCapture log;
        EXPECT_FALSE(PlayerPrefs::Synchronize());
        EXPECT_TRUE(log.Contains("Could not write the preferences file"));
        EXPECT_EQ(ReadText(file), before);
    }
    chmod((temp.Path() + "/config/zorva-player").c_str(), 0700);

    // A folder where the file should be: the rename fails, the temporary is removed.
    const std::string folderInTheWay = temp.Path() + "/config/zorva-player/Folder.prefs";
    ASSERT_EQ(mkdir(folderInTheWay.c_str(), 0700), 0);
    {
        LogCapture log;
        SetPreferencesFile(folderInTheWay);
        EXPECT_TRUE(log.Contains("not a regular file"));
    }
    PlayerPrefs::SetInt("k", 1);
    {
        LogCapture log;
        EXPECT_FALSE(PlayerPrefs::Synchronize());
        EXPECT_TRUE(log.Contains("Could not write the preferences file"));
    }
    names.clear();
    if (DIR* dir = opendir((temp.Path() + "/config/zorva-player").c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Folder.prefs", "Game.prefs"}));
}

TEST_F(PlayerPrefsTest, DamagedFileKeepsGoodLines)
{
    TempFolder temp("platform");
    const std::string file = temp.Path() + "/p.prefs";
    WriteText(file, "ZorvaPreferences 1\n"
                    "i good\t5\n"
                    "x bad type\t1\n"
                    "i no-tab-here\n"
                    "s bad\\escape\tv\n"
                    "s\n"
                    "f flt\t1.5\n"
                    "s last\tno newline");
    SetPreferencesFile(file);
    EXPECT_EQ(PlayerPrefs::GetInt("good", 0), 5);
    EXPECT_EQ(PlayerPrefs::GetFloat("flt", 0), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("last", ""), "no newline");
    EXPECT_FALSE(PlayerPrefs::HasKey("bad type"));
    EXPECT_FALSE(PlayerPrefs::HasKey("no-tab-here"));

}

// A file that exists but cannot be read or understood is the user's: it is reported, this
// run's values live in memory, and the quit leaves the file's bytes as they were.
TEST_F(PlayerPrefsTest, UnreadableFilesAreNeverOverwritten)
{
    TempFolder temp;
    struct Case
    {
        const char* name;
        std::string bytes;
        mode_t mode;
        const char* report;
    };
    const Case cases[] = {
        {"unknown format", "\x7f" "ELF garbage\ni good\t5\n", 0600, "unknown format"},
        {"other program's", "[Preferences]\nvolume=3\n", 0600, "unknown format"},
        // Grown past the size limit below, as a sparse file.
        {"too large", "ZorvaPreferences 1\ni good\t5\n", 0600, "sensible size"},
        {"no permission", "ZorvaPreferences 1\ni good\t5\n", 0200, "cannot be read"},
    };
    for (const Case& c : cases)
    {
        if (c.mode == 0200 && geteuid() == 0) // root reads regardless of the mode
            continue;
        const std::string file = temp.Path() + "/" + c.name + ".prefs";
        WriteText(file, c.bytes);
        const off_t size =
            std::string(c.name) == "too large" ? (off_t)kMaxPreferencesFileSize + 1 : (off_t)c.bytes.size();
        ASSERT_EQ(truncate(file.c_str(), size), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        {
            LogCapture log;
            SetPreferencesFile(file);
            EXPECT_TRUE(log.Contains(c.report)) << c.name << ": " << log.Text();
            EXPECT_TRUE(log.Contains("left as it is")) << c.name;
        }
        EXPECT_FALSE(PlayerPrefs::HasKey("good")) << c.name;
        PlayerPrefs::SetInt("this run", 3);
        EXPECT_EQ(PlayerPrefs::GetInt("this run", 0), 3) << c.name;
        {
            LogCapture log;
            EXPECT_FALSE(PlayerPrefs::Synchronize()) << c.name;
            EXPECT_TRUE(log.Contains("Could not write the preferences file")) << c.name;
        }
        chmod(file.c_str(), 0600);
        struct stat info;
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, size) << c.name;
        std::string head(c.bytes.size(), '\0');
        std::ifstream(file, std::ios::binary).read(head.data(), (std::streamsize)head.size());
        EXPECT_EQ(head, c.bytes) << c.name;
    }

    // An empty file holds nothing to lose: it is written.
    const std::string empty = temp.Path() + "/empty.prefs";
    WriteText(empty, "");
    SetPreferencesFile(empty);
    PlayerPrefs::SetInt("k", 1);
    EXPECT_TRUE(PlayerPrefs::Synchronize());
    EXPECT_EQ(ReadText(empty), "ZorvaPreferences 1\ni k\t1\n");
}

// The store never holds more than its file may: a value that would make the file larger than
// the reader takes is refused (the key keeps what it held), and every file written reads back.
TEST_F(PlayerPrefsTest, TheStoreNeverGrowsPastWhatTheReaderTakes)
{
    TempFolder temp;
    const std::string file = temp.Path() + "/Game.prefs";
    SetPreferencesFile(file);
    PlayerPrefs::SetInt("runs", 1);
    PlayerPrefs::SetString("big", "small");
    // Room for the value of "big": the file's limit less the rest of its text.
    const size_t room = kMaxPreferencesFileSize - WritePreferencesText().size() + std::string("small").size();
    struct Case
    {
        const char* name;
        size_t length;
        char filler;
    };
    const Case refused[] = {
        {"one byte more than fits", room + 1, 'x'},
        // Line breaks take two characters in the file.
        {"fits only unescaped", room / 2 + 1, '\n'},
    };
    for (const Case& c : refused)
    {
        LogCapture log;
        PlayerPrefs::SetString("big", std::string(c.length, c.filler));
        EXPECT_EQ(PlayerPrefs::GetString("big"), "small") << c.name;
        EXPECT_TRUE(log.Contains("Could not store the preference 'big'")) << c.name << ": " << log.Text();
    }

    // What fits exactly is stored, written and read back; nothing longer fits until a value
    // makes room.
    {
        LogCapture log;
        PlayerPrefs::SetString("big", std::string(room, 'x'));
        EXPECT_EQ(log.Text(), "");
        PlayerPrefs::SetInt("runs", 10);
        EXPECT_TRUE(log.Contains("Could not store the preference 'runs'"));
    }
    EXPECT_EQ(PlayerPrefs::GetInt("runs"), 1);
    ASSERT_TRUE(PlayerPrefs::Synchronize());
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ((size_t)info.st_size, kMaxPreferencesFileSize);
    {
        LogCapture log;
        SetPreferencesFile(file);
        EXPECT_EQ(log.Text(), "");
    }
    EXPECT_EQ(PlayerPrefs::GetString("big").size(), room);
    PlayerPrefs::SetString("big", "small");
    PlayerPrefs::SetInt("runs", 10);
    EXPECT_EQ(PlayerPrefs::GetInt("runs"), 10);
}

// A file at the limit whose numbers read back a character longer ("1e38" is written "1e+38")
// would be written past it: the write is refused and the file stays as it was.
TEST_F(PlayerPrefsTest, TextPastTheLimitIsNeverWritten)
{
    TempFolder temp;
    const std::string file = temp.Path() + "/Game.prefs";
    const std::string head = "ZorvaPreferences 1\nf ";
    const std::string tail = "\t1e38\n";
    const std::string key(kMaxPreferencesFileSize - head.size() - tail.size(), 'k');
    WriteText(file, head + key + tail);
    SetPreferencesFile(file);
    EXPECT_EQ(PlayerPrefs::GetFloat(key), 1e38f);
    {
        LogCapture log;
        EXPECT_FALSE(PlayerPrefs::Synchronize());
        EXPECT_TRUE(log.Contains("more than its limit")) << log.Text();
        EXPECT_TRUE(log.Contains("left as it is"));
    }
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ((size_t)info.st_size, kMaxPreferencesFileSize);
}

// A preferences file that is a symbolic link (dotfiles kept elsewhere) is written through
// to its target and stays a link; a dangling link creates its target.
TEST_F(PlayerPrefsTest, SymbolicLinksAreWrittenThrough)
{
    TempFolder temp;
    ASSERT_EQ(mkdir((temp.Path() + "/dotfiles").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((temp.Path() + "/config").c_str(), 0700), 0);
    const std::string target = temp.Path() + "/dotfiles/Game.prefs";
    WriteText(target, "ZorvaPreferences 1\ni runs\t1\n");
    const std::string link = temp.Path() + "/config/Game.prefs";
    // A relative link through a second link.
    ASSERT_EQ(symlink("../dotfiles/Game.prefs", (temp.Path() + "/config/middle").c_str()), 0);
    ASSERT_EQ(symlink("middle", link.c_str()), 0);

    SetPreferencesFile(link);
    EXPECT_EQ(PlayerPrefs::GetInt("runs", 0), 1);
    PlayerPrefs::SetInt("runs", 2);
    ASSERT_TRUE(PlayerPrefs::Synchronize());
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadText(target), "ZorvaPreferences 1\ni runs\t2\n");

    const std::string dangling = temp.Path() + "/config/New.prefs";
    ASSERT_EQ(symlink("../dotfiles/New.prefs", dangling.c_str()), 0);
    SetPreferencesFile(dangling);
    PlayerPrefs::SetInt("fresh", 1);
    ASSERT_TRUE(PlayerPrefs::Synchronize());
    ASSERT_EQ(lstat(dangling.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadText(temp.Path() + "/dotfiles/New.prefs"), "ZorvaPreferences 1\ni fresh\t1\n");

    // A loop of links: nothing read, nothing written.
    const std::string loop = temp.Path() + "/config/Loop.prefs";
    ASSERT_EQ(symlink("Loop.prefs", loop.c_str()), 0);
    {
        LogCapture log;
        SetPreferencesFile(loop);
        EXPECT_TRUE(log.Contains("Ignoring preferences file"));
    }
    PlayerPrefs::SetInt("k", 1);
    EXPECT_FALSE(PlayerPrefs::Synchronize());
}

// Temporaries of a write that was interrupted before its rename are removed by the next
// write: those of a process that is gone, and any that is an hour old. A live process's
// temporary is its write in progress (two players quitting together) and stays; files that
// only look similar stay too.
TEST_F(PlayerPrefsTest, LeftoverTemporariesAreRemoved)
{
    TempFolder temp;
    const std::string file = temp.Path() + "/Game.prefs";
    // A process that has ended: its pid names nobody now.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child), alive = std::to_string(getppid());

    WriteText(file + ".tmp-" + gone + "-a1B2c3", "ZorvaPreferences 1\ni half");
    WriteText(file + ".tmp-" + alive + "-Zz9Yy8", "ZorvaPreferences 1\ni another player's write");
    WriteText(file + ".tmp-" + alive + "-Old000", "");
    WriteText(file + ".tmp-q1W2e3", "");
    WriteText(file + ".tmp-Old111", "");
    WriteText(file + ".backup", "kept");
    WriteText(file + ".tmp-toolongname", "kept");
    WriteText(temp.Path() + "/Other.prefs.tmp-" + gone + "-a1B2c3", "kept");
    const struct timeval twoHoursAgo[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimes((file + ".tmp-Old111").c_str(), twoHoursAgo), 0);
    ASSERT_EQ(utimes((file + ".tmp-" + alive + "-Old000").c_str(), twoHoursAgo), 0);
    SetPreferencesFile(file);
    PlayerPrefs::SetInt("k", 1);
    ASSERT_TRUE(PlayerPrefs::Synchronize());

    std::vector<std::string> names;
    if (DIR* dir = opendir(temp.Path().c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"Game.prefs",
                                         "Game.prefs.backup",
                                         "Game.prefs.tmp-" + alive + "-Zz9Yy8",
                                         "Game.prefs.tmp-q1W2e3",
                                         "Game.prefs.tmp-toolongname",
                                         "Other.prefs.tmp-" + gone + "-a1B2c3"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST(PlayerPrefsPath, FollowsXdgConfigHome)
{
    const char* oldXdg = getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(GetDefaultPreferencesPath("Space"), "/xdg/config/zorva-player/Space.prefs");
    // A relative XDG folder is ignored, as the base-directory rules ask.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(GetDefaultPreferencesPath("Space"), "/home/player/.config/zorva-player/Space.prefs");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetDefaultPreferencesPath("../../evil"), "/home/player/.config/zorva-player/Zorva Player.prefs");
    EXPECT_EQ(GetDefaultPreferencesPath("a/b"), "/home/player/.config/zorva-player/a_b.prefs");

    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(PlatformClock, RealtimeReadsTheMonotonicClock)
{
    const RealtimeClockSource previous = SetRealtimeClockSource(&GetMonotonicClockSeconds);
    const double a = GetRealtimeSinceStartup();
    const double m = GetMonotonicClockSeconds();
    const double b = GetRealtimeSinceStartup();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
    EXPECT_GT(m, 0.0);
    SetRealtimeClockSource(previous);
}

TEST(SystemInfo, ProcessorBrandKeepsTheLastCharacterOfEachBlankRun)
{
    struct Case
    {
        const char* cpuInfo;
        const char* brand;
    };
    const Case cases[] = {
        {"processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz\nflags\t: fpu\n",
         "Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz"},
        // A tab ending a run is the character kept; only the first processor's line counts.
        {"model name : A \tB   \r\nmodel name : other\n", "A\tB"},
        {"model name: last line without end", "last line without end"},
        // Without a brand (some machines name none): "Unknown".
        {"processor : 0\nBogoMIPS : 50.00\n", "Unknown"},
        {"model name :   \n", "Unknown"},
        {"", "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessorBrandFromCpuInfo(c.cpuInfo), c.brand) << c.cpuInfo;
    EXPECT_FALSE(GetProcessorTypeString().empty());
}

TEST(CommandLine, BatchModeAndBundle)
{
    struct Case
    {
        std::vector<const char*> args;
        bool batch;
        const char* bundle;
    };
    const Case cases[] = {
        {{"player"}, false, nullptr},
        {{"player", "-batchmode"}, true, nullptr},
        {{"player", "-BATCHMODE", "Game.app"}, true, "Game.app"},
        {{"player", "Game.app", "-BatchMode"}, true, "Game.app"},
        {{"-batchmode"}, true, nullptr}, // the program path counts too
        {{"player", "--batchmode"}, false, nullptr},
        {{"player", "-batchmodex"}, false, nullptr},
        {{"player", "-batch", "mode"}, false, "mode"},
        {{"player", ""}, false, nullptr},
    };
    for (const Case& c : cases)
    {
        const int argc = (int)c.args.size();
        EXPECT_EQ(HasBatchModeArgument(argc, c.args.data()), c.batch) << c.args.back();
        const char* bundle = FindBundleArgument(argc, c.args.data());
        EXPECT_EQ(bundle ? std::string(bundle) : "<none>", c.bundle ? c.bundle : "<none>") << c.args.back();
    }
}

namespace
{
std::vector<std::string>& OpenedURLs()
{
    static std::vector<std::string> opened;
    return opened;
}

void RecordURL(const std::string& url)
{
    OpenedURLs().push_back(url);
}
} // namespace

// Addresses come from game scripts: only web and mail addresses reach the handler.
TEST(OpenURL, OnlyWebAndMailAddressesReachTheHandler)
{
    const struct
    {
        const char* url;
        bool opened;
    } cases[] = {{"http://example.com/a?b=c", true},
                 {"HTTPS://example.com", true},
                 {"mailto:someone@example.com", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"/usr/bin/xterm", false},
                 {"--help", false},
                 {"http://", false},
                 {"", false},
                 {"http://example.com/\nsecond line", false},
                 {"http://example.com/\x7f", false},
                 {"https://example.com/$(touch x);`id`", true}};
    const OpenURLHandler previous = GetOpenURLHandler();
    InstallSeam<OpenURLHandler>().openURL = &RecordURL;
    for (const auto& c : cases)
    {
        OpenedURLs().clear();
        LogCapture log;
        OpenURL(c.url);
        EXPECT_EQ(OpenedURLs().size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(log.Contains("OpenURL only opens"), !c.opened) << c.url;
        if (c.opened && !OpenedURLs().empty())
        {
            EXPECT_EQ(OpenedURLs()[0], c.url); // handed on unchanged, as one argument
        }
    }
    InstallSeam<OpenURLHandler>() = previous;
}

// The desktop form starts the handler found on PATH with the address as its only argument;
// nothing in the address is read by a shell.
TEST(OpenURL, DesktopHandlerGetsTheAddressAsOneArgument)
{
    TempFolder bin{"openurl"};
    const std::string record = bin / "record.txt";
    const std::string handler = bin / "xdg-open";
    WriteText(handler, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \"" +
                           record + "\"\n");
    ASSERT_EQ(chmod(handler.c_str(), 0755), 0);
    const char* oldPath = getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (bin.Path() + ":" + savedPath).c_str(), 1);

    const std::string url = "https://example.com/a b;$(touch " + (bin / "ran") + ")`touch " + (bin / "ran2") + "`";
    OpenURLWithDesktopHandler(url);
    setenv("PATH", savedPath.c_str(), 1);
    for (int i = 0; i < 500 && access(record.c_str(), F_OK) != 0; i++)
        usleep(10000);
    EXPECT_EQ(ReadText(record), "1|" + url);
    EXPECT_NE(access((bin / "ran").c_str(), F_OK), 0);
    EXPECT_NE(access((bin / "ran2").c_str(), F_OK), 0);
}

// The engine reaches these services through its interfaces; installed, they are the same
// services, the address check included. What is not installed stays headless.
TEST_F(PlayerPrefsTest, TheEngineInterfacesReachTheLinuxServices)
{
    const PlatformServices linux = GetLinuxPlatformServices();
    PlatformServices& services = InstallSeam<PlatformServices>();
    services = GetDefaultPlatformServices();
    services.preferences = linux.preferences;
    services.urlOpening = linux.urlOpening;
    services.paths = linux.paths;

    services.preferences->SetInt("i", 7);
    services.preferences->SetString("s", "text");
    EXPECT_EQ(PlayerPrefs::GetInt("i", 0), 7);
    EXPECT_EQ(services.preferences->GetString("s", ""), "text");
    EXPECT_FLOAT_EQ(services.preferences->GetFloat("i", 0.0f), 7.0f);

    const OpenURLHandler previous = GetOpenURLHandler();
    InstallSeam<OpenURLHandler>().openURL = &RecordURL;
    OpenedURLs().clear();
    {
        LogCapture log;
        services.urlOpening->OpenURL("file:///etc/passwd");
        services.urlOpening->OpenURL("https://example.com");
    }
    InstallSeam<OpenURLHandler>() = previous;
    EXPECT_EQ(OpenedURLs(), std::vector<std::string>{"https://example.com"});

    SetApplicationBundlePath("/games/Test.app");
    EXPECT_EQ(services.paths->GetBundlePath(), "/games/Test.app");
    SetApplicationBundlePath("");

    // Left out: the headless screen and an unknown machine.
    EXPECT_EQ(services.screen->GetWidth(), 0);
    EXPECT_FALSE(services.screen->SetResolution(640, 480, false, 0));
    EXPECT_TRUE(services.screen->GetResolutions().empty());
    EXPECT_EQ(services.machine->GetOperatingSystem(), "");

    InstallSeam<PlatformServices>() = GetDefaultPlatformServices();
    services.preferences->SetInt("j", 1);
    EXPECT_FALSE(PlayerPrefs::HasKey("j"));
    EXPECT_EQ(services.preferences->GetInt("j", 5), 5);
    EXPECT_GE(linux.machine->GetProcessorCount(), 1);
    EXPECT_EQ(linux.machine->GetOperatingSystem().rfind("Linux ", 0), 0u);
}

TEST(GUIDText, DigitsRunFromTheLeastSignificantNibbleOfEachWord)
{
    GUID guid;
    guid.data[0] = 0x12345678;
    EXPECT_EQ(GUIDToString(guid), "87654321" + std::string(24, '0'));
    guid.data[3] = 0xABCDEF09;
    EXPECT_EQ(StringToGUID(GUIDToString(guid)), guid);

    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {std::string(32, 'f'), true},
        {"87654321" + std::string(23, '0') + "A", false}, // uppercase
        {std::string(31, '0'), false},
        {std::string(33, '0'), false},
        {"8765432g" + std::string(24, '0'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToGUID(c.text).IsValid(), c.valid) << c.text;

    const GUID a = CreateGUID(), b = CreateGUID();
    EXPECT_TRUE(a.IsValid());
    EXPECT_NE(a, b);
    EXPECT_EQ(StringToGUID(GUIDToString(a)), a);
}

// Without a window system the clipboard is the process's own, and the text comes back as
// it went in: no terminating zero added, nothing cut.
TEST(Clipboard, HeadlessAndBeforeTheWindowSystemKeepTheTextExactly)
{
    for (Clipboard* clipboard : {GetDefaultPlatformServices().clipboard, GetLinuxPlatformServices().clipboard})
    {
        ASSERT_NE(clipboard, nullptr);
        clipboard->SetText("copied text \xc3\xa9");
        const std::string text = clipboard->GetText();
        EXPECT_EQ(text, "copied text \xc3\xa9");
        EXPECT_EQ(text.size(), strlen("copied text \xc3\xa9"));
        clipboard->SetText("");
        EXPECT_EQ(clipboard->GetText(), "");
    }
}
