/*
 * Registers the abstract track base, which adds no fields of its own.
 */
#include "Runtime/Animation/BaseAnimationTrack.h"

IMPLEMENT_ABSTRACT_CLASS(BaseAnimationTrack)
