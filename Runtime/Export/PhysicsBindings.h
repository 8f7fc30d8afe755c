#pragma once
// The physics records that cross the script boundary as whole values.
#include <cstddef>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"

struct RaycastHit;

// ZorvaEngine.RaycastHit: the engine's hit record word for word, except that the last word
// is the managed wrapper of the hit collider rather than the collider itself.
struct ScriptRaycastHit
{
    Vector3f point;
    Vector3f normal;
    SInt32 faceID;
    float distance;
    Vector2f barycentricCoordinate;
    MonoObject* collider;
};
static_assert(sizeof(ScriptRaycastHit) == 48, "the managed RaycastHit is 48 bytes");
static_assert(offsetof(ScriptRaycastHit, collider) == 40, "the collider reference ends the managed RaycastHit");

// ZorvaEngine.ContactPoint: one contact as the receiving side reads it.
struct ScriptContactPoint
{
    Vector3f point;
    Vector3f normal;
    MonoObject* thisCollider;
    MonoObject* otherCollider;
};
static_assert(sizeof(ScriptContactPoint) == 40, "the managed ContactPoint is 40 bytes");

// Stores a managed reference into managed memory (a field of a managed value or an array
// element) with the collector's write barrier.
void StoreManagedReference(MonoObject** slot, MonoObject* value);
// Copies an engine hit into a managed one: the values word for word, the collider as a new
// wrapper (or the given one).
void CopyHitToScript(const RaycastHit& hit, ScriptRaycastHit& out, MonoObject* colliderWrapper = nullptr);

// The collision a message hands to a script: a new ZorvaEngine.Collision as the receiving
// side reads the engine's Collision record (the other body and collider, the relative
// velocity and the contacts, each naming the receiver's collider first). Null without a
// script runtime. The composition root gives it to the script messages.
MonoObject* CollisionToManaged(void* collision);
