// Handlers of ZorvaEngine.CharacterController and ZorvaEngine.WheelCollider. Declarations
// and registration are generated from Runtime/Export/InternalCalls.txt.
#include <cstddef>

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/CharacterPhysicsBindings.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Raises into the script when the wrapper has no native controller behind it, which is why the
// handlers below call straight through the result. Keep objects with destructors out of a
// handler's frame until this call is done.
CharacterController* Controller(MonoObject* self)
{
    return ResolveWrapperAs<CharacterController>(self);
}

// The wheel handlers' counterpart of Controller, with the same rule: a pointer that comes back can
// be used without a null test.
WheelCollider* Wheel(MonoObject* self)
{
    return ResolveWrapperAs<WheelCollider>(self);
}
} // namespace

// ---- CharacterController ----
int CharacterController_Move(MonoObject* self, Vector3f motion)
{
    // The native flags are handed over as a plain int, the form in which
    // CharacterController_get_collisionFlags also returns them.
    return (int)Controller(self)->Move(motion);
}
ScriptingBool CharacterController_SimpleMove(MonoObject* self, Vector3f speed)
{
    return Controller(self)->SimpleMove(speed);
}
ScriptingBool CharacterController_get_isGrounded(MonoObject* self)
{
    return Controller(self)->IsGrounded();
}
Vector3f CharacterController_get_velocity(MonoObject* self)
{
    return Controller(self)->GetVelocity();
}
int CharacterController_get_collisionFlags(MonoObject* self)
{
    return (int)Controller(self)->GetCollisionFlags();
}
float CharacterController_get_radius(MonoObject* self)
{
    return Controller(self)->GetRadius();
}
void CharacterController_set_radius(MonoObject* self, float value)
{
    // As in the other setters here, the number is forwarded exactly as the script gave it; this
    // layer neither clamps nor rejects values.
    Controller(self)->SetRadius(value);
}
float CharacterController_get_height(MonoObject* self)
{
    return Controller(self)->GetHeight();
}
void CharacterController_set_height(MonoObject* self, float value)
{
    Controller(self)->SetHeight(value);
}
Vector3f CharacterController_get_center(MonoObject* self)
{
    return Controller(self)->GetCenter();
}
void CharacterController_set_center(MonoObject* self, Vector3f value)
{
    Controller(self)->SetCenter(value);
}
float CharacterController_get_slopeLimit(MonoObject* self)
{
    return Controller(self)->GetSlopeLimit();
}
void CharacterController_set_slopeLimit(MonoObject* self, float value)
{
    Controller(self)->SetSlopeLimit(value);
}
float CharacterController_get_stepOffset(MonoObject* self)
{
    return Controller(self)->GetStepOffset();
}
void CharacterController_set_stepOffset(MonoObject* self, float value)
{
    Controller(self)->SetStepOffset(value);
}
ScriptingBool CharacterController_get_detectCollisions(MonoObject* self)
{
    return Controller(self)->GetDetectCollisions();
}
void CharacterController_set_detectCollisions(MonoObject* self, ScriptingBool value)
{
    // Compared with zero so that any non-zero script value becomes true, rather than being
    // narrowed.
    Controller(self)->SetDetectCollisions(value != 0);
}

