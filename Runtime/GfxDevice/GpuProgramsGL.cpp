/*
 * Builds ARB assembly and GLSL programs from source text, and on each apply sends their parameters
 * and textures to GL. The constructors compile, print errors to the console and mark the program
 * as not supported on failure. The GLSL constructor also queries the linked program and fills the
 * caller's channel list and parameter set, in the form that ApplyGpuProgram reads. Two caches skip
 * repeated uploads: one shared by the file for ATI environment parameters, and one in each GLSL
 * program for its uniforms. Applying doesn't bind the program, so it must already be the current
 * one.
 */
#include "Runtime/GfxDevice/GpuProgramsGL.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kSourceFile = "Runtime/GfxDevice/opengl/GpuProgramsGL";

// Set by the last apply that handled textures. An ARB vertex program leaves it alone, so the count
// of the fragment program stands.
int gTextureUnitsUsed = 0;

// Environment parameters of ATI fragment programs as last sent.
const int kEnvCacheSize = 32;
// Shared between programs, because environment parameters belong to the GL target and not to a
// single program. A row means something only while its bit in gEnvValid is set.
float gEnvCache[kEnvCacheSize][4];
// Bit i covers row i of gEnvCache, which is why the cache can't grow past 32 rows without a wider
// type.
UInt32 gEnvValid = 0;

// Gives 0 for GLSL, empty and failed kinds, which ArbGpuProgram::ApplyGpuProgram takes as the sign
// to do nothing.
GLenum ArbTarget(int kind)
{
    switch (kind)
    {
        case kGpuProgramArbVertex: return GL_VERTEX_PROGRAM_ARB;
        case kGpuProgramAtiFragment: return GL_TEXT_FRAGMENT_SHADER_ATI;
        case kGpuProgramArbFragment: return GL_FRAGMENT_PROGRAM_ARB;
        default: return 0;
    }
}

void ReplaceAll(std::string& text, const char* from, const char* to)
{
    const size_t fromLength = strlen(from);
    const size_t toLength = strlen(to);
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text can't loop forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLength))
        text.replace(at, fromLength, to);
}

void ClearEnvBits(int index, int count)
{
    // The range may reach past the cache, as with a matrix at index 30 that covers 30 to 33. The
    // bounds test skips the excess and keeps the shift below 32.
    for (int i = index; i < index + count; i++)
        if (i >= 0 && i < kEnvCacheSize)
            gEnvValid &= ~(1u << i);
}

std::string ReadInfoLog(GLhandleARB object)
{
    GLint length = 0;
    gGL.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // What the driver says the length is decides the buffer; a driver that reports nothing
    // still gets room for a short log.
    if (length < 1 || length > (1 << 20))
        length = 4096;
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    gGL.glGetInfoLogARB(object, length, &written, log.data());
    // The driver's count is used only if it fits the buffer; otherwise the log ends at its first
    // zero byte, or at the end of the buffer if there is none.
    log.resize(written > 0 && written < length ? static_cast<size_t>(written) : strnlen(log.data(), log.size()));
    return log;
}

// Whether the compile or link status query says it worked; the log only explains.
bool CheckGLSLObject(GLhandleARB object, GLenum statusQuery)
{
    GLint status = GL_FALSE;
    gGL.glGetObjectParameterivARB(object, statusQuery, &status);
    const std::string log = ReadInfoLog(object);
    if (status != GL_FALSE)
        return true;
    if (LogGLSLErrors(log) == 0)
        ConsolePrintf("GLSL %s at line %i\n",
                      log.empty() ? (statusQuery == GL_OBJECT_LINK_STATUS_ARB ? "link failed" : "compile failed")
                                  : log.c_str(),
                      0);
    return false;
}

// Compiles one stage from the shared text, with the define in front selecting the part to build.
// The shader is attached and returned even if compilation fails, so the caller can store the
// handle and its destructor can delete it.
GLhandleARB CompileShader(GLhandleARB program, GLenum type, const char* define, const std::string& text, bool* ok)
{
    const GLhandleARB shader = gGL.glCreateShaderObjectARB(type);
    const std::string source = define + text;
    const GLcharARB* sources[1] = {source.c_str()};
    gGL.glShaderSourceARB(shader, 1, sources, nullptr);
    gGL.glCompileShaderARB(shader);
    gGL.glAttachObjectARB(program, shader);
    *ok = CheckGLSLObject(shader, GL_OBJECT_COMPILE_STATUS_ARB);
    return shader;
}

