// Vertex buffers over the recording GL table: interleaving, the upload, bind and draw calls of a
// buffer-object buffer, and the dynamic buffer's chunks.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
// Checks, against a recording GL table, how vertex channels are interleaved, uploaded, bound and
// drawn. ChannelArrays supplies source data and a plain reference interleaving, VertexBufferTest
// replaces some GL entries so that mapped memory and pointer offsets can be inspected, and
// DynamicBufferTest builds on it for chunks. A test typically uploads, clears or takes the
// recording, draws, and compares the calls. The binding and client-array caches, the mapped memory
// and the map-failure flag are shared state, which the fixture resets before a test.
const int kSizes[6] = {12, 12, 4, 8, 8, 16};
// Buffers are sized with a null data pointer and filled through a map afterwards, so this is the
// data argument expected in the glBufferDataARB calls.
const void* const kNoData = nullptr;

// Source channels with distinct bytes everywhere, each in an array of its own with its own
// stride, so a byte copied from the wrong place shows.
struct ChannelArrays
{
    std::vector<UInt8> data[6];
    // The source points into the vectors above. A copy of this struct would still point into the
    // original's vectors, while a move takes the vectors' memory along and keeps the pointers
    // good.
    VertexStreamSource source;

    ChannelArrays(UInt32 mask, int vertexCount, const int strides[6] = nullptr)
    {
        source.vertexCount = vertexCount;
        for (int c = 0; c < 6; c++)
        {
            if ((mask & (1u << c)) == 0)
                continue;
            // A missing or zero stride means tightly packed, so the element size from kSizes is
            // used: 12 bytes each for position and normal, 4 for colour, 8 for each texture
            // coordinate set and 16 for the tangent.
            const int stride = strides != nullptr && strides[c] != 0 ? strides[c] : kSizes[c];
            // The extra byte keeps the vector non-empty, and its data pointer non-null, even with
            // no vertices.
            data[c].resize(static_cast<size_t>(stride) * vertexCount + 1);
            // Neighbouring bytes differ by 7 and channels by 31. Byte 3 of channel 2 is 21 + 62 +
            // 1 = 84; larger values wrap at 256.
            for (size_t i = 0; i < data[c].size(); i++)
                data[c][i] = static_cast<UInt8>(i * 7 + c * 31 + 1);
            source.channelData[c] = data[c].data();
            // The stride is passed on as given, so zero reaches the tested code and its own
            // handling of packed arrays is covered too.
            source.channelStride[c] = static_cast<UInt16>(strides != nullptr ? strides[c] : 0);
        }
    }

    // What interleaving must give, written the plain way.
    std::vector<UInt8> Interleaved() const
    {
        std::vector<UInt8> out;
        for (int i = 0; i < source.vertexCount; i++)
            for (int c = 0; c < 6; c++)
            {
                if (source.channelData[c] == nullptr)
                    continue;
                const int stride = source.channelStride[c] != 0 ? source.channelStride[c] : kSizes[c];
                // The source steps by its stride but only kSizes[c] bytes are taken. With a normal
                // stride of 28, vertex 2 is read from bytes 56 to 67 and the 16 bytes after it are
                // skipped.
                const UInt8* element = data[c].data() + static_cast<size_t>(i) * stride;
                out.insert(out.end(), element, element + kSizes[c]);
            }
        return out;
    }
};

std::vector<UInt16> ShortIndices(int count, int vertexCount)
{
    std::vector<UInt16> indices(static_cast<size_t>(count));
    // The remainder keeps the indices valid for the mesh: 300 indices over 100 vertices run
    // through 0 to 99 three times. vertexCount must not be zero.
    for (int i = 0; i < count; i++)
        indices[static_cast<size_t>(i)] = static_cast<UInt16>(i % vertexCount);
    return indices;
}

// The recording table hands out this memory when a buffer is mapped, and can be told to fail.
std::vector<UInt8> gMapped;
// Only mapping fails; creating and sizing buffers go on as usual. It is a global, so a test that
// sets it must clear it before it maps again.
bool gMapFails = false;

void* MapBuffer(GLenum target, GLenum access)
{
    GLRecorder::Active().Record(GLCallText("glMapBufferARB", target, access));
    // Vertex and index buffers get the same memory, so a later upload overwrites an earlier one.
    // Contents must be checked before the next map, and gMapped must be large enough for the
    // biggest upload.
    return gMapFails ? nullptr : gMapped.data();
}

GLboolean UnmapBuffer(GLenum target)
{
    GLRecorder::Active().Record(GLCallText("glUnmapBufferARB", target));
    // In GL a true result means that the contents survived the mapping, so a lost store on unmap
    // is not simulated.
    return GL_TRUE;
}

GLsizeiptr AsOffset(const void* pointer)
{
    // Turns the pointer argument into a number, so the text of a call shows the exact value.
    // Client-memory tests use it for real addresses as well.
    return static_cast<GLsizeiptr>(reinterpret_cast<uintptr_t>(pointer));
}

// Pointers into buffer objects are byte offsets: recorded as numbers.
void VertexPointer(GLint n, GLenum type, GLsizei stride, const void* p)
{
    GLRecorder::Active().Record(GLCallText("glVertexPointer", n, type, stride, AsOffset(p)));
}
void NormalPointer(GLenum type, GLsizei stride, const void* p)
{
    GLRecorder::Active().Record(GLCallText("glNormalPointer", type, stride, AsOffset(p)));
}
void ColorPointer(GLint n, GLenum type, GLsizei stride, const void* p)
{
    GLRecorder::Active().Record(GLCallText("glColorPointer", n, type, stride, AsOffset(p)));
}
void TexCoordPointer(GLint n, GLenum type, GLsizei stride, const void* p)
{
    GLRecorder::Active().Record(GLCallText("glTexCoordPointer", n, type, stride, AsOffset(p)));
}
void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* p)
{
    // For an index buffer this is the byte offset of the first index. For client memory it is the
    // address of that index.
    GLRecorder::Active().Record(GLCallText("glDrawElements", mode, count, type, AsOffset(p)));
}

