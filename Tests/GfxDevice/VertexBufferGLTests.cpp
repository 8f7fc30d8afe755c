// Vertex buffers on a real driver (llvmpipe behind the batch player's surfaceless context):
// buffer sizes as GL reports them, and pixels drawn from a mesh buffer and a dynamic chunk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Common/HeadlessGfx.h"

namespace
{
// Uploads meshes and dynamic chunks to a real GL driver and checks buffer sizes, buffer contents
// and drawn pixels. The headless device is started once for the suite and shared, so SetUp
// restores a plain drawing state and a black target before a test. A test fills MeshArrays or a
// lent chunk, uploads or releases it, draws with PositionAndColor and reads single pixels with
// PixelIs. Buffers are bound through the binding cache even when a test then calls GL directly, so
// that cache and driver agree.
struct Rgba
{
    int r, g, b, a;
};

const Rgba kBlackPixel = {0, 0, 0, 255};
const Rgba kRedPixel = {255, 0, 0, 255};
const Rgba kGreenPixel = {0, 255, 0, 255};
const Rgba kBluePixel = {0, 0, 255, 255};

::testing::AssertionResult PixelIs(int x, int y, Rgba want)
{
    unsigned char p[4] = {};
    // Reads one pixel from the bound framebuffer. GL counts y from the bottom, so small y values
    // are at the lower edge.
    gGL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // A difference of one step per component is allowed, which leaves room for rounding between
    // float colours and 8-bit storage.
    if (abs(p[0] - want.r) <= 1 && abs(p[1] - want.g) <= 1 && abs(p[2] - want.b) <= 1 && abs(p[3] - want.a) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[0]) << " " << int(p[1]) << " "
                                         << int(p[2]) << " " << int(p[3]);
}

// Position, normal, colour and first texture coordinate, as a mesh keeps them: separate arrays.
struct MeshArrays
{
    std::vector<float> positions, normals, uvs;
    std::vector<UInt8> colors;

    // Everything starts at zero, so vertices that are not set later all sit at the origin.
    // Triangles made of them have no area and light no pixel.
    explicit MeshArrays(int count)
        : positions(static_cast<size_t>(count) * 3, 0.0f), normals(static_cast<size_t>(count) * 3, 0.0f),
          uvs(static_cast<size_t>(count) * 2, 0.0f), colors(static_cast<size_t>(count) * 4, 0)
    {
    }

    // A rectangle of four vertices from `first` on, in one colour.
    void Rectangle(int first, float x0, float y0, float x1, float y1, Rgba color)
    {
        // The corners run around the rectangle, as a quad needs them. Indices 0, 1, 2 and 0, 2, 3
        // split it into two triangles along the diagonal from the first corner to the third.
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 4; i++)
        {
            const size_t v = static_cast<size_t>(first + i);
            positions[v * 3] = corners[i][0];
            positions[v * 3 + 1] = corners[i][1];
            normals[v * 3 + 2] = 1.0f;
            const UInt8 rgba[4] = {UInt8(color.r), UInt8(color.g), UInt8(color.b), UInt8(color.a)};
            memcpy(&colors[v * 4], rgba, 4);
        }
    }

    // The source borrows the vectors' memory: the mesh must stay alive and keep its size while the
    // source is in use, and count may not exceed the count it was built with. Strides stay unset
    // because the arrays are tightly packed.
    VertexStreamSource Source(int count)
    {
        VertexStreamSource source;
        source.channelData[0] = positions.data();
        source.channelData[1] = normals.data();
        source.channelData[2] = colors.data();
        source.channelData[3] = uvs.data();
        source.vertexCount = count;
        return source;
    }
};

// The meshes also carry normals and texture coordinates. Leaving them unbound means pixels depend
// on position and colour alone.
Lumacraft::ChannelAssigns PositionAndColor()
{
    Lumacraft::ChannelAssigns channels;
    channels.Bind(0, kBindTargetVertex);
    channels.Bind(2, kBindTargetColor);
    return channels;
}

