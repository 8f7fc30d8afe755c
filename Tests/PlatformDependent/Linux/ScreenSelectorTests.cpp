// The configuration dialog's model: the input table's rows, what Save stores, the saved key
// assignments and when the dialog step applies them. SDL's video is never started here, so
// the dialog itself never opens: the step must return at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/ScreenSelector.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerSettings.h"

namespace
{
InputAxis KeyAxis(const std::string& name, const char* positive, const char* negative)
{
    InputAxis axis(name);
    axis.type = 0;
    axis.positiveButton = KeyNameToKeyCode(positive);
    axis.negativeButton = negative ? KeyNameToKeyCode(negative) : 0;
    return axis;
}

InputAxis TypedAxis(const std::string& name, int type)
{
    InputAxis axis(name);
    axis.type = type;
    axis.joyNum = 1;
    axis.axis = 2;
    return axis;
}

class ScreenSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPreferencesFile("");
        input = dynamic_object_cast<InputManager>(Object::CreateInstanceOfClass(13));
        ASSERT_NE(input, nullptr);
        SetManagerByIndex(ManagerTable::kInputManager, input);
        input->GetAxes() = {KeyAxis("Horizontal", "right", "left"), TypedAxis("Mouse X", 1),
                            TypedAxis("Steer", 2), KeyAxis("Fire", "space", nullptr)};
    }
    void TearDown() override
    {
        SetManagerByIndex(ManagerTable::kInputManager, nullptr);
        UnpersistAndDeleteObject(input);
        SetPreferencesFile("");
    }
    InputAxis& Axis(int index) { return input->GetAxes()[index]; }

    InputManager* input = nullptr;
};

TEST_F(ScreenSelectorTest, RowsListKeyAndJoystickAxesWithNegativeSideAfterPositive)
{
    struct Row
    {
        int row;
        const char* axis;
        bool negative;
    };
    const Row rows[] = {{0, "Horizontal", false}, {1, "Horizontal", true}, {2, "Steer", false}, {3, "Fire", false}};
    EXPECT_EQ(CountInputRows(input->GetAxes()), 4);
    for (const Row& r : rows)
    {
        InputAxis* axis = nullptr;
        bool negative = true;
        ASSERT_TRUE(InputRowToAxis(input->GetAxes(), r.row, axis, negative)) << r.row;
        EXPECT_EQ(axis->m_Name, r.axis) << r.row;
        EXPECT_EQ(negative, r.negative) << r.row;
    }
    InputAxis* axis = &Axis(0);
    bool negative = false;
    EXPECT_FALSE(InputRowToAxis(input->GetAxes(), 4, axis, negative));
    EXPECT_EQ(axis, nullptr);
    EXPECT_FALSE(InputRowToAxis(input->GetAxes(), -1, axis, negative));
}

TEST_F(ScreenSelectorTest, AssigningTheNegativeRowChangesTheNegativeKeyAndStoresAllFour)
{
    InputAxis* axis = nullptr;
    bool negative = false;
    ASSERT_TRUE(InputRowToAxis(input->GetAxes(), 1, axis, negative));
    AssignAxisKey(*axis, negative, false, KeyNameToKeyCode("a"));
    EXPECT_EQ(Axis(0).negativeButton, KeyNameToKeyCode("a"));
    EXPECT_EQ(Axis(0).positiveButton, KeyNameToKeyCode("right"));
    EXPECT_EQ(PlayerPrefs::GetString("__Input Key NegHorizontal"), "a");
    EXPECT_EQ(PlayerPrefs::GetString("__Input Key PosHorizontal"), "right");
    EXPECT_TRUE(PlayerPrefs::HasKey("__Input Key Alt PosHorizontal"));
    EXPECT_TRUE(PlayerPrefs::HasKey("__Input Key Alt NegHorizontal"));

    AssignAxisKey(*axis, negative, true, KeyNameToKeyCode("b"));
    EXPECT_EQ(Axis(0).altNegativeButton, KeyNameToKeyCode("b"));
    EXPECT_EQ(PlayerPrefs::GetString("__Input Key Alt NegHorizontal"), "b");
}

