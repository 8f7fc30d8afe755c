// The text mesh: its hidden mesh and the hand-over to the mesh renderer, layout through the
// text geometry builder with its settings, rebuilding only on change (and on a run-time font
// change), texts too long for 16-bit indices, its stored form with the older ones, and text
// drawn on a real driver (llvmpipe behind the batch player's surfaceless context).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
// A 16 x 16 grid font whose first cell is code 32, one unit per line.
Font* MakeGridFont(scenetest::World& world)
{
    Font* font = new Font();
    world.Own(font);
    font->ResetToDefaults();
    font->SetAsciiStartOffset(32);
    font->SetLineSpacing(1.0f);
    font->OnAfterLoad(1);
    return font;
}

class TextMeshTest : public testing::Test
{
protected:
    void SetUp() override { font = MakeGridFont(world); }

    TextMesh* MakeText(const std::vector<std::string>& components = {"Transform", "MeshRenderer", "TextMesh"})
    {
        TextMesh* text = world.Make("text", components)->QueryComponent<TextMesh>();
        text->SetFontInstanceID(font->GetInstanceID());
        return text;
    }

    scenetest::World world;
    Font* font = nullptr;
};

float X(const TextMesh* text, size_t vertex)
{
    return text->GetMesh()->GetVertices()[vertex].x;
}
} // namespace

TEST_F(TextMeshTest, ANewTextMeshOwnsAHiddenMeshThatItsRendererDraws)
{
    TextMesh* text = world.Make("text", {"Transform", "MeshRenderer", "TextMesh"})->QueryComponent<TextMesh>();
    EXPECT_EQ(text->GetText(), "");
    EXPECT_EQ(text->GetCharacterSize(), 1.0f);
    EXPECT_EQ(text->GetLineSpacing(), 1.0f);
    EXPECT_EQ(text->GetTabSize(), 4.0f);
    EXPECT_EQ(text->GetAnchor(), 0);
    EXPECT_EQ(text->GetAlignment(), 0);
    EXPECT_EQ(text->GetOffsetZ(), 0.0f);
    // No font of its own: the default font (none at all in this program).
    EXPECT_EQ(text->GetFont(), GetDefaultFont());
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetHideFlags(), 13);

    // A text without any font lays out as nothing.
    text->SetText("AB");
    if (GetDefaultFont() == nullptr)
    {
        EXPECT_EQ(mesh->GetVertexCount(), 0);
    }
    MeshRenderer* renderer = text->GetGameObject()->QueryComponent<MeshRenderer>();
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);

    // A renderer added later is handed the mesh when it joins.
    TextMesh* later = world.Make("later", {"Transform", "TextMesh"})->QueryComponent<TextMesh>();
    GameObjectUtility::AddComponentByName(*later->GetGameObject(), "MeshRenderer", nullptr);
    EXPECT_EQ(later->GetGameObject()->QueryComponent<MeshRenderer>()->GetCachedMesh(), later->GetMesh());

    // The mesh goes with its text mesh; the renderer is left without one.
    const SInt32 meshID = mesh->GetInstanceID();
    text->GetGameObject()->RemoveComponent(text);
    UnpersistAndDeleteObject(text);
    EXPECT_EQ(ResolveInstanceID(meshID), nullptr);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
}

