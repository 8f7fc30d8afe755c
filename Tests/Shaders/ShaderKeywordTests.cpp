// Shader keywords: the fixed built-in indices, the shared last index, and the enabled set.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
class ShaderKeywords : public ::testing::Test
{
protected:
    void SetUp() override { CleanupShaderKeywords(); }
    void TearDown() override { CleanupShaderKeywords(); }
};
} // namespace

TEST_F(ShaderKeywords, BuiltinNamesHaveFixedIndices)
{
    const struct
    {
        const char* name;
        int index;
    } cases[] = {{"SPOT", 0},         {"DIRECTIONAL", 1},    {"DIRECTIONAL_COOKIE", 2}, {"POINT", 3},
                 {"POINT_COOKIE", 4}, {"POINT_NOATT", 5},    {"SHADOWS_OFF", 6},        {"SHADOWS_NATIVE", 7},
                 {"SHADOWS_SCREEN", 8}, {"SHADOWS_CUBE", 9}, {"SHADOWS_PCF4", 10}};
    // A new name first: the built-in ones are registered before it, whatever is asked first.
    EXPECT_EQ(GetShaderKeywordIndex("MY_KEYWORD"), 11);
    for (const auto& c : cases)
        EXPECT_EQ(GetShaderKeywordIndex(c.name), c.index) << c.name;
    // Names are case-sensitive.
    EXPECT_EQ(GetShaderKeywordIndex("point"), 12);
}

TEST_F(ShaderKeywords, PastSixtyThreeNamesEveryNewOneSharesTheLastIndex)
{
    // Eleven built-in names, then new ones: the 63rd name registered gets 62, the 64th and
    // 65th both get 63 and are not registered.
    for (int i = kBuiltinShaderKeywordCount; i < 63; i++)
        ASSERT_EQ(GetShaderKeywordIndex("K" + std::to_string(i)), i);
    EXPECT_EQ(GetShaderKeywordIndex("K62"), 62);
    EXPECT_EQ(GetShaderKeywordIndex("SIXTY_FOURTH"), 63);
    EXPECT_EQ(GetShaderKeywordIndex("SIXTY_FIFTH"), 63);
    EXPECT_EQ(GetRegisteredShaderKeywordCount(), 63);
    EXPECT_EQ(GetShaderKeywordIndex("SIXTY_FOURTH"), 63);

    // Bit 63 is the top bit of the second word, shared by both names.
    EnableShaderKeyword(GetShaderKeywordIndex("SIXTY_FOURTH"));
    EXPECT_TRUE(IsShaderKeywordEnabled(GetShaderKeywordIndex("SIXTY_FIFTH")));
    EXPECT_EQ(GetShaderKeywordSet().bits[1], 0x80000000u);
    EXPECT_EQ(GetShaderKeywordSet().bits[0], 0u);
}

TEST_F(ShaderKeywords, EnablingSetsOneBitAndOutOfRangeIndicesAreIgnored)
{
    EnableShaderKeyword(kKeywordPoint);
    EnableShaderKeyword(40);
    EnableShaderKeyword(-1);
    EnableShaderKeyword(64);
    EXPECT_EQ(GetShaderKeywordSet().bits[0], 1u << kKeywordPoint);
    EXPECT_EQ(GetShaderKeywordSet().bits[1], 1u << 8);
    EXPECT_FALSE(IsShaderKeywordEnabled(64));
    DisableShaderKeyword(kKeywordPoint);
    EXPECT_FALSE(IsShaderKeywordEnabled(kKeywordPoint));
    EXPECT_TRUE(IsShaderKeywordEnabled(40));

    // Cleanup starts over: nothing enabled, only the built-in names.
    GetShaderKeywordIndex("EXTRA");
    CleanupShaderKeywords();
    EXPECT_FALSE(IsShaderKeywordEnabled(40));
    EXPECT_EQ(GetRegisteredShaderKeywordCount(), kBuiltinShaderKeywordCount);
}
