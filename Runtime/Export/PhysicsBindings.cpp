// Handlers of ZorvaEngine.Physics, Rigidbody, Collider and its shapes, RaycastHit and
// PhysicMaterial, and the Collision that the collision messages hand to scripts.
// Declarations and registration are generated from Runtime/Export/InternalCalls.txt.
//
// Bad values (infinite or NaN velocities, positions and forces) are refused by the engine
// with a log line, never with an exception: only a null or dead `this` (and the colliders of
// IgnoreCollision) raise.
#include "Runtime/Export/PhysicsBindings.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsReports.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Terrain/TerrainCollider.h"

namespace
{
// A direction of unit length, or false for one too short to give a ray (NaN included).
bool NormalizeRayDirection(const Vector3f& direction, Vector3f& unit)
{
    // For example, (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
    const float length = Magnitude(direction);
    // The test is negated on purpose: comparisons with NaN are false, so a NaN length fails here,
    // where "length <= 0.00001f" would let it through. On failure unit is left as it was, and
    // callers must not use it.
    if (!(length > 0.00001f))
        return false;
    unit = direction / length;
    return true;
}

// Raises for a null or dead wrapper, so the Rigidbody handlers call through the result without
// testing it. ColliderOf and Material work the same way.
Rigidbody* Body(MonoObject* self)
{
    return ResolveWrapperAs<Rigidbody>(self);
}
// Resolves to the base class, which is enough for what all colliders share. The shape handlers
// further down resolve to their own class instead.
Collider* ColliderOf(MonoObject* self)
{
    return ResolveWrapperAs<Collider>(self);
}
PhysicMaterial* Material(MonoObject* self)
{
    return ResolveWrapperAs<PhysicMaterial>(self);
}

// Lets handlers pass on an optional engine object directly: null becomes a null reference in the
// script.
MonoObject* Wrap(Object* object)
{
    return object != nullptr ? ObjectToManaged(object) : nullptr;
}

// A managed array of RaycastHit from engine hits: the values are copied with the collider
// slots left empty, then each slot gets its wrapper through the write barrier.
MonoArray* HitsToManaged(const RaycastHit* hits, size_t count)
{
    const CommonClassCache* classes = CommonClassesOrNull();
    // Null here means that the RaycastHit class is not available. A query that found nothing gives
    // an empty array instead.
    if (classes == nullptr || classes->raycastHit == nullptr)
        return nullptr;
    // Mono zeroes new arrays, so the collector sees null collider slots, not garbage, if it runs
    // before the loop has filled them.
    MonoArray* array = mono_array_new(mono_domain_get(), classes->raycastHit, (uintptr_t)count);
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; i++)
    {
        // The wrapper is fetched before the element's address is taken. Any allocation it causes
        // is then over by the time a raw pointer into the managed array is held.
        MonoObject* wrapper = Wrap(hits[i].collider);
        // The address is computed with the native struct's size as the stride, so ScriptRaycastHit
        // must match the managed RaycastHit in size and layout.
        ScriptRaycastHit* element =
            reinterpret_cast<ScriptRaycastHit*>(mono_array_addr_with_size(array, sizeof(ScriptRaycastHit), i));
        // A null wrapper makes CopyHitToScript look the collider up again, which for a hit without
        // a collider gives null once more.
        CopyHitToScript(hits[i], *element, wrapper);
    }
    return array;
}
} // namespace

// Stores a reference into managed memory and tells the garbage collector about it. A plain
// assignment could hide the reference from a generational collection, which might then free or
// move the object while the slot still points to it.
void StoreManagedReference(MonoObject** slot, MonoObject* value)
{
    mono_gc_wbarrier_generic_store(slot, value);
}

// Fills all the fields of the script's hit record. The caller may supply the collider's wrapper if
// it already has one; with null, the wrapper is looked up from the hit.
void CopyHitToScript(const RaycastHit& hit, ScriptRaycastHit& out, MonoObject* colliderWrapper)
{
    out.point = hit.point;
    out.normal = hit.normal;
    // The index becomes signed for the script. A value above 2147483647 turns negative (4294967295
    // becomes -1), which RaycastHit_CalculateRaycastTexCoord rejects as a face.
    out.faceID = (SInt32)hit.triangleIndex;
    out.distance = hit.distance;
    // These are the weights of the triangle's second and third corners; the first corner's weight
    // is what remains to 1. RaycastHit_CalculateRaycastTexCoord relies on this order.
    out.barycentricCoordinate = Vector2f(hit.u, hit.v);
    // The reference goes through the barrier, while the plain values above can be assigned
    // directly.
    StoreManagedReference(&out.collider, colliderWrapper != nullptr ? colliderWrapper : Wrap(hit.collider));
}

