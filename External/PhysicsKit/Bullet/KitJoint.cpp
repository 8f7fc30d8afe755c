// Joints: a Bullet constraint between two actors (or an actor and the world) with break
// limits read from the constraint's feedback after each step.
#include <cmath>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// The joint frame in an actor's frame (or the world's): x the normal, z the axis.
btTransform JointFrame(const Vector3f& anchor, const Vector3f& axis, const Vector3f& normal)
{
    btVector3 z = ToBt(axis);
    // An axis of zero length cannot be normalized, so z stands in before the division.
    if (z.fuzzyZero())
        z = btVector3(0.0f, 0.0f, 1.0f);
    z.normalize();
    // Taking away the normal's part along z makes x perpendicular to the axis, so the caller's
    // normal need not be. Axis (0, 0, 2) with normal (1, 0, 1) gives z = (0, 0, 1) and x = (1, 0,
    // 0).
    btVector3 x = ToBt(normal) - z * z.dot(ToBt(normal));
    // A normal that is zero or parallel to the axis leaves nothing to normalize; btPlaneSpace1
    // then picks a direction perpendicular to z.
    if (x.fuzzyZero())
    {
        btVector3 unused;
        btPlaneSpace1(z, x, unused);
    }
    x.normalize();
    const btVector3 y = z.cross(x);
    // btMatrix3x3 takes its values row by row, so this order puts x, y and z in the columns.
    // getAngle, getVelocity and Drive rely on column 0 being the normal and column 2 the axis.
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(anchor));
}

// The six-degrees-of-freedom frame: x the axis (twist), y the normal (swing 1), z the third.
btTransform SixDofFrame(const Vector3f& anchor, const Vector3f& axis, const Vector3f& normal)
{
    // The hinge frame's columns are only reordered: its z becomes x and its x becomes y. The cross
    // product then yields the hinge's y, so the basis stays right-handed, and the fallbacks for a
    // bad axis or normal carry over.
    const btTransform hinge = JointFrame(anchor, axis, normal);
    const btMatrix3x3& b = hinge.getBasis();
    const btVector3 x = b.getColumn(2);
    const btVector3 y = b.getColumn(0);
    const btVector3 z = x.cross(y);
    return btTransform(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), hinge.getOrigin());
}

// Bullet's 6-DOF spring constraint reads its angles as x, y, z Euler angles (in that order).
btVector3 EulerXYZ(const Quaternionf& q)
{
    // In a rotation composed as X * Y * Z, element [0][2] is sin(y), and the other elements used
    // share a factor cos(y) that cancels inside atan2. A quarter turn about z has m[0][1] = -1 and
    // m[0][0] = 0, so the last angle is atan2(1, 0) = pi/2.
    const btMatrix3x3 m(ToBt(q));
    // Rounding can carry the element slightly past 1, where the arc sine has no value.
    const btScalar sy = btClamped(m[0][2], btScalar(-1), btScalar(1));
    return btVector3(btAtan2(-m[1][2], m[2][2]), btAsin(sy), btAtan2(-m[0][1], m[0][0]));
}

// The largest force Bullet is given: beyond it the solver's sums overflow.
const float kLargeForce = 1e30f;

// Replaces infinities by the large force of the same sign. A NaN fails the comparison with zero
// and so becomes the positive one; finite values pass unchanged.
float Finite(float f)
{
    return std::isfinite(f) ? f : (f < 0.0f ? -kLargeForce : kLargeForce);
}

// Tells Build whether a six-degrees-of-freedom joint can be a plain fixed constraint: no axis may
// move and no drive may be set.
bool AllLocked(const NxD6JointDesc& d)
{
    const NxD6JointMotion motions[] = {d.xMotion, d.yMotion, d.zMotion, d.swing1Motion, d.swing2Motion, d.twistMotion};
    for (NxD6JointMotion m : motions)
        if (m != NX_D6JOINT_MOTION_LOCKED)
            return false;
    // One active drive is enough to keep the configurable constraint, even when every axis is
    // locked.
    const NxJointDriveDesc* drives[] = {&d.xDrive, &d.yDrive, &d.zDrive, &d.swingDrive, &d.twistDrive, &d.slerpDrive};
    for (const NxJointDriveDesc* drive : drives)
        if (drive->driveType != 0)
            return false;
    return true;
}
} // namespace

