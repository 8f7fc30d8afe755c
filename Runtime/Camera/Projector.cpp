/*
 * Draws a projector's material over the scene objects its view volume touches. Registration puts
 * the projector in the render manager's queue; RenderObject then computes the matrices and both
 * sets of frustum planes, and has the scene visit the nodes inside the projector's frustum.
 * DrawNodeWithProjection runs for each visited node, rejects those outside the camera or on
 * ignored layers, and redraws the rest with the material's passes. A ProjectionVisit carries the
 * shared values from one to the other, and holds the material by instance ID so that it can be
 * looked up again after a pass has run.
 */
#include "Runtime/Camera/Projector.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraViewport.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderState.h"

IMPLEMENT_CLASS_HAS_INIT(Projector)
IMPLEMENT_OBJECT_SERIALIZE(Projector)

namespace
{
Transform* TransformOf(const GameObject* go)
{
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}

// Identity with the first row (0, 0, 1, 0): copies z into the first coordinate.
Matrix4x4f ZToFirst()
{
    Matrix4x4f z;
    z.SetIdentity();
    z.Get(0, 0) = 0.0f;
    z.Get(0, 2) = 1.0f;
    return z;
}

// Lives on RenderObject's stack and is read through the visit's user pointer, so it is valid only
// while the scene visit runs.
struct ProjectionVisit
{
    Projector::Matrices matrices;
    Plane cameraPlanes[6];
    UInt32 ignoreLayers;
    SInt32 material;
};

void DrawNodeWithProjection(void* userData, SceneNode& node)
{
    const ProjectionVisit& visit = *static_cast<const ProjectionVisit*>(userData);
    // The scene visit was given only the projector's planes, so the camera's frustum has to be
    // tested here.
    if (!TestAABBAgainstPlanes(node.bounds, visit.cameraPlanes, 63))
        return;
    const SInt32 rendererID = node.renderer;
    BaseRenderer* renderer = InstanceIDToRenderer(rendererID);
    if (renderer == nullptr)
        return;
    GameObject* go = renderer->GetRendererComponent().GetGameObject();
    Transform* transform = TransformOf(go);
    Zorva::Material* material = dynamic_object_cast<Zorva::Material>(ResolveInstanceID(visit.material));
    GfxDevice* device = GetGfxDevice();
    if (transform == nullptr || material == nullptr || device == nullptr)
        return;
    // Bit n stands for layer n: layer 3 tests the value 8. The & 31 keeps the shift inside the
    // 32-bit mask.
    if ((visit.ignoreLayers & (1u << (go->GetLayer() & 31u))) != 0)
        return;

    // The visit's matrices start from world space, while the vertices are in object space, so each
    // is multiplied by the object's matrix. The material is shared by all visited nodes; its
    // values must be rewritten for each one before SetPass.
    const Matrix4x4f object = transform->GetWorldTRMatrix();
    Lumacraft::PropertySheet& sheet = material->GetProperties();
    sheet.SetMatrix(FastPropertyName("_Projector"), visit.matrices.textureProjection * object);
    sheet.SetMatrix(FastPropertyName("_ProjectorDistance"), visit.matrices.distance * object);
    sheet.SetMatrix(FastPropertyName("_ProjectorClip"), visit.matrices.clip * object);

    // Matched by the pop at the end. The loop leaves with break rather than return so that the
    // pop, the release and the reset below still happen.
    device->PushModelViewMatrix();
    CullNode* cull = node.cullNode;
    if (cull != nullptr)
        cull->UpdateIfDirty();
    else
        cull = CullNode::Create(node, *renderer);
    // Holds the cull node while the passes run; the Release below gives this reference back.
    cull->referenceCount++;
    ApplyObjectTransform(object, cull->mirrored);
    SetCurrentCullNode(cull);

    const int passCount = material->GetPassCount();
    for (int pass = 0; pass < passCount; pass++)
    {
        // A pass that cannot be set draws nothing; a script pass may have destroyed the
        // material or the renderer on the way.
        if (!material->SetPass(pass))
            continue;
        renderer = InstanceIDToRenderer(rendererID);
        if (renderer == nullptr)
            break;
        const int slots = renderer->GetMaterialCount();
        for (int slot = 0; slot < slots; slot++)
            renderer->Render(slot);
        // Looked up again before the loop condition comes round to the next SetPass, which must
        // not use a destroyed material.
        material = dynamic_object_cast<Zorva::Material>(ResolveInstanceID(visit.material));
        if (material == nullptr)
            break;
    }
    Lumacraft::FinishPreviousPass();

    // Cleared before the release, so the current cull node is not left pointing at a node that may
    // be gone.
    SetCurrentCullNode(nullptr);
    cull->Release();
    if (GfxDevice* after = GetGfxDevice())
        after->PopModelViewMatrix();
}
} // namespace

