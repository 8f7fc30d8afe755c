#pragma once
// The per-level lighting and fog settings: fog, ambient colour, halo and flare strengths, the
// sky-box material and the default spot cookie. Fog and ambient go to global sheet 0 when
// they change, never per frame. It also keeps the registry of active lights with their
// world bounds, from which each drawn object's lights are selected, and loads an object's
// ambient colour and vertex lights before it is drawn.
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"

class Light;
class Texture;
class Texture2D;
struct ObjectLightSelection;
struct SceneNode;

class RenderSettings : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(RenderSettings, LevelGameManager, 104)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Ordered by the light, one entry per light: inserts, removals and bounds updates are a
    // logarithmic search.
    typedef std::map<Light*, AABB> LightRegistry;

    RenderSettings();
    ~RenderSettings() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;
    void ResetToDefaults() override;

    // ---- settings (each republishes what it feeds) ----
    bool GetUseFog() const { return m_Fog; }
    int GetFogMode() const { return m_FogMode; }
    const ColorRGBA& GetFogColor() const { return m_FogColor; }
    float GetFogDensity() const { return m_FogDensity; }
    const ColorRGBA& GetAmbientLight() const { return m_AmbientLight; }
    float GetHaloStrength() const { return m_HaloStrength; }
    float GetFlareStrength() const { return m_FlareStrength; }
    SInt32 GetSkyboxMaterialInstanceID() const { return m_SkyboxMaterial.GetInstanceID(); }
    Object* GetSkyboxMaterial() const;
    float GetFogStart() const { return m_FogStart; }
    float GetFogEnd() const { return m_FogEnd; }
    void SetUseFog(bool fog);
    void SetFogColor(const ColorRGBA& color);
    void SetFogDensity(float density);
    void SetAmbientLight(const ColorRGBA& color);
    void SetHaloStrength(float strength);
    void SetFlareStrength(float strength);
    void SetSkyboxMaterial(Object* material);
    void SetHaloTexture(Texture2D* texture);
    void SetSpotCookie(Texture2D* texture);

    // Fog and ambient onto global sheet 0.
    void ApplyFogAndAmbient();
    void ApplyHaloFalloffTexture();
    // Every existing light updates its halo and flare.
    void RefreshLightHalosAndFlares();

    // The level's spot cookie, else the built-in one, else null.
    Texture2D* GetSpotCookie();
    // Fog amount in [0, 1) at the distance: 0 with fog off.
    float CalculateFogFactor(float distance) const;

    // ---- light registry ----
    void AddLight(Light* light);
    void RemoveLight(Light* light);
    void UpdateLightBounds(Light* light);
    const LightRegistry& GetLights() const { return m_Lights; }

    // ---- per object ----
    // Ambient from the scene ambient plus a quarter of what the selection folded in.
    void SetupAmbient(const ObjectLightSelection& lights, const ColorRGBA& diffuse);
    // The entries after the pixel lights into the fixed-function slots; the rest disabled.
    void SetupVertexLights(const ObjectLightSelection& lights);

private:
    void MarkDirty() { SetDirty(); }

    LightRegistry m_Lights;
    ColorRGBA m_AmbientLight;
    float m_HaloStrength;
    float m_FlareStrength;
    bool m_Fog;
    int m_FogMode;
    ColorRGBA m_FogColor;
    float m_FogStart;
    float m_FogEnd;
    float m_FogDensity;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<MaterialReferenceType> m_SkyboxMaterial;
};

// The current level's render settings, null when there is none.
RenderSettings* GetRenderSettings();
