#pragma once
// The wheel's ground contact as scripts receive it (ZorvaEngine.WheelHit): the engine's record
// word for word, with the managed wrapper of the touched collider as its last word.
#include <cstddef>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoForward.h"

struct ScriptWheelHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDirection;
    Vector3f sidewaysDirection;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    MonoObject* collider;
};
static_assert(sizeof(ScriptWheelHit) == 72, "the managed WheelHit is 72 bytes");
static_assert(offsetof(ScriptWheelHit, collider) == 64, "the collider reference ends the managed WheelHit");