class VertexBufferTest : public RecordingDeviceTest
{
protected:
    VertexBufferTest()
    {
        // 64 KB is ample for the usual 3232-byte mesh; tests with more vertices must enlarge it
        // first. The fill value shows which bytes an upload left untouched.
        gMapped.assign(1 << 16, 0xEE);
        gMapFails = false;
        gGL.glMapBufferARB = &MapBuffer;
        gGL.glUnmapBufferARB = &UnmapBuffer;
        gGL.glVertexPointer = &VertexPointer;
        gGL.glNormalPointer = &NormalPointer;
        gGL.glColorPointer = &ColorPointer;
        gGL.glTexCoordPointer = &TexCoordPointer;
        gGL.glDrawElements = &DrawElements;
        // Nothing bound, nothing known about the arrays: as after a context switch.
        UnbindVertexBuffers();
        // Bindings and arrays are cached separately, so both have to be forgotten for a first draw
        // to send everything.
        InvalidateVertexArrays();
        m_GL.Clear();
    }

    static Lumacraft::ChannelAssigns PositionNormalUV()
    {
        Lumacraft::ChannelAssigns channels;
        channels.Bind(0, kBindTargetVertex);
        channels.Bind(1, kBindTargetNormal);
        channels.Bind(3, kBindTargetTexCoord0);
        return channels;
    }

public:
    // Mask 11 (position, normal, first texture coordinate), 100 vertices, 300 16-bit indices.
    ChannelArrays m_Mesh{11, 100};
    // Public because the lambdas in BadUploadsAndRangesDrawNothing reach these members through a
    // VertexBufferTest reference, and a derived test class may not use protected members that way.
    std::vector<UInt16> m_Indices = ShortIndices(300, 100);

    void UploadMesh(VBO& vbo)
    {
        // Set at every upload, because a test may have replaced m_Mesh or m_Indices since. The
        // source only borrows the index memory.
        m_Mesh.source.indexData = m_Indices.data();
        m_Mesh.source.indexCount = 300;
        vbo.UpdateVertexData(m_Mesh.source);
        vbo.UpdateIndexData(m_Mesh.source);
    }
};
} // namespace

TEST(VertexChannels, EveryChannelSetInterleavesLikeThePlainCopy)
{
    // All 63 sets, tightly packed and with strides wider than the elements (the normal
    // interleaved with 16 other bytes, as a mesh's own arrays may be).
    const int wide[6] = {20, 28, 8, 12, 16, 24};
    // Masks 1 to 63 cover every non-empty choice of the six channels, and each is tried with both
    // layouts.
    for (UInt32 mask = 1; mask < 64; mask++)
        for (const int* strides : {static_cast<const int*>(nullptr), wide})
        {
            SCOPED_TRACE(testing::Message() << "mask " << mask << (strides ? " wide" : " packed"));
            ChannelArrays arrays(mask, 300, strides);
            const std::vector<UInt8> want = arrays.Interleaved();
            // The eight extra bytes hold a marker, so a write past the last vertex changes
            // out[want.size()] without leaving the vector.
            std::vector<UInt8> out(want.size() + 8, 0xEE);
            // The function returns the interleaved stride. For mask 11 that is 12 + 12 + 8 = 32,
            // so 300 vertices give 9600 bytes.
            const int stride = InterleaveVertexChannels(arrays.source, out.data());
            EXPECT_EQ(static_cast<size_t>(stride) * 300, want.size());
            EXPECT_EQ(static_cast<SInt64>(want.size()), GetVertexDataSize(arrays.source));
            EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
            EXPECT_EQ(out[want.size()], 0xEE) << "wrote past the vertices";
        }
}

TEST(VertexChannels, NoChannelOrANegativeCountWritesNothing)
{
    UInt8 out[4] = {1, 2, 3, 4};
    VertexStreamSource empty;
    // Ten vertices without a channel have a stride of zero, so there is nothing to write.
    empty.vertexCount = 10;
    EXPECT_EQ(InterleaveVertexChannels(empty, out), 0);
    // Built with one vertex and changed afterwards, because the constructor sizes its arrays from
    // the count.
    ChannelArrays negative(1, 1);
    negative.source.vertexCount = -5;
    EXPECT_EQ(InterleaveVertexChannels(negative.source, out), 0);
    // A negative count is reported as -1, which sets it apart from an empty size of zero.
    EXPECT_EQ(GetVertexDataSize(negative.source), -1);
    EXPECT_EQ(out[0], 1);
    // A size past 32 bits is computed as such, not wrapped.
    ChannelArrays all(63, 1);
    // Only the size is computed, so the huge count touches no memory. The six channels add up to
    // 60 bytes, and 60 x 2147483647 is 128849018820.
    all.source.vertexCount = 0x7fffffff;
    EXPECT_EQ(GetVertexDataSize(all.source), 60LL * 0x7fffffff);
}

TEST(VertexChannels, ChannelAssignmentsTakeOnlyAllowedPairs)
{
    Lumacraft::ChannelAssigns channels;
    EXPECT_FALSE(channels.Bind(0, kBindTargetNormal));
    EXPECT_TRUE(channels.Bind(5, 7));
    EXPECT_TRUE(channels.Bind(1, kBindTargetAttrib0));
    EXPECT_FALSE(channels.Bind(2, kBindTargetTexCoord0));
    EXPECT_FALSE(channels.Bind(-1, kBindTargetAttrib0));
    // A target has one source, so this replaces channel 5, which was bound to target 7 above.
    EXPECT_TRUE(channels.Bind(3, 7));
    EXPECT_EQ(channels.GetSourceForTarget(7), 3);
    EXPECT_EQ(channels.GetTargetMask(), (1u << 7) | (1u << kBindTargetAttrib0));
    // Channel 5 stays in the source mask although it feeds no target any more. The mask gathers
    // every channel bound so far, and the Unbind below does not shrink it either.
    EXPECT_EQ(channels.GetSourceMask(), (1u << 5) | (1u << 1) | (1u << 3));
    channels.Unbind(7);
    EXPECT_EQ(channels.GetTargetMask(), 1u << kBindTargetAttrib0);
    EXPECT_EQ(channels.GetSourceMask(), (1u << 5) | (1u << 1) | (1u << 3));
}

