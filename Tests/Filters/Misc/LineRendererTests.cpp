// The line strip builder (offsets, widths, colours in fixed point, texture coordinates and
// bounds) and the line renderer: its points, scene membership, bounds in both spaces, script
// setters, stored form, and a line drawn on a real driver (llvmpipe behind the batch player's
// surfaceless context).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
const ColorRGBA32 kBlack(0, 0, 0, 255);
const ColorRGBA32 kWhite(255, 255, 255, 255);

struct Strip
{
    std::vector<LineVertex> vertices;
    MinMaxAABB bounds;
};

Strip Build(LineParameters parameters, const std::vector<Vector3f>& points)
{
    Strip strip;
    strip.vertices.resize(points.size() * 2);
    parameters.outVertices = strip.vertices.data();
    parameters.outBounds = &strip.bounds;
    BuildLineStrip(parameters, points.data(), (int)points.size());
    return strip;
}

std::string Describe(const ColorRGBA32& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Points in front of an identity camera, along x.
const std::vector<Vector3f> kTwoPoints = {Vector3f(0, 0, -5), Vector3f(1, 0, -5)};
} // namespace

TEST(LineStrip, TwoPointsCarryTheirColoursAndTextureCoordinates)
{
    struct Case
    {
        ColorRGBA32 start, end;
        const char* first;
        const char* second;
    };
    // The step stays 3 short of a whole key interval: the second pair is 255/256 of the way.
    const Case cases[] = {
        {kBlack, kWhite, "0,0,0,255", "254,254,254,255"},
        {kWhite, kBlack, "255,255,255,255", "0,0,0,255"},
        {ColorRGBA32(200, 0, 100, 0), ColorRGBA32(0, 255, 100, 255), "200,0,100,0", "0,254,100,254"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first);
        LineParameters parameters;
        parameters.m_StartColor = c.start;
        parameters.m_EndColor = c.end;
        const Strip strip = Build(parameters, kTwoPoints);
        ASSERT_EQ(strip.vertices.size(), 4u);
        EXPECT_EQ(Describe(strip.vertices[0].color), c.first);
        EXPECT_EQ(Describe(strip.vertices[1].color), c.first);
        EXPECT_EQ(Describe(strip.vertices[2].color), c.second);
        EXPECT_EQ(Describe(strip.vertices[3].color), c.second);
    }

    const Strip strip = Build(LineParameters(), kTwoPoints);
    const float u[] = {0, 0, 1, 1}, v[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(strip.vertices[(size_t)i].uv.x, u[i]) << i;
        EXPECT_EQ(strip.vertices[(size_t)i].uv.y, v[i]) << i;
    }
    // Sideways on screen: the line runs along x, its vertices sit half a width above and below.
    EXPECT_TRUE(NearVec(strip.vertices[0].position, Vector3f(0, -0.5f, -5)));
    EXPECT_TRUE(NearVec(strip.vertices[1].position, Vector3f(0, 0.5f, -5)));
    EXPECT_TRUE(NearVec(strip.vertices[3].position, Vector3f(1, 0.5f, -5)));
}