// Copies the descriptor and registers the joint with its actors, but makes no Bullet constraint;
// that is left to Build. A null actor stands for the world, and its anchor, axis and normal are
// then world values.
KitJoint::KitJoint(KitScene& scene, const NxJointDesc& desc) : m_Scene(scene), m_Type(desc.type)
{
    for (int i = 0; i < 2; i++)
    {
        m_Actor[i] = desc.actor[i] != nullptr ? &KitActor::From(*desc.actor[i]) : nullptr;
        m_LocalAnchor[i] = desc.localAnchor[i];
        m_LocalAxis[i] = desc.localAxis[i];
        m_LocalNormal[i] = desc.localNormal[i];
        if (m_Actor[i] != nullptr)
            m_Actor[i]->AddJoint(this);
    }
    m_MaxForce = desc.maxForce;
    m_MaxTorque = desc.maxTorque;
    userData = desc.userData;
    CopyKind(desc);
}

// The casts are valid only because m_Type equals desc.type: the constructor copies the type from
// the descriptor, and loadFromDesc refuses a different one. A fixed joint has no settings of its
// own to copy.
void KitJoint::CopyKind(const NxJointDesc& desc)
{
    if (m_Type == NX_JOINT_REVOLUTE)
        m_Revolute = static_cast<const NxRevoluteJointDesc&>(desc);
    else if (m_Type == NX_JOINT_D6)
        m_D6 = static_cast<const NxD6JointDesc&>(desc);
    else if (m_Type == NX_JOINT_DISTANCE)
        m_Distance = static_cast<const NxDistanceJointDesc&>(desc);
}

KitJoint::~KitJoint()
{
    // The constraint goes first, while the actors are still known, because RemoveConstraint wakes
    // them. Leaving the actors' lists afterwards keeps them from holding a pointer to a deleted
    // joint.
    RemoveConstraint();
    for (KitActor* actor : m_Actor)
        if (actor != nullptr)
            actor->RemoveJoint(this);
}

NxScene& KitJoint::getScene() const
{
    return m_Scene;
}

void KitJoint::getActors(NxActor** actor0, NxActor** actor1) const
{
    if (actor0 != nullptr)
        *actor0 = m_Actor[0];
    if (actor1 != nullptr)
        *actor1 = m_Actor[1];
}

void KitJoint::RemoveConstraint()
{
    if (m_Constraint == nullptr)
        return;
    // The world keeps a raw pointer to the constraint, so it must let go before the delete.
    // Clearing m_Constraint makes a second call do nothing, which Build, Unbind and the destructor
    // rely on.
    m_Scene.World()->removeConstraint(m_Constraint);
    delete m_Constraint;
    m_Constraint = nullptr;
    // What the joint held may have fallen asleep there: it moves on its own again.
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
}

// Gives one side's joint frame in world space, following the actor as it moves. Both sides use the
// column order of the joint's type, so code that reads columns must know which type it has.
btTransform KitJoint::WorldJointFrame(int side) const
{
    const btTransform local = m_Type == NX_JOINT_D6
                                  ? SixDofFrame(m_LocalAnchor[side], m_LocalAxis[side], m_LocalNormal[side])
                                  : JointFrame(m_LocalAnchor[side], m_LocalAxis[side], m_LocalNormal[side]);
    return m_Actor[side] != nullptr ? m_Actor[side]->ActorTransform() * local : local;
}

