// Handlers of ZorvaEngine.Joint, HingeJoint, SpringJoint, CharacterJoint, ConfigurableJoint
// and ConstantForce. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
//
// The value records cross word for word; no call checks a value: limits, drives and motions
// reach the joint as the script gave them, angles in degrees.
#include <cstddef>

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointValueTypes.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

// The managed records are these words in this order (checked against the engine assembly by
// the joint binding tests).
static_assert(sizeof(JointMotor) == 12 && offsetof(JointMotor, freeSpin) == 8, "JointMotor is three words");
// Six words of 4 bytes make 24, and max at byte 12 is the fourth word, with three words ahead of
// it. Widening or adding a field there changes the size or the offset and stops the build.
// Swapping two of the words ahead of max passes both tests, so that order is left to the binding
// tests.
static_assert(sizeof(JointLimits) == 24 && offsetof(JointLimits, max) == 12, "JointLimits is six words");
// targetPosition at byte 8 is the last word: 8 + 4 = 12, so nothing may follow it.
static_assert(sizeof(JointSpring) == 12 && offsetof(JointSpring, targetPosition) == 8, "JointSpring is three words");
static_assert(sizeof(SoftJointLimit) == 16 && offsetof(SoftJointLimit, damper) == 12, "SoftJointLimit is four words");
// This record has the same size as SoftJointLimit, so size alone could not tell the two apart; the
// offset of its own last field, 12 + 4 = 16, ties the check to this layout.
static_assert(sizeof(JointDrive) == 16 && offsetof(JointDrive, maximumForce) == 12, "JointDrive is four words");

using Zorva::CharacterJoint;
using Zorva::ConfigurableJoint;
using Zorva::HingeJoint;
using Zorva::Joint;
using Zorva::SpringJoint;

namespace
{
} // namespace

// ---- ZorvaEngine.Joint ----

MonoObject* Joint_get_connectedBody(MonoObject* self)
{
    // Resolving self may raise into the script, and then the rest of the handler does not run. The
    // handlers here keep no strings or other locals that would need cleaning up at that point. The
    // resolved pointer is used without a null test, so they depend on ResolveWrapperAs either
    // giving a joint or not returning.
    return ObjectToManaged(ResolveWrapperAs<Joint>(self)->GetConnectedBody());
}
void Joint_set_connectedBody(MonoObject* self, MonoObject* value)
{
    // The joint is handed the body's instance ID, not a pointer, so the body is not resolved to an
    // engine object here. The getter goes the other way, from the engine object to its wrapper.
    ResolveWrapperAs<Joint>(self)->SetConnectedBody(GetWrapperInstanceIDOrZero(value));
}
Vector3f Joint_get_axis(MonoObject* self)
{
    return ResolveWrapperAs<Joint>(self)->GetAxis();
}
void Joint_set_axis(MonoObject* self, Vector3f value)
{
    // The vector is not normalized on the way: an axis of (0, 0, 2) reaches SetAxis with length 2.
    ResolveWrapperAs<Joint>(self)->SetAxis(value);
}
Vector3f Joint_get_anchor(MonoObject* self)
{
    return ResolveWrapperAs<Joint>(self)->GetAnchor();
}
void Joint_set_anchor(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<Joint>(self)->SetAnchor(value);
}
float Joint_get_breakForce(MonoObject* self)
{
    return ResolveWrapperAs<Joint>(self)->GetBreakForce();
}
void Joint_set_breakForce(MonoObject* self, float value)
{
    // Infinity crosses like any other float. Force and torque thresholds are separate values, so a
    // script that wants to change both must set both.
    ResolveWrapperAs<Joint>(self)->SetBreakForce(value);
}
float Joint_get_breakTorque(MonoObject* self)
{
    return ResolveWrapperAs<Joint>(self)->GetBreakTorque();
}
void Joint_set_breakTorque(MonoObject* self, float value)
{
    ResolveWrapperAs<Joint>(self)->SetBreakTorque(value);
}

// ---- ZorvaEngine.HingeJoint ----

