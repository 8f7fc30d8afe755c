#include <gtest/gtest.h>

#include "Runtime/Shaders/ShaderState.h"
#include "Tests/Shaders/ShaderTestSupport.h"

// The shader parser's names stay in this file's namespace: the engine has names of its own
// for the same things (Shader, Pass), and other test files may share this translation unit.
namespace shader_state_tests {
using namespace Lumacraft;

namespace
{
// Every member away from its default, so that each device call reaches GL.
void FillState(ShaderState& s)
{
    s.fogMode = 1;
    s.fogStart.SetLiteral(1);
    s.fogEnd.SetLiteral(100);
    s.fogDensity.SetLiteral(0.5f);
    s.fogColor = VectorValue(0.5f, 0.5f, 0.5f, 1);
    s.zTest = kFuncLess;
    s.zWrite = kDepthWriteOn;
    s.offsetFactor.SetLiteral(1);
    s.offsetUnits.SetLiteral(2);
    s.colorMask = 14;
    s.alphaTest = kFuncGreater;
    s.alphaReference.SetLiteral(0.25f);
    s.cull = kCullFront;
    s.srcBlend = kBlendSrcAlpha;
    s.dstBlend = kBlendOneMinusSrcAlpha;
    s.lighting = true;
    s.colorMaterial = 0;
    s.ambient = VectorValue(0.1f, 0.1f, 0.1f, 1);
    s.diffuse = VectorValue(0.8f, 0.8f, 0.8f, 1);
    s.specular = VectorValue(1, 1, 1, 1);
    s.emission = VectorValue(0, 0, 0, 1);
    s.shininess.SetLiteral(0.5f);
    s.color = VectorValue(1, 0, 0, 1);
    s.blendColor = VectorValue(0, 1, 0, 1);
}
} // namespace

class ShaderStateTest : public ShaderLibraryTest
{
protected:
    ShaderStateTest()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasBlendColor = true;
        caps.hasGLSL = caps.hasVertexPrograms = caps.hasFragmentPrograms = true;
    }
};

