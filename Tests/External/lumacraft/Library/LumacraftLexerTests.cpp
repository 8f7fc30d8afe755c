/*
 * Feeds short texts to the Scanner and compares the tokens it returns with their values and line
 * numbers. LexAll runs one text through a new Scanner until kTokEnd and copies each token into a
 * Lexed, which the table tests then index. A word's token depends on what came before it: "Off" is
 * a keyword after AlphaTest but a plain identifier right after ZTest, so the cases carry the
 * leading words that set the context. Scanner errors end the stream and go to LumacraftErrors,
 * whose flag is shared by the whole process and is reset around the test that provokes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "External/lumacraft/Library/LumacraftLexer.h"
#include "Tests/Common/LogCapture.h"

using namespace Lumacraft;

namespace
{
// Copied straight after each Lex call, because the next call moves the scanner on to another value
// and line.
struct Lexed
{
    int token;
    int integer;
    float number;
    std::string text; // the value's text for identifiers, strings and references, else the token text
    int line;
};

std::vector<Lexed> LexAll(const std::string& source)
{
    Scanner scanner;
    scanner.PushIncludeBuffer(source, false);
    std::vector<Lexed> out;
    // The bound ends the loop even if the scanner never returns kTokEnd; the texts here have far
    // fewer than 1000 tokens.
    for (int i = 0; i < 1000; i++)
    {
        const int token = scanner.Lex();
        if (token == kTokEnd)
            break;
        const bool valued = token == kTokIdentifier || token == kTokString || token == kTokPropertyRef;
        out.push_back(Lexed{token, scanner.Value().integer, scanner.Value().number,
                            valued ? scanner.Value().text : std::string(scanner.TokenText()), scanner.Line()});
    }
    return out;
}

struct TokenCase
{
    const char* source;
    // The token at `index` of the stream, with its integer value (or -1 to skip the check)
    // and its text (value text for identifiers, strings and references; else the matched text).
    int index;
    int token;
    int integer;
    const char* text;
};

TEST(LumacraftLexer, ContextWordsAndPatterns)
{
    // Mask letters add up as bits: A is 1 and "gr" is 12, which leaves 2 for B and 15 for RGBA.
    // The skipping after ZWrite looks inside words too: in "[_X] Cull Front" the first match is
    // the "on" of "Front", so the token is "on" with value 1 and the leftover "t" becomes an
    // identifier.
    const TokenCase cases[] = {
        // Colour masks: the letters add up; any other letter makes an identifier.
        {"ColorMask RGBA", 1, kTokColorMaskValue, 15, "RGBA"},
        {"ColorMask A", 1, kTokColorMaskValue, 1, "A"},
        {"colormask gr", 1, kTokColorMaskValue, 12, "gr"},
        {"ColorMask 0", 1, kTokColorMaskValue, 0, "0"},
        {"ColorMask 00", 1, kTokColorMaskValue, 0, "00"},
        {"ColorMask RGBX", 1, kTokIdentifier, -1, "RGBX"},
        {"ColorMask Off", 1, kTokIdentifier, -1, "Off"},
        {"ColorMask 0.5", 1, kTokNumber, -1, "0.5"},
        // AlphaTest spells "Allways"; ZTest "Always", with True and False.
        {"AlphaTest Allways", 1, kTokComparison, 8, "Allways"},
        {"AlphaTest Always", 1, kTokIdentifier, -1, "Always"},
        {"AlphaTest Off", 1, kTokOff, -1, "Off"},
        {"AlphaTest Greater 0", 2, kTokNumber, -1, "0"},
        {"ZTest Always", 1, kTokComparison, 8, "Always"},
        {"ZTest True", 1, kTokComparison, 4, "True"},
        {"ZTest False", 1, kTokComparison, 0, "False"},
        {"ZTest LEqual", 1, kTokComparison, 4, "LEqual"},
        {"ZTest Off", 1, kTokIdentifier, -1, "Off"},
        {"ZTest Less Off", 2, kTokOff, -1, "Off"},
        // Keywords in any capitalisation; longer words are identifiers.
        {"SUBSHADER", 0, kTokSubShader, -1, "SUBSHADER"},
        {"Shaderx", 0, kTokIdentifier, -1, "Shaderx"},
        {"#LINEx", 0, kTokIdentifier, -1, "#LINEx"},
        {"SeperateSpecular", 0, kTokSeparateSpecular, -1, "SeperateSpecular"},
        {"OneMinusConstantAlpha", 0, kTokBlendFactor, 14, "OneMinusConstantAlpha"},
        {"Back", 0, kTokCullFace, 2, "Back"},
        // Dimension words switch to the texture context, "2D" included.
        {"2D", 0, kTokTextureDimension, 2, "2D"},
        {"rect combine", 1, kTokCombine, -1, "combine"},
        {"Cube SetTexture Any", 2, kTokTextureDimension, 6, "Any"},
        // Sources: the alpha forms take exactly one blank.
        {"SetTexture [_A] { combine previous alpha", 4, kTokCombineSource, 4, "previous alpha"},
        {"SetTexture [_A] { combine Texture Alpha", 4, kTokCombineSource, 5, "Texture Alpha"},
        {"SetTexture [_A] { combine previous  alpha", 4, kTokCombineSource, 0, "previous"},
        {"SetTexture [_A] { combine previous  alpha", 5, kTokIdentifier, -1, "alpha"},
        {"SetTexture [_A] { constantcolor", 3, kTokConstantColor, -1, "constantcolor"},
        {"SetTexture [_A] { One - texture", 3, kTokOne, -1, "One"},
        {"SetTexture [_A] { combine texture } ConstantColor", 6, kTokBlendFactor, 11, "ConstantColor"},
        // TexGen and Matrix go back to the texture context.
        {"SetTexture [_A] TexGen CubeNormal combine", 3, kTokTexGenMode, 5, "CubeNormal"},
        {"SetTexture [_A] TexGen CubeNormal combine", 4, kTokCombine, -1, "combine"},
        {"SetTexture [_A] Matrix [_M] combine", 4, kTokCombine, -1, "combine"},
        {"Matrix [_M] Off", 2, kTokOff, -1, "Off"},
        {"Matrix { Scale ( 1 } Off", 6, kTokOff, -1, "Off"},
        {"2D { Matrix { Translate } combine", 6, kTokCombine, -1, "combine"},
        // Fog words until its "}".
        {"Fog { Mode Exp2 }", 3, kTokFogMode, 3, "Exp2"},
        {"Fog { Range", 2, kTokRange, -1, "Range"},
        {"Fog { } Off", 3, kTokOff, -1, "Off"},
        // Channel names after Bind, where "Color" is a channel.
        {"Bind \"vertex\", vertex", 3, kTokChannel, 1, "vertex"},
        {"Bind \"c\", Color", 3, kTokChannel, 2, "Color"},
        {"Bind \"t\", TexCoord7", 3, kTokChannel, 12, "TexCoord7"},
        {"Bind \"a\", attr15", 3, kTokChannel, 28, "attr15"},
        {"Bind \"a\", attr16", 3, kTokIdentifier, -1, "attr16"},
        // ZWrite and ColorMaterial skip everything up to one of their words.
        {"ZWrite App", 1, kTokZWriteMode, 2, "App"},
        {"ZWrite [_X] Cull Front", 1, kTokZWriteMode, 1, "on"},
        {"ZWrite [_X] Cull Front", 2, kTokIdentifier, -1, "t"},
        {"ColorMaterial AmbientAndDiffuse", 1, kTokColorMaterialMode, 5, "AmbientAndDiffuse"},
        {"ColorMaterial Emission", 1, kTokColorMaterialMode, 4, "Emission"},
        // Generic patterns.
        {"[_Main#1]", 0, kTokPropertyRef, -1, "_Main#1"},
        {"[ _X]", 0, '[', -1, "["},
        {"\"abc", 0, '"', -1, "\""},
        {"\"a\nb\"", 0, kTokString, -1, "a\nb"},
        {"a/b", 1, '/', -1, "/"},
        {"x // comment\ny", 1, kTokIdentifier, -1, "y"},
    };
    for (const TokenCase& c : cases)
    {
        const std::vector<Lexed> tokens = LexAll(c.source);
        // Guards the indexing below. A stream that is too short ends the whole test here, so the
        // cases after it are not run.
        ASSERT_LT((size_t)c.index, tokens.size()) << c.source;
        const Lexed& t = tokens[(size_t)c.index];
        EXPECT_EQ(t.token, c.token) << c.source;
        if (c.integer >= 0)
        {
            EXPECT_EQ(t.integer, c.integer) << c.source;
        }
        EXPECT_EQ(t.text, c.text) << c.source;
    }
}

TEST(LumacraftLexer, Numbers)
{
    // A minus belongs to the number only when the number follows at once: "-5" is one token, "- 5"
    // is two. An exponent is not part of a number, so "1e" gives the number 1 and the identifier
    // "e", nine tokens in all.
    const std::vector<Lexed> tokens = LexAll("-.5 -5 5. .5 - 5 2.25 1e");
    const int expected[] = {kTokNumber, kTokNumber, kTokNumber, kTokNumber, '-', kTokNumber, kTokNumber,
                            kTokNumber, kTokIdentifier};
    // The zeros at indices 4 and 8 stand beside the '-' and the identifier and are not compared.
    const float values[] = {-0.5f, -5.0f, 5.0f, 0.5f, 0.0f, 5.0f, 2.25f, 1.0f, 0.0f};
    ASSERT_EQ(tokens.size(), std::size(expected));
    for (size_t i = 0; i < tokens.size(); i++)
    {
        EXPECT_EQ(tokens[i].token, expected[i]) << i;
        if (expected[i] == kTokNumber)
        {
            EXPECT_EQ(tokens[i].number, values[i]) << i;
        }
    }
    // Beyond the float range: infinite, as the C conversion gives, never undefined.
    const std::vector<Lexed> huge = LexAll(std::string(50, '9'));
    ASSERT_EQ(huge.size(), 1u);
    // Fifty nines are about 1e50, while the largest float is about 3.4e38.
    EXPECT_TRUE(std::isinf(huge[0].number));
}

TEST(LumacraftLexer, LineCounting)
{
    struct LineCase
    {
        const char* source;
        int line; // of the last token
    } cases[] = {
        {"a\r\nb", 2},
        {"a\n\rb", 2},
        {"a\r\rb", 3},
        {"a\n\nb", 3},
        {"a /*\r\n*/ b", 2},
        {"a /*\n\r*/ b", 3},
        {"a /* x\ny\n */ b", 3},
        {"ZWrite\nOff", 2},
        {"ZWrite\r\n\n\rOff", 3},
        // A string's line breaks are not counted; the directive after it sets the next line.
        {"\"one\ntwo\nthree\"\n#LINE 40\nnext", 40},
        {"\"one\ntwo\nthree\" next", 1},
        {"#LINE 1 2\nx\ny", 13},
        {"#line\nx", 0},
    };
    for (const LineCase& c : cases)
    {
        const std::vector<Lexed> tokens = LexAll(c.source);
        ASSERT_FALSE(tokens.empty()) << c.source;
        EXPECT_EQ(tokens.back().line, c.line) << c.source;
    }
    const std::vector<Lexed> tokens = LexAll("\"one\ntwo\nthree\"\n#LINE 40\nnext");
    // The directive changes the line count but gives no token, so only the string and "next"
    // remain.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].line, 1);
    EXPECT_EQ(tokens[1].text, "next");
}

