// GPU programs on a real driver (Mesa's llvmpipe on the batch player's surfaceless context):
// they compile, bind through the device, draw, and a broken one is refused.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramsGL.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GpuProgramTestSupport.h"

namespace
{
// Each test gets a fresh context and device. Programs declared in a test body are destroyed before
// TearDown runs, so their GL objects are deleted while the context still exists.
class GpuProgramHeadless : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mode must be set before initialization, which creates the master context according
        // to it.
        SetGLContextBatchMode(true);
        ASSERT_TRUE(InitializeGfxDeviceGlobal());
        ASSERT_TRUE(IsEGLContext(MasterGraphicsContext())) << "no surfaceless GL context";
        ASSERT_TRUE(GetGraphicsCaps().hasGLSL);
        ASSERT_TRUE(GetGraphicsCaps().hasVertexPrograms && GetGraphicsCaps().hasFragmentPrograms);
        // The size matches DrawViewportQuadAndReadCentre, which reads pixel (8, 8) as the centre.
        GetGfxDevice()->SetViewport(0, 0, 16, 16);
    }
    void TearDown() override
    {
        // The device goes before the context that its GL calls need. The function table and the
        // capabilities are reset last, so no later test sees this driver's pointers or limits.
        DestroyGfxDevice();
        DestroyMasterGraphicsContext();
        SetGLContextBatchMode(false);
        gGL = GLFunctions();
        GetGraphicsCaps() = GraphicsCaps();
    }

    // Clears to black, draws a quad over the whole viewport and reads its centre.
    static std::vector<int> DrawAndRead()
    {
        // No test expects black, so a quad that was not drawn cannot pass for a right result.
        const float black[4] = {0, 0, 0, 1};
        GetGfxDevice()->Clear(true, true, black, 1.0f);
        GetGfxDevice()->SetDepthState(kFuncDisabled, kDepthWriteOff);
        return DrawViewportQuadAndReadCentre();
    }
};

// Draws its uniform colour.
const char* const kColorProgramText = "\n"
                                      "uniform vec4 _Color;\n"
                                      "#ifdef VERTEX\n"
                                      "void main() { gl_Position = gl_Vertex; }\n"
                                      "#endif\n"
                                      "#ifdef FRAGMENT\n"
                                      "void main() { gl_FragColor = _Color; }\n"
                                      "#endif\n";
} // namespace

TEST_F(GpuProgramHeadless, ArbProgramsCompileBindAndDrawTheirParameterColour)
{
    TestProgramHost host;
    // Position invariance leaves the vertex position to the fixed-function matrices, so the
    // program writes none itself. The quad's corners at -1 and 1 cover the viewport as long as
    // those matrices are identities.
    ArbGpuProgram vertex("!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND\n", kProgramSlotVertex,
                         kGpuProgramArbVertex, host);
    ArbGpuProgram fragment("!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nMOV result.color, program.local[2];\nEND\n",
                           kProgramSlotFragment, kGpuProgramArbFragment, host);
    ASSERT_FALSE(vertex.IsNotSupported());
    ASSERT_FALSE(fragment.IsNotSupported());
    GfxDevice& device = *GetGfxDevice();
    // Local parameters belong to the program bound to the target, so binding has to come before
    // ApplyGpuProgram.
    device.SetGpuPrograms(kGpuProgramArbVertex, vertex.GetGLName(), kGpuProgramArbFragment, fragment.GetGLName());
    GpuProgramParameters params;
    // Index 2 is the program.local[2] that the fragment program reads. The value 1, 0.5, 0.25
    // comes back as about 255, 128, 64.
    params.AddVectorParam(2, 4, -1, host.AddValue(1.0f, 0.5f, 0.25f, 1.0f));
    fragment.ApplyGpuProgram(params, host);
    ExpectColorNear(DrawAndRead(), {255, 128, 64, 255});
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A second fragment program replaces the first in its slot.
    ArbGpuProgram green("!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n", kProgramSlotFragment,
                        kGpuProgramArbFragment, host);
    // This program's colour is a constant in its text, so green can appear only if the new binding
    // took effect; the parameter applied before has no part in it.
    device.SetGpuPrograms(kGpuProgramArbVertex, vertex.GetGLName(), kGpuProgramArbFragment, green.GetGLName());
    ExpectColorNear(DrawAndRead(), {0, 255, 0, 255});
    // The programs are unbound before their destructors delete them at the end of the scope, so
    // the device is not left with a deleted name as its current program.
    device.SetGpuPrograms(kGpuProgramNone, 0, kGpuProgramNone, 0);
}

