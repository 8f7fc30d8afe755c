// Handlers of ZorvaEngine.Camera, QualitySettings, GL, Graphics and GeometryUtility: the
// scripts' cameras, the quality levels and immediate drawing on the device. Declarations
// and registration are generated from Runtime/Export/InternalCalls.txt.
#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/GraphicsBindingSupport.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/MeshVertexBuffer.h"
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Camera handlers with a self argument come through here and use the result without a null test.
// That holds because ResolveWrapperAs raises into the script for a wrapper that has no native
// object behind it. Where a missing object is acceptable, as in Camera_SetupCurrent,
// ResolveManagedWrapperOrNull is used instead.
Camera* CameraOf(MonoObject* self)
{
    return ResolveWrapperAs<Camera>(self);
}

// May be null. Callers test the pointer before each use, so without a device the GL handlers that
// only write state do nothing and raise nothing.
GfxDevice* Device()
{
    return GetGfxDevice();
}

// The camera's projection and view on the device, as its own rendering leaves them.
void LoadCameraMatrices(const Camera& camera, GfxDevice& device)
{
    // Projection and view go to separate device slots. The model-view slot gets the view alone,
    // with no object transform in it, so coordinates sent afterwards are taken as world space
    // until a transform is multiplied on.
    device.SetProjectionMatrix(camera.GetProjectionMatrix().GetPtr());
    device.LoadModelViewMatrix(camera.GetWorldToCameraMatrix().GetPtr());
}
} // namespace

// ---- Camera ----

float Camera_get_fieldOfView(MonoObject* self)
{
    return CameraOf(self)->GetFov();
}
void Camera_set_fieldOfView(MonoObject* self, float value)
{
    CameraOf(self)->SetFov(value);
}
float Camera_get_nearClipPlane(MonoObject* self)
{
    return CameraOf(self)->GetNear();
}
void Camera_set_nearClipPlane(MonoObject* self, float value)
{
    CameraOf(self)->SetNear(value);
}
float Camera_get_farClipPlane(MonoObject* self)
{
    return CameraOf(self)->GetFar();
}
void Camera_set_farClipPlane(MonoObject* self, float value)
{
    CameraOf(self)->SetFar(value);
}
float Camera_get_orthographicSize(MonoObject* self)
{
    return CameraOf(self)->GetOrthographicSize();
}
void Camera_set_orthographicSize(MonoObject* self, float value)
{
    CameraOf(self)->SetOrthographicSize(value);
}
ScriptingBool Camera_get_orthographic(MonoObject* self)
{
    return ToScriptingBool(CameraOf(self)->GetOrthographic());
}
void Camera_set_orthographic(MonoObject* self, ScriptingBool value)
{
    // Script booleans arrive as a number, so anything other than zero counts as true.
    CameraOf(self)->SetOrthographic(value != 0);
}
float Camera_get_depth(MonoObject* self)
{
    return CameraOf(self)->GetDepth();
}
void Camera_set_depth(MonoObject* self, float value)
{
    CameraOf(self)->SetDepth(value);
}
float Camera_get_aspect(MonoObject* self)
{
    return CameraOf(self)->GetAspect();
}
void Camera_set_aspect(MonoObject* self, float value)
{
    CameraOf(self)->SetAspect(value);
}
int Camera_get_cullingMask(MonoObject* self)
{
    // The native mask is unsigned and the script's is a signed int. The casts here and in the
    // setter keep the bits: a script value of -1 becomes 0xFFFFFFFF, all 32 layers, and reads back
    // as -1.
    return (int)CameraOf(self)->GetCullingMask();
}
void Camera_set_cullingMask(MonoObject* self, int value)
{
    CameraOf(self)->SetCullingMask((UInt32)value);
}
ColorRGBA Camera_get_backgroundColor(MonoObject* self)
{
    return CameraOf(self)->GetBackgroundColor();
}
void Camera_set_backgroundColor(MonoObject* self, ColorRGBA value)
{
    CameraOf(self)->SetBackgroundColor(value);
}
Rectf Camera_get_rect(MonoObject* self)
{
    return CameraOf(self)->GetNormalizedViewportRect();
}
void Camera_set_rect(MonoObject* self, Rectf value)
{
    CameraOf(self)->SetNormalizedViewportRect(value);
}
Rectf Camera_get_pixelRect(MonoObject* self)
{
    return CameraOf(self)->GetScreenViewportRect();
}
void Camera_set_pixelRect(MonoObject* self, Rectf value)
{
    CameraOf(self)->SetScreenViewportRect(value);
}

