/*
 * Checks that the GL device sends a state change only when its cache says the driver does not
 * already hold it. Each device test calls setters on the device from the fixture, takes the GL
 * calls that the recording function table collected, and compares them with expected call texts in
 * order. Invalidation is the turning point throughout: it makes cached values unknown, so the same
 * request has to reach GL again. Invalidation sends calls of its own, so the recording is usually
 * cleared after it and before the step under test. The remaining tests cover GL error reporting,
 * the draw statistics, and what a context switch does to the device's cache.
 */
#include <algorithm>
#include <functional>

#include "Runtime/GfxDevice/GLContext.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
// What the device sends when it forgets its state, with every capability of the fixture.
CallList InvalidationCalls(unsigned frontFace)
{
    // The tests compare this as a whole or as the tail of a longer recording, so the order of the
    // entries matters as much as their content. The front face is the one value that depends on
    // the device, because the three flags behind it survive invalidation: GL_CW with none of them
    // set, GL_CCW with one.
    return {GLCallText("glUseProgramObjectARB", 0u),
            GLCallText("glDisable", GL_VERTEX_PROGRAM_ARB),
            GLCallText("glDisable", GL_FRAGMENT_PROGRAM_ARB),
            GLCallText("glHint", GL_FOG_HINT, GL_NICEST),
            GLCallText("glLightModelf", GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f),
            GLCallText("glFogf", GL_FOG_DENSITY, 0.0f),
            GLCallText("glDisable", GL_FOG),
            GLCallText("glFrontFace", frontFace),
            GLCallText("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 0u),
            GLCallText("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 0u)};
}
} // namespace

// Every cached setter: its first request reaches GL, the same request again does not, and
// after invalidation the same request reaches GL again with the same calls.
TEST_F(RecordingDeviceTest, CachedSettersReachGLOnceAndAgainAfterInvalidation)
{
    // One row is one request and the exact calls it must produce from an unknown state. The
    // request is a function so that the loop can issue it three times without knowing which setter
    // it uses.
    struct Case
    {
        const char* name;
        std::function<void(GfxDevice&)> set;
        CallList calls;
    };
    const Case cases[] = {
        {"depth", [](GfxDevice& d) { d.SetDepthState(kFuncLEqual, kDepthWriteOn); },
         {GLCallText("glDepthFunc", GL_LEQUAL), GLCallText("glEnable", GL_DEPTH_TEST), GLCallText("glDepthMask", 1)}},
        {"depth off, variable write off",
         [](GfxDevice& d) {
             // A variable depth write is resolved through this setting when the depth state is
             // set, so it has to come first: false here turns kDepthWriteVariable into glDepthMask
             // 0. The pair is repeated as a unit, so the repeat must also stay silent.
             d.SetVariableDepthWrite(false);
             d.SetDepthState(kFuncDisabled, kDepthWriteVariable);
         },
         {GLCallText("glDisable", GL_DEPTH_TEST), GLCallText("glDepthMask", 0)}},
        {"blend", [](GfxDevice& d) { d.SetBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha); },
         {GLCallText("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), GLCallText("glEnable", GL_BLEND)}},
        {"blend off", [](GfxDevice& d) { d.SetBlendFunc(kBlendOne, kBlendZero); }, {GLCallText("glDisable", GL_BLEND)}},
        {"blend colour", [](GfxDevice& d) { d.SetBlendColor(kRed); }, {GLCallText("glBlendColor", 1.f, 0.f, 0.f, 1.f)}},
        {"alpha test", [](GfxDevice& d) { d.SetAlphaTest(kFuncGreater, 0.5f, true); },
         {GLCallText("glAlphaFunc", GL_GREATER, 0.5f), GLCallText("glEnable", GL_ALPHA_TEST),
          GLCallText("glEnable", GL_SAMPLE_ALPHA_TO_COVERAGE_ARB)}},
        {"cull back", [](GfxDevice& d) { d.SetCullMode(kCullBack); },
         {GLCallText("glCullFace", GL_BACK), GLCallText("glEnable", GL_CULL_FACE)}},
        {"colour mask", [](GfxDevice& d) { d.SetColorMask(kColorWriteR | kColorWriteA); },
         {GLCallText("glColorMask", 1, 0, 0, 1)}},
        {"polygon offset", [](GfxDevice& d) { d.SetPolygonOffset(1.0f, 2.0f); },
         {GLCallText("glPolygonOffset", 1.0f, 2.0f), GLCallText("glEnable", GL_POLYGON_OFFSET_FILL)}},
        {"scissor", [](GfxDevice& d) { d.SetScissorEnabled(true); }, {GLCallText("glEnable", GL_SCISSOR_TEST)}},
        {"scissor rectangle", [](GfxDevice& d) { d.SetScissorRect(5, 6, 7, 8); }, {GLCallText("glScissor", 5, 6, 7, 8)}},
        {"viewport", [](GfxDevice& d) { d.SetViewport(1, 2, 30, 40); }, {GLCallText("glViewport", 1, 2, 30, 40)}},
        {"colour without colour material",
         [](GfxDevice& d) {
             // Colour material goes off first because with it on the device sends the vertex
             // colour on every request, and the check that a repeat sends nothing would fail.
             d.SetColorMaterial(kColorMatDisabled);
             d.SetColor(kRed);
         },
         {GLCallText("glDisable", GL_COLOR_MATERIAL), GLCallText("glColor4fv", std::vector<float>{1, 0, 0, 1})}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from an unknown state makes each row independent of the rows before it. The
        // recording is cleared next so that the invalidation's own calls do not end up in the
        // row's result.
        Device().InvalidateState();
        m_GL.Clear();
        c.set(Device());
        EXPECT_EQ(TakeCalls(), c.calls);
        // Taking the calls above also emptied the recording, so whatever is recorded now comes
        // from this repeat alone.
        c.set(Device());
        EXPECT_EQ(Recorded(), CallList{});
        // The request is the same as the two before it, so only the forgotten cache can explain
        // its calls coming back.
        Device().InvalidateState();
        m_GL.Clear();
        c.set(Device());
        EXPECT_EQ(TakeCalls(), c.calls);
    }
}

// Covers the two inputs of the invalidation sequence, the front-face flags and the capabilities.
// With one flag set the face is GL_CCW, and the flag itself must still be set afterwards, since it
// describes how the scene is drawn and not what the driver holds.
TEST_F(RecordingDeviceTest, InvalidationSwitchesProgramsAndFogOffAndKeepsTheFrontFaceFlags)
{
    Device().SetOddNegativeScale(true);
    m_GL.Clear();
    Device().InvalidateState();
    EXPECT_EQ(TakeCalls(), InvalidationCalls(GL_CCW));
    EXPECT_TRUE(Device().GetState().oddNegativeScale);

    // Without programs or buffer objects nothing of theirs is touched.
    GraphicsCaps& caps = GetGraphicsCaps();
    // These four capabilities guard five of the ten invalidation calls: the GLSL unbind, the two
    // program disables and the two buffer unbinds. The five fixed-function calls that remain must
    // keep their order.
    caps.hasGLSL = caps.hasVertexPrograms = caps.hasFragmentPrograms = caps.hasVBO = false;
    Device().SetOddNegativeScale(false);
    m_GL.Clear();
    Device().InvalidateState();
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glHint", GL_FOG_HINT, GL_NICEST),
                                     GLCallText("glLightModelf", GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f),
                                     GLCallText("glFogf", GL_FOG_DENSITY, 0.0f), GLCallText("glDisable", GL_FOG),
                                     GLCallText("glFrontFace", GL_CW)}));
}

// Follows one cache through a sequence of blend requests, so each expectation depends on what the
// steps before it left behind.
TEST_F(RecordingDeviceTest, BlendingOneZeroIsOffAndVariableFactorsFollowTheirSetting)
{
    // Source times one plus destination times zero is just the source, so the device turns
    // blending off and does not send the factors at all.
    Device().SetBlendFunc(kBlendOne, kBlendZero);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glDisable", GL_BLEND)});
    Device().SetBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                                     GLCallText("glEnable", GL_BLEND)}));
    // A different pair while blending is on: only the factors change.
    Device().SetBlendFunc(kBlendOne, kBlendOne);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glBlendFunc", GL_ONE, GL_ONE)});

    // The variable factors start as One, Zero: blending off.
    Device().SetBlendFunc(kBlendVariableSource, kBlendVariableDestination);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glDisable", GL_BLEND)});
    // Changing what the variable factors stand for sends nothing by itself. The new values take
    // effect when a blend function that names them is requested again.
    Device().SetVariableBlendFactors(kBlendOne, kBlendOne);
    EXPECT_TRUE(Recorded().empty());
    Device().SetBlendFunc(kBlendVariableSource, kBlendVariableDestination);
    // The factors now resolve to One, One, which GL still holds from the request before blending
    // went off. Only the enable is missing, which shows that switching blending off keeps the
    // cached factors.
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glEnable", GL_BLEND)});
}

