#pragma once
// A GL table that performs nothing and writes down every call, with its arguments, in order.
// Installed in place of the real table (ScopedGLFunctions), it turns the device into a
// recording fake for call-order checks; its answers to queries (strings, integers, errors,
// generated names) are set by the test.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"

namespace gl_recorder_detail
{
template <typename T>
void AppendArgument(std::string& out, T value)
{
    if constexpr (std::is_same_v<T, std::vector<float>>)
    {
        out += '[';
        for (size_t i = 0; i < value.size(); i++)
        {
            char buffer[32];
            snprintf(buffer, sizeof(buffer), i == 0 ? "%g" : " %g", static_cast<double>(value[i]));
            out += buffer;
        }
        out += ']';
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        char buffer[32];
        snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
        out += buffer;
    }
    else if constexpr (std::is_same_v<T, const GLuint*>)
        out += value != nullptr ? "&" + std::to_string(*value) : std::string("null");
    else if constexpr (std::is_pointer_v<T>)
        out += value != nullptr ? "ptr" : "null";
    else
        out += std::to_string(static_cast<long long>(value));
}
} // namespace gl_recorder_detail

// "name(a, b, ...)": integers and enums in decimal, floats with %g, a name array as "&first",
// any other pointer as "ptr" or "null". Tests write expected calls with it. The float vectors
// of lights, materials, fog, texture environments and generation, colours and matrices are
// recorded by value, as a std::vector<float> argument gives them: "[1 0 0 1]".
template <typename... A>
std::string GLCallText(const char* name, A... args)
{
    std::string text = name;
    text += '(';
    bool first = true;
    ((text += first ? "" : ", ", first = false, gl_recorder_detail::AppendArgument(text, args)), ...);
    text += ')';
    return text;
}

class GLRecorder
{
public:
    // Becomes the one active recorder; the table's entries write to it.
    GLRecorder();
    ~GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    // The recording table; all groups present unless a test removes some.
    GLFunctions& Functions() { return m_Functions; }

    const std::vector<std::string>& Calls() const { return m_Calls; }
    size_t CallCount() const { return m_Calls.size(); }
    void Clear() { m_Calls.clear(); }
    // How often a function was called, whatever its arguments.
    int CountOf(const char* name) const;

    void Record(std::string call) { m_Calls.push_back(std::move(call)); }

    // Answers to queries.
    std::map<GLenum, std::string> strings;      // glGetString
    std::map<GLenum, GLint> integers;           // glGetIntegerv (0 when absent)
    std::map<GLenum, GLint> programIntegers;    // glGetProgramivARB, by parameter name
    std::map<GLenum, GLint> objectIntegers;     // glGetObjectParameterivARB, by parameter name
    std::vector<GLint> compressedFormats;       // glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS)
    std::deque<GLenum> pendingErrors;           // glGetError takes from the front
    std::deque<GLenum> framebufferStatuses;     // glCheckFramebufferStatusEXT takes from the front; complete when empty
    GLuint nextName = 1;                        // every glGen* and glCreate*ObjectARB hands out names from here

    static GLRecorder& Active();

private:
    GLFunctions m_Functions;
    std::vector<std::string> m_Calls;
};
