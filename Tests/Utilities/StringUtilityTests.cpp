/*
 * Covers the ASCII text helpers and the table that turns property names into small indexes. The
 * text tests pin down exact results for case conversion, comparison, searching, splitting and
 * conversion to and from numbers, including input that is empty or malformed. The last test
 * depends on order: the name table is shared by the whole process, so it is emptied before the
 * first name is added and again at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
TEST(StringUtility, CaseConversionTouchesOnlyAsciiLetters)
{
    // '@' and '[' lie just outside A to Z, '`' and '{' just outside a to z, so a range check that
    // is off by one would change them. The last two bytes are one UTF-8 letter and must survive.
    const std::string mixed = "aZ09_@[`{\xC3\x84";
    EXPECT_EQ(ToLowerString(mixed), "az09_@[`{\xC3\x84");
    EXPECT_EQ(ToUpperString(mixed), "AZ09_@[`{\xC3\x84");
    std::string inPlace = "MiXeD";
    ToLowerInPlace(inPlace);
    EXPECT_EQ(inPlace, "mixed");
    ToUpperInPlace(inPlace);
    EXPECT_EQ(inPlace, "MIXED");
}

TEST(StringUtility, CompareStringsIgnoreCase)
{
    // The result is the difference of the first unequal characters after lowering. A string that
    // ends first contributes its terminating 0, so "abc" against "ab" gives 'c' - 0.
    EXPECT_EQ(CompareStringsIgnoreCase("abc", "ABD"), 'c' - 'd');
    EXPECT_EQ(CompareStringsIgnoreCase("abc", "ab"), 'c');
    EXPECT_EQ(CompareStringsIgnoreCase("ab", "abc"), -'c');
    EXPECT_EQ(CompareStringsIgnoreCase("HeLLo", "hello"), 0);
    EXPECT_EQ(CompareStringsIgnoreCase("", ""), 0);
    // Bytes above 0x7F compare as signed chars, so they sort before ASCII.
    EXPECT_LT(CompareStringsIgnoreCase("\xC3", "a"), 0);
    // '[' lies between 'Z' and 'a': the letter is lowered first.
    EXPECT_GT(CompareStringsIgnoreCase("Z", "["), 0);
}

TEST(StringUtility, StringStartsWith)
{
    EXPECT_TRUE(StringStartsWith("level1", "level"));
    EXPECT_TRUE(StringStartsWith("level1", ""));
    EXPECT_FALSE(StringStartsWith("lev", "level"));
    EXPECT_FALSE(StringStartsWith("Level1", "level"));
    EXPECT_TRUE(StringStartsWith(std::string("abc"), std::string("ab")));
}

TEST(StringUtility, ReplaceAllOccurrences)
{
    // Replaced text is not searched again, so "xx" becomes "x" and "aaa" doubles exactly once. An
    // empty search string matches nothing and leaves the text as it is.
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"a.b.c", ".", "/", "a/b/c"},
        {"aaa", "a", "aa", "aaaaaa"}, // resumes after the replacement: no endless growth
        {"abcabc", "bc", "", "aa"},
        {"abc", "", "x", "abc"},
        {"xx", "xx", "x", "x"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        ReplaceAllOccurrences(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.search << "->" << c.replacement;
    }
}

TEST(StringUtility, SplitStringDropsEmptyParts)
{
    // Separators at the ends or next to each other produce no entries, so the number of parts can
    // be smaller than the number of separators.
    EXPECT_EQ(SplitString("//a//b/", '/'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitString("a,b,c", ','), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SplitString("", '/').empty());
    EXPECT_TRUE(SplitString("///", '/').empty());
    EXPECT_EQ(SplitString("single", '/'), (std::vector<std::string>{"single"}));
}

TEST(StringUtility, NumberText)
{
    // A number here is digits with at most one '.' or ',' and at least one digit. Signs, spaces
    // and exponents are refused.
    struct Case
    {
        const char* text;
        bool number;
    } cases[] = {
        {"1,5", true}, {"12", true},   {".5", true},  {"5.", true},   {"1.2.3", false}, {"1.2,3", false},
        {".", false},  {"-1", false},  {"", false},   {" 1", false},  {"1e5", false},   {"+1", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsNumberString(c.text), c.number) << c.text;
        EXPECT_EQ(IsNumberString(std::string(c.text)), c.number) << c.text;
    }
    // The literal is split because "\02" would be read as one octal escape. The string overload
    // has to look at all three bytes; stopping at the NUL would see a valid "1".
    EXPECT_FALSE(IsNumberString(std::string("1\0" "2", 3)));

    EXPECT_TRUE(IsBoolOrNumberString("TRUE"));
    EXPECT_TRUE(IsBoolOrNumberString("Off"));
    EXPECT_TRUE(IsBoolOrNumberString("3.5"));
    EXPECT_FALSE(IsBoolOrNumberString("yes"));

    // Leading spaces and a sign are accepted, and parsing stops at the first character that is not
    // a digit. Text without digits gives 0.
    EXPECT_EQ(StringToInt("  -42xyz"), -42);
    EXPECT_EQ(StringToInt("+7"), 7);
    EXPECT_EQ(StringToInt("abc"), 0);
    EXPECT_EQ(StringToInt("99999999999999999999999"), LONG_MAX); // no undefined overflow
}

// The words are matched without regard to case, and a nonzero number counts as true. " -1" is true
// although IsNumberString accepts neither the space nor the sign; "yes" is not a known word and
// gives false.
TEST(StringUtility, StringToBool)
{
    struct Case
    {
        const char* text;
        bool value;
    } cases[] = {
        {"ON", true}, {"Off", false}, {"2", true}, {"yes", false}, {"true", true},
        {"FALSE", false}, {"0", false}, {"", false}, {" -1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToBool(c.text), c.value) << c.text;
}

TEST(StringUtility, ValueToText)
{
    EXPECT_EQ(FloatToString(0.5f), "0.5000");
    EXPECT_EQ(FloatToString(-1.23456f), "-1.2346");
    // Near the top of the float range the text has 39 digits, a point and 4 decimals, 44
    // characters in all, which a short fixed buffer could not hold.
    EXPECT_EQ(FloatToString(3.0e38f), "300000000549775575777803994281145270272.0000");
    EXPECT_EQ(IntToString(-3), "-3");
    // The positive counterpart of LONG_MIN does not fit in a long, so negating the value before
    // printing would overflow.
    EXPECT_EQ(IntToString(LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(BoolToString(true), "true");
    EXPECT_EQ(BoolToString(false), "false");
}

TEST(FastPropertyName, InternsNamesInOrderOfFirstUse)
{
    // Names added by earlier tests would shift the indexes expected below.
    CleanupFastPropertyNames();

    FastPropertyName never;
    EXPECT_EQ(never.index, -1);
    EXPECT_STREQ(never.GetName(), "<noninit>");

    FastPropertyName mainTex;
    mainTex.SetName("_MainTex");
    EXPECT_EQ(mainTex.index, 0);

    std::string buffer = "_Color";
    FastPropertyName color(buffer.c_str());
    buffer = "clobbered"; // the table keeps its own copy
    EXPECT_EQ(color.index, 1);
    EXPECT_STREQ(color.GetName(), "_Color");

    FastPropertyName again("_MainTex");
    EXPECT_EQ(again.index, 0);
    EXPECT_TRUE(again == mainTex);
    EXPECT_FALSE(again == color);

    // Names are case-sensitive, so this spelling gets a new index and leaves the first one alone.
    FastPropertyName otherCase("_maintex");
    EXPECT_EQ(otherCase.index, 2);
    EXPECT_STREQ(mainTex.GetName(), "_MainTex");

    FastPropertyName unknown;
    // Only indexes 0 to 2 are in use; one beyond the table yields the placeholder and no read out
    // of range.
    unknown.index = 57;
    EXPECT_STREQ(unknown.GetName(), "<noninit>");

    CleanupFastPropertyNames();
    // Cleanup empties the table under objects that still exist. Numbering then restarts at 0, so
    // an index taken before a cleanup must not be used after it.
    EXPECT_STREQ(mainTex.GetName(), "<noninit>");
    FastPropertyName afterCleanup("_Time");
    EXPECT_EQ(afterCleanup.index, 0);
    CleanupFastPropertyNames();
}
} // namespace
