/*
 * Draws lens flares after a camera's render and fades them as they come into view or are hidden.
 * Components and lights keep entries in a single manager, addressed by handle, while each camera
 * with a flare layer has a list of fade values parallel to those entries. When the layer's
 * post-render call arrives, the manager first moves that camera's fades towards 0 or 1 using a
 * screen test and a physics ray, then draws the entries whose fade is not 0. Adding or deleting an
 * entry must change all the fade lists at the same index, or flares would take over each other's
 * fades.
 */
#include "Runtime/Camera/LensFlare.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"

using Zorva::Material;

IMPLEMENT_CLASS(Flare)
IMPLEMENT_OBJECT_SERIALIZE(Flare)
IMPLEMENT_CLASS_HAS_INIT(LensFlare)
IMPLEMENT_OBJECT_SERIALIZE(LensFlare)
IMPLEMENT_CLASS(FlareLayer)
IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)

namespace
{
// Depth testing is off, so geometry never cuts into a flare; being hidden is decided by the ray in
// UpdateVisibility instead. The blend is purely additive, so black parts of the texture leave the
// picture unchanged.
const char* const kFlareShaderText =
    "Shader \"__Builtin/Flare\" { SubShader {\tZWrite Off ZTest Always\tFog {Mode Off}\tCull Off\tBlend One One"
    "\tColorMask RGB\tBindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"texcoord\", texcoord0 }"
    "\tPass { SetTexture [_FlareTexture] { combine previous * texture } }}}";

// Fade values rise by this much per second of frame time and fall by half of it.
const float kFadeSpeed = 3.0f;
// Every layer but layer 1: flares there are never tested, occluders there never hide one.
const UInt32 kFlareRayLayers = 0xFFFFFFFDu;
// An occluder farther away than this does not hide a directional flare.
const float kDirectionalRayLength = 10000.0f;

const FastPropertyName& FlareTextureName()
{
    // A local static is built on first use, so the name is ready even when it is asked for during
    // static initialisation.
    static const FastPropertyName name("_FlareTexture");
    return name;
}
// Interned with the unit, as the other built-in names are.
const FastPropertyName& gFlareTextureName = FlareTextureName();

// Held by ID: whatever destroys every object (the end of the process, a test) may take it.
// A text that cannot be made into a material is tried once, not at every call.
Material* FlareMaterial()
{
    static SInt32 materialID = 0;
    static bool failed = false;
    Material* material = materialID != 0 ? dynamic_cast<Material*>(ResolveInstanceID(materialID)) : nullptr;
    // Only a failed build stops further attempts; a material that was destroyed after a successful
    // build is made again.
    if (material == nullptr && !failed)
    {
        material = Material::CreateMaterialFromShaderText(kFlareShaderText, 13);
        failed = material == nullptr;
        materialID = material != nullptr ? material->GetInstanceID() : 0;
    }
    return material;
}

void OnLensFlareTransformChanged(Object* receiver, int, MessagePayload*)
{
    // Unchecked cast: the callback is registered for the LensFlare class only.
    static_cast<LensFlare*>(receiver)->UpdateManagerEntry();
}

} // namespace

// ---- Flare ----

template <class TransferFunction> void Flare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", 2048);
    transfer.Transfer(m_TextureLayout, "m_TextureLayout", 2048);
    transfer.Transfer(m_Elements, "m_Elements", 2048);
    transfer.Transfer(m_UseFog, "m_UseFog");
}

void Flare::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    if (const Texture* texture = GetTexture())
    {
        // Half a texel is the inset ComputeTextureRect uses to keep filtering from picking up the
        // neighbouring image in the shared texture.
        m_HalfTexelX = 0.5f * texture->GetTexelSize().x;
        m_HalfTexelY = 0.5f * texture->GetTexelSize().y;
    }
    else
        m_HalfTexelX = m_HalfTexelY = 0.0f;
}

