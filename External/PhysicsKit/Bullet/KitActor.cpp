// Actors: a rigid body in the scene's world with its shapes, mass distribution, flags,
// forces, sleep and kinematic targets.
#include <algorithm>
#include <cmath>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// The tolerance is needed because RebuildCollision passes in a transform multiplied by its own
// inverse, which rounding leaves only close to identity. A false answer costs no more than a
// compound around a single shape.
bool IsIdentity(const btTransform& t)
{
    const float kTolerance = 1e-6f;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (std::fabs(b[r][c] - (r == c ? 1.0f : 0.0f)) > kTolerance)
                return false;
    return t.getOrigin().fuzzyZero();
}

// Force modes that act through the mass: the force (or impulse) with the same effect.
btVector3 ScaledByMass(const btVector3& v, float mass)
{
    return v * mass;
}
} // namespace

// Builds in a fixed order: a massless body at its pose, then the shapes, then the mass that is
// worked out from them, then the collision shape, and last the kinematic state or the velocities.
// SetCMassLocal starts from the actor's current transform, so the pose must be on the body before
// any mass is set.
KitActor::KitActor(KitScene& scene, const NxActorDesc& desc) : m_Scene(scene), m_Dynamic(desc.body != nullptr)
{
    userData = desc.userData;
    m_Group = desc.group;
    m_ActorFlags = desc.flags;

    // Mass zero and the empty shape are placeholders. ApplyMassProperties and RebuildCollision put
    // in the real values before the body first enters the world.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &m_EmptyShape);
    info.m_friction = 0.5f;
    info.m_restitution = 0.0f;
    m_Body = new btRigidBody(info);
    // The index tells what the user pointer holds: a KitActor for kBodyObject, a KitShape for the
    // kTriggerObject objects made in PlaceTrigger. Change the two together.
    m_Body->setUserPointer(this);
    m_Body->setUserIndex(kBodyObject);
    m_StaticPose = ToBt(desc.globalPose);
    m_Body->setWorldTransform(m_StaticPose);
    // Bullet reads the interpolation transform as the previous pose, so it has to match the world
    // transform or the body would seem to have moved on its first step.
    m_Body->setInterpolationWorldTransform(m_StaticPose);

    if (m_Dynamic)
    {
        const NxBodyDesc& body = *desc.body;
        m_BodyFlags = body.flags;
        m_LinearDamping = body.linearDamping;
        m_AngularDamping = body.angularDamping;
        m_MaxAngularVelocity = body.maxAngularVelocity;
        m_SleepLinearVelocity = body.sleepLinearVelocity;
        m_SleepAngularVelocity = body.sleepAngularVelocity;
        m_SolverIterations = body.solverIterationCount;
    }

    // A shape that cannot be created is skipped and the actor is built without it. m_Shapes and
    // m_NxShapes stay parallel, index by index; releaseShape relies on that when it erases the
    // same position from both.
    for (const NxShapeDesc* shapeDesc : desc.shapes)
        if (KitShape* shape = CreateKitShape(*this, *shapeDesc))
        {
            m_Shapes.push_back(shape);
            m_NxShapes.push_back(shape->Nx());
            m_Scene.ShapeCountChanged(!m_Dynamic, 1);
        }

    if (m_Dynamic)
    {
        const NxBodyDesc& body = *desc.body;
        // An explicit mass with at least one positive inertia component is taken as given, with
        // its mass frame. An explicit mass alone is spread over the solid shapes, whose relative
        // weights then decide the centre and the inertia. Without a mass, the descriptor's density
        // decides.
        if (body.mass > 0.0f)
        {
            m_MassValue = body.mass;
            const Vector3f& inertia = body.massSpaceInertia;
            if (inertia.x > 0.0f || inertia.y > 0.0f || inertia.z > 0.0f)
            {
                m_Inertia = inertia;
                SetCMassLocal(ToBt(body.massLocalPose));
            }
            else if (!updateMassFromShapes(0.0f, body.mass))
                m_Inertia = Vector3f(body.mass, body.mass, body.mass);
        }
        else
            updateMassFromShapes(desc.density, 0.0f);
        ApplyMassProperties();
        // The conversion in ApplyDampingForStep divides by the step length, so 0.02 stands in
        // while the scene has no positive one.
        ApplyDampingForStep(m_Scene.StepLength() > 0.0f ? m_Scene.StepLength() : 0.02f);
        ApplySleepThresholds();
    }

    // Comes after the mass, because the shapes are placed relative to the mass frame and Bullet
    // sorts a body by its static flag when it is added.
    RebuildCollision();

    if (m_Dynamic)
    {
        ApplyFrozenRotation();
        // A kinematic actor does not use the descriptor's velocities or wake counter:
        // ApplyKinematicFlag zeroes the velocities and keeps the body active.
        if (IsKinematic())
            ApplyKinematicFlag(true);
        else
        {
            m_Body->setLinearVelocity(ToBt(desc.body->linearVelocity));
            m_Body->setAngularVelocity(ToBt(desc.body->angularVelocity));
            // putToSleep also clears the velocities set just above, so they last only when the
            // counter is positive.
            if (desc.body->wakeUpCounter > 0.0f)
                wakeUp(desc.body->wakeUpCounter);
            else
                putToSleep();
        }
        m_Scene.SolverIterationsChanged(0, m_SolverIterations);
        if (IsMoving())
            m_Scene.MovingActorChanged(*this, true);
    }
}

// The world and the trigger objects hold plain pointers to the geometry, so the body and each
// trigger leave the world before the shapes are deleted. The shared geometry is released only once
// the body that used it is out.
KitActor::~KitActor()
{
    if (m_InWorld)
        m_Scene.World()->removeRigidBody(m_Body);
    for (KitShape* shape : m_Shapes)
    {
        RemoveTrigger(*shape);
        m_Scene.ForgetShape(*shape);
        m_Scene.ShapeCountChanged(!m_Dynamic, -1);
        delete shape;
    }
    if (m_SharedGeometry != nullptr)
        m_Scene.ReleaseSharedGeometry(m_SharedKey);
    delete m_Compound;
    delete m_Body;
}

NxScene& KitActor::getScene() const
{
    return m_Scene;
}

// Kinematic actors pass, since they have a body description too. Functions that need a body driven
// by forces check IsMoving() as well.
bool KitActor::CanUseBody(const char* operation) const
{
    if (m_Dynamic)
        return true;
    KIT_ERROR(NXE_INVALID_OPERATION, operation);
    return false;
}

