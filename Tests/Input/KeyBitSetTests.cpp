#include <gtest/gtest.h>

#include "Runtime/Input/KeyBitSet.h"

namespace
{
// Growing fills the new bits, the old last word's spare ones included, with the value; the
// bits past the count stay clear whatever the value; shrinking keeps the leading bits.
TEST(KeyBitSet, ResizeFillsNewBitsAndKeepsTheTailClear)
{
    KeyBitSet bits;
    bits.Resize(30, false);
    ASSERT_EQ(bits.GetWordCount(), 1);
    bits.Set(3, true);
    bits.Set(29, true);

    bits.Resize(40, true);
    EXPECT_EQ(bits.GetBitCount(), 40);
    ASSERT_EQ(bits.GetWordCount(), 2);
    EXPECT_EQ(bits.GetWord(0), (1u << 3) | (1u << 29) | (1u << 30) | (1u << 31));
    EXPECT_EQ(bits.GetWord(1), 0xFFu) << "bits 32 to 39 set, 40 to 63 clear";

    bits.Resize(70, false);
    EXPECT_EQ(bits.GetWord(1), 0xFFu);
    EXPECT_EQ(bits.GetWord(2), 0u);

    bits.Resize(36, true);
    EXPECT_EQ(bits.GetWordCount(), 2);
    EXPECT_EQ(bits.GetWord(1), 0xFu) << "the last word holds only bits 32 to 35";
    EXPECT_TRUE(bits.Test(29));
    EXPECT_FALSE(bits.Test(2));

    bits.Resize(36, false);
    EXPECT_EQ(bits.GetWord(1), 0xFu) << "the same count changes nothing";
    bits.Resize(0, true);
    EXPECT_EQ(bits.GetBitCount(), 0);
    EXPECT_EQ(bits.GetWordCount(), 0);
    bits.Resize(530, false);
    EXPECT_EQ(bits.GetWordCount(), 17);
    EXPECT_FALSE(bits.Test(529));
}
} // namespace