void Flare::ResetToDefaults()
{
    Super::ResetToDefaults();
    // A reset flare keeps exactly one default element, so it has something to draw.
    m_Elements.assign(1, FlareElement());
    m_UseFog = true;
}

Texture* Flare::GetTexture() const
{
    // Looked up by ID at each call, so a destroyed texture comes back as null instead of a stale
    // pointer.
    return dynamic_cast<Texture*>(ResolveInstanceID(m_FlareTexture.GetInstanceID()));
}

void Flare::SetTexture(Texture* texture)
{
    m_FlareTexture.SetInstanceID(texture != nullptr ? texture->GetInstanceID() : 0);
}

void Flare::ComputeTextureRect(int imageIndex, Vector2f& min, Vector2f& max) const
{
    const float hx = m_HalfTexelX, hy = m_HalfTexelY;
    bool insetMin = true;
    float u0, v0, u1, v1;
    const int i = imageIndex;
    if (m_TextureLayout == 0)
    {
        // Image 0 takes the full width of the first half in v; the others are cells of 0.5 by 0.25
        // in the second half, two to a row. Image 4 gives j = 3, column 1, row 1: u 0.5 to 1, v
        // 0.75 to 1.
        if (i == 0)
        {
            u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 0.5f;
        }
        else
        {
            const int j = i - 1, c = j % 2, r = j / 2;
            u0 = 0.5f * (float)c, v0 = 0.5f + 0.25f * (float)r;
            u1 = 0.5f * (float)(c + 1), v1 = 0.5f + 0.25f * (float)(r + 1);
        }
    }
    else if (m_TextureLayout == 1)
    {
        // Three larger images come first, then cells of 0.25 by 0.125 in the remaining quarter.
        // Image 6 gives j = 3, column 1, row 1: u 0.75 to 1, v 0.625 to 0.75. That quarter holds
        // eight cells, images 3 to 10.
        if (i <= 2)
        {
            insetMin = false;
            if (i == 0)
                u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 0.5f;
            else if (i == 1)
                u0 = 0.0f, v0 = 0.5f, u1 = 0.5f, v1 = 0.75f;
            else
                u0 = 0.0f, v0 = 0.75f, u1 = 0.5f, v1 = 1.0f;
        }
        else
        {
            const int j = i - 3, c = j % 2, r = j / 2;
            u0 = 0.5f + 0.25f * (float)c, v0 = 0.5f + 0.125f * (float)r;
            u1 = 0.5f + 0.25f * (float)(c + 1), v1 = 0.5f + 0.125f * (float)(r + 1);
        }
    }
    else
    {
        // Layout n is an (n - 1) x (n - 1) grid. A stored layout that gives no grid (below 2)
        // would divide by zero: it is taken as one image.
        const int n = m_TextureLayout - 1 >= 1 ? m_TextureLayout - 1 : 1;
        const float s = 1.0f / (float)n;
        // Cells are numbered along u first. Layout 5 gives n = 4, so image 6 is column 2, row 1: u
        // 0.5 to 0.75, v 0.25 to 0.5.
        const int c = i % n, r = i / n;
        u0 = (float)c * s, v0 = (float)r * s;
        u1 = (float)(c + 1) * s, v1 = (float)(r + 1) * s;
    }
    min = insetMin ? Vector2f(u0 + hx, v0 + hy) : Vector2f(u0, v0);
    max = Vector2f(u1 - hx, v1 - hy);
}