TEST_F(TextMeshTest, TextsLayOutIntoFourVerticesAUnitAndSixIndicesAGlyph)
{
    TextMesh* text = MakeText();
    struct Case
    {
        const char* text;
        int vertices;
        int indices;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"AB", 8, 12},
        {"A B\tC\n", 24, 18},
        {"\xff\xfe", 0, 0}, // not UTF-8: nothing
        {"\xc3\xa9t\xc3\xa9", 12, 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        text->SetText(c.text);
        EXPECT_EQ(text->GetMesh()->GetVertexCount(), c.vertices);
        EXPECT_EQ(text->GetMesh()->GetTotalIndexCount(), c.indices);
        EXPECT_EQ(text->GetMesh()->GetSubMeshCount(), 1);
        EXPECT_EQ((int)text->GetMesh()->GetUV().size(), c.vertices);
    }

    // Right alignment: the second line's one glyph ends where the first line's four do.
    text->SetAlignment(2);
    text->SetText("AAAA\nA");
    EXPECT_EQ(X(text, 0), 0.0f);
    EXPECT_EQ(X(text, 20), 3.0f);
    const AABB& bounds = text->GetMesh()->GetBounds();
    EXPECT_TRUE(NearVec(bounds.m_Center, Vector3f(2, -1, 0)));
    EXPECT_TRUE(NearVec(bounds.m_Extent, Vector3f(2, 1, 0)));

    // Size, depth, anchor and line spacing scale and place the glyphs.
    text->SetCharacterSize(2.0f);
    text->SetOffsetZ(0.5f);
    text->SetAnchor(4);
    text->SetLineSpacing(1.5f);
    text->SetText("AB\nA");
    const std::vector<Vector3f>& v = text->GetMesh()->GetVertices();
    // The block is 4 wide and 2 lines of 3 high, centred on the origin; the line break's
    // placeholders start the second line at the block's left edge, its glyph stays right.
    EXPECT_TRUE(NearVec(v[0], Vector3f(-2, 3, 0.5f)));
    EXPECT_TRUE(NearVec(v[6], Vector3f(2, 1, 0.5f)));
    EXPECT_TRUE(NearVec(v[8], Vector3f(-2, 0, 0.5f)));
    EXPECT_TRUE(NearVec(v[12], Vector3f(0, 0, 0.5f)));
    EXPECT_TRUE(NearVec(text->GetMesh()->GetBounds().m_Center, Vector3f(0, 0, 0.5f)));
}

TEST_F(TextMeshTest, PerCharacterFontsMeasureTenPixelsToAUnit)
{
    Font* pixels = new Font();
    world.Own(pixels);
    pixels->ResetToDefaults();
    pixels->SetGridFont(false);
    pixels->SetLineSpacing(25.0f);
    pixels->AddCharacterInfo(Rectf(0, 0, 0.5f, 0.5f), Rectf(1, 0, 10, -20), 12.0f, 'A');
    pixels->OnAfterLoad(1);

    TextMesh* text = MakeText();
    text->SetFontInstanceID(pixels->GetInstanceID());
    text->SetText("AA");
    const std::vector<Vector3f>& v = text->GetMesh()->GetVertices();
    EXPECT_TRUE(NearVec(v[0], Vector3f(0.1f, 0, 0)));
    EXPECT_TRUE(NearVec(v[2], Vector3f(1.1f, -2, 0)));
    EXPECT_TRUE(NearVec(v[4], Vector3f(1.3f, 0, 0)));
    EXPECT_TRUE(NearVec(text->GetMesh()->GetBounds().m_Extent, Vector3f(1.2f, 1.25f, 0)));
}

TEST_F(TextMeshTest, TheMeshIsRebuiltOnlyWhenSomethingChanged)
{
    TextMesh* text = MakeText();
    text->SetText("AB");
    Mesh* mesh = text->GetMesh();
    mesh->ClearDirtyFlags();

    // The same text again: nothing is rebuilt.
    text->SetText("AB");
    EXPECT_FALSE(mesh->AreVerticesDirty());
    // Settings and the font reference wait for the next rebuild.
    text->SetAlignment(1);
    text->SetCharacterSize(3.0f);
    Font* other = MakeGridFont(world);
    other->SetKerning(2.0f);
    other->OnAfterLoad(1);
    text->SetFontInstanceID(other->GetInstanceID());
    EXPECT_FALSE(mesh->AreVerticesDirty());
    EXPECT_EQ(X(text, 4), 1.0f);

    // A font changed at run time rebuilds every text mesh; one read from a file does not.
    font->OnAfterLoad(1);
    EXPECT_FALSE(mesh->AreVerticesDirty());
    font->OnAfterLoad(0);
    EXPECT_TRUE(mesh->AreVerticesDirty());
    EXPECT_EQ(X(text, 4), 6.0f);

    // A different text rebuilds at once, with everything set so far.
    mesh->ClearDirtyFlags();
    text->SetCharacterSize(1.0f);
    text->SetText("ABC");
    EXPECT_TRUE(mesh->AreVerticesDirty());
    EXPECT_EQ(mesh->GetVertexCount(), 12);
    EXPECT_EQ(X(text, 8), 4.0f);
    // So does a load.
    text->SetCharacterSize(2.0f);
    text->OnAfterLoad(1);
    EXPECT_EQ(X(text, 8), 8.0f);
}

