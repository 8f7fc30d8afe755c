// GPU programs inside shaders on a real driver (Mesa's llvmpipe on the batch player's
// surfaceless context): a GLSL sub-program links, its uniforms become parameters filled from
// property sheets when a render state applies it, and a second sub-program of the same text
// shares the program and its parameters.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/GpuProgramShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GpuProgramTestSupport.h"

using Lumacraft::ShaderProgram;
using Lumacraft::ShaderSubProgram;

namespace
{
const char kProgramText[] = "!!GLSL\n"
                            "uniform vec4 _Color;\n"
                            "uniform float _Intensity;\n"
                            "uniform mat4 _ColorMatrix;\n"
                            "#ifdef VERTEX\n"
                            "void main() { gl_Position = gl_Vertex; }\n"
                            "#endif\n"
                            "#ifdef FRAGMENT\n"
                            "void main() { gl_FragColor = _ColorMatrix * (_Color * _Intensity); }\n"
                            "#endif\n";

class ShaderProgramHeadless : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGLContextBatchMode(true);
        ASSERT_TRUE(InitializeGfxDeviceGlobal());
        ASSERT_TRUE(IsEGLContext(MasterGraphicsContext())) << "no surfaceless GL context";
        ASSERT_TRUE(GetGraphicsCaps().hasGLSL);
        GetGfxDevice()->SetViewport(0, 0, 16, 16);
        m_SavedSheet = Lumacraft::GetGlobalPropertySheet(0);
        Lumacraft::SetGlobalPropertySheet(0, &m_Sheet);
        LumacraftErrors::ResetErrorFlag();
    }
    void TearDown() override
    {
        Lumacraft::SetGlobalPropertySheet(0, m_SavedSheet);
        Lumacraft::CleanupGpuProgramCache();
        DestroyGfxDevice();
        DestroyMasterGraphicsContext();
        SetGLContextBatchMode(false);
        gGL = GLFunctions();
        GetGraphicsCaps() = GraphicsCaps();
        LumacraftErrors::ResetErrorFlag();
    }

    // Applies the state, draws a quad over the viewport and reads its centre.
    static std::vector<int> ApplyDrawAndRead(Lumacraft::ShaderState& state)
    {
        const float black[4] = {0, 0, 0, 1};
        GetGfxDevice()->Clear(true, true, black, 1.0f);
        state.zTest = kFuncDisabled;
        state.cull = kCullOff;
        state.Apply();
        return DrawViewportQuadAndReadCentre();
    }

    void SetValues(const float color[4], float intensity, float redFromBlue)
    {
        m_Sheet.SetVector(FastPropertyName("_Color"), color);
        m_Sheet.SetFloat(FastPropertyName("_Intensity"), intensity);
        // Column-major: the blue input also feeds the red output.
        Matrix4x4f matrix(Matrix4x4f::kIdentity);
        matrix.Get(0, 2) = redFromBlue;
        m_Sheet.SetMatrix(FastPropertyName("_ColorMatrix"), matrix);
    }

    Lumacraft::PropertySheet m_Sheet;
    Lumacraft::PropertySheet* m_SavedSheet = nullptr;
};

} // namespace

TEST_F(ShaderProgramHeadless, AGlslSubProgramLinksAndItsUniformsAreFoundAndFilled)
{
    LogCapture log;
    ShaderSubProgram* sub = new ShaderSubProgram();
    ASSERT_TRUE(sub->SetProgramText(kProgramText)) << log.Text();
    ASSERT_FALSE(sub->GetGpuProgram()->IsNotSupported()) << log.Text();
    const GpuProgramParameters& params = sub->GetParameters();
    ASSERT_EQ(params.vectorParams.size(), 2u);
    ASSERT_EQ(params.matrixParams.size(), 1u);
    EXPECT_EQ(sub->GetChannels().GetSourceForTarget(1), 0);
    EXPECT_FALSE(LumacraftErrors::HasErrors()) << log.Text();

    ShaderProgram program;
    program.AddSubProgram(sub);
    EXPECT_EQ(program.GetSupportedStages(), 3);
    Lumacraft::ShaderState state;
    state.SetProgram(&program);
    ASSERT_EQ(state.vertexProgram, &program);
    ASSERT_EQ(state.fragmentProgram, &program);

    const float color[4] = {0.25f, 0.5f, 0.5f, 1.0f};
    SetValues(color, 1.0f, 0.0f);
    ExpectColorNear(ApplyDrawAndRead(state), {64, 128, 128, 255});
    // Values are read when the state is applied, float and matrix uniforms included.
    SetValues(color, 0.5f, 1.0f);
    ExpectColorNear(ApplyDrawAndRead(state), {96, 64, 64, 128});
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GetGfxDevice()->SetGpuPrograms(kGpuProgramNone, 0, kGpuProgramNone, 0);
}