TEST_F(ScreenSelectorTest, SavedAssignmentsReplaceOnlyWhatTheyName)
{
    struct Case
    {
        const char* stored;
        int expected;
    };
    const Case joystickAxes[] = {{"3.7", 3}, {"4,2", 4}, {"letters", 2}, {"", 2}, {"-1", 2}};
    for (const Case& c : joystickAxes)
    {
        input->GetAxes()[2].axis = 2;
        PlayerPrefs::SetString("__Input Joystick Axis Steer", c.stored);
        LoadKeyConfiguration();
        EXPECT_EQ(Axis(2).axis, c.expected) << "'" << c.stored << "'";
    }
    PlayerPrefs::SetString("__Input Joystick Number Steer", "3");
    PlayerPrefs::SetString("__Input Key PosHorizontal", "d");
    PlayerPrefs::SetString("__Input Key NegHorizontal", "no such key");
    PlayerPrefs::SetString("__Input Key Alt PosFire", "");
    LoadKeyConfiguration();
    EXPECT_EQ(Axis(2).joyNum, 3);
    EXPECT_EQ(Axis(0).positiveButton, KeyNameToKeyCode("d"));
    EXPECT_EQ(Axis(0).negativeButton, KeyNameToKeyCode("left"));
    EXPECT_EQ(Axis(3).altPositiveButton, 0);
    // The mouse axis has no keys to configure.
    PlayerPrefs::SetString("__Input Key PosMouse X", "x");
    LoadKeyConfiguration();
    EXPECT_EQ(Axis(1).positiveButton, 0);
}

TEST_F(ScreenSelectorTest, SaveWithoutASelectedRowKeepsTheStoredMode)
{
    const std::vector<ScreenManager::Resolution> modes = {{640, 480, 60}, {1024, 768, 60}};
    PlayerPrefs::SetInt("Screenmanager Resolution Width", 800);
    PlayerPrefs::SetInt("Screenmanager Resolution Height", 600);
    for (int row : {-1, 2})
    {
        ScreenSelectorChoice choice;
        choice.selectedRow = row;
        choice.windowed = true;
        choice.quality = 5;
        choice.pressAltToDisplay = true;
        SaveScreenSelectorChoice(modes, choice);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 800) << row;
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 600) << row;
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 0);
        EXPECT_EQ(PlayerPrefs::GetInt("ZorvaGraphicsQuality"), 5);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display"), 1);
    }
    ScreenSelectorChoice choice;
    choice.selectedRow = 1;
    SaveScreenSelectorChoice(modes, choice);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 1024);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 768);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display", -1), 0);
}

TEST_F(ScreenSelectorTest, DialogStepRegistersTheGameDefaultsAndAppliesKeysUnlessTheSettingIsZero)
{
    PlayerSettings* settings = dynamic_object_cast<PlayerSettings>(Object::CreateInstanceOfClass(129));
    ASSERT_NE(settings, nullptr);
    SetManagerByIndex(ManagerTable::kPlayerSettings, settings);
    settings->defaultScreenWidth = 800;
    settings->defaultScreenHeight = 500;
    settings->defaultIsFullScreen = false;
    const int rightKey = KeyNameToKeyCode("right");

    struct Case
    {
        int dialogSetting;
        int pressAlt;
        bool keysApplied;
    };
    for (const Case& c : {Case{0, 1, false}, Case{1, 0, true}, Case{2, 1, true}})
    {
        SetPreferencesFile("");
        Axis(0).positiveButton = rightKey;
        PlayerPrefs::SetString("__Input Key PosHorizontal", "d");
        settings->displayResolutionDialog = c.dialogSetting;
        // No display here: whatever the setting, the step returns without waiting.
        RunScreenSelector();
        EXPECT_EQ(Axis(0).positiveButton, c.keysApplied ? KeyNameToKeyCode("d") : rightKey) << c.dialogSetting;
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 640), 800);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height", 480), 500);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", 1), 0);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Press alt to display", -1), c.pressAlt);
        // Registered values are defaults only: stored ones win, and none reaches the file.
        PlayerPrefs::SetInt("Screenmanager Resolution Width", 1280);
        EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 640), 1280);
        EXPECT_FALSE(PlayerPrefs::HasKey("Screenmanager Resolution Height"));
    }
    SetManagerByIndex(ManagerTable::kPlayerSettings, nullptr);
    UnpersistAndDeleteObject(settings);
}
} // namespace
