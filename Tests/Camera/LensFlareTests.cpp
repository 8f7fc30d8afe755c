// Lens flares on the recording device: the image rectangles of the texture layouts, the fade of
// each flare per camera as the physics ray finds it free or blocked, the sprites written into
// the dynamic vertex buffer, the texture bound per flare, and the manager's handles and lists.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <cstring>
#include <new>

#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/EffectTestSupport.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// Checks how lens flares fade with visibility and which sprites they produce, with physics
// replaced by a recorder. MakeLensFlare registers an entry with the shared FlareManager,
// UpdateVisibility casts a ray for it and moves the eye's fade value, and RenderFlares writes the
// quads that the base fixture captures. Fades start at 0, so the drawing tests run several updates
// before they render. The recorded rays and the blocked answer are file-level because the hook is
// a plain function; the fixture resets them on construction and puts the default hooks back at the
// end. Other tests cover texture rectangles, entry handles and the stored forms.
struct RayQuery
{
    Ray ray;
    float distance;
    UInt32 layers;
};
std::vector<RayQuery> gRays;
// The answer given to the rays that follow: true means something stands between camera and flare,
// which makes the fade fall.
bool gBlocked = false;

// Stands in for the physics query. It keeps the arguments, so a test can check the ray itself as
// well as whether one was cast at all.
bool RecordRay(const Ray& ray, float distance, UInt32 layers)
{
    gRays.push_back({ray, distance, layers});
    return gBlocked;
}

class LensFlareTest : public effecttest::EffectTest
{
protected:
    LensFlareTest()
    {
        gRays.clear();
        gBlocked = false;
        // The first hook is replaced and the raycast hook keeps its default.
        InstallSeam<PhysicsQueryHooks>() = PhysicsQueryHooks{&RecordRay, GetDefaultPhysicsQueryHooks().raycast};
        // The eye carries a FlareLayer, which is what gives a camera a list of fade values; the
        // base fixture's camera has none. Making the eye current lets RenderFlares draw with the
        // values Update has built up.
        eye = world.Make("eye", {"Transform", "Camera", "FlareLayer"})->QueryComponent<Camera>();
        world.renderManager->SetCurrentCamera(eye);
    }
    // The hooks outlive the fixture, so without this later tests would go on calling RecordRay.
    ~LensFlareTest() override { InstallSeam<PhysicsQueryHooks>() = GetDefaultPhysicsQueryHooks(); }

    Flare* MakeFlare(const std::vector<FlareElement>& elements, Texture* texture = nullptr)
    {
        Flare* flare = static_cast<Flare*>(Object::CreateInstanceOfClass(ClassID_Flare));
        world.Own(flare);
        flare->GetElements() = elements;
        flare->SetTexture(texture);
        // Fog is on by default and is turned off here, so the expected sprite colours depend on
        // element, light colour and brightness alone.
        flare->SetUseFog(false);
        // The load step comes after the texture is set, because the half texel sizes used for the
        // image rectangles are taken from that texture.
        flare->OnAfterLoad(0);
        return flare;
    }
    LensFlare* MakeLensFlare(const Vector3f& position, Flare* flare, int layer = 0)
    {
        GameObject* go = world.Make("flare", {"Transform"});
        // Layer and position are in place before the component is added, so the tests need no
        // extra refresh for them.
        go->SetLayer(layer);
        go->QueryComponent<Transform>()->SetPosition(position);
        GameObjectUtility::AddComponentByName(*go, "LensFlare", nullptr);
        LensFlare* lensFlare = go->QueryComponent<LensFlare>();
        lensFlare->SetFlare(flare);
        return lensFlare;
    }
    // The eye's fade value of the lens flare's entry.
    float Fade(const LensFlare& lensFlare) const
    {
        const std::vector<FlareManager::FlareEntry>& entries = FlareManager::Get().GetEntries();
        const std::vector<float>* fades = FlareManager::Get().GetFadeValues(*eye);
        // Fade values have no handle of their own: value k belongs to entry k. The size check
        // covers a list shorter than the entries.
        for (size_t k = 0; k < entries.size(); k++)
            if (entries[k].handle == lensFlare.GetHandle() && fades != nullptr && k < fades->size())
                return (*fades)[k];
        ADD_FAILURE() << "no fade value for handle " << lensFlare.GetHandle();
        // Fades lie between 0 and 1, so -1 cannot pass for a real value in the caller's
        // comparison.
        return -1.0f;
    }
    void Update(int frames)
    {
        // Time does not advance between the calls, so each one counts as another frame of 0.1 s.
        for (int i = 0; i < frames; i++)
            FlareManager::Get().UpdateVisibility(*eye);
    }

