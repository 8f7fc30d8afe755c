// Rendering a camera into the six faces of a cube map: one ordinary render per face, with a
// square 90-degree projection and a view along one world axis from the camera's position.
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

using Zorva::Material;

namespace
{
const char* const kCameraSource = "Runtime/Camera/Camera";

// Rows of the world-to-camera rotation of each face; the third row is the negated viewing
// direction, so face i looks along +X, -X, +Y, -Y, +Z, -Z in turn.
const float kFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

Vector3f Row(int face, int row)
{
    const float* r = kFaceRows[face][row];
    return Vector3f(r[0], r[1], r[2]);
}
} // namespace

// What a cube-map render changes and gives back. Objects are held by instance ID: the face
// renders run scripts, which may destroy any of them.
struct Camera::CubemapRenderState
{
    SInt32 materialID = 0;
    int pass = 0;
    SInt32 previousCameraID = 0;
    SInt32 targetID = 0;
};

void Camera::BeginCubemapRender(CubemapRenderState& saved, RenderTexture* renderInto)
{
    Material* material = Material::GetCurrentMaterial();
    saved.materialID = material != nullptr ? material->GetInstanceID() : 0;
    saved.pass = Material::GetCurrentPassIndex();
    RenderManager* manager = GetRenderManager();
    Camera* previous = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    saved.previousCameraID = previous != nullptr ? previous->GetInstanceID() : 0;
    RenderTexture* target = GetResolvedTargetTexture();
    saved.targetID = target != nullptr ? target->GetInstanceID() : 0;
    if (manager != nullptr)
        manager->SetCurrentCamera(this);
    // Set directly: the camera keeps its place in the render manager's lists.
    m_TargetTexture.SetInstanceID(renderInto != nullptr ? renderInto->GetInstanceID() : 0);

    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, m_NearClip, m_FarClip);
    SetProjectionMatrix(projection);
}

bool Camera::RenderCubemapFace(int face, const CameraRenderParts& parts)
{
    Matrix4x4f rotation, translation;
    rotation.SetRowsFromAxes(Row(face, 0), Row(face, 1), Row(face, 2));
    translation.SetTranslate(-GetPosition());
    SetWorldToCameraMatrix(rotation * translation);
    Cull(true);
    if (parts.camera == nullptr)
        return false;
    Render(kRenderFlagForce);
    return parts.camera != nullptr;
}

// Gives back what the render changed; the camera's own part only while a script of a face has
// not destroyed it (null then).
void Camera::EndCubemapRender(Camera* camera, const CubemapRenderState& saved)
{
    if (camera != nullptr)
    {
        camera->ResetProjectionMatrix();
        camera->ResetWorldToCameraMatrix();
        camera->m_TargetTexture.SetInstanceID(
            dynamic_cast<RenderTexture*>(ResolveInstanceID(saved.targetID)) != nullptr ? saved.targetID : 0);
        camera->m_CurrentCubeFace = -1;
    }
    Camera* previous = dynamic_cast<Camera*>(ResolveInstanceID(saved.previousCameraID));
    if (RenderManager* manager = GetRenderManager())
        manager->SetCurrentCamera(previous);
    // A camera inside its own render (the script asking for this one runs from it) keeps the
    // filter temporaries its scene is drawn into.
    if (previous != nullptr)
        previous->SetupRender(previous->IsRendering() ? kRenderFlagSetTarget
                                                      : kRenderFlagSetTarget | kRenderFlagPrepareFilters);
    if (Material* material = dynamic_cast<Material*>(ResolveInstanceID(saved.materialID)))
        material->SetPass(saved.pass);
    if (GfxDevice* device = GetGfxDevice())
        device->SetRevertBackfacing(false);
}

bool Camera::RenderToCubemap(RenderTexture* target, int faceMask)
{
    if (target == nullptr || !target->GetIsCubemap())
    {
        ReportLogEntry("Render texture must be a cubemap", 0, kCameraSource, 0, kLogError);
        return false;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasCubeMaps || !caps.hasRenderTextures || !caps.hasRenderToCubemap)
        return false;
    const SInt32 targetID = target->GetInstanceID();
    // Held for the faces: a script of one may destroy the camera.
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    CubemapRenderState saved;
    BeginCubemapRender(saved, target);
    for (int face = 0; face < 6; face++)
    {
        if ((faceMask & (1 << face)) == 0)
            continue;
        // A script of an earlier face may have destroyed the texture.
        RenderTexture* texture = dynamic_cast<RenderTexture*>(ResolveInstanceID(targetID));
        if (texture == nullptr)
            break;
        m_CurrentCubeFace = face;
        RenderTexture::SetActive(texture, face);
        if (GfxDevice* device = GetGfxDevice())
            device->SetRevertBackfacing(true);
        if (!RenderCubemapFace(face, *parts))
            break;
    }
    EndCubemapRender(parts->camera, saved);
    return true;
}

bool Camera::RenderToCubemap(Cubemap* target, int faceMask)
{
    if (target == nullptr)
    {
        ReportLogEntry("Cubemap is null", 0, kCameraSource, 0, kLogError);
        return false;
    }
    const int format = target->GetTextureFormat();
    if (format != kTexFormatARGB32 && format != kTexFormatRGB24)
    {
        ReportLogEntry("Unsupported cubemap format - needs to be ARGB32 or RGB24", 0, kCameraSource, 0, kLogError);
        return false;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasCubeMaps || !caps.hasRenderTextures)
        return false;
    const int size = target->GetDataWidth();
    RenderTexture* temporary = RenderBufferManager::GetTempBuffer(size, size, 1, 0, false);
    if (temporary == nullptr)
    {
        ReportLogEntry("Error while rendering to cubemap - failed to get temporary render texture", 0, kCameraSource, 0,
                       kLogError);
        return false;
    }
    temporary->SetIsPowerOfTwo(true);
    const SInt32 targetID = target->GetInstanceID();
    const SInt32 temporaryID = temporary->GetInstanceID();
    const std::shared_ptr<CameraRenderParts> parts = m_Parts;
    CubemapRenderState saved;
    BeginCubemapRender(saved, temporary);
    RenderTexture::SetActive(temporary, -1);
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
        device->SetRevertBackfacing(true);
    for (int face = 0; face < 6; face++)
    {
        if ((faceMask & (1 << face)) == 0)
            continue;
        if (!RenderCubemapFace(face, *parts))
            break;
        Cubemap* cubemap = dynamic_cast<Cubemap*>(ResolveInstanceID(targetID));
        if (cubemap == nullptr)
            break;
        const bool flip = device != nullptr && device->GetInvertProjectionMatrix();
        cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, flip, false);
    }
    EndCubemapRender(parts->camera, saved);
    if (RenderTexture* stillThere = dynamic_cast<RenderTexture*>(ResolveInstanceID(temporaryID)))
        RenderBufferManager::ReleaseTempBuffer(stillThere);
    if (Cubemap* cubemap = dynamic_cast<Cubemap*>(ResolveInstanceID(targetID)))
        cubemap->Apply();
    return true;
}
