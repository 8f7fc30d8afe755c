/*
 * Fills a GL function table with entries that write each call down as text and perform nothing.
 * Table entries are plain function pointers with no context, so they reach the recorder through
 * one file-wide pointer, which the constructor sets and the destructor clears. Most entries come
 * from one template stamped out over the GL function list. Those that must hand out names, answer
 * a query or copy a float array are replaced by hand-written ones, which read their answers from
 * the recorder's public fields.
 */
#include "Tests/Common/GLRecorder.h"

#include <cstring>

namespace
{
GLRecorder* gActiveRecorder = nullptr;

// Numbers the functions in the order of ZORVA_GL_FUNCTIONS. GetGLFunctionName takes these numbers,
// so its names must follow the same order or calls are recorded under the wrong name.
enum FunctionIndex
{
#define ZORVA_GL_INDEX(group, ret, name, params) kIndex_##name,
    ZORVA_GL_FUNCTIONS(ZORVA_GL_INDEX)
#undef ZORVA_GL_INDEX
};

// The index is a template parameter so that two functions of the same signature still get separate
// entries, each knowing its own name.
template <int I, typename F>
struct RecordEntry;

template <int I, typename R, typename... A>
struct RecordEntry<I, R (*)(A...)>
{
    static R Call(A... args)
    {
        GLRecorder::Active().Record(GLCallText(GetGLFunctionName(I), args...));
        // A function without a hand-written entry answers zero or null.
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// Copies the values at the time of the call, since the caller may reuse its array afterwards. A
// null pointer gives an empty vector, recorded as "[]".
std::vector<float> RecordedFloats(const GLfloat* values, int count)
{
    return values != nullptr ? std::vector<float>(values, values + count) : std::vector<float>();
}

// Entries whose float vector is recorded by value (four floats, a matrix sixteen).
template <int I>
void ParameterVector(GLenum a, GLenum b, const GLfloat* values)
{
    // Four floats are read whatever parameter b names, so the caller's array must hold four even
    // for a single-valued one.
    GLRecorder::Active().Record(GLCallText(GetGLFunctionName(I), a, b, RecordedFloats(values, 4)));
}
template <int I>
void ModelVector(GLenum a, const GLfloat* values)
{
    // A fog colour of red is recorded as "glFogfv(2918, [1 0 0 1])".
    GLRecorder::Active().Record(GLCallText(GetGLFunctionName(I), a, RecordedFloats(values, 4)));
}
template <int I, int N>
void Vector(const GLfloat* values)
{
    GLRecorder::Active().Record(GLCallText(GetGLFunctionName(I), RecordedFloats(values, N)));
}

template <int I>
void GenerateNames(GLsizei count, GLuint* names)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText(GetGLFunctionName(I), count));
    // With nextName at 1, a count of 3 hands out 1, 2 and 3 and leaves nextName at 4. The counter
    // is shared by all kinds of objects, so a texture and a buffer get different numbers.
    for (GLsizei i = 0; i < count; i++)
        names[i] = recorder.nextName++;
}

GLenum GetError()
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glGetError"));
    // An empty queue reports no error, so a loop that drains errors comes to an end.
    if (recorder.pendingErrors.empty())
        return GL_NO_ERROR;
    const GLenum error = recorder.pendingErrors.front();
    recorder.pendingErrors.pop_front();
    return error;
}

const GLubyte* GetString(GLenum name)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glGetString", name));
    auto it = recorder.strings.find(name);
    // The pointer leads into the recorder's map: it holds only until the test changes or removes
    // that string.
    return it == recorder.strings.end() ? nullptr : reinterpret_cast<const GLubyte*>(it->second.c_str());
}

void GetIntegerv(GLenum name, GLint* value)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glGetIntegerv", name));
    if (name == GL_COMPRESSED_TEXTURE_FORMATS)
    {
        // Writes every format without knowing the array's size; the caller has to size it from the
        // count query below.
        for (size_t i = 0; i < recorder.compressedFormats.size(); i++)
            value[i] = recorder.compressedFormats[i];
        return;
    }
    if (name == GL_NUM_COMPRESSED_TEXTURE_FORMATS)
    {
        *value = static_cast<GLint>(recorder.compressedFormats.size());
        return;
    }
    auto it = recorder.integers.find(name);
    *value = it == recorder.integers.end() ? 0 : it->second;
}

void GetProgramiv(GLenum target, GLenum name, GLint* value)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glGetProgramivARB", target, name));
    // Looked up by parameter name alone: all targets share one answer.
    auto it = recorder.programIntegers.find(name);
    *value = it == recorder.programIntegers.end() ? 0 : it->second;
}

