#pragma once
// The rendering benchmarks' raw baseline: the GL calls the engine made for a frame, made again
// straight through the driver's entry points with the same arguments and nothing around them.
// While recording, gGL is a table that keeps a copy of every call and passes it on to the
// driver, so the recorded frame draws normally. The driver reads some arguments behind pointers
// at call time (matrices, light and material vectors, uniforms, buffer data, what the engine
// writes into a mapped buffer): those are copied. Vertex and index pointers are kept as they
// are: buffer offsets, or client memory that stays in place from frame to frame. Queries are
// replayed into scratch memory. Calls that make or delete GL objects, compile programs, upload
// pixels or read them back are passed on but never replayed; a steady frame makes none, and
// UnreplayedCalls says how many there were. Per-frame geometry in client memory is the
// exception to keeping pointers: one block serves every dynamic draw of a frame, so each draw
// from client memory gets its vertices (and client indices) copied, and its replay points the
// arrays at the copies.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"

class GLReplay
{
public:
    GLReplay() = default;
    ~GLReplay() { End(); }
    GLReplay(const GLReplay&) = delete;
    GLReplay& operator=(const GLReplay&) = delete;

    // Forgets earlier calls and puts the recording table in place of the current (driver's) one.
    void Begin();
    // Puts the driver's table back.
    void End();
    // The recorded calls in their order, through the driver's table.
    void Replay() const
    {
        for (const std::function<void()>& call : m_Calls)
            call();
    }

    // One draw of the recorded frame: the calls [first, last] (a glBegin draw runs to its glEnd),
    // with its primitive and the number of vertices or indices it sent.
    struct Draw
    {
        size_t first = 0;
        size_t last = 0;
        GLenum mode = 0;
        GLsizei count = 0;
    };
    const std::vector<Draw>& Draws() const { return m_Draws; }
    // The recorded calls with `before(i)` and `after(i)` called around draw i, for diagnostics
    // that measure draw by draw (queries, glFinish and a clock around each).
    template <typename Before, typename After> void ReplayDraws(Before&& before, After&& after) const
    {
        size_t next = 0;
        for (size_t c = 0; c < m_Calls.size(); c++)
        {
            const bool starts = next < m_Draws.size() && m_Draws[next].first == c;
            if (starts)
                before(next);
            m_Calls[c]();
            if (next < m_Draws.size() && m_Draws[next].last == c)
                after(next++);
        }
    }

    size_t CallCount() const { return m_Calls.size(); }
    int DrawCalls() const { return m_DrawCalls; }
    int UnreplayedCalls() const { return m_Unreplayed; }
    const GLFunctions& Driver() const { return m_Driver; }

private:
    template <auto Member, typename F> friend struct GLReplayKeep;
    template <auto Member, typename F> friend struct GLReplayPassOn;
    template <auto Member, typename Count, typename F> friend struct GLReplayKeepArrays;
    friend struct GLReplayEntries;

    // A vertex array set to client memory since the last draw: which array, and how.
    struct ClientArray
    {
        enum Kind
        {
            kVertex,
            kNormal,
            kColor,
            kTexCoord,
            kAttribute
        } kind = kVertex;
        GLenum unit = 0; // texture coordinates: the client texture unit; attributes: the index
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = 0;
        GLsizei stride = 0;
        const void* pointer = nullptr;
    };

    // A mapped buffer: what the engine wrote is taken at unmap and written again on replay.
    struct Mapping
    {
        GLenum target = 0;
        void* recorded = nullptr;
        size_t size = 0;
        void* replayed = nullptr;
        std::vector<uint8_t> bytes;
    };

    static GLReplay*& Active()
    {
        static GLReplay* active = nullptr;
        return active;
    }

    GLFunctions m_Driver;
    bool m_Recording = false;
    std::vector<std::function<void()>> m_Calls;
    std::vector<std::shared_ptr<Mapping>> m_Mapped;
    std::vector<ClientArray> m_ClientArrays;
    std::vector<Draw> m_Draws;
    GLenum m_ClientTexture = GL_TEXTURE0_ARB;
    int m_DrawCalls = 0;
    int m_Unreplayed = 0;
};