TEST_F(VertexBufferTest, UploadBindAndDrawCallsInOrder)
{
    std::unique_ptr<VBO> buffer(Device().CreateVBO());
    ARBVBO& vbo = static_cast<ARBVBO&>(*buffer);
    UploadMesh(vbo);
    // Both uploads follow the same order: create the name, bind it, size the store without data,
    // map, unmap. Vertices come first and therefore get name 1, indices name 2.
    EXPECT_EQ(TakeCalls(),
              (CallList{
                  GLCallText("glGenBuffersARB", 1),
                  GLCallText("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 1u),
                  GLCallText("glBufferDataARB", GL_ARRAY_BUFFER_ARB, 3232L, kNoData, GL_STATIC_DRAW_ARB),
                  GLCallText("glMapBufferARB", GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB),
                  GLCallText("glUnmapBufferARB", GL_ARRAY_BUFFER_ARB),
                  GLCallText("glGenBuffersARB", 1),
                  GLCallText("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 2u),
                  GLCallText("glBufferDataARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 608L, kNoData, GL_STATIC_DRAW_ARB),
                  GLCallText("glMapBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB),
                  GLCallText("glUnmapBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB),
              }));
    // Vertices start at byte 32, so the normal is at 44 and the texture coordinate at 56. As no
    // channel can start at 0, that value marks an absent one.
    const int offsets[6] = {32, 44, 0, 56, 0, 0};
    for (int c = 0; c < 6; c++)
    {
        EXPECT_EQ(vbo.GetChannelOffset(c), offsets[c]) << c;
        EXPECT_EQ(vbo.GetChannelStride(c), offsets[c] != 0 ? 32 : 0) << c;
    }
    EXPECT_EQ(vbo.GetIndexOffset(), 8);
    // The index data went in from byte 8, unchanged.
    EXPECT_EQ(memcmp(gMapped.data() + 8, m_Indices.data(), 600), 0);

    GfxDeviceStats& stats = Device().GetStats();
    EXPECT_EQ(stats.Get(GfxDeviceStats::kVertexBufferUploads), 1);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kVertexBufferUploadBytes), 3232);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kIndexBufferUploadBytes), 608);

    // The pass wants colours the mesh lacks: white. Both buffers are still bound from the upload.
    vbo.DrawVBO(PositionNormalUV(), 0, 300, false, 100, 100, kVertexChannelMaskColor);
    // Unit 0 was chosen for the coordinate pointer and is still current, so its array is enabled
    // without choosing it again. The draw starts at byte 8, where the indices begin.
    EXPECT_EQ(TakeCalls(), (CallList{
                               GLCallText("glColor4f", 1.f, 1.f, 1.f, 1.f),
                               GLCallText("glVertexPointer", 3, GL_FLOAT, 32, 32L),
                               GLCallText("glNormalPointer", GL_FLOAT, 32, 44L),
                               GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB),
                               GLCallText("glTexCoordPointer", 2, GL_FLOAT, 32, 56L),
                               GLCallText("glDisableClientState", GL_COLOR_ARRAY),
                               GLCallText("glEnableClientState", GL_VERTEX_ARRAY),
                               GLCallText("glEnableClientState", GL_NORMAL_ARRAY),
                               GLCallText("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
                               GLCallText("glDrawElements", GL_TRIANGLES, 300, GL_UNSIGNED_SHORT, 8L),
                           }));
    EXPECT_EQ(stats.Get(GfxDeviceStats::kDrawCalls), 1);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kPrimitives), 100);
    EXPECT_EQ(stats.Get(GfxDeviceStats::kVertices), 100);

    // After the bindings were dropped the next draw binds both buffers again, once; the arrays
    // still point into the same buffer at the same offsets, so no pointer is sent again.
    UnbindVertexBuffers();
    m_GL.Clear();
    // The start of 12 bytes is relative to the indices. Behind the 8 leading bytes it becomes
    // offset 20.
    vbo.DrawVBO(PositionNormalUV(), 12, 6, true, 4, 100, 0);
    EXPECT_EQ(m_GL.CountOf("glBindBufferARB"), 2);
    EXPECT_EQ(m_GL.CountOf("glEnableClientState") + m_GL.CountOf("glDisableClientState"), 0);
    EXPECT_EQ(m_GL.CountOf("glVertexPointer") + m_GL.CountOf("glNormalPointer") + m_GL.CountOf("glTexCoordPointer"), 0);
    EXPECT_EQ(Recorded().back(), GLCallText("glDrawElements", GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, 20L));

    // A forgotten device state (a context switch) forgets the bindings and the arrays too.
    Device().InvalidateState();
    m_GL.Clear();
    vbo.DrawVBO(PositionNormalUV(), 0, 3, false, 1, 100, 0);
    // Unlike the plain unbinding above, this also costs three enables and three pointer calls, one
    // for each array of the pass.
    EXPECT_EQ(m_GL.CountOf("glBindBufferARB"), 2);
    EXPECT_EQ(m_GL.CountOf("glEnableClientState"), 3);
    EXPECT_EQ(m_GL.CountOf("glVertexPointer") + m_GL.CountOf("glNormalPointer") + m_GL.CountOf("glTexCoordPointer"), 3);
}

TEST_F(VertexBufferTest, InterleavedVerticesGoInFromByte32)
{
    std::unique_ptr<VBO> vbo(Device().CreateVBO());
    vbo->UpdateVertexData(m_Mesh.source);
    const std::vector<UInt8> want = m_Mesh.Interleaved();
    // Only vertices are uploaded in this test, because an index upload would overwrite them from
    // byte 8 on.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), gMapped.begin() + 32));
    EXPECT_EQ(gMapped[0], 0xEE) << "the first 32 bytes are never written";
    EXPECT_EQ(gMapped[31], 0xEE);
}

