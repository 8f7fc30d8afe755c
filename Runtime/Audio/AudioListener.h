#pragma once
// The component that marks the point from which the scene is heard. It registers with the
// audio manager, which updates the active listener (the earliest registered one still
// registered) every frame and fixed step; each update sends the listener's world position,
// velocity and orientation to OpenAL with z negated. The listener volume and the pause
// switch that scripts reach through this class belong to the audio manager.
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioListener : public Behaviour
{
    DECLARE_OBJECT_CLASS(AudioListener, Behaviour, 81)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioListener();
    ~AudioListener() override;

    // A listener loaded from a file starts where it stands: its first velocity is zero.
    void OnAfterLoad(int mode) override;
    void Update() override;
    void FixedUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    void UpdateSpatialization();

    // 0 resolves again on the next update; other values are kept as they are.
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }

private:
    int m_VelocityUpdateMode = kVelocityUpdateAuto;
    IntrusiveListNode m_Node;
    // In OpenAL coordinates (z negated).
    Vector3f m_PreviousPosition;
};
