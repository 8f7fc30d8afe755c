// Shadow bookkeeping and geometry without a device: split distances, map sizes, caster bias,
// keywords, convex bodies clipped by planes, light screen sizes and the fitted, texel-snapped
// projections of directional splits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowGeometry.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Any comparison with NaN is false, so an array entry filled with it fails EXPECT_NEAR and
// EXPECT_GT unless the code under test has written it. It also serves as a bad screen size further
// down.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A camera at the origin looking down -z, 60 degrees, near 0.3, far 100.
ShadowCameraData MakeCameraData(const Vector3f& position = Vector3f::zero, float shadowDistance = 20.0f)
{
    ShadowCameraData data;
    Matrix4x4f projection, view;
    projection.SetPerspective(60.0f, 4.0f / 3.0f, 0.3f, 100.0f);
    // The camera has no rotation, so its view matrix is the translation by the negated position
    // alone. Giving it a direction would need a rotation here as well.
    view.SetTranslate(-position);
    data.worldToClip = projection * view;
    InvertMatrix4x4(data.worldToClip, data.clipToWorld);
    data.cameraPosition = position;
    data.nearClip = 0.3f;
    data.farClip = 100.0f;
    data.shadowDistance = shadowDistance;
    // 640 x 480 matches the 4:3 aspect given to the projection, so a pixel covers the same angle
    // step both ways.
    data.viewWidth = 640.0f;
    data.viewHeight = 480.0f;
    data.splitCount = 1;
    // With one split, entry 0 becomes the near plane and entry 1 the shadow distance, 0.3 and 20
    // by default.
    CalculateShadowSplits(data.nearClip, data.shadowDistance, 1, data.splitDistances, data.splitFractions);
    return data;
}

// Straight down; x and y span the ground.
ShadowLightFrame DownwardLight(int projection)
{
    ShadowLightFrame light;
    light.type = Light::kDirectional;
    light.axisX = Vector3f(1, 0, 0);
    light.axisY = Vector3f(0, 0, 1);
    light.axisZ = Vector3f(0, -1, 0);
    light.projection = projection;
    return light;
}

void ExpectIdentity(const Matrix4x4f& m)
{
    // Exact comparison is intended: the matrix has to be set to identity, not computed to
    // something close to it.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], Matrix4x4f::identity[i]) << "element " << i;
}
} // namespace

TEST(ShadowSplits, CascadesDivideTheRangeAtFixedFractions)
{
    struct Case
    {
        int count;
        std::vector<float> distances;
    };
    // Four splits end at 1/15, 3/15, 7/15 and 15/15 of the range, each twice as long as the one
    // before: 0.3 + 149.7 / 15 = 10.28. Two splits end at 1/3 and 1: 0.3 + 49.9 = 50.2.
    const Case cases[] = {
        {4, {0.3f, 10.28f, 30.24f, 70.16f, 150.0f}},
        {2, {0.3f, 50.2f, 150.0f}},
        {1, {0.3f, 150.0f}},
    };
    for (const Case& c : cases)
    {
        float distances[5] = {kNaN, kNaN, kNaN, kNaN, kNaN}, fractions[5] = {kNaN, kNaN, kNaN, kNaN, kNaN};
        CalculateShadowSplits(0.3f, 150.0f, c.count, distances, fractions);
        // A case lists count + 1 distances, so just the entries up to the end of the last split
        // are compared. What lies beyond them is covered by the test of SetupShadowSplits.
        for (size_t i = 0; i < c.distances.size(); i++)
        {
            EXPECT_NEAR(distances[i], c.distances[i], 1e-4f) << c.count << " splits, entry " << i;
            // Fractions measure from the near plane, not from the camera: 0 at 0.3 and 1 at 150,
            // hence the subtraction before dividing by the range of 149.7.
            EXPECT_NEAR(fractions[i], (c.distances[i] - 0.3f) / 149.7f, 1e-6f) << c.count << " splits, entry " << i;
        }
    }
}

