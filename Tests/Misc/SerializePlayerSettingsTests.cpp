/*
 * Checks which values PlayerSettings starts with, which fields it stores and in what order, and
 * what becomes of data written by an older version. Settings go through TransferFields with a
 * positional writer and reader, or with a reader that matches fields by name against a stored type
 * tree. The after-load step follows, because it looks at the names just read and replaces those
 * that don't count as real ones. The expected product name depends on the process-wide data
 * folder, so the fixture sets that folder before each test and restores it afterwards.
 */
#include <gtest/gtest.h>

#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// The product name comes from the data folder: every test runs with a known one.
class PlayerSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old folder has to be saved before it is replaced, or TearDown would have nothing to
        // restore. The last part of the new path, "Moon Lander", is the product name the tests
        // expect wherever no usable one is stored.
        m_SavedDataFolder = GetPlayerDataFolder();
        SetPlayerDataFolder("/games/Moon Lander");
    }
    void TearDown() override { SetPlayerDataFolder(m_SavedDataFolder); }

private:
    std::string m_SavedDataFolder;
};

// Settings as an older version stored them, written by hand: the web sizes under their
// older names, nothing after runInBackground.
struct StoredPlayerSettings
{
    static const char* GetTypeString() { return "PlayerSettings"; }
    // Goes to SetVersion and so belongs to the type itself, not to its fields: the tree checked in
    // SerializedFieldsInOrder has a version but no child for it.
    int version = 1;
    // Kept apart from the version so that a test can pair any version with either set of names.
    bool olderWebNames = true;
    std::string companyName;
    std::string productName = "ZorvaPlayer";
    // The values from here on differ from the PlayerSettings defaults (800 against 1024, 320
    // against 600, true against false), so a field that was not read shows up in the checks.
    int defaultScreenWidth = 800;
    int defaultScreenHeight = 600;
    int webWidth = 320;
    int webHeight = 240;
    bool defaultIsFullScreen = true;
    int displayResolutionDialog = 2;
    bool useAlphaInDashboard = true;
    bool runInBackground = true;

    template <class TF> void Transfer(TF& transfer)
    {
        transfer.SetVersion(version);
        TRANSFER(companyName);
        TRANSFER(productName);
        TRANSFER(defaultScreenWidth);
        TRANSFER(defaultScreenHeight);
        // TRANSFER would store the member's own name, so the two web sizes pass the stored name by
        // hand.
        transfer.Transfer(webWidth, olderWebNames ? "defaultScreenWidthWeb" : "defaultWebScreenWidth");
        transfer.Transfer(webHeight, olderWebNames ? "defaultScreenHeightWeb" : "defaultWebScreenHeight");
        TRANSFER(defaultIsFullScreen);
        TRANSFER(displayResolutionDialog);
        TRANSFER(useAlphaInDashboard);
        TRANSFER(runInBackground);
    }
};

// Reads the stored form by name into fresh settings and runs the after-load step.
void LoadByName(StoredPlayerSettings& stored, PlayerSettings& settings)
{
    const StoredRecord<StoredPlayerSettings> record(stored);
    MemoryReadCursor readCursor(record.bytes);
    SafeBinaryRead reader;
    // The reader gets the tree of the stored form, not that of PlayerSettings; this is how it can
    // find fields by the names they were stored under.
    reader.Initialize(record.tree, readCursor, 0, (SInt32)record.bytes.size(), 0);
    settings.TransferFields(reader);
    settings.OnAfterLoad(1);
}

