#pragma once
// The component that looks at the scene from its transform and renders it into a part of
// the window or into a target texture. Matrices are computed lazily: setters and
// transform changes only mark them dirty; a matrix a script sets stays until its reset.
#include <memory>
#include <vector>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Serialize/SerializedValueTypes.h"

class Camera;
class CameraRenderable;
class Cubemap;
class RenderTexture;
struct RenderLoopState;
namespace Zorva
{
class Material;
}

// Stands in for the render-texture class in references until it exists below this library.
struct RenderTextureReferenceType
{
    static const char* GetPPtrTypeString() { return "PPtr<RenderTexture>"; }
};

// Render flags.
enum CameraRenderFlags
{
    // Finish the render even when the camera is disabled.
    kRenderFlagForce = 1,
    kRenderFlagSetTarget = 2,
    kRenderFlagPrepareFilters = 4,
};

// What the renders of one camera work on. The camera holds it, and so does each cull or render
// of the camera while it runs: a script may destroy the camera (or its game object) from any
// callback of that render, which then finds the camera gone, stops at once and leaves these
// to be freed when it has unwound.
struct CameraRenderParts
{
    CameraRenderParts();
    ~CameraRenderParts();
    CameraRenderParts(const CameraRenderParts&) = delete;
    CameraRenderParts& operator=(const CameraRenderParts&) = delete;

    // Null once the camera is destroyed.
    Camera* camera = nullptr;
    // The visible list outlives the culler, which empties it when flushed.
    CullNodeList visibleList;
    Culler culler;
    ImageFilterList imageFilters;
    RenderLoopState* renderLoop = nullptr;
    std::vector<CameraRenderable*> layers;
    // The copies of the layer list that walks in progress go over: a layer that leaves during a
    // walk is taken out of them.
    std::vector<std::vector<CameraRenderable*>*> layerWalks;
};

class Camera : public Behaviour
{
    DECLARE_OBJECT_CLASS(Camera, Behaviour, 20)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum ClearMode
    {
        kSkybox = 1,
        kSolidColor = 2,
        kDepthOnly = 3,
        kDontClear = 4,
    };

    Camera();
    ~Camera() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // False when the camera was skipped (empty viewport or unusable clip planes), or destroyed
    // by a script the render called (the render stops there).
    virtual bool Render(int renderFlags);
    virtual void UpdateAspect();
    virtual Rectf GetWindowRect() const;

    // Culls the scene into the visible list; false when the camera was skipped, or destroyed
    // by a script the cull called.
    bool Cull(bool force = false);
    // An empty viewport or clip planes that give no volume: nothing is culled or drawn.
    bool IsSkipped() const;

    // ---- rendering ----
    // The steps of a render after the camera became current (the default render hook).
    void RenderSteps(int renderFlags);
    void SetupRender(int renderFlags);
    void DoRender();
    void ClearViewport(bool clearColor, bool clearDepth);
    void DoClear();
    void SetupCurrent();
    // Renders once outside the frame loop; false when skipped.
    bool RenderOnDemand(bool dontRestore);
    void RenderGUILayer();
    // Renders the faces of the mask (bit i: face i, in the order +X, -X, +Y, -Y, +Z, -Z) from
    // the camera's position with a square 90-degree view, then gives the camera back its own
    // projection, view and target. False when nothing was rendered.
    bool RenderToCubemap(RenderTexture* target, int faceMask);
    // Through a temporary render texture copied into the cube map's faces; ARGB32 or RGB24 only.
    bool RenderToCubemap(Cubemap* target, int faceMask);
    void SetupShaderGlobals();
    // The sky box material: the camera's enabled Skybox component's, else the scene's.
    Zorva::Material* GetSkyboxMaterial() const;
    // The pixel rect within the render target (the target texture's, else the window's).
    Rectf GetRenderTargetRect() const;
    RenderTexture* GetResolvedTargetTexture() const;
    bool IsProjectionImplicit() const { return m_ImplicitProjection; }
    RenderTexture* GetActiveRenderTexture() const { return m_ActiveRenderTexture; }
    void SetCurrentCubeFace(int face) { m_CurrentCubeFace = face; }
    bool IsRendering() const { return m_RenderDepth > 0; }
    ImageFilterList& GetImageFilters() { return m_Parts->imageFilters; }
    RenderLoopState& GetRenderLoopState() { return *m_Parts->renderLoop; }
    const CullNodeList& GetVisibleList() const { return m_Parts->visibleList; }
    Culler& GetCuller() { return m_Parts->culler; }

