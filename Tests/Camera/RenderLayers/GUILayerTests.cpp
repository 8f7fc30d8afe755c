/*
 * Tests GUI textures and texts from layout through hit testing and drawing to their stored form.
 * GUITest sets up a 640 x 480 window with one camera and its GUILayer; elements made in it queue
 * up in a shared registry and can be hit only after Draw has run the layer. GUIPixelTest adds a
 * real graphics device with a 64 x 64 viewport, draws, and reads single pixels back. The storage
 * tests save an element to bytes, load copies of them into fresh elements, some byte-swapped or
 * marked with an older version, and compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tools/DataFile/DataFileWriter.h"

using scenetest::World;

namespace
{
class GUITest : public ::testing::Test
{
protected:
    GUITest()
    {
        // The registry is not part of the world, so leftovers from another test would take part in
        // this one's hits and draws.
        GetGUIElementRegistry().Clear();
        world.renderManager->SetWindowRect(Rectf(0, 0, 640, 480));
        GameObject* go = world.Make("camera", {"Transform", "Camera", "GUILayer"});
        camera = go->QueryComponent<Camera>();
        layer = go->QueryComponent<GUILayer>();
    }
    // Runs before the members are destroyed, so the registry is emptied while the world still
    // exists.
    ~GUITest() override { GetGUIElementRegistry().Clear(); }

    // The position is in viewport units, where 1 is the full window, the scale sizes the element
    // in the same units, and the inset adds pixels. Scale 0 with an inset gives a fixed pixel
    // size.
    GUITexture* MakeTexture(const char* name, const Vector3f& position, const Vector3f& scale, const Rectf& inset)
    {
        GameObject* go = world.Make(name, {"Transform", "GUITexture"});
        Transform* t = go->QueryComponent<Transform>();
        t->SetPosition(position);
        t->SetLocalScale(scale);
        GUITexture* element = go->QueryComponent<GUITexture>();
        element->SetPixelInset(inset);
        return element;
    }
    // Applies the queued registrations, as every GUI draw does first.
    void Draw() { layer->OnPostRender(); }

    World world;
    Camera* camera = nullptr;
    GUILayer* layer = nullptr;
};
} // namespace

TEST_F(GUITest, TextureScreenRectanglesFromPositionScaleAndInset)
{
    // 0.5 * 640 - 32 = 288 and 0.5 * 480 - 32 = 208; with scale 0 the size comes from the inset
    // alone.
    GUITexture* inset = MakeTexture("inset", Vector3f(0.5f, 0.5f, 0), Vector3f(0, 0, 0), Rectf(-32, -32, 64, 64));
    const Rectf a = inset->GetScreenRect(camera);
    EXPECT_EQ(a.x, 288.0f);
    EXPECT_EQ(a.y, 208.0f);
    EXPECT_EQ(a.width, 64.0f);
    EXPECT_EQ(a.height, 64.0f);
    // The position is the centre of the element: scale 1 at x 0 spans -320 to 320. Without a
    // camera the window supplies the 640 x 480.
    GUITexture* whole = MakeTexture("whole", Vector3f(0, 0, 0), Vector3f(1, 1, 1), Rectf());
    const Rectf b = whole->GetScreenRect(nullptr);
    EXPECT_EQ(b.x, -320.0f);
    EXPECT_EQ(b.y, -240.0f);
    EXPECT_EQ(b.width, 640.0f);
    EXPECT_EQ(b.height, 480.0f);
}

TEST(GUITextureGeometry, BordersKeepTheirPixelsAndEdgesSnapAwayFromZero)
{
    TextVertex v[16];
    // An 8 pixel border stays 8 pixels on screen, from 10 to 18, and takes 8 / 32 = 0.25 of the
    // texture; the middle stretches over the 84 pixels left.
    ComputeBorderedGeometry(Rectf(10, 20, 100, 50), 32, 32, Rectf(0, 0, 1, 1), 8, 8, 8, 8, false, v);
    const float xs[4] = {10, 18, 102, 110}, us[4] = {0, 0.25f, 0.75f, 1};
    const float ys[4] = {20, 28, 62, 70}, vs[4] = {0, 0.25f, 0.75f, 1};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
        {
            const TextVertex& p = v[4 * r + c];
            EXPECT_EQ(p.x, xs[c]);
            EXPECT_EQ(p.u, us[c]);
            EXPECT_EQ(p.y, ys[r]);
            EXPECT_EQ(p.v, vs[r]);
        }
    // GUI coordinates run downwards: the bottom border stays at the bottom of the image.
    ComputeBorderedGeometry(Rectf(10, 20, 100, 50), 32, 32, Rectf(0, 0, 1, 1), 0, 0, 0, 8, true, v);
    // Row 0 still has texture v 0 but now lies at 20 + 50 = 70, and the border reaches 8 pixels up
    // from there to 62.
    EXPECT_EQ(v[0].y, 70.0f);
    EXPECT_EQ(v[4].y, 62.0f);
    EXPECT_EQ(v[4].v, 0.25f);

    // Halves go away from zero on both sides; floor(x + 0.5) would turn -10.5 into -10.
    EXPECT_EQ(GUISnap(10.5f), 11.0f);
    EXPECT_EQ(GUISnap(-10.5f), -11.0f);
    EXPECT_EQ(GUISnap(0.0f), 0.0f);
    // Three cells of two triangles take 18 indices, so entry 18 starts the second row of cells at
    // vertex 4 and entry 53 closes the ninth cell at vertex 15.
    EXPECT_EQ(kBorderedIndices[18], 4);
    EXPECT_EQ(kBorderedIndices[53], 15);
}

TEST_F(GUITest, HitTestTakesTheHighestZThenTheLowestIDAndSkipsIgnoreRaycast)
{
    // Both cover x 270 to 370 and y 190 to 290, 50 pixels each way from the window's centre, at
    // equal z so that the ID decides.
    GUITexture* first = MakeTexture("first", Vector3f(0.5f, 0.5f, 0), Vector3f(0, 0, 0), Rectf(-50, -50, 100, 100));
    GUITexture* second = MakeTexture("second", Vector3f(0.5f, 0.5f, 0), Vector3f(0, 0, 0), Rectf(-50, -50, 100, 100));
    // Run-time IDs count down: the later element has the lower ID.
    ASSERT_LT(second->GetInstanceID(), first->GetInstanceID());
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), nullptr) << "registrations wait for the next draw";
    Draw();
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), second);

    // Edges: left and bottom inside, right and top outside; viewport 1.0 is outside.
    EXPECT_EQ(layer->HitTest(Vector2f(270, 190)), second);
    EXPECT_EQ(layer->HitTest(Vector2f(370, 240)), nullptr);
    EXPECT_EQ(layer->HitTest(Vector2f(320, 290)), nullptr);
    EXPECT_EQ(layer->HitTest(Vector2f(640, 240)), nullptr);
    // NaN compares false with every number, so a range check written as a rejection would let it
    // through.
    EXPECT_EQ(layer->HitTest(Vector2f(std::numeric_limits<float>::quiet_NaN(), 240)), nullptr);

    // Moving takes effect without a draw, and z 2 beats the lower ID. The move back restores the
    // tie for the layer checks.
    first->GetGameObject()->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), first);
    first->GetGameObject()->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.5f, 0.5f, 0.0f));

    second->GetGameObject()->SetLayer(2);
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), first) << "layer 2 is never hit";
    first->GetGameObject()->SetLayer(2);
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), nullptr);

    // A disabled element is hit until the next draw.
    first->GetGameObject()->SetLayer(0);
    first->SetEnabled(false);
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), first);
    Draw();
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), nullptr);

    // Enabled and disabled again before a draw: still out.
    first->SetEnabled(true);
    first->SetEnabled(false);
    Draw();
    EXPECT_EQ(layer->HitTest(Vector2f(320, 240)), nullptr);
}

TEST_F(GUITest, CullingMaskExcludesElementsFromTheHitTest)
{
    GUITexture* element = MakeTexture("a", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), Rectf());
    element->GetGameObject()->SetLayer(5);
    Draw();
    // Clears bit 5 alone. The new mask counts at once, with no draw after it.
    camera->SetCullingMask(~(1u << 5));
    EXPECT_EQ(layer->HitTest(Vector2f(10, 10)), nullptr);
    camera->SetCullingMask(0xFFFFFFFFu);
    EXPECT_EQ(layer->HitTest(Vector2f(10, 10)), element);
}

namespace
{
// A 16 x 16 grid font over a 64-pixel texture: glyphs of 4 x 4 pixels.
struct GridFontFixture
{
    // ResetToDefaults comes before the setters so that it cannot undo them, and OnAfterLoad comes
    // last so that it sees the finished values.
    GridFontFixture()
    {
        texture.InitTexture(64, 64, kTexFormatARGB32, false, 1);
        font.ResetToDefaults();
        font.SetLineSpacing(1.0f);
        font.SetTextureInstanceID(texture.GetInstanceID());
        font.OnAfterLoad(1);
    }
    // Declared before the font so that it is destroyed after it; the font refers to it by instance
    // ID.
    Texture2D texture;
    Font font;
};
} // namespace

TEST_F(GUITest, PixelCorrectTextStartsAtTheSnappedPixel)
{
    GridFontFixture fixture;
    GameObject* go = world.Make("text", {"Transform", "GUIText"});
    GUIText* text = go->QueryComponent<GUIText>();
    text->SetFont(&fixture.font);
    EXPECT_EQ(text->GetScreenRect(nullptr).width, 0.0f) << "no text, no rectangle";
    text->SetText("A");
    struct Case
    {
        // In a window 640 wide, 0.5 gives 320, half a pixel more gives 320.5 and snaps to 321, and
        // -0.5 snaps away from zero to -1.
        float positionX, offsetX, wantX;
    } cases[] = {{0.5f, 0.0f, 320.0f}, {0.5f, 0.5f, 321.0f}, {-0.5f / 640.0f, 0.0f, -1.0f}};
    for (const Case& c : cases)
    {
        go->QueryComponent<Transform>()->SetPosition(Vector3f(c.positionX, 0.5f, 0));
        text->SetPixelOffset(Vector2f(c.offsetX, 0));
        const Rectf r = text->GetScreenRect(nullptr);
        EXPECT_EQ(r.x, c.wantX);
        // The text hangs from its position: the top edge stays at 0.5 * 480 = 240, and one glyph
        // is 4 pixels wide.
        EXPECT_EQ(r.y + r.height, 240.0f);
        EXPECT_EQ(r.width, 4.0f);
    }
    // Scaled: a pixel offset of 64 in a 640-wide camera is a tenth of the viewport.
    text->SetPixelCorrect(false);
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0.5f, 0.5f, 0));
    text->SetPixelOffset(Vector2f(0, 0));
    const float x = text->GetScreenRect(camera).x;
    text->SetPixelOffset(Vector2f(64, 0));
    EXPECT_FLOAT_EQ(text->GetScreenRect(camera).x - x, 64.0f);
}

// ---- Drawing on the driver (the batch player's EGL context; llvmpipe on the test machines) ----

namespace
{
const int kSize = 64;

class GUIPixelTest : public GUITest
{
protected:
    // A fatal failure here skips the test body, though TearDown still runs. The 64 x 64 window
    // replaces the larger one from GUITest, so viewport position 0.5 is pixel 32.
    void SetUp() override
    {
        // Has to come before the device is initialized: with both variables gone, no window system
        // display can be picked up from the environment. The assertion below makes sure the
        // context is an EGL one.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        SetGLContextBatchMode(true);
        ASSERT_TRUE(InitializeGfxDeviceGlobal());
        ASSERT_TRUE(IsEGLContext(GetCurrentGLContext()));
        world.renderManager->SetWindowRect(Rectf(0, 0, kSize, kSize));
        world.renderManager->SetCurrentCamera(camera);
        GfxDevice& device = *GetGfxDevice();
        device.SetViewport(0, 0, kSize, kSize);
        const float black[4] = {0, 0, 0, 1};
        device.Clear(true, true, black, 1.0f);
    }
    void TearDown() override
    {
        // Asked for first, while the context still exists; a GL error raised during the test stays
        // recorded until it is read.
        EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        world.renderManager->SetCurrentCamera(nullptr);
        // Textures local to a test body are gone by now, since the body returns before TearDown.
        // The world goes later, with the fixture itself.
        DestroyGfxDevice();
        RestoreMasterGraphicsContext();
        DestroyMasterGraphicsContext();
        SetGLContextBatchMode(false);
    }
    // Counts y upwards from the bottom row, as GL does. The buffer starts zeroed, so a failed read
    // gives zeros rather than stray bytes.
    static ColorRGBA32 Read(int x, int y)
    {
        unsigned char rgba[4] = {};
        gGL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    // Allows a difference of 2 in 255 per channel for rounding and ignores alpha. The message
    // carries the coordinates because a failure is reported at this helper's line, not the
    // caller's.
    static void ExpectPixel(int x, int y, int r, int g, int b)
    {
        const ColorRGBA32 got = Read(x, y);
        EXPECT_TRUE(std::abs(got.r - r) <= 2 && std::abs(got.g - g) <= 2 && std::abs(got.b - b) <= 2)
            << "at (" << x << ", " << y << "): " << (int)got.r << " " << (int)got.g << " " << (int)got.b << ", want "
            << r << " " << g << " " << b;
    }
};
} // namespace

TEST_F(GUIPixelTest, AHalfGreyTintReproducesTheTexture)
{
    // Four texels of 16 x 16 pixels each, point sampled.
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(2, 2, kTexFormatARGB32, false, 1));
    const ColorRGBA texels[4] = {ColorRGBA(0.2f, 0.4f, 0.6f, 1), ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 0.8f, 0, 1),
                                 ColorRGBA(0.5f, 0.5f, 1, 1)};
    texture.SetPixels(0, 0, 2, 2, texels, 4, 0);
    texture.GetSettings().m_FilterMode = kTexFilterNearest;
    texture.Apply();
    texture.ApplySettings();

    GUITexture* element = MakeTexture("full", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), Rectf());
    element->SetTexture(&texture);
    // The default colour is 0.5 and the texture still has to come out unchanged, so drawing
    // doubles the product: 0.2 * 0.5 * 2 = 0.2, or 51 of 255.
    EXPECT_EQ(element->GetDrawnColor().r, 0.5f);
    Draw();
    // Two texels across 64 pixels make each one 32 pixels wide, so 16 and 48 are the centres.
    // Texel 0 is at the bottom left.
    const int at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (int i = 0; i < 4; i++)
        ExpectPixel(at[i][0], at[i][1], (int)std::lround(texels[i].r * 255), (int)std::lround(texels[i].g * 255),
                    (int)std::lround(texels[i].b * 255));
}

// A font's own material: the text colour, the glyph texture's alpha.
const char kFontShader[] =
    "Shader \"Glyphs\" { Properties { _MainTex (\"Font\", 2D) = \"white\" { } _Color (\"Text\", Color) = (1,1,1,1) }"
    " SubShader { Pass { Cull Off ZTest Always ZWrite Off Lighting Off Blend SrcAlpha OneMinusSrcAlpha"
    " Color [_Color] SetTexture [_MainTex] { combine primary, texture alpha * primary } } } }";

// Fetches the shader first, as the material cannot be asked once it is deleted. The shader was
// made along with the material and is deleted separately. The pointer must not be null.
void DeleteMaterialAndShader(Zorva::Material* material)
{
    Shader* shader = material->GetShader();
    UnpersistAndDeleteObject(material);
    UnpersistAndDeleteObject(shader);
}

TEST_F(GUIPixelTest, TextDrawsItsGlyphBelowTheOriginOnlyWithAMaterial)
{
    GridFontFixture fixture;
    // White with alpha 1 throughout makes each glyph a solid 4 x 4 block, whichever character is
    // drawn.
    std::vector<ColorRGBA> white(64 * 64, ColorRGBA(1, 1, 1, 1));
    fixture.texture.SetPixels(0, 0, 64, 64, white.data(), (int)white.size(), 0);
    fixture.texture.GetSettings().m_FilterMode = kTexFilterNearest;
    fixture.texture.Apply();
    fixture.texture.ApplySettings();
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(kFontShader, 0);
    ASSERT_NE(material, nullptr);

    GameObject* go = world.Make("text", {"Transform", "GUIText"});
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0.5f, 0.5f, 0));
    GUIText* text = go->QueryComponent<GUIText>();
    text->SetFont(&fixture.font);
    text->SetText("A");
    // No default font here: the text's own material, its font's, or none at all.
    struct Case
    {
        bool fontMaterial, textMaterial, drawn;
    } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "font material " << c.fontMaterial << ", text material " << c.textMaterial);
        const float black[4] = {0, 0, 0, 1};
        GetGfxDevice()->Clear(true, true, black, 1.0f);
        // 0 stands for no material. Both IDs are set in each case, so nothing carries over from
        // the one before.
        fixture.font.SetMaterialInstanceID(c.fontMaterial ? material->GetInstanceID() : 0);
        text->SetMaterialInstanceID(c.textMaterial ? material->GetInstanceID() : 0);
        LogCapture log;
        Draw();
        const int on = c.drawn ? 255 : 0;
        // The origin is pixel (32, 32) and the glyph hangs below it, over x 32 to 35 and y 28 to
        // 31. The last two points lie to its right and above it.
        ExpectPixel(33, 29, on, on, on);
        ExpectPixel(35, 30, on, on, on);
        ExpectPixel(38, 29, 0, 0, 0);
        ExpectPixel(33, 34, 0, 0, 0);
    }
    // The font outlives the material, so its reference is dropped before the material is deleted.
    fixture.font.SetMaterialInstanceID(0);
    DeleteMaterialAndShader(material);
}

// GUI drawing with a material goes through every pass of it: two additive passes of a quarter
// of a colour each give half of it.
const char kTwoQuarterPasses[] =
    "Shader \"Quarters\" { Properties { _MainTex (\"Base\", 2D) = \"white\" { } _Tint (\"Tint\", Color) = (1,1,1,1) }"
    " SubShader { Pass { Cull Off ZTest Always ZWrite Off Blend One One Color [_Tint] SetTexture [_MainTex] {"
    " combine primary } } Pass { Cull Off ZTest Always ZWrite Off Blend One One Color [_Tint] SetTexture [_MainTex]"
    " { combine primary } } } }";

// Returns null when no material can be made from the shader text; callers assert on that and later
// delete the result with DeleteMaterialAndShader.
Zorva::Material* MakeQuarterMaterial(const ColorRGBA& tint)
{
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(kTwoQuarterPasses, 0);
    if (material != nullptr)
        material->SetColor(FastPropertyName("_Tint"), tint);
    return material;
}

TEST_F(GUIPixelTest, TextWithAMaterialDrawsItsGlyphsOncePerPass)
{
    GridFontFixture fixture;
    Zorva::Material* material = MakeQuarterMaterial(ColorRGBA(0.0f, 0.25f, 0.0f, 1.0f));
    ASSERT_NE(material, nullptr);
    GameObject* go = world.Make("text", {"Transform", "GUIText"});
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0.5f, 0.5f, 0));
    GUIText* text = go->QueryComponent<GUIText>();
    text->SetFont(&fixture.font);
    text->SetMaterialInstanceID(material->GetInstanceID());
    text->SetText("A");
    Draw();
    // 0.25 + 0.25 = 0.5, about 128 of 255; a single pass would leave 64. Both passes output the
    // tint alone, so the contents of the font texture do not matter.
    ExpectPixel(33, 29, 0, 128, 0);
    ExpectPixel(38, 29, 0, 0, 0);
    DeleteMaterialAndShader(material);
}

TEST_F(GUIPixelTest, DrawGUITextureWithAMaterialDrawsOncePerPassAndKeepsTheTexture)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(4, 4, kTexFormatARGB32, false, 1));
    Zorva::Material* material = MakeQuarterMaterial(ColorRGBA(0.0f, 0.0f, 0.25f, 1.0f));
    ASSERT_NE(material, nullptr);
    GfxDevice& device = *GetGfxDevice();
    device.PushMatrices();
    LoadPixelMatrix(Rectf(0, 0, kSize, kSize), device, true, true);
    // The left half of the screen, in GUI coordinates.
    DrawGUITexture(Rectf(0, 0, kSize / 2, kSize), &texture, material);
    device.PopMatrices();
    ExpectPixel(16, 32, 0, 0, 128);
    ExpectPixel(48, 32, 0, 0, 0);
    // The draw leaves its texture set on the material. The material is deleted below while that
    // texture is still alive.
    EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), &texture);
    DeleteMaterialAndShader(material);
}

TEST_F(GUIPixelTest, OverlongTextIsCutWithOneReport)
{
    GridFontFixture fixture;
    Zorva::Material* material = Zorva::Material::CreateMaterialFromShaderText(kFontShader, 0);
    ASSERT_NE(material, nullptr);
    fixture.font.SetMaterialInstanceID(material->GetInstanceID());
    GameObject* go = world.Make("text", {"Transform", "GUIText"});
    GUIText* text = go->QueryComponent<GUIText>();
    text->SetFont(&fixture.font);
    text->SetText(std::string(20000, 'A'));
    LogCapture log;
    // Drawn twice with the text unchanged: the report must come once, not once per draw.
    Draw();
    Draw();
    EXPECT_EQ(log.Count("is cut"), 1u);
    fixture.font.SetMaterialInstanceID(0);
    DeleteMaterialAndShader(material);
}

TEST_F(GUITest, TextureSheetFollowsSettersNotResets)
{
    Texture2D padded;
    ASSERT_TRUE(padded.InitTexture(100, 50, kTexFormatARGB32, false, 1));
    GUITexture* element = MakeTexture("t", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), Rectf());
    element->SetTexture(&padded);
    // 100 x 50 is padded to the next powers of two, 128 x 64, and the scale is the used share,
    // 0.78125 both ways.
    EXPECT_FLOAT_EQ(element->GetUVScale().x, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(element->GetUVScale().y, 50.0f / 64.0f);

    element->SetColor(ColorRGBA(1, 0, 0, 1));
    EXPECT_EQ(element->GetDrawnColor().r, 1.0f);
    // Resetting changes the stored colour at once but not the one used for drawing, which the
    // setter above did update.
    element->ResetToDefaults();
    EXPECT_EQ(element->GetColor().r, 0.5f);
    EXPECT_EQ(element->GetDrawnColor().r, 1.0f) << "the drawn colour waits for the next build";

    LogCapture log;
    DrawGUITexture(Rectf(0, 0, 10, 10), nullptr, nullptr);
    EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null"));
}

TEST_F(GUITest, TextStoredFormRoundTripsAndOldLineSpacingUpgrades)
{
    GridFontFixture fixture;
    GameObject* go = world.Make("text", {"Transform", "GUIText"});
    GUIText* text = go->QueryComponent<GUIText>();
    text->SetText("Hello");
    text->SetAnchor(4);
    text->SetAlignment(2);
    text->SetPixelOffset(Vector2f(3, -4));
    // The stored 0 makes the upgrade visible: read as version 2 data with a font spacing of 16 it
    // becomes 1, read as current data it stays 0.
    text->SetLineSpacing(0.0f);
    text->SetTabSize(8.0f);
    text->SetFont(&fixture.font);
    text->SetPixelCorrect(true);
    // Tree and bytes are taken once, from the current layout. The cases put an older version
    // number on a copy of the tree, so the fields are the same in each and only the upgrade
    // differs.
    TypeTree tree;
    BuildClassTypeTree(*text, tree, 0);
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*text, bytes, 0);

    struct Case
    {
        int version;
        float fontSpacing;
        float wantSpacing;
        bool wantPixelCorrect;
    } cases[] = {
        {3, 16.0f, 0.0f, true},  // current data stays as read
        {2, 16.0f, 1.0f, true},  // (16 + 0) / 16
        {1, 16.0f, 1.0f, false}, // version 1 also leaves pixel-correct mode
        {2, 0.0f, 0.0f, true},   // a font without line height: nothing to divide by
    };
    for (const Case& c : cases)
    {
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(c.version);
            SCOPED_TRACE(swapped);
            fixture.font.SetLineSpacing(c.fontSpacing);
            TypeTree stored = tree;
            stored.m_Version = c.version;
            // Swapping works in place, so each round starts from a fresh copy. The swap follows
            // the type tree through the data, and the flag given on loading tells the reader to
            // swap back.
            std::vector<UInt8> data = bytes;
            if (swapped)
            {
                SInt32 position = 0;
                SwapNativeToOtherByTypeTree(stored, data.data(), (SInt32)data.size(), position);
            }
            GameObject* readGo = world.Make("read", {"Transform", "GUIText"});
            GUIText* read = readGo->QueryComponent<GUIText>();
            LoadObjectFromBytesByName(*read, data, stored, swapped ? kSwapEndianess : 0);
            EXPECT_EQ(read->GetText(), "Hello");
            EXPECT_EQ(read->GetAnchor(), 4);
            EXPECT_EQ(read->GetAlignment(), 2);
            EXPECT_EQ(read->GetPixelOffset().y, -4.0f);
            EXPECT_EQ(read->GetTabSize(), 8.0f);
            EXPECT_EQ(read->GetFont(), &fixture.font);
            EXPECT_FLOAT_EQ(read->GetLineSpacing(), c.wantSpacing);
            EXPECT_EQ(read->GetPixelCorrect(), c.wantPixelCorrect);
        }
    }
}

TEST_F(GUITest, TextureStoredFormRoundTripsInBothByteOrders)
{
    Texture2D texture;
    ASSERT_TRUE(texture.InitTexture(4, 4, kTexFormatARGB32, false, 1));
    GUITexture* source = MakeTexture("t", Vector3f(0, 0, 0), Vector3f(1, 1, 1), Rectf(1, 2, 3, 4));
    source->SetTexture(&texture);
    source->SetColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    // Four different widths, so a mix-up of two sides changes the bytes compared at the end.
    source->SetBorders(5, 6, 7, 8);
    TypeTree tree;
    BuildClassTypeTree(*source, tree, 0);
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*source, bytes, 0);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> data = bytes;
        if (swapped)
        {
            SInt32 position = 0;
            SwapNativeToOtherByTypeTree(tree, data.data(), (SInt32)data.size(), position);
        }
        GUITexture* read = MakeTexture("r", Vector3f(0, 0, 0), Vector3f(1, 1, 1), Rectf());
        LoadObjectFromBytesByName(*read, data, tree, swapped ? kSwapEndianess : 0);
        read->OnAfterLoad(1);
        EXPECT_EQ(read->GetTexture(), &texture);
        EXPECT_EQ(read->GetDrawnColor().b, 0.3f);
        EXPECT_EQ(read->GetPixelInset().height, 4.0f);
        // Everything else, the borders in their order, comes back byte for byte.
        std::vector<UInt8> again;
        // Saved in native order in both rounds, so the result can be compared with the original
        // bytes even after a swapped load.
        SaveObjectToBytes(*read, again, 0);
        EXPECT_EQ(again, bytes);
    }
}

TEST_F(GUIPixelTest, LocalZOrdersTheDrawAndTheCullingMaskFiltersIt)
{
    Texture2D red, green;
    for (Texture2D* t : {&red, &green})
        ASSERT_TRUE(t->InitTexture(1, 1, kTexFormatARGB32, false, 1));
    const ColorRGBA r(1, 0, 0, 1), g(0, 1, 0, 1);
    red.SetPixels(0, 0, 1, 1, &r, 1, 0);
    green.SetPixels(0, 0, 1, 1, &g, 1, 0);
    red.Apply();
    green.Apply();

    // The green element sits at local z 5 under a parent that brings it to world z 0.
    GUITexture* below = MakeTexture("red", Vector3f(0.5f, 0.5f, 3), Vector3f(1, 1, 1), Rectf());
    below->SetTexture(&red);
    GUITexture* above = MakeTexture("green", Vector3f(0, 0, 0), Vector3f(1, 1, 1), Rectf());
    above->SetTexture(&green);
    GameObject* parent = world.Make("parent", {"Transform"});
    // Green ends up at world z 5 - 5 = 0 against 3 for red. Sorting by world z would put red on
    // top; by local z, 5 against 3, green is drawn last.
    parent->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -5));
    Transform* t = above->GetGameObject()->QueryComponent<Transform>();
    t->SetParent(parent->QueryComponent<Transform>(), 0);
    // Set after SetParent so that these local values stand, whatever parenting did to them.
    t->SetLocalPosition(Vector3f(0.5f, 0.5f, 5));
    Draw();
    ExpectPixel(32, 32, 0, 255, 0);

    above->GetGameObject()->SetLayer(4);
    // There is no clear in between: red fills the whole window and covers the green left from the
    // first draw.
    camera->SetCullingMask(~(1u << 4));
    Draw();
    ExpectPixel(32, 32, 255, 0, 0);
}
