/*
 * Keeps a behaviour's registered flag in step with its enabled flag and its game object's state,
 * calling the register or unregister hook when they differ. Loading, activation and SetEnabled go
 * through SyncRegistration; Deactivate can only end unregistered, so it calls the hook itself. A
 * hook may run a script that destroys the object, so members are touched afterwards only if an
 * ObjectWatch finds it live.
 */
#include "Runtime/Misc/Behaviour.h"

#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(Behaviour)
IMPLEMENT_OBJECT_SERIALIZE(Behaviour)

Behaviour::~Behaviour()
{
    // Raises the global count that managers compare before using a held pointer, so a pass looks
    // its members up again.
    NoteBehaviourDestroyed();
}

template <class TransferFunction> void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
}

bool Behaviour::WantsRegistration() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr && gameObject->IsActive() && m_Enabled;
}

bool Behaviour::SyncRegistration(bool wanted)
{
    if (wanted == m_IsRegistered)
        return true;
    // A script that joining or leaving runs (OnEnable, OnDisable) may destroy the behaviour.
    const ObjectWatch self(*this);
    if (wanted)
    {
        RegisterWithManagers();
        if (!self.IsLive())
            return false;
        m_IsRegistered = true;
        NoteSceneStateChanged();
    }
    else
    {
        UnregisterFromManagers();
        if (!self.IsLive())
            return false;
        m_IsRegistered = false;
    NoteSceneStateChanged();
        NoteSceneStateChanged();
    }
    return true;
}

void Behaviour::Activate()
{
    SyncRegistration(m_Enabled);
}

void Behaviour::Deactivate(int)
{
    if (!m_IsRegistered)
        return;
    const ObjectWatch self(*this);
    UnregisterFromManagers();
    if (!self.IsLive())
        return;
    m_IsRegistered = false;
    NoteSceneStateChanged();
}

void Behaviour::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    SyncRegistration(WantsRegistration());
}

void Behaviour::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    // Stored first because WantsRegistration reads it.
    m_Enabled = enabled;
    if (SyncRegistration(WantsRegistration()))
        SetDirty();
}

void Behaviour::RegisterWithManagers()
{
    // Between levels there is no manager, and the request is dropped.
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->QueueAddBehaviour(GetInstanceID());
}

void Behaviour::UnregisterFromManagers()
{
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->QueueRemoveBehaviour(GetInstanceID());
}
