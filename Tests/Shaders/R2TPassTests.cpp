// Grab and off-screen passes as the shader text makes them: their options, the texture size
// they ask for, clones, and what they do while no object is being drawn.
#include <gtest/gtest.h>

#include <memory>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/R2TPass.h"
#include "Runtime/Shaders/ScriptPass.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Shaders/ShaderTestSupport.h"

// The shader parser's names stay in this file's namespace: the engine has names of its own
// for the same things (Shader, Pass), and other test files may share this translation unit.
namespace r2t_pass_tests {
using namespace Lumacraft;

namespace
{
// Parses short shader texts with every needed capability switched on, so a test that wants one
// missing turns it off itself before parsing.
class R2TPassTest : public ShaderLibraryTest
{
protected:
    // The state set here is process-wide, so each test puts it into a known condition before it
    // parses anything.
    R2TPassTest()
    {
        LumacraftErrors::ClearStoredErrors();
        GetGraphicsCaps().hasRenderTextures = true;
        GetGraphicsCaps().hasScreenRenderTextures = true;
        // The default draw context reports no object being drawn, which the last test depends on.
        InstallSeam<PassDrawContext>() = GetDefaultPassDrawContext();
        GrabPass::ForgetLastGrab();
    }
    // Puts the default context back, so that one installed by a test does not outlive it.
    ~R2TPassTest() override { InstallSeam<PassDrawContext>() = GetDefaultPassDrawContext(); }