// ---- WheelCollider ----
Vector3f WheelCollider_get_center(MonoObject* self)
{
    return Wheel(self)->GetCenter();
}
void WheelCollider_set_center(MonoObject* self, Vector3f value)
{
    Wheel(self)->SetCenter(value);
}
float WheelCollider_get_radius(MonoObject* self)
{
    return Wheel(self)->GetRadius();
}
void WheelCollider_set_radius(MonoObject* self, float value)
{
    Wheel(self)->SetRadius(value);
}
float WheelCollider_get_suspensionDistance(MonoObject* self)
{
    return Wheel(self)->GetSuspensionDistance();
}
void WheelCollider_set_suspensionDistance(MonoObject* self, float value)
{
    Wheel(self)->SetSuspensionDistance(value);
}
JointSpring WheelCollider_get_suspensionSpring(MonoObject* self)
{
    // The whole struct travels by value, so its native layout must match the managed JointSpring
    // field for field.
    return Wheel(self)->GetSuspensionSpring();
}
void WheelCollider_set_suspensionSpring(MonoObject* self, JointSpring value)
{
    Wheel(self)->SetSuspensionSpring(value);
}
float WheelCollider_get_mass(MonoObject* self)
{
    return Wheel(self)->GetMass();
}
void WheelCollider_set_mass(MonoObject* self, float value)
{
    Wheel(self)->SetMass(value);
}
WheelFrictionCurve WheelCollider_get_forwardFriction(MonoObject* self)
{
    // The script receives a copy of the curve. Changing one value means reading the curve, editing
    // the copy and passing all of it back through the setter; sidewaysFriction works the same way.
    return Wheel(self)->GetForwardFriction();
}
void WheelCollider_set_forwardFriction(MonoObject* self, WheelFrictionCurve value)
{
    Wheel(self)->SetForwardFriction(value);
}
WheelFrictionCurve WheelCollider_get_sidewaysFriction(MonoObject* self)
{
    return Wheel(self)->GetSidewaysFriction();
}
void WheelCollider_set_sidewaysFriction(MonoObject* self, WheelFrictionCurve value)
{
    Wheel(self)->SetSidewaysFriction(value);
}
float WheelCollider_get_motorTorque(MonoObject* self)
{
    return Wheel(self)->GetMotorTorque();
}
void WheelCollider_set_motorTorque(MonoObject* self, float value)
{
    Wheel(self)->SetMotorTorque(value);
}
float WheelCollider_get_brakeTorque(MonoObject* self)
{
    return Wheel(self)->GetBrakeTorque();
}
void WheelCollider_set_brakeTorque(MonoObject* self, float value)
{
    Wheel(self)->SetBrakeTorque(value);
}
float WheelCollider_get_steerAngle(MonoObject* self)
{
    return Wheel(self)->GetSteerAngle();
}
void WheelCollider_set_steerAngle(MonoObject* self, float value)
{
    Wheel(self)->SetSteerAngle(value);
}
ScriptingBool WheelCollider_get_isGrounded(MonoObject* self)
{
    return Wheel(self)->IsGrounded();
}
float WheelCollider_get_rpm(MonoObject* self)
{
    return Wheel(self)->GetRpm();
}
ScriptingBool WheelCollider_GetGroundHit(MonoObject* self, ScriptWheelHit* hit)
{
    // Resolved before the null test on hit, so a missing wheel raises even if the script passed no
    // record.
    WheelCollider* wheel = Wheel(self);
    WheelGroundHit ground;
    // The null test comes first, so the wheel isn't queried when there is nowhere to put the
    // answer. On false the script's record is left exactly as it was, and its old contents mustn't
    // be read as a contact.
    if (hit == nullptr || !wheel->GetGroundHit(ground))
        return false;
    // Copied field by field into the script's record. The four vectors take 48 bytes and the three
    // floats 12, which makes 60; on a 64-bit platform the collider reference is then aligned to
    // offset 64 and the record ends at 72. Plain stores are enough for these fields, as none of
    // them is a managed reference.
    hit->point = ground.point;
    hit->normal = ground.normal;
    hit->forwardDirection = ground.forwardDirection;
    hit->sidewaysDirection = ground.sidewaysDirection;
    hit->force = ground.force;
    hit->forwardSlip = ground.forwardSlip;
    hit->sidewaysSlip = ground.sidewaysSlip;
    // The record may live inside a managed object: the collector must see the reference.
    mono_gc_wbarrier_generic_store(&hit->collider, ground.collider != nullptr ? ObjectToManaged(ground.collider) : nullptr);
    // Reached only once the whole record is filled. The collider in it may still be null, so
    // scripts have to test it separately.
    return true;
}