// Expects a view-space position and a flare pass already set by the caller, whose channels it
// draws with. Each element becomes one quad on the line from the flare through the centre of the
// view.
void Flare::Render(const Vector3f& p, float brightness, const ColorRGBA& light) const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_Elements.empty())
        return;
    // A flare in the middle of the view has no direction to the centre; it keeps (1, 0), which
    // avoids a division by a length near 0.
    float cx = 1.0f, sx = 0.0f;
    const float lengthSquared = p.x * p.x + p.y * p.y;
    if (lengthSquared > 0.00001f)
    {
        const float length = std::sqrt(lengthSquared);
        cx = p.x / length;
        sx = p.y / length;
    }
    float b = brightness;
    if (m_UseFog)
        if (RenderSettings* settings = GetRenderSettings())
            b *= 1.0f - settings->CalculateFogFactor(p.z);

    const size_t n = m_Elements.size();
    // Four vertices an element; a flare with more elements than one chunk holds is not drawn.
    if (n > DynamicVBO::kMaxChunkVertices / 4)
        return;
    DynamicVBO& vbo = device->GetDynamicVBO();
    void* memory = nullptr;
    if (!vbo.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0, (UInt32)(4 * n),
                      0, DynamicVBO::kDrawQuads, &memory, nullptr))
        return;
    EffectVertex* out = static_cast<EffectVertex*>(memory);
    for (const FlareElement& e : m_Elements)
    {
        Vector2f tmin, tmax;
        ComputeTextureRect(e.m_ImageIndex, tmin, tmax);
        // The rectangles count v from the top of the image, while texture coordinates count from
        // the bottom, hence the flip.
        const float vlow = 1.0f - tmin.y, vhigh = 1.0f - tmax.y;
        // Scaling by depth cancels the perspective division, so an element keeps its size on
        // screen at any distance. Depth is negative in front of the camera, so the half-size is
        // negative too: z = -10 and size 20 give h = -2. The first vertex is then the upper right
        // one, which is why it takes the maximum u.
        const float s = p.z * e.m_Size;
        const float h = e.m_Zoom ? 0.01f * b * s : 0.01f * s;
        // A rotated quad has its corners on the direction to the flare and at right angles to it.
        // The 1.4 approximates the square root of 2, the ratio of half-diagonal to half-side, so
        // rotation keeps the quad's size. Unrotated, both values are h and the quad is parallel to
        // the axes.
        const float a = e.m_Rotate ? 1.4f * h * sx : h;
        const float w = e.m_Rotate ? 1.4f * h * cx : h;
        const float q = e.m_Position;
        // Position 0 is at the flare, 1 at the centre of the view and 2 mirrored on the far side:
        // with p.x = 4 that gives 4, 0 and -4.
        const float mx = (1.0f - q) * p.x, my = (1.0f - q) * p.y;
        ColorRGBA c;
        for (int k = 0; k < 4; k++)
        {
            // The fade switch matters only together with the light's colour: without that colour
            // the brightness is always applied, and with it only when fading is on.
            if (!e.m_UseLightColor)
                c[k] = b * e.m_Color[k];
            else
                c[k] = e.m_Fade ? e.m_Color[k] * light[k] * b : e.m_Color[k] * light[k];
        }
        const ColorRGBA32 color(NormalizedToByte(c.r), NormalizedToByte(c.g), NormalizedToByte(c.b),
                                NormalizedToByte(c.a));
        *out++ = EffectVertex{mx - w, my - a, p.z, color, tmax.x, vlow};
        *out++ = EffectVertex{mx + a, my - w, p.z, color, tmin.x, vlow};
        *out++ = EffectVertex{mx + w, my + a, p.z, color, tmin.x, vhigh};
        *out++ = EffectVertex{mx - a, my + w, p.z, color, tmax.x, vhigh};
    }
    // The chunk is closed and drawn per flare because the next flare may need another texture.
    vbo.ReleaseChunk((UInt32)(4 * n), 0);
    if (const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass())
        vbo.DrawChunk(pass->channels);
}

// ---- LensFlare ----

void LensFlare::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_LensFlare, kTransformChanged, &OnLensFlareTransformChanged,
                                        kTransformChanged.parameterClassName);
}

template <class TransferFunction> void LensFlare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Flare, "m_Flare", 2048);
    transfer.Transfer(m_Color, "m_Color", 2048);
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_Directional, "m_Directional");
}

void LensFlare::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    m_Brightness = 1.0f;
    m_Directional = false;
}

