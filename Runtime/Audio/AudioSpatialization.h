#pragma once
// What sources and listeners share to place themselves in OpenAL: the world position of
// their game object with z negated, the velocity over the time step in progress, and their
// update mode.
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Math/Vector3.h"

class Component;

// The world position of the component's transform with z negated; the origin without one.
Vector3f ToOpenALPosition(const Component& component);
// The transform's direction of a local vector (rotation only) with z negated.
Vector3f ToOpenALDirection(const Component& component, const Vector3f& local);
// (position - previous) over the time step in progress (the fixed step inside a fixed step,
// the frame otherwise); previous := position. A velocity above 1000 units per second (a
// jump, not a movement) gives zero.
Vector3f StepVelocity(const Vector3f& position, Vector3f& previous);
// Fixed steps when the game object or an ancestor has a rigid body, else per frame; per
// frame for a component without a game object.
AudioVelocityUpdateMode ResolveVelocityUpdateModeOf(const Component& component);
// Resolves an automatic mode (storing the result) and says whether `pass` (per frame or
// fixed step) is the one that places the component. Modes other than those never place it.
bool IsSpatializationPass(const Component& component, int& mode, AudioVelocityUpdateMode pass);