// Four splits over [1, 151] (boundaries 1, 11, 31, 71, 151) seen by a camera at the origin
// looking down world -z (its view depth is -z); the boxes reach from depth `near` to `far`.
TEST(ShadowSplits, TheSplitHoldingEveryReceiverIsFoundByTheirDepthRange)
{
    ShadowCameraData data;
    data.nearClip = 1.0f;
    data.shadowDistance = 151.0f;
    SetupShadowSplits(data, Light::kDirectional, false, 4);
    ASSERT_EQ(data.splitCount, 4);
    struct Case
    {
        float nearDepth, farDepth;
        int split;
        const char* what;
    };
    // The receivers' depth range is first cut to the near plane and the shadow distance, then has
    // to fit one split. A split's far boundary is not part of it: 31 to 71 starts in the third
    // split but touches the start of the fourth, so the answer is -1. Callers get -1 both for
    // several splits and for none.
    const Case cases[] = {
        {12.0f, 30.0f, 1, "inside the second split"},
        {0.0f, 10.0f, 0, "the part before the near plane is clipped"},
        {-5.0f, 10.0f, 0, "also behind the camera"},
        {10.0f, 12.0f, -1, "across the first boundary"},
        {31.0f, 71.0f, -1, "reaching the next split's start"},
        {80.0f, 400.0f, 3, "past the last split every pixel is unshadowed anyway"},
        {160.0f, 400.0f, -1, "wholly past the last split"},
        {5.0f, 200.0f, -1, "over all of them"},
    };
    Matrix4x4f worldToCamera;
    worldToCamera.SetIdentity();
    for (const Case& c : cases)
    {
        // Depth is -z, so the far depth gives the box's minimum z and the near depth its maximum.
        // Swapping them would make an inverted box. The x and y extents are arbitrary, as only
        // depth decides.
        const MinMaxAABB bounds(Vector3f(-3, -2, -c.farDepth), Vector3f(4, 5, -c.nearDepth));
        EXPECT_EQ(FindSplitHoldingReceivers(data, worldToCamera, bounds), c.split) << c.what;
    }
    EXPECT_EQ(FindSplitHoldingReceivers(data, worldToCamera, MinMaxAABB()), -1) << "no receivers";
    data.splitCount = 1;
    // The four-split setup left 11 in entry 1. With the count lowered by hand, the end of the
    // single split has to be moved to the shadow distance too.
    data.splitDistances[1] = 151.0f;
    EXPECT_EQ(FindSplitHoldingReceivers(data, worldToCamera, MinMaxAABB(Vector3f(0, 0, -200), Vector3f(0, 0, -5))), 0)
        << "one split holds everything from the near plane on";
}

TEST(ShadowSplits, CountsAreClampedAndEveryEntryIsSet)
{
    struct Case
    {
        int lightType;
        bool orthographic;
        int cascades;
        int expected;
    };
    // Directional lights of a perspective camera get 1, 2 or 4 splits: 3 falls to 2, 9 to 4, and
    // zero or less rises to 1. An orthographic camera, or a spot or point light, gets one split
    // whatever was asked for.
    const Case cases[] = {
        {Light::kDirectional, false, 4, 4}, {Light::kDirectional, false, 2, 2}, {Light::kDirectional, false, 3, 2},
        {Light::kDirectional, false, 9, 4}, {Light::kDirectional, false, 0, 1}, {Light::kDirectional, false, -2, 1},
        {Light::kDirectional, true, 4, 1},  {Light::kSpot, false, 4, 1},        {Light::kPoint, false, 2, 1},
    };
    for (const Case& c : cases)
    {
        ShadowCameraData data = MakeCameraData(Vector3f::zero, 150.0f);
        // MakeCameraData has already filled in entries for one split. Wiping them makes sure that
        // the values checked below come from SetupShadowSplits and are not left over.
        for (int i = 0; i < 5; i++)
            data.splitDistances[i] = data.splitFractions[i] = kNaN;
        SetupShadowSplits(data, c.lightType, c.orthographic, c.cascades);
        EXPECT_EQ(data.splitCount, c.expected) << "type " << c.lightType << " cascades " << c.cascades;
        EXPECT_FLOAT_EQ(data.splitDistances[0], 0.3f);
        // The last used split ends exactly at the shadow distance whatever the count, so changing
        // the number of cascades never changes how far shadows reach.
        EXPECT_FLOAT_EQ(data.splitDistances[data.splitCount], 150.0f);
        // Shaders read all five: the ones past the count lie beyond the last split.
        for (int i = 1; i < 5; i++)
        {
            EXPECT_GT(data.splitDistances[i], data.splitDistances[i - 1]) << "entry " << i << ", count " << c.expected;
            EXPECT_GT(data.splitFractions[i], data.splitFractions[i - 1]) << "entry " << i << ", count " << c.expected;
        }
    }
}

