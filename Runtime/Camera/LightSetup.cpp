// A light applied to one drawn object: the per-object values of its sheet, the light
// keyword, fixed-function light 0, and global sheet 1 for a pixel light; a fixed-function
// slot for a vertex light. Everything here runs per object, so it writes cached entries.
#include <algorithm>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Index into kLightKeywordNames of the light keyword that is switched on, or kLightKeywordNone
// when none is. All lights share it, so it must change only together with the shader keyword
// itself; otherwise the next light would switch off the wrong one.
int gCurrentLightKeyword = kLightKeywordNone;

// Indexed by light keyword, so the order must follow the keyword values. kLightKeywordNone is both
// the table's size and the "no keyword" value, which is why indices are checked against it before
// a lookup.
const char* const kLightKeywordNames[kLightKeywordNone] = {"SPOT",  "DIRECTIONAL",  "DIRECTIONAL_COOKIE",
                                                           "POINT", "POINT_COOKIE", "POINT_NOATT"};

struct ShadowPropertyNames
{
    FastPropertyName shadowMap{"_ShadowMapTexture"};
    FastPropertyName shadowData{"_LightShadowData"};
    FastPropertyName splitsNear{"_LightSplitsNear"};
    FastPropertyName splitsFar{"_LightSplitsFar"};
    FastPropertyName offsets[4] = {FastPropertyName("_ShadowOffsets0"), FastPropertyName("_ShadowOffsets1"),
                                   FastPropertyName("_ShadowOffsets2"), FastPropertyName("_ShadowOffsets3")};
    FastPropertyName worldToShadow[4] = {FastPropertyName("_World2Shadow"), FastPropertyName("_World2Shadow1"),
                                         FastPropertyName("_World2Shadow2"), FastPropertyName("_World2Shadow3")};
};
const ShadowPropertyNames& ShadowNames()
{
    // A function-local static: the names are built on the first call, not during static
    // initialization, and reused afterwards.
    static ShadowPropertyNames names;
    return names;
}

// Copies z into the first texture coordinate.
Matrix4x4f ZToS()
{
    Matrix4x4f m(Matrix4x4f::kIdentity);
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    return m;
}

Lumacraft::Vector4 Vec(const ColorRGBA& c)
{
    return Lumacraft::Vector4{c.r, c.g, c.b, c.a};
}

int MaxFixedFunctionLights()
{
    // The limit keeps the slot loop within 0 to 8: a device reporting 16 lights gives 8, and a
    // negative count gives 0, so the loop does not run.
    return std::clamp(GetGraphicsCaps().maxLights, 0, 8);
}
} // namespace

int GetCurrentLightKeyword()
{
    return gCurrentLightKeyword;
}

void ResetCurrentLightKeyword()
{
    // The keyword goes off with its record: a keyword left on that nothing remembers would be
    // switched off by no later light and pick its variant for every light after it.
    if (gCurrentLightKeyword >= 0 && gCurrentLightKeyword < kLightKeywordNone)
        DisableShaderKeyword(GetShaderKeywordIndex(kLightKeywordNames[gCurrentLightKeyword]));
    gCurrentLightKeyword = kLightKeywordNone;
}

int GetPixelLightCount()
{
    QualitySettings* quality = GetQualitySettings();
    // Without quality settings there are no pixel lights.
    return quality != nullptr ? quality->GetCurrent().pixelLightCount : 0;
}

void DisableVertexLight(int slot)
{
    if (GfxDevice* device = GetGfxDevice())
        device->DisableLight(slot);
}

// Covers slot 0 as well, the slot SetupPixelLight enables for its fixed-function light.
void DisableAllVertexLights()
{
    const int slots = MaxFixedFunctionLights();
    for (int i = 0; i < slots; i++)
        DisableVertexLight(i);
}

