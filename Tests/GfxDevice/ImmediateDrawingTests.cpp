// Projections, viewports, sub-mesh draws and screen/world conversions of the immediate
// drawing helpers.
#include <climits>
#include <cmath>
#include <limits>

#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/GfxDevice/GfxTestSupport.h"

namespace
{
using Floats = std::vector<float>;

// Stands in for the camera, render texture and window that the drawing helpers ask about.
// DrawTargetQueries takes plain function pointers, which cannot carry an object, so the answers
// live in static fields.
struct FakeScene
{
    static inline Rectf cameraViewport;
    static inline bool hasCamera;
    static inline bool renderTextureActive;
    static inline Rectf window;

    static bool Camera(Rectf& viewport)
    {
        // Written even when there is no camera, so a caller has to go by the return value and not
        // by the rectangle.
        viewport = cameraViewport;
        return hasCamera;
    }
    static bool RenderTexture() { return renderTextureActive; }
    static Rectf Window() { return window; }
};

// The static fields of FakeScene survive from test to test. The constructor therefore sets all
// four again before it installs the fake queries, and the destructor puts the default queries back
// for tests outside this fixture.
class ImmediateDrawingTest : public RecordingDeviceTest
{
protected:
    ImmediateDrawingTest()
    {
        FakeScene::cameraViewport = Rectf(0, 0, 640, 480);
        FakeScene::hasCamera = true;
        FakeScene::renderTextureActive = false;
        FakeScene::window = Rectf(0, 0, 640, 480);
        InstallSeam<DrawTargetQueries>() = DrawTargetQueries{&FakeScene::Camera, &FakeScene::RenderTexture, &FakeScene::Window};
    }
    ~ImmediateDrawingTest() override { InstallSeam<DrawTargetQueries>() = GetDefaultDrawTargetQueries(); }

    // The projection the last SetProjectionMatrix loaded.
    Floats LoadedProjection()
    {
        const CallList calls = Recorded();
        // The scan runs forward and stops at the first switch to GL_PROJECTION, so a test has to
        // empty the recorder before the load it wants to see. The matrix is taken from the call
        // right after the switch; the bound i + 1 keeps that call inside the list and also covers
        // an empty list.
        for (size_t i = 0; i + 1 < calls.size(); i++)
            if (calls[i] == GLCallText("glMatrixMode", GL_PROJECTION))
                return ParseFloats(calls[i + 1]);
        // An empty result fails the size check in ExpectMatrixNear, so a projection that was not
        // sent shows up as a failure there.
        return {};
    }
    static Floats ParseFloats(const std::string& call)
    {
        Floats out;
        const size_t open = call.find('[');
        if (open == std::string::npos)
            return out;
        const char* p = call.c_str() + open + 1;
        char* end = nullptr;
        // strtof skips leading blanks and leaves end at p when it finds no number, which ends the
        // loop at the closing bracket. "[1 0 0]" gives three values; a comma between the numbers
        // would end the list early.
        for (float v = strtof(p, &end); end != p; v = strtof(p, &end))
        {
            out.push_back(v);
            p = end;
        }
        return out;
    }
    // Column-major order puts the translation in elements 12 to 14. For Ortho(0, 640, 0, 480)
    // element 0 is 2 / 640 = 0.003125 and elements 12 and 13 are both -1. The depth terms come
    // from far - near = 101 and far + near = 99.
    static Floats Ortho(float left, float right, float bottom, float top)
    {
        // GL's glOrtho with near -1 and far 100, column-major.
        return {2 / (right - left), 0, 0, 0, 0, 2 / (top - bottom), 0, 0, 0, 0, -2.0f / 101.0f, 0,
                -(right + left) / (right - left), -(top + bottom) / (top - bottom), -99.0f / 101.0f, 1};
    }
    static void ExpectMatrixNear(const Floats& got, const Floats& want)
    {
        // An assertion, not an expectation: it leaves this function before the loop could read
        // past the end of the shorter list.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << "element " << i;
    }
};
} // namespace

