#include "Runtime/Dynamics/PhysicsQueries.h"

namespace
{
bool NothingInTheWay(const Ray&, float, UInt32)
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
    return PhysicsQueryHooks{&NothingInTheWay};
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