void LensFlare::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // An unregistered component has no entry yet; registration pushes the loaded values.
    if (mode == 0 && m_Handle != 0)
        UpdateManagerEntry();
}

void LensFlare::RegisterWithManagers()
{
    // The manager is created on demand, so the handle is 1 or more after this line.
    m_Handle = FlareManager::Get().AddFlare();
    UpdateManagerEntry();
}

void LensFlare::UnregisterFromManagers()
{
    FlareManager::Get().DeleteFlare(m_Handle);
    // Cleared so that later updates stop: the manager may reuse the number for another flare.
    m_Handle = 0;
}

void LensFlare::UpdateManagerEntry()
{
    if (m_Handle == 0)
        return;
    GameObject* go = GetGameObject();
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    Vector3f where = Vector3f(0.0f, 0.0f, 0.0f);
    // For a directional flare the entry's position field carries the direction the transform
    // faces, not a place. The drawing code and the ray negate it to look back towards the source.
    if (transform != nullptr)
        where = m_Directional ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : transform->GetPosition();
    const UInt32 layers = go != nullptr ? go->GetLayerMask() : 1u;
    FlareManager::Get().UpdateFlare(m_Handle, GetFlare(), where, m_Directional, m_Brightness, layers, m_Color);
}

Flare* LensFlare::GetFlare() const
{
    return dynamic_cast<Flare*>(ResolveInstanceID(m_Flare.GetInstanceID()));
}

void LensFlare::SetFlare(Flare* flare)
{
    m_Flare.SetInstanceID(flare != nullptr ? flare->GetInstanceID() : 0);
    UpdateManagerEntry();
}

void LensFlare::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    UpdateManagerEntry();
}

// ---- FlareLayer ----

template <class TransferFunction> void FlareLayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

void FlareLayer::RegisterWithManagers()
{
    GameObject* go = GetGameObject();
    Camera* camera = go != nullptr ? dynamic_cast<Camera*>(go->FindComponentOfClass(ClassID_Camera)) : nullptr;
    // The fade list has to exist before this camera's flares can be drawn; without one they are
    // skipped.
    FlareManager::Get().AddCamera(camera);
    Super::RegisterWithManagers();
}

void FlareLayer::UnregisterFromManagers()
{
    GameObject* go = GetGameObject();
    Camera* camera = go != nullptr ? dynamic_cast<Camera*>(go->FindComponentOfClass(ClassID_Camera)) : nullptr;
    FlareManager::Get().RemoveCamera(camera);
    Super::UnregisterFromManagers();
}

void FlareLayer::OnPostRender()
{
    FlareManager::Get().RenderFlares();
}

// ---- FlareManager ----

Material* FlareManager::GetFlareMaterial()
{
    return FlareMaterial();
}

FlareManager& FlareManager::Get()
{
    // The material is looked up on each call, so it is rebuilt here if it has been destroyed. The
    // manager itself is never deleted, so components can still unregister late in shutdown.
    FlareMaterial();
    static FlareManager* manager = new FlareManager();
    return *manager;
}

int FlareManager::AddFlare()
{
    FlareEntry entry;
    // Entries stay in ascending handle order, so last + 1 is unused. Deleting the last entry frees
    // its number for the next add, so an owner must forget a handle once it has deleted it.
    entry.handle = m_Entries.empty() ? 1 : m_Entries.back().handle + 1;
    m_Entries.push_back(entry);
    // Each camera gets a 0 at the new entry's index, so a new flare fades in instead of popping
    // up.
    for (auto& list : m_FadeValues)
        list.second.push_back(0.0f);
    return entry.handle;
}

void FlareManager::UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional, float brightness,
                               UInt32 layers, const ColorRGBA& color)
{
    for (FlareEntry& entry : m_Entries)
        if (entry.handle == handle)
        {
            entry.position = position;
            // Only the ID is kept, so a flare asset destroyed later resolves to null at drawing
            // time and is skipped.
            entry.flare = flare != nullptr ? flare->GetInstanceID() : 0;
            entry.directional = directional;
            entry.brightness = brightness;
            entry.layers = layers;
            entry.color = color;
            return;
        }
}

