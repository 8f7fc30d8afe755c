/*
 * Puts OpenAL Soft's loopback device behind the function table, so that sound is rendered when a
 * test asks for frames. Loading replaces the table's open-device and create-context entries, the
 * open call remembers its device in a global, and rendering draws from that device until it is
 * forgotten.
 */
#include "Tests/Audio/LoopbackDevice.h"

#include <AL/alext.h>

#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Utilities/SeamInstall.h"

namespace
{
LPALCLOOPBACKOPENDEVICESOFT gLoopbackOpen = nullptr;
LPALCRENDERSAMPLESSOFT gRender = nullptr;
decltype(&::alcCreateContext) gRealCreateContext = nullptr;
ALCdevice* gLoopbackDevice = nullptr;

ALCdevice* OpenLoopbackDevice(const ALCchar*)
{
    gLoopbackDevice = gLoopbackOpen(nullptr);
    return gLoopbackDevice;
}

ALCcontext* CreateLoopbackContext(ALCdevice* device, const ALCint*)
{
    // The caller's attributes are ignored: a loopback context has to be told its channel layout,
    // sample type and rate, and these must match the buffer RenderLoopback hands over.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, kTestRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    return gRealCreateContext(device, attributes);
}
} // namespace

bool LoadOpenALWithLoopbackDevice()
{
    if (LoadOpenAL() != 0)
        return false;
    OpenALFunctionTable& al = GetOpenAL();
    gLoopbackOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        al.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    gRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(al.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (gLoopbackOpen == nullptr || gRender == nullptr)
        return false;
    // Saved before the entry is replaced; read afterwards, it would make CreateLoopbackContext
    // call itself.
    gRealCreateContext = al.alcCreateContext;
    al.alcOpenDevice = &OpenLoopbackDevice;
    al.alcCreateContext = &CreateLoopbackContext;
    InstallSeam<AudioDeviceServices>() = GetOpenALAudioDeviceServices();
    return true;
}

std::vector<float> RenderLoopback(int frames)
{
    // Zero-filled, so without an open device the caller still gets silence of full length.
    std::vector<float> out((size_t)frames * 2, 0.0f);
    if (gRender != nullptr && gLoopbackDevice != nullptr && AudioManager::IsDeviceOpen())
        gRender(gLoopbackDevice, out.data(), frames);
    return out;
}

void ForgetLoopbackDevice()
{
    gLoopbackDevice = nullptr;
    InstallSeam<AudioDeviceServices>() = GetDefaultAudioDeviceServices();
}
