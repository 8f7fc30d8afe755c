// GPU programs over the recording GL table: what compiling, binding and applying send to GL.
#include <cstring>
#include <memory>

#include "Runtime/GfxDevice/GpuProgramsGL.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"
#include "Tests/GfxDevice/GpuProgramTestSupport.h"

namespace
{
const char kVertexProgram[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";

// Vectors as GL received them: the recorder shows arrays only as "ptr".
struct SentVector
{
    std::string call;
    GLint index;
    // Components that the GL call did not carry stay 0.
    float v[4];
    // The values are compared bit by bit, without tolerance, because they are only copied on their
    // way to GL and not computed.
    bool operator==(const SentVector& o) const
    {
        return call == o.call && index == o.index && std::memcmp(v, o.v, sizeof(v)) == 0;
    }
};
// Filled by the capture functions below, which are plain GL entry points and have no fixture to
// write to. The fixture's constructor empties it for each test.
std::vector<SentVector> gSent;

// The call goes both into the recorder, which keeps its order among the other calls, and into
// gSent, which keeps its numbers. The name is a template argument because the function gets no
// other hint of which entry point it replaces.
template <const char* Name>
void CaptureArbVector(GLenum, GLuint index, const GLfloat* v)
{
    GLRecorder::Active().Record(GLCallText(Name, static_cast<int>(index)));
    gSent.push_back({Name, static_cast<GLint>(index), {v[0], v[1], v[2], v[3]}});
}

// Only N components are read and the rest stay 0. A host value of {0.75, 9, 9, 9} sent through the
// one-component call is therefore kept as {0.75, 0, 0, 0}.
template <const char* Name, int N>
void CaptureUniform(GLint location, GLsizei, const GLfloat* v)
{
    GLRecorder::Active().Record(GLCallText(Name, location));
    SentVector sent{Name, location, {0, 0, 0, 0}};
    for (int i = 0; i < N; i++)
        sent.v[i] = v[i];
    gSent.push_back(sent);
}

// Records the integer itself, so tests can see which texture unit a sampler was given. Only the
// first element is read, whatever the count.
void CaptureUniform1i(GLint location, GLsizei, const GLint* v)
{
    GLRecorder::Active().Record(GLCallText("glUniform1ivARB", location, *v));
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char kLocal[] = "glProgramLocalParameter4fvARB";
constexpr char kEnv[] = "glProgramEnvParameter4fvARB";
constexpr char kUniform1[] = "glUniform1fvARB";
constexpr char kUniform3[] = "glUniform3fvARB";
constexpr char kUniform4[] = "glUniform4fvARB";

// Each element gets a value of its own, for example 200 to 215 for property 2, so a swapped row
// and column or a wrong matrix shows up in the numbers.
void FillMatrix(int property, float out[16])
{
    for (int i = 0; i < 16; i++)
        out[i] = static_cast<float>(property * 100 + i);
}

// Active attributes and uniforms the fake driver reports for a linked program.
struct ActiveVariable
{
    const char* name;
    GLenum type;
};
// An element's place in these lists is the index under which the fake driver reports it.
std::vector<ActiveVariable> gAttributes;
std::vector<ActiveVariable> gUniforms;

// The list is a template argument, so attributes and uniforms each get a function of the plain GL
// signature. The index is not checked: a test that fills a list must also report its size as the
// active count in objectIntegers. Each variable is reported as a single element, not an array.
template <std::vector<ActiveVariable>* List>
void GetActive(GLhandleARB, GLuint index, GLsizei size, GLsizei* length, GLint* count, GLenum* type, GLcharARB* name)
{
    const ActiveVariable& v = (*List)[index];
    snprintf(name, static_cast<size_t>(size), "%s", v.name);
    *length = static_cast<GLsizei>(strlen(name));
    *count = 1;
    *type = v.type;
}

// The location is 10 plus the place in the list, so it differs from the index and code that mixes
// up the two fails. The third uniform, for instance, is at 12. An unknown name gives -1, as in GL.
GLint UniformLocation(GLhandleARB, const GLcharARB* name)
{
    for (size_t i = 0; i < gUniforms.size(); i++)
        if (strcmp(gUniforms[i].name, name) == 0)
            return static_cast<GLint>(10 + i);
    return -1;
}

// The same location for any name; the expected target of a generic attribute builds on this 2.
GLint AttribLocation(GLhandleARB, const GLcharARB*)
{
    return 2;
}

// Makes the fixture's device the global one, since the programs are given no device of their own,
// and swaps in the capture functions and the fake driver's answers. Compiling and linking succeed
// unless a test changes the status values.
class GpuProgramTest : public RecordingDeviceTest
{
protected:
    GpuProgramTest()
    {
        // release() gives up the fixture's ownership and leaves m_Device null. The base class's
        // Device() must not be used after this.
        SetGfxDevice(m_Device.release());
        gSent.clear();
        gAttributes.clear();
        gUniforms.clear();
        GLFunctions& gl = m_GL.Functions();
        gl.glProgramLocalParameter4fvARB = &CaptureArbVector<kLocal>;
        gl.glProgramEnvParameter4fvARB = &CaptureArbVector<kEnv>;
        gl.glUniform1fvARB = &CaptureUniform<kUniform1, 1>;
        gl.glUniform3fvARB = &CaptureUniform<kUniform3, 3>;
        gl.glUniform4fvARB = &CaptureUniform<kUniform4, 4>;
        gl.glUniform1ivARB = &CaptureUniform1i;
        gl.glGetActiveAttribARB = &GetActive<&gAttributes>;
        gl.glGetActiveUniformARB = &GetActive<&gUniforms>;
        gl.glGetUniformLocationARB = &UniformLocation;
        gl.glGetAttribLocationARB = &AttribLocation;
        // The replacements were written to the recorder's table; copying it to gGL puts them into
        // use.
        gGL = gl;
        // -1 is GL's answer for a program string without an error; another position means the
        // compile failed.
        m_GL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
        m_GL.objectIntegers[GL_OBJECT_COMPILE_STATUS_ARB] = GL_TRUE;
        m_GL.objectIntegers[GL_OBJECT_LINK_STATUS_ARB] = GL_TRUE;
        m_Host.fillMatrix = &FillMatrix;
    }
    // Runs before the base class is destroyed, so the global device is dropped while the recorder
    // still exists.
    ~GpuProgramTest() override { SetGfxDevice(nullptr); }
    // Hides the base version, whose pointer is null once the constructor has run.
    GfxDevice& Device() { return *GetGfxDevice(); }

    TestProgramHost m_Host;
};
} // namespace

TEST_F(GpuProgramTest, AnArbProgramCompilesBoundAndItsSecondBindIsRedundant)
{
    ArbGpuProgram program(kVertexProgram, kProgramSlotVertex, kGpuProgramArbVertex, m_Host);
    ASSERT_FALSE(program.IsNotSupported());
    EXPECT_EQ(program.GetKind(), kGpuProgramArbVertex);
    const GLuint name = static_cast<GLuint>(program.GetGLName());
    // The bind must precede the program string, because GL loads the string into the bound
    // program. The error position is asked for only after that. TakeCalls also empties the record,
    // so the counts below start from zero.
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText("glGenProgramsARB", 1),
                                     GLCallText("glBindProgramARB", GL_VERTEX_PROGRAM_ARB, name),
                                     GLCallText("glProgramStringARB", GL_VERTEX_PROGRAM_ARB,
                                                GL_PROGRAM_FORMAT_ASCII_ARB, (int)strlen(kVertexProgram), "x"),
                                     GLCallText("glGetIntegerv", GL_PROGRAM_ERROR_POSITION_ARB)}));

    Device().GetStats().Reset();
    Device().SetGpuPrograms(kGpuProgramArbVertex, program.GetGLName(), kGpuProgramNone, 0);
    // The same request again: the device sends neither a bind nor an enable and counts the call as
    // redundant.
    Device().SetGpuPrograms(kGpuProgramArbVertex, program.GetGLName(), kGpuProgramNone, 0);
    EXPECT_EQ(m_GL.CountOf("glBindProgramARB"), 1);
    EXPECT_EQ(m_GL.CountOf("glEnable"), 1);
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kRedundantVertexProgram), 1);

    // Compiling another program binds it behind the cache: the first must be bound again.
    ArbGpuProgram other(kVertexProgram, kProgramSlotVertex, kGpuProgramArbVertex, m_Host);
    // Cleared after the other program is made, so its own bind is not counted and the one found
    // below comes from the device.
    m_GL.Clear();
    Device().SetGpuPrograms(kGpuProgramArbVertex, program.GetGLName(), kGpuProgramNone, 0);
    EXPECT_EQ(m_GL.CountOf("glBindProgramARB"), 1);
}

