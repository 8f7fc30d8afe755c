// Matrices, lights, material, fog, texture generation and immediate mode against the
// recording GL table: which calls reach GL, with which values, and which the cache drops.
#include <algorithm>
#include <cstring>
#include <functional>

#include "Runtime/GfxDevice/TextureCombiners.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
using Floats = std::vector<float>;

const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1};

// Sixteen different values make any moved, swapped or negated element visible in a comparison.
// Element i holds i + 1.
Floats Sequence16()
{
    Floats m;
    for (int i = 1; i <= 16; i++)
        m.push_back(static_cast<float>(i));
    return m;
}

// The position and the colour need four elements each. The cone points down -z and a spot angle of
// -1 means that the light has no cone. Fields not set here stay zero.
GfxLight MakeLight(Floats position, float spotAngle, float attenuation, Floats color = {1, 1, 1, 1})
{
    GfxLight light = {};
    for (int i = 0; i < 4; i++)
    {
        light.position[i] = position[i];
        light.color[i] = color[i];
    }
    light.spotDirection[2] = -1.0f;
    light.spotAngle = spotAngle;
    light.attenuationQuadratic = attenuation;
    return light;
}
} // namespace

TEST_F(RecordingDeviceTest, TheProjectionIsFlippedInYForRenderTargetsAndTheModelviewStaysCurrent)
{
    const Floats m = Sequence16();
    Floats flipped = m;
    // Elements 5 and 13 are the y scale and the y offset of a column-major projection. Their signs
    // change, 6 to -6 and 14 to -14, and the other elements go through as given.
    flipped[5] = -6.0f;
    flipped[13] = -14.0f;
    for (bool invert : {false, true})
    {
        SCOPED_TRACE(invert);
        Device().SetInvertProjectionMatrix(invert);
        m_GL.Clear();
        Device().SetProjectionMatrix(m.data());
        EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glMatrixMode", GL_PROJECTION),
                                         GLCallText("glLoadMatrixf", invert ? flipped : m),
                                         GLCallText("glMatrixMode", GL_MODELVIEW)}));
    }

    // Every operation that leaves the modelview stack switches back to it.
    Device().PushMatrices();
    Device().PopMatrices();
    Device().SetTextureMatrixAndTexGen(0, kTexGenDisabled, m.data());
    const CallList calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The push reaches the modelview stack last and the pop starts there, so the two calls are
    // neighbours without a mode switch between them.
    EXPECT_EQ(calls[3], GLCallText("glPushMatrix"));
    EXPECT_EQ(calls[4], GLCallText("glPopMatrix"));
    // Looks for the last mode switch in the whole recording. It must select the modelview, because
    // the device loads and multiplies modelview matrices without selecting the mode first.
    int last = -1;
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i].rfind("glMatrixMode", 0) == 0)
            last = static_cast<int>(i);
    EXPECT_EQ(calls[last], GLCallText("glMatrixMode", GL_MODELVIEW));
}

TEST_F(RecordingDeviceTest, LightsSetPositionDirectionAndColourAlwaysAndAttenuationAndSpotOnlyOnChange)
{
    struct Case
    {
        const char* name;
        GfxLight light;
        CallList calls;
    };
    // The first light has w = 0, so its direction 0, -1, 0 is negated: GL expects the vector
    // towards the light. Its cutoff of 180 means no cone, and no cone direction is sent. The spot
    // light keeps its position, gets its direction, and its full angle of 30 degrees becomes a
    // cutoff of 30 / 2 = 15.
    const Case cases[] = {
        {"directional light shining down", MakeLight({0, -1, 0, 0}, -1.0f, 0.0f),
         {GLCallText("glLightfv", GL_LIGHT0, GL_POSITION, Floats{0, 1, 0, 0}),
          GLCallText("glLightfv", GL_LIGHT0, GL_DIFFUSE, Floats{1, 1, 1, 1}),
          GLCallText("glLightfv", GL_LIGHT0, GL_SPECULAR, Floats{1, 1, 1, 1}),
          GLCallText("glLightfv", GL_LIGHT0, GL_AMBIENT, Floats{0, 0, 0, 0}),
          GLCallText("glLightf", GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f),
          GLCallText("glLightf", GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.0f),
          GLCallText("glLightf", GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f)}},
        {"spot light of 30 degrees", MakeLight({1, 2, 3, 1}, 30.0f, 0.25f, {0.5f, 0.5f, 0.5f, 1}),
         {GLCallText("glLightfv", GL_LIGHT0, GL_POSITION, Floats{1, 2, 3, 1}),
          GLCallText("glLightfv", GL_LIGHT0, GL_SPOT_DIRECTION, Floats{0, 0, -1, 0}),
          GLCallText("glLightfv", GL_LIGHT0, GL_DIFFUSE, Floats{0.5f, 0.5f, 0.5f, 1}),
          GLCallText("glLightfv", GL_LIGHT0, GL_SPECULAR, Floats{0.5f, 0.5f, 0.5f, 1}),
          GLCallText("glLightfv", GL_LIGHT0, GL_AMBIENT, Floats{0, 0, 0, 0}),
          GLCallText("glLightf", GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f),
          GLCallText("glLightf", GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.25f),
          GLCallText("glLightf", GL_LIGHT0, GL_SPOT_CUTOFF, 15.0f),
          GLCallText("glLightf", GL_LIGHT0, GL_SPOT_EXPONENT, 15.0f)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Attenuation and cone are cached, so they have to be unknown for a row to show its full
        // list.
        Device().InvalidateState();
        m_GL.Clear();
        Device().SetLight(0, c.light);
        EXPECT_EQ(TakeCalls(), c.calls);
        // Another colour only: neither attenuation nor the cone reaches GL again.
        GfxLight recoloured = c.light;
        recoloured.color[1] = 0.0f;
        Device().SetLight(0, recoloured);
        const CallList again = TakeCalls();
        // The bracket in the prefix matters: it matches the scalar glLightf calls and leaves out
        // glLightfv, which carries the position and the colours.
        for (const std::string& call : again)
            EXPECT_EQ(call.rfind("glLightf(", 0), std::string::npos) << call;
        // Position, diffuse, specular and ambient make four calls. A light with a cone adds its
        // direction as the fifth.
        EXPECT_EQ(again.size(), c.light.spotAngle == -1.0f ? 4u : 5u);
    }

    // Light 3 is GL_LIGHT3; a light index past the eighth addresses nothing.
    Device().SetLight(3, MakeLight({0, 0, 1, 1}, -1.0f, 0.0f));
    EXPECT_EQ(TakeCalls().front(), GLCallText("glLightfv", GL_LIGHT3, GL_POSITION, Floats{0, 0, 1, 1}));
    // GL_LIGHT0 + 8 would not name one of the eight lights and the cache slot would lie outside 0
    // to 7, so the index must be rejected before either is used.
    Device().SetLight(8, MakeLight({0, 0, 1, 1}, -1.0f, 0.0f));
    Device().EnableLight(8);
    EXPECT_EQ(Recorded(), CallList{});
}

// Each switch is requested twice, so both the enable and the disable count once as a change and
// once as redundant. A disabled light also gets a black diffuse colour before its disable.
TEST_F(RecordingDeviceTest, LightSwitchesCountChangesAndRedundantRequestsAndADisabledLightLosesItsColour)
{
    GfxDeviceStats& stats = Device().GetStats();
    Device().EnableLight(2);
    Device().EnableLight(2);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glEnable", GL_LIGHT2)});
    Device().DisableLight(2);
    Device().DisableLight(2);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glLightfv", GL_LIGHT2, GL_DIFFUSE, Floats{0, 0, 0, 0}),
                                     GLCallText("glDisable", GL_LIGHT2)}));
    EXPECT_EQ(stats.Get(GfxDeviceStats::kLightChanges), 2);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kRedundantLight), 2);
    // An unknown state is switched off for certain.
    Device().InvalidateState();
    m_GL.Clear();
    // The light was not enabled by this test, but after the invalidation the device cannot know
    // that it is off, so the disable must not be dropped.
    Device().DisableLight(5);
    EXPECT_EQ(m_GL.CountOf("glDisable"), 1);
}

