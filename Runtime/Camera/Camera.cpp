/*
 * Holds a camera's settings, turns them into view and projection matrices, converts points between
 * world, screen and viewport space, and drives a cull or render. Setters and transform messages
 * only set dirty flags, and the matrix getters rebuild on the next read. Screen conversions start
 * from the pixel rectangle that GetScreenViewportRect derives from the normalized one and the
 * target texture or window size. Cull fills the visible list in the shared parts, and Render makes
 * the camera current and hands the same parts to RunRenderSteps. Both can run scripts that destroy
 * the camera, so each keeps its own reference to the parts and tests their camera pointer or a
 * returned bool before going on.
 */
#include "Runtime/Camera/Camera.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraViewport.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLayers/Skybox.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(Camera)
IMPLEMENT_OBJECT_SERIALIZE(Camera)

namespace
{
// Leaves width and height untouched and returns false when the object is not a render texture, so
// the caller can fall back to the window size.
bool RenderTextureSize(Object& texture, int& width, int& height)
{
    RenderTexture* rt = dynamic_cast<RenderTexture*>(&texture);
    if (rt == nullptr)
        return false;
    width = rt->GetDataWidth();
    height = rt->GetDataHeight();
    return true;
}

// Near and far planes that meet would divide by zero in the projection.
const float kMinimumClipRange = 0.00001f;

// Registered under the Camera class ID in InitializeClass, which is why the receiver can be cast
// without a check.
void OnCameraTransformChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<Camera*>(receiver)->TransformChanged();
}

const ColorRGBA kDefaultBackground(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
} // namespace

void Camera::InitializeClass()
{
    // Data that stored the flag under the older name, with its spaces, is read into
    // "orthographic".
    RegisterAllowedFieldRename("Camera", "is ortho graphic", "orthographic");
    GameObject::AddClassMessageCallback(ClassID_Camera, kTransformChanged, &OnCameraTransformChanged,
                                        kTransformChanged.parameterClassName);
}

CameraRenderParts::CameraRenderParts() : renderLoop(RenderLoopState::Create())
{
    visibleList.reserve(200);
}

CameraRenderParts::~CameraRenderParts()
{
    // Runs when the last holder lets go, which may be a cull or render that is still unwinding
    // after the camera itself has gone.
    RenderLoopState::Destroy(renderLoop);
}

Camera::Camera() : m_BackGroundColor(kDefaultBackground), m_Parts(std::make_shared<CameraRenderParts>())
{
    // This back pointer doubles as the alive flag: the destructor sets it to null, and a running
    // cull tests it after each callback.
    m_Parts->camera = this;
}

Camera::~Camera()
{
    // A render of this camera still running (its script destroyed it) keeps the parts and stops
    // at its next step; a culler flushed while something renders gives its references up when
    // the outermost render ends.
    m_Parts->camera = nullptr;
    m_Parts->renderLoop->cameraDestroyed = true;
    m_Parts->imageFilters.StopRunning();
    m_Parts->culler.Flush();
    // A disabled camera is in no list, but may still be current (a render on demand left it so).
    if (RenderManager* manager = GetRenderManager())
        if (manager->GetCurrentCamera() == this)
            manager->SetCurrentCamera(nullptr);
}

// Aspect, velocity and matrices are not stored. OnAfterLoad marks the matrices dirty and derives
// the aspect again, unless a script has fixed it.
template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Files written before stored "UInt32"; the reader converts between the two spellings.
    transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int", kDebugPropertyMask);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kDebugPropertyMask);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    // Version 1 kept the clip planes, field of view and orthographic settings together in one
    // nested viewport record. It is read into a temporary and copied out, while later versions
    // store each value under its own name.
    if (transfer.IsOldVersion(1))
    {
        CameraViewport viewport;
        transfer.Transfer(viewport, "m_Viewport");
        m_NearClip = viewport.nearClip;
        m_FarClip = viewport.farClip;
        m_FieldOfView = viewport.fov;
        m_Orthographic = viewport.isOrthographic;
        m_OrthographicSize = viewport.orthographicSize;
    }
    else
    {
        transfer.Transfer(m_NearClip, "near clip plane");
        transfer.Transfer(m_FarClip, "far clip plane");
        transfer.Transfer(m_FieldOfView, "field of view", kDebugPropertyMask);
        transfer.Transfer(m_Orthographic, "orthographic");
        transfer.Transfer(m_OrthographicSize, "orthographic size");
    }
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.TransferWithTypeString(m_TargetTexture, "m_TargetTexture", "PPtr<RenderTexture>");
}

