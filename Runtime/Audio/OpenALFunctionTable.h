#pragma once
// The OpenAL entry points, filled by name from the shared library at start-up (LoadOpenAL).
// The player never links OpenAL: a machine without it runs silently after one log line.
// Only the OpenAL audio device calls through this table; the rest of the audio code reaches
// the device through AudioDevice.
//
// Until the library is loaded, and again after UnloadOpenAL, every entry is an inert
// stand-in that does nothing and answers zero. alSpeedOfSound alone may be missing from a
// loaded library; its entry is then null and callers test it.
#include <AL/al.h>
#include <AL/alc.h>

#include "Runtime/Audio/OpenALAudioDevice.h"

// Entries of older OpenAL versions that current headers no longer declare.
typedef void (*ZorvaALHint)(ALenum target, ALenum mode);
typedef ALsizei (*ZorvaALGenEnvironmentIASIG)(ALsizei n, ALuint* environments);
typedef void (*ZorvaALDeleteEnvironmentIASIG)(ALsizei n, ALuint* environments);
typedef ALboolean (*ZorvaALIsEnvironmentIASIG)(ALuint environment);
// The type must match the library's real signature by hand: the loader casts the address from
// dlsym straight to it, and the compiler has no declaration to check it against.
typedef void (*ZorvaALEnvironmentiIASIG)(ALuint environment, ALenum param, ALint value);
// Differs from the integer form only in its last parameter, but that matters: common calling
// conventions pass a float in a different register from an integer, so swapping the two types
// would hand over a wrong value without any error.
typedef void (*ZorvaALEnvironmentfIASIG)(ALuint environment, ALenum param, ALfloat value);
typedef void (*ZorvaALQueuei)(ALuint source, ALenum param, ALint value);