TEST(LineStrip, WidthsRunLinearlyAndOffsetsFaceTheCamera)
{
    // Three points bending in the view plane, widths 1 to 3: half widths 0.5, 1 and 1.5, each
    // pair straddling its point perpendicular to the segment leaving it (the last keeps the
    // direction of the last segment).
    LineParameters parameters;
    parameters.startWidth = 1.0f;
    parameters.endWidth = 3.0f;
    const std::vector<Vector3f> points = {Vector3f(0, 0, -5), Vector3f(2, 0, -5), Vector3f(2, 2, -5)};
    Strip strip = Build(parameters, points);
    const Vector3f expectedOffsets[] = {Vector3f(0, 0.5f, 0), Vector3f(-1, 0, 0), Vector3f(-1.5f, 0, 0)};
    const float u[] = {0.0f, 0.5f, 1.0f};
    for (size_t i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(NearVec(strip.vertices[2 * i].position, points[i] - expectedOffsets[i]));
        EXPECT_TRUE(NearVec(strip.vertices[2 * i + 1].position, points[i] + expectedOffsets[i]));
        EXPECT_FLOAT_EQ(strip.vertices[2 * i].uv.x, u[i]);
    }

    // A segment along the view ray has no sideways direction: both vertices sit on the point.
    strip = Build(LineParameters(), {Vector3f(0, 1, -2), Vector3f(0, 2.5f, -5)});
    EXPECT_TRUE(NearVec(strip.vertices[0].position, Vector3f(0, 1, -2)));
    EXPECT_TRUE(NearVec(strip.vertices[1].position, Vector3f(0, 1, -2)));

    // The camera matrix moves the vertices, not the bounds: those hold the world points alone,
    // without the width.
    parameters.cameraMatrix.SetTranslate(Vector3f(10, 20, -30));
    strip = Build(parameters, points);
    EXPECT_TRUE(NearVec(strip.vertices[0].position, Vector3f(10, 19.5f, -35)));
    EXPECT_TRUE(NearVec(strip.bounds.m_Min, Vector3f(0, 0, -5)));
    EXPECT_TRUE(NearVec(strip.bounds.m_Max, Vector3f(2, 2, -5)));
}

TEST(LineStrip, FiveColourKeysAndLinesOfManyPoints)
{
    const ColorRGBA32 keys[5] = {ColorRGBA32(10, 0, 0, 255), ColorRGBA32(20, 0, 0, 255), ColorRGBA32(30, 0, 0, 255),
                                 ColorRGBA32(0, 0, 0, 0), ColorRGBA32(0, 200, 0, 255)};
    LineParameters parameters;
    parameters.colorKeys = keys;
    // Two points: the second uses keys 3 and 4 at 255/256.
    Strip strip = Build(parameters, kTwoPoints);
    EXPECT_EQ(Describe(strip.vertices[0].color), "10,0,0,255");
    EXPECT_EQ(Describe(strip.vertices[2].color), "0,199,0,254");

    // So many points that a whole colour step no longer fits between two of them: the line
    // keeps its first colour rather than stepping outside the two colours it has.
    LineParameters two;
    two.m_StartColor = ColorRGBA32(1, 2, 3, 4);
    two.m_EndColor = kWhite;
    std::vector<Vector3f> many(30000);
    for (size_t i = 0; i < many.size(); i++)
        many[i] = Vector3f((float)i * 0.001f, 0, -5);
    strip = Build(two, many);
    EXPECT_EQ(Describe(strip.vertices[1].color), "1,2,3,4");
    EXPECT_EQ(Describe(strip.vertices.back().color), "1,2,3,4");
}

// ---- The renderer ----

namespace
{
class LineRendererTest : public testing::Test
{
protected:
    LineRenderer* MakeLine(const std::string& name = "line")
    {
        return world.Make(name, {"Transform", "LineRenderer"})->QueryComponent<LineRenderer>();
    }
    static Transform& TransformOf(Component* c) { return *c->GetGameObject()->QueryComponent<Transform>(); }
    bool InScene(LineRenderer* r) const { return world.scene->FindNode(r->GetInstanceID()) != nullptr; }

    scenetest::World world;
};

::testing::AssertionResult NearBox(const AABB& a, const Vector3f& min, const Vector3f& max)
{
    const MinMaxAABB box(a);
    if (NearVec(box.m_Min, min) && NearVec(box.m_Max, max))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "min " << NearVec(box.m_Min, min).message() << ", max "
                                         << NearVec(box.m_Max, max).message();
}
} // namespace