// Gives the script null when the camera has no target texture.
MonoObject* Camera_get_targetTexture(MonoObject* self)
{
    return WrapOrNull(CameraOf(self)->GetTargetTexture());
}

void Camera_set_targetTexture(MonoObject* self, MonoObject* value)
{
    Object* texture = ResolveManagedWrapperOrNull(value);
    // The camera is given an instance ID and not a pointer. A null or destroyed texture becomes ID
    // 0, which is how a script takes the target away again. The texture is looked up before the
    // camera, so a raise for the camera leaves nothing changed.
    const SInt32 id = texture != nullptr ? texture->GetInstanceID() : 0;
    CameraOf(self)->SetTargetTexture(id);
}

// Measures the camera's own rectangle, the same one Camera_get_pixelRect returns. The size of the
// whole screen comes from Camera_GetScreenWidth.
float Camera_get_pixelWidth(MonoObject* self)
{
    return CameraOf(self)->GetScreenViewportRect().width;
}
float Camera_get_pixelHeight(MonoObject* self)
{
    return CameraOf(self)->GetScreenViewportRect().height;
}
Matrix4x4f Camera_get_cameraToWorldMatrix(MonoObject* self)
{
    return CameraOf(self)->GetCameraToWorldMatrix();
}
Matrix4x4f Camera_get_worldToCameraMatrix(MonoObject* self)
{
    return CameraOf(self)->GetWorldToCameraMatrix();
}
void Camera_set_worldToCameraMatrix(MonoObject* self, Matrix4x4f value)
{
    CameraOf(self)->SetWorldToCameraMatrix(value);
}
Matrix4x4f Camera_get_projectionMatrix(MonoObject* self)
{
    return CameraOf(self)->GetProjectionMatrix();
}
void Camera_set_projectionMatrix(MonoObject* self, Matrix4x4f value)
{
    CameraOf(self)->SetProjectionMatrix(value);
}
Vector3f Camera_get_velocity(MonoObject* self)
{
    return CameraOf(self)->GetVelocity();
}
int Camera_get_clearFlags(MonoObject* self)
{
    return CameraOf(self)->GetClearFlags();
}
void Camera_set_clearFlags(MonoObject* self, int value)
{
    CameraOf(self)->SetClearFlags(value);
}

// Static on the script side, so there is no self to resolve. The script gets null while no camera
// is current.
MonoObject* Camera_get_current()
{
    return WrapOrNull(CurrentCamera());
}

MonoArray* Camera_get_allCameras()
{
    RenderManager* manager = GetRenderManager();
    MonoManager* mono = GetMonoManagerPtr();
    // The element class of the array comes from the Mono manager, so without one no array can be
    // built and the script receives null.
    if (mono == nullptr)
        return nullptr;
    // Used when there is no render manager: the array is then built from an empty ID list, and the
    // script can still loop over the result. Being static, the list is constructed once, on the
    // first call that gets this far.
    static const std::vector<SInt32> kNone;
    return CreateObjectArrayFromInstanceIDs(mono->GetClassForClassID(Camera::kClassID),
                                            manager != nullptr ? manager->GetScreenCameraIDs() : kNone);
}

