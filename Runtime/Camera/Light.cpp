/*
 * Holds a light's settings and turns them into what rendering reads: a property sheet with
 * textures, colours and matrices, and entries in the halo and flare managers. A change of type,
 * colour, range, angle or cookie ends in UpdateLightProperties, which refreshes the cached
 * transform, picks textures and a keyword by light type, fills the sheet and then brings halo and
 * flare up to date. A halo or flare handle of 0 means that no entry exists. Cubemaps made from
 * spot cookies live in one cache shared by all lights until ClearSpotCookieCubemaps empties it.
 */
#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <map>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(Light)
IMPLEMENT_OBJECT_SERIALIZE(Light)

namespace
{
const ColorRGBA kDefaultColor(1.0f, 1.0f, 1.0f, 1.0f);

// The ordinary cubemap of hidden objects the engine makes for itself.
const int kCookieCubemapHideFlags = 13;

// Maps a source texture's instance ID to the instance ID of the cubemap made from it. IDs are kept
// instead of pointers so that a cubemap destroyed elsewhere fails to resolve and is built again,
// not used after its end.
std::map<SInt32, SInt32>& CookieCubemaps()
{
    static std::map<SInt32, SInt32> cache;
    return cache;
}

// The cast holds because InitializeClass registers this callback for ClassID_Light alone.
void OnLightTransformChanged(Object* receiver, int, MessagePayload*)
{
    static_cast<Light*>(receiver)->TransformChanged();
}

bool IsKnownType(int type)
{
    return type == Light::kSpot || type == Light::kDirectional || type == Light::kPoint;
}

} // namespace

namespace LightPropertyNames
{
// Interned with the class: the sheet's entries are found by these.
FastPropertyName lightTexture0("_LightTexture0");
FastPropertyName lightTextureB0("_LightTextureB0");
FastPropertyName light2World0("_Light2World0");
FastPropertyName world2Light0("_World2Light0");
} // namespace LightPropertyNames

void Light::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_Light, kTransformChanged, &OnLightTransformChanged,
                                        kTransformChanged.parameterClassName);
}

Light::Light() : m_Sheet(new Lumacraft::PropertySheet())
{
    SetupPropertySheet();
}

// The sheet goes away with the light, so global slot 1 must let go of it first. A slot that holds
// another light's sheet is left alone.
Light::~Light()
{
    if (Lumacraft::GetGlobalPropertySheet(1) == m_Sheet.get())
        Lumacraft::SetGlobalPropertySheet(1, nullptr);
}

void Light::SetupPropertySheet()
{
    // Both loops include their last enumerator and rely on the enum values between the two ends
    // being contiguous. The entries are made once here; UpdateLightProperties later writes the
    // light colours into them through GetBuiltinVector.
    for (int i = Lumacraft::kBuiltinLightColor0; i <= Lumacraft::kBuiltinObjectCenterModelLightColor0; i++)
        m_Sheet->CreateBuiltinVector(i);
    for (int i = Lumacraft::kBuiltinMatrixObject2Light0; i <= Lumacraft::kBuiltinMatrixSpotlightProjectionB0; i++)
        m_Sheet->CreateBuiltinMatrix(i);
}

template <class TransferFunction> void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Type, "m_Type", kDebugPropertyMask);
    transfer.Transfer(m_Color, "m_Color", kDebugPropertyMask);
    transfer.Transfer(m_Attenuate, "m_Attenuate");
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range", kDebugPropertyMask);
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", kDebugPropertyMask);
    transfer.Transfer(m_Shadows, "m_Shadows");
    transfer.Transfer(m_Cookie, "m_Cookie");
    transfer.Transfer(m_DrawHalo, "m_DrawHalo", kDebugPropertyMask);
    // The type name is given by hand, so the stored field is described as a PPtr<Flare> whatever
    // C++ type the member is declared with.
    transfer.TransferWithTypeString(m_Flare, "m_Flare", "PPtr<Flare>");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
}

// Sets fields only: the sheet, halo and flare keep their former content until the next
// UpdateLightProperties.
void Light::ResetToDefaults()
{
    NoteLightStateChanged();
    m_Type = kPoint;
    m_Color = kDefaultColor;
    m_Attenuate = true;
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_Shadows = ShadowSettings();
    m_DrawHalo = false;
    m_RenderMode = kRenderAutomatic;
    m_CullingMask = BitField(0xFFFFFFFFu);
}

