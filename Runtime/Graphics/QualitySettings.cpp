/*
 * Holds the table of quality records and the index of the current level, and hands that record's
 * texture values to the static settings of Texture. Loaded data first needs ValidateAfterLoad to
 * bring it into range; OnAfterLoad then replaces the serialized level with the one in the player
 * preferences and applies it. SetCurrentLevel runs the other way, from the caller into both the
 * member and the preference. The fallback for a missing preference is shared by the whole process
 * in gRegisteredDefault, so it must be registered before the preference is read to have an effect.
 */
#include "Runtime/Graphics/QualitySettings.h"

#include <algorithm>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(QualitySettings)
IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)

namespace
{
const char* const kQualityPreference = "ZorvaGraphicsQuality";
const char* const kRecordNames[QualitySettings::kRecordCount] = {"Fastest", "Fast",      "Simple",   "Good",
                                                                 "Beautiful", "Fantastic", "WebPlayer"};
// Levels run from 0 to 5, so a negative value cannot be mistaken for a registered one.
const int kNoRegisteredDefault = -1;
int gRegisteredDefault = kNoRegisteredDefault;

// The arguments are positional and mostly plain ints, so a swapped pair still compiles; check them
// against the assignments below. Vertical sync is not a parameter: it starts off in each built-in
// record.
QualitySetting MakeRecord(int lights, int shadows, int resolution, int cascades, float distance, int weights,
                          int textures, int aniso, int aa, bool softVegetation)
{
    QualitySetting s;
    s.pixelLightCount = lights;
    s.shadows = shadows;
    s.shadowResolution = resolution;
    s.shadowCascades = cascades;
    s.shadowDistance = distance;
    s.blendWeights = weights;
    s.textureQuality = textures;
    s.anisotropicTextures = aniso;
    s.antiAliasing = aa;
    s.softVegetation = softVegetation;
    s.syncToVBL = false;
    return s;
}
} // namespace

// The order of the calls is the stored order, so moving one changes the data layout.
template <class TransferFunction> void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(pixelLightCount, "pixelLightCount", kDebugPropertyMask);
    transfer.Transfer(shadows, "shadows", kDebugPropertyMask);
    transfer.Transfer(shadowResolution, "shadowResolution", kDebugPropertyMask);
    transfer.Transfer(shadowCascades, "shadowCascades", kDebugPropertyMask);
    transfer.Transfer(shadowDistance, "shadowDistance", kDebugPropertyMask);
    transfer.Transfer(blendWeights, "blendWeights", kDebugPropertyMask);
    transfer.Transfer(textureQuality, "textureQuality", kDebugPropertyMask);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", kDebugPropertyMask);
    transfer.Transfer(antiAliasing, "antiAliasing", kDebugPropertyMask);
    // Stored in the reverse of their order in memory.
    transfer.Transfer(softVegetation, "softVegetation", kDebugPropertyMask);
    transfer.Transfer(syncToVBL, "syncToVBL", kDebugPropertyMask);
}

template <class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_DefaultStandaloneQuality, "m_DefaultStandaloneQuality", kDebugPropertyMask);
    transfer.Transfer(m_DefaultWebPlayerQuality, "m_DefaultWebPlayerQuality", kDebugPropertyMask);
    transfer.Transfer(m_EditorQuality, "m_EditorQuality", kDebugPropertyMask);
    // The records are stored as seven separately named fields, not as an array. kRecordNames is
    // indexed by the level enum, so both must keep the same order; index 6, the web-player record,
    // is also hidden in the editor.
    for (int i = 0; i < kRecordCount; i++)
        transfer.Transfer(m_Settings[i], kRecordNames[i],
                          i == kWebPlayer ? kDebugPropertyMask | kHideInEditorMask : kDebugPropertyMask);
}

QualitySettings::QualitySettings()
{
    ResetToDefaults();
}

// The constructor runs this too, so an object that was never loaded already has usable records. As
// an example of reading a row, kGood gets 2 pixel lights, shadow mode 2 at resolution 1 with 2
// cascades up to distance 100, 2 blend weights and no anti-aliasing.
void QualitySettings::ResetToDefaults()
{
    m_Settings[kFastest] = MakeRecord(0, 0, 0, 1, 30.0f, 1, 1, 0, 0, false);
    m_Settings[kFast] = MakeRecord(0, 0, 0, 1, 30.0f, 2, 0, 0, 0, false);
    m_Settings[kSimple] = MakeRecord(1, 1, 0, 1, 30.0f, 2, 0, 1, 0, false);
    m_Settings[kGood] = MakeRecord(2, 2, 1, 2, 100.0f, 2, 0, 1, 0, true);
    m_Settings[kBeautiful] = MakeRecord(3, 2, 2, 2, 150.0f, 4, 0, 2, 2, true);
    m_Settings[kFantastic] = MakeRecord(4, 2, 2, 4, 300.0f, 4, 0, 2, 2, true);
    m_Settings[kWebPlayer] = MakeRecord(2, 1, 1, 1, 150.0f, 2, 0, 1, 2, true);
    m_DefaultStandaloneQuality = kGood;
    m_DefaultWebPlayerQuality = kGood;
    m_EditorQuality = kGood;
}

