// The mesh's vertex-buffer feed: what the stream source points at, which requests upload what
// (counted by the device over the recording GL table), scaled copies, and a mesh with 32-bit
// indices drawn on a real driver (llvmpipe behind the batch player's surfaceless context).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshVertexBuffer.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Tests/Common/GLRecorder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/Common/HeadlessGfx.h"
#include "Tests/Filters/MeshTestSupport.h"

namespace
{
using meshtest::MeshBlob;
using meshtest::MeshHolder;
using meshtest::MeshUser;
using meshtest::ReadBlob;

// Short names for the channel bits; a request for several channels joins them with a bitwise or.
const UInt32 kVertex = kVertexChannelMaskVertex;
const UInt32 kNormal = kVertexChannelMaskNormal;
const UInt32 kColor = kVertexChannelMaskColor;
const UInt32 kUV0 = kVertexChannelMaskTexCoord0;
const UInt32 kUV1 = kVertexChannelMaskTexCoord1;
const UInt32 kTangent = kVertexChannelMaskTangent;

// A quad of four vertices with UVs and two triangles; normals, colours, tangents as asked.
void MakeQuad(Mesh& mesh)
{
    // The vertices have to go first: the UV count is compared with theirs, and the triangle
    // indices must lie below it. A failed assertion leaves just this helper, not the test that
    // called it.
    const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector2f uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const SInt32 triangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh.SetVertices(positions, 4));
    ASSERT_TRUE(mesh.SetUV(uvs, 4));
    ASSERT_TRUE(mesh.SetTriangles(triangles, 6, 0, false));
}

// The global device over the recording GL table, with buffer objects.
class MeshFeedTest : public testing::Test
{
protected:
    // By the time the body runs, the recording GL table is installed and the old capabilities are
    // saved. The capabilities are reset to defaults before the needed ones are switched on, so
    // earlier tests have no influence. The buffer mapping is set after the recording table, as it
    // replaces entries in the table now in use.
    MeshFeedTest() : m_Table(m_GL.Functions()), m_SavedCaps(GetGraphicsCaps())
    {
        meshtest::BuildMeshMessageTables();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps = GraphicsCaps();
        caps.maxTexUnits = 4;
        caps.maxTexCoords = 4;
        caps.hasMultiTexture = true;
        caps.hasVBO = true;
        meshtest::MapBuffersToScratch();
        SetGfxDevice(new GfxDevice());
    }
    // The mesh goes first, while the device that made its buffer still exists. The device is then
    // destroyed with the recording table still in place, because members are destroyed after this
    // body. The log is emptied last, since deleting a mesh can add to it.
    ~MeshFeedTest() override
    {
        m_Mesh.reset();
        DestroyGfxDevice();
        GetGraphicsCaps() = m_SavedCaps;
        meshtest::TakeLog();
    }

    // Uploads so far, as the device counted them: {vertex, index}.
    std::pair<int, int> Uploads()
    {
        const GfxDeviceStats& stats = GetGfxDevice()->GetStats();
        return {stats.Get(GfxDeviceStats::kVertexBufferUploads), stats.Get(GfxDeviceStats::kIndexBufferUploads)};
    }

    // Members are initialised in this order, and the table below is built from the recorder, so
    // the recorder must stay first.
    GLRecorder m_GL;
    ScopedGLFunctions m_Table;
    GraphicsCaps m_SavedCaps;
    // Held by pointer so that the destructor can delete the mesh before the device; the reference
    // below must not be used after that.
    std::unique_ptr<MeshHolder> m_Mesh{new MeshHolder()};
    Mesh& mesh = *m_Mesh->mesh;
};
} // namespace