TEST(ShadowMapSize, FollowsScreenSizeResolutionAndLightType)
{
    struct Case
    {
        int lightType;
        int resolutionLevel;
        float width, height;
        int expected;
    };
    // The longer side decides: 5000 x 10 still reaches the spot limit of 1024. Upper limits depend
    // on the type, with 512 for point lights, while 16 is the floor for empty, negative and NaN
    // sizes. The floor also holds after the quality reduction, as the 40 x 10 point light at level
    // 0 shows.
    const Case cases[] = {
        // 1024 x 768: 1945.6 rounds up to 2048 at the highest level, a quarter at the lowest.
        {Light::kDirectional, 2, 0, 0, 2048},
        {Light::kDirectional, 1, 0, 0, 1024},
        {Light::kDirectional, 0, 0, 0, 512},
        // Levels beyond the table are taken as its ends.
        {Light::kDirectional, 7, 0, 0, 2048},
        {Light::kDirectional, -3, 0, 0, 512},
        // The screen size handed in is not a directional light's: its map is the view's.
        {Light::kDirectional, 2, 400, 300, 2048},
        {Light::kSpot, 2, 300, 200, 512},
        {Light::kSpot, 0, 300, 200, 128},
        {Light::kSpot, 2, 5000, 10, 1024},
        {Light::kSpot, 2, 0, 0, 16},
        {Light::kSpot, 2, -40, -3, 16},
        {Light::kSpot, 2, kNaN, kNaN, 16},
        {Light::kPoint, 2, 300, 100, 256},
        {Light::kPoint, 2, 4000, 100, 512},
        {Light::kPoint, 0, 40, 10, 16},
        {3, 2, 300, 300, 128},
    };
    ShadowCameraData data;
    data.viewWidth = 1024.0f;
    data.viewHeight = 768.0f;
    for (const Case& c : cases)
    {
        // Each level below the highest halves the map: level 0 gives a shift of 2, so the spot
        // light's 512 becomes 128. The level is clamped before the subtraction because 7 would
        // otherwise give a shift of -5.
        data.resolutionShift = 2 - ClampShadowResolutionLevel(c.resolutionLevel);
        EXPECT_EQ(CalculateShadowMapSize(data, c.lightType, c.width, c.height), c.expected)
            << "type " << c.lightType << " level " << c.resolutionLevel << " size " << c.width << " x " << c.height;
    }
}

TEST(ShadowCasterBias, GrowsWithObjectSizeWithinLimits)
{
    // The bias is the size vector's length times the first factor plus the second: 2 * 0.01 + 0.07
    // = 0.09. The next vector also has length 2, as 1.44 + 2.56 = 4, which shows that the length
    // counts and not a single axis.
    EXPECT_NEAR(CalculateShadowCasterBias(Vector3f(2, 0, 0), 0.01f, 0.07f), 0.09f, 1e-6f);
    EXPECT_NEAR(CalculateShadowCasterBias(Vector3f(0, 1.2f, 1.6f), 0.01f, 0.07f), 0.09f, 1e-6f);
    // 1000 * 0.1 + 5 = 105 is cut to the upper limit of 10, and below 0 - 1 = -1 is raised to 0,
    // so a negative constant cannot turn the bias around.
    EXPECT_EQ(CalculateShadowCasterBias(Vector3f(1000, 0, 0), 0.1f, 5.0f), 10.0f);
    EXPECT_EQ(CalculateShadowCasterBias(Vector3f(1, 0, 0), 0.0f, -1.0f), 0.0f);
}

