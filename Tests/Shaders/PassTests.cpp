#include <gtest/gtest.h>

#include "Runtime/Shaders/Pass.h"
#include "Tests/Shaders/ShaderTestSupport.h"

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
            EXPECT_NE(sub.GetPass(0)->GetCombiners(), nullptr);
            EXPECT_NE(sub.GetPass(1)->GetCombiners(), nullptr);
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