TEST_F(LineRendererTest, ANewLineIsAWhiteWorldSpaceSegmentThatEntersTheSceneAtTheNextUpdate)
{
    LineRenderer* line = MakeLine();
    ASSERT_EQ(line->GetVertexCount(), 2);
    EXPECT_TRUE(NearVec(line->GetPositions()[0], Vector3f(0, 0, 0)));
    EXPECT_TRUE(NearVec(line->GetPositions()[1], Vector3f(0, 0, 1)));
    EXPECT_TRUE(line->GetUseWorldSpace());
    EXPECT_EQ(line->GetParameters().m_StartColor, kWhite);
    EXPECT_EQ(line->GetParameters().m_EndColor, kWhite);
    EXPECT_EQ(line->GetParameters().startWidth, 1.0f);
    EXPECT_EQ(line->GetParameters().endWidth, 1.0f);
    EXPECT_TRUE(line->GetVisible());
    EXPECT_FALSE(InScene(line));
    Renderer::UpdateAllRenderers();
    EXPECT_TRUE(InScene(line));

    // A constructed line has no points and nothing to draw until it is reset or loaded.
    LineRenderer bare;
    EXPECT_EQ(bare.GetVertexCount(), 0);
    EXPECT_FALSE(bare.GetVisible());
}

TEST_F(LineRendererTest, VertexCountsBelowTwoLeaveTheSceneAtOnce)
{
    LineRenderer* line = MakeLine();
    line->SetPosition(1, Vector3f(4, 5, 6));
    Renderer::UpdateAllRenderers();
    ASSERT_TRUE(InScene(line));

    line->SetVertexCount(1);
    EXPECT_FALSE(InScene(line));
    EXPECT_FALSE(line->GetVisible());
    // Back to two: the dropped point returns as the origin, and the line is drawn again from
    // the next update.
    line->SetVertexCount(2);
    ASSERT_EQ(line->GetVertexCount(), 2);
    EXPECT_TRUE(NearVec(line->GetPositions()[1], Vector3f(0, 0, 0)));
    EXPECT_TRUE(line->GetVisible());
    EXPECT_FALSE(InScene(line));
    Renderer::UpdateAllRenderers();
    EXPECT_TRUE(InScene(line));

    // A negative count is a count of none, not an enormous list.
    line->SetVertexCount(-5);
    EXPECT_EQ(line->GetVertexCount(), 0);
    EXPECT_FALSE(InScene(line));
    line->SetVertexCount(3);
    EXPECT_EQ(line->GetVertexCount(), 3);
}

TEST_F(LineRendererTest, PositionsOutsideTheListAreReportedAndChangeNothing)
{
    LineRenderer* line = MakeLine();
    Renderer::UpdateAllRenderers();
    line->SetNeedsUpdate(false);
    for (int index : {-1, 2, 5})
    {
        SCOPED_TRACE(index);
        LogCapture log;
        line->SetPosition(index, Vector3f(9, 9, 9));
        EXPECT_EQ(log.Count("LineRenderer.SetPosition index out of bounds!"), 1u) << log.Text();
        EXPECT_TRUE(NearVec(line->GetPositions()[0], Vector3f(0, 0, 0)));
        EXPECT_TRUE(NearVec(line->GetPositions()[1], Vector3f(0, 0, 1)));
        // Still marked for a bounds refresh, as a change would be.
        EXPECT_TRUE(line->IsGeometryDirty());
        EXPECT_TRUE(line->IsInUpdateList());
        Renderer::UpdateAllRenderers();
        EXPECT_FALSE(line->IsGeometryDirty());
        line->SetNeedsUpdate(false);
    }
}