TEST_F(ImmediateDrawingTest, OrthoAndPixelMatricesOnTheGLDevice)
{
    // The second viewport has no area. The unit projection must come out the same, so the size of
    // the viewport has no say in it on this device.
    for (Rectf viewport : {Rectf(0, 0, 640, 480), Rectf(10, 10, 0, 0)})
    {
        FakeScene::cameraViewport = viewport;
        // Both load the same projection, which the device would not send again.
        Device().InvalidateState();
        // Needed after InvalidateState, so that LoadedProjection finds only what LoadOrthoMatrix
        // sends.
        m_GL.Clear();
        LoadOrthoMatrix(Device());
        ExpectMatrixNear(LoadedProjection(), Ortho(0, 1, 0, 1));
        EXPECT_EQ(Recorded().back(), GLCallText("glLoadIdentity"));
    }

    m_GL.Clear();
    // The rectangle holds a corner and a size, so the edges are 10 and 10 + 300 = 310, 20 and 20 +
    // 200 = 220. With these flags no identity matrix is loaded; the overload below takes the four
    // edges directly and loads one.
    LoadPixelMatrix(Rectf(10, 20, 300, 200), Device(), false, true);
    ExpectMatrixNear(LoadedProjection(), Ortho(10, 310, 20, 220));
    EXPECT_EQ(m_GL.CountOf("glLoadIdentity"), 0);
    m_GL.Clear();
    LoadPixelMatrix(-1, 1, 2, 4, Device());
    ExpectMatrixNear(LoadedProjection(), Ortho(-1, 1, 2, 4));
    EXPECT_EQ(m_GL.CountOf("glLoadIdentity"), 1);

    // The current camera's viewport, or nothing without one.
    FakeScene::cameraViewport = Rectf(0, 0, 640, 480);
    m_GL.Clear();
    LoadPixelMatrixOfCurrentCamera(Device());
    ExpectMatrixNear(LoadedProjection(), Ortho(0, 640, 0, 480));
    FakeScene::hasCamera = false;
    m_GL.Clear();
    LoadPixelMatrixOfCurrentCamera(Device());
    // No camera means no GL call at all, not a fallback projection.
    EXPECT_EQ(Recorded(), CallList{});

    // Both start at 1 so that the zeros expected below can only have been written by the call.
    float x = 1, y = 1;
    GetHalfPixelOffset(Device(), x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(ImmediateDrawingTest, AHalfTexelDeviceShiftsByHalfAPixelOfTheViewport)
{
    Device().m_UsesHalfTexelOffset = true;
    struct Case
    {
        Rectf viewport;
        bool renderTexture;
        // The expected shift is half a pixel as a fraction of the viewport: 0.5 / 100 = 0.005
        // across and 0.5 / 50 = 0.01 up, with y negative on the screen and positive in a render
        // texture. An axis without size gets no shift while the other keeps its own. A height of
        // 0.1 gets none either, where 0.5 / 0.1 would have moved the picture by five times its
        // height.
        float ox, oy;
    };
    const Case cases[] = {
        {Rectf(0, 0, 100, 50), false, 0.005f, -0.01f},
        {Rectf(0, 0, 100, 50), true, 0.005f, 0.01f},
        {Rectf(0, 0, 0, 50), false, 0.0f, -0.01f},
        {Rectf(0, 0, 100, 0.1f), true, 0.005f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.viewport.width << "x" << c.viewport.height << " rt " << c.renderTexture);
        FakeScene::cameraViewport = c.viewport;
        FakeScene::renderTextureActive = c.renderTexture;
        m_GL.Clear();
        LoadOrthoMatrix(Device());
        // Both edges of an axis move together, so the projection shifts without changing its
        // scale.
        ExpectMatrixNear(LoadedProjection(), Ortho(c.ox, 1 + c.ox, c.oy, 1 + c.oy));
    }

    // Half a pixel off the translations, y the other way round for the screen and once more
    // for a flip.
    for (bool renderTexture : {false, true})
        for (bool flip : {false, true})
        {
            FakeScene::renderTextureActive = renderTexture;
            Matrix4x4f m;
            // Scales of 2 / 100 = 0.02 and 2 / 50 = 0.04 with both translations at -1, the numbers
            // used in the expectations below.
            m.SetOrtho(0, 100, 0, 50, -1, 100);
            ApplyHalfPixelOffset(Device(), flip, m);
            // The two sign changes cancel. On the unflipped screen b is -0.5 and the y translation
            // becomes -1 + 0.02 = -0.98; a flip makes it -1.02, the same as in an unflipped render
            // texture.
            const float b = (renderTexture ? 0.5f : -0.5f) * (flip ? -1.0f : 1.0f);
            EXPECT_NEAR(m.Get(0, 3), -1.0f - 0.5f * 0.02f, 1e-6f);
            EXPECT_NEAR(m.Get(1, 3), -1.0f - b * 0.04f, 1e-6f);
            float x = 0, y = 0;
            GetHalfPixelOffset(Device(), x, y);
            EXPECT_EQ(x, 0.5f);
            // GetHalfPixelOffset knows nothing of the flip; only ApplyHalfPixelOffset turns the
            // sign for it.
            EXPECT_EQ(y, renderTexture ? 0.5f : -0.5f);
        }
}

TEST_F(ImmediateDrawingTest, ViewportsRoundAwayFromZeroAndFlipOnlyForAnInvertedProjection)
{
    // Halves go away from zero on both sides: 0.5 becomes 1 and -0.5 becomes -1, while 10.49 drops
    // to 10.
    EXPECT_EQ(RoundRectToInt(Rectf(0.5f, -0.5f, 10.49f, 2.5f)), (RectInt{1, -1, 10, 3}));
    EXPECT_EQ(RoundRectToInt(Rectf(-1.5f, 2.4999f, -0.4f, 0)), (RectInt{-2, 2, 0, 0}));
    // What a script's rectangle may hold: NaN is 0, the rest stops at 2^29 pixels, so that the
    // flip below has room.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(RoundRectToInt(Rectf(nan, inf, -inf, 1e30f)), (RectInt{0, 1 << 29, -(1 << 29), 1 << 29}));
    // The single-number helper has wider limits than the rectangle: it stops at the ends of int
    // instead of 2^29. Floats this large are 128 apart, so 2147483520 is the last one below 2^31
    // and is already expected as INT_MAX, while the one before it, 2147483392, is kept exactly.
    struct Rounded
    {
        float in;
        int out;
    } rounded[] = {{nan, 0}, {inf, INT_MAX}, {-inf, INT_MIN}, {3e9f, INT_MAX}, {-3e9f, INT_MIN},
                   {2147483520.0f, INT_MAX}, {2147483392.0f, 2147483392}, {-2.5f, -3}, {2.5f, 3}};
    for (const Rounded& r : rounded)
        EXPECT_EQ(RoundToIntAwayFromZero(r.in), r.out) << r.in;

    struct Case
    {
        RectInt in, flipped;
    };
    const int far = 1 << 29;
    // The fixture's window is 480 high. A rectangle at y 20 with height 50 ends at 70 and lands at
    // 480 - 70 = 410. With height -50 it spans -30 to 20, so it lands at 480 - 20 = 460 and the
    // height comes out positive. The last case uses the largest values rounding lets through: 480
    // + 2^29 still fits an int.
    const Case cases[] = {{{10, 20, 100, 50}, {10, 410, 100, 50}},
                          {{10, 20, 100, -50}, {10, 460, 100, 50}},
                          {{0, -far, far, -far}, {0, 480 + far, far, far}}};
    for (const Case& c : cases)
    {
        RectInt r = c.in;
        FlipScreenRectForGL(Device(), r);
        EXPECT_EQ(r, c.in) << "upright render textures and a plain projection: as given";
        Device().SetInvertProjectionMatrix(true);
        // The function edits its argument, so each of the three calls begins again from the input.
        r = c.in;
        FlipScreenRectForGL(Device(), r);
        EXPECT_EQ(r, c.flipped);
        FakeScene::renderTextureActive = true;
        r = c.in;
        FlipScreenRectForGL(Device(), r);
        EXPECT_EQ(r, c.in) << "a render texture is never flipped";
        // Both switches go back, because the next case expects to start with a plain projection
        // and no render texture.
        FakeScene::renderTextureActive = false;
        Device().SetInvertProjectionMatrix(false);
    }

    Device().SetInvertProjectionMatrix(true);
    m_GL.Clear();
    // Rounding comes before the flip: 9.5 and 20.2 become 10 and 20, and then 480 - (20 + 50) =
    // 410.
    SetGLViewport(Device(), Rectf(9.5f, 20.2f, 100, 50));
    EXPECT_EQ(TakeCalls(), CallList{GLCallText("glViewport", 10, 410, 100, 50)});
    SetupPixelCorrectViewport(Device());
    const CallList calls = Recorded();
    ASSERT_FALSE(calls.empty());
    // The full window is its own mirror image, since 480 - (0 + 480) = 0, so the inversion shows
    // only in the projection.
    EXPECT_EQ(calls.front(), GLCallText("glViewport", 0, 0, 640, 480));
    Floats flipped = Ortho(0, 640, 0, 480);
    // Elements 5 and 13 are the scale and translation of y, the only entries of that row that are
    // not zero. Negating both turns the picture upside down.
    flipped[5] = -flipped[5];
    flipped[13] = -flipped[13];
    ExpectMatrixNear(LoadedProjection(), flipped);
    EXPECT_EQ(calls.back(), GLCallText("glLoadIdentity"));
}

TEST_F(ImmediateDrawingTest, SubMeshesDrawInOrderAndAnIndexPastTheLastDrawsTheLast)
{
    // The contents do not matter here, only the counts and the order of the draws are checked.
    // Both arrays must outlive the buffer, which is given pointers to them.
    const float positions[4 * 3] = {};
    UInt16 indices[12] = {};
    VertexStreamSource source;
    source.channelData[kVertexChannelVertex] = const_cast<float*>(positions);
    source.vertexCount = 4;
    source.indexData = indices;
    source.indexCount = 12;
    NullVBO vbo(Device());
    vbo.UpdateVertexData(source);
    vbo.UpdateIndexData(source);
    Lumacraft::ChannelAssigns assigns;
    assigns.Bind(kVertexChannelVertex, kBindTargetVertex);
    // The first number advances by two bytes per 16-bit index: 3 indices end at byte 6, 4 more at
    // 14 and 5 more at 24, the end of the 12 indices. The last number is the triangle count: a
    // strip of 4 indices makes 2, and a list of 5 makes 1 with two indices left over.
    const SubMeshRange subMeshes[3] = {{0, 3, false, 1}, {6, 4, true, 2}, {14, 5, false, 1}};

    auto draws = [&]() {
        CallList out;
        // TakeCalls also empties the recorder, so each use of draws sees only the calls since the
        // last one. State changes are left out; rfind with position 0 is a test for the start of
        // the string.
        for (const std::string& call : TakeCalls())
            if (call.rfind("glDrawElements", 0) == 0)
                out.push_back(call);
        return out;
    };
    const std::string first = GLCallText("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    const std::string second = GLCallText("glDrawElements", GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, indices);
    const std::string third = GLCallText("glDrawElements", GL_TRIANGLES, 5, GL_UNSIGNED_SHORT, indices);
    // A sub-mesh index of -1 asks for all of them. The 7 further down lies past the three ranges
    // and draws only the last.
    DrawVBOSubMeshes(vbo, assigns, subMeshes, 3, 4, -1, 0);
    EXPECT_EQ(draws(), (CallList{first, second, third}));
    DrawVBOSubMeshes(vbo, assigns, subMeshes, 3, 4, 7, 0);
    EXPECT_EQ(draws(), CallList{third});
    // Reset first, so the figures belong to the one strip drawn next: 2 triangles from 4 vertices.
    Device().GetStats().Reset();
    EXPECT_TRUE(DrawVBOSubMesh(vbo, assigns, subMeshes, 3, 4, 1, 0));
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kPrimitives), 2);
    EXPECT_EQ(Device().GetStats().Get(GfxDeviceStats::kVertices), 4);
    // With no sub-meshes there is no last one to fall back on, and the call reports failure.
    EXPECT_FALSE(DrawVBOSubMesh(vbo, assigns, subMeshes, 0, 4, 0, 0));
}

TEST(ImmediateDrawing, ScreenAndWorldPointsConvertThroughTheCamera)
{
    // A camera at (1, 2, 3) turned 90 degrees about y: it looks down world -x.
    const Vector3f position(1, 2, 3);
    const Quaternionf rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707963f);
    Matrix4x4f cameraMatrix;
    cameraMatrix.SetTR(position, rotation);
    // A camera looks along its negative z axis. The quarter turn about y carries +z to +x, so
    // forward is (-1, 0, 0).
    const Vector3f forward = -cameraMatrix.GetAxisZ();
    ASSERT_NEAR(forward.x, -1.0f, 1e-6f);
    Matrix4x4f worldToCamera;
    InvertMatrix4x4(cameraMatrix, worldToCamera);
    const Rectf viewport(10, 20, 640, 480);

    for (bool perspective : {true, false})
    {
        SCOPED_TRACE(perspective ? "perspective" : "orthographic");
        Matrix4x4f projection;
        if (perspective)
            projection.SetPerspective(60.0f, 640.0f / 480.0f, 0.3f, 1000.0f);
        else
            projection.SetOrtho(-4, 4, -3, 3, 0.3f, 1000.0f);
        // Read from right to left: a world point goes into camera space first and is projected
        // after that.
        const Matrix4x4f viewProjection = projection * worldToCamera;
        Matrix4x4f inverse;
        ASSERT_TRUE(InvertMatrix4x4(viewProjection, inverse));

        // The viewport's centre at distance 10 lies 10 units ahead of the camera.
        Vector3f world;
        // The viewport starts at (10, 20), so its centre is 10 + 320 = 330 and 20 + 240 = 260. Ten
        // units ahead of (1, 2, 3) is (-9, 2, 3). The z passed in is a distance along the view
        // direction, not a depth buffer value, which is why both projections give the same point
        // here.
        ASSERT_TRUE(CameraScreenToWorldPoint(Vector3f(330, 260, 10), cameraMatrix, inverse, viewport, world));
        const Vector3f ahead = position + forward * 10.0f;
        EXPECT_NEAR(world.x, ahead.x, 1e-3f);
        EXPECT_NEAR(world.y, ahead.y, 1e-3f);
        EXPECT_NEAR(world.z, ahead.z, 1e-3f);

        // A corner point goes there and back.
        ASSERT_TRUE(CameraScreenToWorldPoint(Vector3f(50, 400, 7), cameraMatrix, inverse, viewport, world));
        Vector3f screen;
        ASSERT_TRUE(CameraWorldToScreenPoint(world, cameraMatrix, viewProjection, viewport, screen));
        EXPECT_NEAR(screen.x, 50.0f, 1e-2f);
        EXPECT_NEAR(screen.y, 400.0f, 1e-2f);
        EXPECT_NEAR(screen.z, 7.0f, 1e-3f);

        // Only a perspective projection divides by the distance from the camera plane, so only
        // there can that plane be without a screen point.
        if (perspective)
        {
            // Behind the camera: a negative depth. On the camera plane: no screen point.
            ASSERT_TRUE(CameraWorldToScreenPoint(position - forward * 5.0f + Vector3f(0, 1, 0), cameraMatrix,
                                                 viewProjection, viewport, screen));
            EXPECT_NEAR(screen.z, -5.0f, 1e-4f);
            // The point is one unit above the camera, at distance 0, where the division is
            // impossible. The result is also set to zero, so the values of the previous call do
            // not linger in it.
            EXPECT_FALSE(CameraWorldToScreenPoint(position + Vector3f(0, 1, 0), cameraMatrix, viewProjection,
                                                  viewport, screen));
            EXPECT_EQ(screen, Vector3f(0, 0, 0));
        }
    }
}