bool KitJoint::Build()
{
    // Build also serves to rebuild, so an old constraint is dropped before a new one is made.
    RemoveConstraint();
    KitActor* a = m_Actor[0];
    KitActor* b = m_Actor[1];
    // At least one side must be dynamic, since otherwise nothing could be moved by the joint. The
    // joint then stays unbound but keeps its settings, and a later loadFromDesc can bind it to
    // other actors.
    if (!(a != nullptr && a->isDynamic()) && !(b != nullptr && b->isDynamic()))
    {
        m_State = NX_JS_UNBOUND;
        return false;
    }
    // Bullet constraints need two bodies, so the scene's anchor body takes the place of a missing
    // actor.
    btRigidBody& bodyA = a != nullptr ? *a->Body() : m_Scene.WorldAnchor();
    btRigidBody& bodyB = b != nullptr ? *b->Body() : m_Scene.WorldAnchor();
    // Bullet's frames are in the bodies' centre-of-mass frames; the world's is the world.
    const btTransform frameA = bodyA.getWorldTransform().inverse() * WorldJointFrame(0);
    // The fixed case derives frameB from side 0, so the two frames coincide at this moment and the
    // joint starts with no error to correct. The second side's anchor and axes play no part. For
    // example, with unrotated bodies centred at x = 0 and x = 5 and a joint origin at x = 2, the
    // frame origins are at 2 and -3.
    if (m_Type == NX_JOINT_FIXED)
    {
        // A fixed joint holds the bodies as they are now.
        const btTransform frameB = bodyB.getWorldTransform().inverse() * bodyA.getWorldTransform() * frameA;
        m_Constraint = new btFixedConstraint(bodyA, bodyB, frameA, frameB);
    }
    else if (m_Type != NX_JOINT_DISTANCE)
    {
        // The other kinds hold the two frames they were given together, so that a joint
        // reloaded after its bodies moved pulls them back into the pose it was made in.
        const btTransform frameB = bodyB.getWorldTransform().inverse() * WorldJointFrame(1);
        // A distance joint never gets here: its m_Constraint stays null, and Drive applies its
        // spring as impulses instead.
        if (m_Type == NX_JOINT_REVOLUTE)
        {
            m_Constraint = new btHingeConstraint(bodyA, bodyB, frameA, frameB, true);
            ConfigureHinge();
        }
        else if (AllLocked(m_D6))
            m_Constraint = new btFixedConstraint(bodyA, bodyB, frameA, frameB);
        else
        {
            // RO_XYZ is the angle order that EulerXYZ computes and ConfigureSixDof assumes;
            // changing one means changing all three.
            m_Constraint = new btGeneric6DofSpring2Constraint(bodyA, bodyB, frameA, frameB, RO_XYZ);
            ConfigureSixDof();
        }
    }
    if (m_Constraint != nullptr)
    {
        // The solver writes the loads through this pointer, and BreakingForce reads them from
        // m_Feedback. The member must therefore outlive the constraint, which it does because the
        // destructor deletes the constraint first.
        m_Constraint->setJointFeedback(&m_Feedback);
        m_Constraint->enableFeedback(true);
        // The second argument turns off collisions between the two linked bodies, which often
        // overlap at the joint.
        m_Scene.World()->addConstraint(m_Constraint, true);
    }
    // A spring load measured before the rebuild must not count against the break limit.
    m_SpringForce = 0.0f;
    m_State = NX_JS_SIMULATING;
    // RemoveConstraint wakes the actors only when there was a constraint to remove, so a first
    // build needs its own wake-up for the joint to act on resting bodies.
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
    return true;
}

// Writes limits and motor to the live hinge, from Build and again from the setters, so every
// setting is also switched off when its flag is clear. Negating the limits swaps their order: low
// -0.5 and high 1.0 become -1.0 and 0.5. A low limit above the high one, as in (1, -1), tells
// Bullet that the hinge turns freely.
void KitJoint::ConfigureHinge()
{
    btHingeConstraint* hinge = static_cast<btHingeConstraint*>(m_Constraint);
    const NxRevoluteJointDesc& d = m_Revolute;
    // Bullet measures its hinge angle, and drives its motor, the other way round from the kit.
    if ((d.flags & NX_RJF_LIMIT_ENABLED) != 0 && d.limit.low.value <= d.limit.high.value)
        hinge->setLimit(-d.limit.high.value, -d.limit.low.value);
    else
        hinge->setLimit(1.0f, -1.0f);
    // Bullet bounds the motor by impulse, not force: a maximum of 100 with a step of 0.02 allows
    // 2. Drive sets this bound again from the dt it is given.
    if ((d.flags & NX_RJF_MOTOR_ENABLED) != 0)
        hinge->enableAngularMotor(true, -Finite(d.motor.velTarget), Finite(d.motor.maxForce) * m_Scene.StepLength());
    else
        hinge->enableMotor(false);
}

