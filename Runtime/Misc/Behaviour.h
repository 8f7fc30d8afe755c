#pragma once
// The component that can be switched on and off. Every component that does per-frame work
// derives from it. It takes part in the update passes exactly while it is enabled and its
// game object is active: the registered flag tracks that state, and each change of the flag
// asks the managers to take the behaviour in or to let it go.
#include "Runtime/BaseClasses/GameObject.h"

class Behaviour : public Component
{
    DECLARE_OBJECT_CLASS(Behaviour, Component, 8)
    DECLARE_OBJECT_SERIALIZE()
public:
    Behaviour() = default;
    ~Behaviour() override;

    void Activate() override;
    void Deactivate(int mode) override;
    void OnAfterLoad(int mode) override;

    // The pass operations; the base versions do nothing.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void SetEnabled(bool enabled);
    virtual bool NeedsManagers() const { return true; }
    // Called only when the registered flag changes. The base versions queue the behaviour
    // on the BehaviourManager; subclasses join and leave the managers they need.
    virtual void RegisterWithManagers();
    virtual void UnregisterFromManagers();

    bool GetEnabled() const { return m_Enabled; }
    bool IsRegistered() const { return m_IsRegistered; }

private:
    // The state the registered flag must have: game object present and active, and enabled.
    bool WantsRegistration() const;
    // False when a script it ran destroyed the behaviour.
    bool SyncRegistration(bool wanted);

    bool m_Enabled = true;
    bool m_IsRegistered = false;
};