Texture* Light::GetCookie() const
{
    return m_Cookie.Resolve();
}

// Brings loaded or newly set values into the ranges the rest of the class relies on. SetSpotAngle
// and SetCookie call it too, after storing their value, so it may clear the cookie as well as
// clamp numbers.
void Light::ValidateAfterLoad()
{
    NoteLightStateChanged();
    if (Texture* cookie = m_Cookie.Resolve())
    {
        const bool isCube = cookie->GetClassID() == ClassID_Cubemap;
        // A point light takes only a cubemap, the other types only a texture that is not one. A
        // cubemap on a spot light gives true against false and is dropped; on a point light both
        // sides are true and it stays.
        if (isCube != (m_Type == kPoint))
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ReportLogEntry("Spotlight cookies must be square (width and height must be equal)", 0,
                           "Runtime/Camera/Light", 182, kLogError, this);
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Range = std::max(m_Range, 0.0f);
    // Keeps the cone usable as a perspective field of view, which degenerates at 0 and at 180
    // degrees: an angle of 200 becomes 179, and 0 becomes 1.
    m_SpotAngle = std::max(std::min(m_SpotAngle, 179.0f), 1.0f);
    m_Shadows.m_ConstantBias = std::clamp(m_Shadows.m_ConstantBias, 0.0f, 10.0f);
    m_Shadows.m_ObjectSizeBias = std::clamp(m_Shadows.m_ObjectSizeBias, 0.0f, 1.0f);
}

void Light::OnAfterLoad(int mode)
{
    NoteLightStateChanged();
    // A type nothing can draw would leave the sheet half built and every set-up guessing.
    if (!IsKnownType(m_Type))
    {
        ErrorStringAt("Light type " + std::to_string(m_Type) + " is not a known light type; the light is a point light",
                      "Runtime/Camera/Light", 0, this);
        m_Type = kPoint;
    }
    Super::OnAfterLoad(mode);
    if (mode == 0 && IsRegistered())
    {
        // The cached position must be fresh before the render settings are told of new bounds,
        // because GetWorldBounds answers from that cache.
        RefreshTransform();
        if (RenderSettings* settings = GetRenderSettings())
            settings->UpdateLightBounds(this);
        UpdateHalo();
        UpdateFlare();
    }
    UpdateLightProperties();
}

void Light::Activate()
{
    NoteLightStateChanged();
    Super::Activate();
    UpdateLightProperties();
}

void Light::RegisterWithManagers()
{
    RefreshTransform();
    if (RenderSettings* settings = GetRenderSettings())
        settings->AddLight(this);
    UpdateHalo();
    UpdateFlare();
}

// Zeroing each handle after its entry is deleted matters: a later UpdateHalo or UpdateFlare then
// adds a new entry instead of updating one that is gone.
void Light::UnregisterFromManagers()
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->RemoveLight(this);
    if (m_HaloHandle != 0)
        DeleteLightHalo(m_HaloHandle);
    m_HaloHandle = 0;
    if (m_FlareHandle != 0)
        DeleteLightFlare(m_FlareHandle);
    m_FlareHandle = 0;
}

