/*
 * Checks how build settings turn a stored list of scene paths into level files, level names and
 * lookups by name. LoadedBuildSettings writes such a list to bytes, reads it into a second object
 * and runs the after-load step, and the level tests query that object. The remaining tests use a
 * plain object to check the type tree and the manager slot.
 */
#include <gtest/gtest.h>

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Settings as the loader leaves them: written, read back into a fresh object, after-load run.
class LoadedBuildSettings
{
public:
    explicit LoadedBuildSettings(const std::vector<std::string>& levels)
    {
        BuildSettings stored;
        stored.SetLevels(levels);
        std::vector<UInt8> bytes;
        MemoryWriteCursor writeCursor(bytes);
        BinaryWriteTransfer writer(writeCursor, 0);
        stored.TransferFields(writer);
        // Writing ends before the reader is made, so the bytes are complete when they are read
        // back.
        writeCursor.End();

        MemoryReadCursor readCursor(bytes);
        BinaryReadTransfer reader(readCursor, 0);
        settings.TransferFields(reader);
        // A mismatch here means that the write and read passes disagree about the fields.
        EXPECT_EQ(readCursor.GetPosition(), (SInt32)bytes.size());
        settings.OnAfterLoad(1);
    }
    BuildSettings settings;
};

TEST(BuildSettings, DefaultsAndSerializedForm)
{
    BuildSettings settings;
    EXPECT_EQ(settings.GetVersion(), "1.6.0");
    EXPECT_TRUE(settings.GetIsDebugBuild());
    EXPECT_EQ(settings.GetLevelCount(), 0);

    TypeTree tree;
    BuildClassTypeTree(settings, tree, 0);
    EXPECT_EQ(tree.m_Type, "BuildSettings");
    EXPECT_EQ(tree.m_Version, 2);
    ASSERT_EQ(tree.m_Children.size(), 2u);
    const TypeTree& levels = tree.m_Children.front();
    EXPECT_EQ(levels.m_Name, "levels");
    EXPECT_EQ(levels.m_Type, "vector");
    // A vector is described in two steps: its first child is the Array, and the Array's last child
    // describes the element.
    EXPECT_EQ(levels.m_Children.front().m_Type, "Array");
    EXPECT_EQ(levels.m_Children.front().m_Children.back().m_Type, "string");
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_Version");
    EXPECT_EQ(tree.m_Children.back().m_Type, "string");
}

TEST(BuildSettings, LevelFilesAndNames)
{
    struct Case
    {
        std::vector<std::string> stored;
        std::vector<std::string> files; // by index, then one past the end
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // Nothing stored: one unnamed level in "mainData".
        {{}, {"mainData", ""}, {"", ""}},
        {{"Assets/Scenes/Title.scene", "Assets/Scenes/World 1.scene", "Boss"},
         {"mainData", "level0", "level1", ""},
         {"Title", "World 1", "Boss", ""}},
    };
    for (const Case& c : cases)
    {
        LoadedBuildSettings loaded(c.stored);
        const BuildSettings& s = loaded.settings;
        // The files list has one entry more than there are levels. With three levels, index 0 is
        // "mainData" and index 2 is "level1", so the file number is the index less one.
        EXPECT_EQ(s.GetLevelCount(), (int)c.files.size() - 1);
        for (size_t i = 0; i < c.files.size(); i++)
        {
            EXPECT_EQ(s.GetLevelFileName((int)i), c.files[i]) << i;
            EXPECT_EQ(s.GetLevelName((int)i), c.names[i]) << i;
        }
        EXPECT_EQ(s.GetLevelFileName(-1), "");
        EXPECT_EQ(s.GetLevelName(-1), "");
    }
}

TEST(BuildSettings, LevelIndexByName)
{
    // Names are compared without regard to case, after folder and extension are stripped from the
    // stored path. "CAVE" fits indexes 1 and 2 and yields 1, while "Title.scene" fits nothing
    // because the level's name is "Title".
    LoadedBuildSettings loaded(
        {"Assets/Title.scene", "Assets/World/Cave.scene", "Assets/Other/cave.scene", "Assets/Credits"});
    const BuildSettings& s = loaded.settings;
    const struct
    {
        const char* name;
        int index;
    } cases[] = {
        {"Title", 0},
        {"tITLE", 0},
        {"Cave", 1}, // two levels of that name: the lower index
        {"CAVE", 1},
        {"Credits", 3},
        {"Title.scene", -1},  // with its extension
        {"Assets/Title", -1}, // with its folder
        {"Assets/Title.scene", -1},
        {"", -1},
        {"Titles", -1},
    };
    LogCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(s.GetLevelIndex(c.name), c.index) << c.name;
    EXPECT_EQ(log.Text(), "");

    LoadedBuildSettings empty({});
    EXPECT_EQ(empty.settings.GetLevelIndex(""), 0);
}

TEST(BuildSettings, MissingLevelIsReported)
{
    LoadedBuildSettings loaded({"Assets/Title.scene", "Assets/Game.scene"});
    LogCapture log;
    EXPECT_EQ(loaded.settings.GetLevelIndexReportingMissing("game"), 1);
    EXPECT_EQ(log.Text(), "");

    EXPECT_EQ(loaded.settings.GetLevelIndexReportingMissing("Bonus"), -1);
    EXPECT_TRUE(log.Contains("Level Bonus couldn't be found because it has not been added to the build settings.\n"
                             "To add a level to the build settings use the menu File->Build Settings..."));
    // The expected text includes a fixed source path and line, so a log call that reports another
    // position fails this test.
    EXPECT_TRUE(log.Contains("Filename: Runtime/Misc/BuildSettings Line: 65"));
    // Counted over both lookups: the one that succeeded adds no report.
    EXPECT_EQ(log.Count("couldn't be found"), 1u);
}

TEST(BuildSettings, ReachedThroughItsManagerSlot)
{
    BuildSettings settings;
    SetManagerByIndex(ManagerTable::kBuildSettings, &settings);
    EXPECT_EQ(&GetBuildSettings(), &settings);
    EXPECT_EQ(GetBuildSettingsPtr(), &settings);
    // The settings object is local, so the slot is cleared before it goes out of scope and the
    // table keeps no dangling pointer.
    SetManagerByIndex(ManagerTable::kBuildSettings, nullptr);
}
} // namespace