TEST_F(LineRendererTest, BoundsFollowTheSpaceOfThePoints)
{
    LineRenderer* line = MakeLine();
    line->SetVertexCount(3);
    line->SetPosition(0, Vector3f(1, 0, 0));
    line->SetPosition(1, Vector3f(2, 3, 0));
    line->SetPosition(2, Vector3f(1, 1, -4));
    Transform& transform = TransformOf(line);
    transform.SetPosition(Vector3f(10, 0, 0));
    const Vector3f min(1, 0, -4), max(2, 3, 0), moved(10, 0, 0);

    // World points: the world bounds are the points themselves; the local ones are seen from
    // the transform.
    EXPECT_TRUE(NearBox(line->GetWorldAABB(), min, max));
    EXPECT_TRUE(NearBox(line->GetLocalAABB(), min - moved, max - moved));
    // Local points: the other way round.
    line->SetUseWorldSpace(false);
    EXPECT_FALSE(line->GetUseWorldSpace());
    EXPECT_TRUE(NearBox(line->GetLocalAABB(), min, max));
    EXPECT_TRUE(NearBox(line->GetWorldAABB(), min + moved, max + moved));

    // The scene's node follows after the frame's update, not at each change.
    Renderer::UpdateAllRenderers();
    SceneNode* node = world.scene->FindNode(line->GetInstanceID());
    ASSERT_NE(node, nullptr);
    line->SetPosition(1, Vector3f(2, 8, 0));
    EXPECT_TRUE(NearBox(node->bounds, min + moved, max + moved));
    Renderer::UpdateAllRenderers();
    EXPECT_TRUE(NearBox(node->bounds, min + moved, Vector3f(2, 8, 0) + moved));
}

TEST_F(LineRendererTest, ColoursAreClampedAndRoundedIntoBytes)
{
    LineRenderer* line = MakeLine();
    line->SetColors(ColorRGBA(1.5f, -0.2f, 0.5f, 1.0f), ColorRGBA(0.0f, 0.25f, 1.0f, 0.998f));
    EXPECT_EQ(Describe(line->GetParameters().m_StartColor), "255,0,128,255");
    EXPECT_EQ(Describe(line->GetParameters().m_EndColor), "0,64,255,254");
    line->SetWidth(0.25f, 2.0f);
    EXPECT_EQ(line->GetParameters().startWidth, 0.25f);
    EXPECT_EQ(line->GetParameters().endWidth, 2.0f);
    EXPECT_TRUE(line->IsGeometryDirty());
}

namespace
{
void Put(std::vector<UInt8>& out, const void* data, size_t size, bool swapped)
{
    const UInt8* bytes = static_cast<const UInt8*>(data);
    for (size_t i = 0; i < size; i++)
        out.push_back(bytes[swapped ? size - 1 - i : i]);
}
} // namespace

TEST_F(LineRendererTest, StoredFormLaysTheFieldsOutInOrderInBothByteOrders)
{
    LineRenderer* line = MakeLine();
    line->SetVertexCount(3);
    line->SetPosition(2, Vector3f(1.5f, -2, 3));
    line->SetWidth(0.5f, 4.0f);
    line->SetColors(ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 0, 1, 0.5f));
    line->SetUseWorldSpace(false);

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*line, bytes, 0);
        else
            SaveObjectToBytes(*line, bytes, 0);
        // The points, the widths, the colours byte by byte in either order, the flag.
        std::vector<UInt8> expected;
        const SInt32 count = 3;
        Put(expected, &count, 4, swapped);
        for (const Vector3f& p : line->GetPositions())
            for (float f : {p.x, p.y, p.z})
                Put(expected, &f, 4, swapped);
        for (float f : {0.5f, 4.0f})
            Put(expected, &f, 4, swapped);
        expected.insert(expected.end(), {255, 0, 0, 255, 0, 0, 255, 128, 0});
        ASSERT_GE(bytes.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.end() - (long)expected.size()));

        LineRenderer copy;
        EXPECT_EQ(ReadPositional(copy, bytes, swapped), (SInt32)bytes.size());
        ASSERT_EQ(copy.GetVertexCount(), 3);
        EXPECT_TRUE(NearVec(copy.GetPositions()[2], Vector3f(1.5f, -2, 3)));
        EXPECT_EQ(copy.GetParameters().endWidth, 4.0f);
        EXPECT_EQ(Describe(copy.GetParameters().m_EndColor), "0,0,255,128");
        EXPECT_FALSE(copy.GetUseWorldSpace());
        // A loaded line with points is drawable.
        copy.OnAfterLoad(1);
        EXPECT_TRUE(copy.GetVisible());
    }

    TypeTree tree;
    BuildClassTypeTree(*line, tree, 0);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_Positions" || child.m_Name == "m_Parameters" || child.m_Name == "m_UseWorldSpace")
            fields += DescribeTreeWithMetaFlags(child);
    // A node's meta flags carry its parent's.
    EXPECT_EQ(fields, "m_Positions vector 2048\n"
                      "  Array Array 2048\n"
                      "    size SInt32 2048\n"
                      "    data Vector3f 10240\n"
                      "      x float 10240\n"
                      "      y float 10240\n"
                      "      z float 10240\n"
                      "m_Parameters LineParameters 2048\n"
                      "  startWidth float 2048\n"
                      "  endWidth float 2048\n"
                      "  m_StartColor ColorRGBA 10240\n"
                      "    rgba UInt32 10241\n"
                      "  m_EndColor ColorRGBA 10240\n"
                      "    rgba UInt32 10241\n"
                      "m_UseWorldSpace bool 0\n");
    EXPECT_EQ(tree.m_Type, "LineRenderer");

    // Older files name the flag m_WorldSpace.
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_UseWorldSpace")
            child.m_Name = "m_WorldSpace";
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*line, bytes, 0);
    LineRenderer old;
    old.ResetToDefaults();
    LoadObjectFromBytesByName(old, bytes, tree, 0);
    EXPECT_FALSE(old.GetUseWorldSpace());
    EXPECT_EQ(old.GetVertexCount(), 3);
}

