#include "Runtime/Misc/Behaviour.h"

#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(Behaviour)
IMPLEMENT_OBJECT_SERIALIZE(Behaviour)

Behaviour::~Behaviour()
{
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

void Behaviour::SyncRegistration(bool wanted)
{
    if (wanted == m_IsRegistered)
        return;
    if (wanted)
    {
        RegisterWithManagers();
        m_IsRegistered = true;
        NoteSceneStateChanged();
    }
    else
    {
        UnregisterFromManagers();
        m_IsRegistered = false;
    NoteSceneStateChanged();
        NoteSceneStateChanged();
    }
}

void Behaviour::Activate()
{
    SyncRegistration(m_Enabled);
}

void Behaviour::Deactivate(int)
{
    if (!m_IsRegistered)
        return;
    UnregisterFromManagers();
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
    m_Enabled = enabled;
    SyncRegistration(WantsRegistration());
    SetDirty();
}

void Behaviour::RegisterWithManagers()
{
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->QueueAddBehaviour(GetInstanceID());
}

void Behaviour::UnregisterFromManagers()
{
    if (BehaviourManager* manager = GetBehaviourManager())
        manager->QueueRemoveBehaviour(GetInstanceID());
}