// Builds the matrix that takes a drawn vertex to the texture coordinates of one light texture. m
// maps object space to light space and is applied first, since the products act from right to
// left; what follows scales and shifts light space into the texture's range.
Matrix4x4f Light::CalculateTextureMatrix(int mode, const Matrix4x4f& m) const
{
    // A range of 0 would scale by infinity: the smallest range keeps the matrix finite.
    const float r = std::max(m_Range, 0.0001f);
    // Read in two ways below: as the field of view of a spot projection, and as the half-width of
    // a directional cookie.
    const float a = m_SpotAngle;
    switch (mode)
    {
    case kLightTexPointCookie:
    case kLightTexSpotCubeCookie:
        return m;
    case kLightTexSpotProjection:
    {
        Matrix4x4f p;
        p.SetPerspective(a, 1.0f, 0.0f, r);
        // The shift by 0.5 is multiplied by w, so it survives the perspective divide. A clip-space
        // ratio of -1 ends at 1, and a ratio of 1 ends at 0: the negative scale mirrors both axes.
        return TranslationMatrix(0.5f, 0.5f, 0.0f) * p * ScalingMatrix(-0.5f, -0.5f, 1.0f) * m;
    }
    case kLightTexAttenuation3D:
        // Places the light at the centre of the texture. With a range of 10 the scale is 0.05, so
        // x = -10 gives 0, x = 0 gives 0.5 and x = 10 gives 1.
        return TranslationMatrix(0.5f, 0.5f, 0.5f) * ScalingMatrix(0.5f / r, 0.5f / r, 0.5f / r) * m;
    case kLightTexAttenuation2D:
        // Centred like the 3D case, but the zero scale flattens the third coordinate to 0.
        return TranslationMatrix(0.5f, 0.5f, 0.0f) * ScalingMatrix(0.5f / r, 0.5f / r, 0.0f) * m;
    case kLightTexAttenuation1D:
        // The centred mapping again, with its z result moved into the first coordinate: for a
        // range of 10, z = -10 gives 0 and z = 10 gives 1.
        return ZToS() * TranslationMatrix(0.5f, 0.5f, 0.5f) * ScalingMatrix(0.5f / r, 0.5f / r, 0.5f / r) * m;
    case kLightTexSpotRamp:
        // Not centred: the ramp starts at the light and ends at its range, so z = 5 with a range
        // of 10 gives 0.5.
        return ZToS() * ScalingMatrix(1.0f / r, 1.0f / r, 1.0f / r) * m;
    case kLightTexDirectionalCookie:
        // Light-space x and y from -a to a cover the cookie once: with a = 10, x = -10 gives 0 and
        // x = 10 gives 1. Depth is flattened to 0.
        return TranslationMatrix(0.5f, 0.5f, 0.0f) * ScalingMatrix(0.5f / a, 0.5f / a, 0.0f) * m;
    default:
        return Matrix4x4f::identity;
    }
}

void Light::SetupPixelLight(const SceneNode& node, const ColorRGBA& diffuse, const ColorRGBA& specular,
                            Texture* shadowMap, const Matrix4x4f* worldToShadow, const float* splitDistances,
                            float shadowDistance, float fade, bool fixedFunctionLight)
{
    // A node without a cull node is treated as if its vertices were already in world space.
    const Matrix4x4f& objectToWorld = node.cullNode != nullptr ? node.cullNode->objectToWorld : Matrix4x4f::identity;
    SetupPixelLight(objectToWorld, diffuse, specular, shadowMap, worldToShadow, splitDistances, shadowDistance, fade,
                    fixedFunctionLight);
}