TEST_F(VertexBufferTest, UsageFollowsTheHintAndWhetherTheBufferExists)
{
    struct Case
    {
        SInt32 hint;
        GLenum first, later;
    };
    // Hint 0 starts static and turns dynamic once the buffer is filled again, hint 1 is dynamic
    // from the start, and hint 2 stays static.
    const Case cases[] = {{0, GL_STATIC_DRAW_ARB, GL_DYNAMIC_DRAW_ARB},
                          {1, GL_DYNAMIC_DRAW_ARB, GL_DYNAMIC_DRAW_ARB},
                          {2, GL_STATIC_DRAW_ARB, GL_STATIC_DRAW_ARB}};
    for (const Case& c : cases)
    {
        // The first upload is special, so every hint needs a buffer that has not been filled yet.
        std::unique_ptr<VBO> vbo(Device().CreateVBO());
        vbo->SetUsageHint(c.hint);
        m_Mesh.source.indexData = m_Indices.data();
        m_Mesh.source.indexCount = 300;
        for (int upload = 0; upload < 3; upload++)
        {
            SCOPED_TRACE(testing::Message() << "hint " << c.hint << ", upload " << upload);
            m_GL.Clear();
            vbo->UpdateVertexData(m_Mesh.source);
            vbo->UpdateIndexData(m_Mesh.source);
            const CallList calls = TakeCalls();
            const GLenum vertexUsage = upload == 0 ? c.first : c.later;
            // The hint does not reach the index buffer: its first upload is static and later ones
            // are dynamic under each of the three hints.
            const GLenum indexUsage = upload == 0 ? GL_STATIC_DRAW_ARB : GL_DYNAMIC_DRAW_ARB;
            auto has = [&](const std::string& call)
            { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
            EXPECT_TRUE(has(GLCallText("glBufferDataARB", GL_ARRAY_BUFFER_ARB, 3232L, kNoData, vertexUsage)));
            EXPECT_TRUE(has(GLCallText("glBufferDataARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 608L, kNoData, indexUsage)));
        }
    }
}

TEST_F(VertexBufferTest, ThirtyTwoBitIndicesAreDrawnAsThirtyTwoBit)
{
    ChannelArrays mesh(1, 70000);
    // 65536 becomes 0 and 69999 becomes 4463 when cut to 16 bits, so a wrong index width would
    // show in the stored bytes.
    std::vector<UInt32> indices = {69999, 0, 65536, 65536, 1, 69999};
    mesh.source.indexData = indices.data();
    mesh.source.indexSize = 4;
    mesh.source.indexCount = 6;
    std::unique_ptr<VBO> buffer(Device().CreateVBO());
    ARBVBO& vbo = static_cast<ARBVBO&>(*buffer);
    // Indices may go in before the vertices: they are accepted here although the buffer holds none
    // yet, since the source already says 70000.
    vbo.UpdateIndexData(mesh.source);
    EXPECT_EQ(vbo.GetIndexBufferSize(), 8 + 24);
    EXPECT_EQ(memcmp(gMapped.data() + 8, indices.data(), 24), 0);
    // The vertex upload needs 32 + 840000 bytes, far more than the default memory. Growing it has
    // to come before the upload, and after the index bytes have been checked.
    gMapped.assign(70000 * 12 + 64, 0);
    vbo.UpdateVertexData(mesh.source);
    m_GL.Clear();
    Lumacraft::ChannelAssigns channels;
    channels.Bind(0, kBindTargetVertex);
    vbo.DrawVBO(channels, 12, 3, false, 1, 70000, 0);
    // Byte 12 is index 3 at 4 bytes each. With the 8 leading bytes the offset is 20.
    EXPECT_EQ(Recorded().back(), GLCallText("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, 20L));
}

// Each fault leaves a buffer that draws nothing instead of drawing stale or foreign memory.
TEST_F(VertexBufferTest, BadUploadsAndRangesDrawNothing)
{
    struct Case
    {
        const char* name;
        // Runs on a buffer that was uploaded correctly, so a case only has to do the one thing
        // that should make it undrawable. It gets the fixture to change the mesh or the indices.
        std::function<void(ARBVBO&, VertexBufferTest&)> spoil;
        const char* message; // logged, or null
    };
    const Case cases[] = {
        {"vertex map fails",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             // The earlier upload had succeeded. The failed one must also drop its vertex count
             // and channel offsets, or a draw would go on using the old layout.
             gMapFails = true;
             vbo.UpdateVertexData(t.m_Mesh.source);
             EXPECT_EQ(vbo.GetVertexCount(), 0);
             EXPECT_EQ(vbo.GetChannelOffset(0), 0);
             EXPECT_TRUE(vbo.IsVertexBufferLost());
         },
         nullptr},
        {"index map fails",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             gMapFails = true;
             vbo.UpdateIndexData(t.m_Mesh.source);
             EXPECT_EQ(vbo.GetIndexOffset(), 0);
         },
         nullptr},
        {"lending fails",
         [](ARBVBO& vbo, VertexBufferTest&)
         {
             // Lending sizes the store anew before mapping it, so a failed map loses the old
             // vertices too and the buffer counts as lost.
             gMapFails = true;
             VertexStreamSource out;
             EXPECT_FALSE(vbo.MapVertexStream(out));
             EXPECT_FALSE(vbo.IsStreamMapped());
             EXPECT_TRUE(vbo.IsVertexBufferLost());
         },
         nullptr},
        {"index beyond the vertices",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             // The mesh has vertices 0 to 99, so 100 is the smallest index that is out of range.
             t.m_Indices[7] = 100;
             vbo.UpdateIndexData(t.m_Mesh.source);
         },
         "Mesh index 100 is out of range of its 100 vertices"},
        {"index size neither 2 nor 4",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             t.m_Mesh.source.indexSize = 3;
             vbo.UpdateIndexData(t.m_Mesh.source);
         },
         "cannot be uploaded"},
        {"fewer vertices uploaded later",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             // The indices were valid for 100 vertices and are not uploaded again. The clash
             // arises only because the new vertex data is shorter.
             t.m_Mesh.source.vertexCount = 50;
             vbo.UpdateVertexData(t.m_Mesh.source);
         },
         "The mesh's indices reach vertex 99 of only 50 uploaded"},
        {"vertex data past 32 bits",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             // The arrays still hold 100 vertices, so the size must be refused before a single
             // vertex is read.
             t.m_Mesh.source.vertexCount = 0x7fffffff;
             vbo.UpdateVertexData(t.m_Mesh.source);
         },
         "does not fit a vertex buffer"},
        {"no index data",
         [](ARBVBO& vbo, VertexBufferTest& t)
         {
             t.m_Mesh.source.indexData = nullptr;
             vbo.UpdateIndexData(t.m_Mesh.source);
             EXPECT_EQ(vbo.GetIndexBufferSize(), 8);
         },
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Earlier cases may have changed the mesh or its indices. Move assignment hands over the
        // vectors' memory, so the pointers inside source stay valid.
        m_Mesh = ChannelArrays(11, 100);
        m_Indices = ShortIndices(300, 100);
        gMapFails = false;
        std::unique_ptr<VBO> buffer(Device().CreateVBO());
        ARBVBO& vbo = static_cast<ARBVBO&>(*buffer);
        UploadMesh(vbo);
        // Starts after the correct upload, so it catches only what the fault and the draw log.
        LogCapture log;
        c.spoil(vbo, *this);
        // Mapping works again before the draw, so only the state the fault left behind can prevent
        // it.
        gMapFails = false;
        m_GL.Clear();
        vbo.DrawVBO(PositionNormalUV(), 0, 300, false, 100, 100, 0);
        EXPECT_EQ(m_GL.CountOf("glDrawElements"), 0);
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        }
    }
}