TEST_F(GpuProgramTest, AnArbCompileErrorIsLoggedAndLeavesAFailedProgramWithoutAName)
{
    // Any position but -1 marks the compile as failed.
    m_GL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = 11;
    m_GL.strings[GL_PROGRAM_ERROR_STRING_ARB] = "line 2: unknown instruction";
    // Two more than the compile reads, so the limit can be seen: ten are taken and two remain.
    // Such a limit keeps a driver that goes on reporting errors from holding the loop forever.
    for (int i = 0; i < 12; i++)
        m_GL.pendingErrors.push_back(GL_INVALID_OPERATION);
    LogCapture log;
    ArbGpuProgram program("!!ARBfp1.0\nFOO;\nEND\n", kProgramSlotFragment, kGpuProgramArbFragment, m_Host);
    EXPECT_TRUE(program.IsNotSupported());
    EXPECT_EQ(program.GetKind(), kGpuProgramFailed);
    EXPECT_EQ(program.GetGLName(), 0);
    // The logged text ends in two line feeds, the program's own and the one the message adds.
    EXPECT_EQ(log.Text(), "ARB shader compile error: line 2: unknown instruction for !!ARBfp1.0\nFOO;\nEND\n\n");
    // The name was generated before the compile failed, so it has to be deleted again.
    EXPECT_EQ(m_GL.CountOf("glDeleteProgramsARB"), 1);
    // At most ten errors are drained.
    EXPECT_EQ(m_GL.pendingErrors.size(), 2u);
}