// Lets data saved under the old field spellings load into the present fields.
void Projector::InitializeClass()
{
    RegisterAllowedFieldRename("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    RegisterAllowedFieldRename("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

Projector::~Projector()
{
    // Removes the manager's pointer to this object before it goes away, even if it was never
    // unregistered.
    if (RenderManager* manager = GetRenderManager())
        manager->RemoveCameraRenderable(this);
}

template <class TransferFunction> void Projector::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Version 1 kept the lens values inside a nested viewport. They are read into a temporary and
    // copied to the separate fields; the early return skips the current layout, whose names the
    // old data lacks.
    if (transfer.IsOldVersion(1))
    {
        CameraViewport viewport;
        transfer.Transfer(viewport, "m_Viewport");
        transfer.Transfer(m_Material, "m_Material", kDebugPropertyMask);
        transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
        m_NearClipPlane = viewport.nearClip;
        m_FarClipPlane = viewport.farClip;
        m_FieldOfView = viewport.fov;
        m_AspectRatio = viewport.aspect;
        m_OrthographicSize = viewport.orthographicSize;
        m_Orthographic = viewport.isOrthographic;
        return;
    }
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane", kDebugPropertyMask);
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane", kDebugPropertyMask);
    transfer.Transfer(m_FieldOfView, "m_FieldOfView", kDebugPropertyMask);
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    transfer.Transfer(m_Material, "m_Material", kDebugPropertyMask);
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
}

// The material reference is left as it is; a mask of 0 ignores no layer.
void Projector::ResetToDefaults()
{
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers.m_Bits = 0;
}

void Projector::RegisterWithManagers()
{
    if (RenderManager* manager = GetRenderManager())
    {
        // The removal first keeps a second registration from adding a second entry.
        manager->RemoveCameraRenderable(this);
        manager->AddCameraRenderable(this, kRenderQueue);
    }
}

void Projector::UnregisterFromManagers()
{
    if (RenderManager* manager = GetRenderManager())
        manager->RemoveCameraRenderable(this);
}

Zorva::Material* Projector::GetMaterial() const
{
    return dynamic_object_cast<Zorva::Material>(ResolveInstanceID(m_Material.GetInstanceID()));
}

void Projector::SetMaterial(Zorva::Material* material)
{
    // ID 0 stands for no material.
    m_Material.SetInstanceID(material != nullptr ? material->GetInstanceID() : 0);
}

// Expects near and far to differ and far to be non-zero, since both far and their difference are
// divided by.
Projector::Matrices Projector::CalculateMatrices(const Matrix4x4f& worldToProjector) const
{
    Matrices m;
    const float n = m_NearClipPlane, f = m_FarClipPlane;
    // The orthographic size is half the height: size 10 with an aspect ratio of 2 covers -20 to 20
    // across and -10 to 10 upwards.
    if (m_Orthographic)
        m.projection.SetOrtho(-m_OrthographicSize * m_AspectRatio, m_OrthographicSize * m_AspectRatio,
                              -m_OrthographicSize, m_OrthographicSize, n, f);
    else
        m.projection.SetPerspective(m_FieldOfView, m_AspectRatio, n, f);
    // The projector looks along its +z axis, while the projection expects points ahead on -z, so z
    // is negated first.
    m.view = ScalingMatrix(1.0f, 1.0f, -1.0f) * worldToProjector;
    // Moves the projected -1..1 range to 0..1 after the divide: -1 gives 0 and 1 gives 1.
    m.textureProjection = TranslationMatrix(0.5f, 0.5f, 0.0f) * ScalingMatrix(0.5f, 0.5f, 1.0f) * m.projection * m.view;
    const Matrix4x4f z = ZToFirst();
    // With a far plane of 100, a point 25 units ahead gives 0.25.
    m.distance = z * ScalingMatrix(1.0f / f, 1.0f / f, 1.0f / f) * worldToProjector;
    const float range = 1.0f / (f - n);
    // Subtracts near first, then divides by the depth range: with near 10 and far 110, a depth of
    // 60 gives 0.5.
    m.clip = z * ScalingMatrix(range, range, range) * TranslationMatrix(-n, -n, -n) * worldToProjector;
    return m;
}

void Projector::RenderObject(int /*queueIndex*/)
{
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    GameObject* go = GetGameObject();
    Transform* transform = TransformOf(go);
    // A null game object also yields a null transform, so this test covers go for the layer check
    // below.
    if (camera == nullptr || transform == nullptr)
        return;
    // The projector's own layer decides whether this camera shows it; the layers of the receiving
    // objects are checked per node.
    if ((camera->GetCullingMask() & (1u << (go->GetLayer() & 31u))) == 0)
        return;

    ProjectionVisit visit;
    visit.matrices = CalculateMatrices(transform->GetInverseWorldTRMatrix());
    Plane projectorPlanes[6];
    ExtractFrustumPlanes(visit.matrices.projection * visit.matrices.view, projectorPlanes);
    ExtractFrustumPlanes(camera->GetWorldToClipMatrix(), visit.cameraPlanes);
    visit.ignoreLayers = m_IgnoreLayers.m_Bits;
    // Lights left on by earlier draws would otherwise still be enabled for the projected passes.
    DisableAllVertexLights();

    Zorva::Material* material = GetMaterial();
    Zorva::Scene* scene = GetScene();
    if (material == nullptr || scene == nullptr)
        return;
    visit.material = material->GetInstanceID();
    scene->VisitNodesInFrustum(&DrawNodeWithProjection, &visit, projectorPlanes, 6);
}