void Camera_ResetWorldToCameraMatrix(MonoObject* self)
{
    CameraOf(self)->ResetWorldToCameraMatrix();
}
void Camera_ResetProjectionMatrix(MonoObject* self)
{
    CameraOf(self)->ResetProjectionMatrix();
}
void Camera_ResetAspect(MonoObject* self)
{
    CameraOf(self)->ResetAspect();
}
Vector3f Camera_WorldToScreenPoint(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->WorldToScreenPoint(p);
}
Vector3f Camera_WorldToViewportPoint(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->WorldToViewportPoint(p);
}
Vector3f Camera_ViewportToWorldPoint(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->ViewportToWorldPoint(p);
}
Vector3f Camera_ScreenToWorldPoint(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->ScreenToWorldPoint(p);
}
Vector3f Camera_ScreenToViewportPoint(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->ScreenToViewportPoint(p);
}
Vector3f Camera_ViewportToScreenPoint(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->ViewportToScreenPoint(p);
}
Ray Camera_ViewportPointToRay(MonoObject* self, Vector3f p)
{
    // Only x and y choose the ray. The script passes a Vector3, and its z is dropped here, so
    // points that differ only in z give the same ray.
    return CameraOf(self)->ViewportPointToRay(Vector2f(p.x, p.y));
}
Ray Camera_ScreenPointToRay(MonoObject* self, Vector3f p)
{
    return CameraOf(self)->ScreenPointToRay(Vector2f(p.x, p.y));
}

// The width of the platform's screen, whatever camera or render target is in use. It is converted
// to float to match the script's signature.
float Camera_GetScreenWidth()
{
    return (float)GetPlatformServices().screen->GetWidth();
}

float Camera_GetScreenHeight()
{
    return (float)GetPlatformServices().screen->GetHeight();
}

// The camera's own clear: scissored to its rectangle of the current target, the sky box for
// flag 1 when there is one.
void Camera_DoClear(MonoObject* self)
{
    CameraOf(self)->DoClear();
}

// Culled and forced, with the aspect brought up to date; the previous camera and material
// pass come back afterwards.
void Camera_Render(MonoObject* self)
{
    CameraOf(self)->RenderOnDemand(false);
}

// Same on-demand rendering as Camera_Render with the flag turned round: the camera and pass set up
// for it stay in place, so a script can go on drawing with them. Camera_SetupCurrent is the call
// for making another camera current afterwards.
void Camera_RenderDontRestore(MonoObject* self)
{
    CameraOf(self)->RenderOnDemand(true);
}

// Makes a camera current without rendering it. The argument is resolved leniently because null is
// a valid request, meaning that no camera should be current; a destroyed camera or an object of
// another type is treated the same way.
void Camera_SetupCurrent(MonoObject* cur)
{
    Camera* camera = dynamic_object_cast<Camera>(ResolveManagedWrapperOrNull(cur));
    RenderManager* manager = GetRenderManager();
    // The manager is told first, and also when the camera is null; otherwise CurrentCamera would
    // go on returning the previous one.
    if (manager != nullptr)
        manager->SetCurrentCamera(camera);
    if (camera == nullptr)
    {
        // With no camera there are no matrices or shader globals to load, so the active render
        // texture is cleared and the handler returns before the camera pointer is used below.
        RenderTexture::SetActive(nullptr, -1);
        return;
    }
    if (GfxDevice* device = Device())
        LoadCameraMatrices(*camera, *device);
    // Runs even when there is no device, since only the matrix loading above depends on one.
    camera->SetupShaderGlobals();
}

namespace
{
// The cube map is resolved before the camera: a missing one is an error entry and false,
// whatever state the camera is in.
template <class Target> Target* ResolveCubemapArgument(MonoObject* cubemap)
{
    // dynamic_cast passes null through and also yields null for a different type, so three cases
    // share the error branch below: a null argument, a destroyed texture, and a texture of the
    // wrong kind, such as a Cubemap where a RenderTexture is wanted.
    Target* target = dynamic_cast<Target*>(ResolveManagedWrapperOrNull(cubemap));
    if (target == nullptr)
        ReportLogEntry("Cubemap must not be null", 0, "Runtime/Export/Generated/Graphics", __LINE__, kLogError);
    return target;
}
} // namespace

// The type of target selects the RenderToCubemap overload. The camera is resolved only in the last
// line, so with a missing cube map the script gets false and a log entry, even if the camera
// itself would have raised.
ScriptingBool Camera_Internal_RenderToCubemapRT(MonoObject* self, MonoObject* cubemap, int faceMask)
{
    RenderTexture* target = ResolveCubemapArgument<RenderTexture>(cubemap);
    if (target == nullptr)
        return ToScriptingBool(false);
    return ToScriptingBool(CameraOf(self)->RenderToCubemap(target, faceMask));
}