TEST_F(GpuProgramTest, UnsupportedOrWrongKindsMakeNoGLObject)
{
    GetGraphicsCaps().hasFragmentPrograms = false;
    LogCapture log;
    ArbGpuProgram unsupported("!!ARBfp1.0\nEND\n", kProgramSlotFragment, kGpuProgramArbFragment, m_Host);
    EXPECT_TRUE(unsupported.IsNotSupported());
    // A missing capability is refused silently, while the wrong kind below is reported. The log
    // must therefore be checked before the second program is made.
    EXPECT_TRUE(log.Text().empty());
    ArbGpuProgram wrong("!!ARBfp1.0\nEND\n", kProgramSlotFragment, kGpuProgramGLSL, m_Host);
    EXPECT_TRUE(wrong.IsNotSupported());
    EXPECT_TRUE(log.Contains("Wrong script type passed to CreateARB"));
    GetGraphicsCaps().hasGLSL = false;
    GpuProgramParameters params;
    std::vector<GpuChannelBinding> channels;
    GlslGpuProgram glsl("void main() {}", m_Host, params, channels);
    EXPECT_TRUE(glsl.IsNotSupported());
    // Nothing was taken from the record during the test, so this covers all three constructors.
    EXPECT_TRUE(Recorded().empty());
}