// ---- The recording table's entries ----

template <auto Member>
using GLReplayEntryType = std::remove_reference_t<decltype(std::declval<GLFunctions&>().*Member)>;

// Kept with its arguments as they are.
template <auto Member, typename F = GLReplayEntryType<Member>> struct GLReplayKeep;
template <auto Member, typename R, typename... A> struct GLReplayKeep<Member, R (*)(A...)>
{
    static R Call(A... args)
    {
        GLReplay& replay = *GLReplay::Active();
        R (*driver)(A...) = replay.m_Driver.*Member;
        replay.m_Calls.push_back([driver, args...] { driver(args...); });
        return driver(args...);
    }
};

// Passed on, never replayed.
template <auto Member, typename F = GLReplayEntryType<Member>> struct GLReplayPassOn;
template <auto Member, typename R, typename... A> struct GLReplayPassOn<Member, R (*)(A...)>
{
    static R Call(A... args)
    {
        GLReplay& replay = *GLReplay::Active();
        replay.m_Unreplayed++;
        return (replay.m_Driver.*Member)(args...);
    }
};

namespace gl_replay_detail
{
// Where replayed queries write their answers.
inline GLint* ScratchInts()
{
    static GLint scratch[256];
    return scratch;
}
inline GLfloat* ScratchFloats()
{
    static GLfloat scratch[256];
    return scratch;
}
struct IntAnswer
{
};
struct FloatAnswer
{
};

template <typename T> T Store(T value, size_t)
{
    return value;
}
inline std::vector<GLfloat> Store(const GLfloat* values, size_t count)
{
    return values != nullptr ? std::vector<GLfloat>(values, values + count) : std::vector<GLfloat>();
}
inline std::vector<GLint> Store(const GLint* values, size_t count)
{
    return values != nullptr ? std::vector<GLint>(values, values + count) : std::vector<GLint>();
}
inline IntAnswer Store(GLint*, size_t)
{
    return {};
}
inline FloatAnswer Store(GLfloat*, size_t)
{
    return {};
}

template <typename T> T Load(const T& value)
{
    return value;
}
inline const GLfloat* Load(const std::vector<GLfloat>& values)
{
    return values.empty() ? nullptr : values.data();
}
inline const GLint* Load(const std::vector<GLint>& values)
{
    return values.empty() ? nullptr : values.data();
}
inline GLint* Load(const IntAnswer&)
{
    return ScratchInts();
}
inline GLfloat* Load(const FloatAnswer&)
{
    return ScratchFloats();
}

template <size_t N> struct Fixed
{
    template <typename... A> size_t operator()(A...) const { return N; }
};
// Uniform setters: (location, count, ...) with N values per element.
template <size_t N> struct PerElement
{
    template <typename... A> size_t operator()(GLint, GLsizei count, A...) const
    {
        return count > 0 ? static_cast<size_t>(count) * N : 0;
    }
};
} // namespace gl_replay_detail

// Kept with the values behind its vector arguments copied (Count gives how many from the
// arguments); an answer pointer is replayed into scratch memory.
template <auto Member, typename Count, typename F = GLReplayEntryType<Member>> struct GLReplayKeepArrays;
template <auto Member, typename Count, typename R, typename... A> struct GLReplayKeepArrays<Member, Count, R (*)(A...)>
{
    static R Call(A... args)
    {
        using namespace gl_replay_detail;
        GLReplay& replay = *GLReplay::Active();
        R (*driver)(A...) = replay.m_Driver.*Member;
        const size_t count = Count{}(args...);
        replay.m_Calls.push_back([driver, stored = std::make_tuple(Store(args, count)...)] {
            std::apply([driver](const auto&... values) { driver(Load(values)...); }, stored);
        });
        return driver(args...);
    }
};