// Moves the mass frame inside the actor while the actor stays where it is in the world. With the
// actor at x = 10 and a new centre at x = 2, the body goes to 12, and the stored inverse (-2)
// leads back to 10. The actor transform must be read first, since it is derived from the old
// frame. Shapes already placed in a compound are not moved, so callers follow with
// RebuildCollision.
void KitActor::SetCMassLocal(const btTransform& cmass)
{
    const btTransform actor = ActorTransform();
    m_CMassLocal = cmass;
    m_ActorFromCMass = cmass.inverse();
    // Compared exactly, without a tolerance, so that even a tiny offset still counts in
    // getGlobalPosition.
    m_CMassAtOrigin = cmass.getOrigin() == btVector3(0.0f, 0.0f, 0.0f) && cmass.getBasis() == btMatrix3x3::getIdentity();
    const btTransform body = actor * m_CMassLocal;
    m_Body->setWorldTransform(body);
    m_Body->setInterpolationWorldTransform(body);
}

// Turns the child index Bullet reports into a shape. Without a compound the index is ignored, as
// there is at most one solid shape. With one, it is a position in m_Solid, the order in which
// RebuildCollision added the children. Null when the index is out of range or nothing is solid.
KitShape* KitActor::SolidShapeOfPart(int childIndex) const
{
    if (m_Compound == nullptr)
        return m_Solid.size() == 1 ? m_Solid[0] : nullptr;
    return childIndex >= 0 && (size_t)childIndex < m_Solid.size() ? m_Solid[(size_t)childIndex] : nullptr;
}

// ---- Collision shape and world membership ----
void KitActor::PlaceTrigger(KitShape& shape)
{
    // Each trigger shape has a collision object of its own beside the actor's body, so one actor
    // can mix solid shapes and triggers. For a trigger that already exists, the object is reused:
    // taken out, given the current geometry and pose, and added again.
    btDiscreteDynamicsWorld* world = m_Scene.World();
    btCollisionObject*& object = shape.m_TriggerObject;
    if (object == nullptr)
    {
        object = new btCollisionObject();
        object->setUserPointer(&shape);
        object->setUserIndex(kTriggerObject);
        // Without contact response the object reports overlaps but pushes nothing. On a dynamic
        // actor it is kinematic, because SyncTriggerObjects moves it by hand.
        object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                  (m_Dynamic ? btCollisionObject::CF_KINEMATIC_OBJECT
                                             : btCollisionObject::CF_STATIC_OBJECT));
        // Triggers are asked every step, also next to sleeping bodies.
        object->forceActivationState(DISABLE_DEACTIVATION);
        // Counted when the object is made, not on each placement, to balance the decrement in
        // RemoveTrigger.
        m_Scene.m_TriggerObjects++;
    }
    else
        world->removeCollisionObject(object);
    // The object is outside the world here on both paths, so adding it below builds its broadphase
    // bounds from the new geometry and pose.
    object->setCollisionShape(shape.Geometry());
    object->setWorldTransform(ActorTransform() * ToBt(shape.m_LocalPose));
    shape.m_ChildIndex = -1;
    world->addCollisionObject(object, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
}

// Does nothing for a shape without a trigger object, so RebuildCollision can call it for shapes
// that may have just stopped being triggers. Clearing the pointer lets PlaceTrigger make a new
// object later.
void KitActor::RemoveTrigger(KitShape& shape)
{
    if (shape.m_TriggerObject == nullptr)
        return;
    m_Scene.World()->removeCollisionObject(shape.m_TriggerObject);
    delete shape.m_TriggerObject;
    shape.m_TriggerObject = nullptr;
    m_Scene.m_TriggerObjects--;
}

