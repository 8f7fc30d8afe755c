#pragma once
// Ray queries against the physics scene for the subsystems below physics that only ask whether
// something is in the way (lens flares). The composition root puts the physics manager's
// query here; before that, and without physics, every ray misses.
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