    Camera* eye;
};

FlareElement Element(float position, float size, const ColorRGBA& color, bool useLightColor, bool fade)
{
    FlareElement e;
    e.m_Position = position;
    e.m_Size = size;
    e.m_Color = color;
    e.m_UseLightColor = useLightColor;
    e.m_Fade = fade;
    // Zoom is switched off for a fixed sprite size; the image index and the rotate flag keep the
    // values the constructor gives them.
    e.m_Zoom = false;
    return e;
}
} // namespace

TEST_F(LensFlareTest, TextureLayoutsGiveTheirImageRectanglesInsetByHalfATexel)
{
    TestTexture texture(kTexDim2D, 64, 64);
    // Half a texel of a 64 pixel texture: 0.5 / 64 = 1 / 128.
    const float t = 1.0f / 128.0f;
    struct Case
    {
        int layout, image;
        bool textured;
        float umin, vmin, umax, vmax;
    };
    // Layout 0 has image 0 across the lower half of v and the others in two columns, each a
    // quarter high. Image 3 is then column (3 - 1) % 2 = 0 and row (3 - 1) / 2 = 1, so v starts at
    // 0.5 + 0.25 = 0.75. Layout 3 is a 2 x 2 grid, which puts image 3 at column 1, row 1. Layout 2
    // is one image, and index 1 runs on to v from 1 to 2.
    const Case cases[] = {
        {0, 0, true, t, t, 1 - t, 0.5f - t},
        {0, 3, true, t, 0.75f + t, 0.5f - t, 1 - t},
        {1, 1, true, 0, 0.5f, 0.5f - t, 0.75f - t}, // no inset at the min corner
        {1, 4, true, 0.75f + t, 0.5f + t, 1 - t, 0.625f - t},
        {5, 6, false, 0.5f, 0.25f, 0.75f, 0.5f}, // 4 x 4 grid: column 2, row 1
        {3, 3, false, 0.5f, 0.5f, 1, 1},
        {2, 1, false, 0, 1, 1, 2}, // past the images: the formula goes on
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " image " << c.image);
        // Without a texture the half texel is zero, so those cases expect the plain grid
        // fractions.
        Flare* flare = MakeFlare({}, c.textured ? &texture : nullptr);
        flare->SetTextureLayout(c.layout);
        Vector2f min, max;
        flare->ComputeTextureRect(c.image, min, max);
        EXPECT_FLOAT_EQ(min.x, c.umin);
        EXPECT_FLOAT_EQ(min.y, c.vmin);
        EXPECT_FLOAT_EQ(max.x, c.umax);
        EXPECT_FLOAT_EQ(max.y, c.vmax);
    }
}

TEST_F(LensFlareTest, AFlareMadeAtRunTimeHasTheFirstLayout)
{
    // The layout is not among the reset values, and a flare made at run time is never loaded:
    // built over memory full of other bytes, it must not read them.
    alignas(Flare) unsigned char storage[sizeof(Flare)];
    // Ordinary fresh memory may happen to be zero and would hide a layout that was not set; the
    // fill pattern makes such a read show up.
    std::memset(storage, 0xAB, sizeof(storage));
    Flare* flare = new (storage) Flare;
    flare->ResetToDefaults();
    EXPECT_EQ(flare->GetTextureLayout(), 0);
    Vector2f min, max;
    // Image 2 is the right column of the first small row. Exact fractions also show that the half
    // texel sizes are zero and not leftovers of the fill.
    flare->ComputeTextureRect(2, min, max);
    EXPECT_FLOAT_EQ(min.x, 0.5f);
    EXPECT_FLOAT_EQ(min.y, 0.5f);
    EXPECT_FLOAT_EQ(max.x, 1.0f);
    EXPECT_FLOAT_EQ(max.y, 0.75f);
    EXPECT_EQ(flare->GetElements().size(), 1u);
    EXPECT_TRUE(flare->GetUseFog());
    // The object lives in a local buffer, so it is destroyed by hand and not with delete. The
    // checks above are all EXPECTs, which do not leave the function early, so this line is reached
    // even when one fails.
    flare->~Flare();
}

