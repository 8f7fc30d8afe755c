#pragma once
// The managed form of a collision message's parameter (the engine's collision record), for
// the scripts' OnCollision handlers; the composition root fills it. Null: collisions do not
// reach scripts, and a null answer skips the handler.
#include "Runtime/Mono/MonoForward.h"

typedef MonoObject* (*CollisionToManagedFunction)(void* collision);
void SetCollisionToManaged(CollisionToManagedFunction function);