// An ASSERT that fails in SetUp keeps the test body from running, so the tests may use the device
// and the ARBVBO casts without checking again.
class VertexBufferGLTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartHeadlessGfxDevice(); }
    static void TearDownTestSuite()
    {
        // The device is stopped first; the batch mode setting is global and is switched off so
        // that it does not carry over to later suites.
        StopHeadlessGfxDevice();
        SetGLContextBatchMode(false);
    }

    void SetUp() override
    {
        m_Device = GetGfxDevice();
        ASSERT_NE(m_Device, nullptr);
        ASSERT_TRUE(GetGraphicsCaps().hasVBO);
        // Forgetting the cached state comes first, so that the settings below are sent to GL and
        // not skipped as already current.
        m_Device->InvalidateState();
        m_Device->DisableAllTexturesAndPrograms();
        // With a 64 x 64 viewport and identity matrices, a coordinate c lands at pixel (c + 1) x
        // 32: -0.5 gives 16, 0 gives 32 and 0.5 gives 48.
        m_Device->SetViewport(0, 0, 64, 64);
        // Without depth test, blending or culling, a covered pixel takes exactly the vertex
        // colour, whatever the triangle's depth or winding.
        m_Device->SetDepthState(kFuncDisabled, kDepthWriteOff);
        m_Device->SetBlendFunc(kBlendOne, kBlendZero);
        m_Device->SetCullMode(kCullOff);
        gGL.glMatrixMode(GL_PROJECTION);
        gGL.glLoadIdentity();
        gGL.glMatrixMode(GL_MODELVIEW);
        gGL.glLoadIdentity();
        ClearBlack();
    }

    void ClearBlack()
    {
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(true, true, black, 1.0f);
    }

    static GLint BufferSize(GLenum target, unsigned int buffer)
    {
        // Binding goes through the cache, so later draws still know what is bound. The buffer
        // stays bound afterwards.
        BindVertexBufferCached(target, buffer);
        // GL leaves the value alone when the query fails, so -1 shows up as a wrong size.
        GLint size = -1;
        gGL.glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &size);
        return size;
    }

    GfxDevice* m_Device = nullptr;
};
} // namespace

