/*
 * Checks the table of manager slots and the names, class IDs and flags of the manager and asset
 * base classes. A manager is put into a slot with SetManagerByIndex, found again by index or
 * through a getter such as GetTagManager, and disappears from its slots when it is destroyed. The
 * slots are process-wide, so the fixture empties them around each of its tests, while the tests
 * delete the managers they allocate.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Stand-ins for managers and assets whose own classes live in other subsystems.
class TestGlobalManager : public GlobalGameManager
{
};
class TestLevelManager : public LevelGameManager
{
};
class TestAsset : public NamedObject
{
};

class ManagerTableTest : public ::testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Runs before and after each test, so a test that stops halfway on an ASSERT cannot leave its
    // managers in the slots for the next one.
    static void Clear()
    {
        for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
            SetManagerByIndex(slot, nullptr);
    }
};

TEST_F(ManagerTableTest, ClassIDsAreFoundByName)
{
    ManagerTable table = {};
    // A leftover value must be overwritten, not kept: slot 3 has to end up as 11.
    table.classIDs[3] = 1234;
    InitializeManagerClassIDs(table);
    // Indexed by slot, so the order matters. Slots below kGlobalManagerCount must hold classes
    // derived from GlobalGameManager, the others classes derived from LevelGameManager.
    const int expected[ManagerTable::kManagerCount] = {129, 13, 78, 11, 94, 116, 30, 5,  71, 98,  55, 141, 52,
                                                       47,  147, 149, 155, 29, 7, 46, 35, 63, 31, 104, 127};
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
    {
        EXPECT_EQ(table.classIDs[slot], expected[slot]) << slot;
        EXPECT_EQ(Object::LookupClassName(expected[slot]), GetManagerClassName(slot));
        EXPECT_EQ(Object::IsDerivedFromClassID(expected[slot], slot < ManagerTable::kGlobalManagerCount
                                                                   ? ClassID_GlobalGameManager
                                                                   : ClassID_LevelGameManager),
                  true)
            << slot;
    }
    EXPECT_EQ(table.classIDs[ManagerTable::kTimeManager], ClassID_TimeManager);
    EXPECT_EQ(table.classIDs[ManagerTable::kHaloManager], 127);
}

TEST_F(ManagerTableTest, DestroyingAManagerEmptiesExactlyItsSlots)
{
    TagManager* tags = static_cast<TagManager*>(Object::CreateInstanceOfClass(ClassID_TagManager));
    ASSERT_NE(tags, nullptr);
    TestGlobalManager* time = new TestGlobalManager();
    TestGlobalManager* twice = new TestGlobalManager();
    TestLevelManager* scene = new TestLevelManager();
    SetManagerByIndex(ManagerTable::kTagManager, tags);
    SetManagerByIndex(ManagerTable::kTimeManager, time);
    // The same manager goes into two slots, so its destruction has to search the whole table and
    // cannot stop at the first match.
    SetManagerByIndex(ManagerTable::kDelayedCallManager, twice);
    SetManagerByIndex(ManagerTable::kBuildSettings, twice);
    SetManagerByIndex(ManagerTable::kScene, scene);

    EXPECT_EQ(GetManagerByIndex(ManagerTable::kTagManager), tags);
    EXPECT_EQ(GetTagManager(), tags);
    EXPECT_EQ(GetManagerByIndexIfPresent(ManagerTable::kTimeManager), time);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kAudioManager), nullptr);

    // No slot is cleared by hand here: destroying the manager has to empty its own slot and leave
    // the other managers where they are.
    UnpersistAndDeleteObject(time);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kTimeManager), nullptr);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kTagManager), tags);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kDelayedCallManager), twice);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kScene), scene);

    // A manager held in two slots leaves both.
    UnpersistAndDeleteObject(twice);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kDelayedCallManager), nullptr);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kBuildSettings), nullptr);
    EXPECT_EQ(GetManagerByIndex(ManagerTable::kScene), scene);

    UnpersistAndDeleteObject(scene);
    UnpersistAndDeleteObject(tags);
    for (int slot = 0; slot < ManagerTable::kManagerCount; slot++)
        EXPECT_EQ(GetManagerByIndex(slot), nullptr) << slot;
    // The typed getter must give null as well, not a stale pointer to the deleted manager.
    EXPECT_EQ(GetTagManager(), nullptr);
}

TEST_F(ManagerTableTest, NamesClassesAndFlags)
{
    TagManager tags;
    TestLevelManager level;
    // A GameManager can be constructed directly in C++ although it is registered as abstract. The
    // registered flag is what makes CreateInstanceOfClass return null further down.
    GameManager plain;
    EXPECT_EQ(tags.GetName(), "TagManager");
    EXPECT_EQ(tags.GetClassID(), 78);
    // TestLevelManager overrides nothing, so it answers with the class name of its base. A plain
    // GameManager has class ID 9 but an empty name.
    EXPECT_EQ(level.GetName(), "LevelGameManager");
    EXPECT_EQ(plain.GetName(), "");
    EXPECT_EQ(plain.GetClassID(), 9);
    EXPECT_FALSE(tags.IsPrefabAsset());
    EXPECT_TRUE(tags.IsDerivedFrom(ClassID_GlobalGameManager));
    EXPECT_TRUE(IsPlayModeActive());

    // The bases are abstract and registered as the class table says.
    for (int id : {ClassID_GameManager, ClassID_GlobalGameManager, ClassID_LevelGameManager})
    {
        EXPECT_TRUE(Object::FindClassTypeInfo(id)->isAbstract) << id;
        EXPECT_EQ(Object::CreateInstanceOfClass(id), nullptr);
    }
    EXPECT_FALSE(Object::FindClassTypeInfo(ClassID_TagManager)->isAbstract);
    // The registered size has to match the real class, so it must follow when fields are added to
    // TagManager.
    EXPECT_EQ(Object::FindClassTypeInfo(ClassID_TagManager)->size, (int)sizeof(TagManager));
}

TEST(NamedObject, NameAndChangeMarks)
{
    TestAsset asset;
    EXPECT_EQ(asset.GetName(), "");
    // Clears bit 0x2 and leaves 0x1. SetName must set 0x2 again, which takes the low bits from 0x1
    // back to 0x3.
    asset.ClearLoadedDirtyBit();
    EXPECT_EQ(asset.GetFlagsByte() & 0x3, 0x1);
    asset.SetName("Rock");
    EXPECT_EQ(asset.GetName(), "Rock");
    EXPECT_EQ(asset.GetFlagsByte() & 0x3, 0x3);
    EXPECT_FALSE(asset.IsPrefabAsset());
    EXPECT_TRUE(Object::FindClassTypeInfo(ClassID_NamedObject)->isAbstract);
    EXPECT_EQ(Object::FindBaseClassID(ClassID_NamedObject), ClassID_EditorExtension);
    // The plain editor extension is a concrete class.
    Object* plain = Object::CreateInstanceOfClass(ClassID_EditorExtension);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetClassID(), 18);
    UnpersistAndDeleteObject(plain);
}
} // namespace