TEST_F(LensFlareTest, AFreeFlareFadesInWithinAThirdOfASecondAndABlockedOneOutWithinTwoThirds)
{
    LensFlare* lensFlare = MakeLensFlare(Vector3f(3, 4, 12), MakeFlare({FlareElement()}));
    EXPECT_EQ(Fade(*lensFlare), 0.0f);

    // Frames of 0.1 s: 0.3 up per frame, 0.15 down.
    Update(3);
    // Three steps of 0.3 give 0.9. The fourth would give 1.2 and is capped, so the next check can
    // compare with exactly 1.
    EXPECT_NEAR(Fade(*lensFlare), 0.9f, 1e-5f);
    Update(1);
    EXPECT_EQ(Fade(*lensFlare), 1.0f);

    // The ray runs from the camera to the flare, over every layer but layer 1.
    ASSERT_FALSE(gRays.empty());
    const RayQuery& ray = gRays.back();
    // The flare is at (3, 4, 12) and the eye at the origin: the root of 9 + 16 + 144 is 13.
    EXPECT_FLOAT_EQ(ray.distance, 13.0f);
    EXPECT_FLOAT_EQ(ray.ray.GetDirection().x, 3.0f / 13.0f);
    EXPECT_FLOAT_EQ(ray.ray.GetDirection().z, 12.0f / 13.0f);
    // All 32 bits set except bit 1, which is layer 1.
    EXPECT_EQ(ray.layers, 0xFFFFFFFDu);

    gBlocked = true;
    Update(6);
    // From 1, six steps of 0.15 leave 0.1; the seventh would go to -0.05 and stops at 0.
    EXPECT_NEAR(Fade(*lensFlare), 0.1f, 1e-5f);
    Update(1);
    EXPECT_EQ(Fade(*lensFlare), 0.0f);
}

TEST_F(LensFlareTest, FlaresOffScreenBehindTheEyeBeyondTheFarPlaneOrOnLayerOneStayDark)
{
    struct Case
    {
        const char* what;
        Vector3f position;
        int layer;
        bool rayCast;
    };
    // Layer 1 uses the same position as the visible case, so the layer alone makes the difference
    // there.
    const Case cases[] = {
        {"in view", Vector3f(0, 0, 10), 0, true},
        {"above the view", Vector3f(0, 50, 10), 0, false},
        {"beyond the far plane", Vector3f(0, 0, 2000), 0, false},
        {"left of the view", Vector3f(-50, 0, 10), 0, false},
        {"on layer 1", Vector3f(0, 0, 10), 1, false},
        {"straight behind the eye", Vector3f(0, 0, -10), 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LensFlare* lensFlare = MakeLensFlare(c.position, MakeFlare({FlareElement()}), c.layer);
        gRays.clear();
        Update(1);
        // Rejected flares cost no physics query: the test on view and layer comes before the ray.
        EXPECT_EQ(gRays.size(), c.rayCast ? 1u : 0u);
        EXPECT_EQ(Fade(*lensFlare) > 0.0f, c.rayCast);
        // Deactivating the flare takes it out of the next case, where its ray would otherwise be
        // counted too.
        lensFlare->GetGameObject()->Deactivate();
    }
}

TEST_F(LensFlareTest, ADirectionalFlareIsTestedWithALongRayAndNoFarPlane)
{
    eye->SetFar(5.0f);
    LensFlare* lensFlare = MakeLensFlare(Vector3f(0, 0, 100), MakeFlare({FlareElement()}));
    lensFlare->SetDirectional(true);
    // The move refreshes the entry, which carries the directional flag over. It also puts the
    // flare far beyond the far plane of 5, where an ordinary flare would be rejected.
    lensFlare->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 1000));
    ASSERT_TRUE(FlareManager::Get().GetEntries().back().directional);
    Update(1);
    ASSERT_EQ(gRays.size(), 1u);
    EXPECT_FLOAT_EQ(gRays[0].distance, 10000.0f);
    // The ray runs against the transform's forward axis, +z without rotation. A ray towards the
    // position would have z = +1 and length 1000, so both checks tell the two apart.
    EXPECT_FLOAT_EQ(gRays[0].ray.GetDirection().z, -1.0f);
    EXPECT_GT(Fade(*lensFlare), 0.0f);
}

