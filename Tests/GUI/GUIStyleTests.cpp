// GUI styles: the drawn rectangle, the state drawn, measuring, the style table, the event
// queue of the dispatcher, and clipping on the batch player's EGL context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Misc/GuiManager.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GUI/GUITestSupport.h"

namespace
{
using guitest::TestFont;

TEST(GUIStyleRecord, TheDrawnRectangleHasWholeEdgesAndFixedSizes)
{
    GUIStyle style;
    const Rectf r = style.GetDrawnRect(Rectf(10.4f, 20.6f, 99.5f, 30.2f));
    EXPECT_EQ(r.x, 10.0f);
    EXPECT_EQ(r.y, 21.0f);
    EXPECT_EQ(r.width, 100.0f);
    EXPECT_EQ(r.height, 30.0f);
    style.fixedWidth = 50.0f;
    EXPECT_EQ(style.GetDrawnRect(Rectf(10.4f, 20.6f, 99.5f, 30.2f)).width, 50.0f);
}

TEST(GUIStyleRecord, TheStateDrawnNeedsABackground)
{
    TestFont font; // its texture serves as a background
    const SInt32 texture = font.GetTexture()->GetInstanceID();
    struct Case
    {
        std::vector<int> withBackground;
        bool hover, active, on, focus, enabled;
        int want;
    } cases[] = {
        {{GUIStyle::kNormal, GUIStyle::kHover}, true, false, false, false, true, GUIStyle::kHover},
        {{GUIStyle::kNormal}, true, false, false, false, true, GUIStyle::kNormal},
        {{GUIStyle::kNormal, GUIStyle::kHover, GUIStyle::kActive}, true, true, false, false, true, GUIStyle::kActive},
        // On, with focus and no on-focused background: on-hover, even without the pointer.
        {{GUIStyle::kOnNormal, GUIStyle::kOnHover}, false, false, true, true, true, GUIStyle::kOnHover},
        {{GUIStyle::kNormal, GUIStyle::kHover, GUIStyle::kActive}, true, true, false, false, false, GUIStyle::kNormal},
        {{GUIStyle::kNormal, GUIStyle::kOnHover}, true, false, true, false, false, GUIStyle::kNormal},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
    {
        const Case& c = cases[i];
        GUIStyle style;
        for (int state : c.withBackground)
            style.states[state].background = texture;
        SetGUIEnabled(c.enabled);
        EXPECT_EQ(style.GetStyleState(c.hover, c.active, c.on, c.focus), c.want) << "case " << i;
    }
    SetGUIEnabled(true);
}

TEST(GUIStyleRecord, MeasuringAddsPaddingToTheText)
{
    TestFont font;
    GUIStyle style;
    style.font = font.Get()->GetInstanceID();
    style.padding = GUIRectOffset{3, 5, 2, 4};
    style.wordWrap = true;
    float minWidth = 0, maxWidth = 0;
    style.CalcMinMaxWidth(UTF16String("aaaaaaaaaaaaaaaaaaaa"), nullptr, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 32.0f + 8.0f);
    EXPECT_EQ(maxWidth, 200.0f + 8.0f);
    const Vector2f empty = style.CalcSize(UTF16String(""), nullptr);
    EXPECT_EQ(empty.y, guitest::kLineSpacing + 6.0f);
    // A 40-pixel text centred in a 100 x 20 content rectangle starts 30 pixels in.
    style.alignment = 4;
    style.wordWrap = false;
    style.padding = GUIRectOffset{4, 4, 4, 4};
    const Vector2f caret = style.GetCursorPixelPosition(Rectf(0, 0, 108, 28), UTF16String("aaaa"), nullptr, 0);
    EXPECT_EQ(caret.x, 34.0f);
    EXPECT_EQ(caret.y, 9.0f);
    ClearCachedTextMeshes();
}

TEST(GUIStyleTable, HandlesFindOnlyLiveRecords)
{
    const size_t before = GetGUIStyleRecordCount();
    const UInt32 a = CreateGUIStyleRecord();
    const UInt32 b = CreateGUIStyleRecord();
    ASSERT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(GetGUIStyleRecord(a), nullptr);
    EXPECT_EQ(GetGUIStyleRecord(a)->states[GUIStyle::kNormal].textColor.a, 1.0f);
    DestroyGUIStyleRecord(a);
    EXPECT_EQ(GetGUIStyleRecord(a), nullptr);
    const UInt32 c = CreateGUIStyleRecord(); // reuses a's slot
    EXPECT_EQ(GetGUIStyleRecord(a), nullptr) << "a stale handle never reaches the slot's next record";
    EXPECT_NE(GetGUIStyleRecord(c), nullptr);
    for (UInt32 bogus : {0u, 0xFFFFFFFFu, 12345u})
        EXPECT_EQ(GetGUIStyleRecord(bogus), nullptr);
    DestroyGUIStyleRecord(a); // twice: nothing
    DestroyGUIStyleRecord(b);
    DestroyGUIStyleRecord(c);
    EXPECT_EQ(GetGUIStyleRecordCount(), before);
}

TEST(GUIState, ColoursBecomeTheShaderGlobals)
{
    UpdateGUIColors(ColorRGBA(1, 0.5f, 1, 0.5f), ColorRGBA(0.5f, 1, 1, 1), ColorRGBA(1, 1, 0, 1));
    EXPECT_EQ(GetGUIColor().g, 0.5f);
    EXPECT_EQ(GetGUIBackgroundColor().r, 0.5f);
    EXPECT_EQ(GetGUIContentColor().b, 0.0f);
    EXPECT_EQ(GetCursorFlashSpeed(), 2.0f);
    UpdateGUIColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1));
}