TEST(ShadowKeywords, ChooseTheReceiverVariant)
{
    struct Case
    {
        int lightType, shadowType;
        bool screen, soft;
        bool native, screenOn, cube, pcf;
    };
    // Screen, cube and native exclude one another. Screen wins even for a point light, cube is
    // next for point lights, and native is what remains. PCF4 is independent of these and needs
    // both shadow type 2 and the soft flag.
    const Case cases[] = {
        {Light::kSpot, 1, false, true, true, false, false, false},
        {Light::kSpot, 2, false, true, true, false, false, true},
        {Light::kSpot, 2, false, false, true, false, false, false},
        {Light::kPoint, 2, false, true, false, false, true, true},
        {Light::kDirectional, 1, false, true, true, false, false, false},
        {Light::kDirectional, 2, true, true, false, true, false, true},
        {Light::kPoint, 1, true, true, false, true, false, false},
    };
    for (const Case& c : cases)
    {
        // From the opposite state, so that every keyword has to be set.
        ResetShadowKeywords();
        EnableShaderKeyword(kKeywordShadowsNative);
        EnableShaderKeyword(kKeywordShadowsScreen);
        EnableShaderKeyword(kKeywordShadowsCube);
        EnableShaderKeyword(kKeywordShadowsPCF4);
        SetShadowKeywords(c.lightType, c.shadowType, c.screen, c.soft);
        EXPECT_FALSE(IsShaderKeywordEnabled(kKeywordShadowsOff));
        EXPECT_EQ(IsShaderKeywordEnabled(kKeywordShadowsNative), c.native) << c.lightType << " " << c.shadowType;
        EXPECT_EQ(IsShaderKeywordEnabled(kKeywordShadowsScreen), c.screenOn) << c.lightType << " " << c.shadowType;
        EXPECT_EQ(IsShaderKeywordEnabled(kKeywordShadowsCube), c.cube) << c.lightType << " " << c.shadowType;
        EXPECT_EQ(IsShaderKeywordEnabled(kKeywordShadowsPCF4), c.pcf) << c.lightType << " " << c.shadowType;
    }
    // Besides being checked, this last reset leaves the global keywords in the unshadowed state
    // for whichever test runs next.
    ResetShadowKeywords();
    EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordShadowsOff));
    for (int keyword : {kKeywordShadowsNative, kKeywordShadowsScreen, kKeywordShadowsCube, kKeywordShadowsPCF4})
        EXPECT_FALSE(IsShaderKeywordEnabled(keyword));
}

TEST(ShadowBody, ClippingACubeKeepsItClosedWithACap)
{
    Vector3f corners[8];
    // The order matters to HullFromCorners: four corners around the z = -1 face, then the four
    // opposite ones in the same order, so that corner i and corner i + 4 share an edge.
    const float clip[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int i = 0; i < 8; i++)
        corners[i] = Vector3f(clip[i][0], clip[i][1], clip[i][2]);
    ShadowBody body;
    HullFromCorners(body, corners);
    ASSERT_EQ(body.size(), 6u);

    // Keep y <= 0.25: the top face goes, four sides shrink, a cap closes the cut.
    ClipHullByPlane(body, Plane(Vector3f(0, -1, 0), 0.25f));
    ASSERT_EQ(body.size(), 6u);
    for (const ShadowFace& face : body)
    {
        EXPECT_GE(face.size(), 3u);
        for (const Vector3f& p : face)
            EXPECT_LE(p.y, 0.25f + 1e-6f);
    }
    // The cap is appended after the clipped faces, so it is the last one. Each of the four cut
    // sides contributes an edge, and neighbouring edges share an end, which leaves four distinct
    // points.
    const ShadowFace& cap = body.back();
    ASSERT_EQ(cap.size(), 4u) << "the cap repeats no point";
    for (const Vector3f& p : cap)
        EXPECT_FLOAT_EQ(p.y, 0.25f);

    // A plane with the whole body outside leaves nothing.
    ClipHullByPlane(body, Plane(Vector3f(0, 1, 0), -5.0f));
    EXPECT_TRUE(body.empty());
}

TEST(ShadowBody, CapChainsEdgesAndStopsWhereTheChainBreaks)
{
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
    {
        ShadowBody body;
        // The edges come out of order, as they do when faces are clipped one after another, and
        // have to be joined by matching ends: a-b, b-c, c-d, d-a. The last entry has a single
        // point, is no edge and must not add a corner.
        ShadowCutEdges edges = {{a, b}, {c, d}, {b, c}, {d, a}, {a}};
        BuildCapPolygon(body, edges);
        ASSERT_EQ(body.size(), 1u);
        EXPECT_EQ(body[0].size(), 4u);
        for (const Vector3f& p : {a, b, c, d})
        {
            int seen = 0;
            // Counting matches checks that each corner occurs exactly once without fixing which
            // corner the polygon starts from or which way round it goes.
            for (const Vector3f& q : body[0])
                seen += PointsApproximatelyEqual(p, q) ? 1 : 0;
            EXPECT_EQ(seen, 1);
        }
    }
    {
        // Three edges that share no end point: the cap stops after the first instead of
        // looking for ever.
        ShadowBody body;
        ShadowCutEdges edges = {{a, b}, {c, d}, {Vector3f(5, 5, 5), Vector3f(6, 6, 6)}};
        BuildCapPolygon(body, edges);
        ASSERT_EQ(body.size(), 1u);
        // The minimum of three applies to the number of edges going in, not to the points coming
        // out: a broken chain still adds a face, here with just the two ends of the first edge.
        // Code that reads the body must cope with such a face.
        EXPECT_EQ(body[0].size(), 2u);
    }
    {
        // Two edges are no polygon.
        ShadowBody body;
        ShadowCutEdges edges = {{a, b}, {b, a}};
        BuildCapPolygon(body, edges);
        EXPECT_TRUE(body.empty());
    }
}