// Does the work for both overloads; o is the object-to-world matrix. It fills the light's own
// sheet, switches the light keyword, optionally sets fixed-function light 0, and finally makes the
// sheet global sheet 1. m_Sheet must exist, because it is dereferenced without a check.
void Light::SetupPixelLight(const Matrix4x4f& o, const ColorRGBA& diffuse, const ColorRGBA& specular,
                            Texture* shadowMap, const Matrix4x4f* worldToShadow, const float* splitDistances,
                            float shadowDistance, float fade, bool fixedFunctionLight)
{
    Lumacraft::PropertySheet& sheet = *m_Sheet;
    const Matrix4x4f m = GetWorldToLightMatrix() * o;
    sheet.SetBuiltinMatrix(Lumacraft::kBuiltinMatrixObject2Light0, m);

    // Fade and intensity scale all four channels, alpha included: a fade of 0.5 with an intensity
    // of 3 multiplies the colour by 1.5.
    const float k = fade * m_Intensity;
    const ColorRGBA c(k * m_Color.r, k * m_Color.g, k * m_Color.b, k * m_Color.a);
    sheet.GetBuiltinVector(Lumacraft::kBuiltinModelLightColor0) =
        Lumacraft::Vector4{c.r * diffuse.r, c.g * diffuse.g, c.b * diffuse.b, c.a * diffuse.a};
    sheet.GetBuiltinVector(Lumacraft::kBuiltinSpecularLightColor0) =
        Lumacraft::Vector4{c.r * specular.r, c.g * specular.g, c.b * specular.b, c.a * specular.a};

    // Both the map and its matrices are needed; if either is missing, this call leaves the sheet's
    // shadow entries as they are.
    if (shadowMap != nullptr && worldToShadow != nullptr)
        SetupShadowProperties(shadowMap, worldToShadow, splitDistances, shadowDistance);

    // The transpose of the object's rotation part: its inverse for objects without scale.
    const Vector3f position = GetWorldPosition();
    const Vector3f t = o.GetPosition();
    Vector3f v;
    float w;
    // v is the direction towards the light, still in world space. A directional light has no
    // position, so it gives its reversed forward axis with w = 0; other types give the offset from
    // the object's origin with w = 1.
    if (m_Type == kDirectional)
    {
        v = -GetWorldForward();
        w = 0.0f;
    }
    else
    {
        v = position - t;
        w = 1.0f;
    }
    // The dot products with the object's axes turn v into object space. For an unrotated object at
    // (2, 0, 0) and a point light at (5, 0, 0) the result is (3, 0, 0, 1).
    sheet.GetBuiltinVector(Lumacraft::kBuiltinObjectSpaceLightPos0) =
        Lumacraft::Vector4{Dot(o.GetAxisX(), v), Dot(o.GetAxisY(), v), Dot(o.GetAxisZ(), v), w};

    const Matrix4x4f a = CalculateTextureMatrix(m_TextureModeA, m);
    const Matrix4x4f b = CalculateTextureMatrix(m_TextureModeB, m);
    if (m_TexEnvA != nullptr)
        m_TexEnvA->SetMatrix(a);
    if (m_TexEnvB != nullptr)
        m_TexEnvB->SetMatrix(b);
    sheet.SetBuiltinMatrix(Lumacraft::kBuiltinMatrixSpotlightProjection0, a);
    sheet.SetBuiltinMatrix(Lumacraft::kBuiltinMatrixSpotlightProjectionB0, b);

    // Keywords change only when this light needs a different one, which spares objects lit by the
    // same kind of light the switching. The range test keeps the table lookup in bounds.
    if (m_LightKeyword != gCurrentLightKeyword && m_LightKeyword >= 0 && m_LightKeyword < kLightKeywordNone)
    {
        // The old keyword goes off before the new one goes on, so two light keywords are not left
        // on together.
        if (gCurrentLightKeyword != kLightKeywordNone)
            DisableShaderKeyword(GetShaderKeywordIndex(kLightKeywordNames[gCurrentLightKeyword]));
        EnableShaderKeyword(GetShaderKeywordIndex(kLightKeywordNames[m_LightKeyword]));
        gCurrentLightKeyword = m_LightKeyword;
    }

    GfxLight light;
    // With the flag at 0 the device attenuates by range, which needs a real position, hence w = 1.
    // Otherwise attenuation is 0, and a directional light passes its axis with w = 0.
    if (m_NoFixedFunctionAttenuation == 0)
    {
        light.position[0] = position.x, light.position[1] = position.y, light.position[2] = position.z;
        light.position[3] = 1.0f;
        light.attenuationQuadratic = CalculateLightAttenuationFactor(m_Range);
    }
    else
    {
        const Vector3f p = m_Type == kDirectional ? GetWorldForward() : position;
        light.position[0] = p.x, light.position[1] = p.y, light.position[2] = p.z;
        light.position[3] = m_Type == kDirectional ? 0.0f : 1.0f;
        light.attenuationQuadratic = 0.0f;
    }
    // The same direction and angle for each light type, spots included; SetupVertexLight passes a
    // spot's own values instead.
    light.spotDirection[0] = 1.0f, light.spotDirection[1] = 0.0f, light.spotDirection[2] = 0.0f;
    light.spotDirection[3] = 0.0f;
    light.spotAngle = -1.0f;
    light.range = m_Range;
    light.color[0] = c.r, light.color[1] = c.g, light.color[2] = c.b, light.color[3] = c.a;
    // The device is fetched only when the caller wants the fixed-function light, so one null test
    // covers both "not wanted" and "no device".
    if (GfxDevice* device = fixedFunctionLight ? GetGfxDevice() : nullptr)
    {
        device->SetLight(0, light);
        device->EnableLight(0);
    }

    // Sampled at the object's origin, so the whole object gets one value.
    ColorRGBA center = GetColorAtPosition(t);
    center *= fade;
    sheet.GetBuiltinVector(Lumacraft::kBuiltinObjectCenterModelLightColor0) = Vec(center);
    Lumacraft::SetGlobalPropertySheet(1, &sheet);
}