// The function takes a text and returns one, so the test needs neither a device nor a fixture.
TEST(ArbProgramText, DriverWorkaroundsEditTheText)
{
    struct Case
    {
        const char* name;
        const char* text;
        int kind;
        bool strip, ati;
        const char* expected;
    };
    // Removing a hint takes the rest of its line as well but leaves the line feed, so later lines
    // keep their numbers. In the case with two hints the trailing " x" goes too, and "\nA\n\nB"
    // still has four lines. Without a line feed the removal runs to the end of the text. The ATI
    // change applies to kind 2, the fragment program, and not to kind 0.
    const Case cases[] = {
        {"hint in the middle", "!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nMOV r, c;\nEND", 2, true, false,
         "!!ARBfp1.0\n\nMOV r, c;\nEND"},
        {"hint on the last line without a line feed", "!!ARBfp1.0\nEND\nOPTION ARB_precision_hint_fastest;", 2, true,
         false, "!!ARBfp1.0\nEND\n"},
        {"two hints", "OPTION ARB_precision_hint_fastest;\nA\nOPTION ARB_precision_hint_fastest; x\nB", 0, true, false,
         "\nA\n\nB"},
        {"hint kept without the workaround", "OPTION ARB_precision_hint_fastest;\n", 2, false, false,
         "OPTION ARB_precision_hint_fastest;\n"},
        {"ATI fragment program reads environment parameters", "MUL r, program.local[3], program.local[4];", 2, false,
         true, "MUL r, program.env[3], program.env[4];"},
        {"ATI vertex program keeps local parameters", "MOV r, program.local[3];", 0, false, true,
         "MOV r, program.local[3];"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrepareArbProgramText(c.text, c.kind, c.strip, c.ati), c.expected);
    }
}

TEST_F(GpuProgramTest, ArbParametersReachTheBoundProgram)
{
    ArbGpuProgram program("!!ARBfp1.0\nEND\n", kProgramSlotFragment, kGpuProgramArbFragment, m_Host);
    GpuProgramParameters params;
    params.AddVectorParam(3, 4, -1, m_Host.AddValue(0.25f, 0.5f, 0.75f, 1.0f));
    // Property 2 starts at index 4 and takes four parameters, 4 to 7, one for each row. In
    // column-major order the first row is elements 0, 4, 8 and 12, hence 200, 204, 208 and 212.
    params.AddMatrixParam(4, 2);
    params.AddTextureParam(7, kTexDim2D, -1);
    params.AddTextureParam(9, kTexDimCUBE, -1);
    m_GL.Clear();
    program.ApplyGpuProgram(params, m_Host);
    // Only the vector is captured here, because the matrix rows go out through a different entry
    // point that takes four separate floats.
    EXPECT_EQ(gSent, (std::vector<SentVector>{{kLocal, 3, {0.25f, 0.5f, 0.75f, 1.0f}}}));
    // Rows of the column-major matrix 200..215.
    const GLenum t = GL_FRAGMENT_PROGRAM_ARB;
    EXPECT_EQ(TakeCalls(), (CallList{GLCallText(kLocal, 3),
                                     GLCallText("glProgramLocalParameter4fARB", t, 4u, 200.f, 204.f, 208.f, 212.f),
                                     GLCallText("glProgramLocalParameter4fARB", t, 5u, 201.f, 205.f, 209.f, 213.f),
                                     GLCallText("glProgramLocalParameter4fARB", t, 6u, 202.f, 206.f, 210.f, 214.f),
                                     GLCallText("glProgramLocalParameter4fARB", t, 7u, 203.f, 207.f, 211.f, 215.f)}));
    // Units are given out in the order the textures were added: property 7 gets unit 0 and
    // property 9 unit 1. The host only records them, so they add no GL calls.
    EXPECT_EQ(m_Host.appliedTextures, (std::vector<std::pair<int, int>>{{7, 0}, {9, 1}}));
    EXPECT_EQ(GetGpuProgramTextureUnitCount(), 2);
}