// The whole block, in the device order: programs, fog, depth, polygon offset, colour mask,
// alpha test, culling, blending, lighting, colour material, material, colour, blend colour.
TEST_F(ShaderStateTest, ApplySendsTheBlockInOrderAndAgainChangesNothing)
{
    ShaderState state;
    FillState(state);
    Device().InvalidateState();
    TakeCalls();
    EXPECT_TRUE(state.Apply());
    const CallList expected = {
        // Programs: no vertex and no fragment program.
        GLCallText("glUseProgramObjectARB", 0u),
        GLCallText("glDisable", GL_VERTEX_PROGRAM_ARB),
        GLCallText("glUseProgramObjectARB", 0u),
        GLCallText("glDisable", GL_FRAGMENT_PROGRAM_ARB),
        // Fog: linear, start, end, density, colour.
        GLCallText("glFogi", GL_FOG_MODE, GL_LINEAR),
        GLCallText("glEnable", GL_FOG),
        GLCallText("glFogf", GL_FOG_START, 1.0f),
        GLCallText("glFogf", GL_FOG_END, 100.0f),
        GLCallText("glFogf", GL_FOG_DENSITY, 0.5f),
        "glFogfv(" + std::to_string(GL_FOG_COLOR) + ", [0.5 0.5 0.5 1])",
        // Depth.
        GLCallText("glDepthFunc", GL_LESS),
        GLCallText("glEnable", GL_DEPTH_TEST),
        GLCallText("glDepthMask", 1),
        // Polygon offset.
        GLCallText("glPolygonOffset", 1.0f, 2.0f),
        GLCallText("glEnable", GL_POLYGON_OFFSET_FILL),
        // Colour mask R, G, B.
        GLCallText("glColorMask", 1, 1, 1, 0),
        // Alpha test.
        GLCallText("glAlphaFunc", GL_GREATER, 0.25f),
        GLCallText("glEnable", GL_ALPHA_TEST),
        // Culling.
        GLCallText("glCullFace", GL_FRONT),
        GLCallText("glEnable", GL_CULL_FACE),
        // Blending.
        GLCallText("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
        GLCallText("glEnable", GL_BLEND),
        // Lighting.
        GLCallText("glEnable", GL_LIGHTING),
        // Colour material off.
        GLCallText("glDisable", GL_COLOR_MATERIAL),
        // Material.
        "glMaterialfv(" + std::to_string(GL_FRONT) + ", " + std::to_string(GL_AMBIENT) + ", [0.1 0.1 0.1 1])",
        "glMaterialfv(" + std::to_string(GL_FRONT) + ", " + std::to_string(GL_DIFFUSE) + ", [0.8 0.8 0.8 1])",
        "glMaterialfv(" + std::to_string(GL_FRONT) + ", " + std::to_string(GL_SPECULAR) + ", [1 1 1 1])",
        "glMaterialfv(" + std::to_string(GL_FRONT) + ", " + std::to_string(GL_EMISSION) + ", [0 0 0 1])",
        GLCallText("glMaterialf", GL_FRONT, GL_SHININESS, 64.0f),
        // Colour, blend colour.
        "glColor4fv([1 0 0 1])",
        GLCallText("glBlendColor", 0.f, 1.f, 0.f, 1.f),
    };
    EXPECT_EQ(TakeCalls(), expected);

    // Again: the cache stops everything, the vertex colour included (nothing drew colours from
    // an array in between).
    EXPECT_TRUE(state.Apply());
    EXPECT_EQ(TakeCalls(), CallList{});
}

TEST_F(ShaderStateTest, FogModeFromAPropertyIsTruncatedAndOutOfRangeTurnsFogOff)
{
    PropertySheet engine;
    SetGlobalPropertySheet(0, &engine);
    SetCurrentShaderSheet(nullptr);
    ShaderState state;
    state.fogMode = -1;
    state.fogModeValue.SetProperty("_FogMode");
    const struct
    {
        float value;
        int mode;
    } cases[] = {{2.7f, kFogExp}, {7, kFogDisabled}, {-1, kFogDisabled}, {1.2f, kFogLinear}, {3, kFogExp2},
                 {0, kFogDisabled}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        Device().SetFog(kFogLinear, 0, 1, 1, grey);
        engine.SetFloat(Name("_FogMode"), c.value);
        state.Apply();
        EXPECT_EQ(Device().GetState().fogMode, c.mode);
    }
    // With no shader being applied the reference reads 0: fog off.
    ClearCurrentShader();
    engine.SetFloat(Name("_FogMode"), 2);
    state.Apply();
    EXPECT_EQ(Device().GetState().fogMode, kFogDisabled);
}

TEST_F(ShaderStateTest, MaskedGroupsAndMaterialAreLeftAlone)
{
    ShaderState state;
    state.colorMask = 0;
    DisableStateApply(kApplyColorMask);
    Device().SetColorMask(15);
    TakeCalls();
    state.Apply();
    EXPECT_EQ(Device().GetState().colorWriteMask, 15);
    EnableStateApply(kApplyColorMask);
    state.Apply();
    EXPECT_EQ(Device().GetState().colorWriteMask, 0);

    // Neither lighting nor a vertex program: the material colours stay out.
    TakeCalls();
    Device().InvalidateState();
    state.Apply();
    for (const std::string& call : TakeCalls())
        EXPECT_EQ(call.find("glMaterial"), std::string::npos) << call;
}

TEST_F(ShaderStateTest, BlendFactorsNeedTheirCapabilities)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const struct
    {
        int source;
        int destination;
        bool blendColor;
        bool blendSquare;
        bool supported;
    } cases[] = {
        {kBlendDstColor, kBlendZero, true, false, false},
        {kBlendOne, kBlendOneMinusSrcColor, true, false, false},
        {kBlendSrcColor, kBlendZero, true, true, true},
        {kBlendOneMinusDstColor, kBlendZero, true, false, true}, // square only as destination
        {kBlendConstantColor, kBlendZero, false, true, false},
        {kBlendOne, kBlendOneMinusConstantAlpha, false, true, false},
        {kBlendOne, kBlendOneMinusConstantAlpha, true, false, true},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.destination);
        caps.hasBlendColor = c.blendColor;
        caps.hasBlendSquare = c.blendSquare;
        ShaderState state;
        state.srcBlend = c.source;
        state.dstBlend = c.destination;
        EXPECT_EQ(state.IsSupported(), c.supported);
    }
    ShaderState flagged;
    flagged.unsupported = true;
    EXPECT_FALSE(flagged.IsSupported());
}

