#include <gtest/gtest.h>

#include "Runtime/Shaders/Pass.h"
#include "Tests/Shaders/ShaderTestSupport.h"

// The shader parser's names stay in this file's namespace: the engine has names of its own
// for the same things (Shader, Pass), and other test files may share this translation unit.
namespace pass_tests {
using namespace Lumacraft;

namespace
{
// A fragment program whose own texture parameters take the first units.
class FakeFragmentProgram : public Program, public SubProgram
{
public:
    explicit FakeFragmentProgram(int textureParameters) : m_TextureParameters(textureParameters) {}
    bool IsSupported() const override { return true; }
    int GetSupportedStages() const override { return 2; }
    SubProgram* SelectSubProgram(int stage) override { return stage == 2 ? this : nullptr; }
    int GetShadowFlags() const override { return 0; }
    int GetDeviceKind() const override { return kGpuProgramArbFragment; }
    int GetDeviceID() const override { return 5; }
    void Apply() override { SetFirstFreeTextureUnit(m_TextureParameters); }

private:
    int m_TextureParameters;
};

Pass* UnsupportedPass(const char* lightMode)
{
    Pass* pass = new Pass();
    pass->unsupported = true;
    if (lightMode != nullptr)
        pass->GetTags()["LightMode"] = lightMode;
    return pass;
}

TextureStage* Stage(const char* property)
{
    TextureStage* stage = new TextureStage();
    stage->textureProperty = FastPropertyName(property).index;
    return stage;
}
} // namespace

class PassTest : public ShaderLibraryTest
{
};

TEST_F(PassTest, UnsupportedShadowPassesAreDroppedAndOthersFailTheSubShader)
{
    const struct
    {
        const char* lightMode;
        bool prepared;
    } cases[] = {{"ShadowCaster", true}, {"SHADOWCOLLECTOR", true}, {"shadowcaster", true},
                 {"Vertex", false},      {nullptr, false},          {"ShadowCasterX", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lightMode != nullptr ? c.lightMode : "(no tag)");
        SubShader sub;
        sub.AddPass(new Pass());
        sub.AddPass(UnsupportedPass(c.lightMode));
        sub.AddPass(new Pass());
        EXPECT_EQ(sub.Prepare(), c.prepared);
        if (c.prepared)
        {
            EXPECT_EQ(sub.GetPassCount(), 2);
            EXPECT_TRUE(sub.GetPass(0)->AreStagesPrepared());
            EXPECT_TRUE(sub.GetPass(1)->AreStagesPrepared());
        }
    }
}

TEST_F(PassTest, StagesStartAfterTheFragmentProgramsTextureUnits)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasFragmentPrograms = true;
    PropertySheet material;
    TestTexture texture;
    material.SetTexture(Name("_MainTex"), &texture);
    SetCurrentShaderSheet(&material);

    Pass pass;
    std::vector<TextureStage*> stages = {Stage("_MainTex")};
    pass.SetTextureStages(stages);
    EXPECT_TRUE(stages.empty());
    ASSERT_TRUE(pass.Prepare());

    // Without a program the stage takes unit 0 and the other units are switched off.
    pass.Apply();
    const GfxDeviceState& state = Device().GetState();
    EXPECT_EQ(state.textures[0].texture, texture.GetInstanceID());
    for (int unit = 1; unit < 4; unit++)
        EXPECT_EQ(state.textures[unit].dimension, kTexDimNone) << unit;
    EXPECT_EQ(GetCurrentPass(), &pass);

    // Two texture parameters of the program: stage 0 goes to unit 2.
    FakeFragmentProgram program(2);
    pass.SetProgram(&program);
    Device().DisableTextureUnit(0);
    pass.Apply();
    EXPECT_EQ(state.textures[2].texture, texture.GetInstanceID());
    EXPECT_EQ(state.textures[2].dimension, kTexDim2D);
    EXPECT_EQ(state.textures[0].dimension, kTexDimNone);
    EXPECT_EQ(state.textures[3].dimension, kTexDimNone);
    // The program combines by itself: the stage sends no combiner state, and applied again
    // with its texture still bound the pass sends nothing (unit 0 stays the active one).
    m_GL.Clear();
    pass.Apply();
    EXPECT_EQ(m_GL.Calls().size(), 0u);
    EXPECT_EQ(state.activeTextureUnit, 0);
}

