/*
 * Checks the UTF-8 to UTF-16 decoder and the wrappers built for whole buffers and strings. The
 * decoder moves a source and a target cursor and reports why it stopped, so the tests compare the
 * result, the units written and the place where the source rests. A character is converted
 * completely or not at all, which leaves both cursors at its start when it fails. The wrappers
 * treat the same stops differently: a sequence cut off at the end is tolerated, an ill-formed one
 * empties the output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Utilities/UTF8.h"

namespace
{
struct DecodeCase
{
    std::string bytes;
    UTF8ConversionResult result;
    std::vector<UInt16> units; // written before the stop
    size_t consumed;           // where the source cursor rests
};

TEST(UTF8, DecodeTable)
{
    // Four-byte sequences become surrogate pairs. F0 9F 98 80 is U+1F600; less 0x10000 that leaves
    // 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00. F0 90 80
    // 80 and F4 8F BF BF are the lowest and highest characters that need a pair.
    const DecodeCase cases[] = {
        {"abc", kUTF8ConversionOK, {0x61, 0x62, 0x63}, 3},
        {"", kUTF8ConversionOK, {}, 0},
        {"\xC3\xA9", kUTF8ConversionOK, {0x00E9}, 2},
        {"\xE2\x82\xAC", kUTF8ConversionOK, {0x20AC}, 3},
        {"\xEF\xBF\xBF", kUTF8ConversionOK, {0xFFFF}, 3},
        {"\xF0\x9F\x98\x80", kUTF8ConversionOK, {0xD83D, 0xDE00}, 4},
        {"\xF0\x90\x80\x80", kUTF8ConversionOK, {0xD800, 0xDC00}, 4},
        {"\xF4\x8F\xBF\xBF", kUTF8ConversionOK, {0xDBFF, 0xDFFF}, 4},
        {std::string("a\0b", 3), kUTF8ConversionOK, {0x61, 0x00, 0x62}, 3},
        // Cut off inside a sequence: stops at its lead byte.
        {"x\xE2\x82", kUTF8SourceExhausted, {0x78}, 1},
        {"\xF0\x9F\x98", kUTF8SourceExhausted, {}, 0},
        // Ill-formed: overlong, surrogate, above U+10FFFF, stray continuation, bad trail.
        {"\xC0\x80", kUTF8SourceIllegal, {}, 0},
        {"\xC1\xBF", kUTF8SourceIllegal, {}, 0},
        {"\xE0\x9F\xBF", kUTF8SourceIllegal, {}, 0},
        {"ok\xED\xA0\x80", kUTF8SourceIllegal, {0x6F, 0x6B}, 2},
        {"\xF0\x8F\xBF\xBF", kUTF8SourceIllegal, {}, 0},
        {"\xF4\x90\x80\x80", kUTF8SourceIllegal, {}, 0},
        {"\xF5\x80\x80\x80", kUTF8SourceIllegal, {}, 0},
        {"\xF8\x88\x80\x80\x80", kUTF8SourceIllegal, {}, 0},
        {"\x80", kUTF8SourceIllegal, {}, 0},
        {"\xC3\x28", kUTF8SourceIllegal, {}, 0},
        {"\xE2\x82\xC0", kUTF8SourceIllegal, {}, 0},
    };
    // The rows hold for both modes alike; a case whose outcome depends on the mode does not belong
    // in this table.
    for (UTF8ConversionMode mode : {kUTF8Lenient, kUTF8Strict})
    {
        for (const DecodeCase& c : cases)
        {
            // UTF-16 never needs more units than UTF-8 has bytes, so the target cannot run out
            // here. The extra unit keeps the buffer from being empty for empty input.
            std::vector<UInt16> target(c.bytes.size() + 1, 0xAAAA);
            const UInt8* source = reinterpret_cast<const UInt8*>(c.bytes.data());
            // The call moves source, so the start is kept to measure how far it went.
            const UInt8* const begin = source;
            UInt16* cursor = target.data();
            const UTF8ConversionResult result =
                DecodeUTF8ToUTF16(&source, begin + c.bytes.size(), &cursor, target.data() + target.size(), mode);
            const std::vector<UInt16> written(target.data(), cursor);
            EXPECT_EQ(result, c.result) << testing::PrintToString(c.bytes) << " mode " << mode;
            EXPECT_EQ(written, c.units) << testing::PrintToString(c.bytes);
            EXPECT_EQ(static_cast<size_t>(source - begin), c.consumed) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(UTF8, TargetExhaustedLeavesBothCursorsAtTheCharacter)
{
    // The literal is split before "b" because b is a hex digit and would be taken into the escape.
    const std::string bytes = "a\xF0\x9F\x98\x80" "b";
    UInt16 target[2] = {0, 0};
    const UInt8* source = reinterpret_cast<const UInt8*>(bytes.data());
    UInt16* cursor = target;
    // One unit left after "a": the pair does not fit.
    EXPECT_EQ(DecodeUTF8ToUTF16(&source, source + bytes.size(), &cursor, target + 2, kUTF8Strict),
              kUTF8TargetExhausted);
    EXPECT_EQ(cursor - target, 1);
    EXPECT_EQ(source - reinterpret_cast<const UInt8*>(bytes.data()), 1);
    // Both halves of the pair need room before the first is stored; a lone surrogate must not be
    // left in the target.
    EXPECT_EQ(target[1], 0); // nothing half-written

    // The end passed below equals the start, so the target has no room at all and even a single
    // unit must be refused.
    UInt16 one[1];
    source = reinterpret_cast<const UInt8*>("\xC3\xA9");
    cursor = one;
    EXPECT_EQ(DecodeUTF8ToUTF16(&source, source + 2, &cursor, one, kUTF8Lenient), kUTF8TargetExhausted);
    EXPECT_EQ(cursor, one);
}

// Unlike the decoder, the wrappers report success for "ab" followed by a cut-off sequence and
// return the two complete units. For ill-formed input they fail and discard the units before it
// too.
TEST(UTF8, ConvertWrappers)
{
    struct Case
    {
        std::string bytes;
        bool ok;
        std::vector<UInt16> units;
    } cases[] = {
        {"abc", true, {0x61, 0x62, 0x63}},
        {"", true, {}},
        {"\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
        {"ab\xE2\x82", true, {0x61, 0x62}},
        {"ab\xC0\x80", false, {}},
        {"\xED\xA0\x80", false, {}},
        {"\xF5\x80\x80\x80", false, {}},
        {"\x80", false, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt16> buffer(c.bytes.size() + 1, 0xAAAA);
        // Starts at -1 to show that the count is set on failure as well.
        int count = -1;
        EXPECT_EQ(ConvertUTF8ToUTF16(c.bytes.data(), static_cast<int>(c.bytes.size()), buffer.data(), count), c.ok)
            << testing::PrintToString(c.bytes);
        // Stops the test on a wrong count, because the next line uses it as the length to read.
        ASSERT_EQ(count, static_cast<int>(c.units.size())) << testing::PrintToString(c.bytes);
        EXPECT_EQ(std::vector<UInt16>(buffer.begin(), buffer.begin() + count), c.units);

        // Old contents must be replaced, not appended to, even when the conversion fails. The
        // second call gets the vector as the first one left it.
        std::vector<UInt16> out = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        EXPECT_EQ(ConvertUTF8StringToUTF16(c.bytes, out), c.ok);
        EXPECT_EQ(out, c.units);
        EXPECT_EQ(ConvertUTF8ToUTF16(c.bytes, out), c.ok);
        EXPECT_EQ(out, c.units);
    }
}
} // namespace