TEST(GUIEventQueue, IgnoredEventsStayOutAndReplayNeedsTheRecord)
{
    GuiManager gui;
    EXPECT_EQ(gui.GetLastQueuedEvent(), InputEvent(InputEvent::kMouseDown)) << "all zero before any event";
    gui.QueueEvent(InputEvent(InputEvent::kIgnore));
    EXPECT_EQ(gui.GetQueuedEventCount(), 0u);
    EXPECT_EQ(gui.GetLastQueuedEvent(), InputEvent(InputEvent::kMouseDown));
    const InputEvent down = InputEvent::MakeMouseEvent(InputEvent::kMouseDown, 3, 4, 0, 0, 1, 2, 0);
    gui.QueueEvent(down);
    EXPECT_EQ(gui.GetLastQueuedEvent(), down);

    // A frame without the word: reported, and the queued events stay.
    std::stringstream damaged("Input\n0\n");
    {
        LogCapture log;
        EXPECT_FALSE(gui.ReadEvents(damaged));
        EXPECT_NE(log.Text().find("Error reading reproduce log"), std::string::npos);
    }
    EXPECT_EQ(gui.GetQueuedEventCount(), 1u);

    // With no GUI behaviour the events are dropped and the mouse counts as unused.
    gui.SetMouseUsed(true);
    gui.SendQueuedEvents();
    EXPECT_EQ(gui.GetQueuedEventCount(), 0u);
    EXPECT_FALSE(gui.GetMouseUsed());
}

// ---- Clipping, on the driver ----

class GUIClipPixels : public ::testing::Test
{
protected:
    static const int kSize = 64;

    void SetUp() override
    {
        ASSERT_TRUE(guitest::StartGUIPixelDevice<kSize>());
        GfxDevice& device = *GetGfxDevice();
        device.SetViewport(0, 0, kSize, kSize);
        const float black[4] = {0, 0, 0, 1};
        device.Clear(true, true, black, 1.0f);
        LoadGUIPixelMatrix(0, kSize, kSize, 0, Matrix4x4f::identity);
        m_Font.reset(new TestFont());
        m_Font->GetTexture()->Apply();
    }
    void TearDown() override
    {
        m_Font.reset();
        guitest::StopGUIPixelDevice();
    }
    // Red at a point in GUI pixels (y down).
    static int Red(int x, int y)
    {
        unsigned char rgba[4] = {};
        gGL.glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }

