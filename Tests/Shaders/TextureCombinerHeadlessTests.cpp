// Texture-stage combine expressions drawn on a real driver (Mesa's llvmpipe on the batch
// player's surfaceless context): a pass of one or two stages over a one-texel texture, a quad
// in a known vertex colour, and the colour read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Common/DriverFeatures.h"

namespace
{
// The texel (0.8, 0.4, 0.2, 0.5), the vertex colour (0.5, 1, 0.25, 0.75) and the constant
// colour (0.25, 0.5, 0.75, 0.25) the cases combine.
const UInt8 kTexel[4] = {204, 102, 51, 128};
const float kPrimary[4] = {0.5f, 1.0f, 0.25f, 0.75f};
const char kConstant[] = "constantColor (0.25, 0.5, 0.75, 0.25) ";
const TextureID kTextureID = 0x7e57;

enum Needs
{
    kNeedsCombine,
    kNeedsDot3,
    // ATI_texture_env_combine3, or NV_texture_env_combine4 for all but the subtracting form.
    kNeedsMultiplyAdd
};

struct CombineCase
{
    std::string stages; // the body of the pass; [_Tex] is the texel
    Needs needs;
    int rgba[4];
};

class TextureCombinerHeadless : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGLContextBatchMode(true);
        ASSERT_TRUE(InitializeGfxDeviceGlobal());
        ASSERT_TRUE(IsEGLContext(MasterGraphicsContext())) << "no surfaceless GL context";
        GfxDevice& device = *GetGfxDevice();
        device.SetViewport(0, 0, 16, 16);
        UploadTexel(kTexel);
        m_SavedSheet = Lumacraft::GetGlobalPropertySheet(0);
        Lumacraft::SetGlobalPropertySheet(0, &m_Sheet);
        m_Sheet.GetOrCreateTexEnv(FastPropertyName("_Tex")).texEnv->SetTexture(0, kTextureID, kTexDim2D);
    }
    void TearDown() override
    {
        EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        Lumacraft::SetGlobalPropertySheet(0, m_SavedSheet);
        Lumacraft::ClearCurrentShader();
        GetGfxDevice()->DeleteTexture(kTextureID);
        DestroyGfxDevice();
        DestroyMasterGraphicsContext();
        SetGLContextBatchMode(false);
        gGL = GLFunctions();
        GetGraphicsCaps() = GraphicsCaps();
    }

    static void UploadTexel(const UInt8 texel[4])
    {
        GfxDevice& device = *GetGfxDevice();
        device.UploadTexture2D(kTextureID, kTexDim2D, texel, 1, 1, kTexFormatRGBA32, 1, true, 0);
        device.SetTextureParams(kTextureID, kTexDim2D, kTexFilterNearest, kTexWrapRepeat, 1, false);
    }

    // Parses a one-pass shader around the stages, applies it, draws a quad over the viewport in
    // the vertex colour and reads its centre; empty when the pass could not be prepared.
    static std::vector<int> DrawPass(const std::string& stages, const float primary[4] = kPrimary)
    {
        const std::string text =
            "Shader \"Combine\" { SubShader { Pass { Lighting Off ZTest Always Cull Off " + stages + " } } }";
        std::unique_ptr<Lumacraft::Shader> shader(Lumacraft::ParseShader(text));
        if (shader == nullptr || shader->GetPassCount() != 1 || !shader->GetActivePass(0)->AreStagesPrepared())
            return {};
        GfxDevice& device = *GetGfxDevice();
        const float black[4] = {0, 0, 0, 0};
        device.Clear(true, true, black, 1.0f);
        shader->SetPass(0);
        device.ImmediateBegin(kPrimitiveQuads);
        device.ImmediateColor(primary[0], primary[1], primary[2], primary[3]);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners)
        {
            device.ImmediateTexCoordAll(0.5f, 0.5f, 0.0f);
            device.ImmediateVertex(corner[0], corner[1], 0);
        }
        device.ImmediateEnd();
        unsigned char rgba[4] = {};
        gGL.glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        Lumacraft::ClearCurrentShader();
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    Lumacraft::PropertySheet m_Sheet;
    Lumacraft::PropertySheet* m_SavedSheet = nullptr;
};
} // namespace