struct BuiltinAttribute
{
    const char* name;
    int target;
    const char* channel;
};

// Active attributes are matched against these names by prefix, and the first hit wins. Targets 1
// to 12 are the built-in ones; generic attributes are numbered from 13 by the GlslGpuProgram
// constructor, so a new entry must not go beyond 12.
const BuiltinAttribute kBuiltinAttributes[] = {
    {"gl_Vertex", 1, "Vertex"},
    {"gl_Color", 2, "Color"},
    {"gl_Normal", 3, "Normal"},
    {"gl__unused__", 4, ""},
    {"gl_MultiTexCoord0", 5, "TexCoord"},
    {"gl_MultiTexCoord1", 6, "TexCoord1"},
    {"gl_MultiTexCoord2", 7, "TexCoord2"},
    {"gl_MultiTexCoord3", 8, "TexCoord3"},
    {"gl_MultiTexCoord4", 9, "TexCoord4"},
    {"gl_MultiTexCoord5", 10, "TexCoord5"},
    {"gl_MultiTexCoord6", 11, "TexCoord6"},
    {"gl_MultiTexCoord7", 12, "TexCoord7"},
};

void ReportUnrecognizedAttribute(const std::string& name)
{
    ErrorStringAt("Unrecognized vertex attribute: " + name, kSourceFile, 0);
}

const GLsizei kNameBufferSize = 1024;
} // namespace

int GetGpuProgramTextureUnitCount()
{
    return gTextureUnitsUsed;
}

// Forgets which values GL holds, so the next apply sends each parameter again. Needed whenever the
// environment parameters may have changed by another route; the stored floats can stay, as they
// aren't compared while their bit is clear.
void InvalidateArbEnvParameterCache()
{
    gEnvValid = 0;
}

std::string PrepareArbProgramText(const std::string& text, int kind, bool stripPrecisionHints, bool atiWorkaround)
{
    std::string result = text;
    if (stripPrecisionHints)
    {
        static const char kHint[] = "OPTION ARB_precision_hint_fastest";
        for (size_t at = result.find(kHint); at != std::string::npos; at = result.find(kHint, at))
        {
            // The newline itself is kept, so the following lines keep their numbers in error
            // messages. If the hint is on the last line, everything from it to the end goes.
            const size_t lineEnd = result.find('\n', at);
            result.erase(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
        }
    }
    // Must use the same condition as envParameters in ApplyGpuProgram: the text then reads
    // environment parameters, and values sent as local ones would not reach it.
    if (kind == kGpuProgramArbFragment && atiWorkaround)
        ReplaceAll(result, "program.local", "program.env");
    return result;
}

// Prints each line of the log that holds an error and returns how many there were; CheckGLSLObject
// relies on 0 to mean that nothing was printed yet.
int LogGLSLErrors(const std::string& log)
{
    int logged = 0;
    size_t lineStart = 0;
    while (lineStart < log.size())
    {
        size_t lineEnd = log.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = log.size();
        const std::string line = log.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // "ERROR: 0:12: description": the line number sits after the marker, the blank, the
        // source number and its colon.
        const size_t marker = line.find("ERROR:");
        if (marker != std::string::npos)
        {
            int number = 0;
            // In "ERROR: 0:12: x" the marker takes 6 characters and the blank, the 0 and the colon
            // 3 more, so atoi starts at "12" and stops at the next colon. The length test keeps
            // the pointer within the string; at its very end atoi gives 0.
            if (marker + 9 <= line.size())
                number = atoi(line.c_str() + marker + 9);
            ConsolePrintf("GLSL %s at line %i\n", line.c_str() + marker, number);
            logged++;
            continue;
        }
        // Mesa: "0:12(5): error: description".
        const size_t error = line.find("error:");
        if (error != std::string::npos)
        {
            int number = 0;
            const size_t colon = line.find(':');
            if (colon != std::string::npos && colon < error && isdigit(static_cast<unsigned char>(line[0])))
                number = atoi(line.c_str() + colon + 1);
            ConsolePrintf("GLSL %s at line %i\n", line.c_str(), number);
            logged++;
        }
    }
    return logged;
}

// ---- ARB programs ----

ArbGpuProgram::ArbGpuProgram(const std::string& text, int slot, int kind, const GpuProgramNaming& naming)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    m_Kind = kind;
    bool supported;
    switch (kind)
    {
        case kGpuProgramArbVertex: supported = caps.hasVertexPrograms; break;
        case kGpuProgramAtiFragment: supported = caps.hasTextFragmentShaders; break;
        case kGpuProgramArbFragment: supported = caps.hasFragmentPrograms; break;
        default:
            naming.AddShaderError("Wrong script type passed to CreateARB", -1);
            supported = false;
            break;
    }
    if (!supported)
    {
        m_NotSupported = true;
        return;
    }

    const GLenum target = ArbTarget(kind);
    GLuint name = 0;
    gGL.glGenProgramsARB(1, &name);
    gGL.glBindProgramARB(target, name);
    // The binding changed behind the device's back.
    if (IsGfxDeviceCreated())
        GetGfxDevice()->InvalidateGpuProgramSlot(slot);
    m_GLName = static_cast<int>(name);

    const std::string source = PrepareArbProgramText(text, kind, caps.isGeForceFX5200Class, caps.isATIVendor);
    gGL.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(source.size()), source.c_str());

    // GL reports -1 when the program string was accepted, otherwise the position of the error in
    // the text.
    GLint errorPosition = -1;
    gGL.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition != -1)
    {
        const GLubyte* error = gGL.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        ConsolePrintf("ARB shader compile error: %s for %s\n",
                      error != nullptr ? reinterpret_cast<const char*>(error) : "", source.c_str());
        // Clears the GL error raised by the rejected text, so that a later check doesn't blame
        // other code. The limit of 10 ends the loop even if glGetError keeps reporting errors.
        for (int i = 0; i < 10 && gGL.glGetError() != GL_NO_ERROR; i++)
        {
        }
        // The failed kind turns ApplyGpuProgram into a no-op, and the zero name keeps the
        // destructor from deleting the program a second time.
        m_Kind = kGpuProgramFailed;
        gGL.glDeleteProgramsARB(1, &name);
        m_GLName = 0;
        m_NotSupported = true;
    }
}