// Sorts the shapes into ray-only, trigger and solid ones, chooses the body's collision shape from
// the solid ones and puts the body back into the world. Needed after a change to the shape list, a
// local pose or the mass frame. The body leaves the world first because Bullet's proxy and cached
// contacts belong to the old shape.
void KitActor::RebuildCollision()
{
    btDiscreteDynamicsWorld* world = m_Scene.World();
    if (m_InWorld)
    {
        world->removeRigidBody(m_Body);
        m_InWorld = false;
    }

    m_Solid.clear();
    m_SolidGroups = 0;
    UInt32 triggers = 0;
    for (KitShape* shape : m_Shapes)
    {
        // Tested before the trigger flag, so a ray-only shape gets no trigger object even when it
        // is flagged as a trigger as well.
        if (shape->RayOnly())
        {
            RemoveTrigger(*shape);
            shape->m_ChildIndex = -1;
            continue;
        }
        if (shape->IsTrigger())
        {
            PlaceTrigger(*shape);
            triggers++;
            continue;
        }
        RemoveTrigger(*shape);
        shape->m_ChildIndex = -1;
        m_Solid.push_back(shape);
        // One bit per shape group: solid shapes in groups 1 and 3 give 2 + 8 = 10. The group must
        // be below 32 for the shift to be defined.
        m_SolidGroups |= 1u << shape->m_Group;
    }

    // A static actor's body frame is free: put it on its one shape, so the body can use the
    // shape's geometry directly.
    if (!m_Dynamic && m_Solid.size() == 1)
        SetCMassLocal(ToBt(m_Solid[0]->m_LocalPose));

    // The body keeps pointing at the deleted compound until setCollisionShape below, so nothing
    // between here and there may use the body's shape.
    delete m_Compound;
    m_Compound = nullptr;
    btCollisionShape* collision = &m_EmptyShape;
    // Read only now, because SetCMassLocal above may just have changed it.
    const btTransform toBody = m_ActorFromCMass;
    // The shared geometry goes after the new one is taken, so that keeping the same one does not
    // build it again.
    btCollisionShape* const oldShared = m_SharedGeometry;
    const GeometryKey oldKey = m_SharedKey;
    m_SharedGeometry = nullptr;
    // A single solid shape whose frame matches the body's needs no compound. That holds for a
    // static actor after the move above, and for a dynamic one whose mass frame
    // updateMassFromShapes put on its only shape: shape at x = 2, mass frame at x = 2, product 0.
    if (m_Solid.size() == 1 && IsIdentity(toBody * ToBt(m_Solid[0]->m_LocalPose)))
    {
        collision = m_Solid[0]->Geometry();
        m_SharedKey = GeometryKey();
        if (m_Solid[0]->SharingKey(m_SharedKey))
            collision = m_SharedGeometry = m_Scene.AcquireSharedGeometry(m_SharedKey, *m_Solid[0]);
    }
    else if (!m_Solid.empty())
    {
        // The first argument turns on the compound's bounding volume tree, the second reserves
        // room for the children. Child i must be m_Solid[i], or SolidShapeOfPart would name the
        // wrong shape.
        m_Compound = new btCompoundShape(true, (int)m_Solid.size());
        for (size_t i = 0; i < m_Solid.size(); i++)
        {
            m_Compound->addChildShape(toBody * ToBt(m_Solid[i]->m_LocalPose), m_Solid[i]->Geometry());
            m_Solid[i]->m_ChildIndex = (int)i;
        }
        collision = m_Compound;
    }
    m_Body->setCollisionShape(collision);
    // Released by the saved key, since m_SharedKey may already describe the new geometry.
    if (oldShared != nullptr)
        m_Scene.ReleaseSharedGeometry(oldKey);
    // New contacts pass through the kit's contact-added callback where a mesh smooths its
    // inner edges, and where a compound holds a mesh or height field, whose points Bullet
    // names by triangle instead of by child.
    bool added = false;
    for (const KitShape* shape : m_Solid)
        added = added || shape->SmoothesInnerEdges() || (m_Compound != nullptr && shape->Geometry()->isConcave());
    // The flag is cleared as well as set, so that the callback stops once the last shape that
    // needed it is gone.
    const int flags = m_Body->getCollisionFlags();
    m_Body->setCollisionFlags(added ? flags | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK
                                    : flags & ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    world->addRigidBody(m_Body);
    m_InWorld = true;
    MarkSolidMaterial();
    // Adding a body makes Bullet give it the world's gravity if it counts as dynamic, so the
    // actor's own gravity setting is applied again afterwards.
    ApplyGravityFlag();
    ApplyAnisotropicFriction();

    // The scene hears only of changes between no triggers and some: going from two to one is
    // silent, from one to none is reported.
    if ((triggers > 0) != (m_TriggerCount > 0))
        m_Scene.TriggerActorChanged(*this, triggers > 0);
    m_TriggerCount = triggers;
}

// Stores in the body's second user index the material of its single solid shape, or a mark saying
// there is none or that the shape must be found by child. One shape off the body's frame also sits
// in a compound and so gets kSeveralSolidShapes. The mark is a copy and must be renewed when the
// shape's material changes.
void KitActor::MarkSolidMaterial()
{
    int mark = kNoSolidShape;
    if (m_Compound != nullptr)
        mark = kSeveralSolidShapes;
    else if (m_Solid.size() == 1)
        mark = m_Solid[0]->m_Material;
    m_Body->setUserIndex2(mark);
}

void KitActor::ApplyAnisotropicFriction()
{
    // Bullet scales each friction direction of a contact per axis of the body's frame. A
    // direction a of the material gets, per axis i, its share across it plus a_i^2 times the
    // difference to its share along it: exact when a lies along an axis of the frame.
    btVector3 factors(1.0f, 1.0f, 1.0f);
    for (const KitShape* shape : m_Solid)
    {
        const NxMaterialDesc& m = m_Scene.MaterialOrDefault(shape->m_Material).Desc();
        if ((m.flags & NX_MF_ANISOTROPIC) == 0)
            continue;
        // Only ratios go to Bullet, taken against the larger of the two frictions, so that no
        // factor is above 1 for non-negative frictions.
        const float reference = std::max(m.dynamicFriction, m.dynamicFrictionV);
        // Takes the direction from the shape's frame to the actor's, then to the body's; the
        // transpose is the inverse of a rotation.
        btVector3 direction =
            m_CMassLocal.getBasis().transpose() * (ToBt(shape->m_LocalPose.M) * ToBt(m.dirOfAnisotropy));
        if (reference > 0.0f && direction.length2() > 1e-12f)
        {
            direction.normalize();
            // With dynamicFriction 0.4 and dynamicFrictionV 0.8 the reference is 0.8, along is 1
            // and across 0.5. A direction on the x axis then gives the factors (1, 0.5, 0.5).
            const float along = m.dynamicFrictionV / reference;
            const float across = m.dynamicFriction / reference;
            for (int i = 0; i < 3; i++)
                factors[i] = across + (along - across) * direction[i] * direction[i];
        }
        // Bullet holds one set of factors per body, so the first solid shape with an anisotropic
        // material decides for the whole actor.
        break;
    }
    // Also called with the factors at 1, which switches the effect off in Bullet when no such
    // material is left.
    m_Body->setAnisotropicFriction(factors, btCollisionObject::CF_ANISOTROPIC_FRICTION);
}

// Bullet filters a pair when its bounds first overlap and then keeps the result. Renewing the
// proxies drops the actor's pairs, so the filter is asked again with the new settings.
void KitActor::Refilter()
{
    btDiscreteDynamicsWorld* world = m_Scene.World();
    if (m_InWorld)
        world->refreshBroadphaseProxy(m_Body);
    for (KitShape* shape : m_Shapes)
        if (shape->m_TriggerObject != nullptr)
            world->refreshBroadphaseProxy(shape->m_TriggerObject);
}

// Bullet does not tie the trigger objects to the body, so they have to be moved after it. The
// bounds are refreshed too, or overlaps would be looked for at the old place.
void KitActor::SyncTriggerObjects()
{
    if (m_TriggerCount == 0)
        return;
    const btTransform actor = ActorTransform();
    for (KitShape* shape : m_Shapes)
        if (shape->m_TriggerObject != nullptr)
        {
            shape->m_TriggerObject->setWorldTransform(actor * ToBt(shape->m_LocalPose));
            m_Scene.World()->updateSingleAabb(shape->m_TriggerObject);
        }
}

// ---- Shapes ----
NxShape* KitActor::createShape(const NxShapeDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::createShape: shape descriptor invalid");
        return nullptr;
    }
    // Keeps the same rule as clearBodyFlag from the other side: there a kinematic actor with such
    // a shape may not start to move. Triggers are exempt, as they have no contact response.
    if (IsMoving() && (desc.type == NX_SHAPE_MESH || desc.type == NX_SHAPE_HEIGHTFIELD) && (desc.shapeFlags & NX_TRIGGER_ENABLE) == 0)
    {
        KIT_ERROR(NXE_INVALID_OPERATION,
                  "NxActor::createShape: triangle mesh shapes collide only on static or kinematic actors");
        return nullptr;
    }
    KitShape* shape = CreateKitShape(*this, desc);
    if (shape == nullptr)
        return nullptr;
    m_Shapes.push_back(shape);
    m_NxShapes.push_back(shape->Nx());
    m_Scene.ShapeCountChanged(!m_Dynamic, 1);
    // Only the collision is rebuilt. Mass, centre and inertia stay as they were until
    // updateMassFromShapes is called.
    RebuildCollision();
    return shape->Nx();
}

// The shape leaves both lists before the rebuild, so the new collision shape is made without it,
// and it is deleted only after the body has stopped using its geometry. A shape of another actor
// is reported and left alone.
void KitActor::releaseShape(NxShape& nxShape)
{
    KitShape& shape = KitShape::From(nxShape);
    for (size_t i = 0; i < m_Shapes.size(); i++)
        if (m_Shapes[i] == &shape)
        {
            m_Shapes.erase(m_Shapes.begin() + (std::ptrdiff_t)i);
            m_NxShapes.erase(m_NxShapes.begin() + (std::ptrdiff_t)i);
            RemoveTrigger(shape);
            RebuildCollision();
            m_Scene.ForgetShape(shape);
            m_Scene.ShapeCountChanged(!m_Dynamic, -1);
            delete &shape;
            return;
        }
    KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::releaseShape: not a shape of this actor");
}