// ---- ZorvaEngine.Physics ----

Vector3f Physics_get_gravity()
{
    // The Physics properties work without a physics manager: reads then give zero, and writes are
    // dropped without an exception.
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetGravity() : Vector3f::zero;
}
void Physics_set_gravity(Vector3f value)
{
    // No check of the value happens here; it is the manager that decides what to accept.
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetGravity(value);
}
float Physics_get_minPenetrationForPenalty()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetMinPenetrationForPenalty() : 0.0f;
}
void Physics_set_minPenetrationForPenalty(float value)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetMinPenetrationForPenalty(value);
}
float Physics_get_bounceThreshold()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetBounceThreshold() : 0.0f;
}
void Physics_set_bounceThreshold(float value)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetBounceThreshold(value);
}
float Physics_get_sleepVelocity()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetSleepVelocity() : 0.0f;
}
void Physics_set_sleepVelocity(float value)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetSleepVelocity(value);
}
float Physics_get_sleepAngularVelocity()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetSleepAngularVelocity() : 0.0f;
}
void Physics_set_sleepAngularVelocity(float value)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetSleepAngularVelocity(value);
}
float Physics_get_maxAngularVelocity()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetMaxAngularVelocity() : 0.0f;
}
void Physics_set_maxAngularVelocity(float value)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetMaxAngularVelocity(value);
}
int Physics_get_solverIterationCount()
{
    // Zero here can also mean that there is no manager, so it is not proof of a configured count.
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetSolverIterationCount() : 0;
}
void Physics_set_solverIterationCount(int value)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->SetSolverIterationCount(value);
}
// Kept for scripts written against it; nothing in the simulation corresponds to it.
float Physics_get_penetrationPenaltyForce()
{
    return 0.0f;
}
// The value is discarded, so the getter still gives 0 after a set.
void Physics_set_penetrationPenaltyForce(float)
{
}