ArbGpuProgram::~ArbGpuProgram()
{
    if (m_GLName != 0)
    {
        const GLuint name = static_cast<GLuint>(m_GLName);
        gGL.glDeleteProgramsARB(1, &name);
    }
}

void ArbGpuProgram::ApplyGpuProgram(const GpuProgramParameters& params, const GpuProgramParameterSource& source)
{
    const GLenum target = ArbTarget(m_Kind);
    if (target == 0)
        return;
    const bool envParameters = m_Kind == kGpuProgramArbFragment && GetGraphicsCaps().isATIVendor;

    for (const GpuProgramParameters::VectorParam& param : params.vectorParams)
    {
        float value[4];
        source.EvaluateVector(param, value);
        const GLuint index = static_cast<GLuint>(param.index);
        if (!envParameters)
        {
            gGL.glProgramLocalParameter4fvARB(target, index, value);
            continue;
        }
        // Parameters beyond the cache are still valid; they are simply sent on each apply.
        if (param.index >= 0 && param.index < kEnvCacheSize)
        {
            float* cached = gEnvCache[param.index];
            const UInt32 bit = 1u << param.index;
            if ((gEnvValid & bit) && std::memcmp(cached, value, sizeof(value)) == 0)
                continue;
            std::memcpy(cached, value, sizeof(value));
            gEnvValid |= bit;
        }
        gGL.glProgramEnvParameter4fvARB(target, index, value);
    }

    for (const GpuProgramParameters::MatrixParam& param : params.matrixParams)
    {
        float m[16];
        source.GetMatrix(param.property, m);
        // The rows below are sent without being stored in the cache. If the old bits stayed set, a
        // later vector equal to the stale entry would be skipped and the matrix row would remain
        // in GL.
        if (envParameters)
            ClearEnvBits(param.index, 4);
        // Each parameter takes one row of the column-major matrix: row 1 is m[1], m[5], m[9],
        // m[13], and goes to param.index + 1.
        for (int row = 0; row < 4; row++)
        {
            const GLuint index = static_cast<GLuint>(param.index + row);
            if (envParameters)
                gGL.glProgramEnvParameter4fARB(target, index, m[row], m[row + 4], m[row + 8], m[row + 12]);
            else
                gGL.glProgramLocalParameter4fARB(target, index, m[row], m[row + 4], m[row + 8], m[row + 12]);
        }
    }

    if (m_Kind == kGpuProgramAtiFragment || m_Kind == kGpuProgramArbFragment)
    {
        const int count = static_cast<int>(params.textureParams.size());
        // The position in the list is the texture unit, so the order of textureParams must match
        // the units the program text samples.
        for (int unit = 0; unit < count; unit++)
            source.ApplyTexture(params.textureParams[unit].property, unit);
        gTextureUnitsUsed = count;
    }
}