// A request the hardware cannot serve must not be cached as if it had been sent, or it would be
// dropped as redundant later.
TEST_F(RecordingDeviceTest, UnsupportedFeaturesAreIgnoredAndLeaveTheCache)
{
    GetGraphicsCaps().hasBlendColor = false;
    GetGraphicsCaps().hasMultiSample = false;
    Device().SetBlendColor(kBlue);
    Device().SetAlphaTest(kFuncDisabled, 0.0f, true);
    // The alpha test half of the call still works without multisampling. The coverage request in
    // its last argument is what gets ignored.
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glDisable", GL_ALPHA_TEST)});
    // Minus one is the unknown marker. Component 2 of kBlue is 1, so a cached colour would show up
    // here.
    EXPECT_EQ(Device().GetState().blendColor[2], -1.0f);
    EXPECT_EQ(Device().GetState().alphaToMask, -1);
}

TEST_F(RecordingDeviceTest, UnknownCullModeIsOnlyCached)
{
    // No GL face belongs to the value 7, so nothing is sent. The request for no culling that
    // follows must still reach GL, which means that 7 was not taken for that mode.
    Device().SetCullMode(7);
    EXPECT_TRUE(Recorded().empty());
    Device().SetCullMode(kCullOff);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glDisable", GL_CULL_FACE)});
}