    // (r, g, b) at a point in GUI pixels.
    static std::array<int, 3> Rgb(int x, int y)
    {
        unsigned char rgba[4] = {};
        gGL.glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    void Clear()
    {
        const float black[4] = {0, 0, 0, 1};
        GetGfxDevice()->Clear(true, true, black, 1.0f);
    }
    // A white square texture, uploaded.
    static Texture2D* WhiteTexture(int size)
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateInstanceOfClass(Texture2D::kClassID));
        texture->InitTexture(size, size, kTexFormatARGB32, false, 1);
        std::vector<ColorRGBA> white((size_t)size * size, ColorRGBA(1, 1, 1, 1));
        texture->SetPixels(0, 0, size, size, white.data(), size * size, 0);
        texture->Apply();
        return texture;
    }

    std::unique_ptr<TestFont> m_Font;
};

// What a probe expects at its point.
enum Seen
{
    kBlack,
    kWhite, // the image
    kRed,
    kGreen, // the text
    kBlue,
};

std::string SeenAt(const std::array<int, 3>& c)
{
    auto on = [](int v) { return v > 200; };
    auto off = [](int v) { return v < 50; };
    const char* name = "other";
    if (on(c[0]) && on(c[1]) && on(c[2]))
        name = "white";
    else if (on(c[0]) && off(c[1]) && off(c[2]))
        name = "red";
    else if (off(c[0]) && on(c[1]) && off(c[2]))
        name = "green";
    else if (off(c[0]) && off(c[1]) && on(c[2]))
        name = "blue";
    else if (off(c[0]) && off(c[1]) && off(c[2]))
        name = "black";
    return name;
}

const char* SeenName(Seen seen)
{
    static const char* const names[] = {"black", "white", "red", "green", "blue"};
    return names[seen];
}

struct Probe
{
    int x, y;
    Seen want;
};