// ---- GLSL programs ----

GlslGpuProgram::GlslGpuProgram(const std::string& text, const GpuProgramNaming& naming,
                               GpuProgramParameters& params, std::vector<GpuChannelBinding>& channels)
{
    if (!GetGraphicsCaps().hasGLSL)
    {
        m_NotSupported = true;
        return;
    }
    const GLhandleARB program = gGL.glCreateProgramObjectARB();
    // Stored before anything is compiled, so that after an early return the destructor still finds
    // the program and its shaders.
    m_GLName = static_cast<int>(program);
    m_Kind = kGpuProgramGLSL;

    // A text with no vertex part gets no vertex shader: an empty one would fail to link (it
    // has no main), and without one the fixed-function vertex stage feeds the fragment part.
    bool ok = true;
    if (text.find("VERTEX") != std::string::npos)
    {
        m_VertexShader = CompileShader(program, GL_VERTEX_SHADER_ARB, "#define VERTEX\n", text, &ok);
        if (!ok)
        {
            m_NotSupported = true;
            return;
        }
    }
    m_FragmentShader = CompileShader(program, GL_FRAGMENT_SHADER_ARB, "#define FRAGMENT\n", text, &ok);
    if (!ok)
    {
        m_NotSupported = true;
        return;
    }
    gGL.glLinkProgramARB(program);
    if (!CheckGLSLObject(program, GL_OBJECT_LINK_STATUS_ARB))
    {
        m_NotSupported = true;
        return;
    }

    char name[kNameBufferSize];
    GLint count = 0;
    gGL.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
    for (GLint i = 0; i < count; i++)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        gGL.glGetActiveAttribARB(program, static_cast<GLuint>(i), kNameBufferSize, &length, &size, &type, name);
        // Ends the name even if the driver filled the buffer without a terminator.
        name[kNameBufferSize - 1] = '\0';
        int target = 0;
        std::string channelName;
        if (strncmp(name, "gl_", 3) == 0)
        {
            const BuiltinAttribute* found = nullptr;
            for (const BuiltinAttribute& builtin : kBuiltinAttributes)
                if (strncmp(name, builtin.name, strlen(builtin.name)) == 0)
                {
                    found = &builtin;
                    break;
                }
            if (found != nullptr)
            {
                target = found->target;
                channelName = found->channel;
            }
            else
            {
                ReportUnrecognizedAttribute(name);
                channelName = name;
            }
        }
        else
        {
            // Generic attributes follow the built-in targets: location 0 becomes 13 and location 3
            // becomes 16.
            target = gGL.glGetAttribLocationARB(program, name) + 13;
            channelName = name;
        }
        // A negative result means the name matches no channel; the attribute is reported and gets
        // no binding.
        const int source = naming.ChannelFromName(channelName.c_str());
        if (source < 0)
            ReportUnrecognizedAttribute(channelName);
        else
            channels.push_back({source, target});
    }

    count = 0;
    gGL.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; i++)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        gGL.glGetActiveUniformARB(program, static_cast<GLuint>(i), kNameBufferSize, &length, &size, &type, name);
        name[kNameBufferSize - 1] = '\0';
        // GL feeds its built-in uniforms from its own state, and they have no location to upload
        // to.
        if (strncmp(name, "gl_", 3) == 0)
            continue;
        const GLint location = gGL.glGetUniformLocationARB(program, name);
        // A uniform of a type not listed here is left out of params, so ApplyGpuProgram never sets
        // it. Samplers keep their location, since the unit is only decided by their place in the
        // list.
        switch (type)
        {
            case GL_FLOAT: params.AddVectorParam(location, 1, naming.PropertyID(name)); break;
            case GL_FLOAT_VEC2: params.AddVectorParam(location, 2, naming.PropertyID(name)); break;
            case GL_FLOAT_VEC3: params.AddVectorParam(location, 3, naming.PropertyID(name)); break;
            case GL_FLOAT_VEC4: params.AddVectorParam(location, 4, naming.PropertyID(name)); break;
            case GL_FLOAT_MAT4: params.AddMatrixParam(location, naming.PropertyID(name)); break;
            case GL_SAMPLER_2D:
            case GL_SAMPLER_2D_SHADOW: params.AddTextureParam(naming.PropertyID(name), kTexDim2D, location); break;
            case GL_SAMPLER_3D: params.AddTextureParam(naming.PropertyID(name), kTexDim3D, location); break;
            case GL_SAMPLER_CUBE: params.AddTextureParam(naming.PropertyID(name), kTexDimCUBE, location); break;
            case GL_SAMPLER_2D_RECT_ARB:
                params.AddTextureParam(naming.PropertyID(name), kTexDimRect, location);
                break;
            default: break;
        }
    }
}

