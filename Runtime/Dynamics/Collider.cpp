/*
 * Ties a collider component to its shape in the physics kit: creates and releases the shape, keeps
 * its pose, layer, material and trigger flag in step, and answers ray and bounds queries from it.
 * The shared state is m_Shape, which is null while there is no shape. CreateShapeFromDesc puts the
 * shape on the actor of the nearest usable Rigidbody up the hierarchy or, without one, on a static
 * actor that belongs to this collider alone. A null userData on the actor marks the second case,
 * and releasing, grouping and posing all depend on that difference.
 */
#include "Runtime/Dynamics/Collider.h"

#include <cfloat>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_ABSTRACT_CLASS_HAS_INIT(Collider)
IMPLEMENT_OBJECT_SERIALIZE(Collider)

namespace
{
const char* const kColliderSource = "Runtime/Dynamics/Collider";

void OnColliderLayersChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<Collider*>(receiver)->LayersChanged();
}

void OnForceRecreateCollider(Object* receiver, int, MessagePayload*)
{
    Collider* collider = static_cast<Collider*>(receiver);
    // Sent to a whole hierarchy: colliders of inactive game objects keep having no shape.
    if (collider->IsActive())
        collider->Create();
}

void OnColliderTransformChanged(Object* receiver, int, MessagePayload* payload)
{
    static_cast<Collider*>(receiver)->TransformChanged(payload->GetInt());
}

// Staying interest is tested first and wins: a mask with both interests gives 2, enter and exit
// alone give 1, and neither gives 0.
NxActorGroup ActorGroupForInterest(int mask)
{
    if (mask & kCollisionStayInterest)
        return 2;
    if (mask & kCollisionEnterExitInterest)
        return 1;
    return 0;
}

Rigidbody* BodyOfActor(const NxActor& actor)
{
    // A void pointer has to be cast back to the type it was stored as, so the step through Object
    // comes before the checked cast.
    return dynamic_object_cast<Rigidbody>(static_cast<Object*>(actor.userData));
}
} // namespace

// Collider::InitializeClass leaves transform changes out, so a class that wants them passed to
// TransformChanged registers its own class ID here.
void RegisterColliderTransformHandler(int classID)
{
    GameObject::AddClassMessageCallback(classID, kTransformChanged, &OnColliderTransformChanged,
                                        kTransformChanged.parameterClassName);
}

void Collider::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_Collider, kLayersChanged, &OnColliderLayersChanged, nullptr);
    GameObject::AddClassMessageCallback(ClassID_Collider, kForceRecreateCollider, &OnForceRecreateCollider, nullptr);
}

Collider::~Collider()
{
    // Derived parts are already gone when this runs, so only the base release can happen here. A
    // subclass with more to release must do so in its own destructor.
    Collider::ReleaseShape();
}

template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    // The material reaches the shape when the shape is next made.
    transfer.Transfer(m_Material, "m_Material", kDebugPropertyMask);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", kDebugPropertyMask);
    if (transfer.IsReading())
    {
        SetDirty();
        // A live shape takes the loaded flag at once. Without a shape this does nothing, and
        // CreateShapeFromDesc applies the flag later.
        ApplyTriggerToShape();
    }
}

void Collider::ReportNonFinite(const char* sourceFile, int line)
{
    ReportNonFiniteParameter(sourceFile, line);
}

Transform* Collider::GetTransform() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

Vector3f Collider::GetLossyScale() const
{
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
}

// ---- Life cycle ----
void Collider::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Loading can also reach a collider that already has a shape, so the inactive case releases it
    // instead of just skipping creation.
    if (IsActive())
        Create();
    else
        ReleaseShape();
}

void Collider::Activate()
{
    Create();
}

void Collider::Deactivate(int mode)
{
    Super::Deactivate(mode);
    ReleaseShape();
}

void Collider::LayersChanged()
{
    GameObject* gameObject = GetGameObject();
    // The layer number serves directly as the kit's collision group, the same mapping
    // CreateShapeFromDesc uses.
    if (m_Shape != nullptr && gameObject != nullptr)
        m_Shape->setGroup((NxCollisionGroup)gameObject->GetLayer());
}