JointMotor HingeJoint_get_motor(MonoObject* self)
{
    // The record is returned by value, so a script gets a copy. Changing one field of it does
    // nothing to the joint until the whole record is assigned back through the setter; this holds
    // for the limit, spring and drive records below as well.
    return ResolveWrapperAs<HingeJoint>(self)->GetMotor();
}
void HingeJoint_set_motor(MonoObject* self, JointMotor value)
{
    // Only the low half of the free-spin word counts, as scripts have always been read.
    value.freeSpin = (SInt32)(SInt16)(value.freeSpin & 0xFFFF);
    // The low 16 bits were sign-extended above: 0x00010001 becomes 1, 0x00010000 becomes 0 and
    // 0x0000FFFF becomes -1. The parameter is this handler's own copy, so the script's record
    // keeps its original word.
    ResolveWrapperAs<HingeJoint>(self)->SetMotor(value);
}
JointLimits HingeJoint_get_limits(MonoObject* self)
{
    return ResolveWrapperAs<HingeJoint>(self)->GetLimits();
}
void HingeJoint_set_limits(MonoObject* self, JointLimits value)
{
    // All six words are replaced together, and min is not compared with max here. Whether the
    // limits are in use is a separate flag with its own setter below, which this call does not
    // touch.
    ResolveWrapperAs<HingeJoint>(self)->SetLimits(value);
}
JointSpring HingeJoint_get_spring(MonoObject* self)
{
    return ResolveWrapperAs<HingeJoint>(self)->GetSpring();
}
void HingeJoint_set_spring(MonoObject* self, JointSpring value)
{
    // This is the three-word record, whose last word is the target position; the property of the
    // same name on SpringJoint is a single float.
    ResolveWrapperAs<HingeJoint>(self)->SetSpring(value);
}
ScriptingBool HingeJoint_get_useMotor(MonoObject* self)
{
    return ToScriptingBool(ResolveWrapperAs<HingeJoint>(self)->GetUseMotor());
}
void HingeJoint_set_useMotor(MonoObject* self, ScriptingBool value)
{
    // Comparing with zero turns every nonzero value into true, so a 2 from managed code has the
    // same effect as a 1. The getter converts back with ToScriptingBool. The other flag setters
    // follow the same pattern.
    ResolveWrapperAs<HingeJoint>(self)->SetUseMotor(value != 0);
}
ScriptingBool HingeJoint_get_useLimits(MonoObject* self)
{
    return ToScriptingBool(ResolveWrapperAs<HingeJoint>(self)->GetUseLimits());
}
void HingeJoint_set_useLimits(MonoObject* self, ScriptingBool value)
{
    // Only the flag is passed on; the limits record is neither read nor reset by this handler, so
    // the two properties can be set in either order as far as this code goes.
    ResolveWrapperAs<HingeJoint>(self)->SetUseLimits(value != 0);
}
ScriptingBool HingeJoint_get_useSpring(MonoObject* self)
{
    return ToScriptingBool(ResolveWrapperAs<HingeJoint>(self)->GetUseSpring());
}
void HingeJoint_set_useSpring(MonoObject* self, ScriptingBool value)
{
    ResolveWrapperAs<HingeJoint>(self)->SetUseSpring(value != 0);
}
float HingeJoint_get_velocity(MonoObject* self)
{
    // Velocity and angle are results asked of the joint on each call, with no value kept here.
    // Neither has a setter among these handlers, so scripts can influence them only through the
    // other properties.
    return ResolveWrapperAs<HingeJoint>(self)->GetVelocity();
}
float HingeJoint_get_angle(MonoObject* self)
{
    return ResolveWrapperAs<HingeJoint>(self)->GetAngle();
}

// ---- ZorvaEngine.SpringJoint ----

float SpringJoint_get_spring(MonoObject* self)
{
    // A plain float, unlike the hinge's spring: strength and damping are two separate properties
    // here, so changing one needs no read and write back of the other.
    return ResolveWrapperAs<SpringJoint>(self)->GetSpring();
}
void SpringJoint_set_spring(MonoObject* self, float value)
{
    ResolveWrapperAs<SpringJoint>(self)->SetSpring(value);
}
float SpringJoint_get_damper(MonoObject* self)
{
    return ResolveWrapperAs<SpringJoint>(self)->GetDamper();
}
void SpringJoint_set_damper(MonoObject* self, float value)
{
    ResolveWrapperAs<SpringJoint>(self)->SetDamper(value);
}
float SpringJoint_get_minDistance(MonoObject* self)
{
    return ResolveWrapperAs<SpringJoint>(self)->GetMinDistance();
}
void SpringJoint_set_minDistance(MonoObject* self, float value)
{
    // The two distances arrive in separate calls and neither is compared with the other. A script
    // moving the range from 1..2 to 3..4 by setting the minimum first passes through 3..2, and
    // this handler forwards that intermediate state.
    ResolveWrapperAs<SpringJoint>(self)->SetMinDistance(value);
}
float SpringJoint_get_maxDistance(MonoObject* self)
{
    return ResolveWrapperAs<SpringJoint>(self)->GetMaxDistance();
}
void SpringJoint_set_maxDistance(MonoObject* self, float value)
{
    ResolveWrapperAs<SpringJoint>(self)->SetMaxDistance(value);
}