// X(name, pointer type) for the 76 entry points, in the table's order.
#define ZORVA_OPENAL_ENTRIES(X)                                                                                       \
    X(alEnable, decltype(&::alEnable))                                                                                \
    X(alDisable, decltype(&::alDisable))                                                                              \
    X(alIsEnabled, decltype(&::alIsEnabled))                                                                          \
    X(alHint, ZorvaALHint)                                                                                            \
    X(alGetBooleanv, decltype(&::alGetBooleanv))                                                                      \
    X(alGetIntegerv, decltype(&::alGetIntegerv))                                                                      \
    X(alGetFloatv, decltype(&::alGetFloatv))                                                                          \
    X(alGetDoublev, decltype(&::alGetDoublev))                                                                        \
    X(alGetString, decltype(&::alGetString))                                                                          \
    X(alGetBoolean, decltype(&::alGetBoolean))                                                                        \
    X(alGetInteger, decltype(&::alGetInteger))                                                                        \
    X(alGetFloat, decltype(&::alGetFloat))                                                                            \
    X(alGetDouble, decltype(&::alGetDouble))                                                                          \
    X(alGetError, decltype(&::alGetError))                                                                            \
    X(alIsExtensionPresent, decltype(&::alIsExtensionPresent))                                                        \
    X(alGetProcAddress, decltype(&::alGetProcAddress))                                                                \
    X(alGetEnumValue, decltype(&::alGetEnumValue))                                                                    \
    X(alListenerf, decltype(&::alListenerf))                                                                          \
    X(alListeneri, decltype(&::alListeneri))                                                                          \
    X(alListenerfv, decltype(&::alListenerfv))                                                                        \
    X(alGetListeneri, decltype(&::alGetListeneri))                                                                    \
    X(alGetListenerf, decltype(&::alGetListenerf))                                                                    \
    X(alGetListeneriv, decltype(&::alGetListeneriv))                                                                  \
    X(alGetListenerfv, decltype(&::alGetListenerfv))                                                                  \
    X(alGenSources, decltype(&::alGenSources))                                                                        \
    X(alDeleteSources, decltype(&::alDeleteSources))                                                                  \
    X(alIsSource, decltype(&::alIsSource))                                                                            \
    X(alSourcei, decltype(&::alSourcei))                                                                              \
    X(alSourcef, decltype(&::alSourcef))                                                                              \
    X(alSourcefv, decltype(&::alSourcefv))                                                                            \
    X(alGetSourcei, decltype(&::alGetSourcei))                                                                        \
    X(alGetSourceiv, decltype(&::alGetSourceiv))                                                                      \
    X(alGetSourcef, decltype(&::alGetSourcef))                                                                        \
    X(alGetSourcefv, decltype(&::alGetSourcefv))                                                                      \
    X(alSourcePlayv, decltype(&::alSourcePlayv))                                                                      \
    X(alSourceStopv, decltype(&::alSourceStopv))                                                                      \
    X(alSourceRewindv, decltype(&::alSourceRewindv))                                                                  \
    X(alSourcePausev, decltype(&::alSourcePausev))                                                                    \
    X(alSourcePlay, decltype(&::alSourcePlay))                                                                        \
    X(alSourcePause, decltype(&::alSourcePause))                                                                      \
    X(alSourceRewind, decltype(&::alSourceRewind))                                                                    \
    X(alSourceStop, decltype(&::alSourceStop))                                                                        \
    X(alGenBuffers, decltype(&::alGenBuffers))                                                                        \
    X(alDeleteBuffers, decltype(&::alDeleteBuffers))                                                                  \
    X(alIsBuffer, decltype(&::alIsBuffer))                                                                            \
    X(alGetBufferi, decltype(&::alGetBufferi))                                                                        \
    X(alGetBufferf, decltype(&::alGetBufferf))                                                                        \
    X(alGetBufferiv, decltype(&::alGetBufferiv))                                                                      \
    X(alGetBufferfv, decltype(&::alGetBufferfv))                                                                      \
    X(alGenEnvironmentIASIG, ZorvaALGenEnvironmentIASIG)                                                              \
    X(alDeleteEnvironmentIASIG, ZorvaALDeleteEnvironmentIASIG)                                                        \
    X(alIsEnvironmentIASIG, ZorvaALIsEnvironmentIASIG)                                                                \
    X(alEnvironmentiIASIG, ZorvaALEnvironmentiIASIG)                                                                  \
    X(alEnvironmentfIASIG, ZorvaALEnvironmentfIASIG)                                                                  \
    X(alQueuei, ZorvaALQueuei)                                                                                        \
    X(alSourceQueueBuffers, decltype(&::alSourceQueueBuffers))                                                        \
    X(alSourceUnqueueBuffers, decltype(&::alSourceUnqueueBuffers))                                                    \
    X(alDopplerFactor, decltype(&::alDopplerFactor))                                                                  \
    X(alDopplerVelocity, decltype(&::alDopplerVelocity))                                                              \
    X(alDistanceModel, decltype(&::alDistanceModel))                                                                  \
    X(alBufferData, decltype(&::alBufferData))                                                                        \
    X(alcCreateContext, decltype(&::alcCreateContext))                                                                \
    X(alcMakeContextCurrent, decltype(&::alcMakeContextCurrent))                                                      \
    X(alcProcessContext, decltype(&::alcProcessContext))                                                              \
    X(alcSuspendContext, decltype(&::alcSuspendContext))                                                              \
    X(alcDestroyContext, decltype(&::alcDestroyContext))                                                              \
    X(alcGetError, decltype(&::alcGetError))                                                                          \
    X(alcGetCurrentContext, decltype(&::alcGetCurrentContext))                                                        \
    X(alcOpenDevice, decltype(&::alcOpenDevice))                                                                      \
    X(alcCloseDevice, decltype(&::alcCloseDevice))                                                                    \
    X(alcIsExtensionPresent, decltype(&::alcIsExtensionPresent))                                                      \
    X(alcGetProcAddress, decltype(&::alcGetProcAddress))                                                              \
    X(alcGetEnumValue, decltype(&::alcGetEnumValue))                                                                  \
    X(alcGetContextsDevice, decltype(&::alcGetContextsDevice))                                                        \
    X(alcGetIntegerv, decltype(&::alcGetIntegerv))                                                                    \
    X(alSpeedOfSound, decltype(&::alSpeedOfSound))

// The members have no initial values, so a fresh local table holds indeterminate pointers until
// MakeInert has filled it; both places that create one do that first. Copying the struct copies
// the handle without taking another reference to the library, and there is no destructor. Only the
// global table's handle is closed, by UnloadOpenAL, so a copy kept elsewhere would dangle after an
// unload.
struct OpenALFunctionTable
{
    // The loaded library (dlopen handle), null while OpenAL is not loaded.
    void* library;
// Turns each list line into one member: X(alHint, ZorvaALHint) becomes "ZorvaALHint alHint;".
// Members carry the same names as OpenAL's global functions, which is why the list writes
// &::alEnable with the leading colons, so the name means the global function and not the member.
// Inside decltype that address is never evaluated, so it gives the type without making the linker
// look for the symbol.
#define ZORVA_OPENAL_MEMBER(name, type) type name;
    // No semicolon follows because each expanded member brings its own. The order of the list sets
    // the layout of the members and which missing entry the loader reports first; every access
    // goes by name, so a new line may go anywhere, as long as all but the last end in a backslash.
    ZORVA_OPENAL_ENTRIES(ZORVA_OPENAL_MEMBER)
#undef ZORVA_OPENAL_MEMBER
};

// The table every OpenAL call goes through.
OpenALFunctionTable& GetOpenAL();
// Shorthand for call sites: AL().alSourcePlay(source).
inline OpenALFunctionTable& AL()
{
    // Returns the live table by reference, so each call picks up the pointer that is current at
    // that moment. Do not keep an entry's pointer across LoadOpenAL or UnloadOpenAL: the table is
    // switched over, but a saved pointer would still lead into the closed library.
    return GetOpenAL();
}