TEST_F(GpuProgramHeadless, AnArbProgramWithAnErrorIsRefusedAndLogged)
{
    // The capture must exist before the program, because compiling and logging happen in the
    // constructor.
    LogCapture log;
    TestProgramHost host;
    ArbGpuProgram broken("!!ARBfp1.0\nFROB result.color;\nEND\n", kProgramSlotFragment, kGpuProgramArbFragment,
                         host);
    EXPECT_TRUE(broken.IsNotSupported());
    EXPECT_EQ(broken.GetKind(), kGpuProgramFailed);
    EXPECT_TRUE(log.Contains("ARB shader compile error: ")) << log.Text();
    // A refused program string raises a GL error, so a clear flag here shows that the constructor
    // consumed it.
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuProgramHeadless, AGlslProgramCompilesBindsAndDrawsItsUniformColour)
{
    const char* text = kColorProgramText;
    GpuProgramParameters params;
    std::vector<GpuChannelBinding> channels;
    LogCapture log;
    TestProgramHost host;
    // The constructor fills params and channels from the linked program: _Color becomes one vector
    // parameter of four components, and gl_Vertex one channel from source 0 to target 1. The sizes
    // are asserted before the first elements are used.
    GlslGpuProgram program(text, host, params, channels);
    ASSERT_FALSE(program.IsNotSupported()) << log.Text();
    ASSERT_EQ(params.vectorParams.size(), 1u);
    EXPECT_EQ(params.vectorParams[0].componentCount, 4);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].source, 0);
    EXPECT_EQ(channels[0].target, 1);

    GfxDevice& device = *GetGfxDevice();
    // One GLSL program object holds both stages, so the same name goes into both slots.
    device.SetGpuPrograms(kGpuProgramGLSL, program.GetGLName(), kGpuProgramGLSL, program.GetGLName());
    // The compile finds the parameter but not its value, which is set here to a slot in the host.
    // 0.25 and 0.75 come back as about 64 and 191.
    params.vectorParams[0].value = host.AddValue(0.25f, 0.75f, 1.0f, 1.0f);
    program.ApplyGpuProgram(params, host);
    ExpectColorNear(DrawAndRead(), {64, 191, 255, 255});
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    device.SetGpuPrograms(kGpuProgramNone, 0, kGpuProgramNone, 0);
}

TEST_F(GpuProgramHeadless, AGlslShaderWithAnErrorIsUnsupportedAndTheReasonLogged)
{
    const char* text = "\n"
                       "#ifdef FRAGMENT\n"
                       "void main() { gl_FragColor = undeclaredColour; }\n"
                       "#endif\n";
    GpuProgramParameters params;
    std::vector<GpuChannelBinding> channels;
    LogCapture log;
    TestProgramHost host;
    GlslGpuProgram program(text, host, params, channels);
    EXPECT_TRUE(program.IsNotSupported());
    // Unlike a failed ARB program, this one keeps its kind and a nonzero name, so callers must ask
    // IsNotSupported rather than test either of those.
    EXPECT_EQ(program.GetKind(), kGpuProgramGLSL);
    EXPECT_NE(program.GetGLName(), 0);
    // The line counts the "#define FRAGMENT" line put before the text.
    EXPECT_TRUE(log.Contains("undeclaredColour")) << log.Text();
    EXPECT_TRUE(log.Contains(" at line 4\n")) << log.Text();
    EXPECT_EQ(log.Text().rfind("GLSL ", 0), 0u) << log.Text();
}

