/*
 * Forwards both ray queries to whichever hook table GetPhysicsQueryHooks returns at the time of
 * the call, so callers need no knowledge of the physics manager behind it.
 */
#include "Runtime/Dynamics/PhysicsQueries.h"

#include "Runtime/Utilities/SeamDefaults.h"

PhysicsQueryHooks GetDefaultPhysicsQueryHooks()
{
    PhysicsQueryHooks table;
    ZORVA_PHYSICS_QUERY_HOOKS(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(PhysicsQueryHooks)

bool PhysicsRaycastTest(const Ray& ray, float distance, UInt32 layerMask)
{
    return GetPhysicsQueryHooks().raycastTest(ray, distance, layerMask);
}

bool PhysicsRaycast(const Ray& ray, float distance, UInt32 layerMask, PhysicsQueryHit& hit)
{
    return GetPhysicsQueryHooks().raycast(ray, distance, layerMask, hit);
}