struct GLReplayEntries
{
    template <auto Member, typename R, typename... A> static auto Default(R (*)(A...)) -> R (*)(A...)
    {
        // Only calls whose arguments are all values are kept unless listed below.
        if constexpr ((!std::is_pointer_v<A> && ...))
            return &GLReplayKeep<Member>::Call;
        else
            return &GLReplayPassOn<Member>::Call;
    }

    // Notes a draw about to be recorded as the next call.
    static void NoteDraw(GLenum mode, GLsizei count)
    {
        GLReplay& replay = *GLReplay::Active();
        replay.m_DrawCalls++;
        GLReplay::Draw draw;
        draw.first = draw.last = replay.m_Calls.size();
        draw.mode = mode;
        draw.count = count;
        replay.m_Draws.push_back(draw);
    }

    static void Begin(GLenum mode)
    {
        NoteDraw(mode, 0);
        GLReplayKeep<&GLFunctions::glBegin>::Call(mode);
    }
    // The immediate-mode draw ends here: its vertices are the calls since its glBegin.
    static void End()
    {
        GLReplay& replay = *GLReplay::Active();
        if (!replay.m_Draws.empty())
        {
            GLReplay::Draw& draw = replay.m_Draws.back();
            draw.last = replay.m_Calls.size();
            draw.count = static_cast<GLsizei>(draw.last - draw.first - 1);
        }
        GLReplayKeep<&GLFunctions::glEnd>::Call();
    }

    static bool BufferBound(GLenum binding)
    {
        GLint bound = 0;
        GLReplay::Active()->m_Driver.glGetIntegerv(binding, &bound);
        return bound != 0;
    }

    static size_t TypeSize(GLenum type)
    {
        switch (type)
        {
            case GL_BYTE:
            case GL_UNSIGNED_BYTE: return 1;
            case GL_SHORT:
            case GL_UNSIGNED_SHORT: return 2;
            case GL_DOUBLE: return 8;
            default: return 4;
        }
    }

    // Notes an array set to client memory; pointers into buffers are offsets and need nothing.
    static void NoteClientArray(GLReplay::ClientArray array)
    {
        GLReplay& replay = *GLReplay::Active();
        if (array.pointer == nullptr || BufferBound(GL_ARRAY_BUFFER_BINDING_ARB))
            return;
        if (array.kind == GLReplay::ClientArray::kTexCoord)
            array.unit = replay.m_ClientTexture;
        replay.m_ClientArrays.push_back(array);
    }