// Twin of the handler above for a Cubemap asset in place of a render texture, with the same order
// of checks. Keep the two in step when changing either.
ScriptingBool Camera_Internal_RenderToCubemapTexture(MonoObject* self, MonoObject* cubemap, int faceMask)
{
    Cubemap* target = ResolveCubemapArgument<Cubemap>(cubemap);
    if (target == nullptr)
        return ToScriptingBool(false);
    return ToScriptingBool(CameraOf(self)->RenderToCubemap(target, faceMask));
}

// ---- QualitySettings ----

namespace
{
// Returns a pointer into the settings object, not a copy, and null when there are no settings. The
// getters below read one field from it at once and fall back to zero or false; don't hold on to
// it, because the current level can change.
const QualitySetting* CurrentQuality()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? &settings->GetCurrent() : nullptr;
}
} // namespace

int QualitySettings_get_currentLevel()
{
    QualitySettings* settings = GetQualitySettings();
    // Without settings the answer is 0, which a script can't tell apart from a real level 0.
    return settings != nullptr ? settings->GetCurrentLevel() : 0;
}

void QualitySettings_set_currentLevel(int value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetCurrentLevel(value);
}

int QualitySettings_get_pixelLightCount()
{
    const QualitySetting* q = CurrentQuality();
    return q != nullptr ? q->pixelLightCount : 0;
}

void QualitySettings_set_pixelLightCount(int value)
{
    // Writes go through the settings object's own setter. CurrentQuality hands out a const entry,
    // so the fields can't be changed directly from here.
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetPixelLightCount(value);
}

int QualitySettings_get_shadowCascades()
{
    const QualitySetting* q = CurrentQuality();
    return q != nullptr ? q->shadowCascades : 0;
}

void QualitySettings_set_shadowCascades(int value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetShadowCascades(value);
}

float QualitySettings_get_shadowDistance()
{
    const QualitySetting* q = CurrentQuality();
    return q != nullptr ? q->shadowDistance : 0.0f;
}

void QualitySettings_set_shadowDistance(float value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetShadowDistance(value);
}

ScriptingBool QualitySettings_get_softVegetation()
{
    const QualitySetting* q = CurrentQuality();
    // The null test has to come first: && stops there, so the field is read only when an entry
    // exists.
    return ToScriptingBool(q != nullptr && q->softVegetation);
}

void QualitySettings_set_softVegetation(ScriptingBool value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetSoftVegetation(value != 0);
}

void QualitySettings_IncreaseLevel()
{
    // No limit is checked here; what happens at the last level is decided inside IncreaseLevel.
    // DecreaseLevel below leaves its lower end to the settings in the same way.
    if (QualitySettings* settings = GetQualitySettings())
        settings->IncreaseLevel();
}

void QualitySettings_DecreaseLevel()
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->DecreaseLevel();
}

// ---- GL ----

void GL_Vertex3(float x, float y, float z)
{
    if (GfxDevice* d = Device())
        d->ImmediateVertex(x, y, z);
}

// Unpacks the vector and goes through GL_Vertex3, so both script forms share one device test and
// one path. The texture coordinate variants below are layered in the same way.
void GL_Vertex(Vector3f v)
{
    GL_Vertex3(v.x, v.y, v.z);
}

void GL_Color(ColorRGBA c)
{
    if (GfxDevice* d = Device())
        d->ImmediateColor(c.r, c.g, c.b, c.a);
}

void GL_TexCoord3(float x, float y, float z)
{
    // Uses the device's call for all texture units at once, whereas GL_MultiTexCoord3 names a
    // single unit.
    if (GfxDevice* d = Device())
        d->ImmediateTexCoordAll(x, y, z);
}

void GL_TexCoord(Vector3f v)
{
    GL_TexCoord3(v.x, v.y, v.z);
}
void GL_TexCoord2(float x, float y)
{
    // The two-component form fills the third coordinate with 0, as GL_MultiTexCoord2 does.
    GL_TexCoord3(x, y, 0.0f);
}