TEST_F(MeshFeedTest, RequestsUploadOnlyWhatChangedOrWasNewlyWanted)
{
    MakeQuad(mesh);
    const Vector3f normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    ASSERT_TRUE(mesh.SetNormals(normals, 4));
    using Uploaded = std::pair<int, int>;
    // Starts at a value the call has to replace, so a later 0 shows that the result was really
    // written.
    UInt32 missing = 99;

    // A new mesh uploads everything once; the same request again uploads nothing.
    VBO* vbo = mesh.GetVBO(kVertex | kNormal, missing);
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(Uploads(), Uploaded(1, 1));
    EXPECT_EQ(mesh.GetVBO(kVertex | kNormal, missing), vbo);
    EXPECT_EQ(Uploads(), Uploaded(1, 1));

    // Fewer channels: nothing uploaded, and the normals stay in the buffer.
    EXPECT_EQ(mesh.GetVBO(kVertex, missing), vbo);
    EXPECT_EQ(Uploads(), Uploaded(1, 1));
    // A non-zero offset means the normals still have a place in the buffer, although the last
    // request left them out.
    EXPECT_NE(static_cast<ARBVBO*>(vbo)->GetChannelOffset(kVertexChannelNormal), 0);

    // A change, the request that follows it, and the upload totals expected afterwards. The totals
    // run on from the two uploads above, so the steps depend on their order.
    struct Step
    {
        const char* what;
        void (*change)(Mesh&);
        UInt32 wanted;
        Uploaded after;
    };
    // The first step alters the UVs and requests positions alone, and the vertices are still
    // uploaded again. The last step asks for normals, last requested before the loop, and uploads
    // nothing: the refills in between kept them in the buffer.
    const Step steps[] = {
        {"new vertex data re-uploads the vertices only",
         [](Mesh& m) {
             const Vector2f uvs[4] = {};
             m.SetUV(uvs, 4);
         },
         kVertex, {2, 1}},
        {"new indices re-upload the indices only",
         [](Mesh& m) {
             const SInt32 triangles[3] = {0, 1, 2};
             m.SetTriangles(triangles, 3, 0, false);
         },
         kVertex, {2, 2}},
        {"a newly wanted channel re-uploads the vertices", [](Mesh&) {}, kVertex | kUV0, {3, 2}},
        {"then nothing", [](Mesh&) {}, kVertex | kUV0 | kNormal, {3, 2}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change(mesh);
        EXPECT_EQ(mesh.GetVBO(step.wanted, missing), vbo);
        EXPECT_EQ(Uploads(), step.after);
        // A request through the mesh's own buffer clears both flags, which is why repeating it
        // costs nothing.
        EXPECT_FALSE(mesh.AreVerticesDirty() || mesh.AreIndicesDirty());
    }
}

TEST_F(MeshFeedTest, MissingChannelsAreReportedAndTheStreamPointsIntoTheMesh)
{
    MakeQuad(mesh);
    // What is asked for and what the mesh reports it cannot supply.
    struct Case
    {
        UInt32 wanted;
        UInt32 missing;
    };
    // Only positions and the first UV set: the second set is fed from the first.
    const Case cases[] = {
        {kTangent, kTangent},
        {kVertex | kTangent, kTangent},
        {kUV1, 0},
        {kNormal | kColor | kUV0, kNormal | kColor},
        {0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wanted " << c.wanted);
        VertexStreamSource source;
        UInt32 missing = 99;
        mesh.BuildStreamSource(c.wanted, source, missing);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(source.channelData[kVertexChannelVertex], mesh.GetVertices().data()) << "always given";
        // Positions are in the mask even if not requested, and missing channels are left out.
        // Asking for normals, colours and the first UV set gives positions and that UV set.
        EXPECT_EQ(source.GetChannelMask(), kVertex | (c.wanted & ~c.missing));
        // The mesh has no second UV set, so that channel points at the first set's array and is
        // not reported as missing.
        if (c.wanted & kUV1)
        {
            EXPECT_EQ(source.channelData[kVertexChannelTexCoord1], mesh.GetUV().data());
        }
        EXPECT_EQ(source.vertexCount, 4);
        EXPECT_EQ(source.indexCount, 6);
        EXPECT_EQ(source.indexSize, 2);
    }

    // Through the mesh's buffer the mask is the one asked for, not the buffer's.
    UInt32 missing = 0;
    // A missing channel does not prevent the buffer from being returned; it is just reported.
    ASSERT_NE(mesh.GetVBO(kVertex | kTangent, missing), nullptr);
    EXPECT_EQ(missing, kTangent);
    mesh.GetVBO(kVertex, missing);
    EXPECT_EQ(missing, 0u);

    // With a tangent frame and colours: normals and tangents stride over the 28-byte records.
    const Vector3f normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // The fourth float of each tangent is the handedness, set to -1 here so that it stands out
    // from the default of 1.
    const float tangents[16] = {1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1};
    const ColorRGBA32 colors[4] = {};
    ASSERT_TRUE(mesh.SetNormals(normals, 4));
    ASSERT_TRUE(mesh.SetTangents(tangents, 4));
    ASSERT_TRUE(mesh.SetColors32(colors, 4));
    VertexStreamSource source;
    mesh.BuildStreamSource(kAllVertexChannelsMask, source, missing);
    EXPECT_EQ(missing, 0u);
    // A tangent record has the normal at byte 0, the tangent at byte 12 and the handedness at byte
    // 24, 28 bytes in all. Normal and tangent channels point into the same records and differ in
    // their start alone.
    const UInt8* records = reinterpret_cast<const UInt8*>(mesh.GetTangentSpace().data());
    EXPECT_EQ(source.channelData[kVertexChannelNormal], records);
    EXPECT_EQ(source.channelData[kVertexChannelTangent], records + 12);
    EXPECT_EQ(source.channelStride[kVertexChannelNormal], 28);
    EXPECT_EQ(source.channelStride[kVertexChannelTangent], 28);
    EXPECT_EQ(source.channelStride[kVertexChannelColor], 4);
    // Three floats past the tangent's start is byte 24 of the record, so a reader that takes four
    // components gets the handedness as the last one.
    EXPECT_EQ(static_cast<const float*>(source.channelData[kVertexChannelTangent])[3], -1.0f) << "handedness";
}

TEST_F(MeshFeedTest, AMeshWithoutIndicesHasNoBufferAndForeignUploadsLeaveTheMeshAlone)
{
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(mesh.SetVertices(positions, 3));
    UInt32 missing = 0;
    // Positions alone are not enough: without indices there is nothing to draw, so no buffer is
    // returned.
    EXPECT_EQ(mesh.GetVBO(kVertex, missing), nullptr);
    // Released when the test body ends, before the fixture destroys the device that created it.
    std::unique_ptr<VBO> foreign(GetGfxDevice()->CreateVBO());
    EXPECT_FALSE(mesh.UploadToVBO(kVertex, missing, *foreign));
    EXPECT_EQ(Uploads(), std::make_pair(0, 0));

    MakeQuad(mesh);
    EXPECT_TRUE(mesh.UploadToVBO(kVertex | kNormal, missing, *foreign));
    EXPECT_EQ(missing, kNormal);
    EXPECT_EQ(Uploads(), std::make_pair(1, 1));
    // Filling a buffer that is not the mesh's own leaves the dirty flags set, so the mesh's own
    // buffer will still be filled when it is requested.
    EXPECT_TRUE(mesh.AreVerticesDirty() && mesh.AreIndicesDirty());
}

TEST_F(MeshFeedTest, ThirtyTwoBitIndicesAreFedAndDrawnAtTheirSize)
{
    MeshBlob blob;
    // A new mesh uses 16-bit indices, so the 32-bit form is brought in by reading a stored mesh.
    blob.use16BitIndices = 0;
    ByteBuilder indices;
    for (UInt32 v : {0u, 1u, 2u})
        indices.U32(v);
    blob.indexBytes = indices.bytes;
    // One sub-mesh: starting at byte 0, three indices, not a strip, one triangle.
    blob.subMeshes = {{0, 3, 0, 1}};
    blob.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ReadBlob(mesh, blob.Build(false), false);
    ASSERT_FALSE(mesh.Uses16BitIndices());

    Lumacraft::ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kBindTargetVertex);
    channels.Bind(kVertexChannelColor, kBindTargetColor);
    // Leaves just the calls of the draw below in the recording.
    m_GL.Clear();
    // The mesh has a single sub-mesh, so 5 is past the end; the draw still goes out with that
    // sub-mesh's three indices.
    EXPECT_TRUE(DrawMeshSubMeshVBO(mesh, channels, 5));
    const std::vector<std::string> calls = m_GL.Calls();
    ASSERT_FALSE(calls.empty());
    // With an index buffer bound, GL takes the last argument as a byte offset into the buffer and
    // not as an address.
    EXPECT_EQ(calls.back(), GLCallText("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, (const void*)8));
    EXPECT_EQ(m_GL.CountOf("glColor4f"), 1) << "the missing colour draws white";
}

// Meshes made with the same data share one buffer: the first request fills it, a sharer that
// wants more channels refills it for all, and a sharer whose data change leaves it for a buffer
// of its own.
TEST_F(MeshFeedTest, MeshesSharingABufferFillItOnceAndAChangedOneLeavesIt)
{
    MakeQuad(mesh);
    Matrix4x4f half;
    half.SetScale(Vector3f(0.5f, 0.5f, 0.5f));
    MeshHolder first, second;
    // Both copies come from the same source and matrix, so one buffer can serve them both.
    Mesh::CopyScaled(mesh, half, *first.mesh);
    Mesh::CopyScaled(mesh, half, *second.mesh);
    auto buffer = std::make_shared<SharedVertexBuffer>();
    first->ShareVertexBuffer(buffer);
    second->ShareVertexBuffer(buffer);
    using Uploaded = std::pair<int, int>;
    // Later counts are taken as differences from here, so the expected numbers cover just the two
    // sharers.
    const Uploaded before = Uploads();
    auto uploadedSince = [&] { return Uploaded(Uploads().first - before.first, Uploads().second - before.second); };
    UInt32 missing = 0;

    VBO* shared = first->GetVBO(kVertex, missing);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second->GetVBO(kVertex, missing), shared);
    EXPECT_EQ(uploadedSince(), Uploaded(1, 1));
    // The second mesh asks for UVs that the shared buffer lacks, so the vertices go up once more.
    // The normals do not exist in the source quad and are reported as missing.
    EXPECT_EQ(second->GetVBO(kVertex | kUV0 | kNormal, missing), shared);
    EXPECT_EQ(missing, kNormal);
    // The first mesh finds the UVs already there, thanks to the other mesh's request, and uploads
    // nothing.
    EXPECT_EQ(first->GetVBO(kVertex | kUV0, missing), shared);
    EXPECT_EQ(uploadedSince(), Uploaded(2, 1));
    EXPECT_NE(static_cast<ARBVBO*>(shared)->GetChannelOffset(kVertexChannelTexCoord0), 0);

    const UInt64 serial = second->GetContentSerial();
    const Vector2f uvs[4] = {};
    ASSERT_TRUE(second->SetUV(uvs, 4));
    EXPECT_NE(second->GetContentSerial(), serial);
    // The setter alone ends the sharing, before a buffer is requested again. Otherwise the next
    // upload would overwrite data the first mesh still draws.
    EXPECT_FALSE(second->SharesVertexBuffer());
    VBO* own = second->GetVBO(kVertex, missing);
    EXPECT_NE(own, shared);
    // The new private buffer starts empty, so it costs one vertex upload and one index upload.
    EXPECT_EQ(uploadedSince(), Uploaded(3, 2));
    // The shared buffer was not touched by the split and serves the first mesh without a refill.
    EXPECT_EQ(first->GetVBO(kVertex | kUV0, missing), shared);
    EXPECT_EQ(uploadedSince(), Uploaded(3, 2));
    EXPECT_NE(first->GetContentSerial(), second->GetContentSerial());
}

TEST_F(MeshFeedTest, ScaledCopyScalesPositionsAndKeepsNormalsUnitAndBoundsUnchanged)
{
    MakeQuad(mesh);
    // Two normals are deliberately not of unit length and one is zero, to cover both rescaling and
    // the case where there is no length to divide by.
    const Vector3f normals[4] = {{1, 1, 0}, {1, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    const float tangents[16] = {1, 0, 0, -1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    ASSERT_TRUE(mesh.SetNormals(normals, 4));
    ASSERT_TRUE(mesh.SetTangents(tangents, 4));
    mesh.SetBounds(AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)));

    MeshHolder copy;
    MeshUser* user = new MeshUser("copy");
    copy->AddUser(user->node);
    // Clearing the flags and the log here ties the later checks to CopyScaled alone.
    copy->ClearDirtyFlags();
    meshtest::TakeLog();
    Matrix4x4f matrix(Matrix4x4f::kIdentity);
    matrix.SetScale(Vector3f(2, 1, 1));
    matrix.SetPosition(Vector3f(0, 0, 5));
    Mesh::CopyScaled(mesh, matrix, *copy.mesh);

    ASSERT_EQ(copy->GetVertexCount(), 4);
    // (1, 1, 0) is doubled along x and moved by 5 along z.
    EXPECT_EQ(copy->GetVertices()[2], Vector3f(2, 1, 5));
    const std::vector<Tangent>& frames = copy->GetTangentSpace();
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(Magnitude(frames[(size_t)i].normal), 1.0f, 1e-5f) << i;
    // (1, 1, 0) under the inverse transpose of a stretch along x leans towards y.
    EXPECT_NEAR(frames[0].normal.x, 0.5f / std::sqrt(1.25f), 1e-5f);
    // The inverse transpose halves x, turning (1, 1, 0) into (0.5, 1, 0), whose length is the
    // square root of 1.25. For a zero normal, dividing by the length would give no usable number,
    // so it has to be left as it is.
    EXPECT_EQ(frames[3].normal, Vector3f(0, 0, 0)) << "a zero normal stays zero";
    EXPECT_EQ(frames[0].handedness, -1.0f);
    // The bounds are copied as they are, although the positions were stretched and moved.
    EXPECT_EQ(copy->GetBounds(), mesh.GetBounds());
    EXPECT_EQ(copy->GetUV(), mesh.GetUV());
    EXPECT_EQ(copy->GetIndexBuffer(), mesh.GetIndexBuffer());
    EXPECT_TRUE(copy->AreVerticesDirty() && copy->AreIndicesDirty());
    // One general message and no bounds message, in line with the bounds being copied without a
    // notification of their own.
    EXPECT_EQ(meshtest::TakeLog(), std::vector<std::string>{"copy:OnDidModifyMesh"});
    // This user is not owned by the fixture. The copy is deleted later, at the end of the scope,
    // and would notify users still linked, so the user leaves the list before it is deleted.
    user->node.Unlink();
    UnpersistAndDeleteObject(user);
}

namespace
{
// The batch player's surfaceless context and its device.
class MeshFeedGLTest : public testing::Test
{
protected:
    // The context and device are started once and shared by the tests of this suite.
    static void SetUpTestSuite() { StartHeadlessGfxDevice(); }
    static void TearDownTestSuite()
    {
        StopHeadlessGfxDevice();
        SetGLContextBatchMode(false);
    }

    // The device is shared, so the state a draw depends on is set again for each test. Depth test,
    // blending and culling are off, so a quad's colours reach the screen whatever its winding.
    // With identity matrices, vertex positions are clip coordinates, and -1..1 maps to pixels
    // 0..64.
    void SetUp() override
    {
        GfxDevice* device = GetGfxDevice();
        // A fatal failure here makes the test framework skip the test body, which could not run
        // without a device.
        ASSERT_NE(device, nullptr);
        device->InvalidateState();
        device->DisableAllTexturesAndPrograms();
        device->SetViewport(0, 0, 64, 64);
        device->SetDepthState(kFuncDisabled, kDepthWriteOff);
        device->SetBlendFunc(kBlendOne, kBlendZero);
        device->SetCullMode(kCullOff);
        gGL.glMatrixMode(GL_PROJECTION);
        gGL.glLoadIdentity();
        gGL.glMatrixMode(GL_MODELVIEW);
        gGL.glLoadIdentity();
        // Black marks pixels that nothing has drawn to.
        const float black[4] = {0, 0, 0, 1};
        device->Clear(true, true, black, 1.0f);
    }

    // Returns red, green and blue and drops alpha. GL counts y from the bottom of the screen.
    static std::vector<int> Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        gGL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
};
} // namespace

TEST_F(MeshFeedGLTest, AMeshWithThirtyTwoBitIndicesDrawsThroughItsBuffer)
{
    // Two quads in clip space, one red and one green, as a stored mesh with 32-bit indices.
    // Read as 16-bit, the index list would make degenerate triangles and leave the screen black.
    MeshBlob blob;
    blob.use16BitIndices = 0;
    // The first quad covers the lower left quarter, pixels 0 to 31 on both axes, and the second
    // the upper right, pixels 32 to 63.
    blob.vertices = {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    blob.colors = {{{255, 0, 0, 255}}, {{255, 0, 0, 255}}, {{255, 0, 0, 255}}, {{255, 0, 0, 255}},
                   {{0, 255, 0, 255}}, {{0, 255, 0, 255}}, {{0, 255, 0, 255}}, {{0, 255, 0, 255}}};
    ByteBuilder indices;
    for (UInt32 v : {0u, 1u, 2u, 0u, 2u, 3u, 4u, 5u, 6u, 4u, 6u, 7u})
        indices.U32(v);
    blob.indexBytes = indices.bytes;
    // The first six indices take 24 bytes at 4 bytes each, so the second sub-mesh starts at byte
    // 24. Its indices, 4 to 7, count from the start of the whole vertex array.
    blob.subMeshes = {{0, 6, 0, 2}, {24, 6, 0, 2}};
    MeshHolder held;
    Mesh& mesh = *held.mesh;
    ReadBlob(mesh, blob.Build(false), false);
    ASSERT_FALSE(mesh.Uses16BitIndices());
    ASSERT_EQ(mesh.GetColors().size(), 8u);

    Lumacraft::ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kBindTargetVertex);
    channels.Bind(kVertexChannelColor, kBindTargetColor);
    ASSERT_TRUE(DrawMeshSubMeshVBO(mesh, channels, 0));
    // Pixel (16, 16) is the middle of the red quad and (48, 48) the middle of the green one.
    EXPECT_EQ(Pixel(16, 16), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(48, 48), (std::vector<int>{0, 0, 0})) << "second sub-mesh not drawn yet";
    ASSERT_TRUE(DrawMeshSubMeshVBO(mesh, channels, 1));
    EXPECT_EQ(Pixel(48, 48), (std::vector<int>{0, 255, 0}));
    // The lower right quarter belongs to neither quad and must stay black after both draws.
    EXPECT_EQ(Pixel(48, 16), (std::vector<int>{0, 0, 0}));
    UInt32 missing = 0;
    // Confirms that the mesh was given a real buffer object and not another kind of vertex buffer.
    EXPECT_NE(dynamic_cast<ARBVBO*>(mesh.GetVBO(kVertex, missing)), nullptr);
}
