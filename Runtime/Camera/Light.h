#pragma once
// The light component: a spot, directional or point light. It describes itself to shaders
// through a property sheet of its own, rebuilt whenever something that shows changes (never
// per frame) and installed as global sheet 1 while an object is drawn with it. While it is
// enabled on an active game object it is registered with the level's render settings.
#include <memory>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Serialize/SerializedValueTypes.h"

class Texture;
class Transform;
class Texture2D;
class Cubemap;
struct SceneNode;
namespace Lumacraft
{
class PropertySheet;
class TexEnv;
} // namespace Lumacraft

// Names the flare asset class in references without bringing the flare header into every user
// of lights.
struct FlareReferenceType
{
    static const char* GetPPtrTypeString() { return "PPtr<Flare>"; }
};

struct ShadowSettings
{
    DECLARE_SERIALIZE(ShadowSettings)
    SInt32 m_Type = 0;        // 0 none, 1 hard, 2 soft
    SInt32 m_Resolution = -1; // -1: the quality level's
    float m_Strength = 0.8f;
    SInt32 m_Projection = 1;
    float m_ConstantBias = 0.07f;
    float m_ObjectSizeBias = 0.01f;
};

template <class TransferFunction> void ShadowSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Type, "m_Type", 1 << 11);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Projection, "m_Projection");
    transfer.Transfer(m_ConstantBias, "m_ConstantBias");
    transfer.Transfer(m_ObjectSizeBias, "m_ObjectSizeBias");
}

// Indices into the light keyword table; kLightKeywordNone stands for none.
enum LightKeyword
{
    kLightKeywordSpot = 0,
    kLightKeywordDirectional = 1,
    kLightKeywordDirectionalCookie = 2,
    kLightKeywordPoint = 3,
    kLightKeywordPointCookie = 4,
    kLightKeywordPointNoAtt = 5,
    kLightKeywordNone = 6,
};

// How a light texture slot is mapped from object space (see CalculateTextureMatrix).
enum LightTextureMode
{
    kLightTexPointCookie = 0,
    kLightTexSpotCubeCookie = 1,
    kLightTexSpotProjection = 2,
    kLightTexAttenuation3D = 3,
    kLightTexAttenuation2D = 4,
    kLightTexAttenuation1D = 5,
    kLightTexSpotRamp = 6,
    kLightTexDirectionalCookie = 7,
    kLightTexUnused = 8,
};

class Light : public Behaviour
{
    DECLARE_OBJECT_CLASS(Light, Behaviour, 108)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum Type
    {
        kSpot = 0,
        kDirectional = 1,
        kPoint = 2,
    };
    enum RenderMode
    {
        kRenderAutomatic = 0,
        kRenderForcePixel = 1,
        kRenderForceVertex = 2,
    };

    Light();
    ~Light() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;
    void ResetToDefaults() override;
    void Activate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;
    // Moves its registry bounds and rebuilds; only while registered.
    void TransformChanged();

    // ---- fields ----
    int GetType() const { return m_Type; }
    const ColorRGBA& GetColor() const { return m_Color; }
    bool GetAttenuate() const { return m_Attenuate; }
    float GetIntensity() const { return m_Intensity; }
    float GetRange() const { return m_Range; }
    float GetSpotAngle() const { return m_SpotAngle; }
    const ShadowSettings& GetShadows() const { return m_Shadows; }
    bool GetDrawHalo() const { return m_DrawHalo; }
    int GetRenderMode() const { return m_RenderMode; }
    UInt32 GetCullingMask() const { return m_CullingMask.m_Bits; }
    SInt32 GetCookieInstanceID() const { return m_Cookie.GetInstanceID(); }
    Texture* GetCookie() const;
    SInt32 GetFlareInstanceID() const { return m_Flare.GetInstanceID(); }

    // A type outside spot, directional and point is refused with an error.
    void SetType(int type);
    void SetColor(const ColorRGBA& color);
    void SetAttenuate(bool attenuate);
    void SetIntensity(float intensity); // clamped to [0, 8]
    void SetRange(float range);         // at least 0
    void SetSpotAngle(float angle);     // clamped to [1, 179]
    void SetShadowType(int type);
    void SetShadowStrength(float strength);
    void SetRenderMode(int mode);
    void SetCullingMask(UInt32 mask);
    void SetDrawHalo(bool drawHalo);
    void SetCookie(Texture* cookie);
    void SetFlare(Object* flare);

    // Hands the halo and the flare over, or takes them back when no longer wanted.
    void UpdateHalo();
    void UpdateFlare();
    int GetHaloHandle() const { return m_HaloHandle; }
    int GetFlareHandle() const { return m_FlareHandle; }