void Collider::OnEventInterestChanged(int mask)
{
    // Only the collider's own static actor is regrouped. A body's actor can carry the shapes of
    // several colliders, so one collider's interest must not decide its group.
    if (m_Shape != nullptr && m_Shape->getActor().userData == nullptr)
        m_Shape->getActor().setGroup(ActorGroupForInterest(mask));
}

// Walks from the collider's own game object up through the parents and returns the first body that
// is active and not being released. With an inactive body on the parent and an active one on the
// grandparent, the grandparent's is returned.
Rigidbody* Collider::FindAttachedRigidbody() const
{
    GameObject* gameObject = GetGameObject();
    Transform* walk = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    while (gameObject != nullptr)
    {
        Rigidbody* body = gameObject->QueryComponent<Rigidbody>();
        if (body != nullptr && gameObject->IsActive() && !body->IsReleasing())
            return body;
        walk = walk != nullptr ? walk->GetParent() : nullptr;
        gameObject = walk != nullptr ? walk->GetGameObject() : nullptr;
    }
    return nullptr;
}

Rigidbody* Collider::GetRigidbody() const
{
    // Asks the actor the shape really sits on, not the hierarchy, so the answer can differ from
    // FindAttachedRigidbody until the shape is made again.
    return m_Shape != nullptr ? BodyOfActor(m_Shape->getActor()) : nullptr;
}

// Expects the caller to have filled in the shape's geometry and released any earlier shape, since
// m_Shape is overwritten without a release. Without a scene, game object or transform nothing is
// made.
void Collider::CreateShapeFromDesc(NxShapeDesc& desc, bool keepMaterialIndex)
{
    NxScene* scene = GetDynamicsScene();
    GameObject* gameObject = GetGameObject();
    Transform* transform = GetTransform();
    if (scene == nullptr || gameObject == nullptr || transform == nullptr)
        return;
    if (m_IsTrigger)
        desc.shapeFlags |= NX_TRIGGER_ENABLE;
    // Stored as an Object pointer because ConvertRaycastHit reads it back as one.
    desc.userData = static_cast<Object*>(this);
    if (!keepMaterialIndex)
        desc.materialIndex = GetMaterialIndex();
    desc.group = (NxCollisionGroup)gameObject->GetLayer();

    if (Rigidbody* body = FindAttachedRigidbody())
    {
        // The shape is added to the body's actor, so that actor has to be there first; the check
        // below covers a failure.
        body->CreateActor(true);
        NxActor* actor = body->GetActor();
        Transform* bodyTransform = body->GetTransform();
        if (actor == nullptr || bodyTransform == nullptr)
            return;
        NxMat34 pose;
        // A pose that is not finite is reported and no shape is made.
        if (GetRelativePose(*transform, *bodyTransform, pose))
        {
            desc.localPose = pose;
            m_Shape = actor->createShape(desc);
        }
        // The body keeps its total mass, spread over its solid shapes.
        if (!m_IsTrigger)
            body->RecomputeMassFromShapes();
        return;
    }

    // Without a body description the kit makes a static actor. Its userData stays null, which is
    // how ReleaseShape and OnEventInterestChanged recognise it.
    NxActorDesc actorDesc;
    actorDesc.shapes.push_back(&desc);
    NxActor* actor = scene->createActor(actorDesc);
    if (actor == nullptr)
        return;
    // An actor without shapes would stay in the scene with no m_Shape through which to release it
    // later.
    if (actor->getNbShapes() == 0)
    {
        scene->releaseActor(*actor);
        return;
    }
    m_Shape = actor->getShapes()[0];
    // This and the next call work through m_Shape, so they must come after it is set.
    UpdateStaticPose();
    OnEventInterestChanged(gameObject->GetEventInterestMask());
}

