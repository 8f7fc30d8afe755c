#pragma once
// What a ray query answers for one hit: where, the surface normal there, the triangle of a
// mesh shape with the position inside it, how far along the ray, and the collider hit.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"

class Collider;
struct NxRaycastHit;

struct RaycastHit
{
    Vector3f point = Vector3f::zero;
    Vector3f normal = Vector3f::zero;
    UInt32 triangleIndex = 0;
    float distance = 0.0f;
    // Barycentric position inside the hit triangle.
    float u = 0.0f;
    float v = 0.0f;
    Collider* collider = nullptr;
};

// The kit's hit as the engine's: the collider is the hit shape's user data.
void ConvertRaycastHit(const NxRaycastHit& kitHit, RaycastHit& hit);