TEST(ShadowBody, PointsExtendToWhereTheirRayTowardsTheLightLeavesTheBounds)
{
    // The light shines down: towards it is up.
    const MinMaxAABB bounds(Vector3f(-5, -1, -5), Vector3f(5, 3, 5));
    ShadowBody body = {{Vector3f(0, 0, 0), Vector3f(10, 0, 0), Vector3f(1, -3, 2)}};
    std::vector<Vector3f> points;
    // The three original points stay in front and the extended ones follow. (10, 0, 0) lies beside
    // the box and its ray upwards misses it, so it adds nothing: 3 + 2 = 5.
    ExtendPointsTowardsLight(points, body, Vector3f(0, -1, 0), bounds);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[3], Vector3f(0, 3, 0));
    EXPECT_EQ(points[4], Vector3f(1, 3, 2)) << "a point below the box enters it and leaves at its top";
}

TEST(ShadowLightScreenSize, ClipsToTheScreenAndVanishesBehindTheCamera)
{
    const ShadowCameraData data = MakeCameraData();
    float width = 0, height = 0;

    ShadowLightFrame point;
    point.type = Light::kPoint;
    // The camera is one unit from a light with range 5, so it sits inside the lit volume and the
    // light has to cover the whole screen.
    point.position = Vector3f(0, 0, -1);
    point.range = 5.0f;
    CalculateLightScreenSize(data, point, width, height);
    EXPECT_FLOAT_EQ(width, 640.0f);
    EXPECT_FLOAT_EQ(height, 480.0f);

    // A small point light ahead covers a part of the screen.
    point.position = Vector3f(0, 0, -20);
    point.range = 1.0f;
    CalculateLightScreenSize(data, point, width, height);
    EXPECT_GT(width, 10.0f);
    // With the 60 degrees taken vertically, one unit at depth 20 is 240 / tan(30) / 20, about 21
    // pixels, so the light is roughly 42 pixels wide. The loose limits leave room for the shape
    // used to bound it.
    EXPECT_LT(width, 320.0f);

    // A spot light behind the camera, facing away: nothing is left after the near plane.
    ShadowLightFrame spot;
    spot.type = Light::kSpot;
    spot.position = Vector3f(0, 0, 5);
    spot.range = 2.0f;
    CalculateLightScreenSize(data, spot, width, height);
    // The negated form accepts zero, a negative size and NaN alike. CalculateShadowMapSize has to
    // take whatever comes out, which the next check confirms by expecting the smallest map.
    EXPECT_FALSE(width > 0.0f);
    ShadowCameraData sized = data;
    sized.resolutionShift = 0;
    EXPECT_EQ(CalculateShadowMapSize(sized, Light::kSpot, width, height), 16);

    ShadowLightFrame directional = DownwardLight(1);
    CalculateLightScreenSize(data, directional, width, height);
    EXPECT_EQ(width, 640.0f);
    EXPECT_EQ(height, 480.0f);
}