    // ---- fields ----
    int GetClearFlags() const { return (int)m_ClearFlags; }
    void SetClearFlags(int flags) { m_ClearFlags = (UInt32)flags; }
    const ColorRGBA& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBA& color) { m_BackGroundColor = color; }
    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    float GetFov() const { return m_FieldOfView; }
    bool GetOrthographic() const { return m_Orthographic; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetNear(float value);
    void SetFar(float value);
    void SetFov(float value);
    void SetOrthographic(bool value);
    void SetOrthographicSize(float value);
    float GetDepth() const { return m_Depth; }
    void SetDepth(float depth);
    UInt32 GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(UInt32 mask) { m_CullingMask.m_Bits = mask; }
    SInt32 GetTargetTextureInstanceID() const { return m_TargetTexture.GetInstanceID(); }
    void SetTargetTexture(SInt32 textureInstanceID);
    // The target texture when the reference resolves, else null.
    Object* GetTargetTexture() const;

    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    Rectf GetScreenViewportRect() const;
    void SetScreenViewportRect(const Rectf& pixels);

    float GetAspect() const { return m_Aspect; }
    void SetAspect(float aspect);
    void ResetAspect();

    // ---- matrices ----
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    void CalculateProjectionMatrix(Matrix4x4f& out) const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    // Marks the matrices that follow the transform dirty.
    void TransformChanged();

    // ---- conversions ----
    Vector3f GetPosition() const;
    const Vector3f& GetVelocity() const { return m_Velocity; }
    Vector3f ScreenToViewportPoint(const Vector3f& p) const;
    Vector3f ViewportToScreenPoint(const Vector3f& p) const;
    Vector3f WorldToScreenPoint(const Vector3f& p, bool* ok = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& p) const;
    Vector3f WorldToViewportPoint(const Vector3f& p) const;
    Vector3f ViewportToWorldPoint(const Vector3f& p) const;
    Ray ScreenPointToRay(const Vector2f& p) const;
    Ray ViewportPointToRay(const Vector2f& p) const;
    float GetFarPlaneWorldWidth() const;

    void AddCameraRenderable(CameraRenderable* renderable) { m_Parts->layers.push_back(renderable); }
    void RemoveCameraRenderable(CameraRenderable* renderable);
    const std::vector<CameraRenderable*>& GetCameraRenderables() const { return m_Parts->layers; }

    // Older stored clear flags (device clear bits) become a clear mode.
    void ConvertLegacyClearFlags();

private:
    struct CubemapRenderState;
    void BeginCubemapRender(CubemapRenderState& saved, RenderTexture* renderInto);
    // False when a script of the face's render destroyed the camera.
    bool RenderCubemapFace(int face, const CameraRenderParts& parts);
    static void EndCubemapRender(Camera* camera, const CubemapRenderState& saved);
    // Calls each layer listed when the walk starts, last first or first last; false when a
    // layer destroyed the camera.
    static bool RunLayers(CameraRenderParts& parts, bool preRender);
    // The steps of DoRender and RenderSteps on parts held by the caller; false when a script
    // destroyed the camera, after which nothing of it may be touched.
    bool DoRenderSteps(CameraRenderParts& parts);
    bool RunRenderSteps(int renderFlags, CameraRenderParts& parts);

    // Width and height of the target texture, else of the window.
    void GetScreenSizeBasis(float& width, float& height) const;
    bool ScreenToWorldInternal(const Vector3f& p, Vector3f& out) const;
    void MarkProjectionDirty()
    {
        m_ProjectionDirty = true;
        m_WorldToClipDirty = true;
    }

    UInt32 m_ClearFlags = kSkybox;
    ColorRGBA m_BackGroundColor;
    Rectf m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_FieldOfView = 60.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 100.0f;
    float m_Depth = 0.0f;
    BitField m_CullingMask = BitField(0xFFFFFFFFu);
    PPtr<RenderTextureReferenceType> m_TargetTexture;

    std::shared_ptr<CameraRenderParts> m_Parts;
    RenderTexture* m_ActiveRenderTexture = nullptr;
    int m_CurrentCubeFace = -1;
    int m_RenderDepth = 0;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_Aspect = 1.0f;

    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable bool m_WorldToCameraDirty = true;
    mutable bool m_ProjectionDirty = true;
    mutable bool m_WorldToClipDirty = true;
    bool m_ImplicitWorldToCamera = true;
    bool m_ImplicitProjection = true;
    bool m_ImplicitAspect = true;
};