// ---- ZorvaEngine.CharacterJoint ----

Vector3f CharacterJoint_get_swingAxis(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetSwingAxis();
}
void CharacterJoint_set_swingAxis(MonoObject* self, Vector3f value)
{
    // Separate from the axis of Joint: this handler does not touch that one, so a script that
    // turns both must make two calls.
    ResolveWrapperAs<CharacterJoint>(self)->SetSwingAxis(value);
}
SoftJointLimit CharacterJoint_get_lowTwistLimit(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetLowTwistLimit();
}
void CharacterJoint_set_lowTwistLimit(MonoObject* self, SoftJointLimit value)
{
    // Each of the four limits is a whole SoftJointLimit with its own setter. Low and high twist
    // are therefore two calls, and the new low limit is handed over while the high one is still
    // the previous value.
    ResolveWrapperAs<CharacterJoint>(self)->SetLowTwistLimit(value);
}
SoftJointLimit CharacterJoint_get_highTwistLimit(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetHighTwistLimit();
}
void CharacterJoint_set_highTwistLimit(MonoObject* self, SoftJointLimit value)
{
    ResolveWrapperAs<CharacterJoint>(self)->SetHighTwistLimit(value);
}
SoftJointLimit CharacterJoint_get_swing1Limit(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetSwing1Limit();
}
void CharacterJoint_set_swing1Limit(MonoObject* self, SoftJointLimit value)
{
    // The two swing limits are independent as well: assigning the first leaves the second to its
    // own handler, so a symmetric cone needs the same record assigned to both.
    ResolveWrapperAs<CharacterJoint>(self)->SetSwing1Limit(value);
}
SoftJointLimit CharacterJoint_get_swing2Limit(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetSwing2Limit();
}
void CharacterJoint_set_swing2Limit(MonoObject* self, SoftJointLimit value)
{
    ResolveWrapperAs<CharacterJoint>(self)->SetSwing2Limit(value);
}
Quaternionf CharacterJoint_get_targetRotation(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetTargetRotation();
}
void CharacterJoint_set_targetRotation(MonoObject* self, Quaternionf value)
{
    // The quaternion is passed on as four floats without normalizing, so (0, 0, 0, 2) arrives as
    // it is, and so does (0, 0, 0, 0), which describes no rotation.
    ResolveWrapperAs<CharacterJoint>(self)->SetTargetRotation(value);
}
Vector3f CharacterJoint_get_targetAngularVelocity(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetTargetAngularVelocity();
}
void CharacterJoint_set_targetAngularVelocity(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<CharacterJoint>(self)->SetTargetAngularVelocity(value);
}
JointDrive CharacterJoint_get_rotationDrive(MonoObject* self)
{
    return ResolveWrapperAs<CharacterJoint>(self)->GetRotationDrive();
}
void CharacterJoint_set_rotationDrive(MonoObject* self, JointDrive value)
{
    // The four words of the drive are replaced as one. To change only maximumForce, a script reads
    // the record, changes that field and assigns the record back, otherwise the other three words
    // are overwritten too.
    ResolveWrapperAs<CharacterJoint>(self)->SetRotationDrive(value);
}

// ---- ZorvaEngine.ConfigurableJoint ----

namespace
{
// Gives the three macro families and the handlers after them one short way to resolve self. It
// must stay ahead of the macro uses, since their expanded bodies call it.
ConfigurableJoint* Configurable(MonoObject* self)
{
    return ResolveWrapperAs<ConfigurableJoint>(self);
}
} // namespace