    static void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
    {
        NoteClientArray({GLReplay::ClientArray::kVertex, 0, size, type, 0, stride, pointer});
        GLReplayKeep<&GLFunctions::glVertexPointer>::Call(size, type, stride, pointer);
    }
    static void NormalPointer(GLenum type, GLsizei stride, const void* pointer)
    {
        NoteClientArray({GLReplay::ClientArray::kNormal, 0, 3, type, 0, stride, pointer});
        GLReplayKeep<&GLFunctions::glNormalPointer>::Call(type, stride, pointer);
    }
    static void ColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
    {
        NoteClientArray({GLReplay::ClientArray::kColor, 0, size, type, 0, stride, pointer});
        GLReplayKeep<&GLFunctions::glColorPointer>::Call(size, type, stride, pointer);
    }
    static void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
    {
        NoteClientArray({GLReplay::ClientArray::kTexCoord, 0, size, type, 0, stride, pointer});
        GLReplayKeep<&GLFunctions::glTexCoordPointer>::Call(size, type, stride, pointer);
    }
    static void AttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                              const void* pointer)
    {
        NoteClientArray({GLReplay::ClientArray::kAttribute, index, size, type, normalized, stride, pointer});
        GLReplayKeep<&GLFunctions::glVertexAttribPointerARB>::Call(index, size, type, normalized, stride, pointer);
    }
    static void ClientActiveTexture(GLenum unit)
    {
        GLReplay::Active()->m_ClientTexture = unit;
        GLReplayKeep<&GLFunctions::glClientActiveTextureARB>::Call(unit);
    }

    // Copies the first `vertices` vertices of every array set to client memory since the last
    // draw, and records calls that point the arrays at the copies.
    static void CopyClientArrays(size_t vertices)
    {
        GLReplay& replay = *GLReplay::Active();
        const GLFunctions& gl = replay.m_Driver;
        for (const GLReplay::ClientArray& array : replay.m_ClientArrays)
        {
            const size_t element = static_cast<size_t>(array.size) * TypeSize(array.type);
            const size_t stride = array.stride != 0 ? static_cast<size_t>(array.stride) : element;
            const uint8_t* from = static_cast<const uint8_t*>(array.pointer);
            auto copy = std::make_shared<std::vector<uint8_t>>();
            if (vertices > 0)
                copy->assign(from, from + (vertices - 1) * stride + element);
            const GLenum current = replay.m_ClientTexture;
            replay.m_Calls.push_back([gl, array, copy, current] {
                const void* pointer = copy->empty() ? nullptr : copy->data();
                switch (array.kind)
                {
                    case GLReplay::ClientArray::kVertex:
                        gl.glVertexPointer(array.size, array.type, array.stride, pointer);
                        break;
                    case GLReplay::ClientArray::kNormal: gl.glNormalPointer(array.type, array.stride, pointer); break;
                    case GLReplay::ClientArray::kColor:
                        gl.glColorPointer(array.size, array.type, array.stride, pointer);
                        break;
                    case GLReplay::ClientArray::kTexCoord:
                        if (gl.glClientActiveTextureARB != nullptr)
                            gl.glClientActiveTextureARB(array.unit);
                        gl.glTexCoordPointer(array.size, array.type, array.stride, pointer);
                        if (gl.glClientActiveTextureARB != nullptr)
                            gl.glClientActiveTextureARB(current);
                        break;
                    case GLReplay::ClientArray::kAttribute:
                        gl.glVertexAttribPointerARB(array.unit, array.size, array.type, array.normalized, array.stride,
                                                    pointer);
                        break;
                }
            });
        }
        replay.m_ClientArrays.clear();
    }

    static void DrawArrays(GLenum mode, GLint first, GLsizei count)
    {
        if (first >= 0 && count > 0)
            CopyClientArrays(static_cast<size_t>(first) + static_cast<size_t>(count));
        NoteDraw(mode, count);
        GLReplayKeep<&GLFunctions::glDrawArrays>::Call(mode, first, count);
    }

    static void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
    {
        GLReplay& replay = *GLReplay::Active();
        if (indices == nullptr || count <= 0 || BufferBound(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB))
        {
            // Indices in a buffer: their range is unknown here, and such draws use buffers.
            replay.m_ClientArrays.clear();
            NoteDraw(mode, count);
            GLReplayKeep<&GLFunctions::glDrawElements>::Call(mode, count, type, indices);
            return;
        }
        const size_t bytes = static_cast<size_t>(count) * TypeSize(type);
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(indices), static_cast<const uint8_t*>(indices) + bytes);
        size_t last = 0;
        for (GLsizei i = 0; i < count; i++)
        {
            size_t index = 0;
            if (type == GL_UNSIGNED_BYTE)
                index = copy[static_cast<size_t>(i)];
            else if (type == GL_UNSIGNED_SHORT)
                index = reinterpret_cast<const GLushort*>(copy.data())[i];
            else
                index = reinterpret_cast<const GLuint*>(copy.data())[i];
            last = index > last ? index : last;
        }
        CopyClientArrays(last + 1);
        NoteDraw(mode, count);
        auto driver = replay.m_Driver.glDrawElements;
        replay.m_Calls.push_back(
            [driver, mode, count, type, copy = std::move(copy)] { driver(mode, count, type, copy.data()); });
        driver(mode, count, type, indices);
    }

    static void BufferData(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage)
    {
        GLReplay& replay = *GLReplay::Active();
        auto driver = replay.m_Driver.glBufferDataARB;
        std::vector<uint8_t> bytes;
        if (data != nullptr && size > 0)
            bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        replay.m_Calls.push_back([driver, target, size, bytes = std::move(bytes), usage] {
            driver(target, size, bytes.empty() ? nullptr : bytes.data(), usage);
        });
        driver(target, size, data, usage);
    }

    static void BufferSubData(GLenum target, GLintptrARB offset, GLsizeiptrARB size, const void* data)
    {
        GLReplay& replay = *GLReplay::Active();
        auto driver = replay.m_Driver.glBufferSubDataARB;
        std::vector<uint8_t> bytes;
        if (data != nullptr && size > 0)
            bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        replay.m_Calls.push_back([driver, target, offset, size, bytes = std::move(bytes)] {
            driver(target, offset, size, bytes.empty() ? nullptr : bytes.data());
        });
        driver(target, offset, size, data);
    }

    static void* MapBuffer(GLenum target, GLenum access)
    {
        GLReplay& replay = *GLReplay::Active();
        const GLFunctions& gl = replay.m_Driver;
        void* pointer = gl.glMapBufferARB(target, access);
        auto mapping = std::make_shared<GLReplay::Mapping>();
        mapping->target = target;
        mapping->recorded = pointer;
        if (pointer != nullptr && gl.glGetBufferParameterivARB != nullptr)
        {
            GLint size = 0;
            gl.glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &size);
            mapping->size = size > 0 ? static_cast<size_t>(size) : 0;
        }
        replay.m_Mapped.push_back(mapping);
        auto driver = gl.glMapBufferARB;
        replay.m_Calls.push_back([driver, target, access, mapping] { mapping->replayed = driver(target, access); });
        return pointer;
    }

    static GLboolean UnmapBuffer(GLenum target)
    {
        GLReplay& replay = *GLReplay::Active();
        std::shared_ptr<GLReplay::Mapping> mapping;
        for (size_t i = replay.m_Mapped.size(); i > 0; i--)
            if (replay.m_Mapped[i - 1]->target == target)
            {
                mapping = replay.m_Mapped[i - 1];
                replay.m_Mapped.erase(replay.m_Mapped.begin() + static_cast<std::ptrdiff_t>(i - 1));
                break;
            }
        // What the engine wrote into the mapping, written again on every replay.
        if (mapping != nullptr && mapping->recorded != nullptr)
        {
            const uint8_t* written = static_cast<const uint8_t*>(mapping->recorded);
            mapping->bytes.assign(written, written + mapping->size);
        }
        auto driver = replay.m_Driver.glUnmapBufferARB;
        replay.m_Calls.push_back([driver, target, mapping] {
            if (mapping != nullptr && mapping->replayed != nullptr && !mapping->bytes.empty())
                memcpy(mapping->replayed, mapping->bytes.data(), mapping->bytes.size());
            driver(target);
        });
        return driver(target);
    }

    // Allocations without pixels (render textures) are kept; uploads of pixels are not.
    static void TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const void* pixels)
    {
        if (pixels != nullptr)
            GLReplayPassOn<&GLFunctions::glTexImage2D>::Call(target, level, internalFormat, width, height, border,
                                                             format, type, pixels);
        else
            GLReplayKeep<&GLFunctions::glTexImage2D>::Call(target, level, internalFormat, width, height, border,
                                                           format, type, pixels);
    }

    static GLFunctions Make(const GLFunctions& driver)
    {
        using namespace gl_replay_detail;
        GLFunctions table = driver;
#define ZORVA_GL_REPLAY_DEFAULT(group, ret, name, params)                                                             \
    if (driver.name != nullptr)                                                                                        \
        table.name = Default<&GLFunctions::name>(driver.name);
        ZORVA_GL_FUNCTIONS(ZORVA_GL_REPLAY_DEFAULT)
#undef ZORVA_GL_REPLAY_DEFAULT
        auto set = [&](auto member, auto entry) {
            if (driver.*member != nullptr)
                table.*member = entry;
        };
        // Vertex and index pointers: offsets into buffers kept as they are; client memory is
        // copied at each draw.
        set(&GLFunctions::glVertexPointer, &VertexPointer);
        set(&GLFunctions::glNormalPointer, &NormalPointer);
        set(&GLFunctions::glColorPointer, &ColorPointer);
        set(&GLFunctions::glTexCoordPointer, &TexCoordPointer);
        set(&GLFunctions::glVertexAttribPointerARB, &AttribPointer);
        set(&GLFunctions::glClientActiveTextureARB, &ClientActiveTexture);
        set(&GLFunctions::glDrawElements, &DrawElements);
        set(&GLFunctions::glDrawArrays, &DrawArrays);
        set(&GLFunctions::glBegin, &Begin);
        set(&GLFunctions::glEnd, &End);
        // Vectors read at call time.
        set(&GLFunctions::glColor4fv, &GLReplayKeepArrays<&GLFunctions::glColor4fv, Fixed<4>>::Call);
        set(&GLFunctions::glLoadMatrixf, &GLReplayKeepArrays<&GLFunctions::glLoadMatrixf, Fixed<16>>::Call);
        set(&GLFunctions::glMultMatrixf, &GLReplayKeepArrays<&GLFunctions::glMultMatrixf, Fixed<16>>::Call);
        set(&GLFunctions::glLightModelfv, &GLReplayKeepArrays<&GLFunctions::glLightModelfv, Fixed<4>>::Call);
        set(&GLFunctions::glFogfv, &GLReplayKeepArrays<&GLFunctions::glFogfv, Fixed<4>>::Call);
        set(&GLFunctions::glLightfv, &GLReplayKeepArrays<&GLFunctions::glLightfv, Fixed<4>>::Call);
        set(&GLFunctions::glMaterialfv, &GLReplayKeepArrays<&GLFunctions::glMaterialfv, Fixed<4>>::Call);
        set(&GLFunctions::glTexEnvfv, &GLReplayKeepArrays<&GLFunctions::glTexEnvfv, Fixed<4>>::Call);
        set(&GLFunctions::glTexGenfv, &GLReplayKeepArrays<&GLFunctions::glTexGenfv, Fixed<4>>::Call);
        set(&GLFunctions::glTexParameterfv, &GLReplayKeepArrays<&GLFunctions::glTexParameterfv, Fixed<4>>::Call);
        set(&GLFunctions::glProgramLocalParameter4fvARB,
            &GLReplayKeepArrays<&GLFunctions::glProgramLocalParameter4fvARB, Fixed<4>>::Call);
        set(&GLFunctions::glProgramEnvParameter4fvARB,
            &GLReplayKeepArrays<&GLFunctions::glProgramEnvParameter4fvARB, Fixed<4>>::Call);
        set(&GLFunctions::glUniform1fvARB, &GLReplayKeepArrays<&GLFunctions::glUniform1fvARB, PerElement<1>>::Call);
        set(&GLFunctions::glUniform2fvARB, &GLReplayKeepArrays<&GLFunctions::glUniform2fvARB, PerElement<2>>::Call);
        set(&GLFunctions::glUniform3fvARB, &GLReplayKeepArrays<&GLFunctions::glUniform3fvARB, PerElement<3>>::Call);
        set(&GLFunctions::glUniform4fvARB, &GLReplayKeepArrays<&GLFunctions::glUniform4fvARB, PerElement<4>>::Call);
        set(&GLFunctions::glUniformMatrix4fvARB,
            &GLReplayKeepArrays<&GLFunctions::glUniformMatrix4fvARB, PerElement<16>>::Call);
        set(&GLFunctions::glUniform1ivARB, &GLReplayKeepArrays<&GLFunctions::glUniform1ivARB, PerElement<1>>::Call);
        // Queries answer into scratch memory.
        set(&GLFunctions::glGetIntegerv, &GLReplayKeepArrays<&GLFunctions::glGetIntegerv, Fixed<0>>::Call);
        set(&GLFunctions::glGetFloatv, &GLReplayKeepArrays<&GLFunctions::glGetFloatv, Fixed<0>>::Call);
        set(&GLFunctions::glGetTexLevelParameteriv,
            &GLReplayKeepArrays<&GLFunctions::glGetTexLevelParameteriv, Fixed<0>>::Call);
        set(&GLFunctions::glGetProgramivARB, &GLReplayKeepArrays<&GLFunctions::glGetProgramivARB, Fixed<0>>::Call);
        set(&GLFunctions::glGetObjectParameterivARB,
            &GLReplayKeepArrays<&GLFunctions::glGetObjectParameterivARB, Fixed<0>>::Call);
        set(&GLFunctions::glGetBufferParameterivARB,
            &GLReplayKeepArrays<&GLFunctions::glGetBufferParameterivARB, Fixed<0>>::Call);
        // Buffers.
        set(&GLFunctions::glBufferDataARB, &BufferData);
        set(&GLFunctions::glBufferSubDataARB, &BufferSubData);
        set(&GLFunctions::glMapBufferARB, &MapBuffer);
        set(&GLFunctions::glUnmapBufferARB, &UnmapBuffer);
        set(&GLFunctions::glTexImage2D, &TexImage2D);
        // Programs made, linked or deleted are passed on like the other objects.
        set(&GLFunctions::glCreateProgramObjectARB, &GLReplayPassOn<&GLFunctions::glCreateProgramObjectARB>::Call);
        set(&GLFunctions::glCreateShaderObjectARB, &GLReplayPassOn<&GLFunctions::glCreateShaderObjectARB>::Call);
        set(&GLFunctions::glCompileShaderARB, &GLReplayPassOn<&GLFunctions::glCompileShaderARB>::Call);
        set(&GLFunctions::glAttachObjectARB, &GLReplayPassOn<&GLFunctions::glAttachObjectARB>::Call);
        set(&GLFunctions::glLinkProgramARB, &GLReplayPassOn<&GLFunctions::glLinkProgramARB>::Call);
        set(&GLFunctions::glDeleteObjectARB, &GLReplayPassOn<&GLFunctions::glDeleteObjectARB>::Call);
        return table;
    }
};