// Each of the three flags mirrors the winding once, so two of them cancel out. An odd number of
// set flags gives GL_CCW and an even number gives GL_CW: odd and revert together give GL_CW, all
// three give GL_CCW.
TEST_F(RecordingDeviceTest, FrontFaceFollowsTheParityOfThreeFlags)
{
    struct Case
    {
        bool odd, revert, invert;
        GLenum face;
    };
    // The table holds all eight combinations of the flags.
    const Case cases[] = {{false, false, false, GL_CW}, {true, false, false, GL_CCW}, {false, true, false, GL_CCW},
                          {false, false, true, GL_CCW}, {true, true, false, GL_CW},   {true, false, true, GL_CW},
                          {false, true, true, GL_CW},   {true, true, true, GL_CCW}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.odd << c.revert << c.invert);
        Device().SetOddNegativeScale(c.odd);
        Device().SetRevertBackfacing(c.revert);
        Device().SetInvertProjectionMatrix(c.invert);
        EXPECT_EQ(Device().GetState().FrontFace(), c.face);
        // The flags are set one at a time, so the face can change more than once on the way from
        // row to row. Going from the second row to the third, clearing the first flag gives GL_CW
        // and setting the second gives GL_CCW again. Only the last call has to match the row, and
        // a row that changes no flag sends nothing.
        const CallList calls = TakeCalls();
        if (!calls.empty())
        {
            EXPECT_EQ(calls.back(), GLCallText("glFrontFace", c.face));
        }
    }
    // A flag set to the value it has changes nothing.
    Device().SetInvertProjectionMatrix(true);
    // The last row left this flag set, so this request repeats the cached value.
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(Device().GetInvertProjectionMatrix());
}