TEST_F(ShaderProgramHeadless, ASecondSubProgramOfTheSameTextSharesTheProgramAndItsParameters)
{
    ShaderProgram first;
    ShaderSubProgram* a = new ShaderSubProgram();
    ASSERT_TRUE(a->SetProgramText(kProgramText));
    first.AddSubProgram(a);
    ShaderProgram second;
    ShaderSubProgram* b = new ShaderSubProgram();
    ASSERT_TRUE(b->SetProgramText(kProgramText));
    second.AddSubProgram(b);

    ASSERT_EQ(a->GetGpuProgram(), b->GetGpuProgram());
    EXPECT_EQ(Lumacraft::GetGpuProgramReferenceCount(b->GetGpuProgram()), 2);
    // Without its own copy of the uniforms the second sub-program would upload nothing.
    EXPECT_EQ(b->GetParameters().vectorParams.size(), 2u);
    EXPECT_EQ(b->GetParameters().matrixParams.size(), 1u);
    EXPECT_EQ(b->GetChannels().GetTargetMask(), a->GetChannels().GetTargetMask());

    Lumacraft::ShaderState firstState;
    firstState.SetProgram(&first);
    Lumacraft::ShaderState secondState;
    secondState.SetProgram(&second);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    SetValues(red, 1.0f, 0.0f);
    ExpectColorNear(ApplyDrawAndRead(firstState), {255, 0, 0, 255});
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    SetValues(green, 1.0f, 0.0f);
    ExpectColorNear(ApplyDrawAndRead(secondState), {0, 255, 0, 255});
    GetGfxDevice()->SetGpuPrograms(kGpuProgramNone, 0, kGpuProgramNone, 0);
}

// A program reads the fixed-function lights when one of its sub-programs names their state;
// the scene then sets the lights up for its pass, and skips them for the others.
TEST_F(ShaderProgramHeadless, AProgramReadsTheFixedFunctionLightsWhenATextNamesThem)
{
    auto glsl = [](const std::string& fragment) {
        return "!!GLSL\n#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
               "#ifdef FRAGMENT\nvoid main() { gl_FragColor = " +
               fragment + "; }\n#endif\n";
    };
    struct Case
    {
        std::vector<std::string> texts;
        bool reads;
    };
    const Case cases[] = {
        {{kProgramText}, false},
        {{glsl("gl_LightSource[0].diffuse")}, true},
        {{glsl("gl_FrontLightProduct[0].diffuse")}, true},
        {{glsl("gl_FrontLightModelProduct.sceneColor")}, true},
        {{glsl("gl_LightModel.ambient")}, true},
        // Any sub-program that reads them makes the program read them.
        {{kProgramText, glsl("gl_LightSource[1].position")}, true},
        {{"!!ARBvp1.0\nPARAM c = state.light[0].diffuse;\nMOV result.position, vertex.position;\n"
          "MOV result.color, c;\nEND\n"},
         true},
        {{"!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\nEND\n"}, false},
    };
    for (const Case& c : cases)
    {
        ShaderProgram program;
        for (const std::string& text : c.texts)
        {
            ShaderSubProgram* sub = new ShaderSubProgram();
            EXPECT_TRUE(sub->SetProgramText(text)) << text;
            program.AddSubProgram(sub);
        }
        ASSERT_TRUE(program.IsSupported()) << c.texts.back();
        EXPECT_EQ(program.ReadsFixedFunctionLights(), c.reads) << c.texts.back();
    }
}