// ---- Pose ----
void KitActor::SetActorTransform(const btTransform& actor, bool teleport)
{
    // A static actor's body may sit on its shape's frame, so its own pose is kept separately.
    if (!m_Dynamic)
        m_StaticPose = actor;
    const btTransform centreOfMass = actor * m_CMassLocal;
    m_Body->setWorldTransform(centreOfMass);
    // A teleport moves the previous pose as well, so that Bullet sees no motion between the two
    // and derives no velocity from the jump.
    if (teleport)
        m_Body->setInterpolationWorldTransform(centreOfMass);
    // Refreshed at once, so that queries made before the next step find the body at its new place.
    if (m_InWorld)
        m_Scene.World()->updateSingleAabb(m_Body);
    SyncTriggerObjects();
    if (IsMoving())
        m_Body->activate(true);
}

void KitActor::setGlobalPose(const NxMat34& pose)
{
    if (!KIT_FINITE(pose, "NxActor::setGlobalPose"))
        return;
    SetActorTransform(ToBt(pose), true);
}

void KitActor::setGlobalPosition(const Vector3f& position)
{
    if (!KIT_FINITE(position, "NxActor::setGlobalPosition"))
        return;
    btTransform actor = ActorTransform();
    actor.setOrigin(ToBt(position));
    SetActorTransform(actor, true);
}

namespace
{
// A rotation that can be normalised: not near zero, and not so large that its squared length
// overflows (normalising it would give zero, and a basis of NaNs).
bool UsableRotation(const Quaternionf& q, const char* operation)
{
    if (!KIT_FINITE(q, operation))
        return false;
    const float length2 = SqrMagnitude(q);
    // Components near 1e-7 fall below the lower bound, with a squared length around 1e-14. A
    // component of 1e20 squares to 1e40, beyond the range of a float, and is caught as infinite.
    if (length2 < 1e-12f || !std::isfinite(length2))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, operation);
        return false;
    }
    return true;
}
} // namespace

void KitActor::setGlobalOrientationQuat(const Quaternionf& orientation)
{
    if (!UsableRotation(orientation, "NxActor::setGlobalOrientationQuat: the rotation is not usable"))
        return;
    btTransform actor = ActorTransform();
    // Any usable length is accepted: (0, 0, 0, 2) normalises to the identity.
    actor.setRotation(ToBt(Normalize(orientation)));
    SetActorTransform(actor, true);
}

NxMat34 KitActor::getGlobalPose() const
{
    return FromBt(ActorTransform());
}

Vector3f KitActor::getGlobalPosition() const
{
    // The inverse mass frame's origin is the actor's origin seen from the body, so transforming
    // that one point is enough and the full actor transform need not be composed.
    if (m_Dynamic && !m_CMassAtOrigin)
        return FromBt(m_Body->getWorldTransform()(m_ActorFromCMass.getOrigin()));
    return FromBt(ActorTransform().getOrigin());
}

Quaternionf KitActor::getGlobalOrientationQuat() const
{
    return FromBt(ActorTransform().getRotation());
}

// Only records the target, as a pose of the mass frame; TakeKinematicTarget applies it. A second
// call before that replaces the target, and the scene is told only for the first.
void KitActor::moveGlobalPose(const NxMat34& pose)
{
    if (!KIT_FINITE(pose, "NxActor::moveGlobalPose"))
        return;
    if (!IsKinematic())
    {
        KIT_ERROR(NXE_INVALID_OPERATION, "NxActor::moveGlobalPose: only kinematic actors move to targets");
        return;
    }
    m_Target = ToBt(pose) * m_CMassLocal;
    if (!m_HasTarget)
        m_Scene.TargetSet(*this);
    m_HasTarget = true;
}

void KitActor::moveGlobalPosition(const Vector3f& position)
{
    if (!KIT_FINITE(position, "NxActor::moveGlobalPosition"))
        return;
    btTransform actor = PendingActorTransform();
    actor.setOrigin(ToBt(position));
    moveGlobalPose(FromBt(actor));
}

void KitActor::moveGlobalOrientationQuat(const Quaternionf& orientation)
{
    if (!UsableRotation(orientation, "NxActor::moveGlobalOrientationQuat: the rotation is not usable"))
        return;
    btTransform actor = PendingActorTransform();
    actor.setRotation(ToBt(Normalize(orientation)));
    moveGlobalPose(FromBt(actor));
}

// Starting from a target that is still waiting lets moveGlobalPosition and
// moveGlobalOrientationQuat be combined: the second call keeps what the first one set instead of
// falling back to the current pose.
btTransform KitActor::PendingActorTransform() const
{
    return m_HasTarget ? m_Target * m_ActorFromCMass : ActorTransform();
}

void KitActor::TakeKinematicTarget()
{
    if (!m_HasTarget)
        return;
    // Cleared before the kinematic check, so a target left from an earlier kinematic state is
    // dropped and cannot be applied later.
    m_HasTarget = false;
    if (!IsKinematic())
        return;
    // Only the current transform moves: Bullet derives the velocity that pushes other
    // bodies from the step between the previous transform and this one.
    m_Body->setWorldTransform(m_Target);
    if (m_InWorld)
        m_Scene.World()->updateSingleAabb(m_Body);
    SyncTriggerObjects();
}

// ---- Flags ----
void KitActor::SetActorFlags(UInt32 flags)
{
    // The exclusive or leaves the bits that differ, so the costly refilter runs only when the
    // collision flag really flips.
    const UInt32 changed = m_ActorFlags ^ flags;
    m_ActorFlags = flags;
    if (changed & NX_AF_DISABLE_COLLISION)
        Refilter();
}

void KitActor::raiseActorFlag(NxActorFlag flag)
{
    SetActorFlags(m_ActorFlags | flag);
}

void KitActor::clearActorFlag(NxActorFlag flag)
{
    SetActorFlags(m_ActorFlags & ~(UInt32)flag);
}

// The new flags are stored first because the functions below read m_BodyFlags or ask
// IsKinematic(). Kinematic comes last, as it rebuilds the collision with the other flags already
// in effect.
void KitActor::SetBodyFlags(UInt32 flags)
{
    const UInt32 changed = m_BodyFlags ^ flags;
    m_BodyFlags = flags;
    if (changed & NX_BF_DISABLE_GRAVITY)
        ApplyGravityFlag();
    if (changed & (NX_BF_FROZEN_ROT | NX_BF_FROZEN_POS))
        ApplyFrozenRotation();
    if (changed & NX_BF_KINEMATIC)
        ApplyKinematicFlag((m_BodyFlags & NX_BF_KINEMATIC) != 0);
}

void KitActor::raiseBodyFlag(NxBodyFlag flag)
{
    if (CanUseBody("NxActor::raiseBodyFlag: the actor is static"))
        SetBodyFlags(m_BodyFlags | flag);
}

