// Immediate-mode and client-array drawing, lighting and the render-target flip on a real
// driver without a display (the batch player's EGL context; llvmpipe on the test machines),
// read back with glReadPixels and probed with a tolerance.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Common/HeadlessGfx.h"

namespace
{
// The master's surface is 64 x 64.
const int kSize = 64;

struct Rgb
{
    int r, g, b;
};

// Every test runs on a device of its own with culling, depth test and depth writes off, a black
// target, and a projection in which one unit is one pixel and y grows upwards. A quad's
// coordinates can therefore be used directly as the positions to read back.
class GfxPixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in the set-up keeps the test body from running, so no test draws
        // without a device.
        ASSERT_TRUE(StartHeadlessGfxDevice());
        ASSERT_TRUE(IsEGLContext(GetCurrentGLContext()));
        m_Device = GetGfxDevice();
        m_Device->SetViewport(0, 0, kSize, kSize);
        // Without culling a quad shows whatever its winding is, which matters once a test flips
        // the projection.
        m_Device->SetCullMode(kCullOff);
        m_Device->SetDepthState(kFuncDisabled, kDepthWriteOff);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(true, true, black, 1.0f);
        LoadPixelMatrix(Rectf(0, 0, kSize, kSize), *m_Device, true, false);
    }
    void TearDown() override
    {
        // Any GL error a test left behind fails it here. The query needs the current context, so
        // it has to come before the device is stopped.
        EXPECT_EQ(gGL.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        StopHeadlessGfxDevice();
        SetGLContextBatchMode(false);
    }

    static Rgb Read(int x, int y)
    {
        unsigned char rgba[4] = {};
        gGL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    // The tolerance of 2 steps out of 255 absorbs rounding differences: a half intensity is 127.5
    // and may be stored as 127 or 128.
    static void ExpectPixel(int x, int y, Rgb want)
    {
        const Rgb got = Read(x, y);
        const int tolerance = 2;
        EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                    std::abs(got.b - want.b) <= tolerance)
            << "at (" << x << ", " << y << "): " << got.r << " " << got.g << " " << got.b << ", want " << want.r << " "
            << want.g << " " << want.b;
    }

    // A quad over pixels x0..x1, y0..y1 (in the pixel matrix), facing +z.
    void Quad(float x0, float y0, float x1, float y1, float r, float g, float b)
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        // Immediate mode attaches the current colour and normal to each vertex as it is issued, so
        // both have to be set before the first vertex.
        m_Device->ImmediateColor(r, g, b, 1);
        m_Device->ImmediateNormal(0, 0, 1);
        m_Device->ImmediateVertex(x0, y0, 0);
        m_Device->ImmediateVertex(x1, y0, 0);
        m_Device->ImmediateVertex(x1, y1, 0);
        m_Device->ImmediateVertex(x0, y1, 0);
        m_Device->ImmediateEnd();
    }

    GfxDevice* m_Device = nullptr;
};
} // namespace

TEST_F(GfxPixelTest, AnImmediateQuadLightsItsPixelsAndNoOthers)
{
    Quad(16, 16, 48, 40, 1, 0, 0);
    // The quad spans x 16 to 48 and y 16 to 40. The first three probes are its middle and two
    // points one pixel inside opposite corners. The black ones lie outside: below and left, above
    // 40, and right of 48.
    ExpectPixel(32, 28, {255, 0, 0});
    ExpectPixel(17, 17, {255, 0, 0});
    ExpectPixel(47, 39, {255, 0, 0});
    ExpectPixel(8, 8, {0, 0, 0});
    ExpectPixel(32, 44, {0, 0, 0});
    ExpectPixel(52, 28, {0, 0, 0});

    // The unit-square projection covers the whole target.
    LoadOrthoMatrix(*m_Device);
    // From 0.5 to 1 of a unit square is x 32 to 64 on this target, so column 48 is blue and column
    // 15 stays black.
    Quad(0.5f, 0, 1, 1, 0, 0, 1);
    ExpectPixel(48, 4, {0, 0, 255});
    ExpectPixel(15, 4, {0, 0, 0});
}

TEST_F(GfxPixelTest, ARenderTargetProjectionDrawsUpsideDown)
{
    // A quad in the top quarter lands in the bottom quarter once the projection is inverted.
    m_Device->SetInvertProjectionMatrix(true);
    // The flip is applied when a projection is loaded, so the matrix must be set again after the
    // flag changes. Rows 48 to 64 then land on 0 to 16, which makes row 8 green and leaves row 56
    // black.
    LoadPixelMatrix(Rectf(0, 0, kSize, kSize), *m_Device, true, false);
    Quad(0, 48, 64, 64, 0, 1, 0);
    ExpectPixel(32, 8, {0, 255, 0});
    ExpectPixel(32, 56, {0, 0, 0});
    // A viewport given from the top of the window then counts from the bottom.
    EXPECT_FALSE(GetDrawTargetQueries().isRenderTextureActive());
}