// Indices 0 to 2 are the linear axes, 3 is the twist about x, 4 is swing 1 about y and 5 is swing
// 2 about z, matching the axes of SixDofFrame. Build calls this on a newly made constraint.
void KitJoint::ConfigureSixDof()
{
    btGeneric6DofSpring2Constraint* six = static_cast<btGeneric6DofSpring2Constraint*>(m_Constraint);
    const NxD6JointDesc& d = m_D6;
    const float halfPi = SIMD_HALF_PI - 0.01f;
    // Bullet reads equal limits as a locked axis and a lower limit above the upper as a free one,
    // hence (0, 0) and (1, -1). Only limited axes take a restitution, held between 0 and 1.
    auto limit = [six](int index, NxD6JointMotion motion, float low, float high, const NxJointLimitSoftDesc& soft)
    {
        if (motion == NX_D6JOINT_MOTION_LOCKED)
            six->setLimit(index, 0.0f, 0.0f);
        else if (motion == NX_D6JOINT_MOTION_FREE)
            six->setLimit(index, 1.0f, -1.0f);
        else
        {
            six->setLimit(index, low, high);
            six->setBounce(index, btClamped(soft.restitution, 0.0f, 1.0f));
        }
    };
    const float linear = std::fabs(d.linearLimit.value);
    limit(0, d.xMotion, -linear, linear, d.linearLimit);
    limit(1, d.yMotion, -linear, linear, d.linearLimit);
    limit(2, d.zMotion, -linear, linear, d.linearLimit);
    // Twist limits given the wrong way round would read as a free axis, so they are put in order
    // first: 0.8 and -0.3 become -0.3 to 0.8. The restitution is taken from whichever limit ends
    // up lower.
    const bool twistInOrder = d.twistLimit.low.value <= d.twistLimit.high.value;
    const NxJointLimitSoftDesc& twistLow = twistInOrder ? d.twistLimit.low : d.twistLimit.high;
    const NxJointLimitSoftDesc& twistHigh = twistInOrder ? d.twistLimit.high : d.twistLimit.low;
    limit(3, d.twistMotion, twistLow.value, twistHigh.value, twistLow);
    // Swing 1 is the middle Euler angle, which spans only a quarter turn either way and loses its
    // meaning at the ends. A limit of 2.0 is therefore cut to about 1.56.
    const float swing1 = btMin(std::fabs(d.swing1Limit.value), halfPi);
    limit(4, d.swing1Motion, -swing1, swing1, d.swing1Limit);
    const float swing2 = std::fabs(d.swing2Limit.value);
    limit(5, d.swing2Motion, -swing2, swing2, d.swing2Limit);

    const bool slerp = (d.flags & NX_D6JOINT_SLERP_DRIVE) != 0;
    // The slerp drive replaces the twist drive and both swing drives together; the linear drives
    // are unaffected.
    const NxJointDriveDesc* drives[6] = {&d.xDrive,
                                         &d.yDrive,
                                         &d.zDrive,
                                         slerp ? &d.slerpDrive : &d.twistDrive,
                                         slerp ? &d.slerpDrive : &d.swingDrive,
                                         slerp ? &d.slerpDrive : &d.swingDrive};
    for (int i = 0; i < 6; i++)
    {
        const NxJointDriveDesc& drive = *drives[i];
        // The two bits are independent: a position drive becomes a spring towards the equilibrium
        // point, a velocity drive a motor, and an axis with both bits gets both.
        const bool position = (drive.driveType & NX_D6JOINT_DRIVE_POSITION) != 0;
        const bool velocity = (drive.driveType & NX_D6JOINT_DRIVE_VELOCITY) != 0;
        six->enableSpring(i, position);
        if (position)
        {
            six->setStiffness(i, Finite(drive.spring));
            six->setDamping(i, Finite(drive.damping));
        }
        six->enableMotor(i, velocity);
        if (velocity)
            six->setMaxMotorForce(i, Finite(drive.forceLimit));
    }
    ApplyDriveTargets();
}

// Copies the stored targets to the constraint, if there is one. A target set while the joint has
// no constraint waits in m_D6 until Build reaches this through ConfigureSixDof.
void KitJoint::ApplyDriveTargets()
{
    if (m_Type != NX_JOINT_D6 || m_Constraint == nullptr || m_Constraint->getConstraintType() != D6_SPRING_2_CONSTRAINT_TYPE)
        return;
    btGeneric6DofSpring2Constraint* six = static_cast<btGeneric6DofSpring2Constraint*>(m_Constraint);
    // The orientation is inverted before it is split into angles, because negating the three Euler
    // angles does not in general give the inverse rotation. Positions and velocities only change
    // sign: a drive position of 0.5 becomes an equilibrium point of -0.5.
    const NxD6JointDesc& d = m_D6;
    // The targets are the first actor's frame relative to the second's; Bullet measures the
    // second relative to the first.
    const btVector3 angles = EulerXYZ(Conjugate(d.driveOrientation));
    for (int i = 0; i < 3; i++)
    {
        six->setEquilibriumPoint(i, -ToBt(d.drivePosition)[i]);
        six->setTargetVelocity(i, -ToBt(d.driveLinearVelocity)[i]);
        six->setEquilibriumPoint(3 + i, angles[i]);
        six->setTargetVelocity(3 + i, -ToBt(d.driveAngularVelocity)[i]);
    }
}

