/*
 * Checks the type trees and the positional byte streams of a named object and of the tag manager,
 * in both directions. Streams are built by hand and compared with what the objects write, or read
 * in and then checked through the tag and layer lookups. Those lookups are static, so a TagManager
 * object only drives the transfer while the tables are shared by the whole process and have to be
 * reset between tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// Adds no fields, so the tree and the bytes show exactly what the base class contributes.
class NamedTestAsset : public NamedObject
{
};

// The positional form of a string list and of the 32 layer strings, built by hand.
std::vector<UInt8> TagManagerBytes(const std::vector<std::string>& tags, const std::vector<std::string>& layers)
{
    ByteBuilder s;
    // The tags are preceded by a 32-bit count. The layers have none, because their number is
    // fixed.
    s.S32((SInt32)tags.size());
    for (const std::string& t : tags)
        s.String(t);
    // Always writes all 32 layers, filling up with empty names. A shorter list would leave the
    // reader short of data.
    for (int i = 0; i < kNumLayers; i++)
        s.String(i < (int)layers.size() ? layers[i] : std::string());
    return s.bytes;
}

TEST(NamedObjectSerialize, TreeAndBytes)
{
    NamedTestAsset asset;
    TypeTree tree;
    BuildClassTypeTree(asset, tree, 0);
    // In these descriptions the number after the type is -1 for strings and arrays, whose length
    // varies, and 1 for a char.
    EXPECT_EQ(DescribeNode(tree), "Base NamedObject -1 0x0");
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& name = tree.m_Children.front();
    EXPECT_EQ(DescribeNode(name), "m_Name string -1 0x1");
    ASSERT_EQ(name.m_Children.size(), 1u);
    const TypeTree& array = name.m_Children.front();
    EXPECT_EQ(DescribeNode(array), "Array Array -1 0x1");
    EXPECT_EQ(DescribeNode(array.m_Children.back()), "data char 1 0x1");

    asset.SetName("Rock");
    const std::vector<UInt8> bytes = WritePositional(asset);
    // A little-endian 32-bit length of 4, then the characters with no terminator: 8 bytes in all,
    // which is also the count the read reports.
    const UInt8 expected[] = {4, 0, 0, 0, 'R', 'o', 'c', 'k'};
    // Fatal on a mismatch, because the memcmp below would otherwise read past a shorter buffer.
    ASSERT_EQ(bytes.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof(expected)), 0);

    NamedTestAsset copy;
    EXPECT_EQ(ReadPositional(copy, bytes), 8);
    EXPECT_EQ(copy.GetName(), "Rock");
}

class TagManagerSerialize : public ::testing::Test
{
protected:
    // Reset on both sides of each test: before it, so that it starts from known tables, and after
    // it, so that its tags do not leak into tests outside this fixture.
    void SetUp() override { TagManager::ResetToBuiltins(); }
    void TearDown() override { TagManager::ResetToBuiltins(); }
    TagManager manager;
};

TEST_F(TagManagerSerialize, TreeNamesEveryLayerByItsIndex)
{
    TypeTree tree;
    BuildClassTypeTree(manager, tree, 0);
    EXPECT_EQ(DescribeNode(tree), "Base TagManager -1 0x0");
    // One node for the tag list plus 32 for the layers, each a separate field instead of an array
    // element.
    ASSERT_EQ(tree.m_Children.size(), 33u);
    auto it = tree.m_Children.begin();
    EXPECT_EQ(DescribeNode(*it), "tags vector -1 0x800");
    EXPECT_EQ(DescribeNode(it->m_Children.front().m_Children.back()), "data string -1 0x800");
    ++it;
    for (int i = 0; i < kNumLayers; i++, ++it)
    {
        // The first eight layers differ from the rest in both name and flags.
        const std::string expected = i < 8 ? "Builtin Layer " + std::to_string(i) + " string -1 0x810"
                                           : "User Layer " + std::to_string(i) + " string -1 0x800";
        EXPECT_EQ(DescribeNode(*it), expected);
    }
}

TEST_F(TagManagerSerialize, UserTagsAndLayersRoundTrip)
{
    LogCapture capture;
    // A list that already ends with an empty name keeps its length.
    TagManager loaded;
    std::vector<std::string> layers(kNumLayers);
    layers[8] = "Enemies";
    layers[31] = "Last";
    const std::vector<UInt8> stored = TagManagerBytes({"A", "B", ""}, layers);
    EXPECT_EQ(ReadPositional(loaded, stored), (SInt32)stored.size());
    // User tags are numbered from 20000 by position in the list, so reordering a stored list would
    // change the IDs.
    EXPECT_EQ(TagManager::TagNameToID("A"), 20000);
    EXPECT_EQ(TagManager::TagNameToID("B"), 20001);
    EXPECT_EQ(TagManager::TagIDToName(20002), "");
    EXPECT_EQ(TagManager::TagNameToID(""), 20002);
    EXPECT_EQ(TagManager::TagNameToID("Player"), 6); // built-ins are back
    EXPECT_EQ(TagManager::LayerNameToIndex("Enemies"), 8);
    // Only bit 31 is set in this mask, which selects layer 31.
    EXPECT_EQ(TagManager::LayerMaskToName(0x80000000u), "Last");
    // The stream holds an empty name for layer 0, yet the built-in name stays.
    EXPECT_EQ(TagManager::LayerIndexToName(0), "Default");

    // Written back, the stream is the one read (built-in layer names included).
    std::vector<std::string> expectedLayers = layers;
    expectedLayers[0] = "Default";
    expectedLayers[1] = "TransparentFX";
    expectedLayers[2] = "Ignore Raycast";
    expectedLayers[4] = "Water";
    EXPECT_EQ(WritePositional(loaded), TagManagerBytes({"A", "B", ""}, expectedLayers));
    EXPECT_EQ(capture.Text(), "");

    // Read into a fresh manager after a reset: the same tables again.
    const std::vector<UInt8> written = WritePositional(loaded);
    // Clears what the first read registered, so the lookups below can only succeed through the
    // bytes just written.
    TagManager::ResetToBuiltins();
    TagManager again;
    ReadPositional(again, written);
    EXPECT_EQ(TagManager::TagNameToID("B"), 20001);
    EXPECT_EQ(TagManager::LayerNameToIndex("Last"), 31);
}

TEST_F(TagManagerSerialize, WrittenTagListsEndWithAnEmptyName)
{
    // An empty name is appended unless the list already ends with one. An inner empty name stays,
    // since dropping it would move "C" from 20002 to 20001.
    const struct
    {
        std::vector<std::string> stored, written;
    } cases[] = {
        {{"A", "B"}, {"A", "B", ""}},
        {{}, {""}},
        {{"A", "", "C"}, {"A", "", "C", ""}},
        {{""}, {""}},
    };
    for (const auto& c : cases)
    {
        TagManager::ResetToBuiltins();
        ReadPositional(manager, TagManagerBytes(c.stored, {}));
        // Layer 3 has no built-in name, so its empty string has to stay to keep "Water" at index
        // 4.
        std::vector<std::string> layers = {"Default", "TransparentFX", "Ignore Raycast", "", "Water"};
        EXPECT_EQ(WritePositional(manager), TagManagerBytes(c.written, layers)) << c.stored.size();
    }
    // Tags registered outside the user range are not written.
    TagManager::ResetToBuiltins();
    TagManager::AddTag("Built");
    // 30001 is the first ID past the user range, which runs from 20000 to 30000 inclusive.
    TagManager::RegisterTag(30001, "Beyond");
    EXPECT_EQ(WritePositional(manager), TagManagerBytes({""}, {"Default", "TransparentFX", "Ignore Raycast", "", "Water"}));
}

TEST_F(TagManagerSerialize, TagsBeyondTheUserRangeAreNotRegistered)
{
    // Game objects keep tags in 16 bits: a longer list must not reach IDs that wrap
    // onto the built-in tags.
    std::vector<std::string> tags(45540);
    for (size_t i = 0; i < tags.size(); i++)
        tags[i] = "T" + std::to_string(i);
    ReadPositional(manager, TagManagerBytes(tags, {}));
    EXPECT_EQ(TagManager::TagNameToID("T10000"), 30000);
    EXPECT_EQ(TagManager::TagNameToID("T10001"), -1);
    EXPECT_EQ(TagManager::TagIDToName(30001), "");
    EXPECT_EQ(TagManager::TagNameToID("Player"), 6);
    // Seven built-in tags plus the 10001 IDs from 20000 to 30000.
    EXPECT_EQ(TagManager::GetNamedTags().size(), 7u + 10001u);
}

TEST_F(TagManagerSerialize, ReadingKeepsBuiltinLayersAndReportsConflicts)
{
    std::vector<std::string> layers(kNumLayers);
    layers[0] = "G";
    layers[2] = "Other";
    layers[8] = "G";
    {
        LogCapture capture;
        ReadPositional(manager, TagManagerBytes({}, layers));
        // "G" is stored for layers 0 and 8 without a conflict, because the name for built-in layer
        // 0 is ignored before it could be registered.
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(TagManager::LayerIndexToName(0), "Default");
        EXPECT_EQ(TagManager::LayerIndexToName(2), "Ignore Raycast");
        EXPECT_EQ(TagManager::LayerIndexToName(8), "G");
        EXPECT_EQ(TagManager::LayerNameToIndex("G"), 8);
        EXPECT_EQ(TagManager::LayerNameToIndex("Other"), -1);
    }
    {
        // Two user layers with one name, and a user tag that repeats a built-in one.
        layers[9] = "G";
        LogCapture capture;
        // Runs on top of the first read without a reset. Layer 8 gets "G" again without a report,
        // so only layer 9 counts as a duplicate.
        ReadPositional(manager, TagManagerBytes({"Player"}, layers));
        EXPECT_EQ(capture.Count("Default GameObject BitMask: G already registered"), 1u);
        EXPECT_EQ(capture.Count("Default GameObject Tag: Player already registered"), 1u);
        EXPECT_EQ(capture.Count("already registered"), 2u);
        EXPECT_EQ(TagManager::LayerIndexToName(9), "G");
        // After a conflict the two directions differ: the index or ID gives the repeated name,
        // while the name still leads to its first owner, 8 for "G" and 6 for "Player".
        EXPECT_EQ(TagManager::LayerNameToIndex("G"), 8);
        EXPECT_EQ(TagManager::TagNameToID("Player"), 6);
        EXPECT_EQ(TagManager::TagIDToName(20000), "Player");
    }
}
} // namespace
