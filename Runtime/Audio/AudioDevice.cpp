#include "Runtime/Audio/AudioDevice.h"

#include <atomic>

#include "Runtime/Audio/SilentAudioDevice.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
// Read by the streaming thread's calls while the main thread starts and closes the device
// (with the thread paused).
std::atomic<AudioDevice*> gDevice{nullptr};
} // namespace

AudioDevice::~AudioDevice() = default;

AudioDevice& GetSilentAudioDevice()
{
    static SilentAudioDevice device;
    return device;
}

AudioDevice& GetAudioDevice()
{
    AudioDevice* device = gDevice.load(std::memory_order_acquire);
    return device != nullptr ? *device : GetSilentAudioDevice();
}

void SetAudioDevice(AudioDevice* device)
{
    gDevice.store(device, std::memory_order_release);
}

AudioDeviceServices GetDefaultAudioDeviceServices()
{
    AudioDeviceServices table;
    ZORVA_AUDIO_DEVICE_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(AudioDeviceServices)
