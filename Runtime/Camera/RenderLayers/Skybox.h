#pragma once
// A camera's own sky box material, overriding the scene's, and the drawing of a sky box: a
// cube around the camera just inside its far plane, either six textured faces (a material
// whose shader has six passes, one per face) or one cube-mapped cube.
#include "Runtime/Camera/RenderLayers/RenderLayer.h"
#include "Runtime/Serialize/SerializedValueTypes.h"

namespace Zorva
{
class Material;
}

struct SkyboxMaterialReferenceType
{
    static const char* GetPPtrTypeString() { return "PPtr<Material>"; }
};

class Skybox : public RenderLayer
{
    DECLARE_OBJECT_CLASS(Skybox, RenderLayer, 45)
    DECLARE_OBJECT_SERIALIZE()
public:
    Skybox() = default;

    // A sky box is read by its camera at every clear; it never joins the camera's layers.
    void RegisterWithManagers() override {}
    void UnregisterFromManagers() override {}

    Zorva::Material* GetMaterial() const;
    void SetMaterial(Zorva::Material* material);

private:
    PPtr<SkyboxMaterialReferenceType> m_CustomSkybox;
};

// Draws the sky box of the material for the render manager's current camera. With
// actsAsClear it overwrites every covered pixel and its depth; otherwise it is depth-tested
// against the cleared depth and writes none.
void RenderSkybox(Zorva::Material* material, bool actsAsClear);