// Applies what the Bullet constraints do not do by themselves over one step of dt: the
// free-spinning motor, the hinge spring and the distance spring. Six-degrees-of-freedom and fixed
// joints need nothing here.
void KitJoint::Drive(float dt)
{
    if (m_Type == NX_JOINT_REVOLUTE && m_Constraint != nullptr)
    {
        btHingeConstraint* hinge = static_cast<btHingeConstraint*>(m_Constraint);
        const NxRevoluteJointDesc& d = m_Revolute;
        if ((d.flags & NX_RJF_MOTOR_ENABLED) != 0)
        {
            // A free-spinning motor lets go of a joint that turns faster than its target.
            const float velocity = getVelocity();
            // Beyond is judged in the target's own direction: with a target of 5, a speed of 6 is
            // beyond it, and with -5, a speed of -6 is. Without freeSpin the motor stays on and
            // brakes the joint back to its target.
            const float target = d.motor.velTarget;
            const bool beyond = target >= 0.0f ? velocity > target : velocity < target;
            hinge->enableMotor(!(d.motor.freeSpin && beyond));
            hinge->setMaxMotorImpulse(Finite(d.motor.maxForce) * dt);
        }
        if ((d.flags & NX_RJF_SPRING_ENABLED) != 0)
        {
            // The spring pulls towards its target angle and the damper resists the relative spin.
            // Spring 10, target 0.5, angle 0.2, damper 1 and velocity 2 give 3 - 2 = 1.
            const float torque = d.spring.spring * (d.spring.targetValue - getAngle()) - d.spring.damper * getVelocity();
            const btVector3 axis = WorldJointFrame(0).getBasis().getColumn(2) * (torque * dt);
            // A torque that is not finite would spread into the bodies' velocities, so it is
            // dropped for this step.
            if (std::isfinite(torque))
            {
                m_Constraint->getRigidBodyA().applyTorqueImpulse(axis);
                m_Constraint->getRigidBodyB().applyTorqueImpulse(-axis);
                m_Constraint->getRigidBodyA().activate();
            }
        }
        return;
    }
    if (m_Type != NX_JOINT_DISTANCE)
        return;
    // Cleared before the early returns, so that a slack spring reports no load to BreakingForce.
    m_SpringForce = 0.0f;
    const NxDistanceJointDesc& d = m_Distance;
    if ((d.flags & NX_DJF_SPRING_ENABLED) == 0)
        return;
    const btVector3 anchorA = WorldJointFrame(0).getOrigin();
    const btVector3 anchorB = WorldJointFrame(1).getOrigin();
    btVector3 dir = anchorA - anchorB;
    const float distance = dir.length();
    // The excess is signed: positive beyond the maximum, negative below the minimum, zero in
    // between. A distance of 5 with a maximum of 3 gives 2; a distance of 1 with a minimum of 2
    // gives -1.
    float excess = 0.0f;
    if ((d.flags & NX_DJF_MAX_DISTANCE_ENABLED) != 0 && distance > d.maxDistance)
        excess = distance - d.maxDistance;
    else if ((d.flags & NX_DJF_MIN_DISTANCE_ENABLED) != 0 && distance < d.minDistance)
        excess = distance - d.minDistance;
    // Anchors that coincide give no direction to push along, and dividing by their distance would
    // fail.
    if (excess == 0.0f || distance < 1e-6f)
        return;
    dir /= distance;
    btRigidBody* bodies[2] = {m_Actor[0] != nullptr ? m_Actor[0]->Body() : nullptr,
                              m_Actor[1] != nullptr ? m_Actor[1]->Body() : nullptr};
    const btVector3 anchors[2] = {anchorA, anchorB};
    // The speed of the first anchor away from the second along dir, positive while they separate.
    // A side without an actor adds nothing, as the world stands still.
    float closing = 0.0f;
    for (int i = 0; i < 2; i++)
        if (bodies[i] != nullptr)
        {
            const btVector3 relative = anchors[i] - bodies[i]->getCenterOfMassPosition();
            closing += (i == 0 ? 1.0f : -1.0f) * bodies[i]->getVelocityInLocalPoint(relative).dot(dir);
        }
    // A positive force pulls the anchors together, a negative one pushes them apart. Spring 10,
    // excess 2, damper 1 and closing 3 give 23.
    const float force = d.spring.spring * excess + d.spring.damper * closing;
    if (!std::isfinite(force))
        return;
    m_SpringForce = std::fabs(force);
    for (int i = 0; i < 2; i++)
        if (bodies[i] != nullptr && bodies[i]->getInvMass() > 0.0f)
        {
            // Bullet takes the point of impact relative to the centre of mass, so a pull on an
            // off-centre anchor also turns the body.
            const btVector3 relative = anchors[i] - bodies[i]->getCenterOfMassPosition();
            bodies[i]->applyImpulse(dir * ((i == 0 ? -force : force) * dt), relative);
            bodies[i]->activate();
        }
}