TEST_F(GpuProgramTest, AtiEnvironmentParametersAreSentOnceUntilTheDeviceIsInvalidated)
{
    // With this flag a fragment program's parameters go to the environment, which all programs of
    // the target share. A value sent once therefore stays valid across programs and can be cached
    // by index.
    GetGraphicsCaps().isATIVendor = true;
    ArbGpuProgram program("!!ARBfp1.0\nEND\n", kProgramSlotFragment, kGpuProgramArbFragment, m_Host);
    const int value = m_Host.AddValue(1, 2, 3, 4);
    GpuProgramParameters params;
    params.AddVectorParam(5, 4, -1, value);
    params.AddVectorParam(40, 4, -1, value);
    // The first call sends indices 5 and 40. The second finds 5 unchanged and sends only 40, which
    // makes three in all.
    program.ApplyGpuProgram(params, m_Host);
    program.ApplyGpuProgram(params, m_Host);
    // Index 40 is past the cache and goes every time.
    EXPECT_EQ(gSent, (std::vector<SentVector>{{kEnv, 5, {1, 2, 3, 4}}, {kEnv, 40, {1, 2, 3, 4}},
                                              {kEnv, 40, {1, 2, 3, 4}}}));
    gSent.clear();
    // Invalidation forgets the cached values as well, so index 5 is sent again beside 40 although
    // its value is the same.
    Device().InvalidateState();
    program.ApplyGpuProgram(params, m_Host);
    EXPECT_EQ(gSent.size(), 2u);

    // A matrix over the cached entry makes the vector go again.
    GpuProgramParameters matrix;
    // A matrix at index 3 covers 3 to 6 and so overwrites the vector at 5. The cache has to drop
    // that entry, or the next apply would skip 5 and leave a matrix row in its place.
    matrix.AddMatrixParam(3, 1);
    program.ApplyGpuProgram(matrix, m_Host);
    EXPECT_EQ(m_GL.CountOf("glProgramEnvParameter4fARB"), 4);
    gSent.clear();
    program.ApplyGpuProgram(params, m_Host);
    EXPECT_EQ(gSent.size(), 2u);
}