TEST_F(LensFlareTest, SpritesCarryTheirColoursAndCornersAlongTheFlareAxis)
{
    struct Case
    {
        const char* what;
        FlareElement element;
        ColorRGBA lightColor;
        float brightness;
        ColorRGBA32 bytes;
    };
    // Own colour: 0.6 x 2 = 1.2, capped to 255. Light colour, faded: red is 0.5 x 1 x 0.5 = 0.25,
    // giving 64, blue is 0.4 x 0.5 = 0.2, giving 51, and alpha 0.5 gives 128. Not faded, the
    // brightness of 0.5 drops out: blue is 0.4, giving 102, and alpha stays 255.
    const Case cases[] = {
        {"own colour, brightness applied whatever the fade says",
         Element(0, 1, ColorRGBA(0.6f, 0.6f, 0.6f, 1), false, false), ColorRGBA(0, 0, 0, 0), 2.0f,
         ColorRGBA32(255, 255, 255, 255)},
        {"light colour, faded", Element(0, 1, ColorRGBA(0.5f, 1, 1, 1), true, true), ColorRGBA(1, 0.5f, 0.4f, 1), 0.5f,
         ColorRGBA32(64, 64, 51, 128)},
        {"light colour, not faded", Element(0, 1, ColorRGBA(0.5f, 1, 1, 1), true, false), ColorRGBA(1, 0.5f, 0.4f, 1),
         0.5f, ColorRGBA32(128, 128, 102, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Flare* flare = MakeFlare({c.element});
        LensFlare* lensFlare = MakeLensFlare(Vector3f(0, 0, 10), flare);
        lensFlare->SetColor(c.lightColor);
        // Brightness comes after the colour because this call refreshes the entry; SetColor alone
        // would leave the old colour there.
        lensFlare->SetBrightness(c.brightness);
        // Four updates bring visibility to 1, so it does not scale the expected bytes.
        Update(4);
        Draws().clear();
        FlareManager::Get().RenderFlares();
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].mode, (GLenum)GL_QUADS);
        ASSERT_EQ(Draws()[0].vertices.size(), 4u);
        for (const EffectVertex& v : Draws()[0].vertices)
            EXPECT_EQ(v.color, c.bytes) << (int)v.color.r << " " << (int)v.color.g << " " << (int)v.color.b << " "
                                        << (int)v.color.a;
        lensFlare->GetGameObject()->Deactivate();
    }

    // A light up and to the right at view depth -10: elements at 0 (on the light), 1 (the
    // screen centre) and 2 (mirrored), the last one turned with the axis.
    FlareElement onLight = Element(0, 1, ColorRGBA(1, 1, 1, 1), false, false);
    FlareElement centre = onLight;
    centre.m_Position = 1;
    FlareElement mirrored = onLight;
    mirrored.m_Position = 2;
    mirrored.m_Rotate = true;
    // An element at position p sits at (1 - p) times the light's place in view: (3, 4), then (0,
    // 0), then (-3, -4).
    MakeLensFlare(Vector3f(3, 4, 10), MakeFlare({onLight, centre, mirrored}));
    Update(4);
    Draws().clear();
    FlareManager::Get().RenderFlares();
    ASSERT_EQ(Draws().size(), 1u);
    const std::vector<EffectVertex>& v = Draws()[0].vertices;
    // The three elements of one flare share a draw, four vertices each in element order, so
    // element e starts at vertex 4e.
    ASSERT_EQ(v.size(), 12u);
    // Half size h = 0.01 x depth x size = -0.1; corners (m - h, m - h), (m + h, m - h)...
    const float expected[3][2] = {{3, 4}, {0, 0}, {-3, -4}};
    // The third element is left out because it is turned; its corners are checked separately
    // below.
    for (int e = 0; e < 2; e++)
    {
        // The view depth is negative and so is h, which makes vertex 0 the upper right corner: m -
        // h = m + 0.1.
        EXPECT_FLOAT_EQ(v[e * 4].x, expected[e][0] + 0.1f);
        EXPECT_FLOAT_EQ(v[e * 4].y, expected[e][1] + 0.1f);
        EXPECT_FLOAT_EQ(v[e * 4 + 2].x, expected[e][0] - 0.1f);
        EXPECT_FLOAT_EQ(v[e * 4 + 2].y, expected[e][1] - 0.1f);
        EXPECT_FLOAT_EQ(v[e * 4].z, -10.0f);
    }
    // Turned: a = 1.4 h sin, w = 1.4 h cos with the axis (0.6, 0.8).
    const float a = 1.4f * -0.1f * 0.8f, w = 1.4f * -0.1f * 0.6f;
    // The light at (3, 4) is 5 from the centre, hence the axis (0.6, 0.8). That gives a = -0.112
    // and w = -0.084, so vertex 8 lies at (-2.916, -3.888) and vertex 9 at (-3.112, -3.916).
    EXPECT_NEAR(v[8].x, -3 - w, 1e-5f);
    EXPECT_NEAR(v[8].y, -4 - a, 1e-5f);
    EXPECT_NEAR(v[9].x, -3 + a, 1e-5f);
    EXPECT_NEAR(v[9].y, -4 - w, 1e-5f);
    // Image 0 of layout 0 without a texture: u from 1 to 0, v = 1 - (0 .. 0.5).
    EXPECT_FLOAT_EQ(v[0].u, 1.0f);
    // Vertex 0 is the upper right corner, so it takes u = 1 and the flipped v = 1 - 0; vertex 2,
    // the lower left, takes u = 0 and v = 1 - 0.5.
    EXPECT_FLOAT_EQ(v[0].v, 1.0f);
    EXPECT_FLOAT_EQ(v[2].u, 0.0f);
    EXPECT_FLOAT_EQ(v[2].v, 0.5f);
}

