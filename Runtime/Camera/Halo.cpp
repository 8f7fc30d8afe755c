/*
 * Turns a list of halo records into one triangle strip per camera render. A component takes a
 * handle from the level's manager when it registers, then pushes position, colour, size and layer
 * mask under that handle; a transform change or a load while registered pushes them again, and
 * lights use the free functions at the end for the same path. The manager's render call moves each
 * record into view space, drops or fades it by depth, and draws the strip with a material built
 * from the shader text here. Handle 0 stands for no record throughout.
 */
#include "Runtime/Camera/Halo.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"

using Zorva::Material;

IMPLEMENT_CLASS_HAS_INIT(Halo)
IMPLEMENT_OBJECT_SERIALIZE(Halo)
IMPLEMENT_CLASS(HaloLayer)
IMPLEMENT_OBJECT_SERIALIZE(HaloLayer)
IMPLEMENT_CLASS(HaloManager)
IMPLEMENT_OBJECT_SERIALIZE(HaloManager)

namespace
{
// The blend adds source * (1 - destination) to the destination, so overlapping halos approach
// white without passing it: 0.5 over 0.5 gives 0.75. Black fog makes a distant halo fade out
// instead of adding the fog's colour to the picture.
const char* const kHaloShaderText =
    "SHADER \"__Builtin/Halo\" { \tSUBSHADER {\t\tZWrite off Cull off\t\tFog { Color (0,0,0,0) } \t\tBlend "
    "OneMinusDstColor One\t\tAlphaTest Greater 0\t\tColorMask RGB\t\tPass {\t\t\tBindChannels {\n\t\t\t\tBind "
    "\"Vertex\", vertex\n\t\t\t\tBind \"Color\", color\n\t\t\t\tBind \"TexCoord\", texcoord0\n\t\t\t}\t\t\tSetTexture "
    "[_HaloFalloff] { combine primary * texture alpha, texture alpha }\t\t}\t}}";

const int kHaloQueue = 3000;

// Held by ID: whatever destroys every object (the end of the process, a test) may take it.
// A text that cannot be made into a material is tried once, not at every draw.
Material* HaloMaterial()
{
    static SInt32 materialID = 0;
    static bool failed = false;
    Material* material = materialID != 0 ? dynamic_cast<Material*>(ResolveInstanceID(materialID)) : nullptr;
    // The failure flag is set only by a failed build, so a material that was built and later
    // destroyed is built again at the next call.
    if (material == nullptr && !failed)
    {
        material = Material::CreateMaterialFromShaderText(kHaloShaderText, 13);
        failed = material == nullptr;
        materialID = material != nullptr ? material->GetInstanceID() : 0;
    }
    return material;
}

void OnHaloTransformChanged(Object* receiver, int, MessagePayload*)
{
    // The cast is unchecked: it holds because the callback is registered for the Halo class alone.
    static_cast<Halo*>(receiver)->UpdateManagerEntry();
}

// The fan of one halo as a stretch of the shared strip: centre, centre, then each ring corner
// followed by the centre, and the centre again, so the joins between halos are degenerate.
void WriteHalo(EffectVertex* out, const Vector3f& c, float h, ColorRGBA32 color)
{
    // View space looks down negative z, so adding a third of the radius moves the centre towards
    // the camera and makes the fan a shallow cone.
    const EffectVertex centre = {c.x, c.y, c.z + 0.333f * h, color, 0.5f, 0.5f};
    // The first corner is repeated as the ninth to close the fan. Texture coordinates map -h..h to
    // 0..1. With the two leading centres, nine corner and centre pairs and the closing centre,
    // that makes 2 + 18 + 1 = 21 vertices, which must stay equal to kVerticesPerHalo.
    const float ring[9][4] = {
        {-h, 0, 0, 0.5f}, {-h, -h, 0, 0},  {0, -h, 0.5f, 0}, {h, -h, 1, 0},    {h, 0, 1, 0.5f},
        {h, h, 1, 1},     {0, h, 0.5f, 1}, {-h, h, 0, 1},    {-h, 0, 0, 0.5f},
    };
    *out++ = centre;
    *out++ = centre;
    for (const auto& r : ring)
    {
        *out++ = EffectVertex{c.x + r[0], c.y + r[1], c.z, color, r[2], r[3]};
        *out++ = centre;
    }
    *out = centre;
}
} // namespace

HaloManager* GetHaloManager()
{
    return static_cast<HaloManager*>(GetManagerByIndexIfPresent(ManagerTable::kHaloManager));
}

// ---- Halo ----

void Halo::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_Halo, kTransformChanged, &OnHaloTransformChanged,
                                        kTransformChanged.parameterClassName);
}

template <class TransferFunction> void Halo::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Color, "m_Color", 2048);
    transfer.Transfer(m_Size, "m_Size", 2048);
}

void Halo::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

void Halo::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Before registration the handle is 0 and there is no record to refresh; RegisterWithManagers
    // pushes the loaded values later.
    if (mode == 0 && m_Handle != 0)
        UpdateManagerEntry();
}

void Halo::RegisterWithManagers()
{
    HaloManager* manager = GetHaloManager();
    // Without a manager the handle stays 0, which makes the update below return at once.
    m_Handle = manager != nullptr ? manager->AddHalo() : 0;
    UpdateManagerEntry();
}