    // The first pass of a shader whose only sub-shader holds the given pass block.
    std::unique_ptr<Lumacraft::Shader> ParsePass(const std::string& block)
    {
        // Fallback Off keeps other shaders' passes out of the result. The caller owns the shader
        // and must check it for null.
        return std::unique_ptr<Lumacraft::Shader>(
            ParseShader("Shader \"T\" { SubShader { " + block + " } Fallback Off }"));
    }
};
} // namespace

TEST_F(R2TPassTest, OptionsSetTheTextureSizeAndNames)
{
    // The odd width shows the rounding: half of 641 is 320.5 and gives 321, a quarter is 160.25
    // and gives 160. Where a block has both TextureSize and TextureScale, the one written last
    // wins, and a size of 256.9 is cut to 256.
    struct Case
    {
        const char* block;
        int width, height; // for a 641 x 480 target
        const char* textureName;
        int slot;
    } cases[] = {
        {"GrabPass { }", 321, 240, "_GrabTexture", 0},
        {"GrabPass { TextureSize 256 }", 256, 256, "_GrabTexture", 0},
        {"GrabPass { TextureSize 256 TextureScale 0.25 }", 160, 120, "_GrabTexture", 0},
        {"GrabPass { TextureScale 0.25 TextureSize 256.9 }", 256, 256, "_GrabTexture", 0},
        {"GrabPass { TextureName \"_Behind\" }", 321, 240, "_Behind", 0},
        {"OffScreenPass { TextureScale 1 }", 641, 480, "", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.block);
        std::unique_ptr<Lumacraft::Shader> shader = ParsePass(c.block);
        ASSERT_NE(shader, nullptr);
        // The common base covers both pass kinds, so one loop can check grab and off-screen
        // passes.
        auto* pass = dynamic_cast<R2TPass*>(shader->GetActivePass(0));
        ASSERT_NE(pass, nullptr);
        int width = 0, height = 0;
        pass->ComputeTextureSize(641, 480, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(pass->textureName, c.textureName);
        EXPECT_EQ(pass->textureSlot, c.slot);
        // In this table slot 0 belongs to the grab passes and slot 1 to the off-screen pass, which
        // must not count as a grab.
        EXPECT_EQ(shader->UsesGrabPass(), c.slot == 0);
    }
}

TEST_F(R2TPassTest, WithoutRenderTexturesTheSubShaderIsSkipped)
{
    // Has to come before parsing, since support is decided while the shader is built.
    GetGraphicsCaps().hasScreenRenderTextures = false;
    std::unique_ptr<Lumacraft::Shader> shader(ParseShader(
        "Shader \"T\" { SubShader { GrabPass { } Pass { } } SubShader { Pass { Name \"PLAIN\" } } Fallback Off }"));
    ASSERT_NE(shader, nullptr);
    // The first sub-shader is dropped whole, including its ordinary pass, because one of its
    // passes cannot run.
    ASSERT_EQ(shader->GetSubShaders().size(), 1u);
    EXPECT_EQ(shader->GetActivePass(0)->GetName(), "PLAIN");
    EXPECT_FALSE(shader->UsesGrabPass());
}

// Copies of sub-shaders (fallbacks) keep every setting of these pass kinds.
TEST_F(R2TPassTest, ClonesCopyEverySetting)
{
    std::unique_ptr<Lumacraft::Shader> shader(ParseShader(
        "Shader \"T\" { SubShader {"
        " GrabPass { Name \"G\" TextureSize 64 BorderScale 2 TextureName \"_Behind\" }"
        " OffScreenPass { TextureScale 0.75 ClearColor (0.25, 0.5, 0.75, 1) ClearDepth Cull Front"
        " SetTexture [_MainTex] { combine texture } }"
        " } Fallback Off }"));
    ASSERT_NE(shader, nullptr);
    auto* grab = dynamic_cast<GrabPass*>(shader->GetActivePass(0));
    auto* offScreen = dynamic_cast<OffScreenPass*>(shader->GetActivePass(1));
    ASSERT_NE(grab, nullptr);
    ASSERT_NE(offScreen, nullptr);
    EXPECT_EQ(grab->GetName(), "G");

    // Clone returns a base pointer that the caller owns. The cast below checks that the copy has
    // kept its concrete type.
    std::unique_ptr<Pass> grabCopyOwner(grab->Clone());
    auto* grabCopy = dynamic_cast<GrabPass*>(grabCopyOwner.get());
    ASSERT_NE(grabCopy, nullptr);
    EXPECT_EQ(grabCopy->textureSize, 64);
    EXPECT_EQ(grabCopy->borderScale.Evaluate(), 2.0f);
    EXPECT_EQ(grabCopy->textureName, "_Behind");
    EXPECT_TRUE(grabCopy->IsGrabPass());

    std::unique_ptr<Pass> offScreenCopyOwner(offScreen->Clone());
    auto* offScreenCopy = dynamic_cast<OffScreenPass*>(offScreenCopyOwner.get());
    ASSERT_NE(offScreenCopy, nullptr);
    EXPECT_EQ(offScreenCopy->textureScale, 0.75f);
    EXPECT_EQ(offScreenCopy->textureSlot, 1);
    EXPECT_TRUE(offScreenCopy->clearColorFlag);
    EXPECT_TRUE(offScreenCopy->clearDepthFlag);
    // The colour is stored as a value to be evaluated, so it is compared after evaluation.
    const float* color = EvaluateVectorValue(offScreenCopy->clearColor);
    EXPECT_EQ(color[0], 0.25f);
    EXPECT_EQ(color[2], 0.75f);
    // Compared with the original rather than with a constant, so this checks the copying and not
    // the parsing of Cull.
    EXPECT_EQ(offScreenCopy->cull, offScreen->cull);
    EXPECT_EQ(offScreenCopy->GetTextureStages().size(), 1u);

    // Built from the off-screen pass's state and then given a script name, which the clone has to
    // carry over.
    ScriptPass script(*offScreen);
    script.SetScriptName("Effect");
    std::unique_ptr<Pass> scriptCopyOwner(script.Clone());
    auto* scriptCopy = dynamic_cast<ScriptPass*>(scriptCopyOwner.get());
    ASSERT_NE(scriptCopy, nullptr);
    EXPECT_EQ(scriptCopy->GetScriptName(), "Effect");
    // Cloning copies the name but makes no script object.
    EXPECT_EQ(scriptCopy->GetScriptObject(), nullptr);
}

TEST_F(R2TPassTest, NothingIsGrabbedOrPublishedWhileNoObjectIsDrawn)
{
    std::unique_ptr<Lumacraft::Shader> shader = ParsePass("GrabPass { }");
    ASSERT_NE(shader, nullptr);
    PropertySheet globals;
    SetGlobalPropertySheet(0, &globals);
    // Throws away the calls recorded during parsing, so the check at the end sees those of Apply
    // alone.
    TakeCalls();
    // With no object being drawn the pass must refuse, leaving the active target, the global sheet
    // and the device untouched.
    EXPECT_FALSE(shader->GetActivePass(0)->Apply());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(globals.FindTexEnv(Name("_GrabTexture")), nullptr);
    EXPECT_EQ(globals.FindVector(Name("_GrabTexture_ST")), nullptr);
    EXPECT_TRUE(TakeCalls().empty());
    // The sheet is on this test's stack, so the global pointer must be cleared before it goes
    // away.
    SetGlobalPropertySheet(0, nullptr);
}
} // namespace r2t_pass_tests