TEST_F(PassTest, TooManyStagesOrAnUnusableDimensionLeaveNoCombiners)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    PropertySheet material;
    PropertySheet::TextureProperty& cube = material.GetOrCreateTexEnv(Name("_Cube"));
    cube.texEnv->SetDeclaredDimension(kTexDimCube);
    SetCurrentShaderSheet(&material);

    Pass five;
    std::vector<TextureStage*> stages = {Stage("_A"), Stage("_B"), Stage("_C"), Stage("_D"), Stage("_E")};
    five.SetTextureStages(stages);
    EXPECT_FALSE(five.Prepare());

    Pass cubePass;
    std::vector<TextureStage*> one = {Stage("_Cube")};
    cubePass.SetTextureStages(one);
    caps.hasCubeMaps = false;
    EXPECT_FALSE(cubePass.Prepare());
    caps.hasCubeMaps = true;
    EXPECT_TRUE(cubePass.Prepare());
}

TEST_F(PassTest, CombineWordsTheHardwareLacksLeaveNoCombiners)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const struct
    {
        SInt32 word;
        bool needsDot3, needsCombine3, known;
    } cases[] = {
        {0x01010000, false, false, true}, // texture
        {0x02010103, false, false, true}, // texture * primary DOUBLE
        {0x01098300, false, false, true}, // one - texture lerp (primary) previous
        {0x01010603, true, false, true},  // texture dot3 primary
        {0x01010703, true, false, true},  // texture dot3rgba primary
        {0x0101A302, false, true, true},  // texture * primary + constant
        {0x0101E302, false, true, true},  // texture * primary - constant
        {0x01010503, false, false, false}, // operation 5 does not exist
        {0x01019003, false, false, false}, // a lerp by source 16
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        for (int lacking = 0; lacking < 2; lacking++)
        {
            caps.hasDot3 = caps.hasCombine3 = lacking == 0;
            Pass pass;
            std::vector<TextureStage*> stages = {Stage("_MainTex")};
            stages[0]->colorCombine = c.word;
            pass.SetTextureStages(stages);
            const bool runs = c.known && (lacking == 0 || (!c.needsDot3 && !c.needsCombine3));
            EXPECT_EQ(pass.Prepare(), runs) << "lacking " << lacking;
            // The stage is judged by its colour word: the same word for alpha alone refuses nothing.
            Pass alphaOnly;
            std::vector<TextureStage*> alphaStages = {Stage("_MainTex")};
            alphaStages[0]->alphaCombine = c.word;
            alphaOnly.SetTextureStages(alphaStages);
            EXPECT_TRUE(alphaOnly.Prepare()) << "lacking " << lacking;
        }
    }
}

// The multiply forms run on either combiner extension, but NV_texture_env_combine4 has no
// subtracting one; interpolation needs neither.
TEST_F(PassTest, MultiplyFormsRunOnCombine3OrCombine4ButSubtractingNeedsCombine3)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const SInt32 add = 0x0101A302, signedAdd = 0x0101C302, subtract = 0x0101E302, lerp = 0x01098300;
    const struct
    {
        SInt32 word;
        bool combine3, combine4, runs;
    } cases[] = {
        {add, false, true, true},      {signedAdd, false, true, true}, {subtract, false, true, false},
        {subtract, true, false, true}, {subtract, true, true, true},   {add, false, false, false},
        {lerp, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " combine3 " << c.combine3 << " combine4 " << c.combine4);
        caps.hasCombine3 = c.combine3;
        caps.hasCombine4 = c.combine4;
        Pass pass;
        std::vector<TextureStage*> stages = {Stage("_MainTex")};
        stages[0]->colorCombine = stages[0]->alphaCombine = c.word;
        pass.SetTextureStages(stages);
        EXPECT_EQ(pass.Prepare(), c.runs);
    }
}