// Rounds down to the next count in the list 0, 2, 4, 8: 3 gives 2, 7 gives 4 and 16 gives 8, while
// 1 and negative values give 0.
int QualitySettings::ClampAntiAliasing(int samples)
{
    if (samples < 2)
        return 0;
    if (samples < 4)
        return 2;
    if (samples < 8)
        return 4;
    return 8;
}

int QualitySettings::ClampBlendWeights(int weights)
{
    const int clamped = std::clamp(weights, 1, 4);
    return clamped == 3 ? 2 : clamped;
}

void QualitySettings::ValidateAfterLoad()
{
    for (QualitySetting& s : m_Settings)
    {
        s.pixelLightCount = std::max(s.pixelLightCount, 0);
        s.shadows = std::clamp(s.shadows, 0, 2);
        s.shadowResolution = std::clamp(s.shadowResolution, 0, 2);
        s.shadowCascades = std::clamp(s.shadowCascades, 1, 4);
        s.blendWeights = ClampBlendWeights(s.blendWeights);
        s.textureQuality = std::clamp(s.textureQuality, 0, 3);
        s.anisotropicTextures = std::clamp(s.anisotropicTextures, 0, 3);
        // A context cannot be made with a sample count drivers do not offer.
        s.antiAliasing = ClampAntiAliasing(s.antiAliasing);
    }
    // GetCurrent indexes m_Settings with this value unchecked. The upper bound is 5, not 6, so the
    // web-player record can never become the current level.
    m_EditorQuality = std::clamp(m_EditorQuality, 0, kLevelCount - 1);
}

void QualitySettings::OnAfterLoad(int)
{
    // Used only when the user has no stored choice; without a registered default that means kGood.
    const int fallback = gRegisteredDefault != kNoRegisteredDefault ? gRegisteredDefault : kGood;
    const int level = GetPlayerLoopServices().getPlayerPrefsInt(kQualityPreference, fallback);
    // The preference wins over the level that came with the loaded data. A stored 9 becomes 5 and
    // a stored -2 becomes 0.
    m_EditorQuality = std::clamp(level, 0, kLevelCount - 1);
    ApplyTextureSettings();
}

void QualitySettings::SetCurrentLevel(int level)
{
    level = std::clamp(level, 0, kLevelCount - 1);
    // Stepping past either end stops here: IncreaseLevel at level 5 asks for 6, which is clamped
    // back to 5, and nothing is written or marked changed.
    if (level == m_EditorQuality)
        return;
    SetDirty();
    // Must be set before ApplyTextureSettings, which reads the record through this index.
    m_EditorQuality = level;
    GetPlayerLoopServices().setPlayerPrefsInt(kQualityPreference, level);
    ApplyTextureSettings();
}

void QualitySettings::ApplyTextureSettings()
{
    const QualitySetting& current = GetCurrent();
    Texture::SetAnisotropicFilteringMode(current.anisotropicTextures);
    Texture::SetMasterTextureLimit(current.textureQuality);
}

// This setter and the three after it edit the current level's record only. The value stays with
// that level: it stops applying when another level is selected and returns with this one.
void QualitySettings::SetPixelLightCount(int count)
{
    m_Settings[m_EditorQuality].pixelLightCount = count;
    SetDirty();
}

void QualitySettings::SetShadowCascades(int cascades)
{
    m_Settings[m_EditorQuality].shadowCascades = cascades;
    SetDirty();
}

void QualitySettings::SetShadowDistance(float distance)
{
    m_Settings[m_EditorQuality].shadowDistance = distance;
    SetDirty();
}

void QualitySettings::SetSoftVegetation(bool on)
{
    m_Settings[m_EditorQuality].softVegetation = on;
    SetDirty();
}

// Has no effect on the current level by itself; the value is looked at the next time OnAfterLoad
// runs.
void QualitySettings::RegisterPreferenceDefault(int level)
{
    gRegisteredDefault = level;
}

void QualitySettings::ForgetPreferenceDefault()
{
    gRegisteredDefault = kNoRegisteredDefault;
}

QualitySettings* GetQualitySettings()
{
    return dynamic_object_cast<QualitySettings>(GetManagerByIndexIfPresent(ManagerTable::kQualitySettings));
}

void ApplyQualitySettingsFromPreference()
{
    if (QualitySettings* settings = GetQualitySettings())
    {
        // A default registered earlier is kept, so the game's own default only fills a gap.
        if (gRegisteredDefault == kNoRegisteredDefault)
            QualitySettings::RegisterPreferenceDefault(settings->GetDefaultStandaloneQuality());
        // Reads the preference again now that the fallback is known. With no stored choice and a
        // game default of 4, the first load picked 3 and this call moves the level to 4.
        settings->OnAfterLoad(0);
    }
}

void ApplyQualityTextureSettings()
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->ApplyTextureSettings();
}

