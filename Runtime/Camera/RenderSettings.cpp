/*
 * Holds the scene-wide fog, ambient, halo, flare, skybox and cookie values and passes them on to
 * where drawing reads them. Fog and ambient changes are written to the global property sheet,
 * while a change of halo or flare strength makes the lights update themselves. The same object
 * keeps the registry of lights with their world bounds. During drawing, SetupAmbient and
 * SetupVertexLights turn one object's light selection into sheet values and device light state,
 * replacing what the previous object left there.
 */
#include "Runtime/Camera/RenderSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/PropertySheet.h"

IMPLEMENT_CLASS_HAS_INIT(RenderSettings)
IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)

namespace
{
const ColorRGBA kDefaultFogColor(0.5f, 0.5f, 0.5f, 1.0f);
const ColorRGBA kDefaultAmbient(0.2f, 0.2f, 0.2f, 1.0f);
const float kDefaultFogDensity = 0.01f;
// The fog mode stored while fog is on; 0 is stored while it is off.
const int kFogModeExp2 = 3;

// Outlives level switches: the built-in cookie is looked up again only when it went away.
SInt32 gBuiltinSpotCookie = 0;

// A function-local static is built on the first call, so the name is ready even when asked for
// during static initialization.
FastPropertyName& HaloFalloffName()
{
    static FastPropertyName name("_HaloFalloff");
    return name;
}
// Interned with the class, as the halo code looks it up by name.
const FastPropertyName& gHaloFalloffAtStart = HaloFalloffName();

Lumacraft::Vector4 ToVector(const ColorRGBA& c)
{
    return Lumacraft::Vector4{c.r, c.g, c.b, c.a};
}
} // namespace

RenderSettings* GetRenderSettings()
{
    return static_cast<RenderSettings*>(GetManagerByIndexIfPresent(ManagerTable::kRenderSettings));
}

// Lets data that names the field m_Ambient be read into m_AmbientLight.
void RenderSettings::InitializeClass()
{
    RegisterAllowedFieldRename("RenderSettings", "m_Ambient", "m_AmbientLight");
}

RenderSettings::RenderSettings()
    : m_AmbientLight(kDefaultAmbient), m_HaloStrength(0.5f), m_FlareStrength(1.0f), m_Fog(false), m_FogMode(0),
      m_FogColor(kDefaultFogColor), m_FogStart(0.0f), m_FogEnd(1000.0f), m_FogDensity(kDefaultFogDensity)
{
}

// The lights are not told: they leave the registry through their own unregistering.
RenderSettings::~RenderSettings() = default;

template <class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Fog, "m_Fog", kDebugPropertyMask);
    transfer.Transfer(m_FogColor, "m_FogColor", kDebugPropertyMask);
    transfer.Transfer(m_FogDensity, "m_FogDensity", kDebugPropertyMask);
    transfer.Transfer(m_AmbientLight, "m_AmbientLight", kDebugPropertyMask);
    transfer.TransferWithTypeString(m_SkyboxMaterial, "m_SkyboxMaterial", "PPtr<Material>", kDebugPropertyMask);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    Super::Transfer(transfer);
    // The mode is not transferred itself, so after a read it is derived from the fog flag that has
    // just arrived.
    if (transfer.IsReading())
        m_FogMode = m_Fog ? kFogModeExp2 : 0;
}

Object* RenderSettings::GetSkyboxMaterial() const
{
    return ResolveInstanceID(m_SkyboxMaterial.GetInstanceID());
}

// Changes the members only: the sheet keeps its old values until ApplyFogAndAmbient runs. The
// skybox, halo texture and spot cookie references are left alone.
void RenderSettings::ResetToDefaults()
{
    m_FogColor = kDefaultFogColor;
    m_FogDensity = kDefaultFogDensity;
    m_Fog = false;
    m_AmbientLight = kDefaultAmbient;
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FogStart = 0.0f;
    m_FogEnd = 1000.0f;
}

// Brings loaded values into 0 to 1: a density of 1.5 becomes 1, a strength of -0.2 becomes 0.
void RenderSettings::ValidateAfterLoad()
{
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
}

// Loading fills the members without going through the setters, so everything the setters would
// have passed on is passed on here.
void RenderSettings::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    ApplyFogAndAmbient();
    ApplyHaloFalloffTexture();
    if (Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0))
    {
        static FastPropertyName effectTexture("_EffectTexture");
        sheet->SetTexture(effectTexture, GetBuiltinWhiteTexture());
    }
    if (GfxDevice* device = GetGfxDevice())
        device->DisableLight(0);
    if (mode == 0)
        RefreshLightHalosAndFlares();
}

