#pragma once
// Ray queries against the physics scene for the subsystems that only ask whether something is
// in the way (lens flares), which sit below physics. The composition root fills the hooks once
// the physics layer has a scene-wide ray query; until then every ray misses. Tests put a
// stand-in in its place.
#include "Runtime/Math/Ray.h"
#include "Runtime/Utilities/BasicTypes.h"

struct PhysicsQueryHooks
{
    // True when a collider on one of the layers crosses the ray within the distance.
    bool (*raycastTest)(const Ray& ray, float distance, UInt32 layerMask);
};
void SetPhysicsQueryHooks(const PhysicsQueryHooks& hooks);
const PhysicsQueryHooks& GetPhysicsQueryHooks();
PhysicsQueryHooks GetDefaultPhysicsQueryHooks();

bool PhysicsRaycastTest(const Ray& ray, float distance, UInt32 layerMask);
