/*
 * Tests which lights reach an object, how pixel passes, vertex slots and ambient share them out,
 * and how lights and render settings are published, clamped, stored and loaded. The tests make
 * lights that register with the installed RenderSettings, ask for a selection or call a light's
 * setup, then read back the entries, property sheets, device state or recorded GL calls. The
 * fixture replaces process-wide state (graphics caps, device, settings manager, light keyword), so
 * it must set this up before the first light exists and take it down after the last one is gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/FloatMath.h"
#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
using scenetest::World;
using Floats = std::vector<float>;

// A world with render settings, global sheet 0 and a device over the recording GL table
// with eight fixed-function lights.
class LightTest : public testing::Test
{
protected:
    // The caps are copied in the initialiser list, before the body overwrites them, because
    // GetGraphicsCaps returns the one shared object that the destructor has to put back.
    LightTest() : m_Table(m_GL.Functions()), m_SavedCaps(GetGraphicsCaps())
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // Starting from a default object keeps values left by earlier code out of the tests. The
        // two caps set next decide how many vertex slots a selection may fill and which
        // attenuation textures a point light uses.
        caps = GraphicsCaps();
        caps.maxLights = 8;
        caps.has3DTextures = true;
        SetGfxDevice(new GfxDevice());
        Lumacraft::InitLumacraft();
        settings = new RenderSettings();
        // The settings go into the manager slot before a test can make a light, since lights
        // register with them and read ambient, cookie and halo values from them.
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        ResetCurrentLightKeyword();
        // Drops the GL calls made during set-up, so a recorded call found later comes from the
        // test itself.
        m_GL.Clear();
    }
    ~LightTest() override
    {
        // The lights leave the registry before the settings go.
        // By ID: a loaded light takes the stored owner reference of its source.
        for (SInt32 id : m_Owners)
            UnpersistAndDeleteObject(ResolveInstanceID(id));
        // The slot is emptied before the object is deleted, so the manager table does not point at
        // freed settings.
        SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
        UnpersistAndDeleteObject(settings);
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
    }

    // Builds a game object with a transform and a light and sets position, type and colour through
    // the public setters, so the light goes through its usual updates. Everything else keeps its
    // default, which the tests rely on: intensity 1, range 10, attenuation on. The light belongs
    // to its game object, which the fixture deletes at the end.
    Light* MakeLight(int type, const ColorRGBA& color, const Vector3f& position = Vector3f::zero)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("light", {"Transform", "Light"});
        go->QueryComponent<Transform>()->SetPosition(position);
        Light* light = go->QueryComponent<Light>();
        light->SetType(type);
        light->SetColor(color);
        // An ID can outlive its object where a pointer would dangle: one test deletes a light's
        // game object itself while its ID is still listed here.
        m_Owners.push_back(go->GetInstanceID());
        return light;
    }
    // A point light at the origin without attenuation: its importance is the mean of r, g, b.
    Light* MakeImportance(float importance, int renderMode = Light::kRenderAutomatic)
    {
        Light* light = MakeLight(Light::kPoint, ColorRGBA(importance, importance, importance, 1.0f));
        light->SetAttenuate(false);
        // A range of 100 around the origin easily covers the unit object, so importance and render
        // mode decide the outcome and reach does not.
        light->SetRange(100.0f);
        light->SetRenderMode(renderMode);
        return light;
    }
    // A box from -1 to 1 on each axis, as AABB takes a centre and half sizes. The identity matrix
    // makes its local and world bounds agree. layerMask holds a bit and not a layer number: 1 is
    // layer 0, 2 is layer 1, 4 is layer 2.
    static LightSelectionObject UnitObject(UInt32 layerMask = 1)
    {
        LightSelectionObject object;
        object.worldBounds = AABB(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f));
        object.localBounds = object.worldBounds;
        object.objectToWorld = Matrix4x4f::identity;
        object.layerMask = layerMask;
        return object;
    }
    // Looks for one exact call text anywhere in the record. Neither order nor number of calls is
    // checked, so a test that repeats a setup must clear the record in between or an earlier call
    // could satisfy it.
    bool Recorded(const std::string& call) const
    {
        const std::vector<std::string> calls = m_GL.Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    World world;
    RenderSettings* settings;
    // Declared before m_Table, which is built from its function table; members are constructed in
    // declaration order and destroyed in reverse. The destructor body runs before any of them
    // goes, so lights are deleted while the recorder is still in place.
    GLRecorder m_GL;
    ScopedGLFunctions m_Table;
    GraphicsCaps m_SavedCaps;
    std::vector<SInt32> m_Owners;
};

Lumacraft::Vector4 V(float x, float y, float z, float w)
{
    return Lumacraft::Vector4{x, y, z, w};
}

// Compares component by component, so a failure names the one that is off. The tolerance absorbs
// rounding in products such as 0.2 times 0.5.
void ExpectVectorNear(const Lumacraft::Vector4& actual, const Lumacraft::Vector4& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// One expected selection entry. In flags, 0 marks a light drawn in a pixel pass and 1 a light in a
// vertex slot. fade is the share of the light given to that entry: a light split over two entries
// has fades that add up to 1.
struct Expected
{
    Light* light;
    int flags;
    float fade;
};

// Compares entries by position, so the order of the selection is part of what is checked.
void ExpectEntries(const ObjectLightSelection& selection, const std::vector<Expected>& expected)
{
    // Stops the loop below from indexing past a shorter selection. ASSERT_EQ leaves only this
    // helper, so the calling test still runs its later checks.
    ASSERT_EQ(selection.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(selection.entries[i].light, expected[i].light);
        EXPECT_EQ(selection.entries[i].flags, expected[i].flags);
        EXPECT_NEAR(selection.entries[i].fade, expected[i].fade, 1e-5f);
    }
}
} // namespace

// Three lights compete for two pixel slots. The second light holds the last slot and is shared
// between both kinds of lighting, so it does not pop when the order of importance changes.
TEST_F(LightTest, TheLastPixelSlotIsSplitBetweenAPassAndAVertexSlot)
{
    Light* a = MakeImportance(3.0f);
    Light* b = MakeImportance(2.0f);
    Light* c = MakeImportance(1.0f);
    const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(), 2, true);
    // The last pixel light is placed between its neighbours: its lead over the next light, divided
    // by the lead of the light before it over that same next light. With 3, 2 and 1 this is 1 /
    // 2.001 = 0.49975, leaving 0.50025 for the vertex entry. The added 0.001 keeps the divisor
    // above zero when the neighbours are equally important.
    const float f = (2.0f - 1.0f) / (3.0f - 1.0f + 0.001f);
    EXPECT_NEAR(f, 0.49975f, 1e-5f);
    ExpectEntries(s, {{a, 0, 1.0f}, {b, 0, f}, {b, 1, 1.0f - f}, {c, 1, 1.0f}});
    // The split light counts on both sides, so three lights give 2 + 2 entries.
    EXPECT_EQ(s.pixelLightCount, 2);
    EXPECT_EQ(s.vertexLightCount, 2);
    // Eight vertex slots hold both vertex entries, so nothing spills into the ambient colour.
    EXPECT_EQ(s.accumulatedColor, ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f));
}

// The blocks share two lights and change their masks and modes as they go, so each block depends
// on the changes made before it and they cannot be reordered freely.
TEST_F(LightTest, ForcedLightsAndBudgetsDecideTheSideOfEachLight)
{
    Light* bright = MakeImportance(3.0f);
    Light* forcedPixel = MakeImportance(1.0f, Light::kRenderForcePixel);
    {
        SCOPED_TRACE("budget 1: the forced pixel light first, the brighter one past the budget");
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(), 1, true);
        ExpectEntries(s, {{forcedPixel, 0, 1.0f}, {bright, 1, 1.0f}});
        EXPECT_EQ(s.pixelLightCount, 1);
        EXPECT_EQ(s.vertexLightCount, 1);
    }
    {
        SCOPED_TRACE("without pixel passes every light is a vertex light");
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(), 4, false);
        // The flags change but the order does not: the light forced to pixel still comes before
        // the one with three times its importance. The budget of 4 has no effect once pixel passes
        // are off.
        ExpectEntries(s, {{forcedPixel, 1, 1.0f}, {bright, 1, 1.0f}});
        EXPECT_EQ(s.pixelLightCount, 0);
        EXPECT_EQ(s.vertexLightCount, 2);
    }
    {
        SCOPED_TRACE("a budget for all: no fades");
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(), 2, true);
        ExpectEntries(s, {{forcedPixel, 0, 1.0f}, {bright, 0, 1.0f}});
    }
    {
        SCOPED_TRACE("a culling mask without the object's layer, even forced");
        // ~2u clears only bit 1, the single bit of UnitObject(2). The bright light keeps its own
        // mask and takes the slot alone.
        forcedPixel->SetCullingMask(~2u);
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(2), 1, true);
        ExpectEntries(s, {{bright, 0, 1.0f}});
    }
    {
        SCOPED_TRACE("a forced vertex light after the last pixel slot leaves it whole");
        forcedPixel->SetRenderMode(Light::kRenderForceVertex);
        // The object is back on bit 0, which ~2u still includes, so the light masked out in the
        // previous block is a candidate again.
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(1), 1, true);
        ExpectEntries(s, {{bright, 0, 1.0f}, {forcedPixel, 1, 1.0f}});
    }
    {
        SCOPED_TRACE("no candidates");
        // A mask of 0 shares no bit with any layer, so both lights drop out whatever their render
        // mode.
        bright->SetCullingMask(0);
        forcedPixel->SetCullingMask(0);
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(4), 1, true);
        EXPECT_TRUE(s.entries.empty());
        EXPECT_EQ(s.pixelLightCount + s.vertexLightCount, 0);
    }
}

// With a pixel budget of 0, four lights of importance 4, 3, 2 and 1 compete for vertex slots
// alone. What finds no slot, or is faded out of the last one, must turn up in accumulatedColor so
// that no light is lost.
TEST_F(LightTest, LightsPastTheVertexSlotsFoldIntoTheAmbientColour)
{
    Light* l4 = MakeImportance(4.0f);
    Light* l3 = MakeImportance(3.0f);
    MakeImportance(2.0f);
    MakeImportance(1.0f);
    struct Case
    {
        int slots;
        std::vector<Expected> entries;
        float accumulated; // per colour channel
    };
    // The same fade formula as for the last pixel slot, here for the light of importance 3 between
    // 4 and 2: 1 / 2.001 = 0.49975.
    const float g = (3.0f - 2.0f) / (4.0f - 2.0f + 0.001f);
    // With two slots the sum is 0.50025 x 3 + 2 + 1 = 4.50075, as the faded part of the second
    // light joins the two that found no slot. With one slot it is 6 and with none 10.
    const Case cases[] = {
        // The last slot fades against the entries before and after it.
        {2, {{l4, 1, 1.0f}, {l3, 1, g}}, (1.0f - g) * 3.0f + 2.0f + 1.0f},
        // One slot has no entry before it: its light stays whole.
        {1, {{l4, 1, 1.0f}}, 3.0f + 2.0f + 1.0f},
        // No slots: everything is ambient.
        {0, {}, 4.0f + 3.0f + 2.0f + 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slots);
        // The selection reads the slot count from the caps on each call, so changing it here is
        // enough. The fixture destructor restores the saved caps.
        GetGraphicsCaps().maxLights = c.slots;
        const ObjectLightSelection& s = SelectLightsForObject(*settings, UnitObject(), 0, true);
        ExpectEntries(s, c.entries);
        EXPECT_NEAR(s.accumulatedColor.r, c.accumulated, 1e-4f);
        EXPECT_NEAR(s.accumulatedColor.b, c.accumulated, 1e-4f);
    }
}

// Places lights just inside and well outside the reach of the unit box, and turns one spot light
// away, to check the culling that comes before slots are handed out.
TEST_F(LightTest, CandidatesAreTheLightsThatReachTheObject)
{
    Light* near = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1), Vector3f(5.0f, 0.0f, 0.0f));
    // The light sits at x = 5 and the box ends at x = 1, so the gap is 4 and a range of 4.5
    // reaches it, although the box centre at distance 5 is out of range. The far light has a gap
    // of 19.
    near->SetRange(4.5f);
    Light* far = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1), Vector3f(20.0f, 0.0f, 0.0f));
    far->SetRange(4.5f);
    // A spot light above the object pointing away from it, and one pointing at it.
    Light* away = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1), Vector3f(0.0f, 0.0f, -5.0f));
    // The quaternion (0, 1, 0, 0) is a half turn about y, so the light's forward axis +z becomes
    // -z. From z = -5 that leads away from the box, while the unrotated spot light shines at it.
    away->GetGameObject()->QueryComponent<Transform>()->SetRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
    Light* at = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1), Vector3f(0.0f, 0.0f, -5.0f));
    Light* sun = MakeLight(Light::kDirectional, ColorRGBA(0.1f, 0.1f, 0.1f, 1));
    const std::vector<ObjectLightEntry>& candidates = CollectLightCandidates(*settings, UnitObject());
    std::vector<Light*> lights;
    for (const ObjectLightEntry& e : candidates)
        lights.push_back(e.light);
    // The order counts too: near was created first but comes last, and the dim sun stands between
    // it and the spot light.
    EXPECT_EQ(lights, (std::vector<Light*>{at, sun, near}));
    (void)far;
}

// Hands SetupVertexLights selections built by hand, so the mapping from entries to device slots is
// tested apart from the choice of lights.
TEST_F(LightTest, VertexSlotsTakeTheEntriesAfterThePixelLights)
{
    std::vector<Light*> lights;
    // The red value of each light is its index, so the diffuse colour in a recorded call tells
    // which entry was loaded into a slot.
    for (int i = 0; i < 14; i++)
        lights.push_back(MakeLight(Light::kDirectional, ColorRGBA((float)i, 0.0f, 0.0f, 1.0f)));
    // With 4 further entries, slots 0 to 3 take entries 2 to 5 and the others must be off. With
    // 12, entries 2 to 9 fill the eight slots and entries 10 to 13 are left out.
    for (int further : {4, 12})
    {
        SCOPED_TRACE(further);
        ObjectLightSelection selection;
        selection.pixelLightCount = 2;
        for (int i = 0; i < 2 + further; i++)
            selection.entries.push_back(ObjectLightEntry{1, 1.0f, lights[i], i < 2 ? 0 : 1, 1.0f});
        // Without this the second round could pass on calls recorded in the first.
        m_GL.Clear();
        settings->SetupVertexLights(selection);
        GfxDeviceState& state = GetGfxDevice()->GetState();
        for (int slot = 0; slot < 8; slot++)
        {
            SCOPED_TRACE(slot);
            // The first two entries are pixel lights, so slot 0 starts at entry 2.
            const int entry = 2 + slot;
            const bool loaded = entry < 2 + further;
            EXPECT_EQ(state.lights[slot].enabled, loaded ? 1 : 0);
            if (loaded)
            {
                EXPECT_TRUE(
                    Recorded(GLCallText("glLightfv", GL_LIGHT0 + slot, GL_DIFFUSE, Floats{(float)entry, 0, 0, 1})));
            }
        }
    }
}

TEST_F(LightTest, SheetValuesAtTheDrawnObject)
{
    // Set before the light is made, because a light picks up the ambient colour when it rebuilds
    // its data. The fourth component checked below, 0.2, comes from here.
    settings->SetAmbientLight(ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    Light* light = MakeLight(Light::kPoint, ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    Lumacraft::PropertySheet& sheet = light->GetPropertySheet();
    ExpectVectorNear(sheet.GetBuiltinVector(Lumacraft::kBuiltinLightHackedDiffuse0), V(1.0f, 0.0f, 0.0f, 0.2f));

    light->SetShadowStrength(0.8f);
    Matrix4x4f shadowMatrices[4] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity,
                                    Matrix4x4f::identity};
    // Five distances bound four consecutive ranges, one for each matrix, and the last equals the
    // shadow distance of 50 passed below.
    const float splits[5] = {0, 10, 20, 30, 50};
    static FastPropertyName shadowData("_LightShadowData");
    light->SetupShadowProperties(nullptr, shadowMatrices, splits, 50.0f);
    // x is 1 - 0.8, the light left in full shadow, and y is 1 / 50. z and w describe a line over
    // distance that fades the shadow out: at 40 it gives 40 x 0.1 - 4 = 0 and at 50 it gives 1, so
    // the last fifth of the distance is the fade band.
    ExpectVectorNear(sheet.GetVector(shadowData), V(0.2f, 0.02f, 0.1f, -4.0f));
    EXPECT_EQ(Lumacraft::GetGlobalPropertySheet(1), &sheet);

    // The sheet installed for drawing goes with its light.
    Light* gone = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1));
    gone->SetupShadowProperties(nullptr, shadowMatrices, splits, 50.0f);
    EXPECT_EQ(Lumacraft::GetGlobalPropertySheet(1), &gone->GetPropertySheet());
    // The slot must be emptied when its light dies, or later draws would read a freed sheet. It
    // becomes null and does not go back to the first light's sheet, which was installed earlier.
    UnpersistAndDeleteObject(gone->GetGameObject());
    EXPECT_EQ(Lumacraft::GetGlobalPropertySheet(1), nullptr);

    // A shadow distance of 0 has no fade band: the values stay finite.
    light->SetupShadowProperties(nullptr, shadowMatrices, splits, 0.0f);
    const Lumacraft::Vector4& zero = sheet.GetVector(shadowData);
    for (float v : {zero.x, zero.y, zero.z, zero.w})
        EXPECT_TRUE(std::isfinite(v));
}

// A range of 0 invites divisions by zero in colour, texture matrices and attenuation. Each of
// these is called directly with the clamped range, and no result may be infinite or NaN.
TEST_F(LightTest, ARangeOfZeroStaysFinite)
{
    for (int type : {Light::kPoint, Light::kSpot})
    {
        SCOPED_TRACE(type);
        Light* light = MakeLight(type, ColorRGBA(1, 1, 1, 1), Vector3f(1.0f, 0.0f, 0.0f));
        // Negative ranges are clamped to 0 by the setter, which gives the degenerate value for the
        // rest of the loop.
        light->SetRange(-3.0f);
        EXPECT_EQ(light->GetRange(), 0.0f);
        // The first point is the light's own position, where distance and range are both 0; the
        // second is one unit away, outside the range.
        for (const Vector3f& at : {Vector3f(1.0f, 0.0f, 0.0f), Vector3f::zero})
        {
            const ColorRGBA c = light->GetColorAtPosition(at);
            EXPECT_TRUE(std::isfinite(c.r));
        }
        // The modes run up to and including kLightTexUnused whatever the light type, so a spot
        // matrix is also asked of a point light and the other way round.
        for (int mode = 0; mode <= kLightTexUnused; mode++)
        {
            const Matrix4x4f m = light->CalculateTextureMatrix(mode, Matrix4x4f::identity);
            for (int i = 0; i < 16; i++)
                EXPECT_TRUE(std::isfinite(m.GetPtr()[i])) << mode;
        }
        EXPECT_TRUE(std::isfinite(CalculateLightAttenuationFactor(light->GetRange())));
        light->SetupPixelLight(Matrix4x4f::identity, ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), nullptr, nullptr,
                               nullptr, 0.0f, 1.0f);
        // The colour at the object's centre is worked out inside SetupPixelLight from the distance
        // to the light, here 1, so it is another place where the zero range matters.
        const Lumacraft::Vector4& center =
            light->GetPropertySheet().GetBuiltinVector(Lumacraft::kBuiltinObjectCenterModelLightColor0);
        EXPECT_TRUE(std::isfinite(center.x));
    }
}

// Guards the cost of drawing: setup for an object may write only what is cached, and a setter may
// rebuild a light's data only when its value really differs. Two counters make extra work visible.
TEST_F(LightTest, LightDataIsRepublishedOnlyWhenItChanges)
{
    Light* light = MakeLight(Light::kPoint, ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    Lumacraft::PropertySheet& sheet = light->GetPropertySheet();
    // Read after MakeLight, whose setters may rebuild the light themselves. Only the differences
    // from here on matter.
    const int rebuilds = light->GetRebuildCount();
    // A static counter shared by all sheets, so a lookup by name in any sheet would show up.
    const long long lookups = Lumacraft::PropertySheet::s_NameLookups;

    // Drawing many objects writes only cached entries and rebuilds nothing.
    for (int i = 0; i < 50; i++)
        light->SetupPixelLight(Matrix4x4f::identity, ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), nullptr, nullptr,
                               nullptr, 0.0f, 1.0f);
    // These three setters repeat the values the light already has, the last two being defaults. If
    // a default changed, the rebuild check below would fail.
    light->SetColor(ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    light->SetIntensity(1.0f);
    light->SetAttenuate(true);
    EXPECT_EQ(light->GetRebuildCount(), rebuilds);
    EXPECT_EQ(Lumacraft::PropertySheet::s_NameLookups, lookups);

    light->SetColor(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(light->GetRebuildCount(), rebuilds + 1);
    ExpectVectorNear(sheet.GetBuiltinVector(Lumacraft::kBuiltinLightColor0), V(0.5f, 0.25f, 1.0f, 1.0f));

    // The ambient colour reaches the light at its next rebuild, not before.
    const Lumacraft::Vector4 hacked = sheet.GetBuiltinVector(Lumacraft::kBuiltinLightHackedDiffuse0);
    settings->SetAmbientLight(ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    // hacked is a copy and not a reference, so this compares the present value with the one from
    // before the ambient change.
    EXPECT_EQ(sheet.GetBuiltinVector(Lumacraft::kBuiltinLightHackedDiffuse0), hacked);

    // Settings that do not change publish nothing.
    const long long before = Lumacraft::PropertySheet::s_NameLookups;
    // Fog is off by default, so this call and the two after it ask for what is already set.
    settings->SetUseFog(false);
    settings->SetFogDensity(settings->GetFogDensity());
    settings->SetAmbientLight(settings->GetAmbientLight());
    EXPECT_EQ(Lumacraft::PropertySheet::s_NameLookups, before);
    static FastPropertyName fogMode("_FogMode");
    settings->SetUseFog(true);
    // Fog mode 3 is what the settings publish while fog is on; with fog off the value is 0.
    EXPECT_EQ(Lumacraft::GetGlobalPropertySheet(0)->GetFloat(fogMode), 3.0f);
}

// The shader keyword of the current light is process-wide state. Two point lights in a row must
// leave it as it is, a spot light must swap it, and a reset must switch off the keyword as well as
// forget it.
TEST_F(LightTest, PixelLightKeywordsSwitchOnlyOnChange)
{
    Light* point = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1));
    Light* other = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1));
    Light* spot = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1));
    const ColorRGBA white(1, 1, 1, 1);
    point->SetupPixelLight(Matrix4x4f::identity, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    other->SetupPixelLight(Matrix4x4f::identity, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(GetCurrentLightKeyword(), kLightKeywordPoint);
    EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordPoint));
    spot->SetupPixelLight(Matrix4x4f::identity, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_FALSE(IsShaderKeywordEnabled(kKeywordPoint));
    EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordSpot));

    // A reset leaves no keyword on behind it: the next light after it, of another type,
    // is drawn with its own variant alone.
    ResetCurrentLightKeyword();
    EXPECT_FALSE(IsShaderKeywordEnabled(kKeywordSpot));
    point->SetupPixelLight(Matrix4x4f::identity, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordPoint));
    EXPECT_FALSE(IsShaderKeywordEnabled(kKeywordSpot));
    // The keyword set is not held by the fixture, so the test switches off what its last setup
    // left on, and later tests start without it.
    DisableShaderKeyword(kKeywordPoint);
}

// Multiplies points by the matrix by hand to follow the projective divide. The light is at the
// origin and the object matrix is the identity, so the points are in the light's own frame.
TEST_F(LightTest, SpotProjectionAndRampMatrices)
{
    Light* spot = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1));
    // Half of 90 degrees is 45, whose tangent is 1, so at depth 5 the cone is 5 wide on either
    // side of its axis. This puts x = 5 at texture coordinate 1 and y = -5 at 0, with the axis at
    // 0.5.
    spot->SetSpotAngle(90.0f);
    spot->SetRange(10.0f);
    const Matrix4x4f projection = spot->CalculateTextureMatrix(kLightTexSpotProjection, Matrix4x4f::identity);
    struct Case
    {
        Vector3f point;
        float s, t;
    } cases[] = {{Vector3f(0, 0, 5), 0.5f, 0.5f}, {Vector3f(5, 0, 5), 1.0f, 0.5f}, {Vector3f(0, -5, 5), 0.5f, 0.0f}};
    for (const Case& c : cases)
    {
        const float* m = projection.GetPtr();
        const float x = c.point.x, y = c.point.y, z = c.point.z;
        // The matrix is stored by columns, so a row is read at steps of four. The third row is
        // skipped, as a 2D lookup uses only s, t and q.
        const float s = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float t = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float q = m[3] * x + m[7] * y + m[11] * z + m[15];
        // q is minus the depth, so s and t are negative in front of the light as well and the
        // signs cancel in the division: the point (5, 0, 5) has s = -5 and q = -5.
        EXPECT_NEAR(q, -z, 1e-5f);
        EXPECT_NEAR(s / q, c.s, 1e-5f);
        EXPECT_NEAR(t / q, c.t, 1e-5f);
    }
    const Matrix4x4f ramp = spot->CalculateTextureMatrix(kLightTexSpotRamp, Matrix4x4f::identity);
    // The ramp coordinate is depth over range: 5 / 10 = 0.5. Behind the light it falls below 0,
    // which lets a lookup tell the two sides apart although the projection alone does not.
    EXPECT_NEAR(ramp.MultiplyPoint3(Vector3f(0, 0, 5)).x, 0.5f, 1e-6f);
    EXPECT_LT(ramp.MultiplyPoint3(Vector3f(0, 0, -5)).x, 0.0f);
}

// Checks what reaches fixed-function slots: a directional light is sent with w = 0 and the
// direction towards it, opposite to its forward axis +z, and a light that is no spot records -1 as
// its angle.
TEST_F(LightTest, VertexLightRecordsByType)
{
    Light* sun = MakeLight(Light::kDirectional, ColorRGBA(1, 1, 1, 1));
    Light* spot = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1), Vector3f(0, 2, 0));
    spot->SetSpotAngle(40.0f);
    spot->SetRange(5.0f);
    sun->SetupVertexLight(0, 0.5f);
    spot->SetupVertexLight(1, 1.0f);
    GfxDeviceState& state = GetGfxDevice()->GetState();
    EXPECT_EQ(state.lights[0].spotAngle, -1.0f);
    EXPECT_TRUE(Recorded(GLCallText("glLightfv", GL_LIGHT0, GL_POSITION, Floats{0, 0, -1, 0})));
    // The fade of 0.5 scales all four components, alpha included.
    EXPECT_TRUE(Recorded(GLCallText("glLightfv", GL_LIGHT0, GL_DIFFUSE, Floats{0.5f, 0.5f, 0.5f, 0.5f})));
    EXPECT_EQ(state.lights[1].spotAngle, 40.0f);
    EXPECT_FLOAT_EQ(state.lights[1].attenQuad, 1.0f);
    DisableAllVertexLights();
    for (int slot = 0; slot < 8; slot++)
        EXPECT_EQ(state.lights[slot].enabled, 0);
}

// Follows how type, attenuation and 3D texture support decide the shader keyword and the number of
// light textures: one 3D texture where supported, a 2D and a 1D texture otherwise, none without
// attenuation.
TEST_F(LightTest, TexturesModesAndKeywordsByType)
{
    Light* point = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1));
    EXPECT_EQ(point->GetLightKeyword(), kLightKeywordPoint);
    EXPECT_EQ(point->GetTextureModeA(), kLightTexAttenuation3D);
    EXPECT_EQ(point->GetLightTextureCount(), 1);
    GetGraphicsCaps().has3DTextures = false;
    // Changing the caps goes through no setter of the light, so the modes are worked out again by
    // an explicit call.
    point->UpdateLightProperties();
    EXPECT_EQ(point->GetTextureModeA(), kLightTexAttenuation2D);
    EXPECT_EQ(point->GetTextureModeB(), kLightTexAttenuation1D);
    EXPECT_EQ(point->GetLightTextureCount(), 2);
    point->SetAttenuate(false);
    EXPECT_EQ(point->GetLightKeyword(), kLightKeywordPointNoAtt);
    EXPECT_EQ(point->GetLightTextureCount(), 0);
    Light* sun = MakeLight(Light::kDirectional, ColorRGBA(1, 1, 1, 1));
    EXPECT_EQ(sun->GetLightKeyword(), kLightKeywordDirectional);
    Light* spot = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1));
    EXPECT_EQ(spot->GetLightKeyword(), kLightKeywordSpot);
    EXPECT_EQ(spot->GetTextureModeA(), kLightTexSpotProjection);
    EXPECT_EQ(spot->GetTextureModeB(), kLightTexSpotRamp);

    // The level's spot cookie reaches a spot light without its own at the next rebuild.
    static FastPropertyName lightTexture0("_LightTexture0");
    Texture2D* cookie = new Texture2D();
    cookie->InitTexture(8, 8, kTexFormatARGB32, false, 1);
    settings->SetSpotCookie(cookie);
    // The colour is changed only for the rebuild it causes. Setting the same white again would
    // count as no change, and the cookie would not arrive.
    spot->SetColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    ASSERT_NE(spot->GetPropertySheet().FindTexEnv(lightTexture0), nullptr);
    EXPECT_EQ(spot->GetPropertySheet().FindTexEnv(lightTexture0)->GetTextureInstanceID(), cookie->GetInstanceID());
    // The settings let go of the cookie before it is deleted, so they are not left with a deleted
    // texture.
    settings->SetSpotCookie(nullptr);
    UnpersistAndDeleteObject(cookie);
}

// Spot angles are held to 1 to 179 degrees and intensity to 0 to 8. The bounds and registration
// checks after them use one light whose state carries on from step to step.
TEST_F(LightTest, FieldLimitsAndBounds)
{
    Light* light = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1), Vector3f(3.0f, 4.0f, 5.0f));
    const struct
    {
        float given, spot;
    } angles[] = {{200.0f, 179.0f}, {0.5f, 1.0f}, {45.0f, 45.0f}};
    for (const auto& c : angles)
    {
        light->SetSpotAngle(c.given);
        EXPECT_EQ(light->GetSpotAngle(), c.spot);
    }
    light->SetIntensity(9.0f);
    EXPECT_EQ(light->GetIntensity(), 8.0f);
    light->SetIntensity(-1.0f);
    EXPECT_EQ(light->GetIntensity(), 0.0f);

    // Registered bounds follow the transform, not the range setter.
    light->SetRange(2.0f);
    // The half size is still the default range of 10 although the range is now 2. The move that
    // follows makes the registry take up both the new centre and the new size.
    EXPECT_EQ(settings->GetLights().at(light), AABB(Vector3f(3.0f, 4.0f, 5.0f), Vector3f(10.0f, 10.0f, 10.0f)));
    light->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(settings->GetLights().at(light), AABB(Vector3f(1.0f, 1.0f, 1.0f), Vector3f(2.0f, 2.0f, 2.0f)));
    light->SetType(Light::kDirectional);
    // A directional light has no place, so its bounds are a huge box around the origin and ignore
    // the transform at (1, 1, 1).
    EXPECT_EQ(light->GetWorldBounds(), AABB(Vector3f::zero, Vector3f(1000000.0f, 1000000.0f, 1000000.0f)));

    LogCapture log;
    // An unknown type given to the setter is logged and the former type stays. Loading one from
    // storage ends differently: it falls back to a point light.
    light->SetType(5);
    EXPECT_EQ(light->GetType(), Light::kDirectional);
    EXPECT_TRUE(log.Contains("not a known light type"));

    light->GetGameObject()->QueryComponent<Light>()->SetEnabled(false);
    // Disabling a light takes it out of the registry, so selections no longer see it.
    EXPECT_EQ(settings->GetLights().count(light), 0u);
}

// Covers the two places where a cookie is checked: the light's setter, which refuses it and keeps
// none, and the building of a cubemap from a spot cookie, which returns null.
TEST_F(LightTest, CookiesAreCheckedBeforeUse)
{
    LogCapture log;
    Light* spot = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1));
    Texture2D* wide = new Texture2D();
    wide->InitTexture(64, 32, kTexFormatARGB32, false, 1);
    Texture2D* square = new Texture2D();
    square->InitTexture(8, 8, kTexFormatARGB32, false, 1);
    // A single red pixel away from the border marks where the picture ends up in the built
    // cubemap.
    square->SetPixel(0, 1, 1, ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    Texture2D* compressed = new Texture2D();
    compressed->InitTexture(8, 8, kTexFormatDXT1, false, 1);
    Cubemap* cube = new Cubemap();
    cube->InitTexture(8, 8, kTexFormatARGB32, false, 6);

    spot->SetCookie(wide);
    EXPECT_EQ(spot->GetCookieInstanceID(), 0);
    EXPECT_EQ(log.Count("Spotlight cookies must be square (width and height must be equal)"), 1u);
    spot->SetCookie(cube);
    EXPECT_EQ(spot->GetCookieInstanceID(), 0);
    spot->SetCookie(square);
    EXPECT_EQ(spot->GetCookieInstanceID(), square->GetInstanceID());

    // The cube build reads width x width pixels: only a square, uncompressed picture fits.
    EXPECT_EQ(GetSpotCookieCubemap(wide), nullptr);
    EXPECT_EQ(GetSpotCookieCubemap(compressed), nullptr);
    Cubemap* built = GetSpotCookieCubemap(square);
    ASSERT_NE(built, nullptr);
    // The second request returns the same object, so the cubemap is cached per picture and not
    // built again.
    EXPECT_EQ(GetSpotCookieCubemap(square), built);
    // Face 4 carries the picture, with the red pixel at the same place. Face 0 is one of the sides
    // the light does not shine at and stays fully clear.
    EXPECT_EQ(built->GetPixel(4, 1, 1), ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(built->GetPixel(0, 1, 1), ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f));
    // The built cubemap is missing from the deletions below because it was obtained from the
    // cache; the cache is emptied while the source picture still exists.
    ClearSpotCookieCubemaps();
    for (Object* o : std::vector<Object*>{wide, square, compressed, cube})
        UnpersistAndDeleteObject(o);
}

// Saves one light in native and in swapped byte order, loads each form into a fresh light and
// compares field by field. The source values differ from the defaults, so a field that was skipped
// cannot pass by luck.
TEST_F(LightTest, StoredLightSurvivesBothByteOrders)
{
    Light* source = MakeLight(Light::kSpot, ColorRGBA(0.5f, 0.25f, 1.0f, 0.75f));
    source->SetIntensity(2.0f);
    source->SetRange(12.5f);
    source->SetSpotAngle(60.0f);
    source->SetAttenuate(false);
    source->SetShadowType(2);
    source->SetShadowStrength(0.3f);
    source->SetDrawHalo(true);
    source->SetRenderMode(Light::kRenderForceVertex);
    // Reversing the bytes of 0x00F0000F gives 0x0F00F000, so a mask read without swapping would be
    // noticed. A symmetric value would hide that.
    source->SetCullingMask(0x00F0000Fu);

    std::vector<UInt8> native, swapped;
    SaveObjectToBytes(*source, native, 0);
    SaveObjectToBytesSwapped(*source, swapped, 0);
    // If both forms were equal, the swapped half of the test would prove nothing.
    ASSERT_NE(native, swapped);
    for (int order = 0; order < 2; order++)
    {
        SCOPED_TRACE(order);
        Light* copy = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1));
        // A disabled light is out of the settings' registry, so its fields are overwritten while
        // no selection can find it.
        copy->SetEnabled(false);
        if (order == 0)
            LoadObjectFromBytes(*copy, native, 0);
        else
        {
            MemoryReadCursor cursor(swapped);
            SwappedBinaryReadTransfer reader(cursor, 0);
            copy->TransferFields(reader);
            // Ending exactly at the last byte shows that reading and writing agree on the size of
            // the data, which the field values alone would not reveal.
            EXPECT_EQ(cursor.GetPosition(), (SInt32)swapped.size());
        }
        copy->OnAfterLoad(1);
        EXPECT_EQ(copy->GetType(), Light::kSpot);
        EXPECT_EQ(copy->GetColor(), ColorRGBA(0.5f, 0.25f, 1.0f, 0.75f));
        EXPECT_EQ(copy->GetIntensity(), 2.0f);
        EXPECT_EQ(copy->GetRange(), 12.5f);
        EXPECT_EQ(copy->GetSpotAngle(), 60.0f);
        EXPECT_FALSE(copy->GetAttenuate());
        EXPECT_EQ(copy->GetShadows().m_Type, 2);
        EXPECT_EQ(copy->GetShadows().m_Strength, 0.3f);
        EXPECT_TRUE(copy->GetDrawHalo());
        EXPECT_EQ(copy->GetRenderMode(), Light::kRenderForceVertex);
        EXPECT_EQ(copy->GetCullingMask(), 0x00F0000Fu);
        // The keyword follows from the loaded type and is not one of the values set on the source.
        // The copy began as a point light, so this also shows that derived data was refreshed
        // after loading.
        EXPECT_EQ(copy->GetLightKeyword(), kLightKeywordSpot);
    }
}

// A light stored by another writer with a type nothing can draw.
struct StrangeLight
{
    SInt32 type = 7;
    // Writes only the type, under the name a light uses for it. The other fields are absent from
    // the stored form.
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Transfer(type, "m_Type"); }
};

TEST_F(LightTest, UnknownStoredTypesAreRefusedAtLoad)
{
    StrangeLight stored;
    const scenetest::StoredForm form = scenetest::WriteStoredForm(stored, "Light", 2, false);

    LogCapture log;
    // The light starts as a spot light so that ending as a point light can only come from the
    // fallback, not from keeping the former type.
    Light* light = MakeLight(Light::kSpot, ColorRGBA(1, 1, 1, 1));
    scenetest::LoadStoredForm(*light, form);
    light->OnAfterLoad(1);
    EXPECT_EQ(light->GetType(), Light::kPoint);
    EXPECT_EQ(light->GetLightKeyword(), kLightKeywordPoint);
    EXPECT_TRUE(log.Contains("Light type 7 is not a known light type"));
}

// Checks the defaults, then a round trip in both byte orders, then the clamping of stored values
// and the fog factor. The settings made here are never installed as the manager, yet they publish
// to the same global sheet 0.
TEST_F(LightTest, RenderSettingsDefaultsAndStoredForm)
{
    RenderSettings* fresh = new RenderSettings();
    // Run without any loading, this publishes the default values, which are then read from the
    // global sheet.
    fresh->OnAfterLoad(0);
    static FastPropertyName fogMode("_FogMode"), fogStart("_FogStart"), fogEnd("_FogEnd");
    Lumacraft::PropertySheet* global = Lumacraft::GetGlobalPropertySheet(0);
    EXPECT_EQ(global->GetFloat(fogMode), 0.0f);
    EXPECT_EQ(global->GetFloat(fogStart), 0.0f);
    EXPECT_EQ(global->GetFloat(fogEnd), 1000.0f);
    EXPECT_EQ(fresh->GetFogColor(), ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(fresh->GetFogDensity(), 0.01f);
    EXPECT_EQ(fresh->GetAmbientLight(), ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(fresh->GetHaloStrength(), 0.5f);
    EXPECT_EQ(fresh->GetFlareStrength(), 1.0f);

    fresh->SetUseFog(true);
    // This density and the negative halo strength below are out of range on purpose: they are
    // stored as given and corrected only by ValidateAfterLoad on the loaded copy.
    fresh->SetFogDensity(2.5f);
    fresh->SetHaloStrength(-1.0f);
    fresh->SetFlareStrength(7.0f);
    fresh->SetAmbientLight(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    std::vector<UInt8> native, swapped;
    SaveObjectToBytes(*fresh, native, 0);
    SaveObjectToBytesSwapped(*fresh, swapped, 0);
    for (int order = 0; order < 2; order++)
    {
        SCOPED_TRACE(order);
        // Allocated with new although held by reference, because UnpersistAndDeleteObject deletes
        // it at the end of the round.
        RenderSettings& copy = *new RenderSettings();
        if (order == 0)
            LoadObjectFromBytes(copy, native, 0);
        else
        {
            MemoryReadCursor cursor(swapped);
            SwappedBinaryReadTransfer reader(cursor, 0);
            copy.TransferFields(reader);
            EXPECT_EQ(cursor.GetPosition(), (SInt32)swapped.size());
        }
        EXPECT_EQ(copy.GetFogMode(), 3);
        EXPECT_EQ(copy.GetAmbientLight(), ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
        copy.ValidateAfterLoad();
        // Validation brings the density of 2.5 down to 1 and the halo strength of -1 up to 0. The
        // flare strength of 7 passes unchanged.
        EXPECT_EQ(copy.GetFogDensity(), 1.0f);
        EXPECT_EQ(copy.GetHaloStrength(), 0.0f);
        EXPECT_EQ(copy.GetFlareStrength(), 7.0f);
        UnpersistAndDeleteObject(&copy);
    }
    fresh->SetFogDensity(0.01f);
    // Density times distance is 0.01 x 100 = 1, so the factor is 1 - e^-1, about 0.632. With fog
    // off it is 0 at the same distance.
    EXPECT_NEAR(fresh->CalculateFogFactor(100.0f), 1.0f - std::exp(-1.0f), 1e-6f);
    fresh->SetUseFog(false);
    EXPECT_EQ(fresh->CalculateFogFactor(100.0f), 0.0f);
    UnpersistAndDeleteObject(fresh);
}

// Uses a green of 0.5 in the object's colour to tell the ambient values apart: the scene value
// does not contain the object's colour, the others do.
TEST_F(LightTest, AmbientOfADrawnObject)
{
    settings->SetAmbientLight(ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    ObjectLightSelection selection;
    selection.accumulatedColor = ColorRGBA(0.4f, 0.4f, 0.4f, 0.0f);
    settings->SetupAmbient(selection, ColorRGBA(1.0f, 0.5f, 1.0f, 1.0f));
    Lumacraft::PropertySheet* global = Lumacraft::GetGlobalPropertySheet(0);
    // 0.3 is half of 0.2 + 0.4, the ambient light plus the colour of the lights that found no
    // slot. Times the object's colour it gives 0.3, 0.15, 0.3, and half of that gives the last two
    // values.
    ExpectVectorNear(global->GetBuiltinVector(Lumacraft::kBuiltinSceneAmbient), V(0.3f, 0.3f, 0.3f, 1.0f));
    ExpectVectorNear(global->GetBuiltinVector(Lumacraft::kBuiltinMultiModelAmbient), V(0.3f, 0.15f, 0.3f, 1.0f));
    ExpectVectorNear(global->GetBuiltinVector(Lumacraft::kBuiltinPPLAmbient), V(0.15f, 0.075f, 0.15f, 1.0f));
    ExpectVectorNear(global->GetBuiltinVector(Lumacraft::kBuiltinModelAmbient), V(0.15f, 0.075f, 0.15f, 1.0f));
    const float* device = GetGfxDevice()->GetState().ambient;
    EXPECT_NEAR(device[0], 0.15f, 1e-6f);
    // For the device alpha is halved as well, while in the sheet it stays 1.
    EXPECT_NEAR(device[3], 0.5f, 1e-6f);
}

// The light hands its halo to the level's halo manager.
TEST_F(LightTest, HalosFollowTheLightAndTheHaloStrength)
{
    HaloManager* halos = new HaloManager();
    // Installed before the light asks for a halo, as the light reaches the manager through this
    // slot.
    SetManagerByIndex(ManagerTable::kHaloManager, halos);

    Light* light = MakeLight(Light::kPoint, ColorRGBA(1.0f, 1.0f, 1.0f, 0.5f));
    light->SetRange(6.0f);
    light->SetDrawHalo(true);
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    // Refers into the manager's list, so it may be used only until the light gives its halo back.
    // The later check fetches the record again.
    const HaloManager::HaloRecord& halo = halos->GetHalos().back();
    EXPECT_NE(halo.handle, 0);
    EXPECT_EQ(halo.handle, light->GetHaloHandle());
    // A quarter of 255 is 63.75, which rounds to 64. Alpha starts from 0.5, so it ends at 31.875,
    // which rounds to 32.
    EXPECT_EQ((int)halo.color.r, 64);
    EXPECT_EQ((int)halo.color.a, 32);
    // The range of 6 times the default halo strength of 0.5. After the strength is raised to 1,
    // the halo made on enabling has size 6.
    EXPECT_FLOAT_EQ(halo.size, 3.0f);

    // A disabled light gives its halo back, also when the strength changes later.
    light->SetEnabled(false);
    EXPECT_TRUE(halos->GetHalos().empty());
    EXPECT_EQ(light->GetHaloHandle(), 0);
    settings->SetHaloStrength(1.0f);
    EXPECT_TRUE(halos->GetHalos().empty());
    light->SetEnabled(true);
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    EXPECT_FLOAT_EQ(halos->GetHalos().back().size, 6.0f);

    // The light returns its halo while the manager still exists; the fixture deletes the light
    // only after the manager is gone.
    light->SetEnabled(false);
    SetManagerByIndex(ManagerTable::kHaloManager, nullptr);
    UnpersistAndDeleteObject(halos);
}

// Render settings written before the ambient colour had its present name.
struct OldRenderSettings
{
    ColorRGBA ambient = ColorRGBA(0.3f, 0.1f, 0.2f, 1.0f);
    bool fog = true;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Stores the fog switch under its present name and the colour under the older one, so the
        // load has to match a known and a renamed field in the same data.
        transfer.Transfer(fog, "m_Fog");
        transfer.Transfer(ambient, "m_Ambient");
    }
};

TEST_F(LightTest, OlderAmbientNameLoadsIntoTheAmbientLight)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        OldRenderSettings stored;
        const scenetest::StoredForm form = scenetest::WriteStoredForm(stored, "RenderSettings", 1, swapped);
        RenderSettings* loaded = new RenderSettings();
        scenetest::LoadStoredForm(*loaded, form);
        // OnAfterLoad is not called here, so the older name must already be resolved while the
        // fields are read.
        EXPECT_EQ(loaded->GetAmbientLight(), ColorRGBA(0.3f, 0.1f, 0.2f, 1.0f));
        EXPECT_EQ(loaded->GetFogMode(), 3);
        UnpersistAndDeleteObject(loaded);
    }
}

// Works one point light through by hand: light at x = 3, object at x = 1, attenuation off so that
// distance does not dim the colours.
TEST_F(LightTest, PixelLightValuesInTheObjectsFrame)
{
    Light* point = MakeLight(Light::kPoint, ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f), Vector3f(3.0f, 0.0f, 0.0f));
    point->SetAttenuate(false);
    // Intensity 2 and the fade of 0.5 passed below cancel out, so the light's own colour reaches
    // the products unchanged. Leaving out either factor would double or halve the result.
    point->SetIntensity(2.0f);
    Matrix4x4f objectToWorld = Matrix4x4f::identity;
    objectToWorld.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    m_GL.Clear();
    point->SetupPixelLight(objectToWorld, ColorRGBA(0.5f, 1.0f, 1.0f, 1.0f), ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f), nullptr,
                           nullptr, nullptr, 0.0f, 0.5f);
    Lumacraft::PropertySheet& sheet = point->GetPropertySheet();
    // In the object's frame the light is at 3 - 1 = 2. The w of 1 marks a position, where the
    // directional light further down has 0.
    ExpectVectorNear(sheet.GetBuiltinVector(Lumacraft::kBuiltinObjectSpaceLightPos0), V(2.0f, 0.0f, 0.0f, 1.0f));
    // Colour x intensity x fade, times the object's colours.
    ExpectVectorNear(sheet.GetBuiltinVector(Lumacraft::kBuiltinModelLightColor0), V(0.5f, 0.5f, 0.25f, 1.0f));
    // The specular alpha is 0 because the object's specular colour has alpha 0.
    ExpectVectorNear(sheet.GetBuiltinVector(Lumacraft::kBuiltinSpecularLightColor0), V(1.0f, 0.5f, 0.25f, 0.0f));
    // Red is 1 here and 0.5 in the model colour above, since the object's diffuse colour is not
    // part of the value at the centre.
    ExpectVectorNear(sheet.GetBuiltinVector(Lumacraft::kBuiltinObjectCenterModelLightColor0),
                     V(1.0f, 0.5f, 0.25f, 1.0f));
    // The object-to-light matrix takes the object's origin to the light's frame.
    const Matrix4x4f* objectToLight =
        sheet.FindMatrix(Lumacraft::GetBuiltinMatrixName(Lumacraft::kBuiltinMatrixObject2Light0));
    ASSERT_NE(objectToLight, nullptr);
    EXPECT_NEAR(objectToLight->MultiplyPoint3(Vector3f::zero).x, -2.0f, 1e-6f);
    // Fixed-function light 0 at the light without attenuation, set then switched on.
    EXPECT_TRUE(Recorded(GLCallText("glLightfv", GL_LIGHT0, GL_POSITION, Floats{3, 0, 0, 1})));
    // The GL position above is (3, 0, 0), in world space, unlike the object-space position kept in
    // the sheet.
    EXPECT_EQ(GetGfxDevice()->GetState().lights[0].enabled, 1);
    EXPECT_EQ(GetGfxDevice()->GetState().lights[0].attenQuad, 0.0f);

    // A directional light's position is the direction towards it, in the object's frame.
    Light* sun = MakeLight(Light::kDirectional, ColorRGBA(1, 1, 1, 1));
    sun->SetupPixelLight(objectToWorld, ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), nullptr, nullptr, nullptr, 0.0f,
                         1.0f);
    ExpectVectorNear(sun->GetPropertySheet().GetBuiltinVector(Lumacraft::kBuiltinObjectSpaceLightPos0),
                     V(0.0f, 0.0f, -1.0f, 0.0f));
    // SetupPixelLight also installs the light's sheet in slot 1, replacing that of the point light
    // drawn before.
    EXPECT_EQ(Lumacraft::GetGlobalPropertySheet(1), &sun->GetPropertySheet());
}

namespace
{
// A renderer that is only its culling record's owner.
class BoundsRenderer : public Component, public BaseRenderer
{
public:
    int GetClassID() const override { return ClassID_MeshRenderer; }
    Component& GetRendererComponent() override { return *this; }
    // Returns a default box, so the bounds used for selection have to come from the scene node and
    // its culling record and not from the renderer.
    AABB GetWorldAABB() override { return AABB(); }
    void PrepareRenderNode(SceneNode*, CullNode&, int) override {}
    void Render(int) override {}
    int GetMaterialCount() const override { return 0; }
    SInt32 GetMaterialInstanceID(int) const override { return 0; }
};
} // namespace

// Selects lights for a scene node whose box is long and rotated, so that testing against the box
// in the wrong frame would give a different answer.
TEST_F(LightTest, ASceneNodeIsLitInItsOwnFrameAndLayer)
{
    GameObject* go = new GameObject();
    BoundsRenderer* renderer = new BoundsRenderer();
    go->AddComponentInternal(renderer);
    // Layer 3 corresponds to mask bit 1 << 3, the bit cleared in the second light's culling mask.
    go->SetLayer(3);
    // Long along its own x, turned a quarter about y so that x runs along world -z.
    CullNode cull{};
    cull.renderer = renderer;
    cull.objectToWorld.SetTR(Vector3f(10.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2.0f));
    cull.scaledBounds = AABB(Vector3f::zero, Vector3f(2.0f, 0.5f, 0.5f));
    SceneNode node;
    // The same box seen in world space: the half size of 2 has moved from x to z.
    node.bounds = AABB(Vector3f(10.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 2.0f));
    node.cullNode = &cull;

    // Three units along world z is the object's own far x end: within 1.2 of it.
    Light* reaching = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1), Vector3f(10.0f, 0.0f, 3.0f));
    // The box ends at z = 2 and the light is at z = 3, so the gap is 1 and within range. If the
    // rotation were ignored, the box would end at z = 0.5 and the gap of 2.5 would be too wide.
    reaching->SetRange(1.2f);
    Light* otherLayers = MakeLight(Light::kPoint, ColorRGBA(1, 1, 1, 1), Vector3f(10.0f, 0.0f, 3.0f));
    otherLayers->SetRange(1.2f);
    otherLayers->SetCullingMask(~(1u << 3));
    const ObjectLightSelection& s = SelectLightsForObject(*settings, node, 1, true);
    ExpectEntries(s, {{reaching, 0, 1.0f}});

    // A node without a culling record gets no lights at all, even with one in reach.
    node.cullNode = nullptr;
    EXPECT_TRUE(SelectLightsForObject(*settings, node, 1, true).entries.empty());
    // This object was not made by MakeLight, so the fixture does not know its ID and the test has
    // to delete it.
    UnpersistAndDeleteObject(go);
}