TEST_F(LensFlareTest, AFlareWithoutATextureAfterOneWithABindsTheDefaultTexture)
{
    TestTexture texture(kTexDim2D, 64, 64);
    TestTexture grey(kTexDim2D, 4, 4);
    // The default texture gets an ID of its own, so the second draw can be told apart from one
    // that still has the first flare's texture bound.
    SetDefaultTextureForDimension(kTexDim2D, grey.GetTextureID());
    MakeLensFlare(Vector3f(0, 0, 10), MakeFlare({FlareElement()}, &texture));
    MakeLensFlare(Vector3f(1, 0, 10), MakeFlare({FlareElement()}));
    Update(4);

    // The texture unit as each sprite draw finds it.
    static std::vector<TextureID> bound;
    // The list is static so that a lambda without captures, as a function pointer needs, can reach
    // it. Static data survives the test, so it is emptied before use.
    bound.clear();
    gGL.glDrawArrays = [](GLenum, GLint, GLsizei) { bound.push_back(GetGfxDevice()->GetState().textures[0].texture); };
    FlareManager::Get().RenderFlares();
    EXPECT_EQ(bound, (std::vector<TextureID>{texture.GetTextureID(), grey.GetTextureID()}));
}

TEST_F(LensFlareTest, EntriesKeepTheirFadeValuesAndHandlesWhenOthersGo)
{
    FlareManager& manager = FlareManager::Get();
    // The manager is shared, so the count is taken relative to what it already holds.
    const size_t before = manager.GetEntries().size();
    LensFlare* first = MakeLensFlare(Vector3f(0, 0, 10), MakeFlare({FlareElement()}));
    Update(1);
    LensFlare* second = MakeLensFlare(Vector3f(0, 0, 10), MakeFlare({FlareElement()}));
    Update(1);
    LensFlare* third = MakeLensFlare(Vector3f(0, 0, 10), MakeFlare({FlareElement()}));
    EXPECT_EQ(second->GetHandle(), first->GetHandle() + 1);
    EXPECT_EQ(third->GetHandle(), first->GetHandle() + 2);
    // The second flare has seen one update and the first two, so they stand at 0.3 and 0.6; the
    // third was added after the last update.
    EXPECT_NEAR(Fade(*second), 0.3f, 1e-5f);
    EXPECT_EQ(Fade(*third), 0.0f);

    first->SetEnabled(false);
    EXPECT_EQ(manager.GetEntries().size(), before + 2);
    // Entry and fade value must be removed together. If the fade list kept its first value, the
    // second flare would now read 0.6.
    EXPECT_NEAR(Fade(*second), 0.3f, 1e-5f);
    EXPECT_EQ(Fade(*third), 0.0f);
    // A new entry follows the last one's handle and starts dark on every camera.
    first->SetEnabled(true);
    // Handles follow the last entry, so the flare that comes back does not get its old one again.
    EXPECT_EQ(first->GetHandle(), third->GetHandle() + 1);
    EXPECT_EQ(Fade(*first), 0.0f);

    // A camera rendered twice a frame fades twice as fast; one without a layer has no list.
    Camera* other = world.Make("other", {"Transform", "Camera", "FlareLayer"})->QueryComponent<Camera>();
    manager.UpdateVisibility(*other);
    manager.UpdateVisibility(*other);
    // The new camera's list starts at 0 for existing entries as well, and two updates without any
    // time passing add 0.3 each.
    EXPECT_NEAR(manager.GetFadeValues(*other)->back(), 0.6f, 1e-5f);
    EXPECT_EQ(manager.GetFadeValues(*camera), nullptr);
    other->GetGameObject()->QueryComponent<FlareLayer>()->SetEnabled(false);
    EXPECT_EQ(manager.GetFadeValues(*other), nullptr);
}