TEST_F(RecordingDeviceTest, MaterialColoursAndShininessAreComparedAndColourMaterialForgetsTheTrackedColour)
{
    // Shininess is scaled by 128 and limited to the 128 that GL accepts: 2 x 128 = 256 becomes
    // 128, while the 0.5 further down becomes 64. The cache keeps the requested 2, so the same
    // request compares equal.
    Device().SetMaterial(kBlack, kRed, kWhite, kBlack, 2.0f);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glMaterialfv", GL_FRONT, GL_AMBIENT, Floats{0, 0, 0, 1}),
                                     GLCallText("glMaterialfv", GL_FRONT, GL_DIFFUSE, Floats{1, 0, 0, 1}),
                                     GLCallText("glMaterialfv", GL_FRONT, GL_SPECULAR, Floats{1, 1, 1, 1}),
                                     GLCallText("glMaterialfv", GL_FRONT, GL_EMISSION, Floats{0, 0, 0, 1}),
                                     GLCallText("glMaterialf", GL_FRONT, GL_SHININESS, 128.0f)}));
    EXPECT_EQ(Device().GetState().matShininess, 2.0f);
    Device().SetMaterial(kBlack, kRed, kWhite, kBlack, 2.0f);
    EXPECT_EQ(Recorded(), CallList{});

    // From here on GL copies the vertex colour into the diffuse material, so the cached diffuse
    // colour may no longer be what the driver holds.
    Device().SetColorMaterial(kColorMatDiffuse);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glColorMaterial", GL_FRONT_AND_BACK, GL_DIFFUSE),
                                     GLCallText("glEnable", GL_COLOR_MATERIAL)}));
    Device().SetMaterial(kBlack, kRed, kWhite, kBlack, 2.0f);
    // This call still matched the cache; it leaves the diffuse colour unknown for the next.
    EXPECT_EQ(TakeCalls(), CallList{});
    // The request is unchanged, yet diffuse goes again because the call before marked it unknown.
    // Ambient, specular, emission and shininess are not tracked in this mode and stay quiet.
    Device().SetMaterial(kBlack, kRed, kWhite, kBlack, 2.0f);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glMaterialfv", GL_FRONT, GL_DIFFUSE, Floats{1, 0, 0, 1})});

    Device().SetColorMaterial(kColorMatAmbientAndDiffuse);
    // This call leaves both tracked colours unknown. The next one changes only the shininess but
    // sends ambient and diffuse along with it.
    Device().SetMaterial(kBlack, kRed, kWhite, kBlack, 2.0f);
    m_GL.Clear();
    Device().SetMaterial(kBlack, kRed, kWhite, kBlack, 0.5f);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glMaterialfv", GL_FRONT, GL_AMBIENT, Floats{0, 0, 0, 1}),
                                     GLCallText("glMaterialfv", GL_FRONT, GL_DIFFUSE, Floats{1, 0, 0, 1}),
                                     GLCallText("glMaterialf", GL_FRONT, GL_SHININESS, 64.0f)}));
    Device().SetColorMaterial(kColorMatDisabled);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glDisable", GL_COLOR_MATERIAL)});

    Device().SetAmbient(kGrey);
    Device().SetAmbient(kGrey);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glLightModelfv", GL_LIGHT_MODEL_AMBIENT, Floats{0.5f, 0.5f, 0.5f, 1})});
    // The vertex colour goes to GL once while nothing else changed it: not under colour
    // material (the colour rewrites the material), nor after an immediate-mode colour.
    Device().SetColor(kRed);
    Device().SetColor(kRed);
    EXPECT_EQ(m_GL.CountOf("glColor4fv"), 1);
    Device().SetColor(kGrey);
    // The immediate colour changes GL's current colour by another call, so it does not count here
    // itself. It makes the cached colour stale, and the second grey goes again: red, grey and grey
    // make 3.
    Device().ImmediateColor(1, 0, 0, 1);
    Device().SetColor(kGrey);
    EXPECT_EQ(m_GL.CountOf("glColor4fv"), 3);
    Device().SetColorMaterial(kColorMatDiffuse);
    Device().SetColor(kGrey);
    Device().SetColor(kGrey);
    // Under colour material both requests go although they are the same, which takes the count
    // from 3 to 5.
    EXPECT_EQ(m_GL.CountOf("glColor4fv"), 5);
    Device().SetColorMaterial(kColorMatDisabled);
    Device().InvalidateState();
    m_GL.Clear();
    Device().SetColor(kGrey);
    EXPECT_EQ(m_GL.CountOf("glColor4fv"), 1);
}

