// Mesh optimisation: triangle-list sub-meshes become single strips that draw every triangle
// with its winding, sub-meshes that cannot stay as they were, users hear of it, and a large
// grid draws the same pixels through a camera before and after (the batch player's EGL
// context; llvmpipe on the test machines).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshOptimization.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Filters/TriangleListSupport.h"
#include "Tests/Filters/MeshTestSupport.h"

namespace
{
using meshtest::CanonicalTriangles;
using meshtest::GridTriangles;
using meshtest::MeshUser;
using meshtest::TakeLog;

// Mesh takes and returns signed indices while the cases hold unsigned ones. The values are small
// vertex numbers, so the conversion loses nothing.
std::vector<SInt32> Signed(const std::vector<UInt32>& values)
{
    return std::vector<SInt32>(values.begin(), values.end());
}

// One sub-mesh and what Optimize must make of it. `strip` tells how the indices are stored at
// first, `stripAfter` how they must be stored afterwards. A case that starts as a strip, or must
// not become one, also has to keep its indices exactly.
struct SubMeshCase
{
    std::string name;
    std::vector<UInt32> indices;
    bool strip;
    bool stripAfter;
};

// Indices in the cases must stay below this number, or SetTriangles refuses them in Fill. The
// separate triangles use 29, the highest index that 30 vertices allow.
const int kVertexCount = 30;

// The order matters, since the sub-meshes share one index buffer: a list that changes its length
// as a strip moves those behind it, including the empty one and the ones kept as they were. The
// second case has edge 0-1 in three triangles, which rules out a strip.
std::vector<SubMeshCase> SubMeshCases()
{
    return {
        {"a grid", GridTriangles(5, 4), false, true},
        {"an edge shared by three triangles", {0, 1, 2, 1, 0, 3, 0, 1, 4}, false, false},
        {"already a strip", {0, 1, 2, 3, 4}, true, true},
        {"empty", {}, false, false},
        {"separate triangles", {5, 6, 7, 18, 9, 10, 11, 29, 13}, false, true},
        {"a grid with flipped triangles", GridTriangles(4, 4, 5), false, true},
    };
}

// The points form a 6 by 5 lattice: x runs from 0 to 5, y from -2 to 2 and z from 0 to 1.5. Point
// 29 is (5, 2, 0.5). The centre and extent expected after Optimize follow from these ranges, so
// they must change together.
std::vector<Vector3f> Points()
{
    std::vector<Vector3f> points;
    for (int i = 0; i < kVertexCount; i++)
        points.push_back(Vector3f((float)(i % 6), (float)(i / 6) - 2.0f, (float)(i % 4) * 0.5f));
    return points;
}

// The cases as sub-meshes of one mesh: through the setters (16-bit indices) or read from the
// stored form with 32-bit indices.
void Fill(Mesh& mesh, bool wide)
{
    const std::vector<SubMeshCase> cases = SubMeshCases();
    const std::vector<Vector3f> points = Points();
    if (!wide)
    {
        // Vertices go in first because SetTriangles refuses indices that name vertices the mesh
        // does not have.
        ASSERT_TRUE(mesh.SetVertices(points.data(), kVertexCount));
        mesh.SetSubMeshCount((int)cases.size());
        for (size_t i = 0; i < cases.size(); i++)
        {
            const std::vector<SInt32> values = Signed(cases[i].indices);
            ASSERT_TRUE(mesh.SetTriangles(values.data(), (int)values.size(), (int)i, cases[i].strip));
        }
        ASSERT_TRUE(mesh.Uses16BitIndices());
        return;
    }
    meshtest::MeshBlob blob;
    blob.use16BitIndices = 0;
    blob.vertices = points;
    ByteBuilder bytes;
    for (const SubMeshCase& c : cases)
    {
        // A strip's triangle count comes from expanding it: 0 1 2 3 4 gives three triangles, so
        // nine list indices, and 9 / 3 = 3.
        std::vector<SInt32> asList;
        if (c.strip)
        {
            const std::vector<UInt32> strip = c.indices;
            ConvertStripToTriangles32(strip.data(), (int)strip.size(), asList);
        }
        // The start is a byte offset, read before this case's own indices are appended, so the
        // record must be pushed before the loop below. At four bytes an index, the case after the
        // five-index strip starts 20 bytes further on.
        blob.subMeshes.push_back({(UInt32)bytes.bytes.size(), (UInt32)c.indices.size(), c.strip ? 1u : 0u,
                                  (UInt32)(c.strip ? asList.size() : c.indices.size()) / 3});
        for (UInt32 v : c.indices)
            bytes.U32(v);
    }
    blob.indexBytes = bytes.bytes;
    meshtest::ReadBlob(mesh, blob.Build(false), false);
    ASSERT_FALSE(mesh.Uses16BitIndices());
    ASSERT_EQ(mesh.GetSubMeshCount(), (int)cases.size());
}

// Deletes the objects handed to Own when a test ends, even one that an ASSERT cut short, and
// empties the message log on both sides so that no test counts another's messages.
class MeshOptimizeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        meshtest::BuildMeshMessageTables();
        TakeLog();
    }
    void TearDown() override
    {
        for (Object* object : m_Owned)
            UnpersistAndDeleteObject(object);
        TakeLog();
    }
    template <class T> T* Own(T* object)
    {
        m_Owned.push_back(object);
        return object;
    }