// Returns 1 and fills hitInfo on a hit, otherwise 0. On a miss only the collider slot is written,
// so the other fields keep what the caller had in them.
ScriptingBool Physics_Internal_Raycast(Vector3f origin, Vector3f direction, ScriptRaycastHit* hitInfo, float distance,
                                       int layermask)
{
    // Cleared before anything can return, so that a record reused from an earlier hit does not
    // still name the old collider after a miss.
    StoreManagedReference(&hitInfo->collider, nullptr);
    Vector3f unit;
    PhysicsManager* manager = GetPhysicsManager();
    // A direction too short to normalize counts as a miss, not as an error.
    if (manager == nullptr || !NormalizeRayDirection(direction, unit))
        return 0;
    RaycastHit hit;
    // The ray has a unit direction, so distance is in world units whatever the length of the
    // script's vector. The mask is reinterpreted bit for bit: -1 becomes 0xFFFFFFFF, with every
    // layer bit set.
    if (!manager->Raycast(Ray(origin, unit), distance, hit, (UInt32)layermask))
        return 0;
    CopyHitToScript(hit, *hitInfo);
    return 1;
}
// The same query as Internal_Raycast for callers that need only yes or no: no hit record is filled
// and no wrapper is created.
ScriptingBool Physics_Internal_RaycastTest(Vector3f origin, Vector3f direction, float distance, int layermask)
{
    Vector3f unit;
    PhysicsManager* manager = GetPhysicsManager();
    if (manager == nullptr || !NormalizeRayDirection(direction, unit))
        return 0;
    return ToScriptingBool(manager->RaycastTest(Ray(origin, unit), distance, (UInt32)layermask));
}
MonoArray* Physics_RaycastAll(Vector3f origin, Vector3f direction, float distance, int layermask)
{
    Vector3f unit;
    PhysicsManager* manager = GetPhysicsManager();
    // Scripts get an empty array here, so they can loop over the result without a null test. It is
    // null only if HitsToManaged cannot build an array at all.
    if (manager == nullptr || !NormalizeRayDirection(direction, unit))
        return HitsToManaged(nullptr, 0);
    // The hits are held by reference and copied into the managed array straight away; nothing here
    // keeps the reference after the return.
    const std::vector<RaycastHit>& hits = manager->RaycastAll(Ray(origin, unit), distance, (UInt32)layermask);
    return HitsToManaged(hits.data(), hits.size());
}
// Collects the instance IDs of the colliders found and lets the shared helper turn them into a
// managed array, instead of wrapping each collider here.
MonoArray* Physics_OverlapSphere(Vector3f position, float radius, int layermask)
{
    MonoManager* mono = GetMonoManagerPtr();
    PhysicsManager* manager = GetPhysicsManager();
    // The array's element class is Collider, the base class, since one query can return different
    // shapes.
    MonoClass* element = mono != nullptr ? mono->GetClassForClassID(Collider::kClassID) : nullptr;
    // Stays empty when there is no physics manager, so the helper is then asked for an array of no
    // elements.
    std::vector<SInt32> ids;
    if (manager != nullptr)
        for (Collider* collider : manager->OverlapSphere(position, radius, (UInt32)layermask))
            ids.push_back(collider != nullptr ? collider->GetInstanceID() : 0);
    return CreateObjectArrayFromInstanceIDs(element, ids);
}
ScriptingBool Physics_CheckSphere(Vector3f position, float radius, int layermask)
{
    PhysicsManager* manager = GetPhysicsManager();
    // The null test has to come first: && stops there, so CheckSphere is never called through a
    // null manager. The result is then false.
    return ToScriptingBool(manager != nullptr && manager->CheckSphere(position, radius, (UInt32)layermask));
}
ScriptingBool Physics_CheckCapsule(Vector3f start, Vector3f end, float radius, int layermask)
{
    PhysicsManager* manager = GetPhysicsManager();
    return ToScriptingBool(manager != nullptr && manager->CheckCapsule(start, end, radius, (UInt32)layermask));
}
void Physics_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, ScriptingBool ignore)
{
    // Both colliders are resolved before the manager is looked up, so a null or dead one raises
    // even when there is no manager. collider2 goes first, so if both are bad the exception is
    // about collider2.
    Collider* second = ResolveWrapperAs<Collider>(collider2);
    Collider* first = ResolveWrapperAs<Collider>(collider1);
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->IgnoreCollision(*first, *second, ignore != 0);
}
// The layer numbers are passed on as the script gave them; this handler does no range check.
void Physics_IgnoreLayerCollision(int layer1, int layer2, ScriptingBool ignore)
{
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->IgnoreLayerCollision(layer1, layer2, ignore != 0);
}
ScriptingBool Physics_GetIgnoreLayerCollision(int layer1, int layer2)
{
    PhysicsManager* manager = GetPhysicsManager();
    // Without a manager no pair of layers is reported as ignored.
    return ToScriptingBool(manager != nullptr && manager->GetIgnoreLayerCollision(layer1, layer2));
}

// ---- ZorvaEngine.Rigidbody ----

#define RIGIDBODY_PROPERTY(Type, name, Getter, Setter)                                                                 \
    Type Rigidbody_get_##name(MonoObject* self) { return Body(self)->Getter(); }                                       \
    void Rigidbody_set_##name(MonoObject* self, Type value) { Body(self)->Setter(value); }
// Separate from RIGIDBODY_PROPERTY because booleans need converting both ways: the getter's bool
// becomes a ScriptingBool, and any non-zero value from the script becomes true.
#define RIGIDBODY_BOOL_PROPERTY(name, Getter, Setter)                                                                  \
    ScriptingBool Rigidbody_get_##name(MonoObject* self) { return ToScriptingBool(Body(self)->Getter()); }             \
    void Rigidbody_set_##name(MonoObject* self, ScriptingBool value) { Body(self)->Setter(value != 0); }