void Collider::ReleaseShape()
{
    if (m_Shape == nullptr)
        return;
    NxShape& shape = *m_Shape;
    // Cleared before the kit releases anything, so the member never points at a dead shape and a
    // second call returns at the top.
    m_Shape = nullptr;
    NxActor& actor = shape.getActor();
    // A static actor was made for this shape alone, so releasing the actor takes the shape with
    // it.
    if (actor.userData == nullptr)
    {
        actor.getScene().releaseActor(actor);
        return;
    }
    // Read before the release, as the shape must not be touched afterwards.
    const bool solid = (shape.getFlags() & NX_TRIGGER_ENABLE) == 0;
    actor.releaseShape(shape);
    // The body's mass stays spread over the shapes that are left.
    Rigidbody* body = BodyOfActor(actor);
    if (solid && body != nullptr && !body->IsReleasing())
        body->RecomputeMassFromShapes();
}

// FindAttachedRigidbody passes over a body that is being released, so the new shape can go to a
// body further up or to a static actor. Nothing is made when the body's whole game object is being
// destroyed.
void Collider::RecreateAfterRigidbodyRelease(Rigidbody& body)
{
    GameObject* bodyObject = body.GetGameObject();
    if (IsActive() && bodyObject != nullptr && !bodyObject->IsBeingDestroyed())
        Create();
}

// ---- Poses ----
bool Collider::PoseRelativeToBody(const Transform& bodyTransform, const NxMat34& worldPose, NxMat34& pose,
                                  const char* sourceFile) const
{
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    bodyTransform.GetWorldPositionAndRotation(bodyPosition, bodyRotation);
    // The body's inverse pose takes the world pose into the body's space: with an unrotated body
    // at (1, 0, 0), a shape at (3, 0, 0) gets the local position (2, 0, 0). The result is written
    // even when the check below fails, so callers must heed the return value.
    pose = NxMat34::FromQuat(bodyRotation, bodyPosition).InverseRT() * worldPose;
    if (pose.IsFinite())
        return true;
    ReportNonFinite(sourceFile, __LINE__);
    return false;
}

bool Collider::GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const
{
    // A collider on the body's own game object has no offset, so the default pose is used without
    // the rounding of an inverse and a product.
    if (&transform == &bodyTransform)
    {
        pose = NxMat34();
        return true;
    }
    Vector3f position;
    Quaternionf rotation;
    transform.GetWorldPositionAndRotation(position, rotation);
    return PoseRelativeToBody(bodyTransform, NxMat34::FromQuat(rotation, position), pose, kColliderSource);
}

bool Collider::GetRelativePoseWithCenter(const Transform& transform, const Transform& bodyTransform,
                                         const Vector3f& center, NxMat34& pose) const
{
    // The centre goes through the transform, so the shape's origin lies there and not at the
    // transform's position.
    const NxMat34 world = NxMat34::FromQuat(transform.GetRotation(), transform.TransformPoint(center));
    return PoseRelativeToBody(bodyTransform, world, pose, kColliderSource);
}

// Needs a shape, which both callers check. A position or rotation that is not finite is reported
// and the shape keeps its previous pose.
void Collider::SetStaticPose(const Vector3f& position, const Quaternionf& rotation)
{
    if (!NxIsFinite(position) || !NxIsFinite(rotation))
    {
        ReportNonFinite(kColliderSource, __LINE__);
        return;
    }
    m_Shape->setGlobalPose(NxMat34::FromQuat(rotation, position));
}

void Collider::UpdateStaticPose()
{
    Transform* transform = GetTransform();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    transform->GetWorldPositionAndRotation(position, rotation);
    SetStaticPose(position, rotation);
}

void Collider::UpdateStaticPoseWithCenter(const Vector3f& center)
{
    Transform* transform = GetTransform();
    if (m_Shape != nullptr && transform != nullptr)
        SetStaticPose(transform->TransformPoint(center), transform->GetRotation());
}

void Collider::TransformChanged(int mask)
{
    if (m_Shape == nullptr)
        return;
    // A shape on a body is posed relative to that body, while one on a static actor is posed in
    // the world.
    if (Rigidbody* body = GetRigidbody())
    {
        Transform* transform = GetTransform();
        Transform* bodyTransform = body->GetTransform();
        NxMat34 pose;
        if (transform != nullptr && bodyTransform != nullptr && GetRelativePose(*transform, *bodyTransform, pose))
            m_Shape->setLocalPose(pose);
    }
    else
        UpdateStaticPose();
    // Tests one bit of the mask: 9 contains it and leads to ScaleChanged, 3 does not. It runs
    // after the pose has been updated.
    if (mask & 8)
        ScaleChanged();
}