void Camera::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // A camera that is already listed is taken out and put back, so the manager files it again
    // with the values just loaded, as SetTargetTexture does after a change.
    if (mode == 0 && IsRegistered())
        if (RenderManager* manager = GetRenderManager())
        {
            manager->RemoveCamera(this);
            manager->AddCamera(this);
        }
    m_WorldToCameraDirty = m_ProjectionDirty = m_WorldToClipDirty = true;
    UpdateAspect();
    // Must follow the transfer, because it looks at the loaded orthographic flag as well as the
    // loaded clear flags.
    ConvertLegacyClearFlags();
}

void Camera::ResetToDefaults()
{
    m_ClearFlags = kSkybox;
    m_BackGroundColor = kDefaultBackground;
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_FieldOfView = 60.0f;
    m_Orthographic = false;
    m_OrthographicSize = 100.0f;
    m_Depth = 0.0f;
    UpdateAspect();
    m_Aspect = 1.0f;
    m_WorldToCameraDirty = m_ProjectionDirty = m_WorldToClipDirty = true;
}

void Camera::RegisterWithManagers()
{
    if (RenderManager* manager = GetRenderManager())
        manager->AddCamera(this);
    UpdateAspect();
    // Starting from the present position keeps the first render after registration from reporting
    // a velocity for a move made while the camera was out of the lists.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f::zero;
}

void Camera::UnregisterFromManagers()
{
    // Flushing empties the visible list, so a camera that leaves the manager does not keep the
    // results of its last cull.
    m_Parts->culler.Flush();
    if (RenderManager* manager = GetRenderManager())
        manager->RemoveCamera(this);
}

bool Camera::IsSkipped() const
{
    const Rectf& n = m_NormalizedViewPortRect;
    // The comparisons are written negated so that a NaN size or clip plane also counts as
    // unusable.
    if (!(n.width > 0.00001f) || !(n.height > 0.00001f))
        return true;
    if (!(m_NearClip < m_FarClip))
        return true;
    // Only a perspective camera needs a near plane in front of it. With near -10 and far 100 an
    // orthographic camera still renders, while a perspective one is skipped.
    return !m_Orthographic && !(m_NearClip > 0.0f);
}

bool Camera::Cull(bool force)
{
    if (IsSkipped())
        return false;
    IncrementRenderingCounter();
    // Held for the cull: its messages run scripts, which may destroy the camera.
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    if (RenderManager* manager = GetRenderManager())
    {
        // A pre-cull callback may add or remove entries: the walk's removals only empty
        // theirs, which it passes over.
        manager->BeginRenderableWalk();
        const RenderManager::RenderableMap& map = manager->GetRenderables();
        for (RenderManager::RenderableMap::const_iterator i = map.begin(); i != map.end() && parts->camera != nullptr;
             ++i)
            if (i->second != nullptr)
                i->second->PreCull();
        manager->EndRenderableWalk();
    }
    // The walk above may have destroyed the camera, so from here on members are used only after
    // parts->camera has been tested.
    if (parts->camera != nullptr)
        SendMessageToGameObject(kPreCull, MessagePayload::Empty());
    if (parts->camera != nullptr)
    {
        // Cleared before the enabled test, so a disabled camera that is not forced ends with an
        // empty list, yet Cull still returns true.
        parts->visibleList.clear();
        GameObject* gameObject = GetGameObject();
        // Tested after the callbacks, since one of them may have disabled the camera or its game
        // object.
        if ((gameObject != nullptr && gameObject->IsActive() && GetEnabled()) || force)
            parts->culler.Cull(GetWorldToClipMatrix(), m_CullingMask.m_Bits, parts->visibleList);
    }
    const bool culled = parts->camera != nullptr;
    DecrementRenderingCounter();
    return culled;
}

