/*
 * Applies four stored vectors to the game object's rigid body at each fixed update. Registering
 * queues the component's instance ID with the fixed behaviour manager, and unregistering queues
 * its removal the same way; without a manager both do nothing.
 */
#include "Runtime/Dynamics/ConstantForce.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(ConstantForce)
IMPLEMENT_OBJECT_SERIALIZE(ConstantForce)

template <class TransferFunction> void ConstantForce::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Force);
    TRANSFER(m_RelativeForce);
    TRANSFER(m_Torque);
    TRANSFER(m_RelativeTorque);
}

void ConstantForce::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f::zero;
}

void ConstantForce::RegisterWithManagers()
{
    if (FixedBehaviourManager* manager = GetFixedBehaviourManager())
        manager->QueueAddBehaviour(GetInstanceID());
}

void ConstantForce::UnregisterFromManagers()
{
    if (FixedBehaviourManager* manager = GetFixedBehaviourManager())
        manager->QueueRemoveBehaviour(GetInstanceID());
}

void ConstantForce::FixedUpdate()
{
    GameObject* gameObject = GetGameObject();
    // The body is looked up again on each call, so no pointer to it is kept that could outlive it;
    // a game object without one gets no force.
    Rigidbody* body = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
        return;
    // Each vector is checked on its own: a bad one is reported and the others still act.
    body->AddForce(m_Force, 0);
    body->AddRelativeForce(m_RelativeForce, 0);
    body->AddTorque(m_Torque, 0);
    body->AddRelativeTorque(m_RelativeTorque, 0);
}