void GL_MultiTexCoord3(int unit, float x, float y, float z)
{
    if (GfxDevice* d = Device())
        d->ImmediateTexCoord(unit, x, y, z);
}

void GL_MultiTexCoord2(int unit, float x, float y)
{
    GL_MultiTexCoord3(unit, x, y, 0.0f);
}
void GL_MultiTexCoord(int unit, Vector3f v)
{
    GL_MultiTexCoord3(unit, v.x, v.y, v.z);
}

void GL_Begin(int mode)
{
    // Translates the script's mode numbers into the device's own, which run from 0 to 3: 4 becomes
    // 0, 5 becomes 1, 7 becomes 2 and 1 becomes 3. So a script's mode 7 reaches ImmediateBegin as
    // 2. A new mode needs a case here, or it ends in the exception.
    int primitive;
    switch (mode)
    {
    case 4:
        primitive = 0;
        break;
    case 5:
        primitive = 1;
        break;
    case 7:
        primitive = 2;
        break;
    case 1:
        primitive = 3;
        break;
    default:
        // This branch relies on the raise not returning: there is no break, and primitive would be
        // read below without a value. Since the switch precedes the device test, a bad mode raises
        // even when there is no device.
        RaiseZorvaException("Invalid mode for GL.Begin");
    }
    if (GfxDevice* d = Device())
        d->ImmediateBegin(primitive);
}

void GL_End()
{
    if (GfxDevice* d = Device())
        d->ImmediateEnd();
}

void GL_LoadOrtho()
{
    if (GfxDevice* d = Device())
        LoadOrthoMatrix(*d);
}

void GL_LoadPixelMatrix()
{
    // Takes its extent from the current camera, so the result depends on which camera was made
    // current last. GL_LoadPixelMatrixArgs takes explicit edges instead.
    if (GfxDevice* d = Device())
        LoadPixelMatrixOfCurrentCamera(*d);
}

void GL_LoadPixelMatrixArgs(float left, float right, float bottom, float top)
{
    if (GfxDevice* d = Device())
        LoadPixelMatrix(left, right, bottom, top, *d);
}

void GL_Viewport(Rectf pixelRect)
{
    GfxDevice* d = Device();
    if (d == nullptr)
        return;
    // The script's float rectangle is rounded to whole pixels first, because the flip and the
    // device both work on integers.
    RectInt r = RoundRectToInt(pixelRect);
    // Alters r in place, so it has to run before the four fields are handed to SetViewport.
    FlipScreenRectForGL(*d, r);
    d->SetViewport(r.x, r.y, r.width, r.height);
}

void GL_LoadProjectionMatrix(Matrix4x4f mat)
{
    // Replaces the projection only; the model-view matrix stays as it was.
    if (GfxDevice* d = Device())
        d->SetProjectionMatrix(mat.GetPtr());
}

void GL_LoadIdentity()
{
    if (GfxDevice* d = Device())
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        d->LoadModelViewMatrix(identity.GetPtr());
    }
}

Matrix4x4f GL_get_modelview()
{
    Matrix4x4f m;
    // Preset so that a script without a device reads an identity matrix rather than uninitialised
    // numbers. With a device, all of it is meant to be overwritten by the call below.
    m.SetIdentity();
    if (GfxDevice* d = Device())
        d->GetModelViewMatrix(m.GetPtr());
    return m;
}

void GL_set_modelview(Matrix4x4f value)
{
    if (GfxDevice* d = Device())
        d->LoadModelViewMatrix(value.GetPtr());
}

void GL_MultMatrix(Matrix4x4f mat)
{
    // Multiplies onto the matrix already loaded, unlike GL_set_modelview, which replaces it.
    // Calling it twice therefore accumulates both transforms.
    if (GfxDevice* d = Device())
        d->MultModelViewMatrix(mat.GetPtr());
}

void GL_PushMatrix()
{
    // Nothing here counts pushes, so a script has to match each one with GL_PopMatrix. DrawMeshNow
    // saves its state with the separate model-view push.
    if (GfxDevice* d = Device())
        d->PushMatrices();
}