// The device adds the bias to the requested offset and works with the sum, for the values it sends
// as well as for the choice between enable and disable.
TEST_F(RecordingDeviceTest, PolygonOffsetAddsTheBiasesAndZeroSwitchesFillOffsetOff)
{
    Device().SetPolygonOffset(0.0f, 0.0f);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glPolygonOffset", 0.0f, 0.0f),
                                     GLCallText("glDisable", GL_POLYGON_OFFSET_FILL)}));
    // The request stays 0, 0, but the sums are now 0 + 0 = 0 and 0 - 1 = -1. One sum that is not
    // zero is enough to switch the fill offset on.
    Device().SetPolygonOffsetBias(0.0f, -1.0f);
    Device().SetPolygonOffset(0.0f, 0.0f);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glPolygonOffset", 0.0f, -1.0f),
                                     GLCallText("glEnable", GL_POLYGON_OFFSET_FILL)}));
}

// Each of the four numbers of a rectangle counts: one changed number reaches GL.
TEST_F(RecordingDeviceTest, ViewportAndScissorRectangleReachGLWhenAnyNumberChanges)
{
    // Each row changes one number of the row before it: x, y, width, then height. The last row
    // goes back to the first rectangle, which must be sent again because only the latest one is
    // remembered.
    const int rects[][4] = {{1, 2, 30, 40}, {0, 2, 30, 40}, {0, 0, 30, 40}, {0, 0, 31, 40}, {0, 0, 31, 41}, {1, 2, 30, 40}};
    for (const auto& r : rects)
    {
        Device().SetViewport(r[0], r[1], r[2], r[3]);
        Device().SetScissorRect(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glViewport", r[0], r[1], r[2], r[3]),
                                         GLCallText("glScissor", r[0], r[1], r[2], r[3])}));
    }
    // The two rectangles are kept apart.
    Device().SetViewport(9, 9, 9, 9);
    // The scissor still holds 1, 2, 30, 40 from the last row of the loop. Had the viewport's 9, 9,
    // 9, 9 overwritten it, this request would reach GL.
    Device().SetScissorRect(1, 2, 30, 40);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glViewport", 9, 9, 9, 9)});
}

// glClear obeys the colour mask and the depth mask, so the device has to open both before it
// clears. It does so through its cached setters, which keeps the cache equal to what GL holds.
TEST_F(RecordingDeviceTest, ClearForcesFullColourMaskAndDepthWriteThroughTheCache)
{
    // Start from the state that would block a clear completely: no colour channel writable and
    // depth writes off.
    Device().SetColorMask(0);
    Device().SetDepthState(kFuncLess, kDepthWriteOff);
    m_GL.Clear();
    Device().Clear(true, true, kBlue, 1.0f);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glColorMask", 1, 1, 1, 1), GLCallText("glDepthFunc", GL_LEQUAL),
                                     GLCallText("glEnable", GL_DEPTH_TEST), GLCallText("glDepthMask", 1),
                                     GLCallText("glClearColor", 0.f, 0.f, 1.f, 1.f), GLCallText("glClearDepth", 1.0),
                                     GLCallText("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)}));
    // The mask is not put back after the clear. A caller that needs a narrower mask has to set it
    // again.
    EXPECT_EQ(Device().GetState().colorWriteMask, kColorWriteAll);
    // The cache now holds what Clear set, the clear values included: the same clear again
    // sends only the clear.
    Device().Clear(true, true, kBlue, 1.0f);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)});

    // A changed value reaches GL before the clear that uses it; a value the clear does not use
    // waits for a clear that does.
    struct Case
    {
        const char* what;
        bool color, depth;
        const float* clearColor;
        float clearDepth;
        CallList calls;
    };
    // The rows run in order on one cache. The depth 0.5 is first given to a clear of colour alone
    // and is not sent; the next row clears depth and sends it. Black waits in the same way from
    // the fourth row to the fifth.
    const Case cases[] = {
        {"new colour", true, true, kRed, 1.0f,
         {GLCallText("glClearColor", 1.f, 0.f, 0.f, 1.f), GLCallText("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)}},
        {"new depth, colour only", true, false, kRed, 0.5f, {GLCallText("glClear", GL_COLOR_BUFFER_BIT)}},
        {"new depth", false, true, kRed, 0.5f, {GLCallText("glClearDepth", 0.5), GLCallText("glClear", GL_DEPTH_BUFFER_BIT)}},
        {"new colour, depth only", false, true, kBlack, 0.5f, {GLCallText("glClear", GL_DEPTH_BUFFER_BIT)}},
        {"the colour waited for", true, false, kBlack, 0.5f,
         {GLCallText("glClearColor", 0.f, 0.f, 0.f, 1.f), GLCallText("glClear", GL_COLOR_BUFFER_BIT)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Device().Clear(c.color, c.depth, c.clearColor, c.clearDepth);
        EXPECT_EQ(TakeCalls(), c.calls);
    }

    // Forgotten with the rest of the state.
    Device().InvalidateState();
    m_GL.Clear();
    // Both values equal the last ones sent, so only the invalidation can bring them back. Mask and
    // depth state are unknown too and may add calls, so the two clear values are counted instead
    // of comparing the whole list.
    Device().Clear(true, true, kBlack, 0.5f);
    const CallList calls = TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), GLCallText("glClearColor", 0.f, 0.f, 0.f, 1.f)), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), GLCallText("glClearDepth", 0.5)), 1);
}