// Detaches the joint from both actors but keeps the object alive. The constraint goes first
// because RemoveConstraint still needs the actors, and clearing the pointers keeps the destructor
// from unregistering a second time.
void KitJoint::Unbind()
{
    RemoveConstraint();
    for (KitActor*& actor : m_Actor)
        if (actor != nullptr)
        {
            actor->RemoveJoint(this);
            actor = nullptr;
        }
    m_State = NX_JS_UNBOUND;
}

// Returns the load that passed its limit, or zero while the joint holds. The result may be a force
// or a torque; force is tested first. A distance joint is judged by its spring force alone.
float KitJoint::BreakingForce() const
{
    if (m_Type == NX_JOINT_DISTANCE)
        return m_SpringForce > m_MaxForce ? m_SpringForce : 0.0f;
    if (m_Constraint == nullptr)
        return 0.0f;
    // The feedback is kept per body, so the second body is read when the first side is the world.
    const bool onA = m_Actor[0] != nullptr;
    const float force = (onA ? m_Feedback.m_appliedForceBodyA : m_Feedback.m_appliedForceBodyB).length();
    const float torque = (onA ? m_Feedback.m_appliedTorqueBodyA : m_Feedback.m_appliedTorqueBodyB).length();
    // A limit that is not a number never compares greater: such a joint does not break.
    if (force > m_MaxForce)
        return force;
    if (torque > m_MaxTorque)
        return torque;
    return 0.0f;
}

// The constraint is disabled, not deleted: the solver skips it until the next RemoveConstraint
// frees it. The new state also makes getAngle and getVelocity return zero.
void KitJoint::MarkBroken()
{
    if (m_Constraint != nullptr)
        m_Constraint->setEnabled(false);
    m_State = NX_JS_BROKEN;
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
}

void KitJoint::setBreakable(float maxForce, float maxTorque)
{
    // One negative limit rejects the call as a whole, leaving both old limits in force.
    if (maxForce < 0.0f || maxTorque < 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxJoint::setBreakable: negative limits");
        return;
    }
    m_MaxForce = maxForce;
    m_MaxTorque = maxTorque;
    // A resting joint is not solved: waking its bodies tests the new limits against the load.
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
}

void KitJoint::getBreakable(float& maxForce, float& maxTorque) const
{
    maxForce = m_MaxForce;
    maxTorque = m_MaxTorque;
}

// Stores the same world point in each actor's own frame, so both anchors coincide now and then
// move with their actors. For an unrotated actor at x = 1, a world anchor at x = 3 is stored as 2.
void KitJoint::setGlobalAnchor(const Vector3f& worldAnchor)
{
    if (!KIT_FINITE(worldAnchor, "NxJoint::setGlobalAnchor"))
        return;
    for (int i = 0; i < 2; i++)
        m_LocalAnchor[i] = m_Actor[i] != nullptr ? FromBt(m_Actor[i]->ActorTransform().inverse() * ToBt(worldAnchor))
                                                 : worldAnchor;
    // Bullet's frames are fixed when the constraint is made, so a new anchor needs a rebuild. A
    // broken or unbound joint only stores it; Build would set it simulating again.
    if (m_State == NX_JS_SIMULATING)
        Build();
}