// Nothing is loaded here, so these are the constructor's values. Other tests lean on them: 600 by
// 450 is how WebSizeNamesFollowTheStoredVersion recognizes web sizes that were not read.
TEST_F(PlayerSettingsTest, Defaults)
{
    PlayerSettings s;
    EXPECT_EQ(s.companyName, "YourCompanyName");
    EXPECT_EQ(s.productName, "Moon Lander");
    EXPECT_EQ(s.defaultScreenWidth, 1024);
    EXPECT_EQ(s.defaultScreenHeight, 768);
    EXPECT_EQ(s.defaultWebScreenWidth, 600);
    EXPECT_EQ(s.defaultWebScreenHeight, 450);
    EXPECT_FALSE(s.defaultIsFullScreen);
    EXPECT_EQ(s.displayResolutionDialog, 1);
    EXPECT_FALSE(s.useAlphaInDashboard);
    EXPECT_FALSE(s.runInBackground);
    EXPECT_FALSE(s.captureSingleScreen);
    EXPECT_EQ(s.firstStreamedLevelWithResources, 0);
    EXPECT_EQ(s.zorvaRebuildLibraryVersion, 0);
    EXPECT_EQ(s.zorvaForwardCompatibleVersion, 20);
    EXPECT_EQ(s.zorvaStandardAssetsVersion, 0);
    EXPECT_EQ(s.absoluteURL, "");
    EXPECT_EQ(s.srcValue, "");
}

// Positional data carries no names, so a field that moves, appears or changes type alters how
// stored bytes are read. The table pins order, type and flags together.
TEST_F(PlayerSettingsTest, SerializedFieldsInOrder)
{
    PlayerSettings s;
    TypeTree tree;
    BuildClassTypeTree(s, tree, 0);
    EXPECT_EQ(tree.m_Type, "PlayerSettings");
    EXPECT_EQ(tree.m_Version, 2);
    const struct
    {
        const char* name;
        const char* type;
        UInt32 metaFlags;
    } expected[] = {
        {"companyName", "string", 0x800},         {"productName", "string", 0x800},
        {"defaultScreenWidth", "int", 0x800},     {"defaultScreenHeight", "int", 0x800},
        {"defaultWebScreenWidth", "int", 0x800},  {"defaultWebScreenHeight", "int", 0x800},
        {"defaultIsFullScreen", "bool", 0},       {"displayResolutionDialog", "int", 0},
        {"useAlphaInDashboard", "bool", 0},       {"runInBackground", "bool", 0},
        {"captureSingleScreen", "bool", 0},       {"firstStreamedLevelWithResources", "int", 0},
        {"zorvaRebuildLibraryVersion", "int", 1}, {"zorvaForwardCompatibleVersion", "int", 1},
        {"zorvaStandardAssetsVersion", "int", 1},
    };
    // Must stop the test on a mismatch: the loop below advances the child iterator once per
    // expected field and would run past the end of a shorter list.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    auto node = tree.m_Children.begin();
    for (const auto& field : expected)
    {
        EXPECT_EQ(node->m_Name, field.name);
        EXPECT_EQ(node->m_Type, field.type) << field.name;
        EXPECT_EQ(node->m_MetaFlag, field.metaFlags) << field.name;
        ++node;
    }
}

TEST_F(PlayerSettingsTest, PositionalRoundTrip)
{
    PlayerSettings written;
    // Both names are ones the after-load step leaves alone, so they must come back unchanged.
    written.companyName = "Orbit Works";
    written.productName = "Lander";
    written.defaultWebScreenWidth = 640;
    written.defaultWebScreenHeight = 480;
    written.displayResolutionDialog = 0;
    written.captureSingleScreen = true;
    written.zorvaStandardAssetsVersion = 3;
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    written.TransferFields(writer);
    writeCursor.End();

    PlayerSettings read;
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    read.TransferFields(reader);
    read.OnAfterLoad(1);
    // The reader must use exactly the bytes written; a field handled by one side alone would leave
    // the position short of the end or beyond it.
    EXPECT_EQ(readCursor.GetPosition(), (SInt32)bytes.size());
    EXPECT_EQ(read.companyName, "Orbit Works");
    EXPECT_EQ(read.productName, "Lander");
    EXPECT_EQ(read.defaultWebScreenWidth, 640);
    EXPECT_EQ(read.defaultWebScreenHeight, 480);
    EXPECT_EQ(read.displayResolutionDialog, 0);
    EXPECT_TRUE(read.captureSingleScreen);
    EXPECT_EQ(read.zorvaStandardAssetsVersion, 3);
}