TEST_F(GfxPixelTest, ADirectionalLightShinesTheWayItPoints)
{
    const float zero[4] = {0, 0, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    m_Device->SetAmbient(zero);
    // With colour material on, the white vertex colour of the quads would replace the red
    // material.
    m_Device->SetColorMaterial(kColorMatDisabled);
    // Ambient and emission are black and the diffuse colour is red, so any red in the result must
    // come from the light.
    m_Device->SetMaterial(zero, red, zero, zero, 0.5f);
    m_Device->SetLighting(true, false);
    m_Device->EnableLight(0);

    // Shining down -z onto quads that face +z: full diffuse. The other way: unlit.
    struct Case
    {
        float directionZ;
        Rgb want;
    };
    // The light's position holds the direction it shines in, with w left at 0. Shining along -z it
    // meets the +z normal head on, a cosine of 1 and full red. Along +z the cosine is -1, which GL
    // clamps to 0.
    const Case cases[] = {{-1.0f, {255, 0, 0}}, {1.0f, {0, 0, 0}}};
    for (const Case& c : cases)
    {
        GfxLight light = {};
        light.position[2] = c.directionZ;
        light.color[0] = light.color[1] = light.color[2] = light.color[3] = 1.0f;
        light.spotAngle = -1.0f;
        m_Device->SetLight(0, light);
        Quad(8, 8, 56, 56, 1, 1, 1);
        ExpectPixel(32, 32, c.want);
    }

    // Switched off, the light adds nothing.
    m_Device->DisableLight(0);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    m_Device->SetAmbient(grey);
    // The material now has a red ambient colour, so the ambient light alone gives 0.5 x 1 = 0.5,
    // about 128 of 255, in red and nothing in green or blue.
    m_Device->SetMaterial(red, red, zero, zero, 0.5f);
    Quad(8, 8, 56, 56, 1, 1, 1);
    ExpectPixel(32, 32, {128, 0, 0});
    m_Device->SetLighting(false, false);
}

TEST_F(GfxPixelTest, ClientArraysDrawAChunkAndAMesh)
{
    // The member order is the layout of the chunk requested below: three floats of position, then
    // four bytes of colour.
    struct Vertex
    {
        float x, y, z;
        UInt8 rgba[4];
    };
    DynamicVBO& dynamic = m_Device->GetDynamicVBO();
    void* memory = nullptr;
    UInt16* indices = nullptr;
    ASSERT_TRUE(dynamic.GetChunk(kVertexChannelMaskVertex | kVertexChannelMaskColor, 4, 0, DynamicVBO::kDrawQuads, &memory,
                                 &indices));
    Vertex* v = static_cast<Vertex*>(memory);
    const float corners[4][2] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
    for (int i = 0; i < 4; i++)
        v[i] = {corners[i][0], corners[i][1], 0, {0, 255, 255, 255}};
    // Writing ends here and the counts say how much was filled: four vertices and no indices. The
    // chunk is drawn only after its release.
    dynamic.ReleaseChunk(4, 0);
    Lumacraft::ChannelAssigns assigns;
    assigns.Bind(kVertexChannelVertex, kBindTargetVertex);
    assigns.Bind(kVertexChannelColor, kBindTargetColor);
    dynamic.DrawChunk(assigns);
    ExpectPixel(16, 16, {0, 255, 255});
    ExpectPixel(40, 16, {0, 0, 0});

    // A mesh without colour, drawn in white.
    const float positions[] = {40, 40, 0, 60, 40, 0, 60, 60, 0, 40, 60, 0};
    // Two triangles that share the diagonal from corner 0 to corner 2 cover the square from 40 to
    // 60.
    const UInt16 triangles[] = {0, 1, 2, 0, 2, 3};
    VertexStreamSource source;
    source.channelData[kVertexChannelVertex] = const_cast<float*>(positions);
    source.vertexCount = 4;
    source.indexData = const_cast<UInt16*>(triangles);
    source.indexCount = 6;
    VBO* mesh = m_Device->CreateVBO();
    mesh->UpdateVertexData(source);
    mesh->UpdateIndexData(source);
    Lumacraft::ChannelAssigns vertexOnly;
    vertexOnly.Bind(kVertexChannelVertex, kBindTargetVertex);
    EXPECT_TRUE(mesh->DrawVBO(vertexOnly, 0, 6, false, 2, 4, kVertexChannelMaskColor));
    ExpectPixel(50, 50, {255, 255, 255});
    // The quad drawn earlier must still be there, so the mesh touched its own area only.
    ExpectPixel(16, 16, {0, 255, 255});
    m_Device->DeleteVBO(mesh);
}