// A direction is turned but not shifted, so only the rotation is undone, and a rotation's
// transpose is its inverse. The stored normals stay as they are; JointFrame makes them
// perpendicular to the new axis.
void KitJoint::setGlobalAxis(const Vector3f& worldAxis)
{
    if (!KIT_FINITE(worldAxis, "NxJoint::setGlobalAxis"))
        return;
    for (int i = 0; i < 2; i++)
        m_LocalAxis[i] = m_Actor[i] != nullptr
                             ? FromBt(m_Actor[i]->ActorTransform().getBasis().transpose() * ToBt(worldAxis))
                             : worldAxis;
    if (m_State == NX_JS_SIMULATING)
        Build();
}

void KitJoint::saveToDesc(NxJointDesc& desc) const
{
    // The casts below trust the type, so a descriptor of another kind is refused before anything
    // is written.
    if (desc.type != m_Type)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxJoint::saveToDesc: the descriptor is of another joint type");
        return;
    }
    for (int i = 0; i < 2; i++)
    {
        desc.actor[i] = m_Actor[i];
        desc.localAnchor[i] = m_LocalAnchor[i];
        desc.localAxis[i] = m_LocalAxis[i];
        desc.localNormal[i] = m_LocalNormal[i];
    }
    desc.maxForce = m_MaxForce;
    desc.maxTorque = m_MaxTorque;
    desc.userData = userData;
    // The kind's own settings; the common part above stays as the joint holds it.
    if (m_Type == NX_JOINT_REVOLUTE)
    {
        NxRevoluteJointDesc& out = static_cast<NxRevoluteJointDesc&>(desc);
        out.limit = m_Revolute.limit;
        out.motor = m_Revolute.motor;
        out.spring = m_Revolute.spring;
        out.projectionDistance = m_Revolute.projectionDistance;
        out.projectionAngle = m_Revolute.projectionAngle;
        out.projectionMode = m_Revolute.projectionMode;
        out.flags = m_Revolute.flags;
    }
    else if (m_Type == NX_JOINT_D6)
    {
        NxD6JointDesc& out = static_cast<NxD6JointDesc&>(desc);
        // Fields are copied singly because the common part inside m_D6 dates from the last
        // CopyKind and misses later calls such as setBreakable or setGlobalAnchor.
        const NxD6JointDesc& d = m_D6;
        out.xMotion = d.xMotion;
        out.yMotion = d.yMotion;
        out.zMotion = d.zMotion;
        out.swing1Motion = d.swing1Motion;
        out.swing2Motion = d.swing2Motion;
        out.twistMotion = d.twistMotion;
        out.linearLimit = d.linearLimit;
        out.swing1Limit = d.swing1Limit;
        out.swing2Limit = d.swing2Limit;
        out.twistLimit = d.twistLimit;
        out.xDrive = d.xDrive;
        out.yDrive = d.yDrive;
        out.zDrive = d.zDrive;
        out.swingDrive = d.swingDrive;
        out.twistDrive = d.twistDrive;
        out.slerpDrive = d.slerpDrive;
        out.drivePosition = d.drivePosition;
        out.driveOrientation = d.driveOrientation;
        out.driveLinearVelocity = d.driveLinearVelocity;
        out.driveAngularVelocity = d.driveAngularVelocity;
        out.projectionMode = d.projectionMode;
        out.projectionDistance = d.projectionDistance;
        out.projectionAngle = d.projectionAngle;
        out.flags = d.flags;
        out.gearRatio = d.gearRatio;
    }
    else if (m_Type == NX_JOINT_DISTANCE)
    {
        NxDistanceJointDesc& out = static_cast<NxDistanceJointDesc&>(desc);
        out.maxDistance = m_Distance.maxDistance;
        out.minDistance = m_Distance.minDistance;
        out.spring = m_Distance.spring;
        out.flags = m_Distance.flags;
    }
}

bool KitJoint::loadFromDesc(const NxJointDesc& desc)
{
    // Checked before any member changes, so a refused descriptor leaves the joint as it was.
    if (desc.type != m_Type || !desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxJoint::loadFromDesc: joint descriptor invalid");
        return false;
    }
    for (int i = 0; i < 2; i++)
    {
        KitActor* actor = desc.actor[i] != nullptr ? &KitActor::From(*desc.actor[i]) : nullptr;
        // An actor that stays is left alone, so it does not list the joint twice.
        if (actor != m_Actor[i])
        {
            if (m_Actor[i] != nullptr)
                m_Actor[i]->RemoveJoint(this);
            m_Actor[i] = actor;
            if (actor != nullptr)
                actor->AddJoint(this);
        }
        m_LocalAnchor[i] = desc.localAnchor[i];
        m_LocalAxis[i] = desc.localAxis[i];
        m_LocalNormal[i] = desc.localNormal[i];
    }
    m_MaxForce = desc.maxForce;
    m_MaxTorque = desc.maxTorque;
    userData = desc.userData;
    CopyKind(desc);
    // Rebuilds whatever the state was, so a broken joint holds again. False here means that
    // neither actor is dynamic; the new settings are kept all the same.
    return Build();
}

