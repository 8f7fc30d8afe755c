/*
 * Exercises a font's glyph lookup, metrics, texture choice and stored form, then the builder that
 * turns text into quads using such a font. A font is filled through its setters and the lists it
 * hands out by reference, and OnAfterLoad then rebuilds the lookups that the width, glyph and pair
 * queries read. The geometry tests share one fixture whose grid font advances one unit per glyph,
 * so expected positions can be counted by hand. Layout allocates the output arrays and runs the
 * builder. Each code of the text owns four consecutive vertices, so code n starts at vertex 4n.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextGeometryBuilder.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
void ExpectRect(const Rectf& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

// A 16 x 16 grid font whose first cell is code 32.
void MakeGridFont(Font& font)
{
    // The reset leaves the grid flag as it was, so this yields a grid font only when the font
    // passed in is still one, as a freshly constructed font is.
    font.ResetToDefaults();
    font.SetAsciiStartOffset(32);
    font.SetLineSpacing(1.0f);
    font.OnAfterLoad(1);
}

// Builds a glyph whose quad width and advance start out equal; a test that needs them to differ
// must overwrite one afterwards. The height is negative because quads hang down from their top
// edge. The texture rectangle is the same for each record, so it cannot tell glyphs apart.
CharacterInfo Record(int index, float width, float vertX = 0.0f)
{
    CharacterInfo c;
    c.index = index;
    c.uv = Rectf(0.1f, 0.2f, 0.3f, 0.4f);
    c.vert = Rectf(vertX, 0.0f, width, -12.0f);
    c.width = width;
    return c;
}

TypeTree TreeOf(Font& font)
{
    TypeTree tree;
    BuildClassTypeTree(font, tree, 0);
    return tree;
}

// Depth-first search that returns the first node of the given type, the root included, or null.
// The pointer aims into the caller's tree, so edits through it change that tree and it must not
// outlive it.
TypeTree* FindNode(TypeTree& node, const std::string& type)
{
    if (node.m_Type == type)
        return &node;
    for (TypeTree& child : node.m_Children)
        if (TypeTree* found = FindNode(child, type))
            return found;
    return nullptr;
}

} // namespace

TEST(Font, FreshAndResetFonts)
{
    Font font;
    EXPECT_TRUE(font.IsGridFont());
    EXPECT_TRUE(font.GetCharacterRects().empty());
    // Set to the opposite of the constructed value, so that a reset that touched the flag would
    // show.
    font.SetGridFont(false);
    font.ResetToDefaults();
    EXPECT_FALSE(font.IsGridFont()) << "reset leaves the kind alone";
    EXPECT_EQ(font.GetFontCountX(), 16);
    EXPECT_EQ(font.GetFontCountY(), 16);
    EXPECT_EQ(font.GetKerning(), 1.0f);
    EXPECT_EQ(font.GetLineSpacing(), 0.1f);
}

TEST(Font, GridGlyphsCountCellsFromTheTopLeft)
{
    Font font;
    MakeGridFont(font);
    Rectf vert, uv;
    font.GetCharacterRenderInfo(65, vert, uv);
    // Code 65 is cell 33 counted from 32, which is column 1 of row 2. Texture v grows upwards
    // while rows count down, so the cell's lower edge is 1 - 3/16 = 0.8125.
    ExpectRect(uv, 0.0625f, 0.8125f, 0.0625f, 0.0625f);
    ExpectRect(vert, 0, 0, 1, -1);
    EXPECT_TRUE(font.HasCharacter(65));
    // The grid has 256 cells, so the last valid code is 32 + 255; this one is the first past the
    // end.
    EXPECT_FALSE(font.HasCharacter(32 + 256));

    // Upper-case conversion reads the low byte of the code.
    font.SetConvertCase(Font::kUpperCase);
    Rectf lowerUV, highUV;
    font.GetCharacterRenderInfo(97, vert, lowerUV);
    // 0x141 has the low byte 0x41, which is 'A', so it lands on the same cell as the converted
    // 'a'.
    font.GetCharacterRenderInfo(0x141, vert, highUV);
    ExpectRect(lowerUV, uv.x, uv.y, uv.width, uv.height);
    ExpectRect(highUV, uv.x, uv.y, uv.width, uv.height);
}

TEST(Font, AGridOfNoCellsIsOneCell)
{
    Font font;
    MakeGridFont(font);
    font.SetAsciiStartOffset(0);
    // Zero counts act as one column and one row: code 0 covers the whole texture and code 1 is
    // already outside.
    font.SetFontCount(0, 0);
    Rectf vert, uv;
    font.GetCharacterRenderInfo(0, vert, uv);
    ExpectRect(uv, 0, 0, 1, 1);
    EXPECT_TRUE(font.HasCharacter(0));
    EXPECT_FALSE(font.HasCharacter(1));
}

TEST(Font, PerCharacterTablesAndTheirDuplicates)
{
    Font font;
    font.ResetToDefaults();
    font.SetGridFont(false);
    // This is the font's own list, not a copy, so changes made by the rebuild can be read back
    // through it.
    std::vector<CharacterInfo>& rects = font.GetCharacterRects();
    rects = {Record(65, 5), Record(65, 7), Record(300, 9), Record(300, 11), Record(66, 0), Record(-5, 4),
             Record(70, 3), Record(-1, 6)};
    font.OnAfterLoad(1);
    EXPECT_EQ(font.GetCharacterWidth(65), 7.0f) << "the later low record";
    EXPECT_EQ(font.GetCharacterWidth(300), 9.0f) << "the earlier high record";
    // A record with index -1 takes its position in the list as its code, here 7. Other negative
    // indices, such as -5, get no such treatment and stay unreachable.
    EXPECT_EQ(rects[7].index, 7);
    EXPECT_EQ(font.GetCharacterWidth(7), 6.0f);
    EXPECT_FALSE(font.HasCharacter(66)) << "a zero-width glyph counts as missing";
    EXPECT_TRUE(font.HasCharacter(300));
    EXPECT_FALSE(font.HasCharacter(301));
    EXPECT_FALSE(font.HasCharacter(-5));
    Rectf vert, uv;
    // A missing glyph still writes both outputs, as empty rectangles, so the values left by an
    // earlier call do not leak through.
    font.GetCharacterRenderInfo(400, vert, uv);
    ExpectRect(vert, 0, 0, 0, 0);
    ExpectRect(uv, 0, 0, 0, 0);
    EXPECT_EQ(font.GetCharacterWidth(400), 0.0f);

    font.SetKerning(2.0f);
    // Kerning multiplies the advance, 7 * 2 = 14, and takes effect without another rebuild.
    EXPECT_EQ(font.GetCharacterWidth(65), 14.0f);

    font.AddCharacterInfo(Rectf(), Rectf(), 3.0f, 500);
    EXPECT_FALSE(font.HasCharacter(500)) << "not before the next rebuild";
    font.OnAfterLoad(1);
    EXPECT_TRUE(font.HasCharacter(500));
}

TEST(Font, AdvanceFactorsAndKerningPairsCompareWholeCodes)
{
    Font font;
    font.ResetToDefaults();
    // The duplicate 'A' shows which factor wins.
    font.GetPerCharacterKerning() = {{'A', 0.5f}, {'A', 0.9f}, {'\t', 3.0f}};
    font.GetKerningValues()[Font::KerningPair(65, 66)] = -0.25f;
    font.GetKerningValues()[Font::KerningPair(32, 66)] = 0.5f;
    font.OnAfterLoad(1);
    EXPECT_EQ(font.GetCharacterWidth('A'), 0.5f) << "the first factor of a key";
    // The low byte of 0x141 is 'A'; matching on it would give 0.5 instead of the plain advance of
    // 1.
    EXPECT_EQ(font.GetCharacterWidth(0x141), 1.0f) << "a code above 255 is not its low byte";
    // Only the tab's factor is 3 here, so the blank width follows the tab entry.
    EXPECT_EQ(font.GetBlankWidth(), 3.0f);

    float value = 0.0f;
    EXPECT_TRUE(font.FindKerningPair(65, 66, value));
    EXPECT_EQ(value, -0.25f);
    EXPECT_FALSE(font.FindKerningPair(0x141, 66, value));
    EXPECT_FALSE(font.FindKerningPair(65, 0x142, value));
    EXPECT_TRUE(font.FindKerningPair(32, 66, value));
}

TEST(Font, GridPixelScale)
{
    Font font;
    MakeGridFont(font);
    {
        // With no texture set the scale falls back to 1 and the problem is logged. The inner scope
        // ends the capture before the textures below are made.
        LogCapture log;
        EXPECT_EQ(font.GetGridPixelScale(), 1.0f);
        EXPECT_TRUE(log.Contains("Unable to find texture for font"));
    }
    Texture2D wide;
    ASSERT_TRUE(wide.InitTexture(256, 16, kTexFormatARGB32, false, 1));
    font.SetTextureInstanceID(wide.GetInstanceID());
    // 256 pixels over 16 columns makes cells 16 pixels wide, and the scale is the inverse, 1/16.
    EXPECT_EQ(font.GetGridPixelScale(), 0.0625f);

    // Narrower than its cell count: cells of one pixel, not a division by zero.
    Texture2D narrow;
    ASSERT_TRUE(narrow.InitTexture(8, 8, kTexFormatARGB32, false, 1));
    font.SetTextureInstanceID(narrow.GetInstanceID());
    // 8 pixels over 16 columns would be a cell width of 0 in whole pixels; it is raised to 1,
    // giving a scale of 1.
    EXPECT_EQ(font.GetGridPixelScale(), 1.0f);
    font.SetGridFont(false);
    font.SetTextureInstanceID(wide.GetInstanceID());
    // The wide texture gave 1/16 for a grid font, so a result of 1 shows that the texture does not
    // matter for the other kind.
    EXPECT_EQ(font.GetGridPixelScale(), 1.0f);
}

// A font whose glyphs live only in its material's main texture finds them there.
TEST(Font, TheTextureHeldOnlyByTheMaterialIsTheFonts)
{
    Font font;
    MakeGridFont(font);
    Texture2D glyphs;
    ASSERT_TRUE(glyphs.InitTexture(256, 16, kTexFormatARGB32, false, 1));
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(
        "Shader \"Font\" { Properties { _MainTex (\"Glyphs\", 2D) = \"white\" {} } SubShader { Pass { } } }", 0);
    ASSERT_NE(material, nullptr);
    material->SetTexture(FastPropertyName("_MainTex"), &glyphs);
    font.SetMaterialInstanceID(material->GetInstanceID());
    EXPECT_EQ(font.GetTexture(), &glyphs);
    EXPECT_EQ(font.GetGridPixelScale(), 0.0625f);

    // A texture of its own comes first.
    Texture2D own;
    ASSERT_TRUE(own.InitTexture(8, 8, kTexFormatARGB32, false, 1));
    font.SetTextureInstanceID(own.GetInstanceID());
    EXPECT_EQ(font.GetTexture(), &own);
    // The shader is reached through the material, so it has to be deleted first.
    UnpersistAndDeleteObject(material->GetShader());
    UnpersistAndDeleteObject(material);
}

TEST(Font, StoredFormRoundTripsInBothByteOrders)
{
    Font source;
    source.ResetToDefaults();
    source.SetName("Glyphs");
    source.SetGridFont(false);
    source.SetAsciiStartOffset(-3);
    source.SetFontCount(8, 4);
    source.SetKerning(1.5f);
    source.SetLineSpacing(17.0f);
    source.SetConvertCase(Font::kLowerCase);
    source.GetPerCharacterKerning() = {{'x', 0.75f}};
    source.GetCharacterRects() = {Record(65, 5, 1.0f), Record(400, 9)};
    source.GetKerningValues()[Font::KerningPair(65, 400)] = 2.5f;
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        Font* read = scenetest::RoundTripThroughDataFile(source, bigEndian, "font");
        ASSERT_NE(read, nullptr);
        // The lookups are rebuilt from the loaded records; the width query below depends on this
        // call.
        read->OnAfterLoad(1);
        EXPECT_EQ(read->GetName(), "Glyphs");
        EXPECT_FALSE(read->IsGridFont());
        EXPECT_EQ(read->GetAsciiStartOffset(), -3);
        EXPECT_EQ(read->GetFontCountX(), 8);
        EXPECT_EQ(read->GetFontCountY(), 4);
        EXPECT_EQ(read->GetKerning(), 1.5f);
        EXPECT_EQ(read->GetLineSpacing(), 17.0f);
        EXPECT_EQ(read->GetConvertCase(), Font::kLowerCase);
        ASSERT_EQ(read->GetPerCharacterKerning().size(), 1u);
        EXPECT_EQ(read->GetPerCharacterKerning()[0].second, 0.75f);
        ASSERT_EQ(read->GetCharacterRects().size(), 2u);
        EXPECT_EQ(read->GetCharacterRects()[1].index, 400);
        ExpectRect(read->GetCharacterRects()[0].vert, 1, 0, 5, -12);
        // The start offset is subtracted from the code: 62 - (-3) = 65, which finds the first
        // record. Its width of 5 times the kerning of 1.5 gives 7.5.
        EXPECT_EQ(read->GetCharacterWidth(65 - 3), 7.5f);
        float value = 0.0f;
        // Pairs are looked up by the codes as given, without the start offset.
        EXPECT_TRUE(read->FindKerningPair(65, 400, value));
        EXPECT_EQ(value, 2.5f);
        UnpersistAndDeleteObject(read);
    }
}

TEST(Font, OlderStoredFormsUpgrade)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        Font source;
        source.ResetToDefaults();
        source.SetLineSpacing(0.2f);
        source.GetCharacterRects() = {Record(65, 5)};
        // Makes the stored advance disagree with the quad's width of 5, so the check at the end
        // can tell which of them was used.
        source.GetCharacterRects()[0].width = 99.0f;
        TypeTree tree = TreeOf(source);
        // Marking the font and its glyph record as version 1 is what triggers the upgrades on
        // load. Each has its own version, so both are lowered.
        tree.m_Version = 1;
        FindNode(tree, "CharacterInfo")->m_Version = 1;
        const std::vector<UInt8> bytes = scenetest::SavedBytes(source, tree, swapped);

        Font read;
        read.ResetToDefaults();
        LoadObjectFromBytesByName(read, bytes, tree, swapped ? kSwapEndianess : 0);
        // The stored 0.2 comes back as 1.2.
        EXPECT_FLOAT_EQ(read.GetLineSpacing(), 1.2f);
        ASSERT_EQ(read.GetCharacterRects().size(), 1u);
        EXPECT_EQ(read.GetCharacterRects()[0].width, 5.0f) << "an old glyph advances by its quad";
    }
}

// ---- Text geometry ----

namespace
{
struct LaidOut
{
    std::vector<TextVertex> vertices;
    std::vector<UInt16> indices;
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
};

// GenerateGeometry receives bare pointers without sizes, so the arrays must be large enough
// beforehand: four vertices and six indices per code, the upper bound when each code draws a quad.
// The returned counts may be smaller than the arrays, so tests should go by them.
LaidOut Layout(const TextGeometryBuilder& builder)
{
    LaidOut out;
    out.vertices.resize(builder.text.size() * 4);
    out.indices.resize(builder.text.size() * 6);
    builder.GenerateGeometry(out.vertices.data(), out.indices.data(), out.vertexCount, out.indexCount, out.bounds);
    return out;
}

class TextGeometryTest : public ::testing::Test
{
protected:
    TextGeometryTest()
    {
        MakeGridFont(font);
        builder.SetFont(&font);
        builder.lineSpacing = 1.0f;
        builder.tabWidth = 2.0f;
    }
    // Declared before the builder that points at it, so it is destroyed after it.
    Font font;
    TextGeometryBuilder builder;
};
} // namespace

TEST_F(TextGeometryTest, TwoGridGlyphs)
{
    builder.SetText("AB");
    const LaidOut out = Layout(builder);
    ASSERT_EQ(out.vertexCount, 8);
    ASSERT_EQ(out.indexCount, 12);
    EXPECT_EQ(out.vertices[0].x, 0.0f);
    EXPECT_EQ(out.vertices[0].y, 0.0f);
    EXPECT_EQ(out.vertices[2].x, 1.0f);
    EXPECT_EQ(out.vertices[2].y, -1.0f);
    EXPECT_EQ(out.vertices[4].x, 1.0f);
    EXPECT_EQ(out.vertices[6].x, 2.0f);
    // Corners run clockwise from the top left, so vertex 3 is the bottom left and carries the x
    // and y of the cell's texture rectangle.
    EXPECT_EQ(out.vertices[3].u, 0.0625f);
    EXPECT_EQ(out.vertices[3].v, 0.8125f);
    // Two triangles per quad, both ending on its first corner; the second quad repeats the pattern
    // with 4 added.
    const std::vector<UInt16> want = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4};
    EXPECT_EQ(std::vector<UInt16>(out.indices.begin(), out.indices.begin() + 12), want);
    EXPECT_EQ(out.bounds.GetCenter(), Vector3f(1.0f, -0.5f, 0.0f));
    EXPECT_EQ(out.bounds.GetExtent(), Vector3f(1.0f, 0.5f, 0.0f));
}

TEST_F(TextGeometryTest, LinesBreaksAnchorsAndAlignment)
{
    builder.SetText("A\nB");
    LaidOut out = Layout(builder);
    // A line break keeps its four vertices but adds no indices: three codes give 12 vertices, two
    // glyphs give 12 indices.
    EXPECT_EQ(out.vertexCount, 12);
    EXPECT_EQ(out.indexCount, 12);
    EXPECT_EQ(out.vertices[4].x, 0.0f);
    // The break's own vertices sit at the start of the line it opens.
    EXPECT_EQ(out.vertices[4].y, -1.0f);
    EXPECT_EQ(out.vertices[8].x, 0.0f);

    builder.SetText("AB\n");
    out = Layout(builder);
    EXPECT_EQ(out.vertexCount, 12);
    // The extent is half the size, so 0.5 means a height of 1: a break at the end adds no height.
    EXPECT_EQ(out.bounds.GetExtent().y, 0.5f) << "one line";

    builder.SetText("");
    builder.anchor = 8;
    out = Layout(builder);
    EXPECT_EQ(out.vertexCount, 0);
    EXPECT_EQ(out.bounds.GetCenter(), Vector3f::zero);

    builder.SetText("ABCD\nE");
    builder.anchor = 4;
    builder.offsetZ = 3.0f;
    out = Layout(builder);
    // Anchor 4 puts the middle of the block at the origin in x and y, and offsetZ shifts it in
    // depth.
    EXPECT_EQ(out.bounds.GetCenter(), Vector3f(0.0f, 0.0f, 3.0f));
    builder.anchor = 0;
    builder.alignment = 2;
    out = Layout(builder);
    // Vertex 20 belongs to 'E', the sixth code. Its line is 1 wide against the widest line's 4, so
    // alignment 2 moves it right by 3.
    EXPECT_EQ(out.vertices[20].x, 3.0f);
}

TEST_F(TextGeometryTest, BlanksAndTabs)
{
    builder.SetText("A  B");
    int next = 0;
    EXPECT_EQ(builder.MeasureLine(0, next), 4.0f);
    // The next start is one past the end, 5 for four codes, as if a break followed the last line.
    EXPECT_EQ(next, 5);
    builder.SetText("A  ");
    EXPECT_EQ(builder.MeasureLine(0, next), 1.0f) << "trailing blanks do not count";

    builder.SetText("\tA");
    LaidOut out = Layout(builder);
    EXPECT_EQ(out.vertices[4].x, 2.0f);
    builder.SetText("AB\tC");
    out = Layout(builder);
    // 'C' is the fourth code, hence vertex 12. "AB" ends exactly on the stop at 2, and a tab there
    // moves on to the next stop at 4 rather than staying put.
    EXPECT_EQ(out.vertices[12].x, 4.0f);
    EXPECT_EQ(builder.GetNextTabStop(2.0f), 4.0f);
}

TEST_F(TextGeometryTest, PairKerningAfterABlank)
{
    font.GetKerningValues()[Font::KerningPair(32, 'B')] = 0.5f;
    font.OnAfterLoad(1);
    builder.SetText("A B");
    const LaidOut out = Layout(builder);
    // 'A' and the blank advance 1 each, and the pair adds 0.5.
    EXPECT_EQ(out.vertices[8].x, 2.5f);
}

TEST_F(TextGeometryTest, PixelRoundingHalvesAwayFromZero)
{
    Font pixels;
    pixels.ResetToDefaults();
    pixels.SetGridFont(false);
    // The x offsets are chosen to be two exact halves of opposite sign and one value that rounds
    // down to 0.
    pixels.GetCharacterRects() = {Record('a', 1.0f, 10.5f), Record('b', 1.0f, -10.5f), Record('c', 1.0f, 0.4f)};
    pixels.OnAfterLoad(1);
    builder.SetFont(&pixels);
    builder.pixelCorrect = true;
    struct Case
    {
        const char* text;
        float x;
    } cases[] = {{"a", 11.0f}, {"b", -11.0f}, {"c", 0.0f}};
    for (const Case& c : cases)
    {
        builder.SetText(c.text);
        EXPECT_EQ(Layout(builder).vertices[0].x, c.x) << c.text;
    }
}

TEST_F(TextGeometryTest, IllegalUTF8AndOverlongTexts)
{
    builder.SetText(std::string("A\xC0\x80", 3));
    // One bad sequence discards the whole text, including the valid 'A' before it.
    EXPECT_TRUE(builder.text.empty());
    builder.text.assign(20000, 'A');
    EXPECT_TRUE(builder.ClampToIndexRange());
    // Indices are 16 bits wide, so at most 65536 vertices can be addressed, which is 16384 quads.
    EXPECT_EQ(builder.text.size(), 16384u);
    // The result tells whether anything was cut, so a second call reports false.
    EXPECT_FALSE(builder.ClampToIndexRange());
    const LaidOut out = Layout(builder);
    EXPECT_EQ(out.vertexCount, 65536);
    // The last index of a quad is its first corner: 16383 * 4 = 65532.
    EXPECT_EQ(out.indices[(size_t)out.indexCount - 1], 65532);
}

TEST_F(TextGeometryTest, WrapBreaksAtTheLastBlankBeforeTheWord)
{
    builder.SetText("AA BB CC");
    // "AA BB" is exactly 5 wide and still fits; "CC" does not, so the blank before it is
    // overwritten by a break and the text keeps its length. The result is the number of lines,
    // which is 1 even for an empty text.
    EXPECT_EQ(builder.WrapText(5.0f), 2);
    EXPECT_EQ(std::string(builder.text.begin(), builder.text.end()), "AA BB\nCC");
    builder.SetText("");
    EXPECT_EQ(builder.WrapText(5.0f), 1);
}