// Each line defines a getter and a setter whose names must match the generated declarations, so
// renaming a property here means changing InternalCalls.txt as well. Both macros are undefined
// after the table.
RIGIDBODY_PROPERTY(Vector3f, velocity, GetVelocity, SetVelocity)
RIGIDBODY_PROPERTY(Vector3f, angularVelocity, GetAngularVelocity, SetAngularVelocity)
RIGIDBODY_PROPERTY(float, drag, GetDrag, SetDrag)
RIGIDBODY_PROPERTY(float, angularDrag, GetAngularDrag, SetAngularDrag)
RIGIDBODY_PROPERTY(float, mass, GetMass, SetMass)
RIGIDBODY_BOOL_PROPERTY(useGravity, GetUseGravity, SetUseGravity)
RIGIDBODY_BOOL_PROPERTY(isKinematic, GetIsKinematic, SetIsKinematic)
RIGIDBODY_BOOL_PROPERTY(freezeRotation, GetFreezeRotation, SetFreezeRotation)
RIGIDBODY_PROPERTY(Vector3f, centerOfMass, GetCenterOfMass, SetCenterOfMass)
RIGIDBODY_PROPERTY(Quaternionf, inertiaTensorRotation, GetInertiaTensorRotation, SetInertiaTensorRotation)
RIGIDBODY_PROPERTY(Vector3f, inertiaTensor, GetInertiaTensor, SetInertiaTensor)
RIGIDBODY_BOOL_PROPERTY(detectCollisions, GetDetectCollisions, SetDetectCollisions)
RIGIDBODY_BOOL_PROPERTY(useConeFriction, GetUseConeFriction, SetUseConeFriction)
RIGIDBODY_PROPERTY(Vector3f, position, GetPosition, SetPosition)
RIGIDBODY_PROPERTY(Quaternionf, rotation, GetRotation, SetRotation)
RIGIDBODY_PROPERTY(int, interpolation, GetInterpolation, SetInterpolation)
RIGIDBODY_PROPERTY(int, solverIterationCount, GetSolverIterationCount, SetSolverIterationCount)
RIGIDBODY_PROPERTY(float, sleepVelocity, GetSleepVelocity, SetSleepVelocity)
RIGIDBODY_PROPERTY(float, sleepAngularVelocity, GetSleepAngularVelocity, SetSleepAngularVelocity)
RIGIDBODY_PROPERTY(float, maxAngularVelocity, GetMaxAngularVelocity, SetMaxAngularVelocity)
#undef RIGIDBODY_PROPERTY
#undef RIGIDBODY_BOOL_PROPERTY

Vector3f Rigidbody_get_worldCenterOfMass(MonoObject* self)
{
    // Has no setter: scripts change the centre of mass through centerOfMass in the table above.
    return Body(self)->GetWorldCenterOfMass();
}
void Rigidbody_SetDensity(MonoObject* self, float density)
{
    Body(self)->SetDensity(density);
}
void Rigidbody_AddForce(MonoObject* self, Vector3f force, int mode)
{
    // The mode is a plain integer from the script and is not checked here; the same holds for the
    // other force and torque calls.
    Body(self)->AddForce(force, mode);
}
void Rigidbody_AddRelativeForce(MonoObject* self, Vector3f force, int mode)
{
    Body(self)->AddRelativeForce(force, mode);
}
void Rigidbody_AddTorque(MonoObject* self, Vector3f torque, int mode)
{
    Body(self)->AddTorque(torque, mode);
}
void Rigidbody_AddRelativeTorque(MonoObject* self, Vector3f torque, int mode)
{
    Body(self)->AddRelativeTorque(torque, mode);
}
void Rigidbody_AddForceAtPosition(MonoObject* self, Vector3f force, Vector3f position, int mode)
{
    Body(self)->AddForceAtPosition(force, position, mode);
}
void Rigidbody_AddExplosionForce(MonoObject* self, float explosionForce, Vector3f explosionPosition,
                                 float explosionRadius, float upwardsModifier, int mode)
{
    // All five values are forwarded in the script's order. Three of them are floats, so swapping
    // two of those would still compile.
    Body(self)->AddExplosionForce(explosionForce, explosionPosition, explosionRadius, upwardsModifier, mode);
}
Vector3f Rigidbody_ClosestPointOnBounds(MonoObject* self, Vector3f position)
{
    return Body(self)->ClosestPointOnBounds(position);
}
Vector3f Rigidbody_GetRelativePointVelocity(MonoObject* self, Vector3f relativePoint)
{
    // Takes a point relative to the body, while GetPointVelocity below takes one in world space.
    return Body(self)->GetRelativePointVelocity(relativePoint);
}
Vector3f Rigidbody_GetPointVelocity(MonoObject* self, Vector3f worldPoint)
{
    return Body(self)->GetPointVelocity(worldPoint);
}
void Rigidbody_MovePosition(MonoObject* self, Vector3f position)
{
    // Calls the body's MovePosition, not SetPosition, which is what the position property uses.
    // The two are separate engine operations and should not be swapped.
    Body(self)->MovePosition(position);
}
void Rigidbody_MoveRotation(MonoObject* self, Quaternionf rot)
{
    Body(self)->MoveRotation(rot);
}
void Rigidbody_Sleep(MonoObject* self)
{
    Body(self)->Sleep();
}
void Rigidbody_WakeUp(MonoObject* self)
{
    Body(self)->WakeUp();
}
ScriptingBool Rigidbody_IsSleeping(MonoObject* self)
{
    return ToScriptingBool(Body(self)->IsSleeping());
}