TEST_F(LensFlareTest, TheColourReachesTheManagerAtTheNextRefreshOnly)
{
    LensFlare* lensFlare = MakeLensFlare(Vector3f(0, 0, 10), MakeFlare({FlareElement()}));
    lensFlare->SetColor(ColorRGBA(1, 0, 0, 1));
    lensFlare->SetBrightness(0.5f);
    const FlareManager::FlareEntry& entry = FlareManager::Get().GetEntries().back();
    // The colour is already red without a move because SetBrightness, called after SetColor,
    // refreshed the entry.
    EXPECT_EQ(entry.color, ColorRGBA(1, 0, 0, 1));
    lensFlare->SetColor(ColorRGBA(0, 1, 0, 1));
    // With no refresh after the second SetColor, the manager still holds red; the move below
    // brings green and the new position over together.
    EXPECT_EQ(FlareManager::Get().GetEntries().back().color, ColorRGBA(1, 0, 0, 1));
    lensFlare->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, 10));
    EXPECT_EQ(FlareManager::Get().GetEntries().back().color, ColorRGBA(0, 1, 0, 1));
    EXPECT_EQ(FlareManager::Get().GetEntries().back().position, Vector3f(0, 1, 10));
}

TEST_F(LensFlareTest, ALightWithAFlareHandsItToTheManager)
{
    // The strength is set before the flare is assigned, so the entry made for the light has it as
    // brightness from the start.
    settings->SetFlareStrength(0.75f);
    GameObject* go = world.Make("light", {"Transform", "Light"});
    Light* light = go->QueryComponent<Light>();
    Flare* flare = MakeFlare({FlareElement()});
    light->SetFlare(flare);
    ASSERT_NE(light->GetFlareHandle(), 0);
    const FlareManager::FlareEntry& entry = FlareManager::Get().GetEntries().back();
    EXPECT_EQ(entry.handle, light->GetFlareHandle());
    // The entry refers to the flare by instance ID, not by pointer.
    EXPECT_EQ(entry.flare, flare->GetInstanceID());
    EXPECT_FLOAT_EQ(entry.brightness, 0.75f);
    const size_t entries = FlareManager::Get().GetEntries().size();
    light->SetEnabled(false);
    EXPECT_EQ(FlareManager::Get().GetEntries().size(), entries - 1);
}