void FlareManager::DeleteFlare(int handle)
{
    for (size_t k = 0; k < m_Entries.size(); k++)
        if (m_Entries[k].handle == handle)
        {
            m_Entries.erase(m_Entries.begin() + (std::ptrdiff_t)k);
            // The same index leaves every camera's list. Deleting the second of three entries
            // turns fades 1, 0.5, 0.2 into 1, 0.2, so the third flare keeps its 0.2.
            for (auto& list : m_FadeValues)
                if (k < list.second.size())
                    list.second.erase(list.second.begin() + (std::ptrdiff_t)k);
            return;
        }
}

void FlareManager::AddCamera(Camera* camera)
{
    // Adding a camera again restarts all its fades at 0. A missing camera is filed under ID 0.
    m_FadeValues[camera != nullptr ? camera->GetInstanceID() : 0].assign(m_Entries.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera* camera)
{
    m_FadeValues.erase(camera != nullptr ? camera->GetInstanceID() : 0);
}

const std::vector<float>* FlareManager::GetFadeValues(const Camera& camera) const
{
    auto found = m_FadeValues.find(camera.GetInstanceID());
    return found != m_FadeValues.end() ? &found->second : nullptr;
}

void FlareManager::UpdateVisibility(Camera& camera)
{
    auto found = m_FadeValues.find(camera.GetInstanceID());
    if (found == m_FadeValues.end())
        return;
    std::vector<float>& fades = found->second;
    TimeManager* time = GetTimeManager();
    // At 0.1 seconds a frame the step is 0.3 up and 0.15 down: a flare is full after four frames
    // and gone after seven. Without a time manager the fades stand still.
    const float step = (time != nullptr ? time->GetDeltaTime() : 0.0f) * kFadeSpeed;
    const float fadeOutStep = step * 0.5f;
    const float farClip = camera.GetFar();
    const Vector3f origin = camera.GetPosition();
    // The shorter length bounds the walk, so neither list is read past its end.
    const size_t count = std::min(fades.size(), m_Entries.size());
    for (size_t k = 0; k < count; k++)
    {
        const FlareEntry& entry = m_Entries[k];
        // The fade is left as it stands, which is 0 for a flare that was never tested.
        if ((entry.layers & kFlareRayLayers) == 0)
            continue;
        bool onScreen = true;
        Vector3f v;
        if (entry.directional)
            v = camera.WorldToViewportPoint(origin + entry.position);
        else
        {
            v = camera.WorldToViewportPoint(entry.position);
            // Also false for a NaN depth.
            if (!(farClip > v.z))
                onScreen = false;
        }
        // A point behind the eye projects mirrored into the view; it is not on screen.
        if (!(v.z > 0.0f))
            onScreen = false;
        // Written as a negated conjunction, so NaN coordinates count as off screen as well.
        if (onScreen && !(v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f))
            onScreen = false;
        float target = 0.0f;
        // The ray is cast only for flares on screen; the others head for 0 without a physics
        // query.
        if (onScreen)
        {
            Ray ray;
            float length;
            if (entry.directional)
            {
                ray = Ray(origin, -entry.position);
                length = kDirectionalRayLength;
            }
            else
            {
                // The ray stops at the flare, so geometry behind it cannot hide it. A flare
                // exactly at the eye has length 0 and gets an arbitrary direction instead of a
                // division by zero.
                const Vector3f toFlare = entry.position - origin;
                length = Magnitude(toFlare);
                ray = Ray(origin, length > 0.0f ? toFlare / length : Vector3f(0.0f, 0.0f, 1.0f));
            }
            target = PhysicsRaycastTest(ray, length, kFlareRayLayers) ? 0.0f : 1.0f;
        }
        float& f = fades[k];
        // Clamping makes the fade land exactly on 0 or 1, and the exact 0 is what lets
        // RenderFlares skip a hidden flare.
        if (f < target)
            f = std::min(f + step, 1.0f);
        else if (f > target)
            f = std::max(f - fadeOutStep, 0.0f);
    }
}

void FlareManager::RenderFlares()
{
    Camera* camera = CurrentCamera();
    GfxDevice* device = GetGfxDevice();
    if (camera == nullptr || device == nullptr)
        return;
    // A directional flare has no distance, so it is placed at twice the near distance: 0.6 for a
    // near plane at 0.3. Element size scales with depth, so the choice does not change how large
    // it looks.
    const float k = 2.0f * camera->GetNear();
    // Runs before the fades are read, so this draw already uses the new values. Fades therefore
    // advance once per render of the camera.
    UpdateVisibility(*camera);
    device->PushModelViewMatrix();
    // Flare positions are moved to view space on the CPU below, so the device must not transform
    // them again.
    device->LoadIdentityModelView();
    device->SetPolygonOffsetBias(0.0f, 0.0f);
    const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
    auto found = m_FadeValues.find(camera->GetInstanceID());
    Material* material = GetFlareMaterial();
    if (found != m_FadeValues.end() && material != nullptr)
    {
        // The built-in pass runs no scripts: nothing changes the lists while they are walked.
        const std::vector<float>& fades = found->second;
        const std::vector<FlareEntry>& entries = m_Entries;
        bool first = true;
        bool anyBound = false;
        SInt32 lastBound = 0;
        const size_t count = std::min(fades.size(), entries.size());
        for (size_t i = 0; i < count; i++)
        {
            const float f = fades[i];
            if (f == 0.0f)
                continue;
            const FlareEntry& entry = entries[i];
            // A direction is only rotated into view space, while a place is translated too.
            const Vector3f p =
                entry.directional ? view.MultiplyVector3(-entry.position * k) : view.MultiplyPoint3(entry.position);
            const Flare* flare = dynamic_cast<Flare*>(ResolveInstanceID(entry.flare));
            if (flare == nullptr)
                continue;
            Texture* texture = flare->GetTexture();
            // The pass is set once, at the first flare that can be drawn, and later flares only
            // swap the texture on unit 0. Setting it has to come before those swaps, since it
            // brings its own texture along.
            if (first)
            {
                material->GetProperties().SetTexture(gFlareTextureName, texture);
                material->SetPass(0);
                first = false;
            }
            const SInt32 textureID = texture != nullptr ? texture->GetInstanceID() : 0;
            // The separate flag is needed because ID 0 is also the key of a flare without a
            // texture; comparing IDs alone would skip the grey default for the first such flare.
            if (!anyBound || textureID != lastBound)
            {
                // A flare without a texture shows the grey default, as a texture property
                // without one does.
                if (texture != nullptr)
                    device->SetTexture(0, texture->GetTextureID(), texture->GetDimension());
                else
                    device->SetTexture(0, GetDefaultTextureForDimension(kTexDim2D), kTexDim2D);
                anyBound = true;
                lastBound = textureID;
            }
            // Visibility scales the entry's brightness: a fade of 0.5 on a brightness of 2 draws
            // at 1.
            flare->Render(p, f * entry.brightness, entry.color);
        }
    }
    device->PopModelViewMatrix();
}

// ---- The light's flare ----

int AddLightFlare()
{
    return FlareManager::Get().AddFlare();
}

void UpdateLightFlare(int handle, SInt32 flare, const Vector3f& where, bool directional, float brightness,
                      UInt32 layers, const ColorRGBA& color)
{
    // An ID that no longer names a flare becomes null here and is stored as 0, so the light keeps
    // its entry but draws nothing.
    FlareManager::Get().UpdateFlare(handle, dynamic_cast<Flare*>(ResolveInstanceID(flare)), where, directional,
                                    brightness, layers, color);
}

void DeleteLightFlare(int handle)
{
    FlareManager::Get().DeleteFlare(handle);
}