TEST_F(RecordingDeviceTest, NormalizationAndSeparateSpecularFollowWhatTheHardwareHas)
{
    struct Case
    {
        int mode;
        bool rescale;
        CallList calls;
    };
    // With rescaling available each mode sets both switches, so the one left from an earlier mode
    // cannot stay on. Without it the scale mode falls back to full normalization, and
    // GL_RESCALE_NORMAL is not touched because the driver does not know it.
    const Case cases[] = {
        {kNormalizationDisabled, true,
         {GLCallText("glDisable", GL_NORMALIZE), GLCallText("glDisable", GL_RESCALE_NORMAL)}},
        {kNormalizationDisabled, false, {GLCallText("glDisable", GL_NORMALIZE)}},
        {kNormalizationScale, true,
         {GLCallText("glDisable", GL_NORMALIZE), GLCallText("glEnable", GL_RESCALE_NORMAL)}},
        {kNormalizationScale, false, {GLCallText("glEnable", GL_NORMALIZE)}},
        {kNormalizationFull, true,
         {GLCallText("glEnable", GL_NORMALIZE), GLCallText("glDisable", GL_RESCALE_NORMAL)}},
        {kNormalizationFull, false, {GLCallText("glEnable", GL_NORMALIZE)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rescale " << c.rescale);
        GetGraphicsCaps().hasRescaleNormal = c.rescale;
        Device().InvalidateState();
        m_GL.Clear();
        Device().SetNormalizationMode(c.mode);
        // The second request must add nothing, since the row lists the calls of one request.
        Device().SetNormalizationMode(c.mode);
        EXPECT_EQ(TakeCalls(), c.calls);
    }

    GetGraphicsCaps().hasSeparateSpecular = false;
    Device().SetLighting(true, true);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glEnable", GL_LIGHTING)});
    // The request was skipped and must stay unknown in the cache. That is why the same call sends
    // it below once the capability is there, without enabling lighting again.
    EXPECT_EQ(Device().GetState().separateSpecular, -1);
    GetGraphicsCaps().hasSeparateSpecular = true;
    Device().SetLighting(true, true);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glLightModeli", GL_LIGHT_MODEL_COLOR_CONTROL,
                                                GL_SEPARATE_SPECULAR_COLOR),
                                     GLCallText("glEnable", GL_COLOR_SUM)}));
    Device().SetLighting(false, false);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glDisable", GL_LIGHTING),
                                     GLCallText("glLightModeli", GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR),
                                     GLCallText("glDisable", GL_COLOR_SUM)}));
}

TEST_F(RecordingDeviceTest, FogIsEnabledByItsModeAndSwitchedOffOnlyOnce)
{
    Device().DisableFog();
    EXPECT_EQ(Recorded(), CallList{}) << "invalidation leaves fog off and known to be off";
    Device().SetFog(kFogExp2, 1.0f, 10.0f, 0.5f, kGrey);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glFogi", GL_FOG_MODE, GL_EXP2), GLCallText("glEnable", GL_FOG),
                                     GLCallText("glFogf", GL_FOG_START, 1.0f), GLCallText("glFogf", GL_FOG_END, 10.0f),
                                     GLCallText("glFogf", GL_FOG_DENSITY, 0.5f),
                                     GLCallText("glFogfv", GL_FOG_COLOR, Floats{0.5f, 0.5f, 0.5f, 1})}));
    // Only the end distance differs, so mode, start, density and colour are filtered out one by
    // one.
    Device().SetFog(kFogExp2, 1.0f, 20.0f, 0.5f, kGrey);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glFogf", GL_FOG_END, 20.0f)});
    Device().DisableFog();
    Device().DisableFog();
    // Switching fog off also writes a density of 0 to GL. The cached density has to be forgotten
    // with it, or the next SetFog with 0.5 would leave GL at 0.
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glFogf", GL_FOG_DENSITY, 0.0f), GLCallText("glDisable", GL_FOG)}));
    // The density was forgotten with the mode; start and end were not.
    Device().SetFog(kFogExp2, 1.0f, 20.0f, 0.5f, kGrey);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glFogi", GL_FOG_MODE, GL_EXP2), GLCallText("glEnable", GL_FOG),
                                     GLCallText("glFogf", GL_FOG_DENSITY, 0.5f)}));
}

TEST_F(RecordingDeviceTest, TextureCoordinateGenerationProgramsOnlyTheCoordinatesItsModeUses)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The unit's matrix is loaded in texture matrix mode, followed at once by the switch back to
    // the modelview. The three entries are also used one by one further down.
    const CallList matrix = {GLCallText("glMatrixMode", GL_TEXTURE),
                             GLCallText("glLoadMatrixf", Floats(identity, identity + 16)),
                             GLCallText("glMatrixMode", GL_MODELVIEW)};
    auto gen = [](GLenum coord, GLenum mode) { return GLCallText("glTexGeni", coord, GL_TEXTURE_GEN_MODE, mode); };
    const std::string enableS = GLCallText("glEnable", GL_TEXTURE_GEN_S);
    const std::string enableT = GLCallText("glEnable", GL_TEXTURE_GEN_T);
    const std::string enableR = GLCallText("glEnable", GL_TEXTURE_GEN_R);
    const std::string disableS = GLCallText("glDisable", GL_TEXTURE_GEN_S);
    const std::string disableT = GLCallText("glDisable", GL_TEXTURE_GEN_T);
    const std::string disableR = GLCallText("glDisable", GL_TEXTURE_GEN_R);
    struct Case
    {
        int mode;
        CallList calls;
    };
    // The sphere map produces two coordinates, so R is switched off. The object and eye modes also
    // set the R plane to 0, 0, 1, 0, which makes R follow z. The mode 6 matches none of the named
    // ones: no generation call is made, yet the value is cached.
    const Case cases[] = {
        {kTexGenDisabled, {disableS, disableT, disableR}},
        {kTexGenSphereMap, {gen(GL_S, GL_SPHERE_MAP), gen(GL_T, GL_SPHERE_MAP), enableS, enableT, disableR}},
        {kTexGenObject,
         {gen(GL_S, GL_OBJECT_LINEAR), gen(GL_T, GL_OBJECT_LINEAR), gen(GL_R, GL_OBJECT_LINEAR),
          GLCallText("glTexGenfv", GL_R, GL_OBJECT_PLANE, Floats{0, 0, 1, 0}), enableS, enableT, enableR}},
        {kTexGenEyeLinear,
         {gen(GL_S, GL_EYE_LINEAR), gen(GL_T, GL_EYE_LINEAR), gen(GL_R, GL_EYE_LINEAR),
          GLCallText("glTexGenfv", GL_R, GL_EYE_PLANE, Floats{0, 0, 1, 0}), enableS, enableT, enableR}},
        {kTexGenCubeReflect,
         {gen(GL_S, GL_REFLECTION_MAP_ARB), gen(GL_T, GL_REFLECTION_MAP_ARB), gen(GL_R, GL_REFLECTION_MAP_ARB),
          enableS, enableT, enableR}},
        {kTexGenCubeNormal,
         {gen(GL_S, GL_NORMAL_MAP_ARB), gen(GL_T, GL_NORMAL_MAP_ARB), gen(GL_R, GL_NORMAL_MAP_ARB), enableS,
          enableT, enableR}},
        {6, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Device().InvalidateState();
        m_GL.Clear();
        Device().SetTextureMatrixAndTexGen(1, c.mode, identity);
        // The unit is selected before the matrix because both the texture matrix and the
        // generation state belong to the active unit.
        CallList want = {GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB)};
        want.insert(want.end(), matrix.begin(), matrix.end());
        want.insert(want.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(TakeCalls(), want);
        EXPECT_EQ(Device().GetState().textures[1].texGen, c.mode);
        // The unit's matrix and generation are known now: the same again sends nothing.
        Device().SetTextureMatrixAndTexGen(1, c.mode, identity);
        EXPECT_EQ(TakeCalls(), CallList{});
    }

    // Whichever unit is active, the same matrix is not sent again; another is, to its own unit
    // (selected first), and does not disturb the other unit's.
    Device().InvalidateState();
    Device().SetTextureMatrixAndTexGen(1, kTexGenDisabled, identity);
    // Makes unit 0 the active one, so the next request for unit 1 would have to select it if it
    // sent anything.
    Device().SetTexture(0, 5, kTexDim2D);
    m_GL.Clear();
    Device().SetTextureMatrixAndTexGen(1, kTexGenDisabled, identity);
    EXPECT_EQ(TakeCalls(), CallList{});
    float moved[16];
    memcpy(moved, identity, sizeof moved);
    // Element 12 is the x offset of a column-major matrix. One changed element is enough for a new
    // load, and the repeat right after it is dropped.
    moved[12] = 0.5f;
    Device().SetTextureMatrixAndTexGen(1, kTexGenDisabled, moved);
    Device().SetTextureMatrixAndTexGen(1, kTexGenDisabled, moved);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB), matrix[0],
                                     GLCallText("glLoadMatrixf", Floats(moved, moved + 16)), matrix[2]}));
    // Unit 0 has been unknown since the invalidation, so it gets its matrix and its generation
    // state. Unit 1 still holds the moved matrix, and its request adds no call.
    Device().SetTextureMatrixAndTexGen(0, kTexGenDisabled, identity);
    Device().SetTextureMatrixAndTexGen(1, kTexGenDisabled, moved);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB), matrix[0], matrix[1],
                                     matrix[2], disableS, disableT, disableR}));

    // A vertex program makes its own coordinates: generation goes off instead.
    Device().InvalidateState();
    // The program must be bound before the request, because the device looks at the vertex slot
    // when it decides about generation.
    Device().BindGpuProgram(kProgramSlotVertex, kGpuProgramArbVertex, 7, false);
    m_GL.Clear();
    Device().SetTextureMatrixAndTexGen(0, kTexGenSphereMap, identity);
    CallList want = {GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB)};
    want.insert(want.end(), matrix.begin(), matrix.end());
    want.insert(want.end(), {disableS, disableT, disableR});
    EXPECT_EQ(TakeCalls(), want);
    // The cache records what GL was given and not the sphere map that was asked for.
    EXPECT_EQ(Device().GetState().textures[0].texGen, kTexGenDisabled);
}