// Both kinds of buffer: buffer objects, and client memory for drivers without them.
TEST_F(VertexBufferTest, DrawRangesOutsideTheIndicesAreRefused)
{
    for (bool bufferObjects : {true, false})
    {
        SCOPED_TRACE(bufferObjects ? "buffer objects" : "client memory");
        // Decides which kind of buffer CreateVBO returns, so it has to be set first. The checks
        // below are the same for both kinds.
        GetGraphicsCaps().hasVBO = bufferObjects;
        std::unique_ptr<VBO> buffer(Device().CreateVBO());
        UploadMesh(*buffer);
        struct Case
        {
            UInt32 firstByte, count;
            bool drawn;
        };
        // The 300 indices take 600 bytes. 598 + 2 just fits, 600 starts past the end, and 2 + 600
        // runs over it. Byte 1 is inside but not at the start of an index. In the last two,
        // 0xfffffffe + 4 and 0x80000001 x 2 both wrap to 2 in 32 bits, so a check done in 32 bits
        // would let them pass.
        const Case cases[] = {{0, 300, true}, {598, 1, true},         {600, 1, false},        {2, 300, false},
                              {1, 3, false},  {0xfffffffe, 2, false}, {0, 0x80000001u, false}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.firstByte << " + " << c.count);
            LogCapture log;
            m_GL.Clear();
            // The triangle and vertex counts are zero in every case, and the valid ranges are
            // still drawn.
            EXPECT_EQ(buffer->DrawVBO(PositionNormalUV(), c.firstByte, c.count, false, 0, 0, 0), c.drawn);
            EXPECT_EQ(m_GL.CountOf("glDrawElements"), c.drawn ? 1 : 0);
            EXPECT_EQ(log.Contains("outside the index buffer"), !c.drawn);
        }
    }
}