private:
    std::vector<Object*> m_Owned;
};
} // namespace

TEST_F(MeshOptimizeTest, ListsBecomeStripsThatDrawEveryTriangleWithItsWinding)
{
    const std::vector<SubMeshCase> cases = SubMeshCases();
    for (bool wide : {false, true})
    {
        SCOPED_TRACE(wide ? "32-bit indices" : "16-bit indices");
        Mesh& mesh = *Own(new Mesh());
        Fill(mesh, wide);
        // An ASSERT inside Fill returns only from Fill, so the test has to stop itself here.
        if (HasFatalFailure())
            return;
        // A deliberately wrong box: the bounds expected below can only come from Optimize
        // recomputing them from the vertices.
        mesh.SetBounds(AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1)));
        // Optimize rewrites the indices in place, so the triangles are copied out first.
        std::vector<std::vector<SInt32>> before(cases.size());
        for (size_t i = 0; i < cases.size(); i++)
            mesh.GetSubMeshTriangles(before[i], (int)i);

        mesh.Optimize();

        EXPECT_EQ(mesh.GetBounds().GetCenter(), Vector3f(2.5f, 0.0f, 0.75f));
        EXPECT_EQ(mesh.GetBounds().GetExtent(), Vector3f(2.5f, 2.0f, 0.75f));
        EXPECT_EQ(mesh.Uses16BitIndices(), !wide);
        UInt32 nextByte = 0;
        for (size_t i = 0; i < cases.size(); i++)
        {
            const SubMeshCase& c = cases[i];
            SCOPED_TRACE(c.name);
            const SubMesh& subMesh = mesh.GetSubMesh((int)i);
            EXPECT_EQ(subMesh.firstByte, nextByte) << "sub-meshes follow each other in the buffer";
            // The end of one sub-mesh must be the start of the next, whatever the index size: five
            // indices take 10 bytes at 16 bits and 20 at 32.
            nextByte = subMesh.firstByte + subMesh.indexCount * (UInt32)mesh.GetIndexSize();
            EXPECT_EQ(subMesh.isTriStrip != 0, c.stripAfter);
            std::vector<SInt32> after;
            mesh.GetSubMeshTriangles(after, (int)i);
            // A strip may draw the triangles in another order and start them at another corner, so
            // both sides are brought to one form before they are compared.
            EXPECT_EQ(CanonicalTriangles(after), CanonicalTriangles(before[i]));
            EXPECT_EQ(subMesh.triangleCount, (UInt32)CanonicalTriangles(after).size());
            if (!c.stripAfter || c.strip)
            {
                // Left as it was, index for index.
                std::vector<SInt32> kept;
                // GetSubMeshTriangles expands a strip into a list, so the stored indices of a
                // strip have to be fetched with GetTriangleStrip.
                if (c.strip)
                    mesh.GetTriangleStrip(kept, (int)i);
                else
                    kept = after;
                EXPECT_EQ(kept, Signed(c.indices));
            }
        }
        // No bytes may be left over behind the last sub-mesh.
        EXPECT_EQ(nextByte, (UInt32)mesh.GetIndexBuffer().size());
        std::vector<SInt32> all;
        mesh.GetAllTriangles(all);
        EXPECT_EQ(std::vector<UInt32>(all.begin(), all.end()), mesh.GetCollisionTriangles())
            << "collision triangles are rebuilt";
    }
}

TEST_F(MeshOptimizeTest, UsersHearTheBoundsThenEachStripThenTheMesh)
{
    Mesh& mesh = *Own(new Mesh());
    MeshUser* user = Own(new MeshUser("user"));
    mesh.AddUser(user->node);
    const std::vector<Vector3f> points = Points();
    ASSERT_TRUE(mesh.SetVertices(points.data(), kVertexCount));
    mesh.SetSubMeshCount(2);
    const SInt32 strip[] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh.SetTriangles(strip, 4, 1, true));

    // Only strips and empty sub-meshes: the bounds and one change of the whole mesh.
    mesh.ClearDirtyFlags();
    // Drops the messages that the setters above caused, so that the log holds those of Optimize
    // alone.
    TakeLog();
    mesh.Optimize();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"user:OnDidModifyMeshBounds", "user:OnDidModifyMesh"}));
    EXPECT_TRUE(mesh.AreIndicesDirty());
    EXPECT_FALSE(mesh.AreVerticesDirty());

    // A list that becomes a strip is stored as one, with its own change message.
    const SInt32 quad[] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(mesh.SetTriangles(quad, 6, 0, false));
    TakeLog();
    mesh.Optimize();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"user:OnDidModifyMeshBounds", "user:OnDidModifyMesh",
                                                   "user:OnDidModifyMesh"}));
    std::vector<SInt32> stored;
    mesh.GetTriangleStrip(stored, 0);
    // The strip 3 2 1 0 draws (3, 2, 1), then (1, 2, 0) because every second triangle swaps its
    // first two corners. These are the quad's (2, 1, 3) and (0, 1, 2), rotated but wound the same
    // way.
    EXPECT_EQ(stored, (std::vector<SInt32>{3, 2, 1, 0}));
}