void KitActor::clearBodyFlag(NxBodyFlag flag)
{
    if (!CanUseBody("NxActor::clearBodyFlag: the actor is static"))
        return;
    // A solid shape that is not allowed on a moving actor blocks the change. The refusal comes
    // before any flag is altered.
    if ((flag & NX_BF_KINEMATIC) && IsKinematic())
        for (KitShape* shape : m_Shapes)
            if (!shape->IsTrigger() && !shape->AllowedOnMovingActor())
            {
                KIT_ERROR(NXE_INVALID_OPERATION,
                          "NxActor::clearBodyFlag: an actor with a triangle mesh shape must stay kinematic");
                return;
            }
    SetBodyFlags(m_BodyFlags & ~(UInt32)flag);
}

// Both steps are needed: the Bullet flag stops the world from giving the body gravity again, and
// setGravity replaces the value the body already stores.
void KitActor::ApplyGravityFlag()
{
    if (!m_Dynamic)
        return;
    if (m_BodyFlags & NX_BF_DISABLE_GRAVITY)
    {
        m_Body->setFlags(m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    }
    else
    {
        m_Body->setFlags(m_Body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(m_Scene.World()->getGravity());
    }
}

// Bullet's factors scale the velocity that impulses and forces add later, 0 for a frozen axis and
// 1 for a free one. Velocity the body already has is not touched by them, so it is multiplied here
// and a frozen axis stops at once.
void KitActor::ApplyFrozenRotation()
{
    const btVector3 angular((m_BodyFlags & NX_BF_FROZEN_ROT_X) ? 0.0f : 1.0f,
                            (m_BodyFlags & NX_BF_FROZEN_ROT_Y) ? 0.0f : 1.0f,
                            (m_BodyFlags & NX_BF_FROZEN_ROT_Z) ? 0.0f : 1.0f);
    const btVector3 linear((m_BodyFlags & NX_BF_FROZEN_POS_X) ? 0.0f : 1.0f,
                           (m_BodyFlags & NX_BF_FROZEN_POS_Y) ? 0.0f : 1.0f,
                           (m_BodyFlags & NX_BF_FROZEN_POS_Z) ? 0.0f : 1.0f);
    m_Body->setAngularFactor(angular);
    m_Body->setLinearFactor(linear);
    m_Body->setAngularVelocity(m_Body->getAngularVelocity() * angular);
    m_Body->setLinearVelocity(m_Body->getLinearVelocity() * linear);
}

void KitActor::ApplyMassProperties()
{
    if (IsMoving())
    {
        m_Body->setMassProps(m_MassValue, ToBt(m_Inertia));
        m_Body->updateInertiaTensor();
        return;
    }
    // The body becomes immovable for the solver, while m_MassValue and m_Inertia keep the real
    // values for when the actor moves freely again.
    m_Body->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
    // The solver turns a body by its world inverse inertia, which is only worked out here:
    // left as it was, a body made kinematic would still be spun by what touches it.
    m_Body->updateInertiaTensor();
    // Bullet marks every body without mass static; a kinematic body must stay among the
    // bodies the world moves.
    if (IsKinematic())
        m_Body->setCollisionFlags(m_Body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
}

// Bullet's flag, the mass, the activation state and the place in the world must change together.
// m_BodyFlags must already hold the new state, since ApplyMassProperties reads it through
// IsKinematic().
void KitActor::ApplyKinematicFlag(bool kinematic)
{
    int flags = m_Body->getCollisionFlags();
    if (kinematic)
    {
        m_Body->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        m_Body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        ApplyMassProperties();
        m_Body->forceActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
        m_Body->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        m_HasTarget = false;
        ApplyMassProperties();
        // Forced, because Bullet's plain setter does not leave DISABLE_DEACTIVATION. A body left
        // in that state would never fall asleep.
        m_Body->forceActivationState(ACTIVE_TAG);
        m_Body->activate(true);
    }
    // The world keeps kinematic and dynamic bodies apart: insert the body again.
    RebuildCollision();
    m_Scene.MovingActorChanged(*this, !kinematic);
}

// ---- Mass ----

void KitActor::setCMassOffsetLocalPosition(const Vector3f& position)
{
    if (!CanUseBody("NxActor::setCMassOffsetLocalPosition: the actor is static") ||
        !KIT_FINITE(position, "NxActor::setCMassOffsetLocalPosition"))
        return;
    // Only the frame moves: the mass and the three inertia values are kept and now refer to the
    // new centre. The rebuild places the shapes again relative to it.
    btTransform cmass = m_CMassLocal;
    cmass.setOrigin(ToBt(position));
    SetCMassLocal(cmass);
    RebuildCollision();
}

void KitActor::setCMassOffsetLocalOrientation(const Matrix3x3f& orientation)
{
    if (!CanUseBody("NxActor::setCMassOffsetLocalOrientation: the actor is static") ||
        !KIT_FINITE(orientation, "NxActor::setCMassOffsetLocalOrientation"))
        return;
    // The basis gives the axes to which m_Inertia refers, so turning it turns the actor's
    // resistance to rotation, not the actor.
    btTransform cmass = m_CMassLocal;
    cmass.setBasis(ToBt(orientation));
    SetCMassLocal(cmass);
    RebuildCollision();
}

// Leaves the inertia as it is; updateMassFromShapes changes both together. On a kinematic actor
// the value is stored and takes effect when it moves freely again.
void KitActor::setMass(float mass)
{
    if (!CanUseBody("NxActor::setMass: the actor is static") || !KIT_FINITE(mass, "NxActor::setMass"))
        return;
    if (mass <= 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::setMass: the mass must be positive");
        return;
    }
    m_MassValue = mass;
    ApplyMassProperties();
}

void KitActor::setMassSpaceInertiaTensor(const Vector3f& inertia)
{
    if (!CanUseBody("NxActor::setMassSpaceInertiaTensor: the actor is static") ||
        !KIT_FINITE(inertia, "NxActor::setMassSpaceInertiaTensor"))
        return;
    // Zero is allowed: Bullet turns it into a zero inverse, so the body cannot be spun about that
    // axis.
    if (inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::setMassSpaceInertiaTensor: negative inertia");
        return;
    }
    m_Inertia = inertia;
    ApplyMassProperties();
}

bool KitActor::updateMassFromShapes(float density, float totalMass)
{
    if (!CanUseBody("NxActor::updateMassFromShapes: the actor is static") ||
        !KIT_FINITE(density, "NxActor::updateMassFromShapes") || !KIT_FINITE(totalMass, "NxActor::updateMassFromShapes"))
        return false;
    // One of the two must be positive. With both given, the total fixes the sum, and the density
    // only shifts the balance between shapes with a mass of their own and the rest.
    if (density < 0.0f || totalMass < 0.0f || (density == 0.0f && totalMass == 0.0f))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::updateMassFromShapes: needs a density or a total mass");
        return false;
    }

    // Masses of the solid shapes; shapes without volume weigh nothing.
    btAlignedObjectArray<KitShape*> solid;
    btAlignedObjectArray<float> masses;
    float sum = 0.0f;
    for (KitShape* shape : m_Shapes)
    {
        if (shape->IsTrigger() || shape->RayOnly())
            continue;
        // A shape's own mass wins. Otherwise its density is multiplied by the actor's, which
        // counts as 1 when absent: 3 * 2 * a volume of 0.5 gives 3.
        const float mass =
            shape->m_Mass > 0.0f ? shape->m_Mass : shape->m_Density * (density > 0.0f ? density : 1.0f) * shape->Volume();
        solid.push_back(shape);
        masses.push_back(mass);
        sum += mass;
    }
    // Written so that a NaN sum is caught too. With a total mass, only the mass is set, and centre
    // and inertia stay as they were.
    if (!(sum > 0.0f))
    {
        if (totalMass > 0.0f)
        {
            m_MassValue = totalMass;
            ApplyMassProperties();
            return true;
        }
        return false;
    }
    // Masses 1 and 3 with a total of 8 give a scale of 2, so they become 2 and 6 and keep their
    // ratio.
    const float scale = totalMass > 0.0f ? totalMass / sum : 1.0f;
    for (int i = 0; i < masses.size(); i++)
        masses[i] *= scale;
    const float mass = sum * scale;

    btTransform cmass;
    btVector3 inertia;
    if (solid.size() == 1)
    {
        // One shape: its own frame holds the principal axes.
        cmass = ToBt(solid[0]->m_LocalPose);
        solid[0]->Geometry()->calculateLocalInertia(mass, inertia);
    }
    else
    {
        // The centre is the average of the shape origins weighted by mass: 2 at x = 0 and 6 at x =
        // 4 give 24 / 8 = 3.
        btVector3 centre(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < solid.size(); i++)
            centre += ToBt(solid[i]->m_LocalPose.t) * masses[i];
        centre /= mass;
        btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (int i = 0; i < solid.size(); i++)
        {
            btVector3 own;
            solid[i]->Geometry()->calculateLocalInertia(masses[i], own);
            const btMatrix3x3 rotation = ToBt(solid[i]->m_LocalPose.M);
            // The shape's inertia is diagonal in its own axes; R * diagonal * R^T expresses it in
            // the actor's, where the shapes can be summed.
            const btMatrix3x3 local = rotation.scaled(own) * rotation.transpose();
            const btVector3 d = ToBt(solid[i]->m_LocalPose.t) - centre;
            const float d2 = d.length2();
            // The parallel axis theorem, per unit of mass. For the mass of 6 above, d = (1, 0, 0),
            // so the shift is diagonal (0, 1, 1) and adds 6 about y and z, nothing about x.
            const btMatrix3x3 shift(d2 - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(),
                                    d2 - d.y() * d.y(), -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(),
                                    d2 - d.z() * d.z());
            for (int r = 0; r < 3; r++)
                tensor[r] += local[r] + shift[r] * masses[i];
        }
        btMatrix3x3 axes;
        axes.setIdentity();
        // Turns the summed tensor into its principal moments, left on the diagonal, and the axes
        // they belong to. The axes become the mass frame's basis, because Bullet stores inertia as
        // three values in the body's frame.
        tensor.diagonalize(axes, 0.00001f, 20);
        cmass = btTransform(axes, centre);
        inertia = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
    }
    m_MassValue = mass;
    m_Inertia = FromBt(inertia);
    SetCMassLocal(cmass);
    ApplyMassProperties();
    // Skipped while the constructor runs, which adds the body itself once the mass is known.
    if (m_InWorld)
        RebuildCollision();
    return true;
}

// ---- Damping, velocities, sleep settings ----
void KitActor::ApplyDampingForStep(float dt)
{
    if (!m_Dynamic || !(dt > 0.0f))
        return;
    // The kit's damping scales velocities by (1 - damping * dt) per step; Bullet's by
    // (1 - c) ^ dt. The coefficient that gives the same factor for this step length:
    auto coefficient = [dt](float damping) {
        // With a damping of 0.5 and a step of 0.02 the factor is 0.99 and the coefficient 1 -
        // 0.99^50, about 0.395; Bullet's (1 - 0.395)^0.02 gives 0.99 again. Damping that would
        // stop or reverse the body within a step becomes 1, a full stop. The result fits only this
        // step length and must be worked out again for another.
        const float factor = 1.0f - damping * dt;
        return factor <= 0.0f ? 1.0f : 1.0f - std::pow(factor, 1.0f / dt);
    };
    m_Body->setDamping(coefficient(m_LinearDamping), coefficient(m_AngularDamping));
}

void KitActor::setLinearDamping(float damping)
{
    if (!CanUseBody("NxActor::setLinearDamping: the actor is static") ||
        !KIT_FINITE(damping, "NxActor::setLinearDamping"))
        return;
    // Kept in the kit's own measure, not Bullet's, so that it can be converted for other step
    // lengths and saved unchanged.
    m_LinearDamping = damping < 0.0f ? 0.0f : damping;
    ApplyDampingForStep(m_Scene.StepLength() > 0.0f ? m_Scene.StepLength() : 0.02f);
}

void KitActor::setAngularDamping(float damping)
{
    if (!CanUseBody("NxActor::setAngularDamping: the actor is static") ||
        !KIT_FINITE(damping, "NxActor::setAngularDamping"))
        return;
    m_AngularDamping = damping < 0.0f ? 0.0f : damping;
    ApplyDampingForStep(m_Scene.StepLength() > 0.0f ? m_Scene.StepLength() : 0.02f);
}

void KitActor::setLinearVelocity(const Vector3f& velocity)
{
    if (!CanUseBody("NxActor::setLinearVelocity: the actor is static") ||
        !KIT_FINITE(velocity, "NxActor::setLinearVelocity"))
        return;
    // Multiplied by the factor because Bullet's setter ignores it and would let a frozen axis
    // move.
    m_Body->setLinearVelocity(ToBt(velocity) * m_Body->getLinearFactor());
    // Setting a zero velocity does not wake a sleeping body.
    if (IsMoving() && !(velocity == Vector3f::zero))
        m_Body->activate(true);
}

Vector3f KitActor::getLinearVelocity() const
{
    return m_Dynamic ? FromBt(m_Body->getLinearVelocity()) : Vector3f::zero;
}

void KitActor::setAngularVelocity(const Vector3f& velocity)
{
    if (!CanUseBody("NxActor::setAngularVelocity: the actor is static") ||
        !KIT_FINITE(velocity, "NxActor::setAngularVelocity"))
        return;
    m_Body->setAngularVelocity(ToBt(velocity) * m_Body->getAngularFactor());
    if (IsMoving() && !(velocity == Vector3f::zero))
        m_Body->activate(true);
}

Vector3f KitActor::getAngularVelocity() const
{
    return m_Dynamic ? FromBt(m_Body->getAngularVelocity()) : Vector3f::zero;
}

// Linear velocity plus spin crossed with the lever, measured from the centre of mass and not the
// actor's origin: a spin of (0, 0, 2) at a lever of (1, 0, 0) adds (0, 2, 0). Static actors and
// non-finite points give zero without an error.
Vector3f KitActor::getPointVelocity(const Vector3f& worldPoint) const
{
    if (!m_Dynamic || !NxIsFinite(worldPoint))
        return Vector3f::zero;
    return FromBt(m_Body->getVelocityInLocalPoint(ToBt(worldPoint) - m_Body->getWorldTransform().getOrigin()));
}

Vector3f KitActor::getLocalPointVelocity(const Vector3f& localPoint) const
{
    if (!NxIsFinite(localPoint))
        return Vector3f::zero;
    return getPointVelocity(FromBt(ActorTransform() * ToBt(localPoint)));
}

void KitActor::setMaxAngularVelocity(float maxAngularVelocity)
{
    if (!CanUseBody("NxActor::setMaxAngularVelocity: the actor is static") ||
        !KIT_FINITE(maxAngularVelocity, "NxActor::setMaxAngularVelocity"))
        return;
    m_MaxAngularVelocity = maxAngularVelocity;
}

// A negative stored value means that the actor follows the SDK's parameter, which is looked up on
// each call.
float KitActor::getMaxAngularVelocity() const
{
    return m_MaxAngularVelocity >= 0.0f ? m_MaxAngularVelocity
                                        : m_Scene.SDK().getParameter(NX_MAX_ANGULAR_VELOCITY);
}

void KitActor::setSleepLinearVelocity(float threshold)
{
    if (!CanUseBody("NxActor::setSleepLinearVelocity: the actor is static") ||
        !KIT_FINITE(threshold, "NxActor::setSleepLinearVelocity"))
        return;
    m_SleepLinearVelocity = threshold;
    ApplySleepThresholds();
}

float KitActor::getSleepLinearVelocity() const
{
    // The SDK parameter is a squared speed while the actor's own threshold is not, hence the root:
    // 0.04 stands for 0.2.
    return m_SleepLinearVelocity >= 0.0f
               ? m_SleepLinearVelocity
               : std::sqrt(m_Scene.SDK().getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED));
}

void KitActor::setSleepAngularVelocity(float threshold)
{
    if (!CanUseBody("NxActor::setSleepAngularVelocity: the actor is static") ||
        !KIT_FINITE(threshold, "NxActor::setSleepAngularVelocity"))
        return;
    m_SleepAngularVelocity = threshold;
    ApplySleepThresholds();
}

float KitActor::getSleepAngularVelocity() const
{
    return m_SleepAngularVelocity >= 0.0f
               ? m_SleepAngularVelocity
               : std::sqrt(m_Scene.SDK().getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED));
}