TEST_F(VertexBufferTest, ClientMemoryBuffersTakeThirtyTwoBitIndicesAndCheckThemAgainstTheVertices)
{
    GetGraphicsCaps().hasVBO = false;
    std::unique_ptr<VBO> buffer(Device().CreateVBO());
    ASSERT_NE(dynamic_cast<NullVBO*>(buffer.get()), nullptr);
    ChannelArrays mesh(1, 70000);
    std::vector<UInt32> indices = {69999, 0, 65536, 65536, 1, 69999};
    mesh.source.indexData = indices.data();
    mesh.source.indexSize = 4;
    mesh.source.indexCount = 6;
    buffer->UpdateVertexData(mesh.source);
    buffer->UpdateIndexData(mesh.source);
    Lumacraft::ChannelAssigns channels;
    channels.Bind(0, kBindTargetVertex);
    m_GL.Clear();
    EXPECT_TRUE(buffer->DrawVBO(channels, 12, 3, false, 1, 70000, 0));
    // Client-memory buffers draw from the caller's index array: byte 12 is element 3 of the vector
    // itself. The vector must therefore stay alive and in place.
    EXPECT_EQ(Recorded().back(), GLCallText("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, AsOffset(&indices[3])));

    struct Case
    {
        const char* name;
        // The first count applies while the indices are uploaded, the second when the mesh is
        // drawn.
        SInt32 uploadVertices, drawVertices;
        const char* message;
    };
    // Index 69999 does not fit 65536 vertices, so the first case fails at once. The second accepts
    // it with 70000 vertices, and the conflict appears only when fewer are given.
    const Case cases[] = {
        {"an index past the vertices is refused at upload", 65536, 65536, "Mesh index 69999 is out of range"},
        {"fewer vertices given later are refused at draw", 70000, 65536, "reach vertex 69999 of only 65536"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Only the stated count changes. The array behind it keeps its 70000 vertices, so reading
        // it stays within bounds.
        mesh.source.vertexCount = c.uploadVertices;
        buffer->UpdateVertexData(mesh.source);
        buffer->UpdateIndexData(mesh.source);
        mesh.source.vertexCount = c.drawVertices;
        buffer->UpdateVertexData(mesh.source);
        m_GL.Clear();
        EXPECT_FALSE(buffer->DrawVBO(channels, 0, 6, false, 2, 70000, 0));
        EXPECT_EQ(m_GL.CountOf("glDrawElements"), 0);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

TEST_F(VertexBufferTest, LendingHandsOutTheVerticesAtTheirOffsets)
{
    std::unique_ptr<VBO> buffer(Device().CreateVBO());
    UploadMesh(static_cast<ARBVBO&>(*buffer));
    m_GL.Clear();
    VertexStreamSource out;
    ASSERT_TRUE(buffer->MapVertexStream(out));
    EXPECT_TRUE(buffer->IsStreamMapped());
    // The store is sized again with null data before mapping, which leaves its old contents
    // undefined. A borrower has to write every vertex it wants to keep.
    EXPECT_EQ(TakeCalls(),
              (CallList{GLCallText("glBufferDataARB", GL_ARRAY_BUFFER_ARB, 3232L, kNoData, GL_DYNAMIC_DRAW_ARB),
                        GLCallText("glMapBufferARB", GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB)}));
    EXPECT_EQ(out.channelData[0], gMapped.data() + 32);
    EXPECT_EQ(out.channelData[1], gMapped.data() + 44);
    EXPECT_EQ(out.channelData[3], gMapped.data() + 56);
    EXPECT_EQ(out.channelStride[0], 32);
    // The mesh has no colour, yet its stride is reported as 4, the size of a colour. An absent
    // channel is to be recognised by its data pointer, not by its stride.
    EXPECT_EQ(out.channelStride[2], 4);
    EXPECT_EQ(out.vertexCount, 100);
    EXPECT_EQ(out.indexData, nullptr);
    buffer->UnmapVertexStream();
    EXPECT_FALSE(buffer->IsStreamMapped());
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glUnmapBufferARB", GL_ARRAY_BUFFER_ARB)});
    EXPECT_FALSE(buffer->IsVertexBufferLost());
}

TEST_F(VertexBufferTest, DeletingABoundBufferForgetsItsBindingAndTheArraysPointingIntoIt)
{
    VBO* first = Device().CreateVBO();
    UploadMesh(static_cast<ARBVBO&>(*first));
    first->DrawVBO(PositionNormalUV(), 0, 3, false, 1, 100, 0);
    Device().DeleteVBO(first);
    // The upload creates the vertex buffer first, so the index buffer has name 2. Its deletion is
    // the last call recorded.
    const GLuint indexBuffer = 2;
    EXPECT_EQ(Recorded().back(), GLCallText("glDeleteBuffersARB", 1, &indexBuffer));
    // GL hands the freed names out again: the new buffer must really be bound.
    m_GL.nextName = 1;
    m_GL.Clear();
    std::unique_ptr<VBO> second(Device().CreateVBO());
    UploadMesh(static_cast<ARBVBO&>(*second));
    // If the cache still held the old names 1 and 2, the binds of the new buffers would be skipped
    // as already done.
    EXPECT_EQ(m_GL.CountOf("glBindBufferARB"), 2);
    // GL reset the arrays that read the deleted buffer: the same name and offsets are sent again.
    second->DrawVBO(PositionNormalUV(), 0, 3, false, 1, 100, 0);
    EXPECT_EQ(m_GL.CountOf("glVertexPointer"), 1);
    Device().DeleteVBO(nullptr);
}

// Objects drawn one after another from one mesh with one pass reuse the arrays the last draw
// set up; anything that leaves the arrays different must make the next draw set them up again.
TEST_F(VertexBufferTest, ADrawReusesTheArraysOfTheLastDrawOnlyWhileTheyAreStillItsOwn)
{
    // Position, normal and both texture coordinate sets: 40 bytes a vertex, from byte 32.
    ChannelArrays mesh{27, 100};
    mesh.source.indexData = m_Indices.data();
    mesh.source.indexCount = 300;
    // Both buffers have the same layout, so only the buffer itself tells their arrays apart.
    std::unique_ptr<VBO> a(Device().CreateVBO()), b(Device().CreateVBO());
    for (VBO* vbo : {a.get(), b.get()})
    {
        vbo->UpdateVertexData(mesh.source);
        vbo->UpdateIndexData(mesh.source);
    }
    const Lumacraft::ChannelAssigns pass = PositionNormalUV();
    Lumacraft::ChannelAssigns withoutNormal;
    withoutNormal.Bind(0, kBindTargetVertex);
    withoutNormal.Bind(3, kBindTargetTexCoord0);
    // The same targets, the texture coordinates from the second set.
    Lumacraft::ChannelAssigns secondSet = pass;
    // Binding replaces the source of the target: coordinates now come from channel 4, while the
    // set of enabled arrays stays that of the first pass.
    secondSet.Bind(4, kBindTargetTexCoord0);
    // Position, normal, colour and one set: 36 bytes a vertex.
    ChannelArrays coloured{15, 100};
    coloured.source.indexData = m_Indices.data();
    coloured.source.indexCount = 300;

    // Keeps pointer and switch calls and leaves out binds, client unit choices and the draw, since
    // the cases compare only how the arrays are set up.
    auto arrayCalls = [&] {
        CallList calls;
        for (const std::string& call : TakeCalls())
            for (const char* name : {"glVertexPointer", "glNormalPointer", "glTexCoordPointer", "glColorPointer",
                                     "glEnableClientState", "glDisableClientState"})
                if (call.rfind(name, 0) == 0)
                    calls.push_back(call);
        return calls;
    };
    // Channels 0, 1, 3 and 4 take 12 + 12 + 8 + 8 = 40 bytes. From byte 32 on, the normal is at
    // 44, the first coordinate set at 56 and the second at 64.
    const CallList allPointers = {GLCallText("glVertexPointer", 3, GL_FLOAT, 40, 32L),
                                  GLCallText("glNormalPointer", GL_FLOAT, 40, 44L),
                                  GLCallText("glTexCoordPointer", 2, GL_FLOAT, 40, 56L)};
    struct Case
    {
        const char* what;
        std::function<void()> between;
        // A reference to one of the channel sets above, which must therefore live as long as the
        // cases.
        const Lumacraft::ChannelAssigns& channels;
        CallList arrays;
    };
    const Case cases[] = {
        {"nothing", [] {}, pass, {}},
        {"another buffer drawn", [&] { b->DrawVBO(pass, 0, 3, false, 1, 100, 0); }, pass, allPointers},
        {"immediate drawing, which switches the arrays off",
         [&] {
             // Only the switches change here, not the pointers. The next draw enables three arrays
             // and sends no pointer again.
             Device().ImmediateBegin(kPrimitiveTriangles);
             Device().ImmediateEnd();
         },
         pass,
         {GLCallText("glEnableClientState", GL_VERTEX_ARRAY), GLCallText("glEnableClientState", GL_NORMAL_ARRAY),
          GLCallText("glEnableClientState", GL_TEXTURE_COORD_ARRAY)}},
        {"the arrays forgotten", [] { InvalidateVertexArrays(); }, pass,
         {allPointers[0], allPointers[1], allPointers[2], GLCallText("glDisableClientState", GL_COLOR_ARRAY),
          GLCallText("glEnableClientState", GL_VERTEX_ARRAY), GLCallText("glEnableClientState", GL_NORMAL_ARRAY),
          GLCallText("glEnableClientState", GL_TEXTURE_COORD_ARRAY)}},
        {"a pass without the normal", [] {}, withoutNormal, {GLCallText("glDisableClientState", GL_NORMAL_ARRAY)}},
        {"the other texture coordinate set", [] {}, secondSet, {GLCallText("glTexCoordPointer", 2, GL_FLOAT, 40, 64L)}},
        {"the buffer filled with another layout",
         [&] {
             // The colour's 4 bytes move the coordinate from 56 to 60 and make the stride 36. This
             // case has to stay last, because the buffer keeps the new layout and the others
             // expect 40 bytes.
             a->UpdateVertexData(coloured.source);
         },
         pass,
         {GLCallText("glVertexPointer", 3, GL_FLOAT, 36, 32L), GLCallText("glNormalPointer", GL_FLOAT, 36, 44L),
          GLCallText("glTexCoordPointer", 2, GL_FLOAT, 36, 60L)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Brings the arrays back to this buffer and pass, whatever the case before left behind.
        a->DrawVBO(pass, 0, 3, false, 1, 100, 0);
        a->DrawVBO(pass, 0, 3, false, 1, 100, 0);
        m_GL.Clear();
        c.between();
        // Drops the calls made by the step in between, so the list holds only what the next draw
        // had to set up.
        m_GL.Clear();
        ASSERT_TRUE(a->DrawVBO(c.channels, 0, 3, false, 1, 100, 0));
        EXPECT_EQ(arrayCalls(), c.arrays);
        // The cached state must follow the pass that was just drawn: on for the passes with a
        // normal, off for the one without.
        EXPECT_EQ(GetVertexArrayState(kBindTargetNormal), (c.channels.GetTargetMask() >> kBindTargetNormal) & 1u);
    }
}

// ---- The dynamic buffer ----
// ---- The dynamic buffer ----

namespace
{
// Takes over the replaced GL entries, so the addresses of chunk memory are recorded as numbers and
// offsets within a vertex can be checked.
class DynamicBufferTest : public VertexBufferTest
{
protected:
    DynamicVBO& Dynamic() { return Device().GetDynamicVBO(); }

    // Position, colour and texture coordinate bound; the pass also binds the normal.
    static Lumacraft::ChannelAssigns ColouredPass()
    {
        Lumacraft::ChannelAssigns channels;
        channels.Bind(0, kBindTargetVertex);
        // The chunks in these tests hold no normal. It is bound on purpose, to show that a target
        // without data in the chunk is left out.
        channels.Bind(1, kBindTargetNormal);
        channels.Bind(2, kBindTargetColor);
        channels.Bind(3, kBindTargetTexCoord0);
        return channels;
    }
};
} // namespace

TEST_F(DynamicBufferTest, ChunksGetRoomAndOnlyGrowTheStorage)
{
    DynamicNullVBO& dynamic = static_cast<DynamicNullVBO&>(Dynamic());
    void* vertices = nullptr;
    UInt16* indices = reinterpret_cast<UInt16*>(&vertices); // a value the call must leave alone
    UInt16* const untouched = indices;
    // Mask 13 gives 12 + 4 + 8 = 24 bytes a vertex, and room for at least eight makes 192. Quads
    // are drawn without indices, so the six asked for reserve nothing.
    ASSERT_TRUE(dynamic.GetChunk(13, 0, 6, DynamicVBO::kDrawQuads, &vertices, &indices));
    EXPECT_EQ(dynamic.GetChunkStride(), 24);
    EXPECT_EQ(dynamic.GetVertexCapacity(), 192u);
    EXPECT_EQ(indices, untouched);
    EXPECT_EQ(dynamic.GetIndexCapacity(), 0u);
    dynamic.ReleaseChunk(0, 0);

    ASSERT_TRUE(dynamic.GetChunk(15, 400, 600, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    // Mask 15 adds the normal, for 36 bytes a vertex and 14400 in all. The 600 indices take 2
    // bytes each.
    EXPECT_EQ(dynamic.GetVertexCapacity(), 400u * 36);
    EXPECT_EQ(dynamic.GetIndexCapacity(), 1200u);
    dynamic.ReleaseChunk(0, 0);
    ASSERT_TRUE(dynamic.GetChunk(9, 4, 6, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    // This chunk needs only 4 x 20 = 80 bytes, so it reuses the storage at the size it already
    // has.
    EXPECT_EQ(dynamic.GetVertexCapacity(), 400u * 36);
    EXPECT_EQ(dynamic.GetIndexCapacity(), 1200u);
    dynamic.ReleaseChunk(4, 6);
}

TEST_F(DynamicBufferTest, ReleasedChunksDrawByModeAndCountTheirTriangles)
{
    struct Case
    {
        DynamicVBO::RenderMode mode;
        UInt32 vertices, indices;
        const char* draw; // null: nothing drawn
        // Triangles for one draw. Eight quad vertices are two quads and count as four; the check
        // doubles the number because the chunk is drawn twice.
        int triangles;
    };
    const Case cases[] = {
        {DynamicVBO::kDrawIndexedTriangles, 12, 0, nullptr, 0},
        {DynamicVBO::kDrawIndexedTriangles, 4, 6, "glDrawElements", 2},
        {DynamicVBO::kDrawTriangleStrip, 4, 0, "glDrawArrays", 2},
        {DynamicVBO::kDrawQuads, 8, 0, "glDrawArrays", 4},
        {DynamicVBO::kDrawQuads, 0, 0, nullptr, 0},
        {DynamicVBO::kDrawQuads, 17, 0, nullptr, 0},            // more than it asked room for
        {DynamicVBO::kDrawIndexedTriangles, 4, 13, nullptr, 0}, // likewise
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.vertices << " vertices");
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        LogCapture log;
        // Every case asks for 16 vertices and 12 indices. Releasing more than that, as with 17 or
        // 13, makes the chunk undrawable.
        ASSERT_TRUE(Dynamic().GetChunk(13, 16, 12, c.mode, &vertices, &indices));
        memset(vertices, 0, 16 * 24);
        // The pointer is null in the modes that draw without indices. The 24 bytes are the 12
        // indices asked for.
        if (indices != nullptr)
            memset(indices, 0, 24);
        Dynamic().ReleaseChunk(c.vertices, c.indices);
        // Reset after the release, so the counters hold nothing but the two draws.
        Device().GetStats().Reset();
        m_GL.Clear();
        Dynamic().DrawChunk(ColouredPass());
        Dynamic().DrawChunk(ColouredPass()); // drawable again until the next chunk
        if (c.draw == nullptr)
        {
            EXPECT_EQ(Recorded(), CallList{});
            continue;
        }
        EXPECT_EQ(m_GL.CountOf(c.draw), 2);
        EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kDrawCalls), 2);
        EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kPrimitives), 2 * c.triangles);
        EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kVertices), 2 * static_cast<int>(c.vertices));
    }
}

TEST_F(DynamicBufferTest, DrawingUnbindsBuffersAndBindsOnlyTheChunksChannels)
{
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    ASSERT_TRUE(Dynamic().GetChunk(13, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    Dynamic().ReleaseChunk(4, 0);
    const GLsizeiptr base = AsOffset(vertices);
    Dynamic().DrawChunk(ColouredPass());
    // Both buffers are unbound before the pointers are set, because with a buffer bound GL would
    // take these addresses as offsets into it. Colour follows the 12-byte position and the
    // coordinate follows at 16; the normal of the pass gets no pointer and is switched off.
    EXPECT_EQ(TakeCalls(), (CallList{
                               GLCallText("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 0u),
                               GLCallText("glBindBufferARB", GL_ELEMENT_ARRAY_BUFFER_ARB, 0u),
                               GLCallText("glVertexPointer", 3, GL_FLOAT, 24, base),
                               GLCallText("glColorPointer", 4, GL_UNSIGNED_BYTE, 24, base + 12),
                               GLCallText("glClientActiveTextureARB", GL_TEXTURE0_ARB),
                               GLCallText("glTexCoordPointer", 2, GL_FLOAT, 24, base + 16),
                               GLCallText("glDisableClientState", GL_NORMAL_ARRAY),
                               GLCallText("glEnableClientState", GL_VERTEX_ARRAY),
                               GLCallText("glEnableClientState", GL_COLOR_ARRAY),
                               GLCallText("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
                               GLCallText("glDrawArrays", GL_QUADS, 0, 4),
                           }));
}

TEST_F(DynamicBufferTest, RequestsThatCannotBeMetGiveFalseAndEndTheLastChunk)
{
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // Gives the buffer a drawable chunk first. A refused request must end it, or the draw in the
    // loop would show the old vertices.
    ASSERT_TRUE(Dynamic().GetChunk(9, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    Dynamic().ReleaseChunk(4, 0);
    struct Case
    {
        UInt32 mask, vertices;
        // Held as an int because 3 is tried as a mode that GetChunk must refuse; the cast is made
        // at the call.
        int mode;
        const char* message;
    };
    // One vertex over the limit, a mode that is refused, no channel at all, and bit 64, which lies
    // beyond the six channels, next to valid ones.
    const Case cases[] = {{9, 65537, 2, "exceeds the 65536"},
                          {9, 4, 3, "cannot be drawn"},
                          {0, 4, 2, "cannot be drawn"},
                          {64 | 9, 4, 2, "cannot be drawn"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        LogCapture log;
        void* out = &vertices;
        EXPECT_FALSE(
            Dynamic().GetChunk(c.mask, c.vertices, 0, static_cast<DynamicVBO::RenderMode>(c.mode), &out, &indices));
        // A refused request leaves the caller's pointer as it was, so only the return value tells
        // that there is no memory to write to.
        EXPECT_EQ(out, &vertices);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // Releasing after a refusal must not bring a chunk to life, even with a count that would
        // suit the earlier one.
        Dynamic().ReleaseChunk(4, 0);
        m_GL.Clear();
        Dynamic().DrawChunk(ColouredPass());
        EXPECT_EQ(Recorded(), CallList{});
    }
    // Exactly 65536 vertices are still granted, and the refusals before do not stop a later valid
    // request.
    EXPECT_TRUE(Dynamic().GetChunk(9, 65536, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    Dynamic().ReleaseChunk(0, 0);
}