// Builds a getter and a setter by pasting the property name onto the handler prefix: xMotion with
// kX gives ConfigurableJoint_get_xMotion and ConfigurableJoint_set_xMotion, which call GetMotion
// and SetMotion with ConfigurableJoint::kX. The selector is fixed when compiling; the motion
// itself crosses as a plain int.
#define CONFIGURABLE_MOTION(property, which)                                                                          \
    int ConfigurableJoint_get_##property(MonoObject* self)                                                             \
    {                                                                                                                  \
        return Configurable(self)->GetMotion(ConfigurableJoint::which);                                                \
    }                                                                                                                  \
    void ConfigurableJoint_set_##property(MonoObject* self, int value)                                                 \
    {                                                                                                                  \
        Configurable(self)->SetMotion(ConfigurableJoint::which, value);                                                \
    }
// The first argument must spell the property exactly as in the generated declarations, because a
// misspelt one would define another function and leave the declared handler without a body. The
// second picks the slot, so a wrong constant would still compile and read and write another axis.
// The limit and drive tables below work the same way with their own record types.
CONFIGURABLE_MOTION(xMotion, kX)
CONFIGURABLE_MOTION(yMotion, kY)
CONFIGURABLE_MOTION(zMotion, kZ)
CONFIGURABLE_MOTION(angularXMotion, kAngularX)
CONFIGURABLE_MOTION(angularYMotion, kAngularY)
CONFIGURABLE_MOTION(angularZMotion, kAngularZ)
#undef CONFIGURABLE_MOTION

#define CONFIGURABLE_LIMIT(property, which)                                                                           \
    SoftJointLimit ConfigurableJoint_get_##property(MonoObject* self)                                                  \
    {                                                                                                                  \
        return Configurable(self)->GetLimit(ConfigurableJoint::which);                                                 \
    }                                                                                                                  \
    void ConfigurableJoint_set_##property(MonoObject* self, SoftJointLimit value)                                      \
    {                                                                                                                  \
        Configurable(self)->SetLimit(ConfigurableJoint::which, value);                                                 \
    }
CONFIGURABLE_LIMIT(linearLimit, kLinearLimit)
CONFIGURABLE_LIMIT(lowAngularXLimit, kLowAngularXLimit)
CONFIGURABLE_LIMIT(highAngularXLimit, kHighAngularXLimit)
CONFIGURABLE_LIMIT(angularYLimit, kAngularYLimit)
CONFIGURABLE_LIMIT(angularZLimit, kAngularZLimit)
#undef CONFIGURABLE_LIMIT

#define CONFIGURABLE_DRIVE(property, which)                                                                           \
    JointDrive ConfigurableJoint_get_##property(MonoObject* self)                                                      \
    {                                                                                                                  \
        return Configurable(self)->GetDrive(ConfigurableJoint::which);                                                 \
    }                                                                                                                  \
    void ConfigurableJoint_set_##property(MonoObject* self, JointDrive value)                                          \
    {                                                                                                                  \
        Configurable(self)->SetDrive(ConfigurableJoint::which, value);                                                 \
    }
CONFIGURABLE_DRIVE(xDrive, kXDrive)
CONFIGURABLE_DRIVE(yDrive, kYDrive)
CONFIGURABLE_DRIVE(zDrive, kZDrive)
CONFIGURABLE_DRIVE(angularXDrive, kAngularXDrive)
CONFIGURABLE_DRIVE(angularYZDrive, kAngularYZDrive)
CONFIGURABLE_DRIVE(slerpDrive, kSlerpDrive)
#undef CONFIGURABLE_DRIVE