// Here the value is cached even though nothing is sent, unlike blend colour or separate specular,
// which stay unknown without their capability.
TEST_F(RecordingDeviceTest, LodBiasIsCachedEvenWhereTheHardwareCannotApplyIt)
{
    Device().SetTextureLodBias(0, -0.5f);
    Device().SetTextureLodBias(0, -0.5f);
    EXPECT_EQ(TakeCalls(), CallList{});
    EXPECT_EQ(Device().GetState().textures[0].lodBias, -0.5f);
    GetGraphicsCaps().hasMipLevelBias = true;
    Device().SetTextureLodBias(0, -0.5f);
    // The cached -0.5 still matches, so the request is dropped although GL did not receive it. A
    // different value, such as the 1.0 below, is what reaches the driver.
    EXPECT_EQ(TakeCalls(), CallList{});
    Device().SetTextureLodBias(0, 1.0f);
    EXPECT_EQ(TakeCalls(),
              (CallList{GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB),
                        GLCallText("glTexEnvf", GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 1.0f)}));
}

TEST_F(RecordingDeviceTest, ImmediateModeBeginsWithNoBufferAndNoClientArray)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Two texture coordinate sets and one attribute keep the expected list short: one pair of
    // calls per set and one for the attribute.
    caps.maxTexCoords = 2;
    caps.maxVertexAttributes = 1;
    // The client arrays have to be unknown, or the device would not disable them. The buffer
    // unbinds of the invalidation itself are cleared away, so those expected below come from
    // ImmediateBegin.
    Device().InvalidateState();
    m_GL.Clear();
    Device().ImmediateBegin(kPrimitiveQuads);
    Device().ImmediateVertex(1, 2, 3);
    Device().ImmediateEnd();
    // Everything that changes state comes before glBegin, since GL rejects such calls between
    // glBegin and glEnd.
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 0u),
                                     GLCallText("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 0u),
                                     GLCallText("glDisableClientState", GL_VERTEX_ARRAY),
                                     GLCallText("glDisableClientState", GL_COLOR_ARRAY),
                                     GLCallText("glDisableClientState", GL_NORMAL_ARRAY),
                                     GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB),
                                     GLCallText("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                                     GLCallText("glClientActiveTextureARB", GL_TEXTURE1_ARB),
                                     GLCallText("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                                     GLCallText("glDisableVertexAttribArrayARB", 0u), GLCallText("glBegin", GL_QUADS),
                                     GLCallText("glVertex3f", 1.0f, 2.0f, 3.0f), GLCallText("glEnd")}));
    // The arrays are known to be off now.
    Device().ImmediateBegin(kPrimitiveLines);
    EXPECT_EQ(m_GL.CountOf("glDisableClientState"), 0);
    EXPECT_EQ(Recorded().back(), GLCallText("glBegin", GL_LINES));
}

TEST_F(RecordingDeviceTest, ImmediateTexCoordsSkipUnitsThatGenerateTheirOwn)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTexCoords = 4;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Unit 1 generates its coordinates and unit 2 has generation explicitly off. Units 0 and 3 are
    // not configured here and must be treated like unit 2.
    Device().SetTextureMatrixAndTexGen(1, kTexGenSphereMap, identity);
    Device().SetTextureMatrixAndTexGen(2, kTexGenDisabled, identity);
    m_GL.Clear();
    // The units are walked from the highest, 3, down to 0, and unit 1 is passed over.
    Device().ImmediateTexCoordAll(0.25f, 0.5f, 0.0f);
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glMultiTexCoord3fARB", GL_TEXTURE3_ARB, 0.25f, 0.5f, 0.0f),
                                     GLCallText("glMultiTexCoord3fARB", GL_TEXTURE2_ARB, 0.25f, 0.5f, 0.0f),
                                     GLCallText("glMultiTexCoord3fARB", GL_TEXTURE0_ARB, 0.25f, 0.5f, 0.0f)}));
    Device().ImmediateTexCoord(2, 1, 2, 3);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glMultiTexCoord3fARB", GL_TEXTURE2_ARB, 1.0f, 2.0f, 3.0f)});

    // With one set of coordinates the plain call serves unit 0. A request for unit 2 has no target
    // and is dropped.
    caps.hasMultiTexture = false;
    Device().ImmediateTexCoordAll(0.25f, 0.5f, 0.0f);
    Device().ImmediateTexCoord(2, 1, 2, 3);
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glTexCoord3f", 0.25f, 0.5f, 0.0f)});
}