void GL_PopMatrix()
{
    if (GfxDevice* d = Device())
        d->PopMatrices();
}

void GL_SetRevertBackfacing(ScriptingBool revertBackFaces)
{
    if (GfxDevice* d = Device())
        d->SetRevertBackfacing(revertBackFaces != 0);
}

void GL_Clear(ScriptingBool clearDepth, ScriptingBool clearColor, ColorRGBA backgroundColor)
{
    const float color[4] = {backgroundColor.r, backgroundColor.g, backgroundColor.b, backgroundColor.a};
    // The argument order changes here: scripts pass depth before colour, while the device takes
    // colour before depth. Depth is cleared to 1.0, and both flags may be set independently.
    if (GfxDevice* d = Device())
        d->Clear(clearColor != 0, clearDepth != 0, color, 1.0f);
}

// ---- Graphics ----

namespace
{
// The vertex inputs of the pass a script set (Material.SetPass) when it binds its own;
// otherwise the fixed-function inputs: position, normal and the first texture coordinates,
// and the vertex colours only while no pass is set (a pass colours with its own Color).
Lumacraft::ChannelAssigns ScriptDrawChannels()
{
    const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass();
    // Tests the one bit of the mask that stands for the position input. A pass that binds other
    // inputs but no position falls through to the fixed set below, since a mesh can't be placed
    // without positions.
    if (pass != nullptr && (pass->channels.GetTargetMask() & (1u << kBindTargetVertex)) != 0)
        return pass->channels;
    Lumacraft::ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kBindTargetVertex);
    channels.Bind(kVertexChannelNormal, kBindTargetNormal);
    channels.Bind(kVertexChannelTexCoord0, kBindTargetTexCoord0);
    if (pass == nullptr)
        channels.Bind(kVertexChannelColor, kBindTargetColor);
    return channels;
}

// Draws every sub-mesh (index -1) or one (an index past the last draws the last), with the
// pass the script has set, at the object transform in the view of the current camera;
// without a current camera the object transform goes onto whatever view the device holds.
// Without a device nothing is drawn.
void DrawMeshNow(Mesh& mesh, const Matrix4x4f& matrix, int transformFlags, int subMeshIndex)
{
    GfxDevice* d = Device();
    if (d == nullptr)
        return;
    // Saves the model-view matrix the script had loaded; the pop at the end brings it back. A
    // return added between the two would leave the stack unbalanced.
    d->PushModelViewMatrix();
    if (const Camera* camera = CurrentCamera())
        d->LoadModelViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    // Has to follow the loading of the view, because the object transform is applied on top of
    // what the device holds. In the other order the view would overwrite it.
    ApplyObjectTransform(matrix, transformFlags);
    const Lumacraft::ChannelAssigns channels = ScriptDrawChannels();
    // Any negative index means the whole mesh, not just -1. A mesh without sub-meshes then draws
    // nothing, as the loop doesn't run.
    if (subMeshIndex < 0)
    {
        for (int i = 0; i < mesh.GetSubMeshCount(); i++)
            DrawMeshSubMeshVBO(mesh, channels, i);
    }
    else
        DrawMeshSubMeshVBO(mesh, channels, subMeshIndex);
    d->PopModelViewMatrix();
}
} // namespace

void Graphics_Internal_DrawMesh1(MonoObject* mesh, Vector3f position, Quaternionf rotation, int subMeshIndex)
{
    Mesh* m = ResolveWrapperAs<Mesh>(mesh);
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    // A matrix made from position and rotation alone has no scale, so the transform flags are 0
    // and normals need no rescaling.
    DrawMeshNow(*m, matrix, 0, subMeshIndex);
}

// A script's matrix may scale: normals are rescaled.
void Graphics_Internal_DrawMesh2(MonoObject* mesh, Matrix4x4f matrix, int subMeshIndex)
{
    // The matrix isn't examined for scale. Both flags are passed every time, which also covers a
    // matrix that turns out to have none.
    DrawMeshNow(*ResolveWrapperAs<Mesh>(mesh), matrix,
                Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform, subMeshIndex);
}