// ---- Revolute joints ----
void KitJoint::setLimits(const NxJointLimitPairDesc& pair)
{
    // Stored whatever the state, so that the next Build applies it. A live hinge is updated in
    // place, without making a new constraint.
    m_Revolute.limit = pair;
    if (m_Constraint != nullptr && m_Type == NX_JOINT_REVOLUTE)
        ConfigureHinge();
}

void KitJoint::setMotor(const NxMotorDesc& motor)
{
    m_Revolute.motor = motor;
    if (m_Constraint != nullptr && m_Type == NX_JOINT_REVOLUTE)
        ConfigureHinge();
}

void KitJoint::setSpring(const NxSpringDesc& spring)
{
    // Nothing is passed to Bullet: Drive reads the spring anew on each call.
    m_Revolute.spring = spring;
}

// The angle of the first side relative to the second, from -pi to pi. If the first is a quarter
// turn ahead about the axis, its normal appears as (0, 1, 0) in the second frame and the result is
// pi/2.
float KitJoint::getAngle() const
{
    if (m_Type != NX_JOINT_REVOLUTE || m_State != NX_JS_SIMULATING)
        return 0.0f;
    // The first frame's normal seen from the second frame, in the plane of the axis.
    const btTransform a = WorldJointFrame(0);
    const btTransform b = WorldJointFrame(1);
    const btVector3 normal = b.getBasis().transpose() * a.getBasis().getColumn(0);
    return btAtan2(normal.y(), normal.x());
}

// The first body's spin less the second's, taken along the first side's axis: 3 and 1 about that
// axis give 2. A world side counts as still.
float KitJoint::getVelocity() const
{
    if (m_Type != NX_JOINT_REVOLUTE || m_State != NX_JS_SIMULATING)
        return 0.0f;
    btVector3 spin(0.0f, 0.0f, 0.0f);
    if (m_Actor[0] != nullptr)
        spin += m_Actor[0]->Body()->getAngularVelocity();
    if (m_Actor[1] != nullptr)
        spin -= m_Actor[1]->Body()->getAngularVelocity();
    return spin.dot(WorldJointFrame(0).getBasis().getColumn(2));
}

void KitJoint::setFlags(UInt32 flags)
{
    m_Revolute.flags = flags;
    // Limit and motor flags take effect through the hinge; the spring flag needs no call, as Drive
    // tests it.
    if (m_Constraint != nullptr && m_Type == NX_JOINT_REVOLUTE)
        ConfigureHinge();
    for (KitActor* actor : m_Actor)
        if (actor != nullptr && actor->IsMoving())
            actor->wakeUp(NX_SLEEP_INTERVAL);
}

UInt32 KitJoint::getFlags() const
{
    return m_Revolute.flags;
}

// ---- Six-degrees-of-freedom joints ----
void KitJoint::setDrivePosition(const Vector3f& position)
{
    // A value that is not finite is refused here, before it can reach the solver, and the previous
    // target stays. The other drive setters follow the same pattern.
    if (!KIT_FINITE(position, "NxD6Joint::setDrivePosition"))
        return;
    m_D6.drivePosition = position;
    ApplyDriveTargets();
}

void KitJoint::setDriveOrientation(const Quaternionf& orientation)
{
    if (!KIT_FINITE(orientation, "NxD6Joint::setDriveOrientation"))
        return;
    m_D6.driveOrientation = orientation;
    ApplyDriveTargets();
}

void KitJoint::setDriveLinearVelocity(const Vector3f& velocity)
{
    if (!KIT_FINITE(velocity, "NxD6Joint::setDriveLinearVelocity"))
        return;
    m_D6.driveLinearVelocity = velocity;
    ApplyDriveTargets();
}

void KitJoint::setDriveAngularVelocity(const Vector3f& velocity)
{
    if (!KIT_FINITE(velocity, "NxD6Joint::setDriveAngularVelocity"))
        return;
    m_D6.driveAngularVelocity = velocity;
    ApplyDriveTargets();
}
} // namespace physkit
