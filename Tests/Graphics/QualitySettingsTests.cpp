/*
 * Drives the quality settings object through its stored layout, the clamping of loaded values, and
 * the passage of the current level between the player preference, the object and the global
 * texture state. Preferences are replaced by an in-memory map plus a log of writes, so a test can
 * choose what a load finds and then check exactly what was written back. The fixture installs
 * these replacements and later restores the services, the registered default and the texture
 * modes, because that state is process-wide and would otherwise leak into the next test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
std::map<std::string, int> gPrefs;
// Writes in order, as key=value. The map alone could not tell a repeated write of the same value
// from no write.
std::vector<std::string> gPrefWrites;

int GetPref(const char* key, int fallback)
{
    // Uses find because operator[] would insert a zero for a missing key, and later reads would
    // then miss the fallback.
    auto it = gPrefs.find(key);
    return it == gPrefs.end() ? fallback : it->second;
}

void SetPref(const char* key, int value)
{
    gPrefs[key] = value;
    gPrefWrites.push_back(std::string(key) + "=" + std::to_string(value));
}

class QualitySettingsTest : public ::testing::Test
{
protected:
    QualitySettingsTest()
    {
        gPrefs.clear();
        gPrefWrites.clear();
        InstallSeam<PlayerLoopServices>().getPlayerPrefsInt = &GetPref;
        InstallSeam<PlayerLoopServices>().setPlayerPrefsInt = &SetPref;
        QualitySettings::ForgetPreferenceDefault();
    }
    ~QualitySettingsTest() override
    {
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
        QualitySettings::ForgetPreferenceDefault();
        // Applying a level changes these statics, as the Fastest case below shows, so they go back
        // to fixed values here.
        Texture::SetAnisotropicFilteringMode(kAnisoEnable);
        Texture::SetMasterTextureLimit(0);
    }
};

// Counts its re-uploads: what a master-limit change does to every texture.
class CountingTexture : public Texture
{
public:
    int GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    int GetDataWidth() const override { return 1; }
    int GetDataHeight() const override { return 1; }
    void Reupload() override { reuploads++; }
    int reuploads = 0;
};
} // namespace

TEST_F(QualitySettingsTest, StoredFormTreeAndSize)
{
    QualitySettings settings;
    TypeTree tree;
    BuildClassTypeTree(settings, tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<const TypeTree*> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(&child);
    // Fatal on a mismatch, since the checks below index up to child 9.
    ASSERT_EQ(children.size(), 10u);
    EXPECT_EQ(DescribeNode(*children[0]), "m_DefaultStandaloneQuality int 4 0x800");
    EXPECT_EQ(DescribeNode(*children[3]), "Fastest QualitySetting 38 0x800");
    EXPECT_EQ(DescribeNode(*children[9]), "WebPlayer QualitySetting 38 0x801");
    std::string fields;
    for (const TypeTree& field : children[4]->m_Children)
        fields += field.m_Name + " ";
    EXPECT_EQ(fields, "pixelLightCount shadows shadowResolution shadowCascades shadowDistance blendWeights "
                      "textureQuality anisotropicTextures antiAliasing softVegetation syncToVBL ");
    // Three leading four-byte values make 12 bytes, then seven records of 38 follow without
    // padding: 12 + 266 = 278. Each record is nine four-byte fields and two one-byte flags.
    EXPECT_EQ(WritePositional(settings).size(), 12u + 7u * 38u);
}

TEST_F(QualitySettingsTest, BothByteOrdersReadTheGameValues)
{
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big" : "little");
        QualitySettings* source = new QualitySettings();
        source->GetRecord(QualitySettings::kSimple).shadowDistance = 42.5f;
        source->GetRecord(QualitySettings::kFantastic).blendWeights = 3;
        source->GetRecord(QualitySettings::kFast).syncToVBL = true;
        DataFileWriter::Options options;
        options.bigEndian = bigEndian;
        DataFileWriter writer(options);
        writer.AddObject(*source, 1);
        const std::vector<UInt8> image = writer.Write();
        // The image already holds the bytes, so the source can go before anything is read back.
        UnpersistAndDeleteObject(source);

        SerializedFile file;
        ASSERT_TRUE(file.OpenMemory("mainData", image.data(), (SInt32)image.size(), 0));
        bool removed = false, byName = false;
        const TypeTree* tree = nullptr;
        // Static and stepped by 2, so that each pass loads under a fresh ID: 800002, then 800004,
        // and onwards if the test repeats in one process.
        static SInt32 nextID = 800000;
        nextID += 2;
        QualitySettings* read =
            dynamic_object_cast<QualitySettings>(file.LoadObjectData(1, nextID, removed, tree, byName));
        ASSERT_NE(read, nullptr);
        read->ValidateAfterLoad();
        EXPECT_EQ(read->GetRecord(QualitySettings::kSimple).shadowDistance, 42.5f);
        // A stored 3 bones per vertex reads as 2.
        EXPECT_EQ(read->GetRecord(QualitySettings::kFantastic).blendWeights, 2);
        EXPECT_TRUE(read->GetRecord(QualitySettings::kFast).syncToVBL);
        // softVegetation is stored just before syncToVBL, so a slip of one byte or a swapped order
        // would show up here. The untouched distance below likewise has to come back as its
        // default.
        EXPECT_FALSE(read->GetRecord(QualitySettings::kFast).softVegetation);
        EXPECT_EQ(read->GetRecord(QualitySettings::kGood).shadowDistance, 100.0f);
        UnpersistAndDeleteObject(read);
    }
}

// The same stored number goes into several fields because each has its own rule. Bone counts come
// down to 1, 2 or 4, cascades are limited to 1..4 and may stay at 3, and antialiasing drops to 0,
// 2, 4 or 8. A stored 7 therefore gives 4, 4 and 4, while 16 gives 4, 4 and 8.
TEST_F(QualitySettingsTest, ValidationClampsEachField)
{
    struct Case
    {
        int stored;
        int blendWeights;
        int cascades;
        int antiAliasing;
    };
    // Stored value -> blendWeights, shadowCascades, antiAliasing after validation.
    const Case cases[] = {{3, 2, 3, 2}, {7, 4, 4, 4}, {0, 1, 1, 0}, {-5, 1, 1, 0}, {1, 1, 1, 0}, {16, 4, 4, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        QualitySettings settings;
        QualitySetting& record = settings.GetRecord(QualitySettings::kBeautiful);
        record.blendWeights = c.stored;
        record.shadowCascades = c.stored;
        record.antiAliasing = c.stored;
        record.shadows = c.stored;
        record.textureQuality = c.stored;
        settings.ValidateAfterLoad();
        EXPECT_EQ(record.blendWeights, c.blendWeights);
        EXPECT_EQ(record.shadowCascades, c.cascades);
        EXPECT_EQ(record.antiAliasing, c.antiAliasing);
        // These two are plain range limits: 7 becomes 2 for shadows and 3 for texture quality, and
        // -5 becomes 0 for both.
        EXPECT_EQ(record.shadows, std::clamp(c.stored, 0, 2));
        EXPECT_EQ(record.textureQuality, std::clamp(c.stored, 0, 3));
    }
}

TEST_F(QualitySettingsTest, LoadTakesTheLevelFromThePreferenceWithoutWritingIt)
{
    struct Case
    {
        bool stored;
        int value;
        int registered;
        int level;
    };
    // A stored preference wins over a registered default, and with neither the level is 3. Stored
    // values are limited to 0..5, so 9 loads as 5, and -2 loads as 0 even though 4 is registered.
    const Case cases[] = {{false, 0, -1, 3}, {false, 0, 1, 1}, {true, 9, -1, 5}, {true, -2, 4, 0}, {true, 2, 4, 2}};
    for (const Case& c : cases)
    {
        gPrefs.clear();
        if (c.stored)
            gPrefs["ZorvaGraphicsQuality"] = c.value;
        // A registered value of -1 means no default in this table. Forgetting has to be explicit,
        // or the default of an earlier case would carry over.
        if (c.registered >= 0)
            QualitySettings::RegisterPreferenceDefault(c.registered);
        else
            QualitySettings::ForgetPreferenceDefault();
        QualitySettings settings;
        settings.OnAfterLoad(0);
        EXPECT_EQ(settings.GetCurrentLevel(), c.level);
    }
    // Holds across all the cases, so even the out-of-range 9 and -2 are corrected in the object
    // only and not written back.
    EXPECT_TRUE(gPrefWrites.empty());
}

TEST_F(QualitySettingsTest, ChangingTheLevelWritesThePreferenceAndReappliesTextures)
{
    QualitySettings settings;
    settings.OnAfterLoad(0);
    ASSERT_EQ(settings.GetCurrentLevel(), QualitySettings::kGood);
    // Created after the load, so that its counter sees only the level changes made below.
    CountingTexture texture;

    // Setting the level that is already current must not touch the preference.
    settings.SetCurrentLevel(QualitySettings::kGood);
    EXPECT_TRUE(gPrefWrites.empty());

    settings.SetCurrentLevel(QualitySettings::kFastest);
    EXPECT_EQ(gPrefWrites, std::vector<std::string>{"ZorvaGraphicsQuality=0"});
    EXPECT_EQ(Texture::GetAnisotropicFilteringMode(), kAnisoDisable);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    // One re-upload, as the master limit goes from 0 to 1.
    EXPECT_EQ(texture.reuploads, 1);
    EXPECT_TRUE(settings.IsDirty());

    // Already at the lowest level, so the step down leaves the level alone and writes nothing.
    settings.DecreaseLevel();
    EXPECT_EQ(gPrefWrites.size(), 1u);
    // 40 is limited to the top level, 5, and it is the limited value that reaches the preference.
    settings.SetCurrentLevel(40);
    EXPECT_EQ(gPrefWrites.back(), "ZorvaGraphicsQuality=5");
    EXPECT_EQ(Texture::GetAnisotropicFilteringMode(), kAnisoForceEnable);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 0);
    EXPECT_EQ(texture.reuploads, 2);
    settings.IncreaseLevel();
    EXPECT_EQ(gPrefWrites.size(), 2u);
}

TEST_F(QualitySettingsTest, SettersChangeOnlyTheCurrentRecord)
{
    QualitySettings settings;
    settings.OnAfterLoad(0);
    // Changes the Good record, current after a load without a preference. Fast must still show its
    // own 0, and the 7 must be there on return.
    settings.SetPixelLightCount(7);
    settings.SetCurrentLevel(QualitySettings::kFast);
    EXPECT_EQ(settings.GetCurrent().pixelLightCount, 0);
    settings.SetCurrentLevel(QualitySettings::kGood);
    EXPECT_EQ(settings.GetCurrent().pixelLightCount, 7);
}
