/*
 * Loads the OpenAL library at run time and keeps the one global table of its entry points. A load
 * starts from an inert table, resolves each listed name with dlsym, and replaces the global table
 * only when no required entry is missing. On failure the global table stays inert, so audio calls
 * remain callable and do nothing.
 */
#include "Runtime/Audio/OpenALFunctionTable.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A stand-in for an entry: takes the entry's arguments, does nothing, answers zero.
template <class F> struct InertEntry;
// Matches a function pointer type and takes it apart, so Call has exactly that entry's signature.
// The void case needs its own branch because there is no void value to return.
template <class R, class... A> struct InertEntry<R (*)(A...)>
{
    static R Call(A...)
    {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// The entries the audio code calls; a library without one of them cannot be used.
const char* const kRequiredEntries[] = {
    "alIsExtensionPresent", "alGetEnumValue",        "alListenerf",          "alListenerfv",
    "alGenSources",         "alDeleteSources",       "alSourcei",            "alSourcef",
    "alSourcefv",           "alGetSourcei",          "alSourcePlay",         "alSourcePause",
    "alSourceStop",         "alGenBuffers",          "alDeleteBuffers",      "alBufferData",
    "alSourceQueueBuffers", "alSourceUnqueueBuffers", "alDopplerFactor",     "alDistanceModel",
    "alcOpenDevice",        "alcCreateContext",      "alcMakeContextCurrent", "alcProcessContext",
    "alcSuspendContext",    "alcDestroyContext",     "alcGetContextsDevice", "alcGetError",
    "alcCloseDevice",
};

bool IsRequired(const char* name)
{
    for (const char* required : kRequiredEntries)
        if (std::strcmp(required, name) == 0)
            return true;
    return false;
}

void MakeInert(OpenALFunctionTable& table)
{
    // Only clears the handle; closing the library is left to UnloadOpenAL.
    table.library = nullptr;
#define ZORVA_OPENAL_INERT(name, type) table.name = &InertEntry<type>::Call;
    ZORVA_OPENAL_ENTRIES(ZORVA_OPENAL_INERT)
#undef ZORVA_OPENAL_INERT
    table.alSpeedOfSound = nullptr;
}

OpenALFunctionTable MakeInertTable()
{
    OpenALFunctionTable table;
    MakeInert(table);
    return table;
}

OpenALFunctionTable gOpenAL = MakeInertTable();
} // namespace

const char* const kOpenALLibraryNames[] = {"libopenal.so.1", "libopenal.so", nullptr};

OpenALFunctionTable& GetOpenAL()
{
    return gOpenAL;
}

bool IsOpenALLoaded()
{
    return gOpenAL.library != nullptr;
}

int LoadOpenAL()
{
    return LoadOpenALFrom(kOpenALLibraryNames);
}

int LoadOpenALFrom(const char* const* libraryNames)
{
    // Runs before the search, so a failed reload leaves OpenAL unloaded rather than falling back
    // to the earlier library.
    UnloadOpenAL();
    void* library = nullptr;
    std::string tried;
    for (const char* const* name = libraryNames; *name != nullptr && library == nullptr; ++name)
    {
        // RTLD_NOW makes a library with unresolved symbols fail here instead of in the middle of
        // play, and RTLD_LOCAL keeps its symbols out of other libraries' lookups.
        library = dlopen(*name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            // dlerror clears its message once read, so it is called once and the result kept.
            const char* why = dlerror();
            tried += std::string(tried.empty() ? "" : "; ") + (why != nullptr ? why : *name);
        }
    }
    if (library == nullptr)
    {
        ConsolePrintf("Loading AL Bundle Failed. OpenAL could not be loaded (%s): the game runs without sound.\n",
                      tried.c_str());
        return -50;
    }

    OpenALFunctionTable table;
    MakeInert(table);
    const char* missing = nullptr;
    // A missing entry the audio code never calls stays inert; alSpeedOfSound stays null.
#define ZORVA_OPENAL_RESOLVE(name, type)                                                                              \
    if (void* symbol = dlsym(library, #name))                                                                         \
        table.name = reinterpret_cast<type>(symbol);                                                                  \
    else if (IsRequired(#name) && missing == nullptr)                                                                 \
        missing = #name;
    // Runs through the whole list even after a miss; the log names the first required entry found
    // missing, in list order.
    ZORVA_OPENAL_ENTRIES(ZORVA_OPENAL_RESOLVE)
#undef ZORVA_OPENAL_RESOLVE
    if (missing != nullptr)
    {
        ConsolePrintf("OpenAL could not be loaded (the library has no %s): the game runs without sound.\n", missing);
        dlclose(library);
        return -50;
    }
    // The handle is what IsOpenALLoaded tests, so it is set only after all required entries have
    // resolved.
    table.library = library;
    gOpenAL = table;
    return 0;
}

void UnloadOpenAL()
{
    // The handle is saved because MakeInert clears it. The entries turn inert before dlclose, so
    // the table never points into a closed library.
    void* library = gOpenAL.library;
    MakeInert(gOpenAL);
    if (library != nullptr)
        dlclose(library);
}