    // ---- what shaders see ----
    Lumacraft::PropertySheet& GetPropertySheet() { return *m_Sheet; }
    int GetTextureModeA() const { return m_TextureModeA; }
    int GetTextureModeB() const { return m_TextureModeB; }
    int GetLightKeyword() const { return m_LightKeyword; }
    int GetNoFixedFunctionAttenuation() const { return m_NoFixedFunctionAttenuation; }
    // 0, 1 or 2 light textures, by the modes in use.
    int GetLightTextureCount() const;
    // Rebuilds the sheet: textures, modes, keyword, colours, light matrices.
    void UpdateLightProperties();
    // How many rebuilds since construction: the sheet changes only through them.
    int GetRebuildCount() const { return m_RebuildCount; }

    // ---- queries ----
    // Position, direction and matrices are those of the last rebuild or registration: every
    // transform change of a registered light rebuilds it.
    AABB GetWorldBounds() const;
    ColorRGBA GetColorAtPosition(const Vector3f& position) const;
    float GetTypeWeight() const;
    const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
    // Direction of the local +z axis in world space.
    const Vector3f& GetWorldForward() const { return m_WorldForward; }
    const Matrix4x4f& GetWorldToLightMatrix() const { return m_WorldToLight; }
    // World space to the clip space of the spot cone (near 0.0001, far at the range).
    const Matrix4x4f& GetWorldToSpotClipMatrix() const { return m_WorldToSpotClip; }

    // ---- set-up for drawing ----
    // Fills the sheet with the object's values and installs it as global sheet 1. The shadow
    // arguments count only when both the map and the matrices are given. Without
    // `fixedFunctionLight` the device's light 0 is left as it is: for a pass that reads no
    // fixed-function light, whose upload would be thrown away.
    void SetupPixelLight(const Matrix4x4f& objectToWorld, const ColorRGBA& diffuse, const ColorRGBA& specular,
                         Texture* shadowMap, const Matrix4x4f* worldToShadow, const float* splitDistances,
                         float shadowDistance, float fade, bool fixedFunctionLight = true);
    void SetupPixelLight(const SceneNode& node, const ColorRGBA& diffuse, const ColorRGBA& specular, Texture* shadowMap,
                         const Matrix4x4f* worldToShadow, const float* splitDistances, float shadowDistance,
                         float fade, bool fixedFunctionLight = true);
    // Four world-to-shadow matrices, five split distances.
    void SetupShadowProperties(Texture* shadowMap, const Matrix4x4f* worldToShadow, const float* splitDistances,
                               float shadowDistance);
    // Loads the light, its colour scaled, into a fixed-function slot.
    void SetupVertexLight(int slot, float scale);
    Matrix4x4f CalculateTextureMatrix(int mode, const Matrix4x4f& objectToLight) const;

private:
    void SetupPropertySheet();
    void SetLightTextures(Texture* a, int modeA, Texture* b, int modeB, int keyword, int noFixedAttenuation);
    // Reads the transform into the cached position, direction and matrix.
    void RefreshTransform();

    ColorRGBA m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;
    bool m_Attenuate = true;
    ShadowSettings m_Shadows;
    bool m_DrawHalo = false;
    SInt32 m_RenderMode = kRenderAutomatic;
    SInt32 m_Type = kPoint;
    PPtr<FlareReferenceType> m_Flare;
    PPtr<Texture> m_Cookie;
    BitField m_CullingMask = BitField(0xFFFFFFFFu);

    std::unique_ptr<Lumacraft::PropertySheet> m_Sheet;
    int m_TextureModeA = kLightTexUnused;
    int m_TextureModeB = kLightTexUnused;
    int m_LightKeyword = kLightKeywordPoint;
    int m_NoFixedFunctionAttenuation = 1;
    // The two texture entries, found once: map nodes do not move.
    Lumacraft::TexEnv* m_TexEnvA = nullptr;
    Lumacraft::TexEnv* m_TexEnvB = nullptr;
    int m_RebuildCount = 0;
    int m_HaloHandle = 0;
    int m_FlareHandle = 0;
    Vector3f m_WorldPosition = Vector3f::zero;
    Vector3f m_WorldForward = Vector3f(0.0f, 0.0f, 1.0f);
    Matrix4x4f m_WorldToLight = Matrix4x4f::identity;
    Matrix4x4f m_LightToWorld = Matrix4x4f::identity;
    Matrix4x4f m_WorldToSpotClip = Matrix4x4f::identity;
};

// The cube map with the 2-D texture on its +z face, built once per texture; null for a
// texture that is not a 2-D one, not square, compressed or without readable pixels.
Cubemap* GetSpotCookieCubemap(Texture* texture);
void ClearSpotCookieCubemaps();

void DisableVertexLight(int slot);
// Every fixed-function slot the device has.
void DisableAllVertexLights();
// The quality level's pixel light budget per object.
int GetPixelLightCount();
// The quadratic attenuation of a light of this range; a range of 0 reaches nothing.
float CalculateLightAttenuationFactor(float range);
// The light keyword last enabled by a pixel light set-up (kLightKeywordNone at start).
int GetCurrentLightKeyword();
// Switches the recorded light keyword off and forgets it.
void ResetCurrentLightKeyword();

// The transform of a light's game object; null for a light on no game object.
const Transform* LightTransform(const Light& light);