// ---- ZorvaEngine.Collider ----

MonoObject* Collider_get_attachedRigidbody(MonoObject* self)
{
    // Gives null for a collider that has no rigidbody.
    return Wrap(ColliderOf(self)->GetRigidbody());
}
ScriptingBool Collider_get_isTrigger(MonoObject* self)
{
    return ToScriptingBool(ColliderOf(self)->GetIsTrigger());
}
void Collider_set_isTrigger(MonoObject* self, ScriptingBool value)
{
    ColliderOf(self)->SetIsTrigger(value != 0);
}
MonoObject* Collider_get_sharedMaterial(MonoObject* self)
{
    // Reads through GetSharedMaterial, while the material property reads through GetMaterial.
    // Their setters do the same thing.
    return Wrap(ColliderOf(self)->GetSharedMaterial());
}
// A destroyed or missing material stands for none: the scene's default material.
void Collider_set_sharedMaterial(MonoObject* self, MonoObject* value)
{
    // Resolving the value never raises, and an object that is not a PhysicMaterial becomes null in
    // the cast. Only self can raise, on the next line.
    PhysicMaterial* material = dynamic_object_cast<PhysicMaterial>(ResolveManagedWrapperOrNull(value));
    ColliderOf(self)->SetMaterial(material);
}
MonoObject* Collider_get_material(MonoObject* self)
{
    return Wrap(ColliderOf(self)->GetMaterial());
}
void Collider_set_material(MonoObject* self, MonoObject* value)
{
    // Both setters share one path, so assigning material assigns the object itself and makes no
    // copy of it here.
    Collider_set_sharedMaterial(self, value);
}
AABB Collider_get_bounds(MonoObject* self)
{
    return ColliderOf(self)->GetBounds();
}
Vector3f Collider_ClosestPointOnBounds(MonoObject* self, Vector3f position)
{
    return ColliderOf(self)->ClosestPointOnBounds(position);
}
// The ray goes to the collider as the script gave it; the hit names the very wrapper the
// script called it on.
ScriptingBool Collider_Internal_Raycast(MonoObject* col, Ray ray, ScriptRaycastHit* hitInfo, float distance)
{
    // Cleared before the collider is resolved, so the slot is null both after a miss and after an
    // exception for a null or dead collider.
    StoreManagedReference(&hitInfo->collider, nullptr);
    Collider* collider = ColliderOf(col);
    RaycastHit hit;
    // Unlike Physics_Internal_Raycast, the direction is not normalized here, so its length reaches
    // the collider unchanged.
    if (!collider->Raycast(ray, distance, hit))
        return 0;
    // Passing col avoids a wrapper lookup and keeps the reference identical to the caller's
    // object.
    CopyHitToScript(hit, *hitInfo, col);
    return 1;
}

// ---- The collider shapes ----

Vector3f BoxCollider_get_center(MonoObject* self)
{
    // The shape handlers resolve to their exact class because these accessors belong to the shape,
    // so a wrapper of another collider type does not fit here.
    return ResolveWrapperAs<BoxCollider>(self)->GetCenter();
}
void BoxCollider_set_center(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<BoxCollider>(self)->SetCenter(value);
}
Vector3f BoxCollider_get_size(MonoObject* self)
{
    return ResolveWrapperAs<BoxCollider>(self)->GetSize();
}
void BoxCollider_set_size(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<BoxCollider>(self)->SetSize(value);
}

