#include "Runtime/Audio/AudioDevice.h"

#include <atomic>

#include "Runtime/Audio/SilentAudioDevice.h"

namespace
{
// Read by the streaming thread's calls while the main thread starts and closes the device
// (with the thread paused).
std::atomic<AudioDevice*> gDevice{nullptr};
AudioDeviceStarter gStarter = nullptr;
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

void SetAudioDeviceStarter(AudioDeviceStarter starter)
{
    gStarter = starter;
}

AudioDeviceStarter GetAudioDeviceStarter()
{
    return gStarter;
}