// Writes the whole group whichever value changed, so the setters can share it. Without a sheet it
// does nothing; the members keep the values, and OnAfterLoad or the next change writes them.
void RenderSettings::ApplyFogAndAmbient()
{
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return;
    static FastPropertyName fogColor("_FogColor"), fogStart("_FogStart"), fogEnd("_FogEnd"), fogMode("_FogMode"),
        fogDensity("_FogDensity");
    // The same slot is overwritten for each object by SetupAmbient, so this value holds only until
    // then.
    sheet->GetBuiltinVector(Lumacraft::kBuiltinSceneAmbient) = ToVector(m_AmbientLight);
    sheet->SetVector(fogColor, m_FogColor.GetPtr());
    sheet->SetFloat(fogStart, m_FogStart);
    sheet->SetFloat(fogEnd, m_FogEnd);
    sheet->SetFloat(fogMode, (float)m_FogMode);
    sheet->SetFloat(fogDensity, m_FogDensity);
}

void RenderSettings::ApplyHaloFalloffTexture()
{
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return;
    // When the reference resolves to nothing, a built-in attenuation texture takes its place.
    Texture* texture = m_HaloTexture.Resolve();
    if (texture == nullptr)
        texture = GetBuiltinAttenuationTexture(1);
    sheet->SetTexture(HaloFalloffName(), texture);
}

// Asks the object system for the lights instead of walking m_Lights, so lights outside the
// registry are reached too. Only IDs are collected, and each is resolved at its turn, so a light
// that went away in the meantime is skipped.
void RenderSettings::RefreshLightHalosAndFlares()
{
    std::vector<SInt32> lights;
    Object::FindAllDerivedObjects(ClassID_Light, &lights);
    for (SInt32 id : lights)
        if (Light* light = dynamic_object_cast<Light>(ResolveInstanceID(id)))
        {
            light->UpdateHalo();
            light->UpdateFlare();
        }
}

void RenderSettings::SetUseFog(bool fog)
{
    // The mode is compared as well: if flag and mode disagree, the call goes on and brings them
    // together even though the flag already has the wanted value.
    if (fog == m_Fog && m_FogMode == (fog ? kFogModeExp2 : 0))
        return;
    m_Fog = fog;
    m_FogMode = fog ? kFogModeExp2 : 0;
    MarkDirty();
    ApplyFogAndAmbient();
}

void RenderSettings::SetFogColor(const ColorRGBA& color)
{
    if (color == m_FogColor)
        return;
    m_FogColor = color;
    MarkDirty();
    ApplyFogAndAmbient();
}

void RenderSettings::SetFogDensity(float density)
{
    // An equal value returns early, so setting the same density every frame neither marks the
    // object dirty nor rewrites the sheet.
    if (density == m_FogDensity)
        return;
    m_FogDensity = density;
    MarkDirty();
    ApplyFogAndAmbient();
}

void RenderSettings::SetAmbientLight(const ColorRGBA& color)
{
    if (color == m_AmbientLight)
        return;
    m_AmbientLight = color;
    ApplyFogAndAmbient();
    MarkDirty();
}

void RenderSettings::SetHaloStrength(float strength)
{
    if (strength == m_HaloStrength)
        return;
    m_HaloStrength = strength;
    MarkDirty();
    // The strength is not on the sheet; the lights have to update their halos for it to show.
    RefreshLightHalosAndFlares();
}

void RenderSettings::SetFlareStrength(float strength)
{
    if (strength == m_FlareStrength)
        return;
    m_FlareStrength = strength;
    MarkDirty();
    RefreshLightHalosAndFlares();
}

void RenderSettings::SetSkyboxMaterial(Object* material)
{
    m_SkyboxMaterial.SetInstanceID(material != nullptr ? material->GetInstanceID() : 0);
    MarkDirty();
}

void RenderSettings::SetHaloTexture(Texture2D* texture)
{
    m_HaloTexture = PPtr<Texture2D>(texture);
    MarkDirty();
    ApplyHaloFalloffTexture();
}

void RenderSettings::SetSpotCookie(Texture2D* texture)
{
    m_SpotCookie = PPtr<Texture2D>(texture);
    MarkDirty();
}