namespace
{
// The counter and the saved pointer are globals because a GL entry point is a plain function and
// cannot carry state.
int gColorUploads = 0;
void (*gDriverUniform4fv)(GLint, GLsizei, const GLfloat*) = nullptr;
// Counts the upload and still passes it to the driver, so the drawn colours stay real.
void CountColorUpload(GLint location, GLsizei count, const GLfloat* value)
{
    gColorUploads++;
    gDriverUniform4fv(location, count, value);
}
} // namespace

// A program object keeps its uniforms while another is bound: applying a value it already
// holds sends nothing, and each program is judged by its own values, not by the location's.
TEST_F(GpuProgramHeadless, AGlslProgramSendsOnlyTheUniformValuesItDoesNotHold)
{
    const char* text = kColorProgramText;
    TestProgramHost host;
    GpuProgramParameters paramsA, paramsB;
    std::vector<GpuChannelBinding> channels;
    GlslGpuProgram a(text, host, paramsA, channels);
    // The same text linked again: the same uniform location in another program object.
    GlslGpuProgram b(text, host, paramsB, channels);
    ASSERT_FALSE(a.IsNotSupported() || b.IsNotSupported());
    ASSERT_EQ(paramsA.vectorParams.size(), 1u);
    ASSERT_EQ(paramsB.vectorParams.size(), 1u);
    const int red = host.AddValue(1, 0, 0, 1), green = host.AddValue(0, 1, 0, 1), blue = host.AddValue(0, 0, 1, 1);
    // The driver's function is saved before the wrapper replaces it, since the wrapper calls
    // through this pointer.
    gDriverUniform4fv = gGL.glUniform4fvARB;
    gGL.glUniform4fvARB = &CountColorUpload;

    GfxDevice& device = *GetGfxDevice();
    struct Step
    {
        GlslGpuProgram* program;
        GpuProgramParameters* params;
        int value;
        int uploads;
        std::vector<int> colour;
        const char* what;
    };
    // The order of the steps matters, as each relies on what the earlier ones left in the two
    // programs. A cache kept by location alone would fail twice: at the third step it would hold
    // green and send red again, and at the fourth it would hold red and skip the upload that b
    // needs.
    const Step steps[] = {
        {&a, &paramsA, red, 1, {255, 0, 0, 255}, "a new value is sent"},
        {&b, &paramsB, green, 1, {0, 255, 0, 255}, "the other program's first value is sent"},
        {&a, &paramsA, red, 0, {255, 0, 0, 255}, "a value the program holds is not sent again"},
        {&b, &paramsB, red, 1, {255, 0, 0, 255}, "the value last sent elsewhere does not count"},
        {&a, &paramsA, blue, 1, {0, 0, 255, 255}, "a changed value is sent"},
        {&b, &paramsB, red, 0, {255, 0, 0, 255}, "and the other program still holds its own"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        device.SetGpuPrograms(kGpuProgramGLSL, step.program->GetGLName(), kGpuProgramGLSL, step.program->GetGLName());
        step.params->vectorParams[0].value = step.value;
        // Reset for each step, so the count covers a single ApplyGpuProgram. The colour read
        // afterwards shows that the program really holds the value, even where nothing was sent.
        gColorUploads = 0;
        step.program->ApplyGpuProgram(*step.params, host);
        EXPECT_EQ(gColorUploads, step.uploads);
        ExpectColorNear(DrawAndRead(), step.colour);
    }
    gGL.glUniform4fvARB = gDriverUniform4fv;
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    device.SetGpuPrograms(kGpuProgramNone, 0, kGpuProgramNone, 0);
}