Vector3f ConfigurableJoint_get_targetPosition(MonoObject* self)
{
    return Configurable(self)->GetTargetPosition();
}
void ConfigurableJoint_set_targetPosition(MonoObject* self, Vector3f value)
{
    // Only the target is passed on. The drives are set through their own properties above, and no
    // drive is changed or switched on by assigning a target.
    Configurable(self)->SetTargetPosition(value);
}
Vector3f ConfigurableJoint_get_targetVelocity(MonoObject* self)
{
    return Configurable(self)->GetTargetVelocity();
}
void ConfigurableJoint_set_targetVelocity(MonoObject* self, Vector3f value)
{
    Configurable(self)->SetTargetVelocity(value);
}
Quaternionf ConfigurableJoint_get_targetRotation(MonoObject* self)
{
    return Configurable(self)->GetTargetRotation();
}
void ConfigurableJoint_set_targetRotation(MonoObject* self, Quaternionf value)
{
    // As with the character joint, the four floats go through without normalizing; the caller
    // decides their length.
    Configurable(self)->SetTargetRotation(value);
}
Vector3f ConfigurableJoint_get_targetAngularVelocity(MonoObject* self)
{
    return Configurable(self)->GetTargetAngularVelocity();
}
void ConfigurableJoint_set_targetAngularVelocity(MonoObject* self, Vector3f value)
{
    Configurable(self)->SetTargetAngularVelocity(value);
}
int ConfigurableJoint_get_rotationDriveMode(MonoObject* self)
{
    return Configurable(self)->GetRotationDriveMode();
}
void ConfigurableJoint_set_rotationDriveMode(MonoObject* self, int value)
{
    // The mode is a plain int with no range test, so a number that names no mode, say one cast
    // from an arbitrary int in a script, still reaches the joint unchanged.
    Configurable(self)->SetRotationDriveMode(value);
}
int ConfigurableJoint_get_projectionMode(MonoObject* self)
{
    return Configurable(self)->GetProjectionMode();
}
void ConfigurableJoint_set_projectionMode(MonoObject* self, int value)
{
    // Mode, distance and angle of the projection are three separate calls. Setting the mode leaves
    // the other two as they are, and setting a distance or an angle does not change the mode.
    Configurable(self)->SetProjectionMode(value);
}
float ConfigurableJoint_get_projectionDistance(MonoObject* self)
{
    return Configurable(self)->GetProjectionDistance();
}
void ConfigurableJoint_set_projectionDistance(MonoObject* self, float value)
{
    Configurable(self)->SetProjectionDistance(value);
}
float ConfigurableJoint_get_projectionAngle(MonoObject* self)
{
    return Configurable(self)->GetProjectionAngle();
}
void ConfigurableJoint_set_projectionAngle(MonoObject* self, float value)
{
    // The angle goes to the joint with no conversion to radians here.
    Configurable(self)->SetProjectionAngle(value);
}
ScriptingBool ConfigurableJoint_get_configuredInWorldSpace(MonoObject* self)
{
    return ToScriptingBool(Configurable(self)->GetConfiguredInWorldSpace());
}
void ConfigurableJoint_set_configuredInWorldSpace(MonoObject* self, ScriptingBool value)
{
    Configurable(self)->SetConfiguredInWorldSpace(value != 0);
}

// ---- ZorvaEngine.ConstantForce: plain fields, read at the next fixed step ----

Vector3f ConstantForce_get_force(MonoObject* self)
{
    // The field is read directly, with no accessor between, so the getter returns just what was
    // last stored in it.
    return ResolveWrapperAs<ConstantForce>(self)->m_Force;
}
void ConstantForce_set_force(MonoObject* self, Vector3f value)
{
    // Assignment replaces and does not accumulate: storing (0, 10, 0) twice leaves (0, 10, 0), not
    // (0, 20, 0). Writing the field is all that happens here; no method of the component is
    // called, so nothing is notified of the change.
    ResolveWrapperAs<ConstantForce>(self)->m_Force = value;
}
Vector3f ConstantForce_get_relativeForce(MonoObject* self)
{
    return ResolveWrapperAs<ConstantForce>(self)->m_RelativeForce;
}
void ConstantForce_set_relativeForce(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<ConstantForce>(self)->m_RelativeForce = value;
}
Vector3f ConstantForce_get_torque(MonoObject* self)
{
    return ResolveWrapperAs<ConstantForce>(self)->m_Torque;
}
void ConstantForce_set_torque(MonoObject* self, Vector3f value)
{
    ResolveWrapperAs<ConstantForce>(self)->m_Torque = value;
}
Vector3f ConstantForce_get_relativeTorque(MonoObject* self)
{
    return ResolveWrapperAs<ConstantForce>(self)->m_RelativeTorque;
}
void ConstantForce_set_relativeTorque(MonoObject* self, Vector3f value)
{
    // The four vectors are independent fields, and clearing one leaves the other three in place. A
    // script that wants no push at all must set each of them to zero.
    ResolveWrapperAs<ConstantForce>(self)->m_RelativeTorque = value;
}
