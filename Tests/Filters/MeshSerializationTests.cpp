/*
 * Checks how a mesh is stored and read back: by position, by field name through a type tree, and
 * through a whole data file, each in both byte orders. Hand-built blobs pin the exact bytes and
 * the handling of damaged data, while a mesh filled through the setters is written, read and
 * compared field by field. The last tests feed the reader an older stored form with levels of
 * detail, which become sub-meshes only when the form's version is 1. Index bytes in the blobs are
 * given in the data's own byte order, so tests that swap the data must swap them too.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Filters/MeshTestSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
using meshtest::MeshBlob;
using meshtest::MeshHolder;
using meshtest::ReadBlob;

// One triangle over three vertices, with indices 1 2 0 in little-endian 16-bit form. A sub-mesh
// record holds the first byte, the index count, the strip flag and the triangle count. Tests
// change one part of this blob and expect the rest to read as it stands here.
MeshBlob TriangleBlob()
{
    MeshBlob blob;
    blob.indexBytes = {1, 0, 2, 0, 0, 0};
    blob.subMeshes = {{0, 3, 0, 1}};
    blob.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    blob.uv = {{0, 0}, {1, 0}, {0, 1}};
    blob.colors = {{{10, 20, 30, 40}}, {{50, 60, 70, 80}}, {{90, 100, 110, 120}}};
    blob.collisionTriangles = {1, 2, 0};
    blob.collisionVertexCount = 3;
    return blob;
}

// Joins the triangles of all sub-meshes in order. Strips are expanded and their degenerate
// triangles left out, but a degenerate triangle in a list is kept.
std::vector<SInt32> Triangles(const Mesh& mesh)
{
    std::vector<SInt32> out;
    mesh.GetAllTriangles(out);
    return out;
}

TEST(MeshSerialization, PositionalLayoutReadsInBothByteOrders)
{
    MeshBlob blob = TriangleBlob();
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        // Indices are stored in the data's byte order: big-endian 00 01 00 02 are 1 and 2.
        blob.indexBytes = swapped ? std::vector<UInt8>{0, 1, 0, 2, 0, 0} : std::vector<UInt8>{1, 0, 2, 0, 0, 0};
        const std::vector<UInt8> bytes = blob.Build(swapped);
        MeshHolder held;
        Mesh& mesh = *held.mesh;
        // The number of bytes consumed must equal the size of the data, so a field read too short
        // or too long is noticed even if its value looks right.
        EXPECT_EQ(ReadBlob(mesh, bytes, swapped), (SInt32)bytes.size());
        EXPECT_EQ(mesh.GetName(), "Blob");
        EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({1, 2, 0}));
        EXPECT_EQ(mesh.GetVertices()[1], Vector3f(1, 0, 0));
        EXPECT_EQ(mesh.GetUV()[2], Vector2f(0, 1));
        ASSERT_EQ(mesh.GetColors().size(), 3u);
        EXPECT_EQ(mesh.GetColors()[0], ColorRGBA32(10, 20, 30, 40)) << "colour bytes keep their stored order";
        // This box does not fit the vertices, which span 0 to 1, so it shows that the stored
        // bounds are taken over and not recomputed.
        EXPECT_EQ(mesh.GetBounds(), AABB(Vector3f(1, 2, 3), Vector3f(0.5f, 0.5f, 0.5f)));
        EXPECT_EQ(mesh.GetCollisionTriangles(), std::vector<UInt32>({1, 2, 0}));
        EXPECT_EQ(mesh.GetCollisionVertexCount(), 3);

        // The writer produces exactly the native layout; its swapped form the other one.
        EXPECT_EQ(WritePositional(mesh), TriangleBlob().Build(false));
        std::vector<UInt8> other;
        SaveObjectToBytesSwapped(mesh, other, 0);
        // Build copies the index bytes as given, so they are put into big-endian order by hand
        // before the swapped forms are compared. In the native pass they are still little-endian
        // at this point.
        blob.indexBytes = {0, 1, 0, 2, 0, 0};
        EXPECT_EQ(other, blob.Build(true));
    }
}

TEST(MeshSerialization, ThirtyTwoBitIndicesAreReadAtTheirSize)
{
    MeshBlob blob = TriangleBlob();
    blob.use16BitIndices = 0;
    // The strip starts at byte 12, behind three indices of four bytes. Its stored triangle count
    // of 0 is wrong on purpose: 0 1 2 2 holds one real triangle and one degenerate one, so the
    // reader must arrive at 1.
    blob.subMeshes = {{0, 3, 0, 1}, {12, 4, 1, 0}};
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ByteBuilder indices(swapped);
        for (UInt32 v : {2u, 0u, 1u, 0u, 1u, 2u, 2u})
            indices.U32(v);
        blob.indexBytes = indices.bytes;
        MeshHolder held;
        Mesh& mesh = *held.mesh;
        ReadBlob(mesh, blob.Build(swapped), swapped);
        EXPECT_FALSE(mesh.Uses16BitIndices());
        EXPECT_EQ(mesh.GetTotalIndexCount(), 7);
        EXPECT_EQ(mesh.GetSubMesh(1).triangleCount, 1u) << "recomputed from the strip";
        EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({2, 0, 1, 0, 1, 2}));
        std::vector<SInt32> strip;
        mesh.GetTriangleStrip(strip, 1);
        EXPECT_EQ(strip, std::vector<SInt32>({0, 1, 2, 2}));

        LogCapture log;
        const Vector3f two[2] = {};
        // Refused because two vertices leave index 2 without one. The mesh keeps its old vertices,
        // which the SetTriangles call below needs.
        EXPECT_FALSE(mesh.SetVertices(two, 2)) << "index 2 is read at 32 bits";
        EXPECT_TRUE(log.Contains("Mesh.vertices is too small."));
        const SInt32 replaced[] = {2, 2, 1};
        ASSERT_TRUE(mesh.SetTriangles(replaced, 3, 0, false));
        // Three indices replace three, so the strip behind them must not move. An index size of
        // two bytes would have put it at 6.
        EXPECT_EQ(mesh.GetSubMesh(1).firstByte, 12u);
        EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({2, 2, 1, 0, 1, 2}));
    }
}

// One way to damage the blob and what must come of it. A null `report` means that the reader
// corrects the value without logging anything. The three flags name the parts that must be empty
// afterwards; parts not flagged must survive.
struct DamageCase
{
    const char* name;
    void (*damage)(MeshBlob&);
    const char* report;
    bool indicesDropped;
    bool colorsDropped;
    bool collisionDropped;
};

// The index buffer is 6 bytes long. Four indices need 8, so they run past it. The huge start plus
// 0x7FFFFFFF indices of two bytes ends at 0x1FFFFFFFC, more than 32 bits hold. The misaligned
// sub-mesh ends at byte 5, inside the buffer, so only its odd start rules it out. The overlapping
// one also fits, from 2 to 6, but begins inside the first. Collision index 2 is too high for a
// count of 2, a count of 4 exceeds the 3 vertices, and four indices make no whole triangles.
const DamageCase kDamageCases[] = {
    {"index past the vertices", [](MeshBlob& b) { b.indexBytes = {1, 0, 3, 0, 0, 0}; },
     "indices reference vertices past the 3 stored", true, false, false},
    {"sub-mesh past the buffer", [](MeshBlob& b) { b.subMeshes = {{0, 4, 0, 1}}; },
     "sub-mesh 0 lies outside the index buffer", true, false, false},
    {"sub-mesh start beyond 32 bits", [](MeshBlob& b) { b.subMeshes = {{0xFFFFFFFE, 0x7FFFFFFF, 0, 1}}; },
     "sub-mesh 0 lies outside the index buffer", true, false, false},
    {"misaligned sub-mesh", [](MeshBlob& b) { b.subMeshes = {{1, 2, 0, 0}}; },
     "sub-mesh 0 lies outside the index buffer", true, false, false},
    {"overlapping sub-meshes", [](MeshBlob& b) { b.subMeshes = {{0, 3, 0, 1}, {2, 2, 0, 0}}; },
     "sub-mesh 1 lies outside the index buffer", true, false, false},
    {"colour per vertex missing", [](MeshBlob& b) { b.colors.pop_back(); }, "m_Colors holds 2 elements for 3 vertices",
     false, true, false},
    {"collision index past its count", [](MeshBlob& b) { b.collisionVertexCount = 2; },
     "the collision triangles do not match", false, false, true},
    {"collision count past the vertices", [](MeshBlob& b) { b.collisionVertexCount = 4; },
     "the collision triangles do not match", false, false, true},
    {"collision list not in threes", [](MeshBlob& b) { b.collisionTriangles.push_back(0); },
     "the collision triangles do not match", false, false, true},
    {"stored triangle count wrong", [](MeshBlob& b) { b.subMeshes = {{0, 3, 0, 1000}}; }, nullptr, false, false,
     false},
};

TEST(MeshSerialization, DamagedGeometryIsDroppedAndReported)
{
    for (const DamageCase& c : kDamageCases)
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " swapped" : " native"));
            MeshBlob blob = TriangleBlob();
            c.damage(blob);
            // The damage functions write index bytes in little-endian order, so each pair is
            // exchanged for swapped data. Otherwise index 1 would be read as 256 and every case
            // would fail for the wrong reason.
            if (swapped)
                for (size_t i = 0; i + 1 < blob.indexBytes.size(); i += 2)
                    std::swap(blob.indexBytes[i], blob.indexBytes[i + 1]);
            LogCapture log;
            MeshHolder held;
            Mesh& mesh = *held.mesh;
            ReadBlob(mesh, blob.Build(swapped), swapped);
            if (c.report != nullptr)
            {
                EXPECT_TRUE(log.Contains("The mesh 'Blob' holds damaged data")) << log.Text();
                EXPECT_TRUE(log.Contains(c.report)) << log.Text();
            }
            else
                EXPECT_TRUE(log.Text().empty()) << log.Text();
            EXPECT_EQ(mesh.GetVertexCount(), 3);
            if (c.indicesDropped)
            {
                // Dropping the indices leaves one empty sub-mesh rather than none, so sub-mesh 0
                // can still be asked for.
                EXPECT_EQ(mesh.GetSubMeshCount(), 1);
                EXPECT_EQ(mesh.GetSubMesh(0).indexCount, 0u);
                EXPECT_TRUE(mesh.GetIndexBuffer().empty());
            }
            else
            {
                EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({1, 2, 0}));
                // This also covers the stored count of 1000, which must be replaced by the real 1.
                EXPECT_EQ(mesh.GetSubMesh(0).triangleCount, 1u);
            }
            EXPECT_EQ(mesh.GetColors().empty(), c.colorsDropped);
            EXPECT_EQ(mesh.GetCollisionTriangles().empty(), c.collisionDropped);
            // The UVs are undamaged in each case, so a fault in one array must not take its
            // neighbours along.
            EXPECT_FALSE(mesh.GetUV().empty());
        }
}

TEST(MeshSerialization, CountsBeyondTheStreamAreRefused)
{
    MeshBlob blob = TriangleBlob();
    // Claims 268435456 vertices, about 3 GB at 12 bytes each, while the data holds three.
    blob.storedVertexCount = 0x10000000;
    LogCapture log;
    MeshHolder held;
    ReadBlob(*held.mesh, blob.Build(false), false);
    EXPECT_EQ(held.mesh->GetVertexCount(), 0);
    EXPECT_TRUE(held.mesh->GetIndexBuffer().empty()) << "indices naming refused vertices are dropped too";
    EXPECT_FALSE(log.Text().empty());
}

// Pins the names, types, order and flags of the stored fields. Positional reading depends on the
// order and name-matched reading on the names, so a change here affects meshes that are already
// stored.
TEST(MeshSerialization, ClassTreeNamesTheStoredFields)
{
    MeshHolder held;
    TypeTree tree;
    BuildClassTypeTree(*held.mesh, tree, 0);
    EXPECT_EQ(tree.m_Type, "Mesh");
    EXPECT_EQ(tree.m_Version, 2);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        fields += child.m_Name + " " + child.m_Type + " " + std::to_string(child.m_MetaFlag) + "\n";
    EXPECT_EQ(fields, "m_Name string 1\n"
                      "m_Use16BitIndices int 1\n"
                      "m_IndexBuffer vector 1\n"
                      "m_SubMeshes vector 1\n"
                      "m_Vertices vector 1\n"
                      "m_Skin vector 1\n"
                      "m_UV vector 1\n"
                      "m_UV1 vector 1\n"
                      "m_TangentSpace vector 1\n"
                      "m_LocalAABB AABB 1\n"
                      "m_Colors vector 1\n"
                      "m_CollisionTriangles vector 1\n"
                      "m_CollisionVertexCount int 1\n");
    EXPECT_EQ(DescribeTreeWithMetaFlags(*FindTypeTreeNodeByPath(tree, "m_SubMeshes.Array.data")),
              "data SubMesh 1\n  firstByte UInt32 1\n  indexCount UInt32 1\n  isTriStrip UInt32 1\n"
              "  triangleCount UInt32 1\n");
    EXPECT_EQ(DescribeTreeWithMetaFlags(*FindTypeTreeNodeByPath(tree, "m_Skin.Array.data")),
              "data BoneInfluence 1\n  weight[0] float 1\n  weight[1] float 1\n  weight[2] float 1\n"
              "  weight[3] float 1\n  boneIndex[0] int 1\n  boneIndex[1] int 1\n  boneIndex[2] int 1\n"
              "  boneIndex[3] int 1\n");
    const TypeTree* color = FindTypeTreeNodeByPath(tree, "m_Colors.Array.data");
    ASSERT_NE(color, nullptr);
    // The type is stored under the name ColorRGBA although the class is ColorRGBA32; version 2 is
    // part of what the tree must record.
    EXPECT_EQ(color->m_Type, "ColorRGBA");
    EXPECT_EQ(color->m_Version, 2);
}

// A mesh with every channel, two sub-meshes (a list and a strip) and distinct colour bytes.
void FillMesh(Mesh& mesh)
{
    const Vector3f points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}};
    ASSERT_TRUE(mesh.SetVertices(points, 5));
    const ColorRGBA32 colors[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}};
    ASSERT_TRUE(mesh.SetColors32(colors, 5));
    const Vector2f uv[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    ASSERT_TRUE(mesh.SetUV(uv, 5));
    ASSERT_TRUE(mesh.SetUV1(uv, 5));
    BoneInfluence weights[5];
    // A single odd value in the last vertex's third slot, which ExpectSameGeometry looks up again.
    // A wrong element size or field order would move it.
    weights[4].boneIndex[2] = 3;
    ASSERT_TRUE(mesh.SetBoneWeights(weights, 5));
    mesh.SetSubMeshCount(2);
    const SInt32 list[] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(mesh.SetTriangles(list, 6, 0, false));
    // Expands to (4, 3, 1) and (2, 1, 0); the two triangles between them repeat index 1 and are
    // degenerate.
    const SInt32 strip[] = {4, 3, 1, 1, 2, 0};
    ASSERT_TRUE(mesh.SetTriangles(strip, 6, 1, true));
    // Normals are computed from the triangles, so this comes after both sub-meshes are set. It
    // also fills the tangent space that ExpectSameGeometry expects to have five entries.
    mesh.RecalculateNormals();
    mesh.SetName("Filled");
}

void ExpectSameGeometry(Mesh& read, Mesh& written)
{
    EXPECT_EQ(read.GetName(), written.GetName());
    // The raw bytes are compared, so indices read from swapped data must have been brought back to
    // native order in memory.
    EXPECT_EQ(read.GetIndexBuffer(), written.GetIndexBuffer());
    EXPECT_EQ(Triangles(read), Triangles(written));
    EXPECT_EQ(read.GetVertices(), written.GetVertices());
    EXPECT_EQ(read.GetColors(), written.GetColors());
    EXPECT_EQ(read.GetUV1(), written.GetUV1());
    ASSERT_EQ(read.GetBoneWeights().size(), 5u);
    EXPECT_EQ(read.GetBoneWeights()[4].boneIndex[2], 3);
    ASSERT_EQ(read.GetTangentSpace().size(), 5u);
    EXPECT_EQ(read.GetTangentSpace()[0].normal, written.GetTangentSpace()[0].normal);
    EXPECT_EQ(read.GetCollisionTriangles(), written.GetCollisionTriangles());
    // The exact flag value has to survive, not merely a non-zero one.
    EXPECT_EQ(read.GetSubMesh(1).isTriStrip, 2u);
}

TEST(MeshSerialization, DataFilesOfBothByteOrdersLoadTheSameMesh)
{
    MeshHolder written;
    FillMesh(*written.mesh);
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataFileWriter::Options options;
        options.bigEndian = bigEndian;
        DataFileWriter writer(options);
        writer.AddObject(*written.mesh, 1);
        const std::vector<UInt8> image = writer.Write();

        SerializedFile file;
        ASSERT_TRUE(file.OpenMemory("mesh", image.data(), (SInt32)image.size(), 0));
        bool removed = false, readByName = false;
        const TypeTree* tree = nullptr;
        // Static, so each object loaded gets an instance ID of its own: 700002, then 700004.
        static SInt32 nextID = 700000;
        nextID += 2;
        Object* object = file.LoadObjectData(1, nextID, removed, tree, readByName);
        Mesh* read = dynamic_object_cast<Mesh>(object);
        ASSERT_NE(read, nullptr);
        // The file describes the same layout as the class, so the positional path must be chosen.
        // Reading by name is tested separately below.
        EXPECT_FALSE(readByName);
        ExpectSameGeometry(*read, *written.mesh);
        // LoadObjectData made a new object that no holder owns, so the test deletes it.
        UnpersistAndDeleteObject(read);
    }
}

TEST(MeshSerialization, NameMatchedReadOfBothByteOrders)
{
    MeshHolder written;
    FillMesh(*written.mesh);
    TypeTree tree;
    BuildClassTypeTree(*written.mesh, tree, 0);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*written.mesh, bytes, 0);
        else
            SaveObjectToBytes(*written.mesh, bytes, 0);
        MeshHolder read;
        // The swap flag has to match the way the bytes were saved, as the bytes and the tree are
        // handed over without a header that tells it.
        LoadObjectFromBytesByName(*read.mesh, bytes, tree, swapped ? kSwapEndianess : 0);
        ExpectSameGeometry(*read.mesh, *written.mesh);
    }
}

// The stored form of a version-1 mesh: a name and its levels of detail.
struct LegacyMesh
{
    std::string name = "Old";
    std::vector<Mesh::LOD> lods;
    std::vector<UInt8> extraIndexBuffer;
    // When false, the field is left out of both the data and the tree, so the reader meets a form
    // that has no index buffer at all, not an empty one.
    bool withIndexBuffer = false;

    // The reader matches fields by these names, so they must be spelled as the mesh's own. No
    // vertices are stored, which is why the tests set them on the mesh before loading.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name", kHideInEditorMask);
        if (withIndexBuffer)
            transfer.Transfer(extraIndexBuffer, "m_IndexBuffer", kHideInEditorMask);
        transfer.Transfer(lods, "m_LODData");
    }

};

// A list part and a strip part, which use vertices 0 to 4. The count of 77 is wrong on purpose.
// The strip 0 1 2 2 3 4 has four windows of three indices; the middle two repeat index 2, leaving
// (0, 1, 2) and (3, 2, 4), the second with its first corners swapped.
Mesh::LOD TwoPartLOD()
{
    Mesh::LOD lod;
    Mesh::LODMeshData faces;
    faces.faces = {Face{0, 1, 2}, Face{2, 1, 3}};
    faces.triangleCount = 77;
    Mesh::LODMeshData strip;
    strip.strips = {0, 1, 2, 2, 3, 4};
    lod.m_MeshData = {faces, strip};
    return lod;
}

TEST(MeshSerialization, VersionOneLevelsOfDetailBecomeSubMeshes)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        LegacyMesh legacy;
        legacy.lods.push_back(TwoPartLOD());
        Mesh::LOD dropped;
        // Three empty parts: were this second level used, the mesh would end up with a sub-mesh
        // count other than 2.
        dropped.m_MeshData.resize(3);
        legacy.lods.push_back(dropped);
        const scenetest::StoredForm form = scenetest::WriteStoredForm(legacy, "Mesh", 1, swapped);

        MeshHolder held;
        Mesh& mesh = *held.mesh;
        const Vector3f points[5] = {};
        ASSERT_TRUE(mesh.SetVertices(points, 5));
        LoadObjectFromBytesByName(mesh, form.bytes, form.tree, swapped ? kSwapEndianess : 0);
        EXPECT_EQ(mesh.GetName(), "Old");
        ASSERT_EQ(mesh.GetSubMeshCount(), 2) << "only the first level of detail is kept";
        EXPECT_EQ(mesh.GetSubMesh(0).isTriStrip, 0u);
        EXPECT_EQ(mesh.GetSubMesh(0).indexCount, 6u);
        EXPECT_EQ(mesh.GetSubMesh(0).triangleCount, 2u) << "recomputed, not the stored 77";
        EXPECT_NE(mesh.GetSubMesh(1).isTriStrip, 0u);
        EXPECT_EQ(mesh.GetSubMesh(1).triangleCount, 2u);
        EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({0, 1, 2, 2, 1, 3, 0, 1, 2, 3, 2, 4}));
    }
}

TEST(MeshSerialization, LevelsOfDetailAreConvertedOnlyFromVersionOne)
{
    LegacyMesh legacy;
    legacy.lods.push_back(TwoPartLOD());
    legacy.withIndexBuffer = true;
    // Holds 2 1 0 as little-endian 16-bit indices, a different order from both the mesh's present
    // triangle and the levels of detail, so the result shows which source was used.
    legacy.extraIndexBuffer = {2, 0, 1, 0, 0, 0};
    const scenetest::StoredForm form = scenetest::WriteStoredForm(legacy, "Mesh", 2, false);
    MeshHolder held;
    Mesh& mesh = *held.mesh;
    const Vector3f points[5] = {};
    ASSERT_TRUE(mesh.SetVertices(points, 5));
    // The form stores no sub-mesh records, so this one stays and describes the three indices that
    // are read.
    mesh.SetSubMeshCount(1);
    const SInt32 triangle[] = {0, 1, 2};
    ASSERT_TRUE(mesh.SetTriangles(triangle, 3, 0, false));
    LoadObjectFromBytesByName(mesh, form.bytes, form.tree, 0);
    EXPECT_EQ(mesh.GetSubMeshCount(), 1);
    EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({2, 1, 0})) << "the stored index buffer, no conversion";

    // Indices not stored keep their value in data of either byte order.
    LegacyMesh noIndices;
    const scenetest::StoredForm noIndicesForm = scenetest::WriteStoredForm(noIndices, "Mesh", 2, true);
    LoadObjectFromBytesByName(mesh, noIndicesForm.bytes, noIndicesForm.tree, kSwapEndianess);
    // Kept bytes must not be swapped along with the data: index 2 would turn into 512.
    EXPECT_EQ(Triangles(mesh), std::vector<SInt32>({2, 1, 0}));

    // A version-1 record whose indices name missing vertices stays empty; the others convert.
    LegacyMesh bad;
    bad.lods.push_back(TwoPartLOD());
    // Only the second face is bad, as 40 is past the five vertices, but the whole record is
    // refused, its valid first face included.
    bad.lods[0].m_MeshData[0].faces[1].v3 = 40;
    const scenetest::StoredForm oldForm = scenetest::WriteStoredForm(bad, "Mesh", 1, false);
    LogCapture log;
    LoadObjectFromBytesByName(mesh, oldForm.bytes, oldForm.tree, 0);
    EXPECT_TRUE(log.Contains("Failed setting triangles. Some indices are referencing out of bounds vertices."));
    // The refused record keeps its place as an empty sub-mesh, so the strip is still number 1.
    ASSERT_EQ(mesh.GetSubMeshCount(), 2);
    EXPECT_EQ(mesh.GetSubMesh(0).indexCount, 0u);
    EXPECT_EQ(mesh.GetSubMesh(1).triangleCount, 2u);
}
} // namespace