namespace
{
// Keeps the texture environment calls in their order and drops unit selections, binds and enables.
// The prefix covers the integer, float and vector forms alike.
CallList TexEnvCalls(const CallList& calls)
{
    CallList out;
    for (const std::string& call : calls)
        if (call.rfind("glTexEnv", 0) == 0)
            out.push_back(call);
    return out;
}

// Shorthand for the integer form, which makes up most of the combiner sequences below.
std::string TexEnvi(GLenum name, GLenum value)
{
    return GLCallText("glTexEnvi", GL_TEXTURE_ENV, name, value);
}
} // namespace

TEST_F(RecordingDeviceTest, TextureCombinersReachGLOnlyWhereAUnitsWordsChange)
{
    // A word packs a scale, a first source, an operator and a second source. This one is texture x
    // primary colour, scaled by 2.
    const SInt32 doubled = MakeCombineWord(2, kCombineSourceTexture, kCombineModulate, kCombineSourcePrimary);
    const SInt32 textureAlpha = MakeCombineWord(1, kCombineSourceTexture, kCombineReplace, kCombineSourcePrevious);
    const float constant[4] = {0.25f, 0, 0, 1};
    // The environment belongs to the active unit: binding the unit's texture selects it.
    Device().SetTexture(1, 5, kTexDim2D);
    Device().SetTextureConstantColor(1, constant);
    Device().SetTextureCombiner(1, doubled, textureAlpha);
    const CallList first = TexEnvCalls(TakeCalls());
    // One call for the constant, seven for the colour half (mode, function, two sources with their
    // operands, scale) and four for the alpha half, which replaces and so needs one source: 1 + 7
    // + 4 = 12.
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[0], GLCallText("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, Floats{0.25f, 0, 0, 1}));
    EXPECT_EQ(first[1], GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE));
    EXPECT_EQ(first[2], GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE));
    // A reference to the live state, so the checks further down see the values after each later
    // call.
    const GfxDeviceState& state = Device().GetState();
    EXPECT_EQ(state.textures[1].combColor, doubled);
    EXPECT_EQ(state.textures[1].combAlpha, textureAlpha);
    EXPECT_EQ(state.textures[1].envColor[0], 0.25f);

    // The same constant and words do not go again, a changed half goes alone.
    Device().SetTextureConstantColor(1, constant);
    Device().SetTextureCombiner(1, doubled, textureAlpha);
    EXPECT_EQ(TexEnvCalls(TakeCalls()), CallList{});
    // With another unit active, the unit's own constant still goes nowhere; a new one goes to
    // that unit, selected first.
    Device().SetTexture(0, 5, kTexDim2D);
    Device().SetTextureConstantColor(1, constant);
    Device().SetTextureCombiner(1, doubled, textureAlpha);
    EXPECT_EQ(TexEnvCalls(TakeCalls()), CallList{});
    const float other[4] = {0.5f, 0, 0, 1};
    // Leaves unit 0 active with another texture, so the constant for unit 1 first needs a
    // selection and the one for unit 0 needs another to come back.
    Device().SetTexture(0, 6, kTexDim2D);
    m_GL.Clear();
    Device().SetTextureConstantColor(1, other);
    Device().SetTextureConstantColor(0, other);
    EXPECT_EQ(TakeCalls(),
              (CallList{GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB),
                        GLCallText("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, Floats{0.5f, 0, 0, 1}),
                        GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB),
                        GLCallText("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, Floats{0.5f, 0, 0, 1})}));
    // The combiner goes to its own unit too.
    Device().SetTextureCombiner(1, doubled, doubled);
    const CallList changed = TakeCalls();
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front(), GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB));
    const CallList alphaOnly = TexEnvCalls(changed);
    ASSERT_FALSE(alphaOnly.empty());
    // The scale closes a half, here with the factor 2 of the new alpha word.
    EXPECT_EQ(alphaOnly.back(), GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, 2.0f));
    for (const std::string& call : alphaOnly)
        EXPECT_EQ(call.find("RGB"), std::string::npos) << call;

    // Back to modulate: the words are forgotten and come back whole.
    Device().ResetTextureCombiner(1);
    EXPECT_EQ(TexEnvCalls(TakeCalls()), (CallList{GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f),
                                                  GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f),
                                                  GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE,
                                                             GL_MODULATE)}));
    // The reset put GL in plain modulate mode, so the cached words no longer describe it, although
    // the same two were the last ones set.
    Device().SetTextureCombiner(1, doubled, doubled);
    // Seven calls for the colour half, mode included, and six for the alpha half, which now has
    // two sources as well.
    EXPECT_EQ(TexEnvCalls(TakeCalls()).size(), 13u);
    // A word the hardware cannot run (texture * primary + constant, without an extension for
    // it) leaves its half alone; the other half still goes.
    Device().SetTextureCombiner(
        1, MakeCombineWord(1, kCombineSourceTexture, kCombineMultiplyAdd + 3, kCombineSourceConstant),
        textureAlpha);
    const CallList alphaAlone = TexEnvCalls(TakeCalls());
    ASSERT_FALSE(alphaAlone.empty());
    EXPECT_EQ(alphaAlone.front(), GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE));
    // The cached colour word stays at the one GL still runs. Recording the rejected word would
    // make a later request for it look done.
    EXPECT_EQ(state.textures[1].combColor, doubled);
    EXPECT_EQ(state.textures[1].combAlpha, textureAlpha);
}