// Tries the scene's own cookie, then the built-in one found earlier, and loads the built-in one
// only when neither is there. The result is null if that load fails too.
Texture2D* RenderSettings::GetSpotCookie()
{
    if (Texture2D* cookie = m_SpotCookie.Resolve())
        return cookie;
    Texture2D* builtin = dynamic_object_cast<Texture2D>(ResolveInstanceID(gBuiltinSpotCookie));
    if (gBuiltinSpotCookie == 0 || builtin == nullptr)
    {
        builtin = GetBuiltinResources().GetResource<Texture2D>("Soft.psd", 15);
        // A failed load stores 0, so the next call tries again.
        gBuiltinSpotCookie = builtin != nullptr ? builtin->GetInstanceID() : 0;
    }
    return builtin;
}

// Exponential squared fog, from 0 for none towards 1 for full. With density 0.01, a distance of 50
// gives x = 0.5 and a factor of about 0.22, and a distance of 100 gives x = 1 and about 0.63.
float RenderSettings::CalculateFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    const double x = (double)m_FogDensity * (double)distance;
    return (float)(1.0 - std::exp(-(x * x)));
}

// The registry is keyed by the raw pointer, so a light has to be removed before it is destroyed.
// Each registry edit also notes a light state change, since the draw loop keeps light selections
// from frame to frame.
void RenderSettings::AddLight(Light* light)
{
    NoteLightStateChanged();
    m_Lights.emplace(light, light->GetWorldBounds());
}

void RenderSettings::RemoveLight(Light* light)
{
    NoteLightStateChanged();
    m_Lights.erase(light);
}

// A light that is not registered is not added here; only the change is noted.
void RenderSettings::UpdateLightBounds(Light* light)
{
    NoteLightStateChanged();
    LightRegistry::iterator it = m_Lights.find(light);
    if (it != m_Lights.end())
        it->second = light->GetWorldBounds();
}

// Adds a quarter of the selection's accumulated light to the scene ambient, then multiplies by the
// material's diffuse colour. With ambient 0.2, accumulated 0.4 and diffuse 0.5, a is 0.3 and ac is
// 0.15.
void RenderSettings::SetupAmbient(const ObjectLightSelection& lights, const ColorRGBA& diffuse)
{
    const ColorRGBA& s = lights.accumulatedColor;
    const ColorRGBA a(m_AmbientLight.r + 0.25f * s.r, m_AmbientLight.g + 0.25f * s.g, m_AmbientLight.b + 0.25f * s.b,
                      m_AmbientLight.a + 0.25f * s.a);
    const ColorRGBA ac(a.r * diffuse.r, a.g * diffuse.g, a.b * diffuse.b, a.a * diffuse.a);
    if (Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0))
    {
        sheet->GetBuiltinVector(Lumacraft::kBuiltinSceneAmbient) = ToVector(a);
        sheet->GetBuiltinVector(Lumacraft::kBuiltinMultiModelAmbient) = ToVector(ac);
        // Colour is halved but alpha is the plain diffuse alpha: an ac of 0.15 gives 0.075 here.
        const Lumacraft::Vector4 ppl{0.5f * ac.r, 0.5f * ac.g, 0.5f * ac.b, diffuse.a};
        sheet->GetBuiltinVector(Lumacraft::kBuiltinPPLAmbient) = ppl;
        sheet->GetBuiltinVector(Lumacraft::kBuiltinModelAmbient) = ppl;
    }
    if (GfxDevice* device = GetGfxDevice())
    {
        // The device gets half the ambient without the diffuse colour, 0.15 for an a of 0.3.
        const float half[4] = {0.5f * a.r, 0.5f * a.g, 0.5f * a.b, 0.5f * a.a};
        device->SetAmbient(half);
    }
}

// The selection's first pixelLightCount entries are the pixel lights, so vertex slots are filled
// from the entry after them. With 8 slots, 5 entries and 2 pixel lights, slots 0 to 2 take entries
// 2 to 4. Entries beyond the last slot are dropped.
void RenderSettings::SetupVertexLights(const ObjectLightSelection& lights)
{
    const int slots = std::min(GetGraphicsCaps().maxLights, 8);
    const int first = lights.pixelLightCount;
    const int count = (int)lights.entries.size();
    for (int i = 0; i < slots; i++)
    {
        if (first + i < count)
        {
            const ObjectLightEntry& entry = lights.entries[first + i];
            entry.light->SetupVertexLight(i, entry.fade);
        }
        else
            DisableVertexLight(i);
    }
}