Vector3f SphereCollider_get_center(MonoObject* self)
{
    return ResolveWrapperAs<SphereCollider>(self)->GetCenter();
}
void SphereCollider_set_center(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<SphereCollider>(self)->SetCenter(value);
}
float SphereCollider_get_radius(MonoObject* self)
{
    return ResolveWrapperAs<SphereCollider>(self)->GetRadius();
}
void SphereCollider_set_radius(MonoObject* self, float value)
{
    ResolveWrapperAs<SphereCollider>(self)->SetRadius(value);
}

MonoObject* MeshCollider_get_sharedMesh(MonoObject* self)
{
    // The collider holds a PPtr, which has to be resolved to a Mesh. If it resolves to nothing,
    // Wrap turns that into a null reference.
    return Wrap(ResolveWrapperAs<MeshCollider>(self)->GetSharedMesh().Resolve());
}
// Only the instance ID is taken: a destroyed mesh leaves the collider without one.
void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    // Does not raise for a null mesh: the ID is then 0, which stands for no mesh.
    const SInt32 id = GetWrapperInstanceIDOrZero(value);
    ResolveWrapperAs<MeshCollider>(self)->SetSharedMesh(PPtr<Mesh>(id, 0));
}
ScriptingBool MeshCollider_get_convex(MonoObject* self)
{
    return ToScriptingBool(ResolveWrapperAs<MeshCollider>(self)->GetConvex());
}
void MeshCollider_set_convex(MonoObject* self, ScriptingBool value)
{
    ResolveWrapperAs<MeshCollider>(self)->SetConvex(value != 0);
}
ScriptingBool MeshCollider_get_smoothSphereCollisions(MonoObject* self)
{
    return ToScriptingBool(ResolveWrapperAs<MeshCollider>(self)->GetSmoothSphereCollisions());
}
void MeshCollider_set_smoothSphereCollisions(MonoObject* self, ScriptingBool value)
{
    ResolveWrapperAs<MeshCollider>(self)->SetSmoothSphereCollisions(value != 0);
}

Vector3f CapsuleCollider_get_center(MonoObject* self)
{
    return ResolveWrapperAs<CapsuleCollider>(self)->GetCenter();
}
void CapsuleCollider_set_center(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<CapsuleCollider>(self)->SetCenter(value);
}
float CapsuleCollider_get_radius(MonoObject* self)
{
    return ResolveWrapperAs<CapsuleCollider>(self)->GetRadius();
}
void CapsuleCollider_set_radius(MonoObject* self, float value)
{
    ResolveWrapperAs<CapsuleCollider>(self)->SetRadius(value);
}
float CapsuleCollider_get_height(MonoObject* self)
{
    return ResolveWrapperAs<CapsuleCollider>(self)->GetHeight();
}
void CapsuleCollider_set_height(MonoObject* self, float value)
{
    ResolveWrapperAs<CapsuleCollider>(self)->SetHeight(value);
}
int CapsuleCollider_get_direction(MonoObject* self)
{
    // The direction crosses as a plain integer both ways, with no check in either handler.
    return ResolveWrapperAs<CapsuleCollider>(self)->GetDirection();
}
void CapsuleCollider_set_direction(MonoObject* self, int value)
{
    ResolveWrapperAs<CapsuleCollider>(self)->SetDirection(value);
}

Vector3f RaycastCollider_get_center(MonoObject* self)
{
    return ResolveWrapperAs<RaycastCollider>(self)->GetCenter();
}
void RaycastCollider_set_center(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<RaycastCollider>(self)->SetCenter(value);
}
float RaycastCollider_get_length(MonoObject* self)
{
    return ResolveWrapperAs<RaycastCollider>(self)->GetLength();
}
void RaycastCollider_set_length(MonoObject* self, float value)
{
    ResolveWrapperAs<RaycastCollider>(self)->SetLength(value);
}

// ---- ZorvaEngine.RaycastHit ----