void Halo::UnregisterFromManagers()
{
    if (HaloManager* manager = GetHaloManager())
        manager->DeleteHalo(m_Handle);
    // The handle is cleared because the manager may give the same number out again.
    m_Handle = 0;
}

void Halo::UpdateManagerEntry()
{
    HaloManager* manager = GetHaloManager();
    if (m_Handle == 0 || manager == nullptr)
        return;
    GameObject* go = GetGameObject();
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    // A halo without a transform sits at the world origin, and one without a game object counts as
    // being on the first layer.
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    manager->UpdateHalo(m_Handle, position, m_Color, m_Size, go != nullptr ? go->GetLayerMask() : 1u);
}

// ---- HaloLayer ----

template <class TransferFunction> void HaloLayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// ---- HaloManager ----

template <class TransferFunction> void HaloManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

HaloManager::HaloManager()
{
    if (RenderManager* manager = GetRenderManager())
        manager->AddCameraRenderable(this, kHaloQueue);
}

HaloManager::~HaloManager()
{
    // The render manager holds a plain pointer to this object, so it has to be taken out before
    // the object goes.
    if (RenderManager* manager = GetRenderManager())
        manager->RemoveCameraRenderable(this);
}

Material* HaloManager::GetHaloMaterial()
{
    // Made at the first draw rather than with the first manager: levels are also loaded by
    // players that never draw, and the material lives as long as the process.
    return HaloMaterial();
}

int HaloManager::AddHalo()
{
    HaloRecord record;
    // Records are appended and erased in place, so the last one has the highest handle and last +
    // 1 is free. With 1, 2, 3 and 2 deleted the next is 4; with 3 deleted instead, 3 is handed out
    // again.
    record.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(record);
    return record.handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers)
{
    // A handle without a record, 0 included, changes nothing.
    for (HaloRecord& record : m_Halos)
        if (record.handle == handle)
        {
            record.position = position;
            record.color = color;
            record.size = size;
            record.layers = layers;
            return;
        }
}

void HaloManager::DeleteHalo(int handle)
{
    for (auto it = m_Halos.begin(); it != m_Halos.end(); ++it)
        if (it->handle == handle)
        {
            m_Halos.erase(it);
            return;
        }
}

void HaloManager::RenderObject(int queueIndex)
{
    (void)queueIndex;
    RenderManager* renderManager = GetRenderManager();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;
    GfxDevice* device = GetGfxDevice();
    if (m_Halos.empty() || camera == nullptr || device == nullptr)
        return;
    // The oldest records win when there are too many: 3120 * 21 = 65520 vertices is the most one
    // draw asks for.
    const size_t n = std::min(m_Halos.size(), (size_t)kMaxDrawnHalos);
    DynamicVBO& vbo = device->GetDynamicVBO();
    void* memory = nullptr;
    // Room is taken for n halos before any is tested; the count really written is reported when
    // the chunk is released.
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0,
                      (UInt32)(kVerticesPerHalo * n), 0, DynamicVBO::kDrawTriangleStrip, &memory, nullptr))
        return;
    EffectVertex* out = static_cast<EffectVertex*>(memory);
    const UInt32 mask = camera->GetCullingMask();
    const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
    UInt32 written = 0;
    for (size_t i = 0; i < n; i++)
    {
        const HaloRecord& record = m_Halos[i];
        const float h = record.size;
        const Vector3f p = view.MultiplyPoint3(record.position);
        // Depth in front of the camera is negative here, so this drops halos behind the camera or
        // nearer than their own radius. With radius 5, a halo at z = -4 is skipped. It also keeps
        // a size of 0 away from the division below.
        if (p.z > -h || (record.layers & mask) == 0)
            continue;
        ColorRGBA32 color = record.color;
        // The factor runs from 255 at two radii to 0 at one. With radius 5 and z = -7.5 it is
        // 382.5 - 255 = 127.5, rounded to 128, so a channel of 128 becomes 64.
        if (p.z > -2.0f * h)
        {
            // Fades in over the last radius before the camera.
            const int o = (int)std::round(p.z * -255.0f / h - 255.0f);
            color = ColorRGBA32((UInt8)(color.r * o / 256), (UInt8)(color.g * o / 256), (UInt8)(color.b * o / 256),
                                (UInt8)(color.a * o / 256));
        }
        WriteHalo(out, p, h, color);
        out += kVerticesPerHalo;
        written += kVerticesPerHalo;
    }
    vbo.ReleaseChunk(written, 0);

    Material* material = GetHaloMaterial();
    // The vertices are already in view space, so the model-view matrix must be identity while they
    // are drawn. The pop is outside the material test to keep the stack balanced when the pass
    // cannot be set.
    device->PushModelViewMatrix();
    device->LoadIdentityModelView();
    if (material != nullptr && material->SetPass(0))
    {
        device->SetPolygonOffsetBias(0.0f, 0.0f);
        if (const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass())
            vbo.DrawChunk(pass->channels);
    }
    device->PopModelViewMatrix();
}

// ---- The light's halo ----

int AddLightHalo()
{
    HaloManager* manager = GetHaloManager();
    return manager != nullptr ? manager->AddHalo() : 0;
}

void UpdateLightHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layers)
{
    if (HaloManager* manager = GetHaloManager())
        manager->UpdateHalo(handle, position, color, size, layers);
}

void DeleteLightHalo(int handle)
{
    if (HaloManager* manager = GetHaloManager())
        manager->DeleteHalo(handle);
}