// Material, then texture, both lenient; a null texture is reported by the drawing itself and
// a null material selects the shared GUI material.
void Graphics_DrawTexture(Rectf screenRect, MonoObject* texture, Rectf sourceRect, int leftBorder, int rightBorder,
                          int topBorder, int bottomBorder, MonoObject* mat)
{
    Object* material = ResolveManagedWrapperOrNull(mat);
    // An object that isn't a Texture becomes null here and is then handled like a missing one. The
    // material is passed on as a plain Object, without a type test at this point.
    Texture* t = dynamic_object_cast<Texture>(ResolveManagedWrapperOrNull(texture));
    DrawGUITexture(screenRect, t, sourceRect, leftBorder, rightBorder, topBorder, bottomBorder, material);
}

// Every fixed-function light slot off, half the scene's ambient light, then one slot per live
// light of the array in order; null and destroyed elements take no slot.
void Graphics_SetupVertexLights(MonoArray* lights)
{
    // Comes first so that lights from an earlier call don't linger: after a call with three
    // lights, a call with one would otherwise leave slots 1 and 2 lit.
    DisableAllVertexLights();
    GfxDevice* device = Device();
    if (RenderSettings* settings = GetRenderSettings(); settings != nullptr && device != nullptr)
    {
        const ColorRGBA& a = settings->GetAmbientLight();
        // Alpha is halved along with the colour: an ambient light of (0.4, 0.2, 0.6, 1) is set as
        // (0.2, 0.1, 0.3, 0.5).
        const float ambient[4] = {a.r * 0.5f, a.g * 0.5f, a.b * 0.5f, a.a * 0.5f};
        device->SetAmbient(ambient);
    }
    // A null array counts as length 0, so the call then only switches the lights off and sets the
    // ambient light.
    const int count = GetManagedArrayLengthOrZero(lights);
    // Counted apart from i so that the slots stay contiguous: for an array of light A, null and
    // light B, A takes slot 0 and B takes slot 1, though B has index 2.
    int slot = 0;
    for (int i = 0; i < count; i++)
    {
        Light* light = dynamic_object_cast<Light>(GetObjectArrayElement(lights, i));
        if (light == nullptr)
            continue;
        light->SetupVertexLight(slot, 1.0f);
        slot++;
    }
}

// ---- GeometryUtility ----

// The planes are written into the script's array, which must hold all six.
void GeometryUtility_Internal_ExtractPlanes(MonoArray* planes, Matrix4x4f worldToProjectionMatrix)
{
    if (planes == nullptr)
        RaiseNullExceptionWithMessage("");
    // Must precede the extraction, which receives only a raw pointer and can't see the array's
    // length. Elements after the sixth are left alone.
    if (GetManagedArrayLength(planes) < 6)
        RaiseIndexOutOfRangeException("The planes array needs six elements");
    // The array's storage is written directly as native planes, so the managed Plane must have the
    // same size and field order as the native one.
    Plane* out = static_cast<Plane*>(GetValueArrayElements(planes, sizeof(Plane)));
    ExtractFrustumPlanes(worldToProjectionMatrix, out);
}

// The plane test walks the bits of a 32-bit mask: longer arrays are tested on their first
// 31 planes, never past the array or the mask.
ScriptingBool GeometryUtility_TestPlanesAABB(MonoArray* planes, AABB bounds)
{
    const int n = GetManagedArrayLengthOrZero(planes);
    const int tested = n < 31 ? n : 31;
    // One bit per plane to test, lowest first: 3 planes give (1 << 3) - 1 = 7, 6 give 63, and 40
    // are cut to 31 and give 0x7FFFFFFF. The cut at 31 also keeps the shift below the width of the
    // type, where its result would be undefined.
    const unsigned int mask = n == 6 ? 63u : (tested > 0 ? (1u << tested) - 1u : 0u);
    // With no planes nothing can exclude the box, so the answer is true. Returning here also keeps
    // a null array away from the element access below.
    if (mask == 0)
        return 1;
    const Plane* p = static_cast<const Plane*>(GetValueArrayElements(planes, sizeof(Plane)));
    return ToScriptingBool(TestAABBAgainstPlanes(bounds, p, mask));
}
