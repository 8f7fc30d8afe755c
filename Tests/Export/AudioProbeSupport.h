#pragma once
// The binding probes with the audio manager's device open on OpenAL Soft's loopback device, for
// the audio calls as scripts make them. The objects a test keeps go first, then the audio
// manager, the device and the script world.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Audio/LoopbackDevice.h"
#include "Tests/Export/BindingProbeSupport.h"

namespace bindingtest
{
class AudioProbeTest : public BindingProbeTest
{
protected:
    void SetUp() override
    {
        BindingProbeTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(LoadOpenALWithLoopbackDevice());
        AudioManager::InitializeDevice();
        ASSERT_TRUE(AudioManager::IsDeviceOpen());
        m_Audio = new AudioManager();
        SetManagerByIndex(ManagerTable::kAudioManager, m_Audio);
    }

    void TearDown() override
    {
        for (SInt32 id : m_Objects)
            if (Object* object = InstanceIDToObject(id))
                UnpersistAndDeleteObject(object);
        if (m_Audio != nullptr)
        {
            SetManagerByIndex(ManagerTable::kAudioManager, nullptr);
            UnpersistAndDeleteObject(m_Audio);
            AudioManager::CleanupDevice();
            ForgetLoopbackDevice();
        }
        BindingProbeTest::TearDown();
    }

    // Destroyed with the test unless gone by then.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    // A kept game object with a transform and an audio source.
    AudioSource* MakeSource(const char* name)
    {
        GameObject* go = Keep(GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform", "AudioSource"}));
        return go->QueryComponent<AudioSource>();
    }

    // Runs a probe with the objects (and plain values) as arguments; its text, or what
    // escaped it.
    std::string Probe(const char* name, std::vector<void*> arguments = {})
    {
        return BindingProbeTest::Probe(name, arguments.data(), (int)arguments.size());
    }

    AudioManager* m_Audio = nullptr;
    std::vector<SInt32> m_Objects;
};
} // namespace bindingtest
