#include "Runtime/Dynamics/PhysicsQueries.h"

namespace
{
bool NothingInTheWay(const Ray&, float, UInt32)
{
    return false;
}
bool NothingHit(const Ray&, float, UInt32, PhysicsQueryHit&)
{
    return false;
}
PhysicsQueryHooks& Hooks()
{
    static PhysicsQueryHooks hooks = GetDefaultPhysicsQueryHooks();
    return hooks;
}
} // namespace

PhysicsQueryHooks GetDefaultPhysicsQueryHooks()
{
    return PhysicsQueryHooks{&NothingInTheWay, &NothingHit};
}

void SetPhysicsQueryHooks(const PhysicsQueryHooks& hooks)
{
    Hooks() = hooks;
}

const PhysicsQueryHooks& GetPhysicsQueryHooks()
{
    return Hooks();
}

bool PhysicsRaycastTest(const Ray& ray, float distance, UInt32 layerMask)
{
    return Hooks().raycastTest(ray, distance, layerMask);
}

bool PhysicsRaycast(const Ray& ray, float distance, UInt32 layerMask, PhysicsQueryHit& hit)
{
    return Hooks().raycast(ray, distance, layerMask, hit);
}