// Without ATI_texture_env_combine3 the multiply forms run on NV_texture_env_combine4 as
// A x C + B x 1, in both halves; with it they keep the combine mode and its own functions.
// Either way the factor C is an alpha (here one minus the primary colour's).
TEST_F(RecordingDeviceTest, MultiplyAddWordsTakeTheCombine4PathWithoutCombine3)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasCombine4 = true;
    // texture * (one minus primary) + constant, or signed: +- 0.5.
    const int third = kCombineSourcePrimary | kCombineSourceOneMinus;
    const SInt32 add = MakeCombineWord(2, kCombineSourceTexture, kCombineMultiplyAdd | third, kCombineSourceConstant);
    const SInt32 signedAdd =
        MakeCombineWord(1, kCombineSourceTexture, kCombineMultiplySignedAdd | third, kCombineSourceConstant);
    struct Case
    {
        SInt32 word;
        GLenum function;
        float scale;
    };
    // The combine4 mode computes source 0 x source 1 + source 2 x source 3. The texture goes in 0,
    // the factor in 1 and the constant in 2. Source 3 is zero read as one minus its value, which
    // gives the 1 that leaves the constant unscaled. The first row is 2 x (texture x (1 - primary
    // alpha) + constant).
    for (const Case& c : {Case{add, GL_ADD, 2.0f}, Case{signedAdd, GL_ADD_SIGNED, 1.0f}})
    {
        SCOPED_TRACE(c.function);
        // The same word is used for both halves, so each half must show the same sources, with
        // colour operands in one and alpha operands in the other wherever a source is not an alpha
        // by itself.
        Device().SetTextureCombiner(0, c.word, c.word);
        EXPECT_EQ(TexEnvCalls(TakeCalls()),
                  (CallList{TexEnvi(GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV), TexEnvi(GL_SOURCE0_RGB, GL_TEXTURE),
                            TexEnvi(GL_OPERAND0_RGB, GL_SRC_COLOR), TexEnvi(GL_SOURCE2_RGB, GL_CONSTANT),
                            TexEnvi(GL_OPERAND2_RGB, GL_SRC_COLOR), TexEnvi(GL_COMBINE_RGB, c.function),
                            TexEnvi(GL_SOURCE1_RGB, GL_PRIMARY_COLOR), TexEnvi(GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_ALPHA),
                            TexEnvi(GL_SOURCE3_RGB_NV, GL_ZERO), TexEnvi(GL_OPERAND3_RGB_NV, GL_ONE_MINUS_SRC_COLOR),
                            GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_RGB_SCALE, c.scale),
                            TexEnvi(GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV), TexEnvi(GL_SOURCE0_ALPHA, GL_TEXTURE),
                            TexEnvi(GL_OPERAND0_ALPHA, GL_SRC_ALPHA), TexEnvi(GL_SOURCE2_ALPHA, GL_CONSTANT),
                            TexEnvi(GL_OPERAND2_ALPHA, GL_SRC_ALPHA), TexEnvi(GL_COMBINE_ALPHA, c.function),
                            TexEnvi(GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR),
                            TexEnvi(GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA), TexEnvi(GL_SOURCE3_ALPHA_NV, GL_ZERO),
                            TexEnvi(GL_OPERAND3_ALPHA_NV, GL_ONE_MINUS_SRC_ALPHA),
                            GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, c.scale)}));
    }

    // The same cached unit now takes the other path. The combine3 function multiplies source 0 by
    // source 2 and adds source 1, so the factor sits in slot 2 here and not in slot 1 as before.
    caps.hasCombine3 = true;
    Device().SetTextureCombiner(0, add, signedAdd);
    const CallList calls = TexEnvCalls(TakeCalls());
    // Positions 6 and 7 are read below, so at least eight calls are needed.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0], TexEnvi(GL_TEXTURE_ENV_MODE, GL_COMBINE));
    EXPECT_EQ(calls[1], TexEnvi(GL_COMBINE_RGB, GL_MODULATE_ADD_ATI));
    EXPECT_EQ(calls[6], TexEnvi(GL_SOURCE2_RGB, GL_PRIMARY_COLOR));
    EXPECT_EQ(calls[7], TexEnvi(GL_OPERAND2_RGB, GL_ONE_MINUS_SRC_ALPHA));
    // The mode's number must not appear in any call, so neither half went through combine4.
    for (const std::string& call : calls)
        EXPECT_EQ(call.find(std::to_string(GL_COMBINE4_NV)), std::string::npos) << call;
}

// A changed dot product goes alone; the next call with the same (now cached) dot product word
// compares the alpha word and sends it.
TEST_F(RecordingDeviceTest, AChangedDot3ColourWordLeavesTheAlphaWordForTheNextCall)
{
    GetGraphicsCaps().hasDot3 = true;
    const SInt32 dot3 = MakeCombineWord(4, kCombineSourceTexture, kCombineDot3, kCombineSourcePrimary);
    const SInt32 textureAlpha = MakeCombineWord(1, kCombineSourceTexture, kCombineReplace, kCombineSourcePrevious);
    const SInt32 primaryAlpha = MakeCombineWord(1, kCombineSourcePrimary, kCombineReplace, kCombineSourcePrevious);
    // Gives both halves a known word, so that what follows shows only the changes.
    Device().SetTextureCombiner(2, textureAlpha, textureAlpha);
    TakeCalls();

    // Both words differ from the cached ones, but only the colour half is sent. The check below
    // finds the old alpha word still cached, which is what lets the next call notice the
    // difference.
    Device().SetTextureCombiner(2, dot3, primaryAlpha);
    EXPECT_EQ(TexEnvCalls(TakeCalls()),
              (CallList{TexEnvi(GL_TEXTURE_ENV_MODE, GL_COMBINE), TexEnvi(GL_COMBINE_RGB, GL_DOT3_RGB),
                        TexEnvi(GL_SOURCE0_RGB, GL_TEXTURE), TexEnvi(GL_OPERAND0_RGB, GL_SRC_COLOR),
                        TexEnvi(GL_SOURCE1_RGB, GL_PRIMARY_COLOR), TexEnvi(GL_OPERAND1_RGB, GL_SRC_COLOR),
                        GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_RGB_SCALE, 4.0f)}));
    const GfxDeviceState& state = Device().GetState();
    EXPECT_EQ(state.textures[2].combAlpha, textureAlpha);

    Device().SetTextureCombiner(2, dot3, primaryAlpha);
    // The colour word matches now, so the alpha half goes alone. It does not repeat the combine
    // mode, which the colour half has already set.
    EXPECT_EQ(TexEnvCalls(TakeCalls()),
              (CallList{TexEnvi(GL_COMBINE_ALPHA, GL_REPLACE), TexEnvi(GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR),
                        TexEnvi(GL_OPERAND0_ALPHA, GL_SRC_ALPHA),
                        GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f)}));
    EXPECT_EQ(state.textures[2].combAlpha, primaryAlpha);
    // With both words cached a third request is silent, so the alpha word is late by one call and
    // then settled.
    Device().SetTextureCombiner(2, dot3, primaryAlpha);
    EXPECT_TRUE(TexEnvCalls(TakeCalls()).empty());
}