TEST_F(VertexBufferGLTest, BufferSizesAndContentsReadBackFromGL)
{
    // Position, normal, first texture coordinate; 100 vertices and 300 16-bit indices.
    MeshArrays mesh(100);
    // Every float equals its own index, so a vertex copied to the wrong place is noticed. Vertex 7
    // starts at float 21.
    for (size_t i = 0; i < mesh.positions.size(); i++)
        mesh.positions[i] = static_cast<float>(i);
    VertexStreamSource source = mesh.Source(100);
    // Without colour a vertex takes 12 + 12 + 8 = 32 bytes.
    source.channelData[2] = nullptr;
    std::vector<UInt16> indices(300);
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = static_cast<UInt16>(i % 100);
    source.indexData = indices.data();
    source.indexCount = 300;

    VBO* buffer = m_Device->CreateVBO();
    ASSERT_NE(buffer, nullptr);
    ARBVBO& vbo = static_cast<ARBVBO&>(*buffer);
    vbo.UpdateVertexData(source);
    vbo.UpdateIndexData(source);
    // 32 leading bytes and 100 x 32 bytes of vertices make 3232. The index buffer below has 8
    // leading bytes and 300 x 2 bytes of indices, 608 in all.
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER_ARB, vbo.GetVertexBufferName()), 3232);
    EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER_ARB, vbo.GetIndexBufferName()), 608);

    // What GL holds: vertex 7's position at 32 + 7 x 32, its normal 12 bytes on; the indices from 8.
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, vbo.GetVertexBufferName());
    const UInt8* vertices = static_cast<const UInt8*>(gGL.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB));
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(memcmp(vertices + 32 + 7 * 32, &mesh.positions[21], 12), 0);
    EXPECT_EQ(memcmp(vertices + 32 + 7 * 32 + 12, &mesh.normals[21], 12), 0);
    // The pointer from the map is invalid from here on, and GL does not allow a draw from a buffer
    // that is still mapped.
    gGL.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    BindVertexBufferCached(GL_ELEMENT_ARRAY_BUFFER_ARB, vbo.GetIndexBufferName());
    const UInt8* stored = static_cast<const UInt8*>(gGL.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(memcmp(stored + 8, indices.data(), 600), 0);
    gGL.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB);

    // Without indices the index buffer keeps only its 8 leading bytes.
    source.indexData = nullptr;
    vbo.UpdateIndexData(source);
    EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER_ARB, vbo.GetIndexBufferName()), 8);
    m_Device->DeleteVBO(buffer);
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VertexBufferGLTest, AMeshWithThirtyTwoBitIndicesDrawsItsFarVertices)
{
    // 70,000 vertices, all at the origin except the last eight: a red rectangle on the left
    // half and a green one on the right. Read as 16-bit, these indices name degenerate
    // vertices near the start and nothing would show.
    const int count = 70000;
    MeshArrays mesh(count);
    // The red rectangle takes vertices 69992 to 69995 and the green one 69996 to 69999, all beyond
    // the reach of 16 bits.
    mesh.Rectangle(count - 8, -0.9f, -0.9f, -0.1f, 0.9f, kRedPixel);
    mesh.Rectangle(count - 4, 0.1f, -0.9f, 0.9f, 0.9f, kGreenPixel);
    std::vector<UInt32> indices;
    // Six indices for each rectangle, red first. The second draw below relies on that order.
    for (UInt32 first : {UInt32(count - 8), UInt32(count - 4)})
        for (UInt32 corner : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(first + corner);
    VertexStreamSource source = mesh.Source(count);
    source.indexData = indices.data();
    source.indexSize = 4;
    source.indexCount = static_cast<SInt32>(indices.size());

    VBO* vbo = m_Device->CreateVBO();
    vbo->UpdateVertexData(source);
    vbo->UpdateIndexData(source);
    vbo->DrawVBO(PositionAndColor(), 0, 12, false, 4, count, 0);
    // Pixel centre 16.5 is -0.48, inside the red range of -0.9 to -0.1, and 48.5 is 0.52, inside
    // the green one. Column 32 falls into the gap between them, and row 1 (-0.95) lies below both.
    EXPECT_TRUE(PixelIs(16, 32, kRedPixel));
    EXPECT_TRUE(PixelIs(48, 32, kGreenPixel));
    EXPECT_TRUE(PixelIs(32, 32, kBlackPixel));
    EXPECT_TRUE(PixelIs(48, 1, kBlackPixel));

    // From the seventh index on: only the green rectangle.
    ClearBlack();
    // The start is given in bytes: 6 indices of 4 bytes skip the red rectangle.
    vbo->DrawVBO(PositionAndColor(), 6 * 4, 6, false, 2, count, 0);
    EXPECT_TRUE(PixelIs(16, 32, kBlackPixel));
    EXPECT_TRUE(PixelIs(48, 32, kGreenPixel));
    m_Device->DeleteVBO(vbo);
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VertexBufferGLTest, ADynamicChunkLightsItsSquareInEveryMode)
{
    // The square -0.5..0.5 (pixels 16..47) in blue, as a quad, a strip and indexed triangles.
    struct Case
    {
        DynamicVBO::RenderMode mode;
        float corners[4][2];
    };
    // Quads and indexed triangles list the corners around the square. The strip swaps the last
    // two, because its second triangle reuses vertices 1 and 2; in the other order the two
    // triangles would overlap and leave part of the square dark.
    const Case cases[] = {
        {DynamicVBO::kDrawQuads, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}},
        {DynamicVBO::kDrawTriangleStrip, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}}},
        {DynamicVBO::kDrawIndexedTriangles, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}},
    };
    // Vertex, colour, first texture coordinate: 24 bytes a vertex.
    struct ChunkVertex
    {
        float x, y, z;
        UInt8 rgba[4];
        float u, v;
    };
    // The struct is written straight into the lent memory, so its size must equal the chunk's
    // stride of 12 + 4 + 8 bytes, without padding.
    static_assert(sizeof(ChunkVertex) == 24);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ClearBlack();
        DynamicVBO& dynamic = m_Device->GetDynamicVBO();
        void* vertexMemory = nullptr;
        UInt16* indices = nullptr;
        // Mask 13 is 1 + 4 + 8: channels 0, 2 and 3. Indices are asked for in every mode, but only
        // indexed triangles receive a pointer to them.
        ASSERT_TRUE(dynamic.GetChunk(13, 4, 6, c.mode, &vertexMemory, &indices));
        ChunkVertex* vertices = static_cast<ChunkVertex*>(vertexMemory);
        for (int i = 0; i < 4; i++)
            vertices[i] = {c.corners[i][0], c.corners[i][1], 0.0f, {0, 0, 255, 255}, 0.0f, 0.0f};
        // In the other modes indices is still null, so the copy must be skipped.
        if (c.mode == DynamicVBO::kDrawIndexedTriangles)
        {
            const UInt16 quad[6] = {0, 1, 2, 0, 2, 3};
            memcpy(indices, quad, sizeof(quad));
        }
        dynamic.ReleaseChunk(4, c.mode == DynamicVBO::kDrawIndexedTriangles ? 6 : 0);
        dynamic.DrawChunk(PositionAndColor());
        EXPECT_TRUE(PixelIs(32, 32, kBluePixel));
        // Pixels 17 and 46 lie just inside opposite corners. In the strip they belong to different
        // triangles, so a missing triangle is noticed.
        EXPECT_TRUE(PixelIs(17, 17, kBluePixel));
        EXPECT_TRUE(PixelIs(46, 46, kBluePixel));
        EXPECT_TRUE(PixelIs(14, 32, kBlackPixel));
        EXPECT_TRUE(PixelIs(32, 49, kBlackPixel));
        EXPECT_TRUE(PixelIs(2, 2, kBlackPixel));
    }
    EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