bool Camera::Render(int renderFlags)
{
    // A skipped camera returns before it becomes current and before its velocity and last position
    // are updated.
    if (IsSkipped())
        return false;
    IncrementRenderingCounter();
    const Vector3f position = GetPosition();
    float invDelta = 0.0f;
    if (TimeManager* time = GetTimeManager())
        invDelta = time->GetInvDeltaTime();
    // Distance moved since the previous render times the inverse frame time: 0.5 units at an
    // inverse of 60 gives 30 units per second. Without a time manager the factor is 0 and so is
    // the velocity.
    m_Velocity = (position - m_LastPosition) * invDelta;
    m_LastPosition = position;
    // Only the scene draw loop walks the render-queue map in place: a renderable that a
    // script adds before it (in "OnPreRender", say) is drawn by this very render.
    if (RenderManager* manager = GetRenderManager())
        manager->SetCurrentCamera(this);
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    // A script may destroy this camera during the steps. The local reference keeps the parts alive
    // until they return, and nothing after this line reads a member.
    const bool rendered = RunRenderSteps(renderFlags, *parts);
    DecrementRenderingCounter();
    return rendered;
}

Rectf Camera::GetWindowRect() const
{
    if (RenderManager* manager = GetRenderManager())
        return manager->GetWindowRect();
    return Rectf(0.0f, 0.0f, 128.0f, 128.0f);
}

void Camera::UpdateAspect()
{
    // An aspect fixed by SetAspect survives viewport and load changes until ResetAspect. Otherwise
    // an 800 by 400 pixel viewport gives an aspect of 2.
    if (!m_ImplicitAspect)
        return;
    const Rectf r = GetScreenViewportRect();
    // An empty viewport has no shape: keep the last aspect rather than divide by zero.
    if (r.width > 0.0f && r.height > 0.0f)
        m_Aspect = r.width / r.height;
    MarkProjectionDirty();
}

Vector3f Camera::GetPosition() const
{
    GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

// Neither this nor the other lens setters check their value. IsSkipped rejects unusable clip
// planes when the camera is culled or rendered.
void Camera::SetNear(float value)
{
    m_NearClip = value;
    MarkProjectionDirty();
}
void Camera::SetFar(float value)
{
    m_FarClip = value;
    MarkProjectionDirty();
}
void Camera::SetFov(float value)
{
    m_FieldOfView = value;
    MarkProjectionDirty();
}
void Camera::SetOrthographic(bool value)
{
    m_Orthographic = value;
    MarkProjectionDirty();
}
void Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    MarkProjectionDirty();
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    if (IsRegistered())
    {
        // The new depth is already stored when the camera registers again. The round trip also
        // flushes the culler and resets the velocity to zero.
        UnregisterFromManagers();
        RegisterWithManagers();
    }
}

Object* Camera::GetTargetTexture() const
{
    // Looked up by instance ID on each call, so no pointer is kept that could outlive the texture.
    return ResolveInstanceID(m_TargetTexture.GetInstanceID());
}

void Camera::SetTargetTexture(SInt32 textureInstanceID)
{
    // Setting the same ID again neither marks the object dirty nor moves the camera in the
    // manager's lists.
    if (m_TargetTexture.GetInstanceID() == textureInstanceID)
        return;
    m_TargetTexture.SetInstanceID(textureInstanceID);
    SetDirty();
    if (IsRegistered())
        if (RenderManager* manager = GetRenderManager())
        {
            // Calls the manager directly instead of going through UnregisterFromManagers, so this
            // function neither flushes the culler nor resets the velocity.
            manager->RemoveCamera(this);
            manager->AddCamera(this);
        }
}