// One long sequence on a few units; every step relies on the bindings, the enabled targets and the
// active unit left by the steps before it.
TEST_F(RecordingDeviceTest, TextureBindingOnAnUnknownUnitDisablesTheOtherTargetsAndCountsRedundantBinds)
{
    Device().SetTexture(1, 5, kTexDim2D);
    // The name can be looked up only after the bind, because the first use of an engine ID is what
    // creates its GL name.
    const GLuint glName = Device().FindGLTextureName(5);
    EXPECT_NE(glName, 0u);
    // The enabled target of the unit is unknown at this point, so each of the four other targets
    // is disabled before 2D is enabled. Several enabled targets on one unit would compete, and GL
    // picks by its own priority.
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB), GLCallText("glDisable", GL_TEXTURE_1D),
                                     GLCallText("glDisable", GL_TEXTURE_3D),
                                     GLCallText("glDisable", GL_TEXTURE_CUBE_MAP_ARB),
                                     GLCallText("glDisable", GL_TEXTURE_RECTANGLE_ARB),
                                     GLCallText("glEnable", GL_TEXTURE_2D), GLCallText("glGenTextures", 1),
                                     GLCallText("glBindTexture", GL_TEXTURE_2D, glName)}));
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kTextureChanges), 1);

    // The unit is still the active one: a redundant bind sends nothing.
    Device().SetTexture(1, 5, kTexDim2D);
    EXPECT_EQ(TakeCalls(), CallList{});
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRedundantTexture), 1);

    // Another dimension swaps the enabled target; a disabled unit only enables.
    Device().SetTexture(1, 5, kTexDimCUBE);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glDisable", GL_TEXTURE_2D),
                                     GLCallText("glEnable", GL_TEXTURE_CUBE_MAP_ARB)}));
    Device().DisableTextureUnit(1);
    Device().DisableTextureUnit(1);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glDisable", GL_TEXTURE_CUBE_MAP_ARB)}));
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRedundantTexture), 3);
    // Another unit is selected, and the first again when it is bound next.
    Device().SetTexture(0, 5, kTexDim2D);
    Device().SetTexture(1, 5, kTexDim2D);
    const CallList calls = TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB)), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB)), 1);
    // The enable being last means that no bind follows it: the unit remembered texture 5 while it
    // was disabled.
    EXPECT_EQ(calls.back(), GLCallText("glEnable", GL_TEXTURE_2D));
    // Both units hold their textures: a pass binding them again selects neither (a selection
    // makes the driver revalidate its texture state at the next draw).
    Device().SetTexture(0, 5, kTexDim2D);
    Device().SetTexture(1, 5, kTexDim2D);
    EXPECT_EQ(TakeCalls(), CallList{});
    // Editing a texture binds it on unit 0 and selects that unit, even when it is bound already.
    Device().SetTextureParams(5, kTexDim2D, 0, 1, 1, false);
    const CallList edit = TakeCalls();
    // Stops the test before the two elements are read if fewer calls were recorded. The second one
    // must be a parameter call, so no bind comes between the selection and the edit: unit 0
    // already holds texture 5.
    ASSERT_GE(edit.size(), 2u);
    EXPECT_EQ(edit[0], GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB));
    EXPECT_EQ(edit[1].rfind("glTexParameteri", 0), 0u) << edit[1];
    // A forgotten device state selects the unit again.
    Device().InvalidateState();
    m_GL.Clear();
    Device().SetTexture(1, 5, kTexDim2D);
    EXPECT_EQ(TakeCalls().front(), GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB));
}