TEST_F(GpuProgramTest, AGlslProgramTurnsItsUniformsIntoParametersAndItsAttributesIntoChannels)
{
    gAttributes = {{"gl_Vertex", GL_FLOAT_VEC4},
                   {"gl_MultiTexCoord0", GL_FLOAT_VEC4},
                   {"gl_MultiTexCoord2", GL_FLOAT_VEC4},
                   {"gl_FogCoord", GL_FLOAT},
                   {"Tangent", GL_FLOAT_VEC4}};
    gUniforms = {{"_Color", GL_FLOAT_VEC4},     {"gl_ModelViewMatrix", GL_FLOAT_MAT4}, {"_Shininess", GL_FLOAT},
                 {"_Object2World", GL_FLOAT_MAT4}, {"_MainTex", GL_SAMPLER_2D},       {"_Count", GL_INT},
                 {"_Cube", GL_SAMPLER_CUBE}};
    // The program asks for as many variables as these counts say, and GetActive indexes the lists
    // unchecked, so they must equal the list sizes.
    m_GL.objectIntegers[GL_OBJECT_ACTIVE_ATTRIBUTES_ARB] = static_cast<GLint>(gAttributes.size());
    m_GL.objectIntegers[GL_OBJECT_ACTIVE_UNIFORMS_ARB] = static_cast<GLint>(gUniforms.size());
    GpuProgramParameters params;
    std::vector<GpuChannelBinding> channels;
    LogCapture log;
    GlslGpuProgram program("\n#ifdef VERTEX\nvoid main() {}\n#endif\n", m_Host, params, channels);
    ASSERT_FALSE(program.IsNotSupported());
    EXPECT_EQ(program.GetKind(), kGpuProgramGLSL);
    EXPECT_NE(program.GetVertexShader(), 0u);
    EXPECT_NE(program.GetFragmentShader(), 0u);

    // Five attributes give three channels: the host has no channel for a third texture set or for
    // fog, so those two are only logged.
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].source, 0);   // gl_Vertex: vertex channel to the vertex target
    EXPECT_EQ(channels[0].target, 1);
    EXPECT_EQ(channels[1].source, 3);   // gl_MultiTexCoord0: texture set 0
    EXPECT_EQ(channels[1].target, 5);
    // The host compares names in upper case, so "Tangent" finds TANGENT at place 5.
    EXPECT_EQ(channels[2].source, 5);   // a generic attribute named after its channel
    // A generic attribute's target is its GL location, the 2 from AttribLocation, plus 13.
    EXPECT_EQ(channels[2].target, 2 + 13);
    EXPECT_EQ(log.Count("Unrecognized vertex attribute: TexCoord2"), 1u);
    // An unknown built-in is reported, then fails the channel lookup as well.
    EXPECT_EQ(log.Count("Unrecognized vertex attribute: gl_FogCoord"), 2u);

    // Seven uniforms give five parameters. The built-in matrix and the integer _Count make none,
    // yet they still take up a place in the list: _Shininess is third and so has location 12, and
    // _Object2World is fourth and has 13.
    ASSERT_EQ(params.vectorParams.size(), 2u);
    EXPECT_EQ(params.vectorParams[0].index, 10);
    EXPECT_EQ(params.vectorParams[0].componentCount, 4);
    EXPECT_EQ(params.vectorParams[1].index, 12);
    EXPECT_EQ(params.vectorParams[1].componentCount, 1);
    ASSERT_EQ(params.matrixParams.size(), 1u);
    EXPECT_EQ(params.matrixParams[0].index, 13);
    ASSERT_EQ(params.textureParams.size(), 2u);
    EXPECT_EQ(params.textureParams[0].location, 14);
    EXPECT_EQ(params.textureParams[0].dimension, kTexDim2D);
    EXPECT_EQ(params.textureParams[1].dimension, kTexDimCUBE);

    // Applying sends each value by its component count and numbers the samplers from 0.
    params.vectorParams[0].value = m_Host.AddValue(1, 0.5f, 0.25f, 0);
    params.vectorParams[1].value = m_Host.AddValue(0.75f, 9, 9, 9);
    m_GL.Clear();
    program.ApplyGpuProgram(params, m_Host);
    EXPECT_EQ(gSent, (std::vector<SentVector>{{kUniform4, 10, {1, 0.5f, 0.25f, 0}}, {kUniform1, 12, {0.75f, 0, 0, 0}}}));
    EXPECT_EQ(m_GL.CountOf("glUniformMatrix4fvARB"), 1);
    EXPECT_EQ(m_GL.CountOf("glUniform1ivARB"), 2);
    const CallList calls = Recorded();
    // The samplers are sent last. Location 14 gets unit 0 and location 16 gets unit 1: units count
    // only the samplers, not the _Count uniform between them.
    EXPECT_EQ(calls[calls.size() - 2], GLCallText("glUniform1ivARB", 14, 0));
    EXPECT_EQ(calls[calls.size() - 1], GLCallText("glUniform1ivARB", 16, 1));
    EXPECT_EQ(GetGpuProgramTextureUnitCount(), 2);

}

TEST_F(GpuProgramTest, DestroyingAProgramDeletesItsGLObjects)
{
    GpuProgramParameters params;
    std::vector<GpuChannelBinding> channels;
    auto glsl = std::make_unique<GlslGpuProgram>("#ifdef VERTEX\n#endif\n", m_Host, params, channels);
    auto arb = std::make_unique<ArbGpuProgram>(kVertexProgram, kProgramSlotVertex, kGpuProgramArbVertex, m_Host);
    // The expected calls are built while the programs still exist, because their names cannot be
    // asked for after the reset.
    const CallList deletes = {GLCallText("glDeleteObjectARB", glsl->GetVertexShader()),
                              GLCallText("glDeleteObjectARB", glsl->GetFragmentShader()),
                              GLCallText("glDeleteObjectARB", static_cast<GLhandleARB>(glsl->GetGLName())),
                              GLCallText("glDeleteProgramsARB", 1, static_cast<const GLuint*>(nullptr))};
    m_GL.Clear();
    glsl.reset();
    arb.reset();
    CallList calls = Recorded();
    ASSERT_EQ(calls.size(), 4u);
    // The last call passes the address of a name, which the test cannot predict. Its start is
    // checked here, then the expected text takes its place so that the whole list can be compared
    // in order.
    EXPECT_EQ(calls[3].rfind("glDeleteProgramsARB(1, &", 0), 0u) << calls[3];
    calls[3] = deletes[3];
    EXPECT_EQ(calls, deletes);
}