TEST(LumacraftLexer, ScannerErrorsEndTheStream)
{
    struct ErrorCase
    {
        const char* source;
        const char* message;
        // Tokens returned before the error: the "a" in both cases. The unfinished comment or
        // directive adds none.
        size_t tokens;
    } cases[] = {
        {"a /* open\n", "Lumacraft error: Syntax error in : Block comment not closed (EOF in comment) at line 2", 1},
        {"a\n#LINE 12", "Lumacraft error: Syntax error in : EOF in #LINE directive at line 2", 1},
    };
    for (const ErrorCase& c : cases)
    {
        LogCapture capture;
        LumacraftErrors::ResetErrorFlag();
        EXPECT_EQ(LexAll(c.source).size(), c.tokens) << c.source;
        EXPECT_TRUE(capture.Contains(c.message)) << capture.Text();
        EXPECT_TRUE(LumacraftErrors::HasErrors());
    }
    LumacraftErrors::ResetErrorFlag();
}

TEST(LumacraftLexer, TextEndsAtTheFirstNul)
{
    // The explicit length keeps the NUL and the "b" in the string; built from the bare literal it
    // would end at "a" and prove nothing.
    const std::vector<Lexed> tokens = LexAll(std::string("a\0b", 3));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, "a");
}

TEST(LumacraftLexer, IncludeStackIsBounded)
{
    Scanner scanner;
    LogCapture capture;
    // Pushes x0 to x19, which fills the stack exactly; the next push has to fail.
    for (int i = 0; i < Scanner::kMaxIncludeDepth; i++)
        EXPECT_TRUE(scanner.PushIncludeBuffer("x" + std::to_string(i), false));
    EXPECT_FALSE(scanner.PushIncludeBuffer("refused", false));
    EXPECT_TRUE(capture.Contains("Unable to open new include file... Maximum include depth level is 20\n"));
    // A refused push leaves the current input alone, so the last accepted buffer is the one read.
    ASSERT_EQ(scanner.Lex(), kTokIdentifier);
    EXPECT_EQ(scanner.Value().text, "x19");
    // Popping restores the saved input where it was, with its line and context.
    scanner.PopIncludeBuffer();
    ASSERT_EQ(scanner.Lex(), kTokIdentifier);
    EXPECT_EQ(scanner.Value().text, "x18");

    Scanner nested;
    nested.PushIncludeBuffer("AlphaTest\nGreater", false);
    ASSERT_EQ(nested.Lex(), kTokAlphaTest);
    nested.PushIncludeBuffer("Allways", true);
    // "Allways" is a comparison only after AlphaTest, so the pushed text was read in the context
    // of the text below it.
    ASSERT_EQ(nested.Lex(), kTokComparison);
    nested.PopIncludeBuffer();
    // The outer text has been read only up to the end of "AlphaTest", before its line break, so
    // the line is still 1. "Greater" then moves it to 2, and it is a comparison only because the
    // saved context came back too.
    EXPECT_EQ(nested.Line(), 1);
    EXPECT_EQ(nested.Context(), kCtxAlphaTest);
    ASSERT_EQ(nested.Lex(), kTokComparison);
    EXPECT_EQ(nested.Value().integer, 5);
    EXPECT_EQ(nested.Line(), 2);
}
} // namespace