TEST_F(TextMeshTest, TextsTooLongForSixteenBitIndicesAreCutOnce)
{
    TextMesh* text = MakeText();
    LogCapture log;
    text->SetText(std::string(20000, 'A'));
    Mesh* mesh = text->GetMesh();
    EXPECT_EQ(mesh->GetVertexCount(), 4 * TextMesh::kMaxCodeUnits);
    ASSERT_EQ(mesh->GetTotalIndexCount(), 6 * TextMesh::kMaxCodeUnits);
    // Every index reaches its own glyph: none wrapped around to the first vertices.
    EXPECT_EQ(mesh->GetIndex((size_t)mesh->GetTotalIndexCount() - 2), 4u * TextMesh::kMaxCodeUnits - 1);
    EXPECT_EQ(log.Count("text longer than 16383 characters is cut"), 1u) << log.Text();
    font->OnAfterLoad(0);
    EXPECT_EQ(log.Count("text longer than 16383 characters is cut"), 1u);
    // The longest text that fits is kept whole.
    text->SetText(std::string(TextMesh::kMaxCodeUnits, 'B'));
    EXPECT_EQ(mesh->GetVertexCount(), 4 * TextMesh::kMaxCodeUnits);
    EXPECT_EQ(log.Count("text longer than 16383 characters is cut"), 1u);
}

TEST_F(TextMeshTest, StoredFormRoundTripsAndOlderFormsUpgrade)
{
    TextMesh* text = MakeText();
    text->SetText("Hi");
    text->SetOffsetZ(0.25f);
    text->SetCharacterSize(3.0f);
    text->SetLineSpacing(0.5f);
    text->SetAnchor(7);
    text->SetAlignment(2);
    text->SetTabSize(8.0f);

    TypeTree tree;
    BuildClassTypeTree(*text, tree, 0);
    EXPECT_EQ(tree.m_Type, "TextMesh");
    EXPECT_EQ(tree.m_Version, 3);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name != "m_GameObject")
            fields += child.m_Name + " " + child.m_Type + "\n";
    EXPECT_EQ(fields, "m_Text string\nm_OffsetZ float\nm_CharacterSize float\nm_LineSpacing float\n"
                      "m_Anchor SInt16\nm_Alignment SInt16\nm_TabSize float\nm_Font PPtr<Font>\n");

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*text, bytes, 0);
        else
            SaveObjectToBytes(*text, bytes, 0);
        TextMesh copy;
        EXPECT_EQ(ReadPositional(copy, bytes, swapped), (SInt32)bytes.size());
        EXPECT_EQ(copy.GetText(), "Hi");
        EXPECT_EQ(copy.GetOffsetZ(), 0.25f);
        EXPECT_EQ(copy.GetCharacterSize(), 3.0f);
        EXPECT_EQ(copy.GetLineSpacing(), 0.5f);
        EXPECT_EQ(copy.GetAnchor(), 7);
        EXPECT_EQ(copy.GetAlignment(), 2);
        EXPECT_EQ(copy.GetTabSize(), 8.0f);
        EXPECT_EQ(copy.GetFontInstanceID(), font->GetInstanceID());
    }

    // Versions 1 and 2 kept line spacing as a gap added to the font's: stored 0.5 with a font
    // spacing of 1.25 reads as (1.25 + 0.5) / 1.25. Version 1 named the font m_Settings. A font
    // without line spacing leaves the value as stored.
    struct Case
    {
        int version;
        float fontSpacing;
        float expected;
    };
    for (const Case& c : {Case{2, 1.25f, 1.4f}, Case{1, 1.25f, 1.4f}, Case{2, 0.0f, 0.5f}, Case{3, 1.25f, 0.5f}})
    {
        SCOPED_TRACE(c.version);
        font->SetLineSpacing(c.fontSpacing);
        TypeTree old = tree;
        old.m_Version = c.version;
        if (c.version == 1)
            for (TypeTree& child : old.m_Children)
                if (child.m_Name == "m_Font")
                    child.m_Name = "m_Settings";
        for (bool swapped : {false, true})
        {
            TextMesh read;
            read.ResetToDefaults();
            LoadObjectFromBytesByName(read, scenetest::SavedBytes(*text, old, swapped), old, swapped ? kSwapEndianess : 0);
            EXPECT_EQ(read.GetFontInstanceID(), font->GetInstanceID());
            EXPECT_FLOAT_EQ(read.GetLineSpacing(), c.expected);
            EXPECT_EQ(read.GetText(), "Hi");
        }
    }
}

