/*
 * Puts an InputManager's axis table through the transfer code and checks the described type tree,
 * the stored bytes and the axes read back. WriteManager turns a manager into bytes. The tests then
 * compare, swap or damage those bytes and read them with a positional reader, or with
 * SafeBinaryRead, which also needs a type tree of the stored layout. A new InputManager already
 * holds the default axes, so several tests empty the target first to be sure that what they find
 * came from the bytes. The last test does the damage inside a whole data file, where another
 * object follows the manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// The axis list is the manager's one stored field, so the result starts with its element count at
// offset 0. The damage tests overwrite exactly those four bytes.
std::vector<UInt8> WriteManager(InputManager& input)
{
    std::vector<UInt8> bytes;
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer writer(cursor, 0);
    input.TransferFields(writer);
    cursor.End();
    return bytes;
}

// Copies the four bytes instead of casting the pointer, because unpadded texts leave later
// integers at odd offsets. The caller must make sure that at + 4 does not pass the end.
SInt32 ReadInt(const std::vector<UInt8>& bytes, size_t at)
{
    SInt32 v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

// Byte-swaps every 32-bit value of a stored m_Axes (the count, the text lengths, the
// floats and the ints), as a file of the other byte order holds them.
std::vector<UInt8> SwapStoredAxes(std::vector<UInt8> bytes)
{
    // Exchanges the outer and the inner pair, so 01 02 03 04 becomes 04 03 02 01.
    auto swap4 = [&](size_t at) { std::swap(bytes[at], bytes[at + 3]), std::swap(bytes[at + 1], bytes[at + 2]); };
    size_t at = 0;
    // The count has to be read before it is swapped: afterwards 17 would read as 0x11000000 and
    // the loop would run far past the data.
    const SInt32 count = ReadInt(bytes, at);
    swap4(at);
    at += 4;
    for (SInt32 i = 0; i < count; i++)
    {
        for (int text = 0; text < 7; text++)
        {
            // Read before the swap for the same reason, since the length says where the next value
            // starts. The characters are single bytes and are stepped over unchanged.
            const SInt32 length = ReadInt(bytes, at);
            swap4(at);
            at += 4 + (size_t)length;
        }
        for (int f = 0; f < 3; f++, at += 4)
            swap4(at);
        // The two bools take one byte each and have no byte order. No alignment follows them, so
        // the three ints start right here.
        at += 2;
        for (int n = 0; n < 3; n++, at += 4)
            swap4(at);
    }
    // The walk must end exactly on the last byte. A field added to the stored axis without a
    // matching step here shows up as a different offset.
    EXPECT_EQ(at, bytes.size());
    return bytes;
}

// Compares the 15 stored fields one by one and leaves out the current value and raw value, which
// are not stored. Floats are compared exactly because a transfer moves their bits without
// arithmetic. A failed size check returns from this helper alone, so the loop does not index past
// the shorter list, while the calling test goes on.
void ExpectSameAxes(const std::vector<InputAxis>& a, const std::vector<InputAxis>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
    {
        EXPECT_EQ(a[i].m_Name, b[i].m_Name) << i;
        EXPECT_EQ(a[i].descriptiveName, b[i].descriptiveName) << i;
        EXPECT_EQ(a[i].descriptiveNegativeName, b[i].descriptiveNegativeName) << i;
        EXPECT_EQ(a[i].negativeButton, b[i].negativeButton) << i;
        EXPECT_EQ(a[i].positiveButton, b[i].positiveButton) << i;
        EXPECT_EQ(a[i].altNegativeButton, b[i].altNegativeButton) << i;
        EXPECT_EQ(a[i].altPositiveButton, b[i].altPositiveButton) << i;
        EXPECT_EQ(a[i].gravity, b[i].gravity) << i;
        EXPECT_EQ(a[i].dead, b[i].dead) << i;
        EXPECT_EQ(a[i].sensitivity, b[i].sensitivity) << i;
        EXPECT_EQ(a[i].snap, b[i].snap) << i;
        EXPECT_EQ(a[i].invert, b[i].invert) << i;
        EXPECT_EQ(a[i].type, b[i].type) << i;
        EXPECT_EQ(a[i].axis, b[i].axis) << i;
        EXPECT_EQ(a[i].joyNum, b[i].joyNum) << i;
    }
}

// Walks the described tree from the root through m_Axes and its Array node down to the fields of
// one axis. The size checks along the way are ASSERTs because the next step takes front() or
// back() of that list.
TEST(InputManagerSerialize, TypeTree)
{
    InputManager input;
    TypeTree tree;
    BuildClassTypeTree(input, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "InputManager");
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& axes = tree.m_Children.front();
    EXPECT_EQ(axes.m_Name, "m_Axes");
    EXPECT_EQ(axes.m_Type, "vector");
    EXPECT_EQ(axes.m_MetaFlag, 0x800u);
    ASSERT_EQ(axes.m_Children.size(), 1u);
    const TypeTree& array = axes.m_Children.front();
    EXPECT_EQ(array.m_Type, "Array");
    EXPECT_TRUE(array.m_IsArray);
    ASSERT_EQ(array.m_Children.size(), 2u);
    const TypeTree& element = array.m_Children.back();
    EXPECT_EQ(element.m_Name, "data");
    EXPECT_EQ(element.m_Type, "InputAxis");
    EXPECT_EQ(element.m_Version, 3);

    // Flags are inherited down the tree, so every node under m_Axes carries its 0x800.
    EXPECT_EQ(array.m_MetaFlag, 0x800u);
    // The order counts as much as the names, since a positional read takes the fields in this
    // sequence. The four buttons are key codes in memory but are described as strings, because
    // they are stored by key name.
    const char* const fields[][2] = {
        {"m_Name", "string"},         {"descriptiveName", "string"},   {"descriptiveNegativeName", "string"},
        {"negativeButton", "string"}, {"positiveButton", "string"},    {"altNegativeButton", "string"},
        {"altPositiveButton", "string"}, {"gravity", "float"},        {"dead", "float"},
        {"sensitivity", "float"},     {"snap", "bool"},                {"invert", "bool"},
        {"type", "int"},              {"axis", "int"},                 {"joyNum", "int"},
    };
    // Also keeps fields[i] below within its 15 rows.
    ASSERT_EQ(element.m_Children.size(), 15u);
    size_t i = 0;
    for (const TypeTree& child : element.m_Children)
    {
        EXPECT_EQ(child.m_Name, fields[i][0]) << i;
        EXPECT_EQ(child.m_Type, fields[i][1]) << i;
        EXPECT_EQ(child.m_MetaFlag, 0x800u) << i;
        i++;
    }
}

// Stores one axis with texts of known length and checks each part at a computed offset. The sum is
// 4 for the count, 28 for seven text lengths, 21 characters, 12 for floats, 2 for bools and 12 for
// ints: 79 bytes. Padding after a text or after the bools would change the total.
TEST(InputManagerSerialize, RecordHasNoPadding)
{
    InputManager input;
    // Drops the default axes so that the record under test is the first and the count is 1.
    input.GetAxes().clear();
    InputAxis axis("Thrusts"); // 7
    axis.descriptiveName = "Up";        // 2
    axis.negativeButton = 'q';          // "q": 1
    axis.positiveButton = 273;          // "up": 2
    axis.altPositiveButton = 281;       // "page down": 9; altNegative "" : 0 -> 21 in all
    axis.gravity = 1.5f;
    axis.dead = 0.25f;
    axis.sensitivity = 4.0f;
    axis.snap = true;
    axis.type = 2;
    axis.axis = 7;
    axis.joyNum = 3;
    input.GetAxes().push_back(axis);

    const std::vector<UInt8> bytes = WriteManager(input);
    ASSERT_EQ(bytes.size(), 4u + 28 + 21 + 12 + 2 + 12);
    EXPECT_EQ(ReadInt(bytes, 0), 1);
    const size_t record = 4;
    EXPECT_EQ(ReadInt(bytes, record), 7);
    EXPECT_EQ(std::string((const char*)&bytes[record + 4], 7), "Thrusts");
    // Negative, positive, alternative negative, alternative positive.
    const size_t buttons = record + 4 + 7 + 4 + 2 + 4;
    // The buttons start at byte 25. "q" takes 4 + 1 bytes, so the next length is at +5 and "up" at
    // +9. The empty name is a bare length at +11, and the length of "page down" follows at +15.
    EXPECT_EQ(ReadInt(bytes, buttons), 1);
    EXPECT_EQ(bytes[buttons + 4], 'q');
    EXPECT_EQ(ReadInt(bytes, buttons + 5), 2);
    EXPECT_EQ(std::string((const char*)&bytes[buttons + 9], 2), "up");
    EXPECT_EQ(ReadInt(bytes, buttons + 11), 0);
    EXPECT_EQ(ReadInt(bytes, buttons + 15), 9);

    float floats[3];
    // The floats follow 28 bytes of lengths and 21 of characters, at record + 49. That is byte 53
    // of the buffer, not a multiple of four, hence the copy.
    std::memcpy(floats, &bytes[record + 49], 12);
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_EQ(floats[1], 0.25f);
    EXPECT_EQ(floats[2], 4.0f);
    EXPECT_EQ(bytes[record + 61], 1);
    EXPECT_EQ(bytes[record + 62], 0);
    // The 42 is 28 + 12 + 2: text lengths, floats and bools. With the 21 characters the ints start
    // at record + 63, directly behind the second bool.
    EXPECT_EQ(ReadInt(bytes, record + 42 + 21), 2);
    EXPECT_EQ(ReadInt(bytes, record + 42 + 25), 7);
    EXPECT_EQ(ReadInt(bytes, record + 42 + 29), 3);
}

// One table is written once and read three ways: positionally in native order, positionally with
// swapped bytes, and by field name with swapped bytes. All three must match the source.
TEST(InputManagerSerialize, PositionalAndSwappedReadsGiveTheSameAxes)
{
    InputManager source;
    // These two values differ from the default table, so a reader that left the defaults standing
    // would be noticed. That matters most for the read by name, whose target is not emptied first.
    source.GetAxes()[4].descriptiveNegativeName = "Not fire";
    source.GetAxes()[11].joyNum = 9;
    const std::vector<UInt8> native = WriteManager(source);
    const std::vector<UInt8> swapped = SwapStoredAxes(native);
    // If the swap had changed nothing, the swapped reads below would prove nothing.
    ASSERT_NE(native, swapped);

    InputManager fromNative;
    fromNative.GetAxes().clear();
    MemoryReadCursor nativeCursor(native);
    BinaryReadTransfer nativeReader(nativeCursor, 0);
    fromNative.TransferFields(nativeReader);
    ExpectSameAxes(fromNative.GetAxes(), source.GetAxes());

    InputManager fromSwapped;
    fromSwapped.GetAxes().clear();
    MemoryReadCursor swappedCursor(swapped);
    SwappedBinaryReadTransfer swappedReader(swappedCursor, 0);
    fromSwapped.TransferFields(swappedReader);
    ExpectSameAxes(fromSwapped.GetAxes(), source.GetAxes());

    // The same through the name-matched reader.
    TypeTree tree;
    BuildClassTypeTree(source, tree, 0);
    InputManager byName;
    MemoryReadCursor byNameCursor(swapped);
    SafeBinaryRead reader;
    // The tree was built in memory and is in native form; the flag tells the reader that the
    // stored values are in the other byte order.
    reader.Initialize(tree, byNameCursor, 0, (SInt32)swapped.size(), kSwapEndianess);
    byName.TransferFields(reader);
    ExpectSameAxes(byName.GetAxes(), source.GetAxes());
}

// An older stored axis layout: no "gravity" field, buttons as arbitrary names.
struct OldAxis
{
    // Carries the same type name as the current axis, so the stored tree looks like an earlier
    // form of that class and not like a different type.
    static const char* GetTypeString() { return "InputAxis"; }
    std::string m_Name, descriptiveName, descriptiveNegativeName;
    std::string negativeButton, positiveButton, altNegativeButton, altPositiveButton;
    float dead = 0.5f, sensitivity = 2.0f;
    bool snap = false, invert = true;
    int type = 0, axis = 0, joyNum = 0;
    template <class TF> void Transfer(TF& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(descriptiveName);
        TRANSFER(descriptiveNegativeName);
        TRANSFER(negativeButton);
        TRANSFER(positiveButton);
        TRANSFER(altNegativeButton);
        TRANSFER(altPositiveButton);
        // Follows the buttons directly, where the current layout has gravity. A positional read
        // would take this value for gravity and shift everything behind it, so these bytes have to
        // be read by name.
        TRANSFER(dead);
        TRANSFER(sensitivity);
        TRANSFER(snap);
        TRANSFER(invert);
        TRANSFER(type);
        TRANSFER(axis);
        TRANSFER(joyNum);
    }
};
struct OldManager
{
    static const char* GetTypeString() { return "InputManager"; }
    std::vector<OldAxis> m_Axes;
    template <class TF> void Transfer(TF& transfer) { TRANSFER(m_Axes); }
};

// Stored button texts become key codes during the read. A name outside the key map and an empty
// text both give 0, the code for no button.
TEST(InputManagerSerialize, TolerantReadConvertsNamesAndKeepsMissingFields)
{
    OldManager old;
    // Fewer entries than the default table the reader starts from, so the read must also shrink
    // the list to two.
    old.m_Axes.resize(2);
    old.m_Axes[0].m_Name = "Steer";
    old.m_Axes[0].negativeButton = "left";
    old.m_Axes[0].positiveButton = "no such key";
    old.m_Axes[0].altNegativeButton = "joystick 2 button 5";
    old.m_Axes[0].altPositiveButton = "";
    old.m_Axes[1].m_Name = "Shoot";
    old.m_Axes[1].positiveButton = "mouse 1";

    const StoredRecord<OldManager> stored(old);

    // The reader runs on a manager reset to the default table.
    InputManager input;
    input.ResetToDefaults();
    MemoryReadCursor cursor(stored.bytes);
    SafeBinaryRead reader;
    reader.Initialize(stored.tree, cursor, 0, (SInt32)stored.bytes.size(), 0);
    input.TransferFields(reader);

    ASSERT_EQ(input.GetAxes().size(), 2u);
    const InputAxis& steer = input.GetAxes()[0];
    EXPECT_EQ(steer.m_Name, "Steer");
    EXPECT_EQ(steer.negativeButton, 276);
    EXPECT_EQ(steer.positiveButton, 0);
    // Each numbered joystick has 20 codes after the shared block at 330, so joystick 2 button 5 is
    // 330 + 2 * 20 + 5 = 375.
    EXPECT_EQ(steer.altNegativeButton, 330 + 40 + 5);
    EXPECT_EQ(steer.altPositiveButton, 0);
    EXPECT_EQ(steer.gravity, 3.0f); // not stored: the default "Horizontal" entry's value stays
    EXPECT_EQ(steer.dead, 0.5f);
    EXPECT_TRUE(steer.invert);
    const InputAxis& shoot = input.GetAxes()[1];
    EXPECT_EQ(shoot.positiveButton, 324);
    EXPECT_EQ(shoot.gravity, 3.0f);
}
} // namespace

// One damaged count of the axes: the read stops at the first element that runs into the
// damage, with one corruption report, keeping the axes before it. Reading and reporting
// every element of a count that is only just plausible used to take seconds.
TEST(InputManagerSerialize, DamagedAxesCountStopsAtTheFirstFailedElement)
{
    InputManager source;
    const std::vector<UInt8> bytes = WriteManager(source);
    const size_t stored = source.GetAxes().size();
    TypeTree tree;
    BuildClassTypeTree(source, tree, 0);

    struct Case
    {
        SInt32 count;
        size_t axesKept; // the stored axes are read until the damage
    };
    // Plausible counts that run past the stored axes, and counts that cannot fit at all.
    const Case cases[] = {{(SInt32)stored + 1, stored}, {300, stored}, {(SInt32)bytes.size() - 4, stored},
                          {0x7fffffff, 0},             {-1, 0}};
    // With 17 stored axes, the counts 18, 300 and one per remaining byte all begin reading and
    // fail at the eighteenth element, so 17 axes stay. 0x7fffffff and -1 are turned down before
    // the first element, which leaves the list empty.
    for (const Case& c : cases)
    {
        std::vector<UInt8> damaged = bytes;
        std::memcpy(&damaged[0], &c.count, 4);
        for (bool byName : {false, true})
        {
            // A new capture for each run, so that the expected single report is not added to those
            // of earlier runs.
            LogCapture log;
            InputManager input;
            input.GetAxes().clear();
            MemoryReadCursor cursor(damaged);
            if (byName)
            {
                SafeBinaryRead reader;
                reader.Initialize(tree, cursor, 0, (SInt32)damaged.size(), 0);
                input.TransferFields(reader);
            }
            else
            {
                BinaryReadTransfer reader(cursor, 0);
                input.TransferFields(reader);
            }
            EXPECT_EQ(log.Count("is corrupted"), 1u) << c.count << (byName ? " by name" : " positional");
            // The mark is kept on the cursor, so it can still be asked after the reader has gone
            // out of scope.
            EXPECT_TRUE(cursor.IsCorrupted());
            // The element that failed must be gone too: a count of 18 gives 17 axes, not 17 and a
            // half-read one. Being an ASSERT, it also guards the indexing below.
            ASSERT_EQ(input.GetAxes().size(), c.axesKept) << c.count << (byName ? " by name" : " positional");
            for (size_t i = 0; i < c.axesKept; i++)
                EXPECT_EQ(input.GetAxes()[i].m_Name, source.GetAxes()[i].m_Name) << i;
        }
    }
}

// The same through a data file, where the damaged object is followed by others: the
// cursor's stream is the whole file, so the elements run on into the next object's bytes.
TEST(InputManagerSerialize, DamagedAxesCountInADataFile)
{
    InputManager* source = new InputManager();
    TimeManager* time = new TimeManager();
    // Serves as the search pattern for finding the manager's data inside the file image.
    const std::vector<UInt8> stored = WriteManager(*source);
    const size_t axes = source->GetAxes().size();
    for (bool byName : {false, true})
    {
        DataFileWriter writer;
        writer.AddObject(*source, 1);
        writer.AddObject(*time, 2);
        if (byName)
        {
            // A stored tree that differs from the class's: an extra field after the axes.
            TypeTree& tree = writer.GetTypeTree(ClassID_InputManager);
            // The extra field makes the stored tree unequal to the class's own, which pushes the
            // load onto the read by name. Without it the trees agree and the load is positional.
            TypeTree extra;
            extra.m_Name = "m_Unused";
            extra.m_Type = "int";
            extra.m_ByteSize = 4;
            tree.m_Children.push_back(extra);
        }
        std::vector<UInt8> image = writer.Write();
        auto at = std::search(image.begin(), image.end(), stored.begin(), stored.end());
        // Must stop the test when nothing is found, because the next step writes through this
        // iterator.
        ASSERT_NE(at, image.end());
        const SInt32 damagedCount = 300;
        std::memcpy(&*at, &damagedCount, 4);

        SerializedFile file;
        ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
        LogCapture log;
        bool removed = false, readByName = false;
        const TypeTree* tree = nullptr;
        Object* object = file.LoadObjectData(1, 700002, removed, tree, readByName);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(readByName, byName);
        EXPECT_EQ(log.Count("is corrupted"), 1u) << log.Text();
        EXPECT_EQ(log.Count("byteSize"), 0u) << log.Text();
        // Bytes do follow the last axis here, but they belong to the TimeManager. Nothing read
        // from them may stay in the list as an eighteenth axis.
        EXPECT_EQ(static_cast<InputManager*>(object)->GetAxes().size(), axes);
        // Deleted in each round, because the next one loads under the same number again.
        UnpersistAndDeleteObject(object);
    }
    UnpersistAndDeleteObject(source);
    UnpersistAndDeleteObject(time);
}