TEST_F(PassTest, CombineStateReachesGLOnlyWhenAUnitsWordsChange)
{
    Pass pass;
    std::vector<TextureStage*> stages = {Stage("_MainTex")};
    stages[0]->colorCombine = 0x02010103; // texture * primary DOUBLE
    stages[0]->alphaCombine = 0x01050000; // texture alpha
    pass.SetTextureStages(stages);
    ASSERT_TRUE(pass.Prepare());
    m_GL.Clear();
    pass.Apply();
    EXPECT_EQ(CallsOf("glTexEnvi"),
              (CallList{GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE),
                        GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA)}));
    EXPECT_EQ(CallsOf("glTexEnvf"), (CallList{GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f),
                                              GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f)}));

    // The same words and constant colour again: nothing of the environment is sent.
    m_GL.Clear();
    pass.Apply();
    EXPECT_TRUE(CallsOf("glTexEnvi").empty());
    EXPECT_TRUE(CallsOf("glTexEnvfv").empty());

    // Someone left the combiner mode and forgot the unit's words: the mode comes back with them.
    Device().GetState().textures[0].combColor = -1;
    m_GL.Clear();
    pass.Apply();
    const CallList calls = CallsOf("glTexEnvi");
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE));
}

TEST_F(PassTest, PassesInheritTheSubShaderStateAndBlendOffSwitchesBlendingOff)
{
    ShaderState category;
    category.srcBlend = kBlendSrcAlpha;
    category.dstBlend = kBlendOneMinusSrcAlpha;
    SubShader sub(category);
    Pass* first = new Pass(sub);
    Pass* second = new Pass(sub);
    second->srcBlend = kBlendOne;
    second->dstBlend = kBlendZero;
    sub.AddPass(first);
    sub.AddPass(second);
    ASSERT_TRUE(sub.Prepare());
    TakeCalls();
    sub.ApplyPass(0);
    const CallList afterFirst = TakeCalls();
    EXPECT_NE(std::find(afterFirst.begin(), afterFirst.end(),
                        GLCallText("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)),
              afterFirst.end());
    sub.ApplyPass(1);
    const CallList afterSecond = TakeCalls();
    EXPECT_NE(std::find(afterSecond.begin(), afterSecond.end(), GLCallText("glDisable", GL_BLEND)), afterSecond.end());
}

// SetTexture [_Tex] { Matrix [_Rotation] }: the environment follows the matrix property from
// then on, also for passes without the option.
TEST_F(PassTest, StageMatrixOptionStaysWithTheEnvironment)
{
    PropertySheet material;
    TestTexture texture;
    material.SetTexture(Name("_Tex"), &texture);
    Matrix4x4f rotation;
    rotation.SetIdentity();
    rotation[4] = -1;
    material.SetMatrix(Name("_Rotation"), rotation);
    SetCurrentShaderSheet(&material);

    TextureStage withMatrix;
    withMatrix.textureProperty = Name("_Tex").index;
    withMatrix.matrixProperty = Name("_Rotation").index;
    TexEnv& env = withMatrix.GetTexEnv();
    EXPECT_EQ(env.GetMatrixName(), Name("_Rotation").index);
    EXPECT_FALSE(env.IsMatrixIdentity());
    TextureStage plain;
    plain.textureProperty = Name("_Tex").index;
    EXPECT_EQ(plain.GetTexEnv().GetMatrixName(), Name("_Rotation").index);
}

TEST_F(PassTest, SharedPassesLiveUntilTheLastReleaseAndNamesMatchExactly)
{
    Pass* shared = new Pass();
    shared->SetName("Base");
    shared->AddRef(); // a pass reference of another shader
    {
        SubShader sub;
        sub.AddPass(shared);
        std::vector<Pass*> found;
        sub.FindPassesByName("BASE", found);
        EXPECT_EQ(found, std::vector<Pass*>{shared});
        sub.FindPassesByName("Base", found);
        EXPECT_TRUE(found.empty());
        // A copy of the sub-shader clones its passes.
        SubShader copy(sub);
        EXPECT_NE(copy.GetPass(0), shared);
        EXPECT_EQ(copy.GetPass(0)->GetName(), "");
    }
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared->Apply();
    EXPECT_EQ(GetCurrentPass(), shared);
    shared->Release();
    EXPECT_EQ(GetCurrentPass(), nullptr);
}
} // namespace pass_tests
