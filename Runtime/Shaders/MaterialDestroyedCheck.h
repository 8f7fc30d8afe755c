#pragma once
// What a material asks as it is destroyed: the scene, above the shaders, reports one still
// queued for drawing and has its cullers drop what they hold. The composition root fills it;
// until then nothing is asked.
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

#define ZORVA_MATERIAL_DESTROYED_CHECK(ENTRY) ENTRY(void, checkDestroyedMaterial, (SInt32 materialInstanceID))

struct MaterialDestroyedCheck
{
    ZORVA_MATERIAL_DESTROYED_CHECK(ZORVA_SEAM_FIELD)
};
const MaterialDestroyedCheck& GetMaterialDestroyedCheck();
MaterialDestroyedCheck GetDefaultMaterialDestroyedCheck();
ZORVA_SEAM_DECLARE(MaterialDestroyedCheck)
