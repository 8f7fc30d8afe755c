// The render of one camera: set-up of target, viewport, matrices and shader globals, the
// layers around the scene, the clear (the sky box included), the scene, the image filters and
// the GUI layer.
#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/Skybox.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/GfxDevice/RenderSurfaceGL.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"

using Zorva::Material;

namespace
{
// The GUI layer of the camera's game object: a camera-attached layer that the camera calls
// last itself, enabled or not as a behaviour.
void DrawGUILayerComponent(Camera& camera)
{
    GameObject* go = camera.GetGameObject();
    Component* component = go != nullptr ? go->FindComponentOfClass(ClassID_GUILayer) : nullptr;
    Behaviour* behaviour = dynamic_cast<Behaviour*>(component);
    CameraRenderable* layer = dynamic_cast<CameraRenderable*>(component);
    if (behaviour != nullptr && layer != nullptr && behaviour->GetEnabled())
        layer->PostRender();
}
Material* SceneSkybox()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? dynamic_cast<Material*>(settings->GetSkyboxMaterial()) : nullptr;
}

const FastPropertyName& Name(int which)
{
    static const FastPropertyName worldToCamera("_WorldToCamera"), cameraToWorld("_CameraToWorld"),
        reflection("_Reflection");
    switch (which)
    {
    case 0: return worldToCamera;
    case 1: return cameraToWorld;
    default: return reflection;
    }
}

// To every component of the camera's game object. A receiver may disable or destroy the
// camera or its game object: the caller looks at its parts' camera after each message.
void SendCameraMessage(Camera& camera, const MessageIdentifier& message)
{
    camera.SendMessageToGameObject(message, MessagePayload::Empty());
}

// Scripts called from a render (messages, layers, filters) may bind other targets, matrices
// and passes; what the camera relies on afterwards is set again from its own state.
struct SavedRenderContext
{
    Material* material;
    int pass;
};
SavedRenderContext SaveRenderContext()
{
    return SavedRenderContext{Material::GetCurrentMaterial(), Material::GetCurrentPassIndex()};
}
} // namespace

RenderTexture* Camera::GetResolvedTargetTexture() const
{
    return dynamic_cast<RenderTexture*>(GetTargetTexture());
}

Rectf Camera::GetRenderTargetRect() const
{
    const Rectf pixels = GetScreenViewportRect();
    // A filter's temporary holds only this camera's picture, at its pixel size.
    if (m_ActiveRenderTexture != nullptr && m_ActiveRenderTexture != GetResolvedTargetTexture())
        return Rectf(0.0f, 0.0f, pixels.width, pixels.height);
    return pixels;
}

Material* Camera::GetSkyboxMaterial() const
{
    if (GameObject* go = GetGameObject())
        if (Skybox* skybox = go->QueryComponent<Skybox>())
            if (skybox->GetEnabled())
                if (Material* material = skybox->GetMaterial())
                    return material;
    return SceneSkybox();
}

void Camera::RenderSteps(int renderFlags)
{
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    RunRenderSteps(renderFlags, *parts);
}

bool Camera::RunLayers(CameraRenderParts& parts, bool preRender)
{
    // Layers may attach or detach layers (themselves included) while they run: each walk goes
    // over a copy, so every layer listed when it starts is called once, and one detached (or
    // destroyed) meanwhile is passed over.
    std::vector<CameraRenderable*> walk = parts.layers;
    parts.layerWalks.push_back(&walk);
    const size_t count = walk.size();
    for (size_t i = 0; i < count && parts.camera != nullptr; i++)
        if (CameraRenderable* layer = walk[preRender ? count - 1 - i : i])
        {
            if (preRender)
                layer->PreRender();
            else
                layer->PostRender();
        }
    parts.layerWalks.erase(std::find(parts.layerWalks.begin(), parts.layerWalks.end(), &walk));
    return parts.camera != nullptr;
}