// The alpha half reads alphas whatever the operand says; the scale goes to its own parameter.
TEST_F(RecordingDeviceTest, AlphaWordsTakeAlphaOperandsAndTheirOwnScale)
{
    const SInt32 color = MakeCombineWord(1, kCombineSourceTexture, kCombineReplace, kCombineSourcePrevious);
    // The second source asks for one minus the constant without naming its alpha. In the alpha
    // half this must become GL_ONE_MINUS_SRC_ALPHA, since colour operands are not valid there.
    const SInt32 alpha = MakeCombineWord(2, kCombineSourceTexture, kCombineSubtract,
                                         kCombineSourceConstant | kCombineSourceOneMinus);
    // Puts the colour word in the cache first, so the next call can only send the alpha half.
    Device().SetTextureCombiner(0, color, color);
    TakeCalls();
    Device().SetTextureCombiner(0, color, alpha);
    EXPECT_EQ(TexEnvCalls(TakeCalls()),
              (CallList{TexEnvi(GL_COMBINE_ALPHA, GL_SUBTRACT), TexEnvi(GL_SOURCE0_ALPHA, GL_TEXTURE),
                        TexEnvi(GL_OPERAND0_ALPHA, GL_SRC_ALPHA), TexEnvi(GL_SOURCE1_ALPHA, GL_CONSTANT),
                        TexEnvi(GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                        GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, 2.0f)}));
}

// Passes judge a stage by its colour word, so an alpha word may name a dot product on hardware
// without one: the alpha half has none anyway and takes its first source's alpha.
TEST_F(RecordingDeviceTest, AnAlphaDot3WordNeedsNoDot3Extension)
{
    GetGraphicsCaps().hasDot3 = false;
    const SInt32 color = MakeCombineWord(1, kCombineSourceTexture, kCombineReplace, kCombineSourcePrevious);
    const SInt32 alpha = MakeCombineWord(1, kCombineSourceTexture | kCombineSourceAlpha, kCombineDot3,
                                         kCombineSourcePrimary | kCombineSourceAlpha);
    Device().SetTextureCombiner(0, color, color);
    TakeCalls();
    Device().SetTextureCombiner(0, color, alpha);
    // The dot product turns into a replace with the first source, and the second source is not
    // sent at all.
    EXPECT_EQ(TexEnvCalls(TakeCalls()),
              (CallList{TexEnvi(GL_COMBINE_ALPHA, GL_REPLACE), TexEnvi(GL_SOURCE0_ALPHA, GL_TEXTURE),
                        TexEnvi(GL_OPERAND0_ALPHA, GL_SRC_ALPHA),
                        GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f)}));
    // The cache keeps the word as it was requested, not the replace it was turned into, so the
    // same request will match next time.
    EXPECT_EQ(Device().GetState().textures[0].combAlpha, alpha);
}

// A context switch forgets every unit's words: the next call sends both again.
TEST_F(RecordingDeviceTest, InvalidatingTheStateResendsBothCombinerWords)
{
    const SInt32 color = MakeCombineWord(2, kCombineSourceTexture, kCombineModulate, kCombineSourcePrimary);
    const SInt32 alpha = MakeCombineWord(1, kCombineSourceTexture, kCombineReplace, kCombineSourcePrevious);
    Device().SetTextureCombiner(3, color, alpha);
    // The full sequence of a unit in an unknown state. It serves as the expected result after the
    // invalidation, so the test does not depend on which calls a word turns into.
    const CallList first = TexEnvCalls(TakeCalls());
    Device().SetTextureCombiner(3, color, alpha);
    ASSERT_TRUE(TexEnvCalls(TakeCalls()).empty());

    Device().InvalidateState();
    TakeCalls();
    // Minus one marks a word as unknown, so any word requested next counts as a change.
    EXPECT_EQ(Device().GetState().textures[3].combColor, -1);
    EXPECT_EQ(Device().GetState().textures[3].combAlpha, -1);
    Device().SetTextureCombiner(3, color, alpha);
    EXPECT_EQ(TexEnvCalls(TakeCalls()), first);
}

TEST_F(RecordingDeviceTest, TextureUnitsFromTheFirstGoOffAndUnitZeroIsLeftActive)
{
    // Unit 0 lies below the first unit to go off and must keep its texture. Unit 2 is in use,
    // while units 1 and 3 were not bound here; all three must end up with no dimension.
    Device().SetTexture(0, 7, kTexDim2D);
    Device().SetTexture(2, 7, kTexDim2D);
    m_GL.Clear();
    Device().DisableTextureUnitsFrom(1);
    const GfxDeviceState& state = Device().GetState();
    EXPECT_EQ(state.textures[0].dimension, kTexDim2D);
    for (int unit = 1; unit < 4; unit++)
        EXPECT_EQ(state.textures[unit].dimension, kTexDimNone) << unit;
    // Unit 0 is selected last, even though it was not changed, so the unit left active does not
    // depend on how many were switched off.
    EXPECT_EQ(Recorded().back(), GLCallText("glActiveTextureARB", GL_TEXTURE0_ARB));
}

