/*
 * Builds GL function tables from the header's X list: one filled by asking a loader for each name,
 * one of do-nothing stubs, with a name array in the same order. A single failed lookup clears its
 * whole group's bit, though the entries that were found stay in the table. Neither builder touches
 * gGL; the caller has to install the result.
 */
#include "Runtime/GfxDevice/GLFunctions.h"

#include <type_traits>

GLFunctions gGL;

namespace
{
const char* const kFunctionNames[] = {
#define ZORVA_GL_NAME(group, ret, name, params) #name,
    ZORVA_GL_FUNCTIONS(ZORVA_GL_NAME)
#undef ZORVA_GL_NAME
};

template <typename F>
struct NullEntry;

template <typename R, typename... A>
struct NullEntry<R (*)(A...)>
{
    // Arguments are ignored, so memory behind pointer parameters stays unwritten: glGenTextures
    // stores no names here.
    static R Call(A...)
    {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

constexpr uint32_t kAllGroups = (1u << kGLGroupCount) - 1u;
} // namespace

GLFunctions LoadGLFunctions(GLProcLoader loader)
{
    GLFunctions table;
    uint32_t missing = 0;
// With only glTexImage3D missing, bit 6 is set and presentGroups becomes 1023 - 64 = 959.
#define ZORVA_GL_LOAD(group, ret, name, params)                                                                       \
    table.name = reinterpret_cast<ret(*) params>(loader(#name));                                                       \
    if (table.name == nullptr)                                                                                         \
        missing |= 1u << kGLGroup##group;
    ZORVA_GL_FUNCTIONS(ZORVA_GL_LOAD)
#undef ZORVA_GL_LOAD
    table.presentGroups = kAllGroups & ~missing;
    return table;
}

GLFunctions MakeNullGLFunctions()
{
    GLFunctions table;
#define ZORVA_GL_NULL(group, ret, name, params) table.name = &NullEntry<decltype(table.name)>::Call;
    ZORVA_GL_FUNCTIONS(ZORVA_GL_NULL)
#undef ZORVA_GL_NULL
    // A table that answers nothing has no extension to offer; only the core is "there".
    table.presentGroups = 1u << kGLGroupCore;
    return table;
}

int GetGLFunctionCount()
{
    return static_cast<int>(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]));
}

const char* GetGLFunctionName(int index)
{
    return index >= 0 && index < GetGLFunctionCount() ? kFunctionNames[index] : "";
}