TEST_F(GpuProgramTest, CompileAndLinkResultsComeFromTheStatusQueriesNotTheLogText)
{
    struct Case
    {
        const char* name;
        GLint compileStatus, linkStatus;
        const char* log;
        bool supported;
        // Null means that nothing may be logged.
        const char* logged;
    };
    const Case cases[] = {
        {"a log that mentions an error on success", GL_TRUE, GL_TRUE, "WARNING: ERROR: 0:3: is not an error", true,
         nullptr},
        {"a failed compile with a log in an unknown form", GL_FALSE, GL_TRUE, "something went wrong", false,
         "GLSL something went wrong at line 0\n"},
        {"a failed compile in Mesa's form", GL_FALSE, GL_TRUE, "0:7(12): error: syntax error, unexpected '}'\n",
         false, "GLSL 0:7(12): error: syntax error, unexpected '}' at line 7\n"},
        {"a failed link", GL_TRUE, GL_FALSE, "", false, "GLSL link failed at line 0\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_GL.objectIntegers[GL_OBJECT_COMPILE_STATUS_ARB] = c.compileStatus;
        m_GL.objectIntegers[GL_OBJECT_LINK_STATUS_ARB] = c.linkStatus;
        // GL counts the terminating zero in the log length, so an empty log reports 1.
        m_GL.objectIntegers[GL_OBJECT_INFO_LOG_LENGTH_ARB] = static_cast<GLint>(strlen(c.log) + 1);
        // Static, so that the lambda below can use it without a capture; a lambda with a capture
        // could not become a GL function pointer.
        static std::string sLog;
        sLog = c.log;
        gGL.glGetInfoLogARB = [](GLhandleARB, GLsizei size, GLsizei* length, GLcharARB* out) {
            *length = static_cast<GLsizei>(snprintf(out, static_cast<size_t>(size), "%s", sLog.c_str()));
        };
        GpuProgramParameters params;
        std::vector<GpuChannelBinding> channels;
        // A new capture for each case, so a message from one cannot satisfy the next.
        LogCapture log;
        GlslGpuProgram program("void main() {}", m_Host, params, channels);
        EXPECT_EQ(program.IsNotSupported(), !c.supported);
        if (c.logged != nullptr)
            EXPECT_EQ(log.Text(), c.logged);
        else
            EXPECT_TRUE(log.Text().empty()) << log.Text();
    }
}

TEST(GlslLog, ErrorLinesAreLoggedWithTheirLineNumbers)
{
    struct Case
    {
        const char* log;
        const char* expected;
    };
    // Only error lines are logged, and warnings before or after them are dropped. The line number
    // is the one after "0:", so "0:40:" gives 40 and "0:5(3):" gives 5; without one it is 0. The
    // last line counts even without a line feed, and a bare "ERROR:" is still reported.
    const Case cases[] = {
        {"ERROR: 0:12: 'foo' : undeclared identifier\n", "GLSL ERROR: 0:12: 'foo' : undeclared identifier at line 12\n"},
        {"WARNING: 0:2: unused\nERROR: 0:3: bad\nERROR: 0:40: worse",
         "GLSL ERROR: 0:3: bad at line 3\nGLSL ERROR: 0:40: worse at line 40\n"},
        {"0:5(3): error: `x' undeclared\n0:6(1): warning: unused", "GLSL 0:5(3): error: `x' undeclared at line 5\n"},
        {"error: fragment shader lacks `main'", "GLSL error: fragment shader lacks `main' at line 0\n"},
        {"ERROR:", "GLSL ERROR: at line 0\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.log);
        LogCapture log;
        LogGLSLErrors(c.log);
        EXPECT_EQ(log.Text(), c.expected);
    }
}