void Camera::GetScreenSizeBasis(float& width, float& height) const
{
    // A reference that does not resolve, or resolves to something other than a render texture,
    // falls through to the window size.
    if (Object* texture = GetTargetTexture())
    {
        int w = 0, h = 0;
        if (RenderTextureSize(*texture, w, h))
        {
            width = (float)w;
            height = (float)h;
            return;
        }
    }
    const Rectf window = GetWindowRect();
    width = window.width;
    height = window.height;
}

Rectf Camera::GetScreenViewportRect() const
{
    float w, h;
    GetScreenSizeBasis(w, h);
    const Rectf& n = m_NormalizedViewPortRect;
    return Rectf(n.x * w, n.y * h, n.width * w, n.height * h);
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    // Clipped to the unit square, so a rectangle from -0.5 to 0.5 across keeps only 0 to 0.5. One
    // that lies wholly outside leaves no area, and IsSkipped then stops the camera.
    m_NormalizedViewPortRect.IntersectInPlace(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    UpdateAspect();
}

void Camera::SetScreenViewportRect(const Rectf& pixels)
{
    float w, h;
    GetScreenSizeBasis(w, h);
    // No screen to measure against: nothing to convert.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    // On an 800 by 600 target, pixels (400, 0, 400, 600) become (0.5, 0, 0.5, 1).
    SetNormalizedViewportRect(Rectf(pixels.x / w, pixels.y / h, pixels.width / w, pixels.height / h));
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    m_ImplicitAspect = false;
    MarkProjectionDirty();
}

void Camera::ResetAspect()
{
    // The flag has to be set first, because UpdateAspect returns at once while the aspect is
    // explicit.
    m_ImplicitAspect = true;
    UpdateAspect();
}

void Camera::CalculateProjectionMatrix(Matrix4x4f& out) const
{
    float nearClip = m_NearClip;
    float farClip = m_FarClip;
    // Equal planes are pushed apart: near 1 and far 1 are projected with far 1.00001. Only the
    // local copy changes, not the stored field.
    if (std::fabs(farClip - nearClip) < kMinimumClipRange)
        farClip = nearClip + kMinimumClipRange;
    const float aspect = m_Aspect != 0.0f ? m_Aspect : 1.0f;
    // The orthographic size is half the height of the view. Size 100 with aspect 2 spans -200 to
    // 200 across and -100 to 100 upward.
    if (m_Orthographic)
        out.SetOrtho(-m_OrthographicSize * aspect, m_OrthographicSize * aspect, -m_OrthographicSize,
                     m_OrthographicSize, nearClip, farClip);
    else
        out.SetPerspective(m_FieldOfView, aspect, nearClip, farClip);
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    // With a matrix set by a script the dirty flag may stay set, but nothing is recomputed.
    // ResetWorldToCameraMatrix makes the transform count again.
    if (m_WorldToCameraDirty && m_ImplicitWorldToCamera)
    {
        GameObject* gameObject = GetGameObject();
        Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
        Matrix4x4f flip;
        // Negating z after the inverse transform makes the camera look down its negative z axis.
        // For a camera without rotation at the origin, a point at z 5 ends up at z -5, which is
        // why the conversions below negate z.
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Matrix4x4f inverse = transform != nullptr ? transform->GetInverseWorldTRMatrix() : Matrix4x4f::identity;
        MultiplyMatrices4x4(flip, inverse, m_WorldToCameraMatrix);
        m_WorldToCameraDirty = false;
    }
    return m_WorldToCameraMatrix;
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_ProjectionDirty && m_ImplicitProjection)
    {
        CalculateProjectionMatrix(m_ProjectionMatrix);
        m_ProjectionDirty = false;
    }
    return m_ProjectionMatrix;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    if (m_WorldToClipDirty)
    {
        // Both getters refresh their own matrix first, so this flag must be set whenever either
        // input changes. A setter that marked only its own matrix would leave culling and
        // WorldToScreenPoint on the old product.
        MultiplyMatrices4x4(GetProjectionMatrix(), GetWorldToCameraMatrix(), m_WorldToClipMatrix);
        m_WorldToClipDirty = false;
    }
    return m_WorldToClipMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    // Inverts the matrix in use rather than reading the transform, so it also follows a view
    // matrix set by a script.
    InvertMatrix4x4(GetWorldToCameraMatrix(), inverse);
    return inverse;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCamera = false;
    m_WorldToClipDirty = true;
}