// The texture coordinate at a hit: on a mesh, the hit triangle's corners weighted by the
// barycentric coordinate; on a terrain, where the point lies as a fraction of the terrain's
// width and length (its height field starts at the scene's origin). Never raises: anything it
// cannot answer is (0, 0). Face and corner indices come from the script and are checked
// against the mesh.
Vector2f RaycastHit_CalculateRaycastTexCoord(MonoObject* col, Vector2f uv, Vector3f point, int face, int textcoord)
{
    // The collider may have died since the hit was recorded. It then resolves to null, both casts
    // below give null, and the answer is (0, 0).
    Object* object = ResolveManagedWrapperOrNull(col);
    if (TerrainCollider* terrain = dynamic_object_cast<TerrainCollider>(object))
    {
        const Vector3f& inverseSize = terrain->GetInverseTerrainSize();
        // Multiplying by the inverse size gives the fraction: on a terrain 200 wide the inverse is
        // 0.005, so a point at x = 50 gives 0.25. Height (y) plays no part, and uv, face and
        // textcoord are ignored.
        return Vector2f(point.x * inverseSize.x, point.z * inverseSize.z);
    }
    MeshCollider* collider = dynamic_object_cast<MeshCollider>(object);
    // Any other kind of collider leaves mesh null here and ends in the (0, 0) below.
    Mesh* mesh = collider != nullptr ? collider->GetSharedMesh().Resolve() : nullptr;
    SInt32 corners[3];
    // The order matters: the mesh is tested before it is used, and a negative face is refused
    // before GetTriangle sees it. corners may be read only after GetTriangle has succeeded.
    if (mesh == nullptr || face < 0 || !mesh->GetTriangle(face, corners))
        return Vector2f(0.0f, 0.0f);
    // The second set is used only for textcoord 1 and only if the mesh has one. Anything else,
    // such as textcoord 2 or an empty second set, falls back to the first.
    const std::vector<Vector2f>& coords = textcoord == 1 && !mesh->GetUV1().empty() ? mesh->GetUV1() : mesh->GetUV();
    // Checks the corners against the chosen set, which may be shorter than the mesh's vertex list
    // or empty. The sign is tested first because the cast would turn -1 into a huge index.
    for (SInt32 corner : corners)
        if (corner < 0 || (size_t)corner >= coords.size())
            return Vector2f(0.0f, 0.0f);
    const Vector2f& a = coords[(size_t)corners[0]];
    const Vector2f& b = coords[(size_t)corners[1]];
    const Vector2f& c = coords[(size_t)corners[2]];
    // The three weights add up to 1. With uv = (0.25, 0.5), w is 0.25, so corners a = (0, 0), b =
    // (1, 0) and c = (0, 1) give (0.25, 0.5).
    const float w = 1.0f - uv.x - uv.y;
    return Vector2f(b.x * uv.x + c.x * uv.y + a.x * w, b.y * uv.x + c.y * uv.y + a.y * w);
}

// ---- ZorvaEngine.PhysicMaterial ----

float PhysicMaterial_get_dynamicFriction(MonoObject* self)
{
    // The PhysicMaterial handlers go straight to the material's accessors. Setters do not check
    // ranges here, so any limit is up to the material.
    return Material(self)->GetDynamicFriction();
}
void PhysicMaterial_set_dynamicFriction(MonoObject* self, float value)
{
    Material(self)->SetDynamicFriction(value);
}
float PhysicMaterial_get_staticFriction(MonoObject* self)
{
    return Material(self)->GetStaticFriction();
}
void PhysicMaterial_set_staticFriction(MonoObject* self, float value)
{
    Material(self)->SetStaticFriction(value);
}
float PhysicMaterial_get_bouncyness(MonoObject* self)
{
    return Material(self)->GetBouncyness();
}
void PhysicMaterial_set_bouncyness(MonoObject* self, float value)
{
    Material(self)->SetBouncyness(value);
}
Vector3f PhysicMaterial_get_frictionDirection2(MonoObject* self)
{
    return Material(self)->GetFrictionDirection2();
}
void PhysicMaterial_set_frictionDirection2(MonoObject* self, Vector3f value)
{
    Material(self)->SetFrictionDirection2(value);
}
float PhysicMaterial_get_dynamicFriction2(MonoObject* self)
{
    return Material(self)->GetDynamicFriction2();
}
void PhysicMaterial_set_dynamicFriction2(MonoObject* self, float value)
{
    Material(self)->SetDynamicFriction2(value);
}
float PhysicMaterial_get_staticFriction2(MonoObject* self)
{
    return Material(self)->GetStaticFriction2();
}
void PhysicMaterial_set_staticFriction2(MonoObject* self, float value)
{
    Material(self)->SetStaticFriction2(value);
}
int PhysicMaterial_get_frictionCombine(MonoObject* self)
{
    // The combine modes cross as plain integers, and the setter passes on whatever number the
    // script supplies.
    return Material(self)->GetFrictionCombine();
}
void PhysicMaterial_set_frictionCombine(MonoObject* self, int value)
{
    Material(self)->SetFrictionCombine(value);
}
int PhysicMaterial_get_bounceCombine(MonoObject* self)
{
    return Material(self)->GetBounceCombine();
}
void PhysicMaterial_set_bounceCombine(MonoObject* self, int value)
{
    Material(self)->SetBounceCombine(value);
}
// Creates the engine object behind a PhysicMaterial that a script has constructed. The wrapper in
// mat already exists and is attached to the new object at the end.
void PhysicMaterial_Internal_CreateDynamicsMaterial(MonoObject* mat, MonoString* name)
{
    const std::string text = ManagedStringToString(name);
    PhysicMaterial* material = new PhysicMaterial();
    // Defaults are set before the name, so the reset cannot undo the name given by the script.
    material->ResetToDefaults();
    material->SetName(text);
    // Done last, so the wrapper never leads to a half-initialized material. This handler does not
    // free the object; from here on scripts reach it through mat.
    BindWrapperToObject(mat, material);
}

