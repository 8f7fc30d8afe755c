#pragma once
// The managed form of a collision message's parameter (the engine's collision record), for
// the scripts' OnCollision handlers; the composition root fills it. Until then collisions do
// not reach scripts: a null answer skips the handler.
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/Seam.h"

#define ZORVA_SCRIPT_COLLISION_CALLS(ENTRY) ENTRY(MonoObject*, collisionToManaged, (void* collision))

struct ScriptCollisionCalls
{
    ZORVA_SCRIPT_COLLISION_CALLS(ZORVA_SEAM_FIELD)
};
const ScriptCollisionCalls& GetScriptCollisionCalls();
ScriptCollisionCalls GetDefaultScriptCollisionCalls();
ZORVA_SEAM_DECLARE(ScriptCollisionCalls)