void GetObjectParameteriv(GLhandleARB object, GLenum name, GLint* value)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glGetObjectParameterivARB", object, name));
    // An unset parameter answers 0, which reads as failure for a compile or link status; a test
    // that needs success sets it to 1.
    auto it = recorder.objectIntegers.find(name);
    *value = it == recorder.objectIntegers.end() ? 0 : it->second;
}

GLhandleARB CreateProgramObject()
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glCreateProgramObjectARB"));
    return recorder.nextName++;
}

GLhandleARB CreateShaderObject(GLenum type)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glCreateShaderObjectARB", type));
    return recorder.nextName++;
}

GLboolean IsTexture(GLuint name)
{
    GLRecorder::Active().Record(GLCallText("glIsTexture", name));
    // Any non-zero name counts as a texture, even one never generated or already deleted.
    return name != 0 ? GL_TRUE : GL_FALSE;
}

GLenum CheckFramebufferStatus(GLenum target)
{
    GLRecorder& recorder = GLRecorder::Active();
    recorder.Record(GLCallText("glCheckFramebufferStatusEXT", target));
    if (recorder.framebufferStatuses.empty())
        return GL_FRAMEBUFFER_COMPLETE_EXT;
    // Queued statuses are used up one per check, so a test can fail the first check and let the
    // next succeed.
    const GLenum status = recorder.framebufferStatuses.front();
    recorder.framebufferStatuses.pop_front();
    return status;
}
} // namespace

GLRecorder::GLRecorder()
{
#define ZORVA_GL_RECORD(group, ret, name, params)                                                                     \
    m_Functions.name = &RecordEntry<kIndex_##name, decltype(m_Functions.name)>::Call;
    // Fills the whole table first; the assignments after it replace single entries and would be
    // lost if they came earlier.
    ZORVA_GL_FUNCTIONS(ZORVA_GL_RECORD)
#undef ZORVA_GL_RECORD
    m_Functions.glGenTextures = &GenerateNames<kIndex_glGenTextures>;
    m_Functions.glGenProgramsARB = &GenerateNames<kIndex_glGenProgramsARB>;
    m_Functions.glGenFramebuffersEXT = &GenerateNames<kIndex_glGenFramebuffersEXT>;
    m_Functions.glGenRenderbuffersEXT = &GenerateNames<kIndex_glGenRenderbuffersEXT>;
    m_Functions.glGenBuffersARB = &GenerateNames<kIndex_glGenBuffersARB>;
    m_Functions.glLightfv = &ParameterVector<kIndex_glLightfv>;
    m_Functions.glMaterialfv = &ParameterVector<kIndex_glMaterialfv>;
    m_Functions.glTexEnvfv = &ParameterVector<kIndex_glTexEnvfv>;
    m_Functions.glTexGenfv = &ParameterVector<kIndex_glTexGenfv>;
    m_Functions.glLightModelfv = &ModelVector<kIndex_glLightModelfv>;
    m_Functions.glFogfv = &ModelVector<kIndex_glFogfv>;
    m_Functions.glColor4fv = &Vector<kIndex_glColor4fv, 4>;
    m_Functions.glLoadMatrixf = &Vector<kIndex_glLoadMatrixf, 16>;
    m_Functions.glMultMatrixf = &Vector<kIndex_glMultMatrixf, 16>;
    m_Functions.glGetError = &GetError;
    m_Functions.glGetString = &GetString;
    m_Functions.glGetIntegerv = &GetIntegerv;
    m_Functions.glGetProgramivARB = &GetProgramiv;
    m_Functions.glIsTexture = &IsTexture;
    m_Functions.glGetObjectParameterivARB = &GetObjectParameteriv;
    m_Functions.glCreateProgramObjectARB = &CreateProgramObject;
    m_Functions.glCreateShaderObjectARB = &CreateShaderObject;
    m_Functions.glCheckFramebufferStatusEXT = &CheckFramebufferStatus;
    // Sets one bit per group: 5 groups would give binary 11111.
    m_Functions.presentGroups = (1u << kGLGroupCount) - 1u;
    gActiveRecorder = this;
}

GLRecorder::~GLRecorder()
{
    // A recorder made later may have taken over, and its registration must survive this one's end.
    // An earlier recorder is not made active again.
    if (gActiveRecorder == this)
        gActiveRecorder = nullptr;
}

GLRecorder& GLRecorder::Active()
{
    // Needs a live active recorder: there is no null check, so the table must not be called after
    // its recorder is gone.
    return *gActiveRecorder;
}

int GLRecorder::CountOf(const char* name) const
{
    const size_t length = strlen(name);
    int count = 0;
    // The name must be followed directly by the bracket, so "glColor4f" does not count
    // "glColor4fv(...)". Only calls since the last Clear are seen.
    for (const std::string& call : m_Calls)
        if (call.compare(0, length, name) == 0 && call.size() > length && call[length] == '(')
            count++;
    return count;
}
