/*
 * Checks TagManager's two-way tables: tag names against IDs, and layer names against indices. The
 * tables are static and outlive a test, so the fixture restores the built-in entries before and
 * after each one. The tests first pin those entries, then add colliding names and IDs and read
 * both directions back, because an entry refused in one direction can still be stored in the
 * other. Log texts are compared whole, with the file name and line number they carry.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tags.h"
#include "Tests/Common/LogCapture.h"

namespace
{
class Tags : public ::testing::Test
{
protected:
    void SetUp() override { TagManager::ResetToBuiltins(); }
    void TearDown() override { TagManager::ResetToBuiltins(); }
};

TEST_F(Tags, BuiltinTagsAndLayers)
{
    // The IDs skip 4, so seven entries reach up to ID 7, and 4 must read back as an empty name.
    const struct
    {
        const char* name;
        int id;
    } tags[] = {{"Untagged", 0}, {"Respawn", 1},    {"Finish", 2},         {"EditorOnly", 3},
                {"MainCamera", 5}, {"GameController", 7}, {"Player", 6}};
    for (const auto& t : tags)
    {
        EXPECT_EQ(TagManager::TagNameToID(t.name), t.id) << t.name;
        EXPECT_EQ(TagManager::TagIDToName(t.id), t.name);
    }
    EXPECT_EQ(TagManager::TagIDToName(4), "");
    EXPECT_EQ(TagManager::TagNameToID("Enemy"), -1);
    // Lookup is case-sensitive: "Player" is 6, "player" is unknown.
    EXPECT_EQ(TagManager::TagNameToID("player"), -1);
    EXPECT_EQ(TagManager::GetNamedTags().size(), 7u);

    // The entries without an initialiser are null pointers, which the loop compares as empty
    // names. Index 3 is an unnamed layer between named ones.
    const char* const layers[kNumLayers] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water"};
    for (int i = 0; i < kNumLayers; i++)
        EXPECT_EQ(TagManager::LayerIndexToName(i), layers[i] != nullptr ? layers[i] : "") << i;
    EXPECT_EQ(TagManager::LayerIndexToName(32), "");
    EXPECT_EQ(TagManager::LayerIndexToName(-1), "");
    EXPECT_EQ(TagManager::LayerNameToIndex("Water"), 4);
    EXPECT_EQ(TagManager::LayerNameToIndex("Ignore Raycast"), 2);
    EXPECT_EQ(TagManager::LayerNameToIndex("Nothing"), -1);
    // The mask is one bit shifted by the index: Water is 4, so 1 << 4 = 16. An unknown name gives
    // 0, an empty mask.
    EXPECT_EQ(TagManager::LayerNameToMask("Water"), 16u);
    EXPECT_EQ(TagManager::LayerNameToMask("Default"), 1u);
    EXPECT_EQ(TagManager::LayerNameToMask("Nothing"), 0u);
    EXPECT_EQ(GetDefaultLayer(), 0);
}

TEST_F(Tags, LayerMaskToNameTakesTheHighestBit)
{
    // Layers 5 to 7 stay unnamed, so the loop below also covers bits without a name.
    for (int i = 8; i < kNumLayers; i++)
        TagManager::RegisterLayer(i, "L" + std::to_string(i));
    EXPECT_EQ(TagManager::LayerMaskToName(0), "");
    EXPECT_EQ(TagManager::LayerMaskToName((1u << 2) | (1u << 4)), "Water");
    EXPECT_EQ(TagManager::LayerMaskToName(1u << 31), "L31");
    EXPECT_EQ(TagManager::LayerMaskToName(0xFFFFFFFFu), "L31");
    for (int i = 0; i < kNumLayers; i++)
    {
        EXPECT_EQ(TagManager::LayerMaskToName(1u << i), TagManager::LayerIndexToName(i)) << i;
        // The highest bit decides even when its layer has no name: for i = 3 the mask is 9 and the
        // result is empty, not "Default".
        EXPECT_EQ(TagManager::LayerMaskToName((1u << i) | 1u), TagManager::LayerIndexToName(i)) << i;
    }
}

TEST_F(Tags, ConflictingRegistrationsAreLoggedAndTheFirstWins)
{
    LogCapture capture;
    // The name keeps its old ID 6, but ID 20000 was free and takes the name, so two IDs now read
    // "Player".
    TagManager::RegisterTag(20000, "Player");
    EXPECT_EQ(capture.Text(),
              "Default GameObject Tag: Player already registered (Filename: Runtime/BaseClasses/Tags Line: 120)\n");
    EXPECT_EQ(TagManager::TagNameToID("Player"), 6);
    EXPECT_EQ(TagManager::TagIDToName(20000), "Player");

    capture.Clear();
    // The reverse collision: the ID keeps its old name, while the new name was free and leads to
    // the taken ID.
    TagManager::RegisterTag(6, "Hero");
    EXPECT_EQ(capture.Text(),
              "Default GameObject Tag for name: Hero already registered (Filename: Runtime/BaseClasses/Tags Line: 123)\n");
    EXPECT_EQ(TagManager::TagIDToName(6), "Player");
    EXPECT_EQ(TagManager::TagNameToID("Hero"), 6); // the name is still looked up

    // Empty names get an entry per ID and are logged only for a taken ID.
    capture.Clear();
    TagManager::RegisterTag(20001, "");
    TagManager::RegisterTag(20002, "");
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(TagManager::TagNameToID(""), 20001);
    EXPECT_EQ(TagManager::GetNamedTags().count(20001), 0u);

    capture.Clear();
    TagManager::RegisterLayer(8, "Enemies");
    TagManager::RegisterLayer(9, "Enemies");
    EXPECT_EQ(capture.Text(), "Default GameObject BitMask: Enemies already registered (Filename: "
                              "Runtime/BaseClasses/Tags Line: 129)\n");
    EXPECT_EQ(TagManager::LayerIndexToName(9), "Enemies");
    EXPECT_EQ(TagManager::LayerNameToIndex("Enemies"), 8);

    capture.Clear();
    TagManager::RegisterLayer(4, "Lava");
    EXPECT_EQ(capture.Text(), "Default GameObject BitMask for name: Lava already registered (Filename: "
                              "Runtime/BaseClasses/Tags Line: 134)\n");
    EXPECT_EQ(TagManager::LayerIndexToName(4), "Water");
    EXPECT_EQ(TagManager::LayerNameToIndex("Lava"), 4);
}

TEST_F(Tags, AddTagTakesTheNextFreeID)
{
    EXPECT_EQ(TagManager::AddTag("Enemy"), 8u);
    EXPECT_EQ(TagManager::AddTag("Enemy"), 8u);
    EXPECT_EQ(TagManager::AddTag("Player"), 6u);
    TagManager::ResetToBuiltins();
    // The next ID follows the highest one in use, 20002, and does not fall back to the unused 8.
    for (int i = 0; i < 3; i++)
        TagManager::RegisterTag(20000 + i, "U" + std::to_string(i));
    EXPECT_EQ(TagManager::AddTag("Enemy"), 20003u);
    EXPECT_EQ(TagManager::TagIDToName(20003), "Enemy");
    EXPECT_EQ(TagManager::TagNameToID("Enemy"), 20003);
}
} // namespace