TEST(ImmediateDrawing, SmallRoundingHelpers)
{
    struct Case
    {
        float value;
        int n, want;
    };
    // The step is n - 1. For n = 5 that is 4: 10 / 4 = 2.5 rounds to 3 and gives 12, while 9.9 / 4
    // = 2.475 gives 8. Halves go away from zero, so -2 becomes -4. For n = 1 the step is 0, and
    // the answer is 0 without a division.
    const Case cases[] = {{10.0f, 5, 12}, {9.9f, 5, 8}, {-2.0f, 5, -4}, {-1.9f, 5, 0}, {3.0f, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundToMultipleOfSizeMinusOne(c.value, c.n), c.want) << c.value << " " << c.n;
    UInt8 flag = 0;
    SetFlagTrue(flag);
    EXPECT_EQ(flag, 1);
}

// Editing an owned object through its holder marks it changed, both marks.
TEST(ImmediateDrawing, OwnedObjectForEditIsMarkedChanged)
{
    GameObject* held = new GameObject();
    held->ClearLoadedDirtyBit();
    // After the clearing, one of the two lowest bits is still set on a new object. The edit has to
    // add the other, which makes 3.
    EXPECT_EQ(held->GetFlagsByte() & 3, 1);
    EXPECT_EQ(GetOwnedObjectForEdit(held->GetInstanceID()), held);
    EXPECT_EQ(held->GetFlagsByte() & 3, 3);
    // Read before the deletion, since held must not be used after it.
    const SInt32 gone = held->GetInstanceID();
    UnpersistAndDeleteObject(held);
    // An id whose object is gone gives null, as does the id 0, so callers have to check the result
    // before editing.
    EXPECT_EQ(GetOwnedObjectForEdit(gone), nullptr);
    EXPECT_EQ(GetOwnedObjectForEdit(0), nullptr);
}
