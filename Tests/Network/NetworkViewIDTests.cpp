/*
 * Checks how a view ID is packed into a bit stream, read back, printed and ordered. The layouts
 * are spelled out as strings of bits, so a change in the packing shows up even when Write and Read
 * still agree with each other. The failing inputs are IDs that fit no form and streams that are
 * cut short.
 */
#include <gtest/gtest.h>

#include <set>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Tests/Common/BitString.h"
#include "Tests/Network/ViewIDSupport.h"

namespace
{
struct PackedCase
{
    const char* name;
    NetworkViewID id;
    const char* bits;
};

TEST(NetworkViewID, PackedFormsHaveTheGoldenBitLayouts)
{
    // The forms with a two-bit tag take 16 bits in all, those with a three-bit tag 32. Numbers go
    // out low byte first: 0x1234 is 00110100 (0x34), then the six bits 010010 (0x12). A scene ID
    // takes the long form once its number passes 1023 or its prefix passes 15, an allocated ID
    // once it passes 16383.
    const PackedCase cases[] = {
        {"unassigned", NetworkViewID::Unassigned(), "01 00000000 000000"},
        {"allocated 0x1234", AllocatedViewID(0x1234), "01 00110100 010010"},
        {"scene 1023, prefix 15", SceneViewID(1023, 15), "00 1111 11111111 11"},
        {"scene 1024, prefix 0", SceneViewID(1024, 0), "100 00000000 0000000 00000000 000100"},
        {"scene 5, prefix 16", SceneViewID(5, 16), "100 00010000 0000000 00000101 000000"},
        {"scene 16383, prefix 32767", SceneViewID(16383, 32767), "100 11111111 1111111 11111111 111111"},
        {"allocated 16383", AllocatedViewID(16383), "01 11111111 111111"},
        {"allocated 16384", AllocatedViewID(16384), "101 00000000 01000000 00000000 00000"},
        {"allocated 536870911", AllocatedViewID(536870911), "101 11111111 11111111 11111111 11111"},
    };
    for (const PackedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream stream;
        c.id.Write(stream);
        stream.WriteUInt(0xA5, 8); // the next field follows directly
        EXPECT_EQ(BitString(stream), Bits(c.bits) + "10100101");

        // Starts as a different scene ID, so Read has to overwrite type, prefix and number for the
        // comparison to hold.
        NetworkViewID back = SceneViewID(77, 7);
        ASSERT_TRUE(back.Read(stream));
        EXPECT_EQ(back, c.id);
        UInt8 next = 0;
        ASSERT_TRUE(stream.ReadUInt8(next));
        EXPECT_EQ(next, 0xA5);
    }
}

TEST(NetworkViewID, AnIDTooLargeForEveryFormWritesNothing)
{
    NetworkViewID strange;
    strange.m_Type = 2;
    // The first three are one past a limit: 16384 needs 15 bits of a 14-bit field, 32768 needs 16
    // of 15, and 536870912 (2^29) needs 30 of 29. The last fails on its type.
    for (const NetworkViewID& id : {SceneViewID(16384, 0), SceneViewID(5, 32768), AllocatedViewID(536870912), strange})
    {
        SCOPED_TRACE(id.ToString());
        BitStream stream;
        id.Write(stream);
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    }
}

struct ReadCase
{
    const char* name;
    const char* bits;
    bool ok;
    UInt32 bitsRead;
};

TEST(NetworkViewID, ReadingNeedsAWholePackedIDAndRefusesThe64BitForm)
{
    const ReadCase cases[] = {
        {"15 bits", "01 0000000 000000", false, 0},
        {"a long form that ends the stream", "101 00000000 01000000 00000000 00000", true, 32},
        {"a long form one bit short", "101 00000000 01000000 00000000 0000", false, 0},
        {"the 64-bit form, whole", "11 000000000000000000000000000000 0000000000000000000000000000000000000000000000000000000000000000",
         false, 0},
        {"the 64-bit form, cut", "11 00000000000000", false, 0},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bits = Bits(c.bits);
        BitStream stream;
        for (char b : bits)
            stream.WriteBit(b == '1');
        // Holds a real ID beforehand, so a failed Read must reset it to unassigned. It must also
        // leave the read offset at 0, not partway through the ID.
        NetworkViewID id = SceneViewID(12, 3);
        EXPECT_EQ(id.Read(stream), c.ok);
        EXPECT_EQ(stream.GetReadOffset(), c.bitsRead);
        if (!c.ok)
        {
            EXPECT_TRUE(id.IsUnassigned());
        }
    }
}

TEST(NetworkViewID, TextAndOrdering)
{
    EXPECT_EQ(SceneViewID(7, 2).ToString(), "SceneID: 7 Level Prefix: 2");
    EXPECT_EQ(AllocatedViewID(9).ToString(), "AllocatedID: 9");
    EXPECT_EQ(NetworkViewID::Unassigned().ToString(), "AllocatedID: 0");

    // By ID, then level prefix, then type.
    const std::set<NetworkViewID> sorted = {SceneViewID(2, 1), AllocatedViewID(2), SceneViewID(1, 9), SceneViewID(2, 0), AllocatedViewID(1)};
    std::vector<std::string> order;
    for (const NetworkViewID& id : sorted)
        order.push_back(id.ToString());
    // Allocated 2 and scene 2 with prefix 0 tie on ID and prefix, so the type decides between
    // them.
    EXPECT_EQ(order, (std::vector<std::string>{"AllocatedID: 1", "SceneID: 1 Level Prefix: 9", "AllocatedID: 2",
                                               "SceneID: 2 Level Prefix: 0", "SceneID: 2 Level Prefix: 1"}));
    EXPECT_NE(SceneViewID(2, 0), AllocatedViewID(2));
    EXPECT_EQ(SceneViewID(2, 0), SceneViewID(2, 0));
}
} // namespace