TEST_F(RecordingDeviceTest, EngineTextureIDsGetGLNamesOnFirstUseAndKeepThem)
{
    // Run-time objects have negative IDs, and the padded copy of one is ID + 1: -1 is a name.
    const TextureID ids[] = {-2, -1, 1000, 0};
    for (TextureID id : ids)
        Device().SetTexture(0, id, kTexDim2D);
    // Four IDs were bound but only three names made, because ID 0 means no texture and binds GL
    // name 0.
    EXPECT_EQ(m_GL.CountOf("glGenTextures"), 3);
    EXPECT_NE(Device().FindGLTextureName(-1), Device().FindGLTextureName(-2));
    EXPECT_EQ(Device().FindGLTextureName(0), 0u);
    EXPECT_EQ(Recorded().back(), GLCallText("glBindTexture", GL_TEXTURE_2D, 0u));
    // For an ID that already has a name both lookups agree, and the count below shows that asking
    // again makes no new one.
    EXPECT_EQ(Device().GetGLTextureName(1000), Device().FindGLTextureName(1000));
    EXPECT_EQ(m_GL.CountOf("glGenTextures"), 3);
    EXPECT_TRUE(Device().IsTexture(1000));
    EXPECT_FALSE(Device().IsTexture(77));
}

// GL drops the bindings of a deleted texture by itself, so the cache must forget them on every
// unit too. Otherwise a new texture under the same ID would look bound already and its bind would
// be skipped. Unit 2 holds another texture and must stay as it is.
TEST_F(RecordingDeviceTest, DeletingATextureForgetsItOnEveryUnitThatHadItBound)
{
    Device().SetTexture(0, 9, kTexDim2D);
    Device().SetTexture(3, 9, kTexDim2D);
    Device().SetTexture(2, 4, kTexDim2D);
    // Read before the deletion, after which the lookup returns 0.
    const GLuint glName = Device().FindGLTextureName(9);
    m_GL.Clear();
    Device().DeleteTexture(9);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glDeleteTextures", 1, &glName)});
    EXPECT_EQ(Device().FindGLTextureName(9), 0u);
    EXPECT_EQ(Device().GetState().textures[0].dimension, -1);
    EXPECT_EQ(Device().GetState().textures[3].texture, kInvalidTextureID);
    EXPECT_EQ(Device().GetState().textures[2].texture, 4);

    // A new texture under the old ID gets a new GL name and is bound again on both units.
    Device().SetTexture(0, 9, kTexDim2D);
    Device().SetTexture(3, 9, kTexDim2D);
    EXPECT_EQ(m_GL.CountOf("glBindTexture"), 2);
    // The first of the two binds creates the name and the second one reuses it.
    EXPECT_EQ(m_GL.CountOf("glGenTextures"), 1);
}