TEST_F(GUIClipPixels, ALabelIsCutAtItsContentAndThePreviousClipComesBack)
{
    GUIStyle style;
    style.font = m_Font->Get()->GetInstanceID();
    style.states[GUIStyle::kNormal].textColor = ColorRGBA(1, 1, 1, 1);
    style.clipping = 1;
    const Rectf outer(0, 0, 60, 64);
    SetGUIClipRect(outer);
    // Ten letters, 100 pixels, in a rect 30 wide.
    style.Draw(Rectf(4, 4, 30, 10), UTF16String("aaaaaaaaaa"), nullptr, false, false, false, false);
    EXPECT_EQ(GetGUIClipRect().x, outer.x);
    EXPECT_EQ(GetGUIClipRect().width, outer.width);
    EXPECT_GT(Red(10, 8), 200);
    EXPECT_GT(Red(33, 8), 200);
    EXPECT_LT(Red(35, 8), 20) << "past the content rectangle";
    // Without content clipping the outer clip is in force again: cut at x 60.
    style.clipping = 0;
    style.Draw(Rectf(4, 30, 30, 10), UTF16String("aaaaaaaaaa"), nullptr, false, false, false, false);
    EXPECT_GT(Red(40, 34), 200);
    EXPECT_GT(Red(59, 34), 200);
    EXPECT_LT(Red(61, 34), 20);
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A GUI matrix turning by an angle about a point and scaling around it.
Matrix4x4f TurnAndScaleAbout(float degrees, float scale, float cx, float cy)
{
    const float a = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = c;
    m.Get(0, 1) = -s;
    m.Get(1, 0) = s;
    m.Get(1, 1) = c;
    m.Get(0, 3) = cx - c * cx + s * cy;
    m.Get(1, 3) = cy - s * cx - c * cy;
    return m;
}

TEST_F(GUIClipPixels, TheClipFollowsTheGUIMatrixTurnedOrScaled)
{
    Texture2D* white = WhiteTexture(4);
    struct Case
    {
        const char* name;
        Matrix4x4f matrix;
        Rectf clip;
        std::vector<Probe> probes; // in window pixels
    } cases[] = {
        // A 20 x 20 square about the centre turned by 45 degrees: a diamond reaching 14 pixels
        // out along the axes. Its bounding box's corners stay clear.
        {"turned", TurnAndScaleAbout(45, 1, 32, 32), Rectf(22, 22, 20, 20),
         {{32, 32, kWhite}, {43, 32, kWhite}, {32, 20, kWhite}, {43, 43, kBlack}, {21, 21, kBlack}, {21, 43, kBlack},
          {48, 32, kBlack}}},
        // Scaled by 2 from the origin: (4, 4, 8, 8) covers window pixels 8 to 23.
        {"scaled", TurnAndScaleAbout(0, 2, 0, 0), Rectf(4, 4, 8, 8),
         {{8, 8, kWhite}, {23, 23, kWhite}, {7, 12, kBlack}, {24, 12, kBlack}, {12, 24, kBlack}}},
    };
    for (const Case& c : cases)
    {
        Clear();
        LoadGUIPixelMatrix(0, kSize, kSize, 0, c.matrix);
        SetGUIClipRect(c.clip);
        DrawGUIClippedTexture(Rectf(-64, -64, 192, 192), white, ColorRGBA(1, 1, 1, 1), 0, 0, 0, 0);
        for (const Probe& p : c.probes)
            EXPECT_EQ(SeenAt(Rgb(p.x, p.y)), SeenName(p.want)) << c.name << " at (" << p.x << ", " << p.y << ")";
    }
    // An empty or unreadable clip rectangle cuts everything; unset, nothing is cut.
    LoadGUIPixelMatrix(0, kSize, kSize, 0, Matrix4x4f::identity);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Whole
    {
        Rectf clip;
        bool set;
        Seen want;
    } wholes[] = {{Rectf(10, 10, 0, 20), true, kBlack},     {Rectf(nan, 0, 64, 64), true, kBlack},
                  {Rectf(0, 0, inf, inf), true, kWhite},     {Rectf(-inf, -inf, inf, inf), true, kBlack},
                  {Rectf(-1e30f, -1e30f, 2e30f, 2e30f), true, kWhite}, {Rectf(0, 0, 0, 0), false, kWhite}};
    for (const Whole& w : wholes)
    {
        Clear();
        SetGUIClipRect(w.clip);
        if (!w.set)
            UnsetGUIClipRect();
        DrawGUIClippedTexture(Rectf(0, 0, 64, 64), white, ColorRGBA(1, 1, 1, 1), 0, 0, 0, 0);
        EXPECT_EQ(SeenAt(Rgb(12, 12)), SeenName(w.want)) << w.clip.x << ", " << w.clip.width << " set " << w.set;
    }
    UnpersistAndDeleteObject(white);
}

// What scripts can hand a style: offsets of 2^30 on every side, and rectangles that are not
// numbers or lie past any screen. Measured as floats and drawn (as nothing) without
// overflowing; a plain draw afterwards is as before.
TEST_F(GUIClipPixels, HugeOffsetsAndUnreadableRectanglesNeitherOverflowNorDraw)
{
    Texture2D* white = WhiteTexture(4);
    const int big = 1 << 30;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    GUIStyle style;
    style.font = m_Font->Get()->GetInstanceID();
    style.states[GUIStyle::kNormal].background = white->GetInstanceID();
    style.states[GUIStyle::kNormal].textColor = ColorRGBA(0, 1, 0, 1);
    style.padding = style.overflow = style.border = style.margin = GUIRectOffset{big, big, big, big};
    style.wordWrap = true;
    style.clipping = 1;
    const UTF16String text("aa a");
    // Both offsets of a side together: 2^31, past any int; the text's few pixels vanish in
    // the float.
    const float twice = 2.0f * (float)big;
    EXPECT_EQ(style.CalcSize(text, white), Vector2f(twice, twice));
    EXPECT_EQ(style.CalcHeight(text, white, 100.0f), twice);
    float minWidth = 0, maxWidth = 0;
    style.CalcMinMaxWidth(text, white, minWidth, maxWidth);
    EXPECT_EQ(minWidth, twice);
    EXPECT_EQ(maxWidth, twice);
    const Rectf rects[] = {Rectf(nan, nan, nan, nan), Rectf(-inf, -inf, inf, inf), Rectf(1e30f, -1e30f, 1e30f, 1e30f)};
    for (const Rectf& r : rects)
    {
        style.Draw(r, text, white, false, false, false, true);
        style.DrawWithTextSelection(r, text, white, false, false, false, true, 1, 3, ColorRGBA(0, 0, 1, 1),
                                    ColorRGBA(1, 0, 0, 1));
        style.GetCursorPixelPosition(r, text, white, 2);
        style.GetCursorStringIndex(r, text, white, Vector2f(r.x, r.y));
    }
    EXPECT_EQ(SeenAt(Rgb(5, 5)), "black");

    GUIStyle plain;
    plain.font = m_Font->Get()->GetInstanceID();
    plain.states[GUIStyle::kNormal].textColor = ColorRGBA(0, 1, 0, 1);
    plain.Draw(Rectf(0, 0, 60, 20), text, nullptr, false, false, false, false);
    EXPECT_EQ(SeenAt(Rgb(5, 5)), "green");
    UnpersistAndDeleteObject(white);
}

// The whole frame, bottom row first.
std::vector<unsigned char> Frame(int size)
{
    std::vector<unsigned char> rgba((size_t)size * size * 4);
    gGL.glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// A repaint's draws are kept back and sent as batches: each case is drawn in turn and then kept
// back, and both must give the same picture with the batches the case expects.
TEST_F(GUIClipPixels, KeptBackDrawsJoinPastOnlyDrawsTheyDoNotOverlapAndGiveThePictureOfDrawingInTurn)
{
    Texture2D* white = WhiteTexture(4);
    GUIStyle label;
    label.font = m_Font->Get()->GetInstanceID();
    label.states[GUIStyle::kNormal].textColor = ColorRGBA(0, 1, 0, 1);
    label.clipping = 1;
    const ColorRGBA red(1, 0, 0, 1), blue(0, 0, 1, 1);
    enum Kind
    {
        kBackground, // the white texture tinted
        kLabel,      // green text, cut at its rectangle
        kClip,       // the clip rectangle set
    };
    struct Step
    {
        Kind kind;
        Rectf rect;
        ColorRGBA tint;
        int letters = 0; // a label's (10 pixels each); 0 for as many as fill its rectangle
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        size_t batches;
        std::vector<Probe> probes;
    } cases[] = {
        // Buttons apart from each other: every background in one batch, every label in another.
        {"grid",
         {{kBackground, Rectf(0, 0, 30, 14), red},
          {kLabel, Rectf(2, 2, 10, 10), red},
          {kBackground, Rectf(32, 0, 30, 14), red},
          {kLabel, Rectf(34, 2, 10, 10), red},
          {kBackground, Rectf(0, 16, 30, 14), red},
          {kLabel, Rectf(2, 18, 10, 10), red}},
         2,
         {{5, 5, kGreen}, {20, 5, kRed}, {37, 5, kGreen}, {50, 10, kRed}, {5, 21, kGreen}, {5, 40, kBlack}}},
        // A background over the label before it cannot join the first background, which the
        // label covers: it would end up under the label.
        {"overlap",
         {{kBackground, Rectf(0, 0, 40, 20), red},
          {kLabel, Rectf(2, 2, 30, 10), red},
          {kBackground, Rectf(10, 0, 10, 20), red},
          {kBackground, Rectf(50, 0, 10, 10), red}},
         3,
         {{5, 5, kGreen}, {15, 5, kRed}, {25, 5, kGreen}, {35, 15, kRed}, {55, 5, kRed}}},
        // Other tints make other batches; a tint comes back to its batch past one it misses.
        {"tints",
         {{kBackground, Rectf(0, 0, 20, 10), red},
          {kBackground, Rectf(30, 0, 20, 10), blue},
          {kBackground, Rectf(0, 20, 20, 10), red}},
         2,
         {{5, 5, kRed}, {35, 5, kBlue}, {5, 25, kRed}}},
        // Clip rectangles cut on the CPU: the second background, cut at x 25, joins the first.
        {"clips",
         {{kBackground, Rectf(0, 0, 20, 10), red},
          {kClip, Rectf(0, 0, 25, 64), red},
          {kBackground, Rectf(0, 20, 40, 10), red}},
         1,
         {{5, 5, kRed}, {20, 25, kRed}, {30, 25, kBlack}}},
        // Labels too long for their buttons, cut at their content: cut, they overlap neither the
        // next button nor each other, and join.
        {"cut labels",
         {{kBackground, Rectf(0, 0, 30, 14), red},
          {kLabel, Rectf(2, 2, 20, 10), red, 5},
          {kBackground, Rectf(32, 0, 30, 14), red},
          {kLabel, Rectf(34, 2, 20, 10), red, 5}},
         2,
         {{15, 5, kGreen}, {25, 5, kRed}, {45, 5, kGreen}, {58, 5, kRed}}},
    };
    for (const Case& c : cases)
    {
        auto draw = [&] {
            UnsetGUIClipRect();
            for (const Step& step : c.steps)
            {
                if (step.kind == kBackground)
                    DrawGUIClippedTexture(step.rect, white, step.tint, 0, 0, 0, 0);
                else if (step.kind == kLabel)
                {
                    const size_t letters = step.letters > 0 ? (size_t)step.letters : (size_t)(step.rect.width / 10);
                    label.Draw(step.rect, UTF16String(std::string(letters, 'a').c_str()), nullptr, false, false,
                               false, false);
                }
                else
                    SetGUIClipRect(step.rect);
            }
        };
        Clear();
        draw();
        EXPECT_EQ(GetPendingGUIDrawBatchCount(), 0u) << c.name << ": outside a repaint every draw goes at once";
        const std::vector<unsigned char> inTurn = Frame(kSize);
        Clear();
        BeginGUIDrawBatch();
        draw();
        EXPECT_EQ(GetPendingGUIDrawBatchCount(), c.batches) << c.name;
        EndGUIDrawBatch();
        EXPECT_EQ(GetPendingGUIDrawBatchCount(), 0u) << c.name;
        EXPECT_TRUE(Frame(kSize) == inTurn) << c.name << ": the batches drew another picture";
        for (const Probe& p : c.probes)
            EXPECT_EQ(SeenAt(Rgb(p.x, p.y)), SeenName(p.want)) << c.name << " at (" << p.x << ", " << p.y << ")";
    }
    UnsetGUIClipRect();
    UnpersistAndDeleteObject(white);
}

// A quad cut at the clip keeps its texture where it was: the texture is cut, not squeezed.
TEST_F(GUIClipPixels, ACutQuadShowsTheTextureWhereTheWholeQuadWouldHave)
{
    // Eight texels across, the left four red, the right four blue: 5 pixels each over 40.
    Texture2D* halves = static_cast<Texture2D*>(Object::CreateInstanceOfClass(Texture2D::kClassID));
    halves->InitTexture(8, 1, kTexFormatARGB32, false, 1);
    std::vector<ColorRGBA> texels(8, ColorRGBA(1, 0, 0, 1));
    std::fill(texels.begin() + 4, texels.end(), ColorRGBA(0, 0, 1, 1));
    halves->SetPixels(0, 0, 8, 1, texels.data(), 8, 0);
    halves->SetFilterMode(kTexFilterNearest);
    halves->Apply();
    SetGUIClipRect(Rectf(0, 0, 30, 64));
    DrawGUIClippedTexture(Rectf(0, 0, 40, 10), halves, ColorRGBA(1, 1, 1, 1), 0, 0, 0, 0);
    EXPECT_EQ(SeenAt(Rgb(17, 5)), "red");
    EXPECT_EQ(SeenAt(Rgb(22, 5)), "blue");
    EXPECT_EQ(SeenAt(Rgb(32, 5)), "black");
    UnsetGUIClipRect();
    UnpersistAndDeleteObject(halves);
}

// Whoever reaches the device next on the drawing thread gets the kept-back draws drawn first: a
// clear after a kept-back draw clears it. Another thread does not send them.
TEST_F(GUIClipPixels, WhoeverUsesTheDeviceNextFindsTheKeptBackDrawsDrawn)
{
    Texture2D* white = WhiteTexture(4);
    BeginGUIDrawBatch();
    DrawGUIClippedTexture(Rectf(0, 0, 32, 32), white, ColorRGBA(1, 0, 0, 1), 0, 0, 0, 0);
    std::thread([] { GetGfxDevice(); }).join();
    EXPECT_EQ(GetPendingGUIDrawBatchCount(), 1u);
    Clear();
    EXPECT_EQ(GetPendingGUIDrawBatchCount(), 0u);
    DrawGUIClippedTexture(Rectf(0, 0, 16, 16), white, ColorRGBA(0, 0, 1, 1), 0, 0, 0, 0);
    EndGUIDrawBatch();
    EXPECT_EQ(SeenAt(Rgb(5, 5)), "blue");
    EXPECT_EQ(SeenAt(Rgb(20, 20)), "black") << "the red square was drawn after the clear";
    UnpersistAndDeleteObject(white);
}

TEST_F(GUIClipPixels, ImagesAndTextArePlacedByImagePositionAndTheImageShrinksToFit)
{
    Texture2D* small = WhiteTexture(16);
    Texture2D* large = WhiteTexture(64);
    struct Case
    {
        int imagePosition;
        Texture2D* image;
        const char* text;
        Rectf rect;
        std::vector<Probe> probes;
    } cases[] = {
        // Left: the 16 x 16 image, then the 20 x 10 text one pixel after it, centred on its height.
        {0, small, "aa", Rectf(0, 0, 60, 40), {{8, 8, kWhite}, {16, 8, kBlack}, {20, 8, kGreen}, {20, 1, kBlack},
                                               {8, 20, kBlack}}},
        // Above: the image centred over the wider text, the text under it.
        {1, small, "aa", Rectf(0, 0, 60, 40), {{1, 8, kBlack}, {10, 8, kWhite}, {5, 20, kGreen}, {5, 30, kBlack}}},
        // Image only: no text at all.
        {2, small, "aa", Rectf(0, 0, 60, 40), {{8, 8, kWhite}, {20, 8, kBlack}, {8, 20, kBlack}}},
        // Text only: no image at all.
        {3, small, "aa", Rectf(0, 0, 60, 40), {{8, 8, kGreen}, {8, 12, kBlack}, {25, 5, kBlack}}},
        // A 64 x 64 image above a line in a 32-wide rectangle shrinks to 32 x 32.
        {1, large, "a", Rectf(0, 0, 32, 100), {{31, 31, kWhite}, {31, 33, kBlack}, {15, 36, kGreen}, {8, 36, kBlack}}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
    {
        const Case& c = cases[i];
        Clear();
        GUIStyle style;
        style.font = m_Font->Get()->GetInstanceID();
        style.states[GUIStyle::kNormal].textColor = ColorRGBA(0, 1, 0, 1);
        style.imagePosition = c.imagePosition;
        style.Draw(c.rect, UTF16String(c.text), c.image, false, false, false, false);
        for (const Probe& p : c.probes)
            EXPECT_EQ(SeenAt(Rgb(p.x, p.y)), SeenName(p.want)) << "case " << i << " at (" << p.x << ", " << p.y << ")";
    }
    UnpersistAndDeleteObject(small);
    UnpersistAndDeleteObject(large);
}

TEST_F(GUIClipPixels, TheCaretAndTheSelectionAreDrawnUnderTheTextWhileFocused)
{
    GUIStyle style;
    style.font = m_Font->Get()->GetInstanceID();
    style.states[GUIStyle::kNormal].textColor = ColorRGBA(0, 1, 0, 1);
    // The caret and the selection are drawn with the built-in white texture, as the player
    // makes it at start.
    InitializeBuiltinTextures();
    ASSERT_NE(GetBuiltinWhiteTexture(), nullptr);
    GetBuiltinWhiteTexture()->Apply();
    const UTF16String text("aaa\naaa\naaa");
    const ColorRGBA blue(0, 0, 1, 1), red(1, 0, 0, 1);
    const Rectf rect(0, 0, 60, 40);

    // From the middle of line 1 to the start of line 3: the rest of line 1 (to the right edge),
    // line 2 in full, and nothing on line 3.
    style.DrawWithTextSelection(rect, text, nullptr, false, false, false, true, 1, 8, blue, red);
    const Probe selection[] = {{5, 5, kGreen},  {15, 5, kGreen}, {45, 5, kRed},    {59, 5, kRed},  {61, 5, kBlack},
                               {5, 15, kGreen}, {45, 15, kRed},  {45, 25, kBlack}, {5, 25, kGreen}, {5, 35, kBlack}};
    for (const Probe& p : selection)
        EXPECT_EQ(SeenAt(Rgb(p.x, p.y)), SeenName(p.want)) << "selection at (" << p.x << ", " << p.y << ")";

    // The caret: one pixel wide, one line high, after the space that ends line 1 (where no glyph
    // covers it); only with the keyboard focus and while the GUI is enabled.
    struct Case
    {
        bool focus, enabled;
        Seen caret;
    } cases[] = {{true, true, kBlue}, {false, true, kBlack}, {true, false, kBlack}};
    for (const Case& c : cases)
    {
        Clear();
        SetGUIEnabled(c.enabled);
        style.DrawWithTextSelection(rect, UTF16String("aaa \naaa"), nullptr, false, false, false, c.focus, 4, 4, blue,
                                    red);
        SetGUIEnabled(true);
        EXPECT_EQ(SeenAt(Rgb(34, 5)), SeenName(c.caret)) << "focus " << c.focus << ", enabled " << c.enabled;
        EXPECT_EQ(SeenAt(Rgb(35, 5)), "black");
        EXPECT_EQ(SeenAt(Rgb(34, 12)), "black");
    }

    // A caret past the content rectangle of a clipping style is cut away with the text, and
    // the clip in force before is back afterwards.
    const Rectf outer(0, 0, 64, 64);
    for (int clipping : {0, 1})
    {
        Clear();
        SetGUIClipRect(outer);
        GUIStyle narrow = style;
        narrow.clipping = clipping;
        narrow.DrawWithTextSelection(Rectf(0, 0, 30, 10), UTF16String("aaaa "), nullptr, false, false, false, true,
                                     5, 5, blue, red);
        EXPECT_EQ(SeenAt(Rgb(44, 5)), clipping != 0 ? "black" : "blue") << "clipping " << clipping;
        EXPECT_EQ(SeenAt(Rgb(38, 5)), clipping != 0 ? "black" : "green") << "clipping " << clipping;
        EXPECT_EQ(GetGUIClipRect(), outer);
    }
}

TEST_F(GUIClipPixels, AStyleWithoutAFontKeepsTheDefaultItDrewWithAndAFontWithoutTextureIsReported)
{
    GUIStyle style;
    style.states[GUIStyle::kNormal].textColor = ColorRGBA(1, 1, 1, 1);
    SetDefaultGUIFont(m_Font->Get());
    style.Draw(Rectf(0, 0, 60, 20), UTF16String("aa"), nullptr, false, false, false, false);
    EXPECT_EQ(style.font, m_Font->Get()->GetInstanceID());
    EXPECT_GT(Red(5, 5), 200);

    TestFont bare;
    bare.Get()->SetTextureInstanceID(0);
    SetDefaultGUIFont(bare.Get());
    Clear();
    GUIStyle other;
    other.states[GUIStyle::kNormal].textColor = ColorRGBA(1, 1, 1, 1);
    {
        LogCapture log;
        other.Draw(Rectf(0, 0, 60, 20), UTF16String("aa"), nullptr, false, false, false, false);
        EXPECT_NE(log.Text().find("Couldn't load default font or font material!"), std::string::npos);
    }
    EXPECT_EQ(other.font, 0);
    EXPECT_LT(Red(5, 5), 20);
    SetDefaultGUIFont(nullptr);
}
} // namespace