// ---- Material and trigger ----
PhysicMaterial* Collider::GetSharedMaterial() const
{
    return m_Material.Resolve();
}

NxMaterialIndex Collider::GetMaterialIndex() const
{
    PhysicMaterial* material = GetSharedMaterial();
    // Index 0 is the kit's default material.
    return material != nullptr ? material->GetMaterialIndex() : 0;
}

void Collider::SetMaterial(PhysicMaterial* material)
{
    m_Material = material;
    SetDirty();
    if (m_Shape != nullptr)
        m_Shape->setMaterial(GetMaterialIndex());
}

// Reading the material through here can change the collider: when InstantiateForCollider returns a
// different material, it replaces the shared one and reaches the shape. Use GetSharedMaterial to
// look without that effect.
PhysicMaterial* Collider::GetMaterial()
{
    PhysicMaterial* shared = GetSharedMaterial();
    PhysicMaterial* own = PhysicMaterial::InstantiateForCollider(shared, this);
    if (own != shared)
        SetMaterial(own);
    return own;
}

void Collider::ApplyTriggerToShape()
{
    if (m_Shape != nullptr)
        m_Shape->setFlag(NX_TRIGGER_ENABLE, m_IsTrigger);
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    SetDirty();
    ApplyTriggerToShape();
}

// ---- Queries ----
void ConvertRaycastHit(const NxRaycastHit& kitHit, RaycastHit& hit)
{
    hit.point = kitHit.worldImpact;
    hit.normal = kitHit.worldNormal;
    hit.triangleIndex = kitHit.faceID;
    hit.distance = kitHit.distance;
    hit.u = kitHit.u;
    hit.v = kitHit.v;
    hit.collider =
        kitHit.shape != nullptr ? dynamic_object_cast<Collider>(static_cast<Object*>(kitHit.shape->userData)) : nullptr;
}

bool Collider::Raycast(const Ray& ray, float distance, RaycastHit& hit) const
{
    if (m_Shape == nullptr)
        return false;
    // Written as a negated comparison so that NaN is caught along with infinity; both become the
    // largest finite distance.
    if (!(distance <= FLT_MAX))
        distance = FLT_MAX;
    NxRaycastHit kitHit;
    if (!m_Shape->raycast(NxRay(ray.GetOrigin(), ray.GetDirection()), distance, kitHit))
        return false;
    ConvertRaycastHit(kitHit, hit);
    return true;
}

AABB Collider::GetBounds() const
{
    if (m_Shape == nullptr)
    {
        Transform* transform = GetTransform();
        return AABB(transform != nullptr ? transform->GetPosition() : Vector3f::zero, Vector3f::zero);
    }
    NxBounds3 bounds;
    // Starts as an inside-out box, the usual empty value for bounds.
    bounds.min = Vector3f::infinityVec;
    bounds.max = -Vector3f::infinityVec;
    m_Shape->getWorldBounds(bounds);
    // AABB takes a centre and half sizes: corners (0, 0, 0) and (2, 4, 6) give (1, 2, 3) for both.
    return AABB((bounds.min + bounds.max) * 0.5f, (bounds.max - bounds.min) * 0.5f);
}

// Without a shape the transform's position counts as the closest point. The local named distance
// holds a squared distance, so a point at (3, 4, 0) measured from the origin gives 25. The
// sqrDistance pointer may be null.
Vector3f Collider::ClosestPointOnBounds(const Vector3f& position, float* sqrDistance) const
{
    Vector3f closest;
    float distance;
    if (m_Shape == nullptr)
    {
        Transform* transform = GetTransform();
        closest = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
        distance = SqrMagnitude(closest - position);
    }
    else
        ClosestPointInAABB(position, GetBounds(), closest, distance);
    if (sqrDistance != nullptr)
        *sqrDistance = distance;
    return closest;
}