// ---- Drawn on a real driver ----

namespace
{
class TextMeshGLTest : public scenetest::GLWorldTest
{
protected:
    TextMeshGLTest() : GLWorldTest(64, 64) {}
};
} // namespace

TEST_F(TextMeshGLTest, GlyphsAreDrawnFromTheirCellsWhereTheLayoutPutsThem)
{
    Camera* camera = MakeTargetCamera(Vector3f(0, 0, -5), 2.0f, ColorRGBA(0, 0, 0, 1));

    // One texel a cell: A (glyph 33: row 2, column 1 from the top left) is green, every other
    // cell red.
    Texture2D* cells = new Texture2D();
    world->Own(cells);
    ASSERT_TRUE(cells->InitTexture(16, 16, kTexFormatARGB32, false, 1));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            cells->SetPixel(0, x, y, x == 1 && y == 13 ? ColorRGBA(0, 1, 0, 1) : ColorRGBA(1, 0, 0, 1));
    cells->Apply();
    Font* font = new Font();
    world->Own(font);
    font->ResetToDefaults();
    font->SetAsciiStartOffset(32);
    font->SetLineSpacing(1.0f);
    font->SetTextureInstanceID(cells->GetInstanceID());
    font->OnAfterLoad(0);

    GameObject* go = world->Make("text", {"Transform", "MeshRenderer", "TextMesh"});
    TextMesh* text = go->QueryComponent<TextMesh>();
    text->SetFontInstanceID(font->GetInstanceID());
    text->SetAnchor(4);
    Zorva::Material* material = MaterialFromText("Shader \"Glyphs\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } "
                                                 "SubShader { Pass { Cull Off SetTexture [_MainTex] { combine texture } } } }");
    material->SetTexture(FastPropertyName("_MainTex"), cells);
    go->QueryComponent<MeshRenderer>()->SetMaterial(material->GetInstanceID(), 0);

    auto probe = [&](const std::vector<UInt8>& rgba, float x, float y) {
        const UInt8* p = PixelAt(rgba, *camera, Vector3f(x, y, 0));
        if (p[1] > 200 && p[0] < 50)
            return std::string("A");
        if (p[0] > 200 && p[1] < 50)
            return std::string("other");
        if (p[0] < 50 && p[1] < 50 && p[2] < 50)
            return std::string("background");
        return std::string("mixed");
    };

    // "A B" centred: glyphs from -1.5 to -0.5 and 0.5 to 1.5, a blank between.
    text->SetText("A B");
    std::vector<UInt8> frame = RenderTarget();
    EXPECT_EQ(probe(frame, -1.0f, 0.0f), "A");
    EXPECT_EQ(probe(frame, 0.0f, 0.0f), "background");
    EXPECT_EQ(probe(frame, 1.0f, 0.0f), "other");
    EXPECT_EQ(probe(frame, -1.0f, 1.0f), "background");

    // A new text shows in the next frame; right alignment moves the short line.
    text->SetAlignment(2);
    text->SetText("BA\nA");
    frame = RenderTarget();
    EXPECT_EQ(probe(frame, -0.5f, 0.5f), "other");
    EXPECT_EQ(probe(frame, 0.5f, 0.5f), "A");
    EXPECT_EQ(probe(frame, -0.5f, -0.5f), "background");
    EXPECT_EQ(probe(frame, 0.5f, -0.5f), "A");
}