TEST_F(PlayerSettingsTest, OlderVersionBringsWebSizesIntoNewFields)
{
    StoredPlayerSettings stored;
    PlayerSettings s;
    LoadByName(stored, s);
    EXPECT_EQ(s.defaultWebScreenWidth, 320);
    EXPECT_EQ(s.defaultWebScreenHeight, 240);
    EXPECT_EQ(s.defaultScreenWidth, 800);
    EXPECT_EQ(s.defaultScreenHeight, 600);
    EXPECT_TRUE(s.defaultIsFullScreen);
    EXPECT_EQ(s.displayResolutionDialog, 2);
    EXPECT_TRUE(s.useAlphaInDashboard);
    EXPECT_TRUE(s.runInBackground);
    // Not stored: defaults stay.
    EXPECT_FALSE(s.captureSingleScreen);
    // A default other than zero shows that a field missing from the data keeps its constructed
    // value and is not cleared.
    EXPECT_EQ(s.zorvaForwardCompatibleVersion, 20);
    // After loading: no company name, and the player's own name is no product name.
    EXPECT_EQ(s.companyName, "YourCompanyName");
    EXPECT_EQ(s.productName, "Moon Lander");
}

TEST_F(PlayerSettingsTest, WebSizeNamesFollowTheStoredVersion)
{
    // The stored version alone picks the names looked for, with no second try under the other set.
    // The last row shows that the older names apply to every version other than the current 2,
    // later ones included, and not just to lower numbers.
    const struct
    {
        int version;
        bool olderWebNames;
        int width, height;
    } cases[] = {
        {1, true, 320, 240},  {2, false, 320, 240},
        {2, true, 600, 450},  // the current version under the older names: nothing read
        {1, false, 600, 450}, // an older version is read under the older names only
        {3, true, 320, 240},
    };
    for (const auto& c : cases)
    {
        StoredPlayerSettings stored;
        stored.version = c.version;
        stored.olderWebNames = c.olderWebNames;
        PlayerSettings s;
        LoadByName(stored, s);
        EXPECT_EQ(s.defaultWebScreenWidth, c.width) << c.version << c.olderWebNames;
        EXPECT_EQ(s.defaultWebScreenHeight, c.height) << c.version << c.olderWebNames;
    }
}

TEST_F(PlayerSettingsTest, ProductAndCompanyNamesAfterLoading)
{
    const struct
    {
        const char* storedCompany;
        const char* storedProduct;
        const char* company;
        const char* product;
    } cases[] = {
        {"", "ZorvaPlayer", "YourCompanyName", "Moon Lander"},
        {"Orbit Works", "", "Orbit Works", "Moon Lander"},
        {"Orbit Works", "Lander", "Orbit Works", "Lander"},
        {"Orbit Works", "zorvaplayer", "Orbit Works", "zorvaplayer"}, // compared exactly
        {"Orbit Works", "ZorvaPlayer 2", "Orbit Works", "ZorvaPlayer 2"},
    };
    for (const auto& c : cases)
    {
        // Both entry points, OnAfterLoad and ValidateAfterLoad, must repair the names in the same
        // way.
        for (int validate = 0; validate < 2; validate++)
        {
            PlayerSettings s;
            s.companyName = c.storedCompany;
            s.productName = c.storedProduct;
            if (validate)
                s.ValidateAfterLoad();
            else
                s.OnAfterLoad(1);
            EXPECT_EQ(s.companyName, c.company);
            EXPECT_EQ(s.productName, c.product) << c.storedProduct;
        }
    }
}

TEST_F(PlayerSettingsTest, RunInBackgroundSetterMarksChanged)
{
    PlayerSettings s;
    s.ClearLoadedDirtyBit(); // as after loading
    ASSERT_EQ(s.GetFlagsByte() & Object::kLoadedDirtyBit, 0);
    s.SetRunInBackground(true);
    EXPECT_TRUE(s.runInBackground);
    // Compares with the whole mask, so each bit in kDirtyBits must be set, including the loaded
    // bit cleared above.
    EXPECT_EQ(s.GetFlagsByte() & Object::kDirtyBits, Object::kDirtyBits);

    SetManagerByIndex(ManagerTable::kPlayerSettings, &s);
    EXPECT_EQ(&GetPlayerSettings(), &s);
    // The table holds the address of a local object, so the entry is emptied before the settings
    // go out of scope.
    SetManagerByIndex(ManagerTable::kPlayerSettings, nullptr);
}
} // namespace