TEST_F(ShaderStateTest, CopiesDropTheNameAndKeepTheRest)
{
    ShaderState outer;
    outer.SetName("Base pass");
    EXPECT_EQ(outer.GetName(), "BASE PASS");
    outer.srcBlend = kBlendSrcAlpha;
    outer.GetTags()["LightMode"] = "Vertex";
    ShaderState inner(outer);
    EXPECT_EQ(inner.GetName(), "");
    EXPECT_EQ(inner.srcBlend, kBlendSrcAlpha);
    // Tag keys ignore case; present keys keep their values.
    TagMap more;
    more["LIGHTMODE"] = "Pixel";
    more["Queue"] = "Geometry";
    inner.AddTags(more);
    EXPECT_EQ(inner.GetTags().at("lightmode"), "Vertex");
    EXPECT_EQ(inner.GetTags().size(), 2u);

    // Defaults: ZTest LEqual, cull back, blending off, full colour mask, fog off.
    ShaderState fresh;
    EXPECT_EQ(fresh.zTest, kFuncLEqual);
    EXPECT_EQ(fresh.cull, kCullBack);
    EXPECT_EQ(fresh.zWrite, kDepthWriteVariable);
    EXPECT_EQ(fresh.colorMask, 15);
    EXPECT_EQ(fresh.fogMode, 0);
    EXPECT_EQ(fresh.fogEnd.Evaluate(), 1.0f);
}

TEST_F(ShaderStateTest, EndOfPassCallbackRunsOnce)
{
    static int runs = 0;
    runs = 0;
    SetEndOfPassCallback([] { runs++; });
    SetEndOfPassCallback([] { runs += 10; });
    FinishPreviousPass();
    FinishPreviousPass();
    EXPECT_EQ(runs, 10);
}

namespace
{
class FakeProgram : public Program
{
public:
    FakeProgram(bool supported, int stages, int shadowFlags)
        : m_Supported(supported), m_Stages(stages), m_ShadowFlags(shadowFlags)
    {
    }
    bool IsSupported() const override { return m_Supported; }
    int GetSupportedStages() const override { return m_Stages; }
    SubProgram* SelectSubProgram(int) override { return nullptr; }
    int GetShadowFlags() const override { return m_ShadowFlags; }

private:
    bool m_Supported;
    int m_Stages;
    int m_ShadowFlags;
};
} // namespace

TEST_F(ShaderStateTest, ProgramsFillTheirStageSlots)
{
    FakeProgram both(true, 1 | 2, 1);
    FakeProgram vertexOnly(true, 1, 4);
    FakeProgram broken(false, 2, 0);

    ShaderState state;
    state.SetProgram(&both);
    EXPECT_EQ(state.vertexProgram, &both);
    EXPECT_EQ(state.fragmentProgram, &both);
    EXPECT_TRUE(state.HasPrograms(1 | 2));
    state.SetProgram(&vertexOnly);
    EXPECT_EQ(state.GetShadowFlags(), 1 | 4);
    EXPECT_TRUE(state.IsSupported());

    ShaderState fragmentMissing;
    fragmentMissing.SetProgram(&vertexOnly);
    EXPECT_TRUE(fragmentMissing.HasPrograms(1));
    EXPECT_FALSE(fragmentMissing.HasPrograms(1 | 2));
    fragmentMissing.SetProgram(&broken);
    EXPECT_TRUE(fragmentMissing.unsupported);
    EXPECT_FALSE(fragmentMissing.IsSupported());

    // A vertex program needs the material colours even with lighting off.
    fragmentMissing.unsupported = false;
    Device().InvalidateState();
    TakeCalls();
    fragmentMissing.Apply();
    EXPECT_EQ(CallsOf("glMaterialf").size(), 1u);
}
} // namespace shader_state_tests
