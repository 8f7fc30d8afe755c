/*
 * Plays sound through OpenAL: Start opens the default device and makes a context current, and the
 * source, buffer and listener calls then turn the player's enums and vectors into OpenAL's and
 * forward them through the function table. Those calls name no context and act on the current one,
 * so they need a successful Start first. Before opening, Start reads the environment and the
 * OpenAL Soft configuration files to choose a driver list that keeps a machine without an ALSA
 * card quiet, and it sets that list for the opening alone. Stop takes the context down before the
 * device.
 */
#include "Runtime/Audio/OpenALAudioDevice.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "Runtime/Audio/OpenALFunctionTable.h"

// SetBufferData hands its format to alBufferData unconverted, so the player's constants must equal
// OpenAL's values.
static_assert(kAudioBufferMono8 == AL_FORMAT_MONO8 && kAudioBufferMono16 == AL_FORMAT_MONO16 &&
                  kAudioBufferStereo8 == AL_FORMAT_STEREO8 && kAudioBufferStereo16 == AL_FORMAT_STEREO16,
              "buffer formats are OpenAL's");

namespace
{
// The header keeps the context as a void pointer, so it needs no OpenAL header; each use casts it
// back here.
ALCcontext* ContextOf(void* context)
{
    return static_cast<ALCcontext*>(context);
}

ALenum ToAL(AudioSourceFloat which)
{
    switch (which)
    {
    case AudioSourceFloat::kGain:
        return AL_GAIN;
    case AudioSourceFloat::kMinGain:
        return AL_MIN_GAIN;
    case AudioSourceFloat::kMaxGain:
        return AL_MAX_GAIN;
    case AudioSourceFloat::kRolloffFactor:
        return AL_ROLLOFF_FACTOR;
    case AudioSourceFloat::kPitch:
        return AL_PITCH;
    }
    return AL_NONE;
}

ALenum ToAL(AudioVector which)
{
    return which == AudioVector::kPosition ? AL_POSITION : AL_VELOCITY;
}

ALint GetSourceInt(ALuint source, ALenum param)
{
    ALint value = 0;
    AL().alGetSourcei(source, param, &value);
    return value;
}

// ---- the quiet start ----

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The general section's "drivers" of one configuration file, when it sets one.
std::optional<std::string> ReadConfigDrivers(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::optional<std::string> drivers;
    // Settings ahead of any section header count as general ones.
    bool general = true;
    std::string line;
    while (std::getline(file, line))
    {
        // Everything from '#' on is a comment. Without one, find gives npos and substr keeps the
        // whole line.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line[0] == '[')
        {
            const size_t end = line.find(']');
            // For "[General]" the bracket is at 8, so substr(1, 7) gives "General", which matches
            // whatever its case. A header without its closing bracket starts a section that is
            // skipped.
            general = end != std::string::npos && strcasecmp(line.substr(1, end - 1).c_str(), "general") == 0;
            continue;
        }
        const size_t equals = line.find('=');
        if (!general || equals == std::string::npos || strcasecmp(Trim(line.substr(0, equals)).c_str(), "drivers") != 0)
            continue;
        std::string value = Trim(line.substr(equals + 1));
        // Strips one pair of quotes. The size test keeps a lone quote from counting as both the
        // opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // No early exit: the last setting in the file wins, and an empty value still counts as
        // set.
        drivers = value;
    }
    return drivers;
}

bool HasALSAPlaybackDevice(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    // Playback devices are "pcmC<card>D<device>p".
    while (dirent* entry = readdir(dir))
    {
        const size_t length = std::strlen(entry->d_name);
        // "pcmC0D0p" matches, while the capture device "pcmC0D0c" fails on its last letter. A
        // folder that cannot be opened counts as having no playback device.
        if (length > 5 && std::strncmp(entry->d_name, "pcmC", 4) == 0 && entry->d_name[length - 1] == 'p')
        {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Sets an environment variable for the life of the scope and puts back what was there.
class ScopedEnvironment
{
public:
    // A null value makes the whole object do nothing, the destructor included, so a caller can
    // decide at run time whether to override. The name is kept as a pointer and must outlive the
    // scope.
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        if (value == nullptr)
            return;
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // An unset variable leaves m_Old empty, and the destructor then removes the variable
        // instead of setting it to an empty string.
        if (const char* old = getenv(name))
            m_Old = old;
        setenv(name, value, 1);
        m_Set = true;
    }
    ~ScopedEnvironment()
    {
        if (!m_Set)
            return;
        if (m_Old)
            setenv(m_Name, m_Old->c_str(), 1);
        else
            unsetenv(m_Name);
    }
    // A copy would restore the variable a second time, and at the wrong moment.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_Name;
    std::optional<std::string> m_Old;
    bool m_Set = false;
};
} // namespace

// ---- the device ----

OpenALAudioDevice& GetOpenALAudioDevice()
{
    // Built on first use and kept until the process exits, so the pointer StartOpenALAudioDevice
    // hands out stays valid.
    static OpenALAudioDevice device;
    return device;
}

AudioDevice* StartOpenALAudioDevice(AudioDeviceStart& outcome)
{
    if (!IsOpenALLoaded())
    {
        // Loading already said why.
        outcome = AudioDeviceStart::kNotTried;
        return nullptr;
    }
    OpenALAudioDevice& device = GetOpenALAudioDevice();
    outcome = device.Start();
    return outcome == AudioDeviceStart::kStarted ? &device : nullptr;
}

AudioDeviceServices GetOpenALAudioDeviceServices()
{
    AudioDeviceServices services;
    services.startDevice = &StartOpenALAudioDevice;
    services.unloadLibrary = &UnloadOpenAL;
    return services;
}

// The context is stored only once every step has worked. Each failure undoes the earlier steps in
// reverse order and leaves m_Context null, which turns the context calls below into no-ops.
AudioDeviceStart OpenALAudioDevice::Start()
{
    m_Context = nullptr;
    // Declared outside the block so that it outlives the two scoped variables, which are restored
    // as soon as the device is open.
    ALCdevice* device;
    {
        // OpenAL Soft reads its settings at its first call, which this is.
        const std::string drivers = ChooseQuietOpenALDrivers(GetOpenALSoftSetting());
        ScopedEnvironment driverList("ALSOFT_DRIVERS", drivers.empty() ? nullptr : drivers.c_str());
        // Its own line about the missing device would be a second one beside the player's.
        ScopedEnvironment logLevel("ALSOFT_LOGLEVEL", drivers.empty() || getenv("ALSOFT_LOGLEVEL") ? nullptr : "0");
        // Must stay inside the block: the overrides end at its closing brace.
        device = AL().alcOpenDevice(nullptr);
    }
    if (device == nullptr)
        return AudioDeviceStart::kNoDevice;
    ALCcontext* context = AL().alcCreateContext(device, nullptr);
    if (context == nullptr)
    {
        AL().alcCloseDevice(device);
        return AudioDeviceStart::kNoContext;
    }
    if (!AL().alcMakeContextCurrent(context))
    {
        AL().alcDestroyContext(context);
        AL().alcCloseDevice(device);
        return AudioDeviceStart::kContextNotCurrent;
    }
    AL().alcProcessContext(context);
    m_Context = context;
    return AudioDeviceStart::kStarted;
}

bool OpenALAudioDevice::Stop()
{
    // The context has to stop being current before it is destroyed.
    if (!AL().alcMakeContextCurrent(nullptr))
        return false;
    // The device is not stored anywhere, so it has to be asked of the context while that still
    // exists.
    ALCdevice* device = AL().alcGetContextsDevice(ContextOf(m_Context));
    AL().alcDestroyContext(ContextOf(m_Context));
    m_Context = nullptr;
    if (AL().alcGetError(device) != ALC_NO_ERROR)
        return false;
    AL().alcCloseDevice(device);
    return true;
}

void OpenALAudioDevice::MakeContextCurrent()
{
    if (m_Context != nullptr)
        AL().alcMakeContextCurrent(ContextOf(m_Context));
}

void OpenALAudioDevice::SuspendContext()
{
    if (m_Context != nullptr)
        AL().alcSuspendContext(ContextOf(m_Context));
}

void OpenALAudioDevice::ProcessContext()
{
    if (m_Context != nullptr)
        AL().alcProcessContext(ContextOf(m_Context));
}

int OpenALAudioDevice::GetVorbisFormat()
{
    // The enum value is looked up only when the extension is present; 0 means Vorbis data cannot
    // be handed to OpenAL directly.
    return AL().alIsExtensionPresent("AL_EXT_vorbis") ? AL().alGetEnumValue("AL_FORMAT_VORBIS_EXT") : 0;
}

bool OpenALAudioDevice::HasSpeedOfSound()
{
    return AL().alSpeedOfSound != nullptr;
}

void OpenALAudioDevice::SetSpeedOfSound(float speed)
{
    // This entry alone may be null even in a loaded table, so the call is skipped then.
    if (AL().alSpeedOfSound != nullptr)
        AL().alSpeedOfSound(speed);
}

void OpenALAudioDevice::SetDopplerFactor(float factor)
{
    AL().alDopplerFactor(factor);
}

void OpenALAudioDevice::UseInverseDistanceClamped()
{
    AL().alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
}

void OpenALAudioDevice::SetListenerGain(float gain)
{
    AL().alListenerf(AL_GAIN, gain);
}

void OpenALAudioDevice::SetListenerVector(AudioVector which, const Vector3f& value)
{
    // OpenAL reads three floats from this address, so x, y and z must lie next to each other in
    // Vector3f. SetSourceVector relies on the same.
    AL().alListenerfv(ToAL(which), &value.x);
}

void OpenALAudioDevice::SetListenerOrientation(const Vector3f& forward, const Vector3f& up)
{
    // OpenAL expects one array of six floats, forward first and then up.
    const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    AL().alListenerfv(AL_ORIENTATION, orientation);
}

unsigned OpenALAudioDevice::CreateSource()
{
    ALuint source = 0;
    // The source stays 0 when nothing is generated, as with the inert table.
    AL().alGenSources(1, &source);
    return source;
}

void OpenALAudioDevice::DeleteSource(unsigned source)
{
    ALuint name = source;
    AL().alDeleteSources(1, &name);
}

void OpenALAudioDevice::SetSourceFloat(unsigned source, AudioSourceFloat which, float value)
{
    AL().alSourcef(source, ToAL(which), value);
}

void OpenALAudioDevice::SetSourceVector(unsigned source, AudioVector which, const Vector3f& value)
{
    AL().alSourcefv(source, ToAL(which), &value.x);
}

void OpenALAudioDevice::SetSourceBuffer(unsigned source, unsigned buffer)
{
    AL().alSourcei(source, AL_BUFFER, (ALint)buffer);
}

void OpenALAudioDevice::SetSourceLooping(unsigned source, bool looping)
{
    AL().alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void OpenALAudioDevice::PlaySource(unsigned source)
{
    AL().alSourcePlay(source);
}

void OpenALAudioDevice::PauseSource(unsigned source)
{
    AL().alSourcePause(source);
}

void OpenALAudioDevice::StopSource(unsigned source)
{
    AL().alSourceStop(source);
}

AudioSourceState OpenALAudioDevice::GetSourceState(unsigned source)
{
    switch (GetSourceInt(source, AL_SOURCE_STATE))
    {
    case AL_PLAYING:
        return AudioSourceState::kPlaying;
    case AL_PAUSED:
        return AudioSourceState::kPaused;
    case AL_STOPPED:
        return AudioSourceState::kStopped;
    default:
        return AudioSourceState::kInitial;
    }
}

int OpenALAudioDevice::GetQueuedBuffers(unsigned source)
{
    return GetSourceInt(source, AL_BUFFERS_QUEUED);
}

int OpenALAudioDevice::GetProcessedBuffers(unsigned source)
{
    return GetSourceInt(source, AL_BUFFERS_PROCESSED);
}

void OpenALAudioDevice::QueueBuffers(unsigned source, int count, const unsigned* buffers)
{
    AL().alSourceQueueBuffers(source, count, buffers);
}

unsigned OpenALAudioDevice::UnqueueBuffer(unsigned source)
{
    ALuint buffer = 0;
    // Only a buffer the source has finished playing can be taken off, so GetProcessedBuffers
    // should be above 0 first. Otherwise the result stays 0, which names no real buffer.
    AL().alSourceUnqueueBuffers(source, 1, &buffer);
    return buffer;
}

void OpenALAudioDevice::CreateBuffers(int count, unsigned* buffers)
{
    AL().alGenBuffers(count, buffers);
}

void OpenALAudioDevice::DeleteBuffer(unsigned buffer)
{
    ALuint name = buffer;
    AL().alDeleteBuffers(1, &name);
}

void OpenALAudioDevice::SetBufferData(unsigned buffer, int format, const void* data, int bytes, int frequency)
{
    // OpenAL copies the samples during the call, so the caller may free or reuse the data
    // afterwards.
    AL().alBufferData(buffer, format, data, bytes, frequency);
}

// ---- opening the default device quietly ----

OpenALSoftSetting GetOpenALSoftSetting()
{
    OpenALSoftSetting setting;
    // Points into the environment itself. Start has finished with it before ScopedEnvironment
    // changes the same variable.
    setting.drivers = getenv("ALSOFT_DRIVERS");
    std::vector<std::string>& files = setting.configFiles;
    files.push_back("/etc/openal/alsoft.conf");
    // The system folders, the least important (listed last) first.
    const char* dirs = getenv("XDG_CONFIG_DIRS");
    std::vector<std::string> systemFolders;
    std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    for (size_t start = 0; start <= list.size();)
    {
        // With no further colon, min turns npos into the list's end. "/a:/b" gives "/a" and then
        // "/b", each inserted at the front, so the result is "/b", "/a" and the more important
        // "/a" is read later. Empty items are skipped.
        const size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start)
            systemFolders.insert(systemFolders.begin(), list.substr(start, colon - start));
        start = colon + 1;
    }
    for (const std::string& folder : systemFolders)
        files.push_back(folder + "/alsoft.conf");
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        files.push_back(std::string(home) + "/.alsoftrc");
    const char* configHome = getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] != '\0')
        files.push_back(std::string(configHome) + "/alsoft.conf");
    else if (home != nullptr && home[0] != '\0')
        files.push_back(std::string(home) + "/.config/alsoft.conf");
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length > 0)
    {
        // readlink adds no terminating zero, so the string is built from the returned length.
        // "/opt/game/player" then yields "/opt/game/alsoft.conf".
        const std::string path(executable, (size_t)length);
        files.push_back(path.substr(0, path.find_last_of('/') + 1) + "alsoft.conf");
    }
    // Added last, so a file named by the user overrides all the others.
    if (const char* conf = getenv("ALSOFT_CONF"))
        files.push_back(conf);
    return setting;
}

std::string ChooseQuietOpenALDrivers(const OpenALSoftSetting& setting)
{
    // Someone chose the back ends: theirs stand. (An empty list leaves it to the configuration.)
    if (setting.drivers != nullptr && setting.drivers[0] != '\0')
        return std::string();
    // Each file that sets the list replaces the earlier choice, so a later empty setting cancels
    // an earlier one and counts as no choice.
    std::string chosen;
    for (const std::string& path : setting.configFiles)
        if (std::optional<std::string> drivers = ReadConfigDrivers(path))
            chosen = *drivers;
    if (!chosen.empty())
        return std::string();
    if (HasALSAPlaybackDevice(setting.soundDeviceFolder))
        return std::string();
    // A minus leaves a back end out, and the closing comma lets OpenAL Soft still try all the ones
    // not named.
    return "-alsa,-sndio,-null,";
}