// Bullet keeps its own copy, so a changed SDK default reaches the body only when this runs again.
void KitActor::ApplySleepThresholds()
{
    if (m_Dynamic)
        m_Body->setSleepingThresholds(getSleepLinearVelocity(), getSleepAngularVelocity());
}

void KitActor::ClampAngularVelocity()
{
    const float limit = getMaxAngularVelocity();
    const btVector3 w = m_Body->getAngularVelocity();
    const float w2 = w.length2();
    // Shortens the spin but keeps its axis: a limit of 7 and a spin of 14 give a factor of 0.5.
    // The root cannot be zero, as w2 is above a square here.
    if (w2 > limit * limit)
        m_Body->setAngularVelocity(w * (limit / std::sqrt(w2)));
}

void KitActor::setSolverIterationCount(UInt32 count)
{
    if (!CanUseBody("NxActor::setSolverIterationCount: the actor is static"))
        return;
    if (count < 1 || count > 255)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::setSolverIterationCount: the count must be 1..255");
        return;
    }
    // Called before the assignment, since the scene needs the old count along with the new one.
    m_Scene.SolverIterationsChanged(m_SolverIterations, count);
    m_SolverIterations = count;
}

// ---- Forces ----
void KitActor::AddForceInternal(const btVector3& force, NxForceMode mode, bool wakeup)
{
    // Forces on static and kinematic actors are dropped without an error, and the actor is not
    // woken.
    if (!IsMoving())
        return;
    const float dt = m_Scene.StepLength() > 0.0f ? m_Scene.StepLength() : 0.02f;
    switch (mode)
    {
    case NX_FORCE:
        m_Body->applyCentralForce(force);
        break;
    case NX_IMPULSE:
        m_Body->applyCentralImpulse(force);
        break;
    case NX_VELOCITY_CHANGE:
        m_Body->setLinearVelocity(m_Body->getLinearVelocity() + force * m_Body->getLinearFactor());
        break;
    case NX_SMOOTH_IMPULSE:
        // A force acts over the whole next step, so dividing by its length adds up to the same
        // impulse: 3 at a step of 0.02 becomes 150, and 150 * 0.02 is 3.
        m_Body->applyCentralForce(force / dt);
        break;
    case NX_SMOOTH_VELOCITY_CHANGE:
        m_Body->applyCentralForce(ScaledByMass(force, m_MassValue) / dt);
        break;
    case NX_ACCELERATION:
        m_Body->applyCentralForce(ScaledByMass(force, m_MassValue));
        break;
    default:
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::addForce: unknown force mode");
        return;
    }
    if (wakeup)
        m_Body->activate(true);
}