TEST_F(RecordingDeviceTest, TheViewWaitsForTheObjectMatrixOrLoadsBeforeWhatReadsIt)
{
    // Scale 2 then a move of (1, 2, 3); the object moves (4, 5, 6): exact in floats.
    const Floats view = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    const Floats world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    // The product in column-major order: the scale stays 2 and the offsets are 2 x 4 + 1 = 9, 2 x
    // 5 + 2 = 12 and 2 x 6 + 3 = 15.
    const Floats viewTimesWorld = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 9, 12, 15, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::string loadView = GLCallText("glLoadMatrixf", view);
    const GfxLight light = MakeLight({0, 0, 1, 0}, -1.0f, 0.0f);
    // One row sets a view, then acts. The reader is the call that needs the view to be in GL
    // already, and the last call shows how the action ended.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        // The first call that must see the view (empty: the view never reaches GL alone).
        std::string reader;
        std::string last;
    };
    // GL transforms light positions and eye planes by the modelview at the moment they are given,
    // so the waiting view has to be loaded before them. Drawing, a multiply and a push use the
    // current matrix as well. An object's matrix does not need that: the device multiplies view
    // and world itself and loads the product.
    const Case cases[] = {
        {"the object's matrix", [&] { Device().SetWorldMatrix(world.data()); }, "",
         GLCallText("glLoadMatrixf", viewTimesWorld)},
        {"a light, then the object",
         [&] {
             Device().SetLight(0, light);
             Device().SetWorldMatrix(world.data());
         },
         GLCallText("glLightfv", GL_LIGHT0, GL_POSITION, Floats{0, 0, -1, 0}), GLCallText("glLoadMatrixf", viewTimesWorld)},
        {"an eye plane", [&] { Device().SetTextureMatrixAndTexGen(0, kTexGenEyeLinear, identity); },
         GLCallText("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR), GLCallText("glEnable", GL_TEXTURE_GEN_R)},
        {"immediate drawing", [&] { Device().ImmediateBegin(kPrimitiveTriangles); }, GLCallText("glBegin", GL_TRIANGLES),
         GLCallText("glBegin", GL_TRIANGLES)},
        {"a multiply", [&] { Device().MultModelViewMatrix(world.data()); }, GLCallText("glMultMatrixf", world),
         GLCallText("glMultMatrixf", world)},
        {"a push", [&] { Device().PushModelViewMatrix(); }, GLCallText("glPushMatrix"), GLCallText("glPushMatrix")},
        // Another load replaces the view; an object then multiplies onto what GL holds.
        {"another load, then the object",
         [&] {
             Device().LoadModelViewMatrix(world.data());
             Device().SetWorldMatrix(world.data());
         },
         "", GLCallText("glMultMatrixf", world)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Makes the modelview unknown, so a view left in GL by an earlier row cannot be the reason
        // for a missing load.
        Device().InvalidateState();
        m_GL.Clear();
        Device().SetViewMatrix(view.data());
        // Setting the view sends nothing; it only waits.
        EXPECT_EQ(TakeCalls(), CallList{});
        c.act();
        const CallList calls = TakeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.last);
        const auto loaded = std::find(calls.begin(), calls.end(), loadView);
        if (c.reader.empty())
        {
            // For these rows the view must not be loaded on its own, since either the product or
            // another matrix takes its place.
            EXPECT_EQ(loaded, calls.end());
            continue;
        }
        const auto reader = std::find(calls.begin(), calls.end(), c.reader);
        ASSERT_NE(reader, calls.end());
        // Also fails when the view was not loaded at all, because the search then returns the end,
        // which lies behind the reader.
        EXPECT_LT(loaded, reader);
        // Once loaded, the view is no longer waiting, so an object after the light must not load
        // it a second time.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), loadView), 1);
    }

    // Without a view waiting, an object's matrix multiplies onto what GL holds.
    Device().PopModelViewMatrix();
    m_GL.Clear();
    Device().SetWorldMatrix(world.data());
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glMultMatrixf", world)});
}

// A camera loads its projection and view every frame, and the view again after its objects:
// loads of what GL holds are dropped, and anything that changes what GL holds brings the next
// load back.
TEST_F(RecordingDeviceTest, MatrixLoadsAreDroppedOnlyWhileGLHoldsTheSameMatrix)
{
    // The other matrix differs from this one in its last element only, 0.5 instead of 16, so a
    // comparison that stops early would be noticed.
    const Floats p = Sequence16();
    Floats flipped = p;
    flipped[5] = -6.0f;
    flipped[13] = -14.0f;
    Floats other = p;
    other[15] = 0.5f;
    const std::string loadP = GLCallText("glLoadMatrixf", p);
    struct ProjectionCase
    {
        const char* what;
        std::function<void()> before;
        Floats loaded; // empty: nothing reaches GL
    };
    // The rows run in order, and the flip stays on from the row that sets it until the next one
    // clears it. The matrix requested is the same each time, so the comparison must take the flip
    // into account. After a push and a pop the device reloads, although GL has its old matrix
    // back.
    const ProjectionCase projectionCases[] = {
        {"the same again", [] {}, {}},
        {"another matrix in between", [&] { Device().SetProjectionMatrix(other.data()); }, p},
        {"the flip switched on", [&] { Device().SetInvertProjectionMatrix(true); }, flipped},
        {"the flip switched off", [&] { Device().SetInvertProjectionMatrix(false); }, p},
        {"a pushed and popped stack", [&] {
             Device().PushMatrices();
             Device().PopMatrices();
         },
         p},
        {"forgotten state", [&] { Device().InvalidateState(); }, p},
    };
    Device().SetProjectionMatrix(p.data());
    for (const ProjectionCase& c : projectionCases)
    {
        SCOPED_TRACE(c.what);
        c.before();
        // Drops whatever the step before sent, so that only the final load is judged.
        m_GL.Clear();
        Device().SetProjectionMatrix(p.data());
        const CallList expected = c.loaded.empty() ? CallList{}
                                                   : CallList{GLCallText("glMatrixMode", GL_PROJECTION),
                                                              GLCallText("glLoadMatrixf", c.loaded),
                                                              GLCallText("glMatrixMode", GL_MODELVIEW)};
        EXPECT_EQ(TakeCalls(), expected);
    }

    const Floats view = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    const Floats world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    const Floats viewTimesWorld = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 9, 12, 15, 1};
    const std::string loadView = GLCallText("glLoadMatrixf", view);
    struct ViewCase
    {
        const char* what;
        std::function<void()> between;
        bool reloaded;
    };
    // Setting a view sends nothing, but a different one still takes the place of the remembered
    // matrix, so the next load goes to GL. Setting the same view keeps the match. A push and pop
    // forget it, as they do for the projection.
    const ViewCase viewCases[] = {
        {"nothing", [] {}, false},
        {"an object's matrix", [&] { Device().SetWorldMatrix(world.data()); }, true},
        {"a multiply", [&] { Device().MultModelViewMatrix(world.data()); }, true},
        {"a pushed and popped modelview", [&] {
             Device().PushModelViewMatrix();
             Device().PopModelViewMatrix();
         },
         true},
        {"an identity", [&] { Device().LoadIdentityModelView(); }, true},
        {"another view set for the next object", [&] { Device().SetViewMatrix(world.data()); }, true},
        {"the same view set for the next object", [&] { Device().SetViewMatrix(view.data()); }, false},
        {"forgotten state", [&] { Device().InvalidateState(); }, true},
    };
    for (const ViewCase& c : viewCases)
    {
        SCOPED_TRACE(c.what);
        // Brings GL and the cache to the view at the start of each row, whatever the row before
        // left behind.
        Device().LoadModelViewMatrix(view.data());
        c.between();
        m_GL.Clear();
        Device().LoadModelViewMatrix(view.data());
        EXPECT_EQ(TakeCalls(), c.reloaded ? CallList{loadView} : CallList{});
    }

    // A loaded matrix takes an object's matrix by a multiply, as before; the view set again
    // for the object while GL holds it is not loaded again, and the object loads view x world.
    Device().LoadModelViewMatrix(view.data());
    m_GL.Clear();
    // After a plain load the device has no view to combine with the object, so it multiplies onto
    // the matrix in GL.
    Device().SetWorldMatrix(world.data());
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glMultMatrixf", world)});
    Device().LoadModelViewMatrix(view.data());
    Device().SetViewMatrix(view.data());
    m_GL.Clear();
    // The light needs the view in GL. It is there already from the load, so no second load may
    // appear before the light.
    Device().SetLight(0, MakeLight({0, 0, 1, 0}, -1.0f, 0.0f));
    Device().SetWorldMatrix(world.data());
    const CallList calls = TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), loadView), 0);
    // Because the view was set for the object, the object's matrix arrives as a load of the
    // finished product and not as a multiply.
    EXPECT_EQ(calls.back(), GLCallText("glLoadMatrixf", viewTimesWorld));
}