bool Camera::RunRenderSteps(int renderFlags, CameraRenderParts& parts)
{
    // Each step that may run scripts is followed by a look at the camera: once a script has
    // destroyed it, only what the parts hold is touched (the filters' temporaries go back).
    m_RenderDepth++;
    SetupRender(renderFlags | kRenderFlagPrepareFilters);
    if (!RunLayers(parts, true) || !DoRenderSteps(parts))
    {
        parts.imageFilters.ReleaseTemporaries();
        return false;
    }
    if ((renderFlags & kRenderFlagForce) != 0 || GetEnabled())
    {
        if (!RunLayers(parts, false))
        {
            parts.imageFilters.ReleaseTemporaries();
            return false;
        }
        parts.imageFilters.Run(GetResolvedTargetTexture());
    }
    parts.imageFilters.ReleaseTemporaries();
    if (parts.camera == nullptr)
        return false;
    m_ActiveRenderTexture = GetResolvedTargetTexture();
    if ((renderFlags & kRenderFlagForce) != 0 || GetEnabled())
        RenderGUILayer();
    m_RenderDepth--;
    return true;
}

void Camera::SetupRender(int renderFlags)
{
    RenderTexture* target = GetResolvedTargetTexture();
    if ((renderFlags & kRenderFlagPrepareFilters) != 0)
        m_Parts->imageFilters.Prepare(target);
    m_ActiveRenderTexture = m_Parts->imageFilters.GetTargetForStep(0, target);

    GfxDevice* device = GetGfxDevice();
    RenderManager* manager = GetRenderManager();
    RectInt viewport = RoundRectToInt(GetScreenViewportRect());
    if (device != nullptr)
        FlipScreenRectForGL(*device, viewport);
    if (manager != nullptr)
    {
        const int v[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
        manager->SetCurrentViewport(v);
    }
    if ((renderFlags & kRenderFlagSetTarget) != 0)
    {
        if (m_ActiveRenderTexture != nullptr)
        {
            const bool cube = m_ActiveRenderTexture->GetDimension() == kTexDimCube;
            RenderTexture::SetActive(m_ActiveRenderTexture, cube ? m_CurrentCubeFace : -1);
            const RectInt r = RoundRectToInt(GetRenderTargetRect());
            if (device != nullptr)
                device->SetViewport(r.x, r.y, r.width, r.height);
        }
        else
        {
            RenderTexture::SetActive(nullptr, -1);
            if (device != nullptr)
                device->SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        }
    }
    if (device != nullptr)
    {
        device->SetProjectionMatrix(GetProjectionMatrix().GetPtr());
        device->LoadModelViewMatrix(GetWorldToCameraMatrix().GetPtr());
    }
    SetupShaderGlobals();
}

void Camera::SetupShaderGlobals()
{
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return;
    GameObject* go = GetGameObject();
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    Matrix4x4f r = transform != nullptr ? transform->GetWorldTRMatrix() : Matrix4x4f::identity;
    Matrix4x4f rInverse = transform != nullptr ? transform->GetInverseWorldTRMatrix() : Matrix4x4f::identity;
    for (int i = 12; i < 15; i++)
        r[i] = rInverse[i] = 0.0f;
    Matrix4x4f flipY;
    flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    const Matrix4x4f cameraToWorld = r * flipY;
    sheet->SetMatrix(Name(0), rInverse);
    sheet->SetMatrix(Name(1), cameraToWorld);
    sheet->SetMatrix(Name(2), cameraToWorld);

    static const FastPropertyName time("_Time"), sinTime("_SinTime"), cosTime("_CosTime"), piTime("_PiTime"),
        projectionParams("_ProjectionParams");
    float t = 0.0f;
    if (TimeManager* manager = GetTimeManager())
        t = (float)manager->GetCurTime();
    const float pi = 3.1415927f;
    sheet->SetVectorComponents(time, t * 0.05f, t, 2.0f * t, 3.0f * t);
    sheet->SetVectorComponents(sinTime, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    sheet->SetVectorComponents(cosTime, std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    sheet->SetVectorComponents(piTime, std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi),
                               std::fmod(4.0f * t, pi));
    GfxDevice* device = GetGfxDevice();
    const bool flipped = device != nullptr && device->GetInvertProjectionMatrix();
    sheet->SetVectorComponents(projectionParams, flipped ? -1.0f : 1.0f, 0.0f, 0.0f, 0.0f);
}

void Camera::ClearViewport(bool clearColor, bool clearDepth)
{
    if (!clearColor && !clearDepth)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RectInt r = RoundRectToInt(GetRenderTargetRect());
    FlipScreenRectForGL(*device, r);
    // A rectangle over the whole target clears the same without the scissor test, which the
    // usual full-screen camera would otherwise switch on and off again every frame.
    int targetWidth = 0, targetHeight = 0;
    if (const RenderSurface* surface = device->GetActiveRenderSurface())
    {
        targetWidth = surface->width;
        targetHeight = surface->height;
    }
    else
    {
        const Rectf window = GetWindowRect();
        targetWidth = (int)window.width;
        targetHeight = (int)window.height;
    }
    const bool wholeTarget = r.x <= 0 && r.y <= 0 && r.x + r.width >= targetWidth && r.y + r.height >= targetHeight;
    device->SetScissorEnabled(!wholeTarget);
    if (!wholeTarget)
        device->SetScissorRect(r.x, r.y, r.width, r.height);
    const float color[4] = {m_BackGroundColor.r, m_BackGroundColor.g, m_BackGroundColor.b, m_BackGroundColor.a};
    Lumacraft::ClearBuffers(clearColor, clearDepth, color, 1.0f);
    device->SetScissorEnabled(false);
}

void Camera::DoClear()
{
    int mode = (int)m_ClearFlags;
    Material* skybox = mode == kSkybox ? GetSkyboxMaterial() : nullptr;
    if (mode == kSkybox && skybox == nullptr)
        mode = kSolidColor;
    switch (mode)
    {
    case kSkybox:
        if (GetGraphicsCaps().hasCombinerCapability)
        {
            ClearViewport(false, true);
            RenderSkybox(skybox, false);
        }
        else
            RenderSkybox(skybox, true);
        break;
    case kSolidColor: ClearViewport(true, true); break;
    case kDepthOnly: ClearViewport(false, true); break;
    default: break;
    }
}

void Camera::DoRender()
{
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    DoRenderSteps(*parts);
}

bool Camera::DoRenderSteps(CameraRenderParts& parts)
{
    SendCameraMessage(*this, kPreRender);
    if (parts.camera == nullptr)
        return false;
    DoClear();
    if (parts.camera == nullptr)
        return false;
    RenderSceneObjects(*parts.renderLoop, parts.visibleList);
    if (GfxDevice* device = GetGfxDevice())
        device->SetOddNegativeScale(false);
    if (parts.camera == nullptr)
        return false;
    SendCameraMessage(*this, kPostRender);
    return parts.camera != nullptr;
}

void Camera::SetupCurrent()
{
    if (RenderManager* manager = GetRenderManager())
        manager->SetCurrentCamera(this);
    SetupRender(kRenderFlagForce | kRenderFlagSetTarget);
}

bool Camera::RenderOnDemand(bool dontRestore)
{
    const SavedRenderContext saved = SaveRenderContext();
    RenderManager* manager = GetRenderManager();
    // Held by ID: the script that asked for this render may destroy the other camera in a
    // message of this one.
    const SInt32 previousID = manager != nullptr && manager->GetCurrentCamera() != nullptr
                                  ? manager->GetCurrentCamera()->GetInstanceID()
                                  : 0;
    const SInt32 materialID = saved.material != nullptr ? saved.material->GetInstanceID() : 0;
    if (manager != nullptr)
        manager->SetCurrentCamera(this);
    UpdateAspect();
    // A script of the cull may destroy the camera.
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    Cull(true);
    const bool rendered = parts->camera != nullptr && Render(kRenderFlagForce | kRenderFlagSetTarget);
    if (dontRestore)
        return rendered;
    Camera* previous = dynamic_cast<Camera*>(ResolveInstanceID(previousID));
    if (manager != nullptr)
        manager->SetCurrentCamera(previous);
    // A camera still inside its own render (this render came from one of its scripts) keeps
    // the filter temporaries its scene is drawn into; preparing again would hand its filters
    // fresh, empty ones.
    if (previous != nullptr)
        previous->SetupRender(previous->IsRendering() ? kRenderFlagSetTarget
                                                      : kRenderFlagSetTarget | kRenderFlagPrepareFilters);
    if (Material* material = dynamic_cast<Material*>(ResolveInstanceID(materialID)))
        material->SetPass(saved.pass);
    return rendered;
}

void Camera::RenderGUILayer()
{
    DrawGUILayerComponent(*this);
}