void KitActor::AddTorqueInternal(const btVector3& torque, NxForceMode mode, bool wakeup)
{
    if (!IsMoving())
        return;
    const float dt = m_Scene.StepLength() > 0.0f ? m_Scene.StepLength() : 0.02f;
    // The world inertia tensor applied to the torque: R * I * R^T * torque.
    auto throughInertia = [this](const btVector3& v) {
        // Turns the vector into the body's principal axes, multiplies by the moments there and
        // turns it back, because m_Inertia is diagonal only in that frame.
        const btMatrix3x3& r = m_Body->getWorldTransform().getBasis();
        return r * (ToBt(m_Inertia) * (r.transpose() * v));
    };
    switch (mode)
    {
    case NX_FORCE:
        m_Body->applyTorque(torque);
        break;
    case NX_IMPULSE:
        m_Body->applyTorqueImpulse(torque);
        break;
    case NX_VELOCITY_CHANGE:
        m_Body->setAngularVelocity(m_Body->getAngularVelocity() + torque * m_Body->getAngularFactor());
        break;
    case NX_SMOOTH_IMPULSE:
        m_Body->applyTorque(torque / dt);
        break;
    case NX_SMOOTH_VELOCITY_CHANGE:
        m_Body->applyTorque(throughInertia(torque) / dt);
        break;
    case NX_ACCELERATION:
        m_Body->applyTorque(throughInertia(torque));
        break;
    default:
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::addTorque: unknown force mode");
        return;
    }
    if (wakeup)
        m_Body->activate(true);
}