TEST(Stripify, OneStripOrNothing)
{
    // Separate parts are joined into one strip.
    const SInt32 separate[] = {0, 1, 2, 3, 4, 5};
    // 77 is a marker: success must replace it, and a refusal must leave it in place.
    std::vector<UInt32> out = {77};
    ASSERT_TRUE(Stripify(separate, 6, out));
    std::vector<SInt32> drawn;
    ConvertStripToTriangles32(out.data(), (int)out.size(), drawn);
    EXPECT_EQ(CanonicalTriangles(drawn), CanonicalTriangles(std::vector<SInt32>(separate, separate + 6)));

    // No triangles, or an edge that three triangles share: false, and `out` is left alone.
    const SInt32 fin[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    const std::pair<const SInt32*, int> refused[] = {{fin, 9}, {separate, 0}, {nullptr, 0}};
    for (const auto& [list, count] : refused)
    {
        out = {77};
        EXPECT_FALSE(Stripify(list, count, out)) << count;
        EXPECT_EQ(out, (std::vector<UInt32>{77}));
    }
}

namespace
{
// The grid seen by an orthographic camera, one cell two pixels wide, its corners a quarter
// pixel off the pixel centres so that every pixel lies inside one triangle.
const int kCells = 256;
// Two pixels per cell, so this has to follow kCells: 2 * 256 = 512.
const int kPictureSize = 512;

// Draws plain vertex colours, so a pixel depends only on the triangle that covers it. Back faces
// are culled, which makes a triangle with the wrong winding show up as a hole or as an extra
// patch.
const char* const kVertexColorText = "Shader \"VertexColor\" {\n"
                                     "  SubShader {\n"
                                     "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color }\n"
                                     "    Pass { Cull Back }\n"
                                     "  }\n"
                                     "}\n";

class MeshOptimizeGLTest : public scenetest::GLWorldTest
{
protected:
    MeshOptimizeGLTest() : GLWorldTest(kPictureSize, kPictureSize) {}
    void SetUp() override
    {
        meshtest::BuildMeshMessageTables();
        GLWorldTest::SetUp();
    }
    void TearDown() override
    {
        GLWorldTest::TearDown();
        TakeLog();
    }
};
} // namespace

TEST_F(MeshOptimizeGLTest, AGridDrawsTheSamePixelsAsAStrip)
{
    Camera* camera = world->MakeCamera("camera", Vector3f(kCells * 0.5f, kCells * 0.5f, -10.0f));
    camera->SetTargetTexture(target->GetInstanceID());
    camera->SetClearFlags(Camera::kSolidColor);
    // Alpha 0 marks the pixels that nothing was drawn on; the count of holes below relies on it.
    camera->SetBackgroundColor(ColorRGBA(0, 0, 0, 0));
    camera->SetOrthographic(true);
    // The orthographic size is half the height of the view: 128 units up and down from the centre
    // show exactly 256 cells.
    camera->SetOrthographicSize(kCells * 0.5f);

    // Every 101st triangle is wound the other way: culled before, and it must stay so.
    Mesh* mesh = new Mesh();
    world->Own(mesh);
    meshtest::ReadGridMesh(*mesh, kCells, Vector3f(0.125f, 0.125f, 0.0f), 101);
    mesh->RecalculateBounds();
    GameObject* grid = world->Make("grid", {"Transform", "MeshFilter", "MeshRenderer"});
    grid->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
    MeshRenderer* renderer = grid->QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(MaterialFromText(kVertexColorText)->GetInstanceID(), 0);

    const std::vector<UInt8> list = RenderTarget();
    size_t holes = 0;
    for (size_t i = 3; i < list.size(); i += 4)
        holes += list[i] == 0;
    ASSERT_GT(holes, 0u) << "the flipped triangles are culled";
    // One triangle in 101 covers about 1 percent of the picture. The limit is 2 percent, 262144 /
    // 50 = 5242 pixels, which a grid facing away would far exceed.
    ASSERT_LT(holes, list.size() / 4 / 50) << "the grid faces the camera";

    mesh->Optimize();
    // Without a strip here the comparison would only set a list against itself.
    ASSERT_NE(mesh->GetSubMesh(0).isTriStrip, 0u);
    const std::vector<UInt8> strip = RenderTarget();

    size_t differing = 0, firstDifference = 0;
    // Each colour byte may differ by 1 for rounding. The counter rises only for larger
    // differences, and the first of them fixes the pixel to report: byte 2060 is pixel 515, so x 3
    // and y 1.
    for (size_t i = 0; i < list.size(); i++)
        if (std::abs(list[i] - strip[i]) > 1 && differing++ == 0)
            firstDifference = i / 4;
    EXPECT_EQ(differing, 0u) << "first at pixel " << firstDifference % kPictureSize << " "
                             << firstDifference / kPictureSize;
}