TEST_F(LensFlareTest, StoredFormsNameTheirFieldsAndRoundTrip)
{
    TestTexture texture(kTexDim2D, 32, 32);
    // Values unlike each other and unlike the plain element beside it make a swapped or skipped
    // field show up after loading.
    FlareElement big = Element(0.25f, 3.0f, ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f), false, false);
    big.m_ImageIndex = 7;
    big.m_Rotate = true;
    Flare* flare = MakeFlare({big, FlareElement()}, &texture);
    flare->SetTextureLayout(4);
    TypeTree tree;
    BuildClassTypeTree(*flare, tree, 0);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        fields += DescribeNode(child) + "\n";
    EXPECT_EQ(fields, "m_Name string -1 0x1\n"
                      "m_FlareTexture PPtr<Texture> 8 0x800\n"
                      "m_TextureLayout int 4 0x800\n"
                      "m_Elements vector -1 0x800\n"
                      "m_UseFog bool 1 0x0\n");
    // Child 3 is the element vector. Its front child is the array, and that node's second child
    // describes one element.
    const TypeTree& element = *std::next(std::next(tree.m_Children.begin(), 3)->m_Children.front().m_Children.begin());
    std::string elementFields;
    for (const TypeTree& child : element.m_Children)
        elementFields += DescribeNode(child) + "\n";
    EXPECT_EQ(element.m_Type, "FlareElement");
    EXPECT_EQ(elementFields, "m_ImageIndex UInt16 2 0x800\n"
                             "m_Position float 4 0x800\n"
                             "m_Size float 4 0x800\n"
                             "m_Color ColorRGBA 16 0x2800\n"
                             "m_UseLightColor bool 1 0x800\n" // the vector's flags reach its elements' fields
                             "m_Rotate bool 1 0x800\n"
                             "m_Zoom bool 1 0x800\n"
                             "m_Fade bool 1 0x800\n");

    std::vector<UInt8> bytes;
    SaveObjectToBytes(*flare, bytes, 0);
    // Name, reference, layout, element count, two elements of 30 bytes, fog: nothing between.
    EXPECT_EQ(bytes.size(), 4u + 8u + 4u + 4u + 2u * 30u + 1u);
    Flare* copy = static_cast<Flare*>(Object::CreateInstanceOfClass(ClassID_Flare));
    world.Own(copy);
    LoadObjectFromBytes(*copy, bytes, 0);
    copy->OnAfterLoad(0);
    EXPECT_EQ(copy->GetTexture(), &texture);
    // The half texel is not among the stored fields. OnAfterLoad works it out from the 32 pixel
    // texture: 0.5 / 32 = 1 / 64.
    EXPECT_FLOAT_EQ(copy->GetHalfTexelX(), 1.0f / 64.0f);
    EXPECT_EQ(copy->GetTextureLayout(), 4);
    // A flare starts with fog on, so false here must have come from the bytes.
    EXPECT_FALSE(copy->GetUseFog());
    ASSERT_EQ(copy->GetElements().size(), 2u);
    const FlareElement& e = copy->GetElements()[0];
    EXPECT_EQ(e.m_ImageIndex, 7);
    EXPECT_EQ(e.m_Position, 0.25f);
    EXPECT_EQ(e.m_Size, 3.0f);
    EXPECT_EQ(e.m_Color, ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(e.m_Rotate);
    EXPECT_FALSE(e.m_UseLightColor);
    EXPECT_FALSE(e.m_Zoom);
    EXPECT_FALSE(e.m_Fade);

    LensFlare* lensFlare = MakeLensFlare(Vector3f(0, 0, 10), flare);
    TypeTree lensTree;
    BuildClassTypeTree(*lensFlare, lensTree, 0);
    std::string lensFields;
    // The first two children are skipped, so the comparison starts at the flare reference.
    for (auto child = std::next(lensTree.m_Children.begin(), 2); child != lensTree.m_Children.end(); ++child)
        lensFields += DescribeNode(*child) + "\n";
    EXPECT_EQ(lensFields, "m_Flare PPtr<Flare> 8 0x800\n"
                          "m_Color ColorRGBA 16 0x2800\n"
                          "m_Brightness float 4 0x0\n"
                          "m_Directional bool 1 0x0\n");
}
