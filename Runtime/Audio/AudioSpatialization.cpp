/*
 * Converts a component's transform into OpenAL positions and directions, derives velocity from
 * successive positions, and decides which update pass places the component. Callers own the
 * previous position and the mode, and both are changed through references.
 */
#include "Runtime/Audio/AudioSpatialization.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
const Transform* TransformOf(const Component& component)
{
    const GameObject* gameObject = component.GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// Squared speed above which a change of position counts as a jump.
const float kMaxSquaredSpeed = 1000000.0f;
} // namespace

Vector3f ToOpenALPosition(const Component& component)
{
    const Transform* transform = TransformOf(component);
    if (transform == nullptr)
        return Vector3f();
    const Vector3f position = transform->GetPosition();
    // OpenAL's axes are right-handed, so z changes sign: (2, 1, 5) becomes (2, 1, -5).
    return Vector3f(position.x, position.y, -position.z);
}

Vector3f ToOpenALDirection(const Component& component, const Vector3f& local)
{
    const Transform* transform = TransformOf(component);
    const Vector3f direction = transform != nullptr ? transform->TransformDirection(local) : local;
    return Vector3f(direction.x, direction.y, -direction.z);
}

Vector3f StepVelocity(const Vector3f& position, Vector3f& previous)
{
    const TimeManager* time = dynamic_object_cast<TimeManager>(GetManagerByIndexIfPresent(ManagerTable::kTimeManager));
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    Vector3f velocity = (position - previous) * inverseDelta;
    // Stored even for a jump, so only that step reports zero. Moving 30 units in 0.02 s gives
    // 1500, whose square 2250000 exceeds the limit.
    previous = position;
    if (SqrMagnitude(velocity) > kMaxSquaredSpeed)
        velocity = Vector3f();
    return velocity;
}

AudioVelocityUpdateMode ResolveVelocityUpdateModeOf(const Component& component)
{
    const GameObject* gameObject = component.GetGameObject();
    return gameObject != nullptr ? AudioManager::ResolveVelocityUpdateMode(*gameObject) : kVelocityUpdatePerFrame;
}

bool IsSpatializationPass(const Component& component, int& mode, AudioVelocityUpdateMode pass)
{
    // The resolved mode replaces the automatic one, so a rigid body added later goes unnoticed
    // until the mode is set to 0 again.
    if (mode == kVelocityUpdateAuto)
        mode = ResolveVelocityUpdateModeOf(component);
    return mode == pass;
}
