/*
 * Sends the listener's position, velocity and orientation to the audio device. Update and
 * FixedUpdate both ask IsSpatializationPass whether the velocity mode makes this pass theirs, and
 * if so call UpdateSpatialization. Velocity is measured from m_PreviousPosition, which OnAfterLoad
 * sets before registration can trigger a first update.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioSpatialization.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(AudioListener)
IMPLEMENT_OBJECT_SERIALIZE(AudioListener)

AudioListener::AudioListener() : m_Node(this) {}

AudioListener::~AudioListener()
{
    // A node left linked would leave the manager's list pointing into a destroyed listener.
    m_Node.Unlink();
}

template <class TransferFunction> void AudioListener::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

void AudioListener::OnAfterLoad(int mode)
{
    // Before the behaviour step, whose registration already sends a velocity: measured from
    // the origin, a loaded listener would start with a jump towards where it stands.
    if (mode == 1)
        m_PreviousPosition = ToOpenALPosition(*this);
    Super::OnAfterLoad(mode);
}

void AudioListener::Update()
{
    if (IsSpatializationPass(*this, m_VelocityUpdateMode, kVelocityUpdatePerFrame))
        UpdateSpatialization();
}

void AudioListener::FixedUpdate()
{
    if (IsSpatializationPass(*this, m_VelocityUpdateMode, kVelocityUpdateFixedStep))
        UpdateSpatialization();
}

void AudioListener::UpdateSpatialization()
{
    const Vector3f position = ToOpenALPosition(*this);
    const Vector3f velocity = StepVelocity(position, m_PreviousPosition);
    AudioDevice& device = GetAudioDevice();
    device.SetListenerVector(AudioVector::kPosition, position);
    device.SetListenerVector(AudioVector::kVelocity, velocity);
    // Local +z is forward and +y is up, so an unrotated listener faces -z in OpenAL, the
    // orientation AudioManager's constructor starts with.
    const Vector3f forward = ToOpenALDirection(*this, Vector3f(0.0f, 0.0f, 1.0f));
    const Vector3f up = ToOpenALDirection(*this, Vector3f(0.0f, 1.0f, 0.0f));
    device.SetListenerOrientation(forward, up);
}

void AudioListener::RegisterWithManagers()
{
    if (AudioManager* manager = GetAudioManager())
        manager->AddListener(this, m_Node);
}

void AudioListener::UnregisterFromManagers()
{
    // Without a manager to ask, the node still has to leave its list.
    if (AudioManager* manager = GetAudioManager())
        manager->RemoveListener(this, m_Node);
    else
        m_Node.Unlink();
}