// With a single texture unit there is nothing to select, so neither binding nor disabling may call
// glActiveTextureARB.
TEST_F(RecordingDeviceTest, OneTextureUnitNeverSelectsAUnit)
{
    GetGraphicsCaps().maxTexUnits = 1;
    Device().SetTexture(0, 3, kTexDim2D);
    Device().DisableTextureUnit(0);
    Device().DisableAllTexturesAndPrograms();
    EXPECT_EQ(m_GL.CountOf("glActiveTextureARB"), 0);
}

// A GLSL program object covers both stages, so the same object in both slots takes one GL call.
// The cache and the statistics still keep the two slots apart.
TEST_F(RecordingDeviceTest, GpuProgramSlotsShareOneGLSLObjectAndCountRedundantBinds)
{
    struct Case
    {
        const char* name;
        int vertexKind, vertexName, fragmentKind, fragmentName;
        CallList calls;
    };
    const Case cases[] = {
        {"GLSL in both slots", kGpuProgramGLSL, 7, kGpuProgramGLSL, 7, {GLCallText("glUseProgramObjectARB", 7u)}},
        {"ARB vertex, GLSL fragment",
         kGpuProgramArbVertex,
         3,
         kGpuProgramGLSL,
         8,
         {GLCallText("glEnable", GL_VERTEX_PROGRAM_ARB), GLCallText("glBindProgramARB", GL_VERTEX_PROGRAM_ARB, 3u),
          GLCallText("glUseProgramObjectARB", 8u)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Device().InvalidateState();
        m_GL.Clear();
        // The counters add up over the rows, so without this the second row would find 2 where it
        // expects 1.
        Device().GetStats().Reset();
        Device().SetGpuPrograms(c.vertexKind, c.vertexName, c.fragmentKind, c.fragmentName);
        EXPECT_EQ(TakeCalls(), c.calls);
        // The fragment slot must be recorded even in the first row, where binding the shared
        // object for the vertex slot already did the GL work.
        EXPECT_EQ(Device().GetState().programKind[kProgramSlotFragment], c.fragmentKind);
        EXPECT_EQ(Device().GetState().programName[kProgramSlotFragment], c.fragmentName);
        Device().SetGpuPrograms(c.vertexKind, c.vertexName, c.fragmentKind, c.fragmentName);
        EXPECT_TRUE(Recorded().empty());
        EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRedundantVertexProgram), 1);
        EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRedundantFragmentProgram), 1);
    }
    // Unbinding a slot whose name is already 0 changes nothing.
    Device().BindGpuProgram(kProgramSlotVertex, kGpuProgramNone, 0, false);
    m_GL.Clear();
    Device().BindGpuProgram(kProgramSlotVertex, kGpuProgramNone, 0, false);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_FALSE(Device().IsProgramSlotBound(kProgramSlotVertex));
}

TEST_F(RecordingDeviceTest, ElevenPendingGLErrorsAreReportedThenReportingStops)
{
    // Twelve errors are queued, one more than a single check reports before it gives up. That
    // leaves exactly one for the second check.
    for (int i = 0; i < 12; i++)
        m_GL.pendingErrors.push_back(GL_INVALID_OPERATION);
    LogCapture log;
    // The check gives up once its count exceeds 10, which happens at the eleventh error: 12 - 11 =
    // 1 stays pending. Without such a limit a driver that keeps returning an error would hold the
    // loop forever.
    CheckGLErrors("After upload", "Runtime/Test.cpp", 12);
    EXPECT_EQ(log.Count("After upload: invalid operation"), 11u);
    EXPECT_TRUE(log.Contains("GL: error count exceeds 10, stop reporting errors\n"));
    EXPECT_EQ(m_GL.pendingErrors.size(), 1u);

    log.Clear();
    // Without a context text the message must not begin with a stray separator. This call also
    // reads the one error that was left.
    CheckGLErrors(nullptr, "Runtime/Test.cpp", 13);
    EXPECT_TRUE(log.Contains("invalid operation"));
    EXPECT_FALSE(log.Contains(": invalid operation"));
    EXPECT_TRUE(m_GL.pendingErrors.empty());
}