// worldToShadow must hold four matrices, as all four are read whatever the number of splits.
// splits may be null, but otherwise must hold five distances.
void Light::SetupShadowProperties(Texture* shadowMap, const Matrix4x4f* worldToShadow, const float* splits,
                                  float shadowDistance)
{
    Lumacraft::PropertySheet& sheet = *m_Sheet;
    const ShadowPropertyNames& names = ShadowNames();
    for (int i = 0; i < 4; i++)
        sheet.SetMatrix(names.worldToShadow[i], worldToShadow[i]);
    sheet.SetTexture(names.shadowMap, shadowMap);

    // The last two values fade shadows out over the last fifth of the distance. A distance
    // of 0 has no such fifth: everything is past it, fully faded.
    const float d = shadowDistance;
    // The first value is the light left in full shadow: a strength of 0.8 gives 0.2.
    float data[4] = {1.0f - m_Shadows.m_Strength, 0.0f, 0.0f, 1.0f};
    if (d > 0.0f)
    {
        // For a distance of 50 the fade length is 10, giving a scale of 0.1 and an offset of -4:
        // the fade is 0 at 40 and reaches 1 at 50.
        const float fadeLength = d - 0.8f * d;
        data[1] = 1.0f / d;
        data[2] = 1.0f / fadeLength;
        data[3] = -0.8f * d / fadeLength;
    }
    sheet.SetVector(names.shadowData, data);

    const int width = shadowMap != nullptr ? shadowMap->GetDataWidth() : 0;
    const int height = shadowMap != nullptr ? shadowMap->GetDataHeight() : 0;
    // Half a texel in texture coordinates, so a map 1024 wide gives 0.5 / 1024. A missing or empty
    // map gives 0, and the four offsets below coincide.
    const float ox = width > 0 ? 0.5f / (float)width : 0.0f;
    const float oy = height > 0 ? 0.5f / (float)height : 0.0f;
    sheet.SetVectorComponents(names.offsets[0], -ox, -oy, 0.0f, 0.0f);
    sheet.SetVectorComponents(names.offsets[1], ox, -oy, 0.0f, 0.0f);
    sheet.SetVectorComponents(names.offsets[2], -ox, oy, 0.0f, 0.0f);
    sheet.SetVectorComponents(names.offsets[3], ox, oy, 0.0f, 0.0f);
    if (splits != nullptr)
    {
        // Split i runs from splits[i] to splits[i + 1], so the two vectors are the same list
        // shifted by one, and each split begins where the one before it ends.
        sheet.SetVectorComponents(names.splitsNear, splits[0], splits[1], splits[2], splits[3]);
        sheet.SetVectorComponents(names.splitsFar, splits[1], splits[2], splits[3], splits[4]);
    }
    Lumacraft::SetGlobalPropertySheet(1, &sheet);
}

// Starts from an unattenuated point light at the light's position and lets the type override what
// differs. scale multiplies the intensity, as fade does for a pixel light.
void Light::SetupVertexLight(int slot, float scale)
{
    GfxLight light;
    const Vector3f p = GetWorldPosition();
    const Vector3f forward = GetWorldForward();
    light.spotDirection[0] = 1.0f, light.spotDirection[1] = 0.0f, light.spotDirection[2] = 0.0f;
    light.spotDirection[3] = 0.0f;
    light.spotAngle = -1.0f;
    light.attenuationQuadratic = 0.0f;
    light.position[0] = p.x, light.position[1] = p.y, light.position[2] = p.z, light.position[3] = 1.0f;
    switch (m_Type)
    {
    case kSpot:
        light.spotDirection[0] = forward.x, light.spotDirection[1] = forward.y, light.spotDirection[2] = forward.z;
        light.spotAngle = m_SpotAngle;
        // Attenuation can be switched off per light; a factor of 0 then keeps the brightness
        // independent of distance.
        light.attenuationQuadratic = m_Attenuate ? CalculateLightAttenuationFactor(m_Range) : 0.0f;
        break;
    case kDirectional:
        light.position[0] = forward.x, light.position[1] = forward.y, light.position[2] = forward.z;
        light.position[3] = 0.0f;
        break;
    case kPoint:
        light.attenuationQuadratic = m_Attenuate ? CalculateLightAttenuationFactor(m_Range) : 0.0f;
        break;
    default:
        // Only logged: the switch is left normally, so the light is still set with the point-light
        // values from above.
        ReportLogEntry("Unsupported light type", 0, "Runtime/Camera/Light", 672, kLogError, this);
        break;
    }
    const float k = scale * m_Intensity;
    light.color[0] = k * m_Color.r, light.color[1] = k * m_Color.g, light.color[2] = k * m_Color.b;
    light.color[3] = k * m_Color.a;
    light.range = m_Range;
    if (GfxDevice* device = GetGfxDevice())
    {
        device->EnableLight(slot);
        device->SetLight(slot, light);
    }
}