// ---- Drawn on a real driver ----

namespace
{
class LineRendererGLTest : public scenetest::GLWorldTest
{
protected:
    LineRendererGLTest() : GLWorldTest(64, 64) {}
};
} // namespace

TEST_F(LineRendererGLTest, ALineIsDrawnWithItsColoursWhereItsPointsAre)
{
    Camera* camera = MakeTargetCamera(Vector3f(0, 0, -5), 2.0f, ColorRGBA(0, 0, 0, 1));

    LineRenderer* line = world->Make("line", {"Transform", "LineRenderer"})->QueryComponent<LineRenderer>();
    line->SetPosition(0, Vector3f(-1.5f, 0, 0));
    line->SetPosition(1, Vector3f(1.5f, 0, 0));
    line->SetWidth(0.5f, 0.5f);
    line->SetColors(ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 0, 1, 1));
    line->SetUseWorldSpace(false);
    line->SetMaterial(MaterialFromText("Shader \"Line\" { SubShader { Cull Off BindChannels { Bind \"vertex\", vertex "
                                       "Bind \"color\", color } Pass { } } }")
                          ->GetInstanceID(),
                      0);

    auto probe = [&](const std::vector<UInt8>& rgba, const Vector3f& at) {
        const UInt8* p = PixelAt(rgba, *camera, at);
        if (p[0] < 40 && p[1] < 40 && p[2] < 40)
            return std::string("background");
        if (p[0] > 160 && p[2] < 90)
            return std::string("red");
        if (p[2] > 160 && p[0] < 90)
            return std::string("blue");
        return std::string("mixed");
    };
    const Vector3f left(-1.2f, 0, 0), right(1.2f, 0, 0), middle(0, 0, 0), above(0, 0.6f, 0), raisedLeft(-1.2f, 1, 0);

    std::vector<UInt8> frame = RenderTarget();
    EXPECT_EQ(probe(frame, left), "red");
    EXPECT_EQ(probe(frame, right), "blue");
    EXPECT_EQ(probe(frame, middle), "mixed");
    EXPECT_EQ(probe(frame, above), "background");

    // Local points go with the transform...
    line->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, 0));
    frame = RenderTarget();
    EXPECT_EQ(probe(frame, left), "background");
    EXPECT_EQ(probe(frame, raisedLeft), "red");
    // ...world points stay where they are.
    line->SetUseWorldSpace(true);
    frame = RenderTarget();
    EXPECT_EQ(probe(frame, left), "red");
    EXPECT_EQ(probe(frame, raisedLeft), "background");

    // One point is no line.
    line->SetVertexCount(1);
    frame = RenderTarget();
    EXPECT_EQ(probe(frame, left), "background");
}