TEST(GfxDeviceStats, DrawCallsCountPrimitivesByTypeAndResetZeroesAll)
{
    struct Case
    {
        GfxPrimitiveType type;
        int vertices, primitives;
    };
    // Triangles count 9 / 3 = 3 and a strip 6 - 2 = 4. A strip of one vertex gives 0 and not -1.
    // Quads count as two triangles each, so 8 vertices give 4, and lines add nothing to the
    // primitives.
    const Case cases[] = {{kPrimitiveTriangles, 9, 3},     {kPrimitiveTriangleStrip, 6, 4},
                          {kPrimitiveTriangleStrip, 1, 0}, {kPrimitiveQuads, 8, 4},
                          {kPrimitiveLines, 4, 0}};
    GfxDeviceStats stats;
    int vertices = 0;
    int primitives = 0;
    for (const Case& c : cases)
    {
        stats.AddDrawCall(c.type, c.vertices);
        vertices += c.vertices;
        primitives += c.primitives;
    }
    // Over the five rows the vertices add up to 9 + 6 + 1 + 8 + 4 = 28 and the primitives to 3 + 4
    // + 0 + 4 + 0 = 11.
    EXPECT_EQ(stats.Get(GfxDeviceStats::kDrawCalls), 5);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kVertices), vertices);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kPrimitives), primitives);
    // Makes a counter that draw calls do not touch non-zero, so that the reset is checked beyond
    // the three draw counters.
    stats.Add(GfxDeviceStats::kTextureChanges, 3);
    stats.Reset();
    for (SInt32 counter : stats.counters)
        EXPECT_EQ(counter, 0);
}

// A context switch through the context code leaves the device's state for the new context's:
// textures and programs off before, the cache forgotten after, unless asked to keep it.
TEST_F(RecordingDeviceTest, ContextSwitchesInvalidateTheDeviceUnlessToldToKeepIt)
{
    // The context code finds the device through the global pointer, so the fixture gives up its
    // own. From here on the test has to go through the local reference, and the global device must
    // be destroyed at the end.
    SetGfxDevice(m_Device.release());
    GfxDevice& device = *GetGfxDevice();
    device.SetTexture(0, 4, kTexDim2D);
    device.SetDepthState(kFuncLess, kDepthWriteOn);
    m_GL.Clear();

    // The keep flag is the one difference between this switch and the next. With it nothing is
    // sent and the cached depth function stays.
    SetCurrentGLContext(nullptr, kGLContextKeepDevice | kGLContextNoFlush);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(device.GetState().depthFunc, kFuncLess);

    SetCurrentGLContext(nullptr, kGLContextNoFlush);
    // Unit 0 is still the active one from the bind above.
    CallList expected = {GLCallText("glDisable", GL_TEXTURE_2D),
                         GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB), GLCallText("glDisable", GL_TEXTURE_2D),
                         GLCallText("glDisable", GL_TEXTURE_1D),          GLCallText("glDisable", GL_TEXTURE_3D),
                         GLCallText("glDisable", GL_TEXTURE_CUBE_MAP_ARB),
                         GLCallText("glDisable", GL_TEXTURE_RECTANGLE_ARB)};
    // Unit 0 is known to have 2D enabled and needs a single disable. Unit 1 is unknown, so it is
    // selected and all five targets are disabled: 1 + 1 + 5 = 7 calls.
    const CallList calls = TakeCalls();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(CallList(calls.begin(), calls.begin() + 7), expected);
    const CallList invalidation = InvalidationCalls(GL_CW);
    // Only the head and the tail of the recording are compared; the calls between them are left
    // open. The tail must be the complete invalidation, with GL_CW because no front-face flag is
    // set.
    EXPECT_EQ(CallList(calls.end() - static_cast<long>(invalidation.size()), calls.end()), invalidation);
    EXPECT_EQ(device.GetState().depthFunc, -1);

    // Nothing to present without a context.
    PresentGLContext(nullptr);
    device.PresentFrame();
    // Ends the life of the device that the fixture released, so the local reference must not be
    // used after this.
    DestroyGfxDevice();
}