TEST(ShadowDirectionalSplit, CoversTheSplitAndSnapsToTexels)
{
    const MinMaxAABB casters(Vector3f(-1, -1, -6), Vector3f(1, 1, -4));
    const MinMaxAABB receivers(Vector3f(-50, -1.01f, -60), Vector3f(50, -0.99f, 10));
    const int cell = 256;
    float previousTexel = 0.0f;
    // The second camera moves by 0.013, far less than a texel: the split is over 30 units wide at
    // its far end, so 256 texels are each about 0.12 or more. Without snapping, the eye would
    // follow the camera and leave the grid.
    for (float shift : {0.0f, 0.013f})
    {
        const ShadowCameraData data = MakeCameraData(Vector3f(shift, 0, 0));
        Matrix4x4f frame, projection;
        ASSERT_TRUE(CalculateDirectionalShadowMatrices(data, DownwardLight(0), 0, cell, cell, casters, receivers, frame,
                                                       projection));
        Matrix4x4f flipped = frame, view;
        // The frame's third axis points along the light, whereas the projection expects a view
        // space that looks down -z. Negating that column before inverting gives the matching
        // world-to-view matrix; the position in the fourth column stays as it is.
        for (int r = 0; r < 3; r++)
            flipped.Get(r, 2) = -flipped.Get(r, 2);
        ASSERT_TRUE(InvertMatrix4x4(flipped, view));
        const Matrix4x4f toClip = projection * view;

        // Every corner of the split (the view up to the shadow distance) lands in the map
        // sideways, give or take the snapping of less than one texel; the depth range is the
        // casters' and receivers'.
        Vector3f corners[8];
        GetFrustumCorners(data.clipToWorld, corners);
        InterpolateFrustumCorners(corners, 0.0f, data.shadowDistance / data.farClip, corners);
        // Clip space is 2 wide, so 2 / 256 is one texel of the cell; the rest allows for rounding.
        const float slack = 2.0f / cell + 1e-4f;
        for (const Vector3f& corner : corners)
        {
            Vector3f p;
            ASSERT_TRUE(toClip.PerspectiveMultiplyPoint3(corner, p));
            EXPECT_LE(std::fabs(p.x), 1.0f + slack);
            EXPECT_LE(std::fabs(p.y), 1.0f + slack);
        }
        // The frame sits on whole texels of the light's x and y axes.
        const float hu = 1.0f / projection.Get(0, 0), hv = 1.0f / projection.Get(1, 1);
        const float tu = hu / (cell / 2), tv = hv / (cell / 2);
        const Vector3f eye = frame.GetPosition();
        for (const auto& [along, texel] : {std::pair<float, float>{eye.x, tu}, {eye.z, tv}})
        {
            const float steps = along / texel;
            EXPECT_NEAR(steps, std::round(steps), 2e-3f) << "eye " << along << " texel " << texel;
        }
        // Zero marks the first pass, which has nothing to compare with. If the texel size changed
        // with the camera, the grid itself would move and snapping to it would no longer keep
        // shadow edges still.
        if (previousTexel != 0.0f)
        {
            EXPECT_NEAR(tu, previousTexel, 1e-5f) << "a sideways move keeps the texel size";
        }
        previousTexel = tu;
    }
}

TEST(ShadowDirectionalSplit, SplitsWithNothingToCoverAreSkipped)
{
    const MinMaxAABB casters(Vector3f(-1, -1, -6), Vector3f(1, 1, -4));
    const MinMaxAABB receivers(Vector3f(-50, -1.01f, -60), Vector3f(50, -0.99f, 10));
    const MinMaxAABB faraway(Vector3f(500, -1, 500), Vector3f(510, 1, 510));
    ShadowCameraData collapsed = MakeCameraData();
    // An all-zero matrix gives the split no extent, so there is no width or height to build a
    // projection from.
    collapsed.clipToWorld.SetZero();
    struct Case
    {
        const char* what;
        ShadowCameraData data;
        int projection;
        int cellWidth;
        MinMaxAABB receivers;
    };
    const Case cases[] = {
        {"receivers outside the split", MakeCameraData(), 1, 256, faraway},
        {"a split of zero size", collapsed, 0, 256, receivers},
        {"a cell one pixel wide", MakeCameraData(), 0, 1, receivers},
    };
    for (const Case& c : cases)
    {
        Matrix4x4f frame, projection;
        // Starting from zero shows that the call itself writes the identity when it returns false.
        // Callers may thus read both matrices after a skipped split, with no infinity or NaN from
        // a division by an empty extent.
        frame.SetZero();
        EXPECT_FALSE(CalculateDirectionalShadowMatrices(c.data, DownwardLight(c.projection), 0, c.cellWidth, 256,
                                                        casters, c.receivers, frame, projection))
            << c.what;
        ExpectIdentity(frame);
        for (int i = 0; i < 16; i++)
            EXPECT_TRUE(std::isfinite(projection[i])) << c.what;
    }
}
