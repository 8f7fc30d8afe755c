#pragma once
// Asked as a material is destroyed, with its instance ID: the scene, above the shaders, reports
// one still queued for drawing and has its cullers drop what they hold. Null: nothing asked.
#include "Runtime/Utilities/BasicTypes.h"

namespace Zorva
{
typedef void (*DestroyedMaterialCheck)(SInt32 materialInstanceID);
void SetDestroyedMaterialCheck(DestroyedMaterialCheck check);
DestroyedMaterialCheck GetDestroyedMaterialCheck();
} // namespace Zorva