void KitActor::addForce(const Vector3f& force, NxForceMode mode, bool wakeup)
{
    if (CanUseBody("NxActor::addForce: the actor is static") && KIT_FINITE(force, "NxActor::addForce"))
        AddForceInternal(ToBt(force), mode, wakeup);
}

// Only the direction is turned, by the actor's axes and not the mass frame's. The force still acts
// at the centre of mass and causes no spin.
void KitActor::addLocalForce(const Vector3f& force, NxForceMode mode, bool wakeup)
{
    if (CanUseBody("NxActor::addLocalForce: the actor is static") && KIT_FINITE(force, "NxActor::addLocalForce"))
        AddForceInternal(ActorTransform().getBasis() * ToBt(force), mode, wakeup);
}

void KitActor::addTorque(const Vector3f& torque, NxForceMode mode, bool wakeup)
{
    if (CanUseBody("NxActor::addTorque: the actor is static") && KIT_FINITE(torque, "NxActor::addTorque"))
        AddTorqueInternal(ToBt(torque), mode, wakeup);
}

void KitActor::addLocalTorque(const Vector3f& torque, NxForceMode mode, bool wakeup)
{
    if (CanUseBody("NxActor::addLocalTorque: the actor is static") && KIT_FINITE(torque, "NxActor::addLocalTorque"))
        AddTorqueInternal(ActorTransform().getBasis() * ToBt(torque), mode, wakeup);
}

void KitActor::addForceAtPos(const Vector3f& force, const Vector3f& worldPosition, NxForceMode mode, bool wakeup)
{
    if (!CanUseBody("NxActor::addForceAtPos: the actor is static") || !KIT_FINITE(force, "NxActor::addForceAtPos") ||
        !KIT_FINITE(worldPosition, "NxActor::addForceAtPos") || !IsMoving())
        return;
    const float dt = m_Scene.StepLength() > 0.0f ? m_Scene.StepLength() : 0.02f;
    // Measured from the centre of mass in world axes, as Bullet expects; the torque is this lever
    // crossed with the force.
    const btVector3 lever = ToBt(worldPosition) - m_Body->getWorldTransform().getOrigin();
    btVector3 f = ToBt(force);
    // Every mode becomes a force or an impulse at the point.
    bool impulse = false;
    switch (mode)
    {
    case NX_FORCE:
        break;
    case NX_IMPULSE:
        impulse = true;
        break;
    case NX_VELOCITY_CHANGE:
        // The centre of mass gains exactly the given velocity: a change of 2 on a mass of 5 is an
        // impulse of 10. The spin added on top depends on the lever and the inertia.
        f = ScaledByMass(f, m_MassValue);
        impulse = true;
        break;
    case NX_SMOOTH_IMPULSE:
        f /= dt;
        break;
    case NX_SMOOTH_VELOCITY_CHANGE:
        f = ScaledByMass(f, m_MassValue) / dt;
        break;
    case NX_ACCELERATION:
        f = ScaledByMass(f, m_MassValue);
        break;
    default:
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxActor::addForceAtPos: unknown force mode");
        return;
    }
    if (impulse)
        m_Body->applyImpulse(f, lever);
    else
        m_Body->applyForce(f, lever);
    if (wakeup)
        m_Body->activate(true);
}

// ---- Sleep ----
void KitActor::wakeUp(float wakeCounterValue)
{
    if (!IsMoving() || !KIT_FINITE(wakeCounterValue, "NxActor::wakeUp"))
        return;
    // Must come before the count is set, since activating the body resets it to zero.
    m_Body->activate(true);
    // Bullet counts the time spent slow up to gDeactivationTime: start the count so much
    // below it that the body stays awake for the counter.
    const float start = gDeactivationTime - wakeCounterValue;
    // With gDeactivationTime at 2, a counter of 0.4 starts the count at 1.6 and leaves 0.4
    // seconds. Larger counters than gDeactivationTime are cut to it, as the count does not start
    // below zero.
    m_Body->setDeactivationTime(start > 0.0f ? start : 0.0f);
}

// Velocities and gathered forces are cleared, so that the body does not resume old motion when
// something wakes it.
void KitActor::putToSleep()
{
    if (!IsMoving())
        return;
    m_Body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
    m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    m_Body->clearForces();
    m_Body->forceActivationState(ISLAND_SLEEPING);
}

void KitActor::setGroup(NxActorGroup group)
{
    m_Scene.CountActorGroup(m_Group, -1);
    m_Scene.CountActorGroup(group, 1);
    m_Group = group;
}

// Static and kinematic actors report false, though they may be at rest.
bool KitActor::isSleeping() const
{
    return IsMoving() && m_Body->getActivationState() == ISLAND_SLEEPING;
}

// Writes the stored settings, not the resolved ones, so a negative limit or threshold stays
// negative and an actor made from the result still follows the SDK defaults. The remaining wake
// time is not read: an awake body gets the full interval. False for a static actor, with desc
// untouched.
bool KitActor::saveBodyToDesc(NxBodyDesc& desc) const
{
    if (!m_Dynamic)
        return false;
    desc.massLocalPose = FromBt(m_CMassLocal);
    desc.massSpaceInertia = m_Inertia;
    desc.mass = m_MassValue;
    desc.linearVelocity = getLinearVelocity();
    desc.angularVelocity = getAngularVelocity();
    desc.wakeUpCounter = isSleeping() ? 0.0f : NX_SLEEP_INTERVAL;
    desc.linearDamping = m_LinearDamping;
    desc.angularDamping = m_AngularDamping;
    desc.maxAngularVelocity = m_MaxAngularVelocity;
    desc.flags = m_BodyFlags;
    desc.sleepLinearVelocity = m_SleepLinearVelocity;
    desc.sleepAngularVelocity = m_SleepAngularVelocity;
    desc.solverIterationCount = m_SolverIterations;
    return true;
}

void KitActor::UnbindJoints()
{
    // Ends only if Unbind takes the joint out of m_Joints. The last entry is fetched anew each
    // time because the list changes during the loop.
    while (!m_Joints.empty())
        m_Joints.back()->Unbind();
}

void KitActor::RemoveJoint(KitJoint* joint)
{
    for (size_t i = 0; i < m_Joints.size(); i++)
        if (m_Joints[i] == joint)
        {
            // The last joint fills the gap, so removal moves one entry and the order of the joints
            // is not kept. An unknown joint changes nothing.
            m_Joints[i] = m_Joints.back();
            m_Joints.pop_back();
            return;
        }
}
} // namespace physkit
