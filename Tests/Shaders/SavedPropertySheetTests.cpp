/*
 * Checks the saved form of a material's properties: three maps of textures, floats and colours
 * that are read from bytes, written back and applied to a live property sheet. The stream tests
 * build their input by hand in both byte orders, read it through one template and compare it with
 * one set of expected values. Further tests feed damaged counts and lengths, and read records by
 * field name in the current and the older layout. The last test joins saved values to a sheet
 * built from declarations, where names and kinds decide what takes effect.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/SavedPropertySheet.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
FastPropertyName Name(const char* text)
{
    return FastPropertyName(text);
}

// Two floats named "_A" (the first must win), one colour, one texture entry.
std::vector<UInt8> StoredSheet(bool swapped)
{
    ByteBuilder b(swapped);
    // Each map starts with its entry count. The texture entry is its name, instance ID 7, another
    // integer, then three floats of scale and three of offset.
    b.S32(1).String("_Tex").S32(7).S32(0).F32(2).F32(3).F32(1).F32(0.5f).F32(0.25f).F32(0);
    // The count covers both entries, so the reader must consume the second _A even though it does
    // not keep it.
    b.S32(2).String("_A").F32(1.5f).String("_A").F32(9.0f);
    b.S32(1).String("_C").F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);
    return b.bytes;
}

// Reads one sheet with the given reader type; end, if wanted, receives the cursor's position
// afterwards.
template <class Reader> ZorvaPropertySheet Read(const std::vector<UInt8>& bytes, SInt32* end = nullptr)
{
    ZorvaPropertySheet sheet;
    MemoryReadCursor cursor(bytes);
    Reader transfer(cursor, 0);
    transfer.Transfer(sheet, "sheet");
    if (end != nullptr)
        *end = cursor.GetPosition();
    return sheet;
}

void ExpectStoredValues(const ZorvaPropertySheet& sheet)
{
    // Exactly one float may remain. This also catches leftovers when a sheet that already held
    // values is read into.
    ASSERT_EQ(sheet.m_Floats.size(), 1u);
    EXPECT_FLOAT_EQ(sheet.m_Floats.at(Name("_A")), 1.5f);
    EXPECT_EQ(sheet.m_Colors.at(Name("_C")), ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    const ZorvaTexEnv& tex = sheet.m_TexEnvs.at(Name("_Tex"));
    EXPECT_EQ(tex.m_Texture.GetInstanceID(), 7);
    EXPECT_FLOAT_EQ(tex.m_Scale.y, 3.0f);
    EXPECT_FLOAT_EQ(tex.m_Offset.x, 0.5f);
}
} // namespace

TEST(SavedPropertySheet, ReadsBothByteOrdersAndTheFirstDuplicateWins)
{
    SInt32 end = 0;
    ExpectStoredValues(Read<BinaryReadTransfer>(StoredSheet(false), &end));
    // The read must stop exactly at the end of the data; a skipped or doubled field would shift
    // this position.
    EXPECT_EQ(end, static_cast<SInt32>(StoredSheet(false).size()));
    ExpectStoredValues(Read<SwappedBinaryReadTransfer>(StoredSheet(true), &end));
    EXPECT_EQ(end, static_cast<SInt32>(StoredSheet(true).size()));
}

TEST(SavedPropertySheet, WritesWhatItReads)
{
    const ZorvaPropertySheet original = Read<BinaryReadTransfer>(StoredSheet(false));
    std::vector<UInt8> written;
    MemoryWriteCursor cursor(written);
    BinaryWriteTransfer transfer(cursor, 0);
    // Transfer takes a non-const reference for reading and writing alike, so the constant original
    // needs a copy.
    ZorvaPropertySheet copy = original;
    transfer.Transfer(copy, "sheet");
    cursor.End();
    ExpectStoredValues(Read<BinaryReadTransfer>(written));
    // The duplicate is gone: one float entry less than the stored bytes.
    EXPECT_EQ(written.size(), StoredSheet(false).size() - (4 + 2 + 4));
}

TEST(SavedPropertySheet, CountsBeyondTheRemainingBytesAreRefused)
{
    ByteBuilder b;
    // No textures, then a float count of 0x40000000 with data for just one entry. Multiplied by 4
    // in 32 bits that count would wrap to 0, so a careless size check would let it pass.
    b.S32(0).S32(0x40000000).String("_A").F32(1.0f);
    LogCapture log;
    const ZorvaPropertySheet sheet = Read<BinaryReadTransfer>(b.bytes);
    // The map is refused as a whole; even the entry that is present is not taken.
    EXPECT_TRUE(sheet.m_Floats.empty());
    // A name longer than the rest of the data is not read past the end.
    ByteBuilder longName;
    // One float entry whose name claims 1000 characters, with only four bytes following.
    longName.S32(0).S32(1).S32(1000).F32(1.0f);
    const ZorvaPropertySheet named = Read<BinaryReadTransfer>(longName.bytes);
    // Accepts either no entry at all or one with an empty name; what matters is that nothing
    // beyond the data turns up as a name.
    for (const auto& entry : named.m_Floats)
        EXPECT_STREQ(entry.first.GetName(), "");
}

namespace
{
// The older stored form: the same three maps keyed by plain strings.
struct VersionOneSheet
{
    // The same type name as the current class, so the stored record passes for an earlier version
    // of it.
    static const char* GetTypeString() { return "ZorvaPropertySheet"; }
    std::map<std::string, ZorvaTexEnv> m_TexEnvs;
    std::map<std::string, float> m_Floats;
    std::map<std::string, ColorRGBA> m_Colors;
    template <class TF> void Transfer(TF& transfer)
    {
        // The version number is what tells the reader that this is the older layout.
        transfer.SetVersion(1);
        TRANSFER(m_TexEnvs);
        TRANSFER(m_Floats);
        TRANSFER(m_Colors);
    }
};
} // namespace

TEST(SavedPropertySheet, NameMatchedReadOfBothVersions)
{
    ZorvaPropertySheet current = Read<BinaryReadTransfer>(StoredSheet(false));
    StoredRecord<ZorvaPropertySheet> stored(current);
    ZorvaPropertySheet read;
    // A current-version record replaces the content, so this entry must be gone after the read.
    read.m_Floats[Name("_Stale")] = 1.0f;
    ReadRecordByName(stored.tree, stored.bytes, read);
    ExpectStoredValues(read);

    // Version 1 merges over what the sheet holds, stored values winning.
    VersionOneSheet old;
    old.m_Floats["_A"] = 4.0f;
    old.m_Colors["_C"] = ColorRGBA(1, 1, 1, 1);
    old.m_TexEnvs["_New"].m_Scale = Vector3f(5, 5, 5);
    StoredRecord<VersionOneSheet> oldStored(old);
    ZorvaPropertySheet merged;
    // One name that the old record also has and one that it lacks, to tell overwriting from
    // clearing: _A becomes 4, _Kept stays 2.
    merged.m_Floats[Name("_A")] = 1.0f;
    merged.m_Floats[Name("_Kept")] = 2.0f;
    ReadRecordByName(oldStored.tree, oldStored.bytes, merged);
    EXPECT_FLOAT_EQ(merged.m_Floats.at(Name("_A")), 4.0f);
    EXPECT_FLOAT_EQ(merged.m_Floats.at(Name("_Kept")), 2.0f);
    EXPECT_EQ(merged.m_Colors.at(Name("_C")), ColorRGBA(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(merged.m_TexEnvs.at(Name("_New")).m_Scale.x, 5.0f);
}

class SavedSheetApplyTest : public ShaderLibraryTest
{
};

TEST_F(SavedSheetApplyTest, AppliesOnlyDeclaredNamesOfTheirOwnKind)
{
    Lumacraft::PropertyInfos infos;
    const float red[4] = {1, 0, 0, 1};
    Lumacraft::AddFloatPropertyInfo(infos, Name("_Shine"), "Shine", 0.25f);
    Lumacraft::AddColorPropertyInfo(infos, Name("_Tint"), "Tint", red);
    auto* env = new Lumacraft::TexEnv();
    env->SetDimension(kTexDimCube);
    env->SetDeclaredDimension(kTexDimCube);
    Lumacraft::AddTexturePropertyInfo(infos, Name("_Cube"), "Cube", env);
    std::unique_ptr<Lumacraft::PropertySheet> sheet(Lumacraft::PropertySheet::CreateFromPropertyInfos(infos));
    // Deleted before the sheet is used, so the sheet must not depend on the declarations it was
    // built from.
    Lumacraft::DeletePropertyInfos(infos);

    ZorvaPropertySheet saved;
    saved.m_Floats[Name("_Tint")] = 5.0f;                     // wrong kind: ignored
    saved.m_Colors[Name("_Tint")] = ColorRGBA(0, 1, 0, 1);    // applied
    saved.m_Floats[Name("_Undeclared")] = 7.0f;               // kept, not applied
    TestTexture flat(kTexDim2D);
    saved.m_TexEnvs[Name("_Cube")].m_Texture = PPtr<Texture>(&flat);
    saved.m_TexEnvs[Name("_Cube")].m_Scale = Vector3f(2, 3, 9);

    // Returns whether something was cleared: true for the 2D texture on the cubemap property, then
    // false on the second call.
    EXPECT_TRUE(saved.ClearMismatchedTextures(*sheet));
    EXPECT_EQ(saved.m_TexEnvs[Name("_Cube")].m_Texture.GetInstanceID(), 0);
    EXPECT_FALSE(saved.ClearMismatchedTextures(*sheet));
    // A cleared binding keeps scale and offset, which take effect with a texture only.
    TestTexture cube(kTexDimCube);
    saved.m_TexEnvs[Name("_Cube")].m_Texture = PPtr<Texture>(&cube);
    EXPECT_FALSE(saved.ClearMismatchedTextures(*sheet));
    saved.ApplyToPropertySheet(*sheet);
    EXPECT_EQ(sheet->FindTexEnv(Name("_Cube"))->GetTextureInstanceID(), cube.GetInstanceID());
    // No saved value exists for _Shine, so the declared default stays.
    EXPECT_FLOAT_EQ(sheet->GetFloat(Name("_Shine")), 0.25f);
    // The declared red has 0 in y; the saved green brings 1. The float saved under the same name
    // must not interfere.
    EXPECT_FLOAT_EQ(sheet->GetVector(Name("_Tint")).y, 1.0f);
    EXPECT_FALSE(sheet->HasProperty(Name("_Undeclared")));
    EXPECT_FLOAT_EQ(sheet->GetVector(Name("_Cube_ST")).y, 3.0f);

    // Stored values win over the declarations they are filled from.
    saved.AddFromPropertySheet(*sheet);
    // The sheet's value is added, because the saved maps had none for this name.
    EXPECT_FLOAT_EQ(saved.m_Floats.at(Name("_Shine")), 0.25f);
    EXPECT_FLOAT_EQ(saved.m_Floats.at(Name("_Tint")), 5.0f);
    EXPECT_EQ(saved.m_Floats.count(Name("_Undeclared")), 1u);
    // Indexing the map creates an empty entry for a name the sheet does not declare, which the
    // next call has to remove.
    saved.m_TexEnvs[Name("_Gone")];
    saved.RemoveTexEnvsNotIn(*sheet);
    EXPECT_EQ(saved.m_TexEnvs.count(Name("_Gone")), 0u);
    EXPECT_EQ(saved.m_TexEnvs.count(Name("_Cube")), 1u);
}