void Camera::ResetWorldToCameraMatrix()
{
    m_ImplicitWorldToCamera = true;
    m_WorldToCameraDirty = true;
    m_WorldToClipDirty = true;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ImplicitProjection = false;
    m_WorldToClipDirty = true;
}

void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjection = true;
    MarkProjectionDirty();
}

void Camera::TransformChanged()
{
    m_WorldToCameraDirty = true;
    m_WorldToClipDirty = true;
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& p) const
{
    const Rectf r = GetScreenViewportRect();
    // An empty rectangle maps everything to its corner instead of dividing by zero.
    const float x = r.width != 0.0f ? (p.x - r.x) / r.width : 0.0f;
    const float y = r.height != 0.0f ? (p.y - r.y) / r.height : 0.0f;
    return Vector3f(x, y, p.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& p) const
{
    const Rectf r = GetScreenViewportRect();
    return Vector3f(p.x * r.width + r.x, p.y * r.height + r.y, p.z);
}

namespace
{
Rectf RoundRect(const Rectf& r)
{
    return Rectf(std::round(r.x), std::round(r.y), std::round(r.width), std::round(r.height));
}
} // namespace

Vector3f Camera::WorldToScreenPoint(const Vector3f& p, bool* ok) const
{
    // Rounded to whole pixels in the same way as in ScreenToWorldInternal, so the two directions
    // work on the same rectangle.
    const Rectf r = RoundRect(GetScreenViewportRect());
    Vector3f clip;
    const bool projected = GetWorldToClipMatrix().PerspectiveMultiplyPoint3(p, clip);
    if (ok != nullptr)
        *ok = projected;
    // A point that cannot be projected gives zero, which can also be a real result. Callers that
    // must tell them apart pass ok.
    if (!projected)
        return Vector3f::zero;
    const Vector3f inCamera = GetWorldToCameraMatrix().MultiplyPoint3(p);
    // Clip coordinates run from -1 to 1: with an 800 by 600 rectangle at the origin, clip (0.5, 0)
    // lands on pixel (600, 300). The returned z is the distance in front of the camera in world
    // units, not a depth-buffer value.
    return Vector3f(r.x + (clip.x + 1.0f) * 0.5f * r.width, r.y + (clip.y + 1.0f) * 0.5f * r.height, -inCamera.z);
}

// Undoes WorldToScreenPoint, taking p.z as the distance in front of the camera. Returns false
// without writing out when the rectangle is empty, the projection has no inverse or the ray cannot
// be scaled.
bool Camera::ScreenToWorldInternal(const Vector3f& p, Vector3f& out) const
{
    const Rectf r = RoundRect(GetScreenViewportRect());
    if (r.width <= 0.0f || r.height <= 0.0f)
        return false;
    // Pixel 600 in a rectangle 800 wide from 0 gives 600 / 800 * 2 - 1 = 0.5.
    const float nx = (p.x - r.x) / r.width * 2.0f - 1.0f;
    const float ny = (p.y - r.y) / r.height * 2.0f - 1.0f;
    Matrix4x4f inverseProjection;
    if (!InvertMatrix4x4(GetProjectionMatrix(), inverseProjection))
        return false;
    // A point on the view ray in camera space, then scaled to the asked distance.
    Vector3f onRay;
    if (!inverseProjection.PerspectiveMultiplyPoint3(Vector3f(nx, ny, 0.95f), onRay) || onRay.z == 0.0f)
        return false;
    // In perspective the ray starts at the camera, so scaling reaches the asked depth: a point at
    // z -2 and a distance of 10 give a factor of 5 and z -10. Orthographic rays are parallel, so x
    // and y stay and only z is replaced.
    const Vector3f inCamera = m_Orthographic ? Vector3f(onRay.x, onRay.y, -p.z) : onRay * (p.z / -onRay.z);
    out = GetCameraToWorldMatrix().MultiplyPoint3(inCamera);
    return true;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& p) const
{
    Vector3f out;
    if (!ScreenToWorldInternal(p, out))
        return Vector3f::zero;
    return out;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& p) const
{
    return ScreenToViewportPoint(WorldToScreenPoint(p));
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& p) const
{
    return ScreenToWorldPoint(ViewportToScreenPoint(p));
}

Ray Camera::ScreenPointToRay(const Vector2f& p) const
{
    Vector3f a, b;
    // Two points under the same pixel, one unit of depth apart, give the direction, and the ray
    // starts on the near plane. If either conversion fails, the ray starts at the camera's
    // position and points along world z.
    if (ScreenToWorldInternal(Vector3f(p.x, p.y, m_NearClip), a) &&
        ScreenToWorldInternal(Vector3f(p.x, p.y, m_NearClip + 1.0f), b))
        return Ray(a, NormalizeSafe(b - a, Vector3f(0.0f, 0.0f, 1.0f)));
    return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
}

Ray Camera::ViewportPointToRay(const Vector2f& p) const
{
    const Rectf r = GetScreenViewportRect();
    return ScreenPointToRay(Vector2f(p.x * r.width + r.x, p.y * r.height + r.y));
}

float Camera::GetFarPlaneWorldWidth() const
{
    const Rectf r = GetScreenViewportRect();
    // Distance between the two corners of the viewport's lower edge, both taken at the far plane's
    // depth. If the conversions fail, both are zero and so is the width.
    return Magnitude(ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip)) -
                     ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip)));
}