// ---- The collision messages' argument ----

MonoObject* CollisionToManaged(void* data)
{
    const CommonClassCache* classes = CommonClassesOrNull();
    // The size check guards the loop below, which steps through the managed array by
    // sizeof(ScriptContactPoint). With a managed struct of another size, each element after the
    // first would land in the wrong place.
    if (data == nullptr || classes == nullptr || classes->collision == nullptr || classes->contactPoint == nullptr ||
        mono_class_array_element_size(classes->contactPoint) != (int)sizeof(ScriptContactPoint))
        return nullptr;
    // The void pointer carries no type information, so the caller must pass a Collision; nothing
    // here can check it.
    const Collision& collision = *static_cast<const Collision*>(data);
    MonoClass* collisionClass = classes->collision;
    MonoObject* managed = mono_object_new(mono_domain_get(), collisionClass);
    if (managed == nullptr)
        return nullptr;
    // Copied into a local because mono_field_set_value needs the address of a value-type field's
    // data.
    Vector3f velocity = collision.GetRelativeVelocity();
    // Fields are found by name, so these strings must match the managed class. A field that is not
    // found is skipped and keeps its zero value.
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_RelativeVelocity"))
        mono_field_set_value(managed, field, &velocity);
    // For a reference field Mono expects the object itself, not the address of a variable holding
    // it. Without another rigidbody the field is set to null.
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Rigidbody"))
        mono_field_set_value(managed, field, Wrap(collision.GetOtherRigidbody()));
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Collider"))
        mono_field_set_value(managed, field, Wrap(collision.GetOtherCollider()));
    const UInt32 count = collision.GetContactCount();
    // A collision with no contacts still gets an array, of length 0, so scripts can loop over it
    // without a null test.
    MonoArray* contacts = mono_array_new(mono_domain_get(), classes->contactPoint, count);
    // Gives up on the whole message argument rather than returning one without contacts. The
    // object made above is then unreferenced and left to the collector.
    if (contacts == nullptr)
        return nullptr;
    for (UInt32 i = 0; i < count; i++)
    {
        const Collision::Contact contact = collision.GetContact(i);
        // Both wrappers are fetched before the element's address is taken, for the same reason as
        // in HitsToManaged.
        MonoObject* own = Wrap(contact.thisCollider);
        MonoObject* other = Wrap(contact.otherCollider);
        ScriptContactPoint* element =
            reinterpret_cast<ScriptContactPoint*>(mono_array_addr_with_size(contacts, sizeof(ScriptContactPoint), i));
        element->point = contact.point;
        element->normal = contact.normal;
        // The element lies in the managed heap, so both collider references need the write
        // barrier; point and normal are plain values.
        StoreManagedReference(&element->thisCollider, own);
        StoreManagedReference(&element->otherCollider, other);
    }
    // The array is attached once all its elements are filled.
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Contacts"))
        mono_field_set_value(managed, field, contacts);
    return managed;
}