// Makes the halo entry match the light's state: it is added when first needed, updated while the
// light is active and enabled with its halo on, and deleted once any of these conditions fails.
// Calling it again without a change is harmless to the handle.
void Light::UpdateHalo()
{
    RenderSettings* settings = GetRenderSettings();
    GameObject* go = GetGameObject();
    if (m_DrawHalo && go != nullptr && go->IsActive() && GetEnabled() && settings != nullptr)
    {
        const float s = settings->GetHaloStrength();
        if (m_HaloHandle == 0)
        {
            m_HaloHandle = AddLightHalo();
            if (m_HaloHandle == 0)
                return;
        }
        // Strength, intensity and colour alpha scale the halo together. With strength 0.5,
        // intensity 1 and alpha 1, k is 0.5, so a red of 1 is passed on as 0.5; a range of 10
        // gives a halo size of 5.
        const float k = s * m_Intensity * m_Color.a;
        const ColorRGBA32 color(NormalizedToByte(m_Color.r * k), NormalizedToByte(m_Color.g * k),
                                NormalizedToByte(m_Color.b * k), NormalizedToByte(m_Color.a * k));
        UpdateLightHalo(m_HaloHandle, GetWorldPosition(), color, s * m_Range, go->GetLayerMask());
    }
    else if (m_HaloHandle != 0)
    {
        DeleteLightHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

void Light::UpdateFlare()
{
    RenderSettings* settings = GetRenderSettings();
    GameObject* go = GetGameObject();
    const SInt32 flare = m_Flare.GetInstanceID();
    // A non-zero ID is not enough, since the flare asset may have been destroyed. An ID that no
    // longer resolves takes the other branch, which removes the entry.
    if (flare != 0 && ResolveInstanceID(flare) != nullptr && go != nullptr && go->IsActive() && GetEnabled() &&
        settings != nullptr)
    {
        const bool directional = m_Type == kDirectional;
        const Vector3f where = directional ? GetWorldForward() : GetWorldPosition();
        if (m_FlareHandle == 0)
            m_FlareHandle = AddLightFlare();
        if (m_FlareHandle == 0)
            return;
        // Each channel is scaled by intensity and passed through a byte, so the manager receives
        // colours in steps of 1/255. Intensity acts here only; the brightness argument is the
        // scene's flare strength.
        ColorRGBA color;
        for (int i = 0; i < 4; i++)
            color[i] = (float)NormalizedToByte(m_Color[i] * m_Intensity) / 255.0f;
        UpdateLightFlare(m_FlareHandle, flare, where, directional, settings->GetFlareStrength(),
                                  go->GetLayerMask(), color);
    }
    else if (m_FlareHandle != 0)
    {
        DeleteLightFlare(m_FlareHandle);
        m_FlareHandle = 0;
    }
}

void Light::SetFlare(Object* flare)
{
    // Comparing IDs, with 0 for null, makes setting the same flare or clearing an empty one do
    // nothing. An unregistered light only stores the ID; RegisterWithManagers makes the entry
    // later.
    const SInt32 id = flare != nullptr ? flare->GetInstanceID() : 0;
    if (id == m_Flare.GetInstanceID())
        return;
    m_Flare.SetInstanceID(id);
    if (IsRegistered())
        UpdateFlare();
}

void Light::TransformChanged()
{
    // An unregistered light can skip this, because RegisterWithManagers refreshes the transform
    // itself.
    if (!IsRegistered())
        return;
    RefreshTransform();
    if (RenderSettings* settings = GetRenderSettings())
        settings->UpdateLightBounds(this);
    UpdateLightProperties();
}

// ---- setters: an unchanged value republishes nothing (a change notes the light state
// through UpdateLightProperties) ----
void Light::SetType(int type)
{
    // An unknown type is refused and the present one kept, while OnAfterLoad has no earlier value
    // to fall back on and turns it into a point light.
    if (!IsKnownType(type))
    {
        ErrorStringAt("Light type " + std::to_string(type) + " is not a known light type", "Runtime/Camera/Light", 0,
                      this);
        return;
    }
    if (type == m_Type)
        return;
    m_Type = type;
    SetDirty();
    UpdateLightProperties();
}

void Light::SetColor(const ColorRGBA& color)
{
    if (color == m_Color)
        return;
    m_Color = color;
    SetDirty();
    UpdateLightProperties();
}

void Light::SetAttenuate(bool attenuate)
{
    if (attenuate == m_Attenuate)
        return;
    m_Attenuate = attenuate;
    SetDirty();
    UpdateLightProperties();
}

void Light::SetIntensity(float intensity)
{
    // Clamping comes before the comparison, so asking for 12 on a light already at 8 counts as
    // unchanged and rebuilds nothing.
    intensity = std::clamp(intensity, 0.0f, 8.0f);
    if (intensity == m_Intensity)
        return;
    m_Intensity = intensity;
    SetDirty();
    UpdateLightProperties();
}

void Light::SetRange(float range)
{
    range = std::max(range, 0.0f);
    if (range == m_Range)
        return;
    m_Range = range;
    SetDirty();
    UpdateLightProperties();
}

void Light::SetSpotAngle(float angle)
{
    const float before = m_SpotAngle;
    const SInt32 cookieBefore = m_Cookie.GetInstanceID();
    m_SpotAngle = angle;
    // Validation clamps the angle and may also drop the cookie, so both are compared with their
    // earlier values. Setting 200 on a light at 179 ends at 179 again and returns early.
    ValidateAfterLoad();
    if (m_SpotAngle == before && m_Cookie.GetInstanceID() == cookieBefore)
        return;
    SetDirty();
    UpdateLightProperties();
}

void Light::SetShadowType(int type)
{
    // The sheet holds nothing that depends on shadow settings, render mode or culling mask, so
    // these setters skip UpdateLightProperties and must note the state change themselves.
    NoteLightStateChanged();
    m_Shadows.m_Type = type;
    SetDirty();
}

void Light::SetShadowStrength(float strength)
{
    NoteLightStateChanged();
    m_Shadows.m_Strength = strength;
    SetDirty();
}

void Light::SetRenderMode(int mode)
{
    NoteLightStateChanged();
    m_RenderMode = mode;
    SetDirty();
}

void Light::SetCullingMask(UInt32 mask)
{
    NoteLightStateChanged();
    m_CullingMask.m_Bits = mask;
    SetDirty();
}

void Light::SetDrawHalo(bool drawHalo)
{
    if (drawHalo == m_DrawHalo)
        return;
    NoteLightStateChanged();
    m_DrawHalo = drawHalo;
    SetDirty();
    UpdateHalo();
}

void Light::SetCookie(Texture* cookie)
{
    const SInt32 id = cookie != nullptr ? cookie->GetInstanceID() : 0;
    if (id == m_Cookie.GetInstanceID())
        return;
    m_Cookie = PPtr<Texture>(cookie);
    SetDirty();
    // Validation follows the store, so an unfit cookie is cleared again before the sheet is
    // rebuilt. A 256 by 128 texture on a spot light is logged and ends as no cookie.
    ValidateAfterLoad();
    UpdateLightProperties();
}

// ---- queries ----
void Light::RefreshTransform()
{
    // Without a transform the last cached matrices stay. The spot projection is still rebuilt,
    // since it also depends on angle and range.
    NoteLightStateChanged();
    if (const Transform* t = LightTransform(*this))
    {
        m_WorldPosition = t->GetPosition();
        m_WorldForward = t->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
        m_WorldToLight = t->GetInverseWorldTRMatrix();
        m_LightToWorld = t->GetWorldTRMatrix();
    }
    // The cone looks down the light's +z; the projection looks down -z.
    Matrix4x4f projection, flip;
    projection.SetPerspective(m_SpotAngle, 1.0f, 0.0001f, m_Range);
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    // Applied from right to left: world to light space, then the z flip, then the projection. A
    // point 5 units ahead of the light has z 5, becomes -5 after the flip and so lies in front of
    // the projection.
    m_WorldToSpotClip = projection * flip * m_WorldToLight;
}

AABB Light::GetWorldBounds() const
{
    if (m_Type == kDirectional)
        return AABB(Vector3f::zero, Vector3f(1000000.0f, 1000000.0f, 1000000.0f));
    // A spot light gets the same box as a point light: it covers the full range in each direction
    // and so holds the cone however the light is turned.
    return AABB(GetWorldPosition(), Vector3f(m_Range, m_Range, m_Range));
}

// Gives the light's colour at a point, scaled by intensity and, when attenuated, by distance. The
// spot cone and the cookie are not taken into account.
ColorRGBA Light::GetColorAtPosition(const Vector3f& position) const
{
    ColorRGBA c(m_Color.r * m_Intensity, m_Color.g * m_Intensity, m_Color.b * m_Intensity, m_Color.a * m_Intensity);
    if (m_Type == kDirectional)
        return c;
    if (m_Type != kPoint && m_Type != kSpot)
        return ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_Attenuate)
    {
        const float d2 = SqrMagnitude(position - GetWorldPosition());
        // With range 10 the factor is 25 / 100 = 0.25. At distance 5 the colour is divided by 1 +
        // 25 * 0.25 = 7.25, at distance 10 by 26. It never reaches zero, even beyond the range.
        c *= 1.0f / (1.0f + d2 * CalculateLightAttenuationFactor(m_Range));
    }
    return c;
}

float Light::GetTypeWeight() const
{
    switch (m_Type)
    {
    case kDirectional:
        return m_Cookie.Resolve() != nullptr ? 2.0f : 1.4f;
    case kPoint:
        return m_Cookie.Resolve() != nullptr ? 2.0f : 1.0f;
    case kSpot:
        return 2.0f;
    default:
        return 1.0f;
    }
}

int Light::GetLightTextureCount() const
{
    // The modes are counted, not the textures, because an unused slot still holds the white
    // texture. A directional light without a cookie counts 0, a spot light 2.
    if (m_TextureModeA == kLightTexUnused)
        return 0;
    return m_TextureModeB == kLightTexUnused ? 1 : 2;
}

float CalculateLightAttenuationFactor(float range)
{
    // A range of 0 would divide by zero; the smallest range keeps the light finite and dark.
    const float r = std::max(range, 0.0001f);
    // Scaling by the inverse square makes the falloff the same for any range above the minimum: at
    // a distance equal to the range the divisor is 1 + 25 = 26.
    return 25.0f / (r * r);
}

// ---- the sheet ----
void Light::SetLightTextures(Texture* a, int modeA, Texture* b, int modeB, int keyword, int noFixedAttenuation)
{
    m_TexEnvA = m_Sheet->SetTexture(LightPropertyNames::lightTexture0, a);
    m_TexEnvB = m_Sheet->SetTexture(LightPropertyNames::lightTextureB0, b);
    m_TextureModeA = modeA;
    m_TextureModeB = modeB;
    m_LightKeyword = keyword;
    m_NoFixedFunctionAttenuation = noFixedAttenuation;
}

// Rebuilds everything derived from the light's fields. The transform comes first, as the matrices,
// halo and flare below all read its cached values.
void Light::UpdateLightProperties()
{
    NoteLightStateChanged();
    m_RebuildCount++;
    RenderSettings* settings = GetRenderSettings();
    RefreshTransform();
    Texture* cookie = m_Cookie.Resolve();
    Texture* white = GetBuiltinWhiteTexture();
    switch (m_Type)
    {
    case kDirectional:
        if (cookie != nullptr)
            SetLightTextures(cookie, kLightTexDirectionalCookie, white, kLightTexUnused, kLightKeywordDirectionalCookie,
                             1);
        else
            SetLightTextures(white, kLightTexUnused, white, kLightTexUnused, kLightKeywordDirectional, 1);
        break;
    case kPoint:
        // The cookie takes the only texture used here, leaving none for attenuation. This is the
        // one case that passes 0 for an attenuated light, so fixed-function attenuation stays
        // allowed.
        if (cookie != nullptr)
            SetLightTextures(cookie, kLightTexPointCookie, white, kLightTexUnused, kLightKeywordPointCookie,
                             m_Attenuate ? 0 : 1);
        else if (!m_Attenuate)
            SetLightTextures(white, kLightTexUnused, white, kLightTexUnused, kLightKeywordPointNoAtt, 1);
        else if (GetGraphicsCaps().has3DTextures)
            SetLightTextures(GetBuiltinAttenuationTexture(2), kLightTexAttenuation3D, white, kLightTexUnused, kLightKeywordPoint,
                             1);
        else
            SetLightTextures(GetBuiltinAttenuationTexture(1), kLightTexAttenuation2D, GetBuiltinAttenuationTexture(0),
                             kLightTexAttenuation1D, kLightKeywordPoint, 1);
        break;
    case kSpot:
    {
        Texture* spotCookie = cookie;
        // A spot light without its own cookie borrows the scene's default one. With no render
        // settings either, the texture stays null.
        if (spotCookie == nullptr && settings != nullptr)
            spotCookie = settings->GetSpotCookie();
        Texture* ramp = GetBuiltinLightRampTexture(m_Attenuate ? 0 : 1);
        if (GetGraphicsCaps().isRadeon7500)
            SetLightTextures(GetSpotCookieCubemap(spotCookie), kLightTexSpotCubeCookie, ramp, kLightTexSpotRamp,
                             kLightKeywordSpot, 1);
        else
            SetLightTextures(spotCookie, kLightTexSpotProjection, ramp, kLightTexSpotRamp, kLightKeywordSpot, 1);
        break;
    }
    default:
        break;
    }
    if (m_TexEnvA != nullptr)
        m_TexEnvA->SetTexGen(2);
    if (m_TexEnvB != nullptr)
        m_TexEnvB->SetTexGen(2);

    const ColorRGBA c(m_Color.r * m_Intensity, m_Color.g * m_Intensity, m_Color.b * m_Intensity,
                      m_Color.a * m_Intensity);
    const ColorRGBA ambient = settings != nullptr ? settings->GetAmbientLight() : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    // Splits the ambient light into its luminance l, kept in w, and the colour left over, added to
    // rgb. Grey ambient of 0.2 gives l = 0.2 and adds nothing to rgb; pure red of 1 gives l = 0.3
    // and adds 0.7, -0.3 and -0.3.
    const float l = 0.3f * ambient.r + 0.59f * ambient.g + 0.11f * ambient.b;
    m_Sheet->GetBuiltinVector(Lumacraft::kBuiltinLightColor0) = Lumacraft::Vector4{c.r, c.g, c.b, c.a};
    m_Sheet->GetBuiltinVector(Lumacraft::kBuiltinLightHackedDiffuse0) =
        Lumacraft::Vector4{c.r + ambient.r - l, c.g + ambient.g - l, c.b + ambient.b - l, l};
    m_Sheet->SetMatrix(LightPropertyNames::world2Light0, m_WorldToLight);
    m_Sheet->SetMatrix(LightPropertyNames::light2World0, m_LightToWorld);
    UpdateHalo();
    UpdateFlare();
}

// ---- cookie cube maps ----
Cubemap* GetSpotCookieCubemap(Texture* texture)
{
    // A null texture or one that is not a Texture2D ends here with null, without an error.
    Texture2D* source = dynamic_object_cast<Texture2D>(texture);
    if (source == nullptr)
        return nullptr;
    std::map<SInt32, SInt32>& cache = CookieCubemaps();
    std::map<SInt32, SInt32>::iterator found = cache.find(source->GetInstanceID());
    // A cached ID counts only if it still resolves to a cubemap; otherwise a new one is built
    // below and replaces the entry.
    if (found != cache.end())
        if (Cubemap* cached = dynamic_object_cast<Cubemap>(ResolveInstanceID(found->second)))
            return cached;

    // The face is read as width x width pixels of the texture's format: a cookie of another
    // shape, a block-compressed one or one without pixels would be read past its end.
    const int width = source->GetDataWidth();
    const int format = source->GetTextureFormat();
    ImageReference pixels;
    if (width <= 0 || width != source->GetDataHeight() || IsCompressedDXTTextureFormat(format) ||
        !source->GetImageReference(&pixels, 0, 0) || pixels.GetWidth() != width || pixels.GetHeight() != width)
    {
        ErrorStringAt("Spotlight cookie '" + source->GetName() +
                          "' cannot be turned into a cube map: it must be square, uncompressed and readable",
                      "Runtime/Camera/Light", 0, source);
        return nullptr;
    }

    Cubemap* cube = new Cubemap();
    cube->SetHideFlags(kCookieCubemapHideFlags);
    cube->InitTexture(width, width, format, false, 6);
    for (int face = 0; face < 6; face++)
    {
        ImageReference target;
        if (!cube->GetImageReference(&target, face, 0))
            continue;
        // Only face 4, +z in the usual cube face order, shows the cookie, matching the light's own
        // +z direction. The other faces are zeroed so that no light falls outside the cookie's
        // side.
        if (face == 4)
            target.BlitFrom(pixels);
        else
            std::memset(target.GetImageData(), 0, (size_t)target.GetRequiredBytes());
    }
    cube->UploadTexture(0, true);
    cache[source->GetInstanceID()] = cube->GetInstanceID();
    return cube;
}

void ClearSpotCookieCubemaps()
{
    std::map<SInt32, SInt32>& cache = CookieCubemaps();
    // A cubemap may already have been destroyed, so each ID is resolved before deletion. The map
    // is emptied after the loop, leaving the iteration undisturbed.
    for (const auto& entry : cache)
        if (Object* cube = ResolveInstanceID(entry.second))
            UnpersistAndDeleteObject(cube);
    cache.clear();
}

// Returns null for a light without a game object; RefreshTransform then keeps its cached values.
const Transform* LightTransform(const Light& light)
{
    const GameObject* go = light.GetGameObject();
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}
