#pragma once
// The game's six graphics quality levels (and the stored web-player one), the level the
// user chose (kept in the preference "ZorvaGraphicsQuality"), and the texture settings a
// level imposes. Other subsystems read the current level's record when they need a value.
#include "Runtime/BaseClasses/GameManager.h"

struct QualitySetting
{
    DECLARE_SERIALIZE(QualitySetting)

    SInt32 pixelLightCount = 0;
    SInt32 shadows = 0;
    SInt32 shadowResolution = 0;
    SInt32 shadowCascades = 1;
    float shadowDistance = 30.0f;
    SInt32 blendWeights = 1;
    SInt32 textureQuality = 0;
    SInt32 anisotropicTextures = 0;
    SInt32 antiAliasing = 0;
    bool syncToVBL = false;
    bool softVegetation = false;
};

class QualitySettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(QualitySettings, GlobalGameManager, 47)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum
    {
        kFastest = 0,
        kFast,
        kSimple,
        kGood,
        kBeautiful,
        kFantastic,
        kWebPlayer,
        kLevelCount = 6,
        kRecordCount = 7
    };

    QualitySettings();

    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;
    void ResetToDefaults() override;

    int GetCurrentLevel() const { return m_EditorQuality; }
    // Clamps to 0..5; a new level is stored in the preference and its texture settings applied.
    void SetCurrentLevel(int level);
    void IncreaseLevel() { SetCurrentLevel(m_EditorQuality + 1); }
    void DecreaseLevel() { SetCurrentLevel(m_EditorQuality - 1); }
    // The anisotropic filtering mode and the master texture limit of the current level.
    void ApplyTextureSettings();

    const QualitySetting& GetCurrent() const { return m_Settings[m_EditorQuality]; }
    const QualitySetting& GetRecord(int index) const { return m_Settings[index]; }
    QualitySetting& GetRecord(int index) { return m_Settings[index]; }
    int GetDefaultStandaloneQuality() const { return m_DefaultStandaloneQuality; }

    // Setters of the current record: stored as given, the object marked changed.
    void SetPixelLightCount(int count);
    void SetShadowCascades(int cascades);
    void SetShadowDistance(float distance);
    void SetSoftVegetation(bool on);

    // The sample count a GL context is asked for: the current level's anti-aliasing, one of
    // 0, 2, 4, 8 (others are clamped when loaded).
    int GetAntiAliasing() const { return GetCurrent().antiAliasing; }
    static int ClampAntiAliasing(int samples);
    // Bones per vertex that skinning has kernels for: clamped to 1..4, then 3 becomes 2.
    static int ClampBlendWeights(int weights);

    // The preference's default, as the application shell registers it (the game's
    // m_DefaultStandaloneQuality); until then reading the preference falls back to 3.
    static void RegisterPreferenceDefault(int level);
    static void ForgetPreferenceDefault();

private:
    SInt32 m_DefaultStandaloneQuality = kGood;
    SInt32 m_DefaultWebPlayerQuality = kGood;
    SInt32 m_EditorQuality = kGood;
    QualitySetting m_Settings[kRecordCount];
};

// The manager of table slot 13; null before "mainData" is loaded.
QualitySettings* GetQualitySettings();

// The level from the preference applied at start-up (the loaded default registered as the
// preference's default first), and the current level's texture settings after a scene load.
void ApplyQualitySettingsFromPreference();
void ApplyQualityTextureSettings();
