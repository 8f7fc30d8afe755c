/*
 * Checks how a property sheet stores floats, vectors, matrices and texture environments by name,
 * and how it keeps derived vectors (matrix rows, _ST, _TexelSize) in step with their sources. The
 * first tests work on one sheet; later ones copy, interpolate, assign and merge sheets, then look
 * values up through the current sheet and the two global ones. Current and global sheets are
 * process-wide pointers, which these tests aim at sheets on their own stack. The last test tears
 * the library down and starts it again, so it must leave the state it found usable for its
 * successors.
 */
#include <gtest/gtest.h>

#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Shaders/ShaderTestSupport.h"

// The shader parser's names stay in this file's namespace: the engine has names of its own
// for the same things (Shader, Pass), and other test files may share this translation unit.
namespace property_sheet_tests {
using namespace Lumacraft;

namespace
{
Vector4 V(float x, float y, float z, float w)
{
    return Vector4{x, y, z, w};
}

// Compares by component with gtest's float tolerance of four units in the last place, so quotients
// such as 1/64 need not match bit for bit. The checks are non-fatal: all four components are
// reported, with the position in this helper and not in the calling test.
void ExpectVector(const Vector4& actual, const Vector4& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
    EXPECT_FLOAT_EQ(actual.w, expected.w);
}

// Element i holds first + i, so a value tells which storage slot it came from: in MatrixFrom(10),
// element 3 is 13.
Matrix4x4f MatrixFrom(float first)
{
    Matrix4x4f m;
    // Fills by flat storage index. A mix-up of rows and columns then shows up as steps of 1 where
    // steps of 4 are expected.
    for (int i = 0; i < 16; i++)
        m[i] = first + static_cast<float>(i);
    return m;
}
} // namespace

// Adds nothing to the shared fixture; the type gives these tests a suite name of their own.
class PropertySheetTest : public ShaderLibraryTest
{
};

// Storing a matrix must also store its four rows as vectors, named after the matrix with _0 to _3
// appended.
TEST_F(PropertySheetTest, MatrixPropertiesKeepTheirRowsAsVectors)
{
    PropertySheet sheet;
    Matrix4x4f identity;
    identity.SetIdentity();
    sheet.SetMatrix(Name("_M"), identity);
    for (int r = 0; r < 4; r++)
    {
        Vector4 expected = V(0, 0, 0, 0);
        // Row r of the identity has its single 1 in component r.
        expected.GetPtr()[r] = 1.0f;
        ExpectVector(sheet.GetVector(Name(("_M_" + std::to_string(r)).c_str())), expected);
    }
    // Rows of a column-major matrix: row 1 is elements 1, 5, 9, 13; replacing updates them.
    sheet.SetMatrix(Name("_M"), MatrixFrom(0));
    ExpectVector(sheet.GetVector(Name("_M_1")), V(1, 5, 9, 13));
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(sheet.FindMatrix(Name("_M")), nullptr);
    // The whole matrix stays available beside its rows, still in flat storage order.
    EXPECT_EQ((*sheet.FindMatrix(Name("_M")))[7], 7.0f);
}

// The _ST vector holds scale in x and y and offset in z and w, each multiplied by the texel scale
// of the bound texture.
TEST_F(PropertySheetTest, ScaleOffsetCompanionFollowsTheTexelScale)
{
    PropertySheet sheet;
    // Creating the entry is enough to publish the companion: scale 1, 1 and offset 0, 0, with no
    // texture bound.
    sheet.GetOrCreateTexEnv(Name("_MainTex"));
    ExpectVector(sheet.GetVector(Name("_MainTex_ST")), V(1, 1, 0, 0));
    sheet.SetTextureScale(Name("_MainTex"), 2, 3);
    sheet.SetTextureOffset(Name("_MainTex"), 0.5f, 0.25f);
    ExpectVector(sheet.GetVector(Name("_MainTex_ST")), V(2, 3, 0.5f, 0.25f));

    // A texture addressed in pixels: 640 x 480.
    TestTexture pixels(kTexDimRect, 640, 480);
    pixels.SetTexelScale(Vector2f(640, 480));
    // Scale and offset were set earlier, so binding the texture has to recompute the companion by
    // itself.
    sheet.SetTexture(Name("_MainTex"), &pixels);
    // 2 x 640 = 1280, 3 x 480 = 1440, 0.5 x 640 = 320 and 0.25 x 480 = 120.
    ExpectVector(sheet.GetVector(Name("_MainTex_ST")), V(1280, 1440, 320, 120));

    PropertySheet other;
    // Setting everything in one call must give the same result as the separate calls above.
    other.SetTextureWithScaleOffset(Name("_Tex"), &pixels, 2, 3, 0.5f, 0.25f);
    ExpectVector(other.GetVector(Name("_Tex_ST")), V(1280, 1440, 320, 120));
    // The environment's matrix keeps the plain scale and offset; only the _ST vector carries the
    // texel scale. Elements 0 and 5 are the diagonal, 12 and 13 the translation of a column-major
    // matrix.
    const Matrix4x4f& own = other.FindTexEnv(Name("_Tex"))->GetMatrix();
    EXPECT_EQ(own[0], 2.0f);
    EXPECT_EQ(own[5], 3.0f);
    EXPECT_EQ(own[12], 0.5f);
    EXPECT_EQ(own[13], 0.25f);
    EXPECT_FALSE(other.FindTexEnv(Name("_Tex"))->IsMatrixIdentity());
}

// A clash is reported, and the texture is bound with its own dimension all the same.
TEST_F(PropertySheetTest, DimensionClashIsLoggedAndTheTextureIsStillBound)
{
    PropertySheet sheet;
    PropertySheet::TextureProperty& entry = sheet.GetOrCreateTexEnv(Name("_Cube"));
    // The declared dimension is what later assignments are checked against; the bound texture's
    // own dimension is tracked separately.
    entry.texEnv->SetDeclaredDimension(kTexDimCube);
    TestTexture cube(kTexDimCube);
    TestTexture flat(kTexDim2D);
    sheet.SetTexture(Name("_Cube"), &cube);
    {
        // This capture lives in its own block so that it covers the clashing assignment alone, and
        // the one after it starts empty.
        LogCapture log;
        TexEnv* env = sheet.SetTexture(Name("_Cube"), &flat);
        EXPECT_TRUE(log.Contains("Error assigning 2D texture to cubemap texture property '_Cube': Dimensions must match"))
            << log.Text();
        EXPECT_EQ(env->GetTextureInstanceID(), flat.GetInstanceID());
        EXPECT_EQ(env->GetDimension(), kTexDim2D);
    }
    // Declared any: every dimension, silently.
    LogCapture log;
    TestTexture volume(kTexDim3D);
    // Nobody declared a dimension for _Any, so the entry SetTexture makes takes a 3D texture and
    // then a cubemap without a message.
    EXPECT_EQ(sheet.SetTexture(Name("_Any"), &volume)->GetDimension(), kTexDim3D);
    EXPECT_EQ(sheet.SetTexture(Name("_Any"), &cube)->GetDimension(), kTexDimCube);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(PropertySheetTest, RectangleTexturesPublishTheirTexelSizeUntilReplaced)
{
    PropertySheet sheet;
    TestTexture rect(kTexDimRect, 64, 32);
    sheet.SetTexture(Name("_Rect"), &rect);
    // The layout is 1/width, 1/height, width, height.
    ExpectVector(sheet.GetVector(Name("_Rect_TexelSize")), V(1.0f / 64, 1.0f / 32, 64, 32));
    // The texture entry points at its _TexelSize vector for as long as a rectangle texture is
    // bound.
    EXPECT_NE(sheet.GetTextures().at(Name("_Rect").index).texelSize, nullptr);

    TestTexture flat(kTexDim2D, 8, 8);
    sheet.SetTexture(Name("_Rect"), &flat);
    // Binding a 2D texture drops the pointer but leaves the vector in the sheet. Its numbers
    // remain those of the 64 x 32 texture, not of the 8 x 8 one now bound.
    EXPECT_EQ(sheet.GetTextures().at(Name("_Rect").index).texelSize, nullptr);
    ExpectVector(sheet.GetVector(Name("_Rect_TexelSize")), V(1.0f / 64, 1.0f / 32, 64, 32));
}

TEST_F(PropertySheetTest, NullTextureFallsBackToTheNamedGlobalTexture)
{
    PropertySheet globals;
    TestTexture white;
    globals.SetTexture(Name("white"), &white);
    // The fallback texture is found by its name in global sheet 0, so that sheet must be in place
    // before the null assignment.
    SetGlobalPropertySheet(0, &globals);

    PropertySheet sheet;
    PropertySheet::TextureProperty& entry = sheet.GetOrCreateTexEnv(Name("_Detail"));
    entry.texEnv->SetDefaultTextureName("white");
    TestTexture mine;
    // A real texture is bound first, so the null assignment has something to replace.
    sheet.SetTexture(Name("_Detail"), &mine);
    sheet.SetTextureScale(Name("_Detail"), 4, 4);
    TexEnv* env = sheet.SetTexture(Name("_Detail"), nullptr);
    // The environment itself now binds the white texture, and its dimension follows that texture.
    EXPECT_EQ(env->GetDeviceTexture(), white.GetInstanceID());
    EXPECT_EQ(env->GetDimension(), kTexDim2D);
    // Scale and offset belong to the property, not to the texture.
    ExpectVector(sheet.GetVector(Name("_Detail_ST")), V(4, 4, 0, 0));
}

TEST_F(PropertySheetTest, BuiltinEntriesKeepExistingValuesAndAreMadeOnFirstWrite)
{
    PropertySheet light;
    // Written by name, before the sheet has a built-in slot for this vector.
    light.SetVectorComponents(Name("_LightColor0"), 0.5f, 0.25f, 1, 1);
    // Creating the slot adopts the entry that already exists under its name; only a sheet without
    // one gets the initial value 1, 0, 0, 0 checked below.
    ExpectVector(light.CreateBuiltinVector(kBuiltinLightColor0), V(0.5f, 0.25f, 1, 1));
    PropertySheet fresh;
    ExpectVector(fresh.CreateBuiltinVector(kBuiltinLightColor0), V(1, 0, 0, 0));

    // Writers that reach a sheet which never made the slots get them made.
    PropertySheet never;
    // The getter returns a reference for writing. On a sheet without the slot it must create the
    // entry, or the write would have nowhere to go.
    never.GetBuiltinVector(kBuiltinObjectSpaceLightPos0) = V(1, 2, 3, 0);
    ExpectVector(never.GetVector(Name("_ObjectSpaceLightPos0")), V(1, 2, 3, 0));
    never.SetBuiltinMatrix(kBuiltinMatrixObject2Light0, MatrixFrom(10));
    ASSERT_NE(never.FindMatrix(Name("_Object2Light0")), nullptr);
    EXPECT_EQ((*never.FindMatrix(Name("_Object2Light0")))[3], 13.0f);
    // Row 2 is elements 2, 6, 10 and 14 of MatrixFrom(10), so 12, 16, 20 and 24.
    ExpectVector(never.GetVector(Name("_Object2Light0_2")), V(12, 16, 20, 24));

    // The cached writes reach the map entries with no search by name.
    const long long before = PropertySheet::s_NameLookups;
    // Both slots exist by now, so these two writes can go through the cached pointers and must
    // leave the counter alone. Reads by name wait until after the comparison.
    never.SetBuiltinMatrix(kBuiltinMatrixObject2Light0, MatrixFrom(0));
    never.GetBuiltinVector(kBuiltinObjectSpaceLightPos0) = V(0, 0, 1, 0);
    EXPECT_EQ(PropertySheet::s_NameLookups, before);
    // Row 3 of MatrixFrom(0): the cached path has to refresh the row vectors as well as the
    // matrix.
    ExpectVector(never.GetVector(Name("_Object2Light0_3")), V(3, 7, 11, 15));
}

TEST_F(PropertySheetTest, CopiesRebuildTheirOwnCachesAndTextureEntries)
{
    PropertySheet source;
    source.CreateBuiltinVector(kBuiltinObjectSpaceCameraPos) = V(1, 2, 3, 1);
    TestTexture rect(kTexDimRect, 16, 8);
    source.SetTextureWithScaleOffset(Name("_Tex"), &rect, 2, 2, 0.5f, 0);

    // A sheet caches pointers into its own maps. A copy that took them over unchanged would write
    // into the source, so it has to rebuild them.
    PropertySheet copy(source);
    for (int i = 0; i < kBuiltinVectorCount; i++)
    {
        // Only the slot the source had may be present, neither more nor fewer.
        EXPECT_EQ(copy.HasBuiltinVector(i), i == kBuiltinObjectSpaceCameraPos) << i;
    }
    EXPECT_FALSE(copy.HasBuiltinMatrix(0));
    // Writing through the copy's cached slot must reach the copy's map entry and leave the source
    // at 1.
    copy.GetBuiltinVector(kBuiltinObjectSpaceCameraPos).x = 9;
    EXPECT_EQ(copy.GetVector(Name("_ObjectSpaceCameraPos")).x, 9.0f);
    EXPECT_EQ(source.GetVector(Name("_ObjectSpaceCameraPos")).x, 1.0f);

    const PropertySheet::TextureProperty& entry = copy.GetTextures().at(Name("_Tex").index);
    // The copy owns a separate texture environment, and its entry's pointers must lead to vectors
    // in the copy's own map.
    EXPECT_NE(entry.texEnv.get(), source.FindTexEnv(Name("_Tex")));
    EXPECT_EQ(entry.st, &copy.GetVectors().at(Name("_Tex_ST").index));
    ASSERT_NE(entry.texelSize, nullptr);
    EXPECT_EQ(entry.texelSize, &copy.GetVectors().at(Name("_Tex_TexelSize").index));
    EXPECT_EQ(entry.scale[0], 2.0f);
    // Both environments are users of the texture.
    EXPECT_EQ(rect.GetUsers().Count(), 2);
}

TEST_F(PropertySheetTest, LerpAndAssignFollowTheirSources)
{
    PropertySheet a, b;
    a.SetFloat(Name("_Shine"), 2);
    a.SetFloat(Name("_OnlyA"), 4);
    a.SetVectorComponents(Name("_Color"), 1, 1, 1, 1);
    b.SetFloat(Name("_Shine"), 6);
    b.SetVectorComponents(Name("_Color"), 0, 0.5f, 1, 0);
    b.SetFloat(Name("_OnlyB"), 1);

    PropertySheet out;
    // At factor 0 the result equals the first sheet, at factor 1 the second.
    out.LerpFrom(a, b, 0);
    EXPECT_EQ(out.GetFloat(Name("_Shine")), 2.0f);
    ExpectVector(out.GetVector(Name("_Color")), V(1, 1, 1, 1));
    out.LerpFrom(a, b, 1);
    EXPECT_EQ(out.GetFloat(Name("_Shine")), 6.0f);
    // A name missing from the second sheet counts as 0 there, so 4 fades to 0 at factor 1.
    EXPECT_EQ(out.GetFloat(Name("_OnlyA")), 0.0f);
    ExpectVector(out.GetVector(Name("_Color")), V(0, 0.5f, 1, 0));
    // The first sheet decides which names the result has; one found only in the second is not
    // added.
    EXPECT_FALSE(out.HasProperty(Name("_OnlyB")));

    PropertySheet keep;
    keep.SetFloat(Name("_Shine"), 9);
    // With false, existing values stay and missing ones are added; with true, existing values are
    // overwritten too.
    keep.AssignFrom(b, false);
    EXPECT_EQ(keep.GetFloat(Name("_Shine")), 9.0f);
    EXPECT_EQ(keep.GetFloat(Name("_OnlyB")), 1.0f);
    keep.AssignFrom(b, true);
    EXPECT_EQ(keep.GetFloat(Name("_Shine")), 6.0f);
}

TEST_F(PropertySheetTest, DeclarationsBuildSheetsAndMergeWithTypeChecks)
{
    PropertyInfos list;
    const float red[4] = {1, 0, 0, 1};
    AddColorPropertyInfo(list, Name("_Color"), "Main Color", red);
    AddRangePropertyInfo(list, Name("_Shininess"), "Shininess", 0.7f, 0.01f, 1);
    // Handed over as a raw pointer; the test does not delete it.
    TexEnv* cubeTemplate = new TexEnv();
    cubeTemplate->SetDeclaredDimension(kTexDimCube);
    AddTexturePropertyInfo(list, Name("_Cube"), "Reflection", cubeTemplate);
    std::unique_ptr<PropertySheet> sheet(PropertySheet::CreateFromPropertyInfos(list));
    ExpectVector(sheet->GetVector(Name("_Color")), V(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(sheet->GetFloat(Name("_Shininess")), 0.7f);
    ASSERT_NE(sheet->FindTexEnv(Name("_Cube")), nullptr);
    // The sheet's environment must take over the declared dimension, which later assignments are
    // checked against.
    EXPECT_EQ(sheet->FindTexEnv(Name("_Cube"))->GetDeclaredDimension(), kTexDimCube);
    ExpectVector(sheet->GetVector(Name("_Cube_ST")), V(1, 1, 0, 0));

    // One merge of two declarations of _G, and whether their kinds are expected to draw a message.
    struct Case
    {
        int destinationKind;
        int sourceKind;
        bool mismatch;
    };
    // Colour against float is reported. Colour against vector and vector against range pass
    // silently, as do equal kinds.
    const Case cases[] = {{kPropertyColor, kPropertyFloat, true},
                          {kPropertyColor, kPropertyVector, false},
                          {kPropertyVector, kPropertyRange, false},
                          {kPropertyFloat, kPropertyFloat, false}};
    for (const Case& c : cases)
    {
        PropertyInfos destination, source;
        const float zero[4] = {0, 0, 0, 0};
        // Pairs each list with its kind so that one chain of branches fills both. The pairs hold
        // pointers, so the lists outside the loop are the ones changed.
        for (auto [into, kind] : {std::pair{&destination, c.destinationKind}, std::pair{&source, c.sourceKind}})
        {
            if (kind == kPropertyColor)
                AddColorPropertyInfo(*into, Name("_G"), "", zero);
            else if (kind == kPropertyVector)
                AddVectorPropertyInfo(*into, Name("_G"), "", zero);
            else if (kind == kPropertyRange)
                AddRangePropertyInfo(*into, Name("_G"), "", 0, 0, 1);
            else
                AddFloatPropertyInfo(*into, Name("_G"), "", 0);
        }
        // Present in the source only, so the merge must append it after _G, at index 1.
        AddFloatPropertyInfo(source, Name("_New"), "", 3);
        LogCapture log;
        MergeGlobalPropertyInfos(destination, source);
        // Compares two flags, so a message that should not be there fails as well as a missing
        // one.
        EXPECT_EQ(log.Contains("Global type mismatch on _G\n"), c.mismatch) << c.destinationKind << " " << c.sourceKind;
        ASSERT_EQ(destination.size(), 2u);
        // The destination's declaration wins, even after a clash.
        EXPECT_EQ(destination[0]->kind, c.destinationKind);
        EXPECT_EQ(FindPropertyInfo(destination, Name("_New")), 1);
        // Both lists are deleted separately, so after a merge no declaration may belong to both.
        DeletePropertyInfos(destination);
        DeletePropertyInfos(source);
    }
    DeletePropertyInfos(list);
}

TEST_F(PropertySheetTest, LookupGoesCurrentSheetThenLightThenEngine)
{
    PropertySheet engine, light, material;
    engine.SetFloat(Name("_X"), 1);
    light.SetFloat(Name("_X"), 2);
    engine.SetFloat(Name("_EngineOnly"), 5);
    material.SetFloat(Name("_X"), 3);
    // Slot 0 is the engine's sheet and slot 1 the light's; the light is asked first.
    SetGlobalPropertySheet(0, &engine);
    SetGlobalPropertySheet(1, &light);
    SetCurrentShaderSheet(&material);
    EXPECT_EQ(LookupFloat(Name("_X").index), 3.0f);
    EXPECT_EQ(LookupFloat(Name("_EngineOnly").index), 5.0f);
    // Without a current sheet the search starts at the light, so _X gives 2 and not 3.
    SetCurrentShaderSheet(nullptr);
    EXPECT_EQ(LookupFloat(Name("_X").index), 2.0f);
    // Names found nowhere give fixed defaults: zero for floats and vectors, the identity for
    // matrices.
    EXPECT_EQ(LookupFloat(Name("_Nowhere").index), 0.0f);
    ExpectVector(LookupVector(Name("_Nowhere").index), V(0, 0, 0, 0));
    EXPECT_EQ(LookupMatrix(Name("_Nowhere").index)[5], 1.0f);
}

TEST_F(PropertySheetTest, TextureLookupRedirectsUnassignedPropertiesToTheirDefaultTexture)
{
    PropertySheet engine, light, material;
    TestTexture white, cookie, own;
    engine.SetTexture(Name("white"), &white);
    light.SetTexture(Name("_LightTexture0"), &cookie);
    SetGlobalPropertySheet(0, &engine);
    SetGlobalPropertySheet(1, &light);
    SetCurrentShaderSheet(&material);

    material.GetOrCreateTexEnv(Name("_Bump")).texEnv->SetDefaultTextureName("white");
    // Compares addresses: the lookup hands out the engine's own environment for white, not a copy
    // of it.
    EXPECT_EQ(&LookupTexEnv(Name("_Bump").index), engine.FindTexEnv(Name("white")));
    material.SetTexture(Name("_Bump"), &own);
    // Once a texture is assigned, the default name no longer redirects the lookup.
    EXPECT_EQ(&LookupTexEnv(Name("_Bump").index), material.FindTexEnv(Name("_Bump")));
    EXPECT_EQ(&LookupTexEnv(Name("_LightTexture0").index), light.FindTexEnv(Name("_LightTexture0")));

    // No sheet has it: the shared empty environment, which binds the 2-D default.
    TexEnv& nowhere = LookupTexEnv(Name("_Nowhere").index);
    EXPECT_EQ(nowhere.GetDeclaredDimension(), kTexDimAny);
    // Unassigned and without a findable default: its own environment, whose declared
    // dimension picks the built-in default texture.
    material.GetOrCreateTexEnv(Name("_Volume")).texEnv->SetDeclaredDimension(kTexDim3D);
    EXPECT_EQ(&LookupTexEnv(Name("_Volume").index), material.FindTexEnv(Name("_Volume")));
}

// The engine sheet as start-up leaves it; InitLumacraft runs once per process.
TEST_F(PropertySheetTest, EngineSheetAfterStartUp)
{
    for (bool quirk : {false, true})
    {
        CleanupLumacraft();
        // Set between clean-up and start-up, because the encode bias is chosen while the engine
        // sheet is being filled.
        GetGraphicsCaps().atiFragmentLimitQuirk = quirk;
        InitLumacraft();
        PropertySheet* engine = GetGlobalPropertySheet(0);
        ASSERT_NE(engine, nullptr);
        SetCurrentShaderSheet(nullptr);
        ExpectVector(LookupVector(FastPropertyName("_SceneAmbient").index), V(1, 0, 0, 0));
        const Matrix4x4f& objectToWorld = LookupMatrix(FastPropertyName("_Object2World").index);
        // Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4 x 4 matrix.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(objectToWorld[i], i % 5 == 0 ? 1.0f : 0.0f);
        ExpectVector(LookupVector(FastPropertyName("_Object2World_3").index), V(0, 0, 0, 1));
        const float bias = quirk ? -0.0021568628f : 0.0019607844f;
        ExpectVector(LookupVector(FastPropertyName("_RGBAEncodeBias").index), V(bias, bias, bias, bias));
        ExpectVector(LookupVector(FastPropertyName("_RGBAEncodeDot").index), V(1, 255, 65025, 160581376));
        for (int slot : {int(kBuiltinSceneAmbient), int(kBuiltinPPLAmbient), int(kBuiltinMultiplyFog),
                         int(kBuiltinObjectSpaceCameraPos), kBuiltinWorld2Object0 + 3})
            EXPECT_TRUE(engine->HasBuiltinVector(slot)) << slot;
        // Light vectors are not made at start-up, unlike the slots checked above.
        EXPECT_FALSE(engine->HasBuiltinVector(kBuiltinLightColor0));
        ASSERT_NE(GetBaseState(), nullptr);

        // Starting up again without a clean-up must keep the same sheet.
        InitLumacraft();
        EXPECT_EQ(GetGlobalPropertySheet(0), engine);
        ClearCurrentShader();
    }
    GetGraphicsCaps().atiFragmentLimitQuirk = false;
    CleanupLumacraft();
    EXPECT_EQ(GetGlobalPropertySheet(0), nullptr);
    EXPECT_EQ(GetBaseState(), nullptr);
    // The clean-up released the name table: start-up interns the built-in names again, so the
    // tests after this one see them; they bring their own engine sheets.
    InitLumacraft();
    // The global slot holds a raw pointer, so the sheet has to be deleted before the slot is
    // emptied.
    delete GetGlobalPropertySheet(0);
    SetGlobalPropertySheet(0, nullptr);
}
} // namespace property_sheet_tests