inline void GLReplay::Begin()
{
    End();
    m_Calls.clear();
    m_Mapped.clear();
    m_ClientArrays.clear();
    m_Draws.clear();
    m_DrawCalls = 0;
    m_Unreplayed = 0;
    m_Driver = gGL;
    Active() = this;
    gGL = GLReplayEntries::Make(m_Driver);
    m_Recording = true;
}

inline void GLReplay::End()
{
    if (!m_Recording)
        return;
    gGL = m_Driver;
    Active() = nullptr;
    m_Recording = false;
}

// Whether the replay draws what the engine drew, over the read buffer's rectangle: its pixels
// after the engine's frame, then cleared to magenta and replayed. Answers the number of pixels
// that differ (0 when the raw calls are a faithful copy of the frame).
inline int CountPixelsTheReplayChanges(const GLReplay& replay, int width, int height)
{
    const GLFunctions& gl = replay.Driver();
    std::vector<uint8_t> engine(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    std::vector<uint8_t> raw(engine.size());
    gl.glFinish();
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, engine.data());
    GLfloat clear[4] = {0, 0, 0, 0};
    gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    gl.glClearColor(1, 0, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glClearColor(clear[0], clear[1], clear[2], clear[3]);
    replay.Replay();
    gl.glFinish();
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    int differing = 0;
    for (size_t i = 0; i < engine.size(); i += 4)
        if (memcmp(&engine[i], &raw[i], 3) != 0)
            differing++;
    return differing;
}

// CPU time of the calling thread: the engine and the driver's front end run on it, while
// llvmpipe rasterizes on threads of its own, and time spent waiting for them or descheduled on
// a busy machine does not count.
// CPU time of the whole process: the driver's rasterising threads too. Unlike the wall time it
// barely moves when other work shares the cores.
inline double ProcessCPUSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

inline double ThreadCPUSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}