GlslGpuProgram::~GlslGpuProgram()
{
    if (m_GLName == 0)
        return;
    // GL keeps an attached shader alive until its program is gone, so deleting the shaders first
    // only marks them.
    if (m_VertexShader != 0)
        gGL.glDeleteObjectARB(m_VertexShader);
    if (m_FragmentShader != 0)
        gGL.glDeleteObjectARB(m_FragmentShader);
    gGL.glDeleteObjectARB(static_cast<GLhandleARB>(m_GLName));
}

// Returns whether the value must be sent, and already records it as sent, so a caller that gets
// true has to upload it. A location of -1 gives false; one above 4095 gives true each time and is
// not cached. The cache can live in the program because GL keeps uniform values per program, even
// while another one is in use.
bool GlslGpuProgram::NeedsUpload(int location, const float* value, int count)
{
    // Locations are small numbers; -1 (a uniform the linker dropped) is never cached.
    if (location < 0 || location > 4095)
        return location >= 0;
    // The table is indexed by location and grows on demand: location 7 makes it 8 entries long.
    if ((size_t)location >= m_Uploaded.size())
        m_Uploaded.resize((size_t)location + 1);
    UploadedUniform& uploaded = m_Uploaded[(size_t)location];
    const size_t bytes = sizeof(float) * (size_t)count;
    if (uploaded.known && std::memcmp(uploaded.value, value, bytes) == 0)
        return false;
    std::memcpy(uploaded.value, value, bytes);
    uploaded.known = true;
    return true;
}

void GlslGpuProgram::ApplyGpuProgram(const GpuProgramParameters& params, const GpuProgramParameterSource& source)
{
    for (const GpuProgramParameters::VectorParam& param : params.vectorParams)
    {
        float value[4];
        source.EvaluateVector(param, value);
        // All four floats are compared whatever the component count, so a change in an unused
        // component costs one extra upload but never loses one.
        if (param.componentCount < 1 || param.componentCount > 4 || !NeedsUpload(param.index, value, 4))
            continue;
        switch (param.componentCount)
        {
            case 1: gGL.glUniform1fvARB(param.index, 1, value); break;
            case 2: gGL.glUniform2fvARB(param.index, 1, value); break;
            case 3: gGL.glUniform3fvARB(param.index, 1, value); break;
            default: gGL.glUniform4fvARB(param.index, 1, value); break;
        }
    }
    for (const GpuProgramParameters::MatrixParam& param : params.matrixParams)
    {
        float m[16];
        source.GetMatrix(param.property, m);
        // The matrix goes out as stored, column by column, hence GL_FALSE for transpose; the ARB
        // path sends rows instead.
        if (NeedsUpload(param.index, m, 16))
            gGL.glUniformMatrix4fvARB(param.index, 1, GL_FALSE, m);
    }
    const int count = static_cast<int>(params.textureParams.size());
    for (int unit = 0; unit < count; unit++)
    {
        const GLint value = unit;
        // The cache holds floats, so the unit number is compared as one; small integers convert
        // exactly. The upload itself uses the integer, because GL doesn't accept float calls for
        // samplers.
        const float asFloat = (float)unit;
        if (NeedsUpload(params.textureParams[unit].location, &asFloat, 1))
            gGL.glUniform1ivARB(params.textureParams[unit].location, 1, &value);
        // Runs even if the sampler uniform is unchanged, since that only names the unit and the
        // texture behind the property may be another one.
        source.ApplyTexture(params.textureParams[unit].property, unit);
    }
    gTextureUnitsUsed = count;
}
