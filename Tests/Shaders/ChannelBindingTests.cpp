// Channel assignments as the shader language makes them: allowed pairs, refused ones and
// their messages, merging.
#include <gtest/gtest.h>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Shaders/ChannelBindings.h"
#include "Tests/Common/LogCapture.h"

using Lumacraft::ChannelAssigns;

namespace
{
// Stored errors and the error flag are shared by the whole test program, so the fixture clears
// both before and after a test. Otherwise a refusal provoked on purpose in one test would make the
// HasErrors checks of the next one fail.
class ChannelBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LumacraftErrors::ClearStoredErrors();
        LumacraftErrors::ResetErrorFlag();
    }
    void TearDown() override
    {
        LumacraftErrors::ClearStoredErrors();
        LumacraftErrors::ResetErrorFlag();
    }
};
} // namespace

TEST_F(ChannelBindings, SourceNamesAreMatchedWithoutCase)
{
    // The result is the source's number, 0 to 5, which is also its bit in the source masks below:
    // "tangent" gives 5 and so bit 1 << 5. A name that is not in the list, the empty one included,
    // gives -1.
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("vertex"), 0);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("Normal"), 1);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("color"), 2);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("texcoord"), 3);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("TexCoord1"), 4);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("tangent"), 5);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName("TexCoord2"), -1);
    EXPECT_EQ(Lumacraft::ParseChannelSourceName(""), -1);
}

TEST_F(ChannelBindings, AllowedAndRefusedPairs)
{
    // Whether a pair is allowed depends on both sides: Vertex may go to 28 but not to 3, Normal to
    // 13 but not to 1. A known source is quoted in capitals whatever the case it was passed in.
    const struct
    {
        const char* source;
        int target;
        const char* error; // null: bound
    } cases[] = {
        {"Tangent", 7, nullptr},
        {"Normal", 13, nullptr},
        {"texcoord1", 12, nullptr},
        {"Vertex", 28, nullptr},
        {"Vertex", 3, "Invalid channel binding (VERTEX to 3)"},
        {"color", 5, "Invalid channel binding (COLOR to 5)"},
        {"Normal", 1, "Invalid channel binding (NORMAL to 1)"},
        {"TexCoord", 2, "Invalid channel binding (TEXCOORD to 2)"},
        // An unknown source is never bound; the message quotes the text's own word.
        {"Bogus", 13, "Invalid channel binding (Bogus to 13)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + " to " + std::to_string(c.target));
        // The flag stays set after a refused row, so it is cleared here to keep a row's result
        // independent of the rows before it.
        LumacraftErrors::ResetErrorFlag();
        LogCapture log;
        ChannelAssigns channels;
        const bool bound = Lumacraft::BindChannel(channels, c.source, c.target);
        if (c.error == nullptr)
        {
            EXPECT_TRUE(bound);
            EXPECT_EQ(channels.GetSourceForTarget(c.target), Lumacraft::ParseChannelSourceName(c.source));
            EXPECT_EQ(channels.GetTargetMask(), 1u << c.target);
            EXPECT_FALSE(LumacraftErrors::HasErrors());
        }
        else
        {
            EXPECT_FALSE(bound);
            // A refusal must leave no trace: neither the target bit nor the source bit may be set.
            EXPECT_EQ(channels.GetTargetMask(), 0u);
            EXPECT_EQ(channels.GetSourceMask(), 0u);
            EXPECT_TRUE(LumacraftErrors::HasErrors());
            EXPECT_EQ(log.Text().find(std::string("Lumacraft error: ") + c.error) != std::string::npos, true)
                << log.Text();
        }
    }
    // An out-of-range source given by number has no name to quote.
    LogCapture log;
    ChannelAssigns channels;
    // This overload takes the source by number; -1 is what the name lookup gives for an unknown
    // word.
    EXPECT_FALSE(Lumacraft::BindChannel(channels, -1, 13));
    EXPECT_TRUE(log.Contains("Invalid channel binding (unknown to 13)")) << log.Text();
}

TEST_F(ChannelBindings, RebindingKeepsTheSecondSourceAndBothSourceBits)
{
    ChannelAssigns channels;
    ASSERT_TRUE(Lumacraft::BindChannel(channels, "texcoord", 5));
    ASSERT_TRUE(Lumacraft::BindChannel(channels, "tangent", 5));
    // Target 5 first reads source 3, then source 5. The source mask gathers both, 8 + 32 = 40,
    // while the bound mask is worked out from the current targets and holds 32.
    EXPECT_EQ(channels.GetSourceForTarget(5), 5);
    EXPECT_EQ(channels.GetSourceMask(), (1u << 3) | (1u << 5));
    // What a draw needs of a mesh is what the bound targets read now: not the first source.
    EXPECT_EQ(channels.GetBoundSourceMask(), 1u << 5);

    // Merging checks each pair and keeps what the destination had elsewhere.
    ChannelAssigns merged;
    ASSERT_TRUE(Lumacraft::BindChannel(merged, "vertex", 1));
    Lumacraft::MergeChannels(merged, channels);
    EXPECT_EQ(merged.GetTargetMask(), (1u << 1) | (1u << 5));
    EXPECT_EQ(merged.GetSourceForTarget(5), 5);
    // Only the bound source reaches the destination.
    EXPECT_EQ(merged.GetSourceMask(), (1u << 0) | (1u << 5));

    // Merging an empty set must change nothing, so the masks are compared with a copy taken
    // beforehand.
    const ChannelAssigns before = merged;
    Lumacraft::MergeChannels(merged, ChannelAssigns());
    EXPECT_EQ(merged.GetTargetMask(), before.GetTargetMask());
    EXPECT_EQ(merged.GetSourceMask(), before.GetSourceMask());
    EXPECT_EQ(merged.GetBoundSourceMask(), (1u << 0) | (1u << 5));
    // Target 5 was the one reader of source 5, so unbinding it leaves source 0 alone in the bound
    // mask: 33 becomes 1.
    merged.Unbind(5);
    EXPECT_EQ(merged.GetBoundSourceMask(), 1u << 0);
    EXPECT_FALSE(LumacraftErrors::HasErrors());
}
