#pragma once
// Ray queries against the physics scene for the subsystems below physics: whether something
// is in the way (lens flares), and what is hit first (particles colliding with the world).
// The composition root puts the physics manager's queries here; before that, and without
// physics, every ray misses.
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class Component;

// The closest hit of a ray: where, the surface normal there, and the collider hit.
struct PhysicsQueryHit
{
    Vector3f point;
    Vector3f normal;
    Component* collider;
};

#define ZORVA_PHYSICS_QUERY_HOOKS(ENTRY)                                                           \
    /* True when a collider on one of the layers crosses the ray within the distance. */           \
    ENTRY(bool, raycastTest, (const Ray& ray, float distance, UInt32 layerMask))                   \
    /* The closest such collider; false, and the hit untouched, when there is none. */             \
    ENTRY(bool, raycast, (const Ray& ray, float distance, UInt32 layerMask, PhysicsQueryHit& hit))

struct PhysicsQueryHooks
{
    ZORVA_PHYSICS_QUERY_HOOKS(ZORVA_SEAM_FIELD)
};
const PhysicsQueryHooks& GetPhysicsQueryHooks();
PhysicsQueryHooks GetDefaultPhysicsQueryHooks();
ZORVA_SEAM_DECLARE(PhysicsQueryHooks)

bool PhysicsRaycastTest(const Ray& ray, float distance, UInt32 layerMask);
bool PhysicsRaycast(const Ray& ray, float distance, UInt32 layerMask, PhysicsQueryHit& hit);
