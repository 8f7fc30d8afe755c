/*
 * Checks a mesh's CPU-side data and the messages it sends, with no graphics device involved. The
 * fixture gives each test a new mesh, and users linked to it write the messages they receive into
 * one process-wide log. Reading that log through TakeLog also empties it, so an expected list
 * covers just what happened since the previous read. Several tests clear the dirty flags or the
 * captured log text before a step for the same reason. Most steps build on the mesh state left by
 * the ones above them, so their order matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/MeshTestSupport.h"

namespace
{
using meshtest::MeshUser;

// Looked up in the captured log as part of a longer text, which also names the source file that
// reported the error.
const char* const kTooLarge = "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.";
const char* const kTooSmall = "Mesh.vertices is too small. The supplied vertex array has less vertices than are "
                              "referenced by the triangles array.";

class MeshTest : public testing::Test
{
protected:
    // The message tables must be in place before a mesh notifies a user, or nothing would route to
    // the recording callback. The log outlives a test, so whatever is in it is thrown away here.
    void SetUp() override
    {
        meshtest::BuildMeshMessageTables();
        meshtest::TakeLog();
        mesh = new Mesh();
    }
    // Deleting a mesh sends a delete message to users still linked, so the log is emptied last;
    // otherwise those entries could reach the next test. A test that deletes the mesh itself must
    // set the pointer to null, or it would be deleted twice.
    void TearDown() override
    {
        for (Object* object : owned)
            UnpersistAndDeleteObject(object);
        if (mesh != nullptr)
            UnpersistAndDeleteObject(mesh);
        meshtest::TakeLog();
    }
    // Links a new recording user into the mesh and hands its ownership to the fixture. The node
    // goes to the front of the list, so the user added last is notified first.
    MeshUser* AddUser(const char* label)
    {
        MeshUser* user = new MeshUser(label);
        owned.push_back(user);
        mesh->AddUser(user->node);
        return user;
    }
    // Point i is (i, i % 7, -(i % 3)), so point 8 is (8, 1, -2). The x value differs for each
    // point, which lets a test tell which part of an array was kept.
    static std::vector<Vector3f> Points(int count)
    {
        std::vector<Vector3f> points;
        for (int i = 0; i < count; i++)
            points.push_back(Vector3f((float)i, (float)(i % 7), -(float)(i % 3)));
        return points;
    }

    Mesh* mesh = nullptr;
    // Objects deleted in TearDown, in the order they were added: users, and also the mesh copies
    // made by the instantiation test.
    std::vector<Object*> owned;
};

TEST_F(MeshTest, NewMeshHasOneEmptySubMeshAndEverythingDirty)
{
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 0u);
    EXPECT_TRUE(mesh->Uses16BitIndices());
    // Filled beforehand to show that GetAllTriangles replaces the content of its output instead of
    // appending to it.
    std::vector<SInt32> triangles = {1, 2, 3};
    mesh->GetAllTriangles(triangles);
    EXPECT_TRUE(triangles.empty());
    EXPECT_TRUE(mesh->AreVerticesDirty());
    EXPECT_TRUE(mesh->AreIndicesDirty());
    EXPECT_EQ(mesh->GetClassID(), 43);
    EXPECT_TRUE(mesh->IsDerivedFrom(ClassID_NamedObject));
    Object* made = Object::CreateInstanceOfClass(ClassID_Mesh);
    ASSERT_NE(made, nullptr) << "the real class replaced the placeholder";
    UnpersistAndDeleteObject(made);
}

TEST_F(MeshTest, VertexCountLimitsAndIndexRangeChecks)
{
    LogCapture log;
    // 65535 vertices is the highest count accepted and 65536 the first refused. The array really
    // holds 65536 points, so both calls are given a pointer with enough data behind it.
    std::vector<Vector3f> many = Points(65536);
    EXPECT_TRUE(mesh->SetVertices(many.data(), 65535));
    EXPECT_EQ(mesh->GetVertexCount(), 65535);
    EXPECT_FALSE(mesh->SetVertices(many.data(), 65536));
    EXPECT_TRUE(log.Contains(kTooLarge));
    EXPECT_TRUE(log.Contains("Runtime/Filters/Mesh/LodMesh"));
    EXPECT_EQ(mesh->GetVertexCount(), 65535) << "unchanged after a failure";

    const std::vector<Vector3f> ten = Points(10);
    ASSERT_TRUE(mesh->SetVertices(ten.data(), 10));
    // Index 9 needs a tenth vertex. This makes ten the smallest count the mesh accepts from here
    // on.
    const SInt32 triangle[] = {0, 1, 9};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    log.Clear();
    // Nine vertices would leave index 9 pointing past the end, so the call is refused and the ten
    // old vertices stay.
    EXPECT_FALSE(mesh->SetVertices(ten.data(), 9));
    EXPECT_TRUE(log.Contains(kTooSmall));
    EXPECT_EQ(mesh->GetVertexCount(), 10);
    log.Clear();
    EXPECT_TRUE(mesh->SetVertices(ten.data(), 10)) << "the same count is never checked";
    EXPECT_TRUE(log.Text().empty());

    // With ten vertices the valid indices are 0 to 9, so 10 is the first one out of range.
    const SInt32 beyond[] = {0, 1, 10};
    EXPECT_FALSE(mesh->SetTriangles(beyond, 3, 0, false));
    EXPECT_TRUE(log.Contains("Failed setting triangles. Some indices are referencing out of bounds vertices."));
    // The bad index comes first here and last in the 32-bit call, so a check that looks at one end
    // of the array would fail one of the two.
    const UInt16 beyond16[] = {10, 1, 0};
    EXPECT_FALSE(mesh->SetTriangles16(beyond16, 3, 0, false));
    // Both refused calls must leave the earlier triangle as it was.
    std::vector<SInt32> triangles;
    mesh->GetAllTriangles(triangles);
    EXPECT_EQ(triangles, std::vector<SInt32>({0, 1, 9}));
}

TEST_F(MeshTest, GrowingFillsChannelsThatExistAndShrinkingCuts)
{
    const std::vector<Vector3f> points = Points(4);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 3));
    const ColorRGBA32 colors[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    ASSERT_TRUE(mesh->SetColors32(colors, 3));
    const Vector2f uv[] = {{0.5f, 0.5f}, {1, 1}, {2, 2}};
    ASSERT_TRUE(mesh->SetUV(uv, 3));
    // Four floats per vertex: the tangent's x, y and z, then the handedness. The last record is
    // (0, 0, 1) with -1, which is what the added vertex is expected to take over.
    const float tangents[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, -1};
    ASSERT_TRUE(mesh->SetTangents(tangents, 3));
    BoneInfluence weights[3];
    weights[2].weight[0] = 0.25f;
    weights[2].boneIndex[0] = 7;
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));

    // Going from three to four vertices fills the new slot by channel: colours get opaque white,
    // UVs get zero, and tangent records and bone weights repeat the last entry.
    ASSERT_TRUE(mesh->SetVertices(points.data(), 4));
    ASSERT_EQ(mesh->GetColors().size(), 4u);
    EXPECT_EQ(mesh->GetColors()[2], ColorRGBA32(9, 10, 11, 12));
    EXPECT_EQ(mesh->GetColors()[3], ColorRGBA32(255, 255, 255, 255));
    ASSERT_EQ(mesh->GetUV().size(), 4u);
    EXPECT_EQ(mesh->GetUV()[3], Vector2f(0, 0));
    EXPECT_TRUE(mesh->GetUV1().empty()) << "an empty channel stays empty";
    ASSERT_EQ(mesh->GetTangentSpace().size(), 4u);
    EXPECT_EQ(mesh->GetTangentSpace()[3].tangent, Vector3f(0, 0, 1)) << "copies the last record";
    EXPECT_EQ(mesh->GetTangentSpace()[3].handedness, -1.0f);
    ASSERT_EQ(mesh->GetBoneWeights().size(), 4u);
    EXPECT_EQ(mesh->GetBoneWeights()[3].boneIndex[0], 7);

    // Shrinking from the mesh's own array.
    ASSERT_TRUE(mesh->SetVertices(mesh->GetVertices().data() + 1, 2));
    // The source was part of the mesh's own vertex array, so the setter has to cope with input
    // that overlaps its destination. Old points 1 and 2 must survive intact.
    EXPECT_EQ(mesh->GetVertices(), std::vector<Vector3f>(points.begin() + 1, points.begin() + 3));
    EXPECT_EQ(mesh->GetColors().size(), 2u);
    // The other channels are cut at the end and not shifted along with the positions. Vertex 0 now
    // holds old point 1, but colour 1 is still the one set for slot 1.
    EXPECT_EQ(mesh->GetColors()[1], ColorRGBA32(5, 6, 7, 8));
    EXPECT_EQ(mesh->GetTangentSpace().size(), 2u);
}

TEST_F(MeshTest, ChannelSettersCheckCountsAndEmptyCallsOnlyEmpty)
{
    LogCapture log;
    const std::vector<Vector3f> points = Points(3);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 3));
    const Vector2f uv[2] = {};
    const ColorRGBA colors[2] = {};
    // The untyped pointer lets setters with different element types share one table. A lambda
    // casts it back to its own type, so the argument at the same position must really be of that
    // type.
    struct Case
    {
        const char* message;
        bool (*call)(Mesh&, const void*);
    };
    const Case cases[] = {
        {"Mesh.normals is out of bounds.",
         [](Mesh& m, const void* p) { return m.SetNormals(static_cast<const Vector3f*>(p), 2); }},
        {"Mesh.tangents is out of bounds.",
         [](Mesh& m, const void* p) { return m.SetTangents(static_cast<const float*>(p), 2); }},
        {"Mesh.uv is out of bounds.",
         [](Mesh& m, const void* p) { return m.SetUV(static_cast<const Vector2f*>(p), 2); }},
        {"Mesh.uv1 is out of bounds.",
         [](Mesh& m, const void* p) { return m.SetUV1(static_cast<const Vector2f*>(p), 2); }},
        {"Mesh.colors is out of bounds.",
         [](Mesh& m, const void* p) { return m.SetColors(static_cast<const ColorRGBA*>(p), 2); }},
        {"Mesh.boneWeights is out of bounds.",
         [](Mesh& m, const void* p) { return m.SetBoneWeights(static_cast<const BoneInfluence*>(p), 2); }},
    };
    const BoneInfluence weights[2] = {};
    // Two tangents of four floats.
    const float floats[8] = {};
    // Runs parallel to the cases above: entry i is passed to call i, so both lists must keep the
    // same order.
    const void* arguments[] = {points.data(), floats, uv, uv, colors, weights};
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(cases[i].message);
        log.Clear();
        EXPECT_FALSE(cases[i].call(*mesh, arguments[i]));
        EXPECT_TRUE(log.Contains(cases[i].message));
        EXPECT_TRUE(log.Contains("The supplied array needs to be the same size as the Mesh.vertices array."));
    }

    // Normals on a mesh without tangent records: default tangents; a null array removes both.
    AddUser("user");
    // The user was linked after the vertices were set, so the log is still empty; with the flags
    // cleared as well, the checks below see the effect of SetNormals alone.
    mesh->ClearDirtyFlags();
    ASSERT_TRUE(mesh->SetNormals(points.data(), 3));
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>({"user:OnDidModifyMesh"}));
    EXPECT_TRUE(mesh->AreVerticesDirty());
    EXPECT_FALSE(mesh->AreIndicesDirty());
    EXPECT_EQ(mesh->GetTangentSpace()[1].normal, points[1]);
    EXPECT_EQ(mesh->GetTangentSpace()[1].tangent, Vector3f(1, 0, 0));
    EXPECT_EQ(mesh->GetTangentSpace()[1].handedness, 1.0f);
    mesh->ClearDirtyFlags();
    // A null array empties the channel whatever count comes with it, so the 3 is not compared with
    // anything that could fail.
    EXPECT_TRUE(mesh->SetNormals(nullptr, 3));
    EXPECT_TRUE(mesh->GetTangentSpace().empty());
    EXPECT_TRUE(meshtest::TakeLog().empty()) << "an empty call sends nothing";
    EXPECT_FALSE(mesh->AreVerticesDirty());

    // Floats are clamped to 0..1 and rounded to bytes: 0.5 gives 127.5 and so 128, -1 gives 0, and
    // 2 gives 255.
    const ColorRGBA floatColors[3] = {{1, 0.5f, -1, 2}, {0, 0, 0, 0}, {0.2f, 0.2f, 0.2f, 0.2f}};
    ASSERT_TRUE(mesh->SetColors(floatColors, 3));
    EXPECT_EQ(mesh->GetColors()[0], ColorRGBA32(255, 128, 0, 255));
}

TEST_F(MeshTest, BoundsAreRecalculatedOnlyForAMeshThatHadNoVertices)
{
    AddUser("user");
    // x runs from -1 to 3, y from 0 to 2 and z from 0 to 4. As centre and half size that is (1, 1,
    // 2) and (2, 1, 2).
    const Vector3f first[] = {{-1, 0, 0}, {3, 2, 0}, {0, 0, 4}};
    ASSERT_TRUE(mesh->SetVertices(first, 3));
    // The first vertices of an empty mesh also set its bounds, and the bounds message goes out
    // before the one about the mesh.
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>({"user:OnDidModifyMeshBounds", "user:OnDidModifyMesh"}));
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(1, 1, 2), Vector3f(2, 1, 2)));

    // These points lie far outside the old bounds and the count changes too, yet the bounds stay
    // until they are recalculated, because the mesh already had vertices.
    const Vector3f later[] = {{10, 10, 10}, {20, 20, 20}, {0, 0, 0}, {1, 1, 1}};
    ASSERT_TRUE(mesh->SetVertices(later, 4));
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(1, 1, 2), Vector3f(2, 1, 2)));
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>({"user:OnDidModifyMesh"}));
    mesh->RecalculateBounds();
    // All three axes now run from 0 to 20, which makes the centre 10 and the half size 10.
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(10, 10, 10), Vector3f(10, 10, 10)));
    mesh->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    // One message comes from RecalculateBounds and one from SetBounds; neither sends the general
    // mesh message.
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>({"user:OnDidModifyMeshBounds", "user:OnDidModifyMeshBounds"}));
    mesh->Clear();
    EXPECT_EQ(mesh->GetBounds(), AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6))) << "Clear keeps the bounds";
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
}

TEST_F(MeshTest, UsersHearMeshBoundsAndDeleteInOrder)
{
    MeshUser* first = AddUser("first");
    AddUser("second");
    const std::vector<Vector3f> points = Points(3);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 3));
    const SInt32 triangle[] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    mesh->SetBounds(AABB());
    UnpersistAndDeleteObject(mesh);
    // Keeps TearDown from deleting the mesh a second time.
    mesh = nullptr;
    // Users are walked from the front: the last one added hears first.
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>({
                             "second:OnDidModifyMeshBounds",
                             "first:OnDidModifyMeshBounds",
                             "second:OnDidModifyMesh",
                             "first:OnDidModifyMesh",
                             "second:OnDidModifyMesh",
                             "first:OnDidModifyMesh",
                             "second:OnDidModifyMeshBounds",
                             "first:OnDidModifyMeshBounds",
                             "second:OnDidModifyMeshDelete",
                             "first:OnDidModifyMeshDelete",
                         }));
    EXPECT_FALSE(first->node.IsInList()) << "users keep their nodes, unlinked";
}

TEST_F(MeshTest, AUserLeavingDuringANotificationDoesNotBreakTheWalk)
{
    AddUser("a");
    MeshUser* leaving = AddUser("leaving");
    AddUser("c");
    // The user removes its own node while the mesh is walking the list. Its message is logged
    // before this hook runs, so its entry still appears, and the user behind it must still be
    // reached.
    leaving->onMessage = [](MeshUser* self) { self->node.Unlink(); };
    // Marks neither vertices nor indices as dirty but still notifies the users.
    mesh->SetChannelsDirty(false, false);
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>({"c:OnDidModifyMesh", "leaving:OnDidModifyMesh", "a:OnDidModifyMesh"}));
    EXPECT_EQ(mesh->GetUsers().Count(), 2);
}

TEST_F(MeshTest, SubMeshIndicesKeepTheBufferPartitioned)
{
    LogCapture log;
    const std::vector<Vector3f> points = Points(8);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 8));
    mesh->SetSubMeshCount(2);
    const SInt32 a[] = {0, 1, 2};
    const SInt32 b[] = {5, 6, 7};
    ASSERT_TRUE(mesh->SetTriangles(a, 3, 0, false));
    ASSERT_TRUE(mesh->SetTriangles(b, 3, 1, false));
    // Three 16-bit indices take 6 bytes, so the second sub-mesh starts at byte 6.
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 6u);

    // Growing the first sub-mesh from three to six indices has to push the second one back without
    // changing its content.
    const SInt32 grown[] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(mesh->SetTriangles(grown, 6, 0, false));
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 12u) << "moved by s x the added count";
    std::vector<SInt32> out;
    mesh->GetSubMeshTriangles(out, 1);
    EXPECT_EQ(out, std::vector<SInt32>({5, 6, 7}));
    // Collision triangles are gathered from both sub-meshes in order and follow the latest
    // SetTriangles call.
    EXPECT_EQ(mesh->GetCollisionTriangles(), std::vector<UInt32>({0, 1, 2, 2, 1, 3, 5, 6, 7}));
    EXPECT_EQ(mesh->GetCollisionVertexCount(), 8);

    const SInt32 four[] = {0, 1, 2, 2};
    EXPECT_FALSE(mesh->SetTriangles(four, 4, 1, false));
    EXPECT_TRUE(log.Contains("The number of supplied triangle indices must be a multiple of 3."));
    // Traced by windows of three: (0, 1, 2) is a triangle, (1, 2, 2) and (2, 2, 3) are degenerate,
    // and (2, 3, 4) sits at odd position 3, so its first two indices swap to 3, 2, 4. Six indices
    // therefore count as two triangles.
    const SInt32 strip[] = {0, 1, 2, 2, 3, 4};
    ASSERT_TRUE(mesh->SetTriangles(strip, 6, 1, true));
    EXPECT_EQ(mesh->GetSubMesh(1).isTriStrip, 2u);
    EXPECT_EQ(mesh->GetSubMesh(1).triangleCount, 2u);
    mesh->GetAllTriangles(out);
    EXPECT_EQ(out, std::vector<SInt32>({0, 1, 2, 2, 1, 3, 0, 1, 2, 3, 2, 4}));
    mesh->GetTriangleStrip(out, 1);
    // The strip query returns the indices as they were stored, without unrolling them into
    // triangles.
    EXPECT_EQ(out, std::vector<SInt32>({0, 1, 2, 2, 3, 4}));

    log.Clear();
    // The first sub-mesh holds a plain list, so asking for its strip empties the output and logs
    // an error.
    mesh->GetTriangleStrip(out, 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.Contains("Failed getting triangle strip, triangle indices are not stripified. use Optimize to "
                             "stripify them."));
    log.Clear();
    mesh->GetSubMeshTriangles(out, 2);
    EXPECT_TRUE(log.Contains("Failed getting triangles. Submesh index is out of bounds."));
    EXPECT_FALSE(mesh->SetTriangles(a, 3, 2, false));
    EXPECT_TRUE(log.Contains("Failed setting triangles. Submesh index is out of bounds."));

    SInt32 triangle[3] = {};
    // Triangles are numbered across sub-meshes. The list holds numbers 0 and 1 and the strip 2 and
    // 3, so number 3 is the strip's second triangle with its swap applied.
    EXPECT_TRUE(mesh->GetTriangle(3, triangle));
    EXPECT_EQ(triangle[0], 3);
    EXPECT_EQ(triangle[1], 2);
    EXPECT_EQ(triangle[2], 4);
    EXPECT_FALSE(mesh->GetTriangle(4, triangle)) << "index equal to the triangle count";
    EXPECT_FALSE(mesh->GetTriangle(-1, triangle));

    mesh->SetSubMeshCount(3);
    // An added sub-mesh starts at the end of the buffer: 12 indices of 2 bytes make 24.
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 24u);
    mesh->SetSubMeshCount(1);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetIndexBuffer().size(), 12u) << "cut at the second sub-mesh";
    EXPECT_EQ(mesh->GetTotalIndexCount(), 6);
    mesh->SetSubMeshCount(0);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0);
    EXPECT_TRUE(mesh->GetIndexBuffer().empty());
}

TEST_F(MeshTest, DirtyFlagsFollowWhatChanged)
{
    const std::vector<Vector3f> points = Points(3);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 3));
    // One change and the dirty flags expected after it. The steps share one mesh: the second
    // leaves two vertices behind, so the later steps pass arrays of two entries and indices no
    // higher than 1.
    struct Step
    {
        const char* name;
        void (*change)(Mesh&, const std::vector<Vector3f>&);
        bool vertices, indices;
    };
    const Step steps[] = {
        {"same vertex count", [](Mesh& m, const std::vector<Vector3f>& p) { m.SetVertices(p.data(), 3); }, true,
         false},
        {"new vertex count", [](Mesh& m, const std::vector<Vector3f>& p) { m.SetVertices(p.data(), 2); }, true, true},
        {"triangles",
         [](Mesh& m, const std::vector<Vector3f>&) {
             const UInt16 t[] = {0, 1, 1};
             m.SetTriangles16(t, 3, 0, false);
         },
         false, true},
        {"uv", [](Mesh& m, const std::vector<Vector3f>&) {
             const Vector2f uv[2] = {};
             m.SetUV(uv, 2);
         },
         true, false},
        {"bone weights", [](Mesh& m, const std::vector<Vector3f>&) {
             // Bone weights mark neither flag, unlike the UVs and normals.
             const BoneInfluence w[2] = {};
             m.SetBoneWeights(w, 2);
         },
         false, false},
        {"normals", [](Mesh& m, const std::vector<Vector3f>&) { m.RecalculateNormals(); }, true, false},
        {"clear", [](Mesh& m, const std::vector<Vector3f>&) { m.Clear(); }, true, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Without this the flags left by the previous step would hide what the current one sets.
        mesh->ClearDirtyFlags();
        step.change(*mesh, points);
        EXPECT_EQ(mesh->AreVerticesDirty(), step.vertices);
        EXPECT_EQ(mesh->AreIndicesDirty(), step.indices);
    }
}

TEST_F(MeshTest, RecalculateNormalsZeroesTangents)
{
    const Vector3f points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    ASSERT_TRUE(mesh->SetVertices(points, 4));
    // Set to non-zero values first, so the zeros checked below prove that the old tangents were
    // overwritten.
    const float tangents[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(mesh->SetTangents(tangents, 4));
    const SInt32 triangle[] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    mesh->RecalculateNormals();
    // The triangle lies in the xy plane and faces +z. Vertex 3 belongs to no triangle, so its
    // normal ends as zero.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(mesh->GetTangentSpace()[(size_t)i].normal, Vector3f(0, 0, 1));
    EXPECT_EQ(mesh->GetTangentSpace()[3].normal, Vector3f(0, 0, 0));
    for (const Tangent& t : mesh->GetTangentSpace())
    {
        EXPECT_EQ(t.tangent, Vector3f(0, 0, 0));
        EXPECT_EQ(t.handedness, 0.0f);
    }
}

TEST_F(MeshTest, SkinCachesAreBuiltOnRequestAndDroppedWithTheWeights)
{
    // Without bone weights there is no skin to return.
    EXPECT_EQ(mesh->GetSkin(4), nullptr);
    const std::vector<Vector3f> points = Points(2);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 2));
    BoneInfluence weights[2];
    // The two-bone form keeps the first two influences, not the largest, and rescales them to sum
    // to 1: 0.3 / 0.4 = 0.75 and 0.1 / 0.4 = 0.25. The 0.6 in third place is dropped.
    weights[0] = BoneInfluence{{0.3f, 0.1f, 0.6f, 0}, {4, 5, 6, 7}};
    weights[1] = BoneInfluence{{1, 0, 0, 0}, {2, 0, 0, 0}};
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
    const BoneInfluence2* two = static_cast<const BoneInfluence2*>(mesh->GetSkin(2));
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.25f);
    EXPECT_EQ(two[0].boneIndex[1], 5);
    // The one-bone form is a plain array of bone indices, one per vertex.
    EXPECT_EQ(static_cast<const SInt32*>(mesh->GetSkin(1))[1], 2);
    // The four-bone form needs no conversion, so it is the mesh's own weight array.
    EXPECT_EQ(mesh->GetSkin(4), mesh->GetBoneWeights().data());

    weights[0].boneIndex[0] = 9;
    // Setting weights drops the derived forms, so a pointer got from GetSkin earlier must be
    // requested again.
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
    EXPECT_EQ(static_cast<const SInt32*>(mesh->GetSkin(1))[0], 9) << "rebuilt from the new weights";
}

TEST_F(MeshTest, InstantiateForOwnerCopiesOncePerOwner)
{
    const std::vector<Vector3f> points = Points(3);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 3));
    const SInt32 triangle[] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    mesh->SetName("Rock");
    MeshUser* owner = new MeshUser("owner");
    owned.push_back(owner);

    Mesh* copy = Mesh::InstantiateForOwner(mesh, owner);
    // Checked before the copy is added to the owned list; if it were the source mesh itself,
    // TearDown would delete the same object twice.
    ASSERT_NE(copy, mesh);
    owned.push_back(copy);
    EXPECT_EQ(copy->GetName(), "Rock Instance");
    EXPECT_EQ(copy->GetOwnerInstanceID(), owner->GetInstanceID());
    EXPECT_EQ(copy->GetVertices(), mesh->GetVertices());
    std::vector<SInt32> out;
    copy->GetAllTriangles(out);
    EXPECT_EQ(out, std::vector<SInt32>({0, 1, 2}));
    EXPECT_EQ(Mesh::InstantiateForOwner(copy, owner), copy) << "the second call returns the same copy";

    // Without a source mesh the owner gets a new empty mesh of its own.
    Mesh* fresh = Mesh::InstantiateForOwner(nullptr, owner);
    owned.push_back(fresh);
    EXPECT_EQ(fresh->GetVertexCount(), 0);
    EXPECT_EQ(fresh->GetOwnerInstanceID(), owner->GetInstanceID());
}
} // namespace