TEST_F(TextureCombinerHeadless, CombineExpressionsGiveTheirColours)
{
    const std::string c = kConstant;
    const CombineCase cases[] = {
        // The texel alone: nothing of the vertex colour.
        {"SetTexture [_Tex] { combine texture }", kNeedsCombine, {204, 102, 51, 128}},
        {"SetTexture [_Tex] { combine texture * primary }", kNeedsCombine, {102, 102, 13, 96}},
        {"SetTexture [_Tex] { combine texture * primary DOUBLE }", kNeedsCombine, {204, 204, 26, 191}},
        {"SetTexture [_Tex] { combine texture * primary QUAD }", kNeedsCombine, {255, 255, 51, 255}},
        {"SetTexture [_Tex] { combine texture - primary }", kNeedsCombine, {77, 0, 0, 0}},
        {"SetTexture [_Tex] { combine texture +- primary }", kNeedsCombine, {204, 230, 0, 191}},
        {"SetTexture [_Tex] { combine one - texture * primary }", kNeedsCombine, {26, 153, 51, 96}},
        {"SetTexture [_Tex] { " + c + "combine texture + constant }", kNeedsCombine, {255, 230, 242, 191}},
        // Half the texel and half the constant: lerp weighs by the texel's alpha, 0.5.
        {"SetTexture [_Tex] { " + c + "combine texture lerp (texture) constant }", kNeedsCombine, {134, 115, 121, 96}},
        // Alpha from another source than the colour.
        {"SetTexture [_Tex] { combine texture, primary }", kNeedsCombine, {204, 102, 51, 191}},
        {"SetTexture [_Tex] { " + c + "combine primary, texture alpha * constant }", kNeedsCombine, {128, 255, 64, 32}},
        // The second unit reads what the first made.
        {"SetTexture [_Tex] { combine texture } SetTexture [_Tex] { combine previous * primary DOUBLE }",
         kNeedsCombine,
         {204, 204, 26, 191}},
        // 4 * ((0.3, -0.1, -0.3) . (0, 0.5, -0.25)) = 0.1 in every channel; the alpha half copies the texel's.
        {"SetTexture [_Tex] { combine texture dot3 primary }", kNeedsDot3, {26, 26, 26, 128}},
        // The factor of a multiply form is the primary colour's alpha, 0.75.
        {"SetTexture [_Tex] { " + c + "combine texture * primary + constant }", kNeedsMultiplyAdd, {217, 204, 230, 159}},
    };
    const GraphicsCaps& caps = GetGraphicsCaps();
    for (const CombineCase& test : cases)
    {
        SCOPED_TRACE(test.stages);
        const bool runs = test.needs == kNeedsCombine || (test.needs == kNeedsDot3 && caps.hasDot3) ||
                          (test.needs == kNeedsMultiplyAdd && (caps.hasCombine3 || caps.hasCombine4));
        const std::vector<int> got = DrawPass(test.stages);
        if (!runs)
        {
            // The hardware lacks the operation: the pass is not prepared rather than drawn wrong.
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 4u);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(got[(size_t)i], test.rgba[i], 2) << "component " << i;
    }
}

// Where the driver has NV_texture_env_combine4, the multiply forms drawn through it (as if
// ATI_texture_env_combine3 were missing) give the colours the combine3 functions give; the
// subtracting form has no combine4 function and leaves the pass unprepared.
TEST_F(TextureCombinerHeadless, MultiplyFormsDrawTheSameThroughCombine4)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    SKIP_WITHOUT_DRIVER_FEATURE(caps.hasCombine4, "GL_NV_texture_env_combine4");
    const std::string c = kConstant;
    const std::string add = "SetTexture [_Tex] { " + c + "combine texture * primary + constant }";
    const std::string signedAdd = "SetTexture [_Tex] { " + c + "combine texture * primary +- constant }";
    const std::string subtract = "SetTexture [_Tex] { " + c + "combine texture * primary - constant }";
    std::vector<std::vector<int>> viaCombine3;
    if (caps.hasCombine3)
        for (const std::string& stages : {add, signedAdd})
            viaCombine3.push_back(DrawPass(stages));
    caps.hasCombine3 = false;
    EXPECT_EQ(DrawPass(subtract), std::vector<int>{});
    const std::vector<int> got = DrawPass(add);
    ASSERT_EQ(got.size(), 4u);
    const int want[4] = {217, 204, 230, 159};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[(size_t)i], want[i], 2) << "component " << i;
    if (!viaCombine3.empty())
    {
        const std::vector<int> signedGot = DrawPass(signedAdd);
        ASSERT_EQ(signedGot.size(), 4u);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(signedGot[(size_t)i], viaCombine3[1][(size_t)i], 2) << "component " << i;
    }
}

// The multiply forms weigh their first argument by the alpha of their third (or one minus it),
// never by its colour, on either combiner extension; the subtracting form needs combine3.
TEST_F(TextureCombinerHeadless, MultiplyFormsWeighByTheAlphaOfTheirFactor)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    SKIP_WITHOUT_DRIVER_FEATURE(caps.hasCombine3 || caps.hasCombine4, "a multiply-add texture combiner");
    // texel (0.4, 0.6, 0.2, 0.4), vertex colour (0.1, 0.2, 0.3, 0.6), constant (0.5, 0.25, 1, 0.5)
    const UInt8 texel[4] = {102, 153, 51, 102};
    const float primary[4] = {0.1f, 0.2f, 0.3f, 0.6f};
    UploadTexel(texel);
    const std::string c = "constantColor (0.5, 0.25, 1, 0.5) ";
    const struct
    {
        std::string stages;
        bool subtracts;
        int rgba[4];
    } cases[] = {
        // texel x 0.5 + primary
        {"SetTexture [_Tex] { " + c + "combine texture * constant + primary }", false, {77, 128, 102, 204}},
        // texel x 0.6 + constant: the same with the factor's alpha named
        {"SetTexture [_Tex] { " + c + "combine texture * primary alpha + constant }", false, {189, 156, 255, 189}},
        // texel x (1 - 0.6) + constant
        {"SetTexture [_Tex] { " + c + "combine texture * one - primary + constant }", false, {168, 125, 255, 168}},
        // texel x 0.6 + constant - 0.5
        {"SetTexture [_Tex] { " + c + "combine texture * primary +- constant }", false, {61, 28, 158, 61}},
        // constant x 0.4 - primary
        {"SetTexture [_Tex] { " + c + "combine constant * texture - primary }", true, {26, 0, 26, 0}},
    };
    const bool hadCombine3 = caps.hasCombine3, hadCombine4 = caps.hasCombine4;
    for (const bool combine3 : {true, false})
    {
        if (combine3 ? !hadCombine3 : !hadCombine4)
            continue;
        caps.hasCombine3 = combine3;
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.stages + (combine3 ? " (combine3)" : " (combine4)"));
            const std::vector<int> got = DrawPass(test.stages, primary);
            if (!combine3 && test.subtracts)
            {
                EXPECT_TRUE(got.empty());
                continue;
            }
            ASSERT_EQ(got.size(), 4u);
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(got[(size_t)i], test.rgba[i], 2) << "component " << i;
        }
    }
    caps.hasCombine3 = hadCombine3;
}