void Camera::RemoveCameraRenderable(CameraRenderable* renderable)
{
    std::vector<CameraRenderable*>& layers = m_Parts->layers;
    std::vector<CameraRenderable*>::iterator at = std::find(layers.begin(), layers.end(), renderable);
    if (at != layers.end())
        layers.erase(at);
    // A walk in progress passes over it: the layer may be about to be freed.
    for (std::vector<CameraRenderable*>* walk : m_Parts->layerWalks)
        std::replace(walk->begin(), walk->end(), renderable, static_cast<CameraRenderable*>(nullptr));
}

void Camera::ConvertLegacyClearFlags()
{
    // Values 1 to 4 are already clear modes, so converting a second time changes nothing.
    if (m_ClearFlags >= 1 && m_ClearFlags <= 4)
        return;
    // Older data stored the device's clear bits. A perspective camera that has a sky box to
    // draw (its own enabled Skybox and a sky-box material in the render settings) keeps
    // drawing it, whatever bits it stored.
    const RenderSettings* settings = GetRenderSettings();
    if (!m_Orthographic && settings != nullptr && settings->GetSkyboxMaterial() != nullptr)
        if (GameObject* go = GetGameObject())
            if (Skybox* skybox = go->QueryComponent<Skybox>(); skybox != nullptr && skybox->GetEnabled())
            {
                m_ClearFlags = kSkybox;
                return;
            }
    // Otherwise the colour bit (with or without the depth bit) clears to the background
    // colour, the depth bit alone clears depth only, no bit clears nothing, and any other
    // value is taken for the sky box.
    switch (m_ClearFlags)
    {
    case 256:
        m_ClearFlags = kDepthOnly;
        break;
    case 16384:
    // 16640 is 16384 + 256, the colour and depth bits together.
    case 16640:
        m_ClearFlags = kSolidColor;
        break;
    case 0:
        m_ClearFlags = kDontClear;
        break;
    default:
        m_ClearFlags = kSkybox;
        break;
    }
}
