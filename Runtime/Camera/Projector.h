#pragma once
// A component that projects a material onto the objects inside its own view volume, like a
// slide projector (decals, blob shadows, cookies on the ground). When a camera's draw loop
// reaches render queue 2501, every renderer inside both the projector's and the camera's
// frustum is drawn once more with each pass of the material, which receives three matrices
// mapping the drawn vertices to the projected image ("_Projector"), the distance along the
// projector's axis over the far plane ("_ProjectorDistance") and near-to-far 0..1
// ("_ProjectorClip").
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Serialize/SerializedValueTypes.h"

namespace Zorva
{
class Material;
}

class Projector : public Behaviour, public Renderable
{
    DECLARE_OBJECT_CLASS(Projector, Behaviour, 119)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Its render-queue position.
    static const int kRenderQueue = 2501;

    Projector() = default;
    ~Projector() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void ResetToDefaults() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    void RenderObject(int queueIndex) override;

    struct Matrices
    {
        Matrix4x4f projection;        // P
        Matrix4x4f view;              // scale (1, 1, -1) x world-to-projector
        Matrix4x4f textureProjection; // object point -> homogeneous texture coordinates
        Matrix4x4f distance;          // first coordinate: distance along the axis / far
        Matrix4x4f clip;              // first coordinate: 0 at near, 1 at far
    };
    // From the inverse of the projector transform's world position-and-rotation matrix.
    Matrices CalculateMatrices(const Matrix4x4f& worldToProjector) const;

    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    UInt32 GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(UInt32 layers) { m_IgnoreLayers.m_Bits = layers; }
    // Null when the reference does not resolve.
    Zorva::Material* GetMaterial() const;
    void SetMaterial(Zorva::Material* material);

private:
    float m_NearClipPlane = 0.1f;
    float m_FarClipPlane = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_AspectRatio = 1.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 10.0f;
    PPtr<MaterialReferenceType> m_Material;
    BitField m_IgnoreLayers;
};
