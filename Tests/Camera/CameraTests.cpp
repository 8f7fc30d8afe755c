/*
 * Tests cameras in a small world: render order, the current camera, viewport and matrix
 * arithmetic, and reading stored cameras back, older forms included. The render-order tests attach
 * a recorder to each camera; during a render it adds the camera's name to one shared log, and the
 * test compares that log with the expected order. The log belongs to the whole program, so the
 * fixture empties it before each test. The storage tests write bytes in a current or older form,
 * load them into a new camera and compare its fields. Two tests at the end do without the fixture:
 * one checks frustum planes, the other the render manager's queue map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraViewport.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLayers/Skybox.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
using scenetest::World;

// Global, so that every recorder of a test writes to the same list and the order between cameras
// shows.
std::vector<std::string> gRendered;

// A layer on a camera that writes the camera's name down when the camera renders (its
// layers run first thing in a render), then does what the test asks.
class RenderRecorder : public CameraRenderable
{
public:
    RenderRecorder(Camera& camera, void (*onRender)(Camera&)) : m_Camera(camera), m_OnRender(onRender)
    {
        // The camera is given this object's address, so a recorder must stay where it was built
        // for as long as its camera may render.
        camera.AddCameraRenderable(this);
    }
    void PreRender() override
    {
        gRendered.push_back(m_Camera.GetGameObject()->GetName());
        if (m_OnRender != nullptr)
            m_OnRender(m_Camera);
    }

private:
    // Refers to a camera that the world deletes before the recorder goes, so it may be used during
    // a render but not in a destructor.
    Camera& m_Camera;
    // A plain function pointer, so only lambdas without captures fit, and a test has to reach its
    // other objects through statics. Null means that the render is only written down.
    void (*m_OnRender)(Camera&);
};

class CameraTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Names from an earlier test in the same process would otherwise still be in the log.
        gRendered.clear();
        // Older stored forms read as the player reads them, with its type conversions.
        RegisterSafeBinaryReadConversions();
    }

    // A camera whose renders are written down.
    Camera* MakeRecordedCamera(const std::string& name, void (*onRender)(Camera&) = nullptr)
    {
        Camera* camera = world.MakeCamera(name);
        // Adding at the end of a deque leaves the existing elements where they are. A vector would
        // move its recorders as it grew, and the cameras would keep the old addresses.
        m_Recorders.emplace_back(*camera, onRender);
        return camera;
    }

    // Outlives the world: the cameras hold the recorders until they go.
    std::deque<RenderRecorder> m_Recorders;
    // Members are destroyed in reverse order of declaration, so this must stay below m_Recorders
    // for the cameras to go first.
    World world;
};

TEST_F(CameraTest, ScreenCamerasRenderByDepthThenInOrderOfAddition)
{
    // The cameras are made in the order 1, 0, 1. Sorting by depth brings "zero" to the front, and
    // the two at depth 1 keep the order in which they were made.
    MakeRecordedCamera("first one")->SetDepth(1.0f);
    MakeRecordedCamera("zero")->SetDepth(0.0f);
    MakeRecordedCamera("second one")->SetDepth(1.0f);
    // None of these cameras was given a render target, so the offscreen pass has nothing to draw
    // and the log stays empty.
    world.renderManager->RenderOffscreenCameras();
    EXPECT_TRUE(gRendered.empty());
    world.renderManager->RenderCameras();
    EXPECT_EQ(gRendered, (std::vector<std::string>{"zero", "first one", "second one"}));
    // The last camera rendered is still the current one after the walk.
    EXPECT_EQ(world.renderManager->GetCurrentCamera()->GetGameObject()->GetName(), "second one");
}

TEST_F(CameraTest, ChangesDuringAWalkWaitForItsEnd)
{
    // "a" renders first and, while the walk runs, moves behind "b" and switches "b" off.
    static Camera* sA;
    static Camera* sB;
    // The lambda may capture nothing, hence the statics, which have to be set before the first
    // render. It runs whenever "a" renders, so in the second walk as well.
    Camera* a = MakeRecordedCamera("a", [](Camera&) {
        sA->SetDepth(5.0f);
        sB->SetEnabled(false);
    });
    Camera* b = MakeRecordedCamera("b");
    b->SetDepth(2.0f);
    sA = a;
    sB = b;
    world.renderManager->RenderCameras();
    // "b" was disabled before its turn: skipped, though still listed during the walk.
    EXPECT_EQ(gRendered, std::vector<std::string>{"a"});
    // Once the walk is over the list catches up: "b" has left it and only "a" remains.
    EXPECT_EQ(world.renderManager->GetScreenCameraIDs(), std::vector<SInt32>{a->GetInstanceID()});
    b->SetEnabled(true);
    gRendered.clear();
    world.renderManager->RenderCameras();
    // Now "b" at depth 2 comes before "a" at depth 5. The hook on "a" switches "b" off again, but
    // only after "b" has had its turn.
    EXPECT_EQ(gRendered, (std::vector<std::string>{"b", "a"}));
}

TEST_F(CameraTest, RemovingTheCurrentCameraMakesTheFirstScreenCameraCurrent)
{
    Camera* a = world.MakeCamera("a");
    Camera* b = world.MakeCamera("b");
    world.renderManager->SetCurrentCamera(b);
    // Disabling a camera takes it off the screen list. The current camera falls back to "a", and
    // to null once "a" is disabled too.
    b->SetEnabled(false);
    EXPECT_EQ(world.renderManager->GetCurrentCamera(), a);
    a->SetEnabled(false);
    EXPECT_EQ(world.renderManager->GetCurrentCamera(), nullptr);
}

TEST_F(CameraTest, PixelRectAndAspectFollowTheWindow)
{
    Camera* camera = world.MakeCamera("c");
    world.renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 640.0f, 480.0f));
    // The right half of a 640 x 480 window: x = 0.5 * 640 = 320, width 320, full height 480.
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(camera->GetScreenViewportRect(), Rectf(320.0f, 0.0f, 320.0f, 480.0f));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 320.0f / 480.0f);
    // The window's far corner is also the viewport's: (640 - 320) / 320 = 1 and 480 / 480 = 1. The
    // depth of 5 passes through unchanged.
    EXPECT_TRUE(NearVec(camera->ScreenToViewportPoint(Vector3f(640.0f, 480.0f, 5.0f)), Vector3f(1.0f, 1.0f, 5.0f)));

    // This rectangle spans -0.5 to 1.5 in x and is cut to the range 0 to 1, which leaves the whole
    // window.
    camera->SetNormalizedViewportRect(Rectf(-0.5f, 0.0f, 2.0f, 1.0f));
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    // An aspect set by hand outlasts a change of window size. After the reset it follows the
    // window again: 800 / 600.
    camera->SetAspect(2.0f);
    world.renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 800.0f, 600.0f));
    EXPECT_EQ(camera->GetAspect(), 2.0f);
    camera->ResetAspect();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 800.0f / 600.0f);
}

TEST_F(CameraTest, EmptyViewportsAndMeetingClipPlanesStayFinite)
{
    Camera* camera = world.MakeCamera("c");
    const float aspect = camera->GetAspect();
    // A viewport without area has no width-to-height ratio, so the camera keeps the aspect it had.
    camera->SetNormalizedViewportRect(Rectf(0.2f, 0.2f, 0.0f, 0.0f));
    EXPECT_EQ(camera->GetAspect(), aspect);
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(10.0f, 10.0f, 1.0f));
    EXPECT_TRUE(std::isfinite(viewport.x) && std::isfinite(viewport.y));
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    // With both clip planes at 5 the depth range is 0, and a perspective matrix divides by that
    // range. The entries must still come out finite.
    camera->SetNear(5.0f);
    camera->SetFar(5.0f);
    const Matrix4x4f& projection = camera->GetProjectionMatrix();
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(std::isfinite(projection[i])) << i;
}

TEST_F(CameraTest, ScriptMatricesStayUntilTheirReset)
{
    Camera* camera = world.MakeCamera("c", Vector3f(0.0f, 0.0f, -10.0f));
    // Looking down +z from z = -10: the origin is 10 units in front (view space -z).
    EXPECT_TRUE(NearVec(camera->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f::zero), Vector3f(0.0f, 0.0f, -10.0f)));
    Matrix4x4f custom;
    custom.SetScale(Vector3f(2.0f, 2.0f, 2.0f));
    camera->SetProjectionMatrix(custom);
    // Changing the field of view would normally change the projection; here the matrix set by hand
    // must win.
    camera->SetFov(10.0f);
    EXPECT_TRUE(NearMat(camera->GetProjectionMatrix(), custom));
    camera->ResetProjectionMatrix();
    Matrix4x4f expected;
    // Computes the matrix from the camera's fields, including the field of view of 10 set
    // meanwhile, to show that the reset brings back current values.
    camera->CalculateProjectionMatrix(expected);
    EXPECT_TRUE(NearMat(camera->GetProjectionMatrix(), expected));

    // No view matrix was set by hand, so moving the transform shows at once: the origin is now 20
    // units in front.
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.0f, -20.0f));
    EXPECT_TRUE(NearVec(camera->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f::zero), Vector3f(0.0f, 0.0f, -20.0f)));
}

TEST_F(CameraTest, WorldAndScreenPointsRoundTrip)
{
    Camera* camera = world.MakeCamera("c");
    world.renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 640.0f, 480.0f));
    const Vector3f centre = camera->WorldToScreenPoint(Vector3f(0.0f, 0.0f, 10.0f));
    EXPECT_TRUE(NearVec(centre, Vector3f(320.0f, 240.0f, 10.0f), 1e-3f));
    // The z of a screen point is its distance in front of the camera, so 7 must survive the trip
    // out and back. The tolerance is wider because the errors of two conversions add up.
    const Vector3f back = camera->ScreenToWorldPoint(Vector3f(100.0f, 50.0f, 7.0f));
    EXPECT_TRUE(NearVec(camera->WorldToScreenPoint(back), Vector3f(100.0f, 50.0f, 7.0f), 1e-2f));
    const Ray ray = camera->ScreenPointToRay(Vector2f(320.0f, 240.0f));
    EXPECT_TRUE(NearVec(ray.m_Direction, Vector3f(0.0f, 0.0f, 1.0f), 1e-4f));
}

TEST_F(CameraTest, StoredFormSurvivesBothByteOrders)
{
    Camera* source = world.MakeCamera("source");
    // The clip planes, field of view, orthographic size and culling mask all differ from the
    // defaults, so a field that was not carried over shows up in the comparison.
    source->SetClearFlags(Camera::kSolidColor);
    source->SetNear(1.5f);
    source->SetFar(300.0f);
    source->SetFov(45.0f);
    source->SetOrthographic(true);
    source->SetOrthographicSize(7.0f);
    source->SetDepth(-3.0f);
    source->SetCullingMask(0x0000F00Fu);
    source->SetNormalizedViewportRect(Rectf(0.25f, 0.0f, 0.5f, 1.0f));

    std::vector<UInt8> native, swapped;
    SaveObjectToBytes(*source, native, 0);
    SaveObjectToBytesSwapped(*source, swapped, 0);
    // If both forms were equal, the swapped pass below would prove nothing about byte order.
    ASSERT_NE(native, swapped);
    for (int order = 0; order < 2; order++)
    {
        SCOPED_TRACE(order);
        Camera* copy = world.MakeCamera("copy");
        copy->SetEnabled(false);
        if (order == 0)
            LoadObjectFromBytes(*copy, native, 0);
        else
        {
            // Read through a cursor of its own, so that the test can check that the fields use up
            // exactly the bytes written. A field read at the wrong size would leave the position
            // off.
            MemoryReadCursor cursor(swapped);
            SwappedBinaryReadTransfer reader(cursor, 0);
            copy->TransferFields(reader);
            EXPECT_EQ(cursor.GetPosition(), (SInt32)swapped.size());
        }
        copy->OnAfterLoad(1);
        EXPECT_EQ(copy->GetClearFlags(), Camera::kSolidColor);
        EXPECT_EQ(copy->GetNear(), 1.5f);
        EXPECT_EQ(copy->GetFar(), 300.0f);
        EXPECT_EQ(copy->GetFov(), 45.0f);
        EXPECT_TRUE(copy->GetOrthographic());
        EXPECT_EQ(copy->GetOrthographicSize(), 7.0f);
        EXPECT_EQ(copy->GetDepth(), -3.0f);
        EXPECT_EQ(copy->GetCullingMask(), 0x0000F00Fu);
        EXPECT_EQ(copy->GetNormalizedViewportRect(), Rectf(0.25f, 0.0f, 0.5f, 1.0f));
        EXPECT_EQ(copy->GetBackgroundColor().b, source->GetBackgroundColor().b);
    }
}

TEST_F(CameraTest, DefaultsAndOlderClearFlags)
{
    Camera* camera = world.MakeCamera("c");
    camera->ResetToDefaults();
    EXPECT_EQ(camera->GetClearFlags(), Camera::kSkybox);
    // The stored colour steps are 49 / 255 for red and 5 / 255 for alpha.
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().r, 0.19215687f);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().a, 0.019607844f);
    EXPECT_EQ(camera->GetNear(), 0.3f);
    EXPECT_EQ(camera->GetFar(), 1000.0f);
    EXPECT_EQ(camera->GetFov(), 60.0f);
    EXPECT_EQ(camera->GetOrthographicSize(), 100.0f);
    EXPECT_EQ(camera->GetCullingMask(), 0xFFFFFFFFu);
    // 16640 is 16384 + 256. With 16384 present the result is a solid colour, 256 alone gives depth
    // only, and 0 clears nothing. The value 5 ends as the sky box. This camera has no Skybox
    // component, so the older bits cannot turn into one here.
    const struct
    {
        int stored;
        int mode;
    } cases[] = {{16640, Camera::kSolidColor}, {16384, Camera::kSolidColor}, {256, Camera::kDepthOnly},
                 {0, Camera::kDontClear},      {5, Camera::kSkybox},          {3, Camera::kDepthOnly}};
    for (const auto& c : cases)
    {
        camera->SetClearFlags(c.stored);
        camera->ConvertLegacyClearFlags();
        EXPECT_EQ(camera->GetClearFlags(), c.mode) << c.stored;
    }
}

// Older clear bits become the sky box on a perspective camera that has one to draw: an
// enabled Skybox of its own and a sky-box material in the render settings.
TEST_F(CameraTest, OlderClearFlagsKeepTheSkyBoxACameraHasToDraw)
{
    RenderSettings* settings = new RenderSettings();
    SetManagerByIndex(ManagerTable::kRenderSettings, settings);
    Object* sky = Object::CreateInstanceOfClass(ClassID_Material);
    // The world deletes the material at its end; the render settings are deleted by the test
    // itself.
    world.Own(sky);
    Camera* camera = world.Make("sky", {"Transform", "Camera", "Skybox"})->QueryComponent<Camera>();
    Skybox* skybox = camera->GetGameObject()->QueryComponent<Skybox>();
    // The first three rows have everything a sky box needs, and each older value becomes one. The
    // next three each lack one condition: a perspective camera, an enabled Skybox, the material.
    // In the last row 2 is already a current mode, so it stays a solid colour although a sky box
    // could be drawn.
    const struct
    {
        bool settingsMaterial, skyboxEnabled, orthographic;
        int stored, mode;
    } cases[] = {
        {true, true, false, 16640, Camera::kSkybox},      {true, true, false, 256, Camera::kSkybox},
        {true, true, false, 0, Camera::kSkybox},          {true, true, true, 16640, Camera::kSolidColor},
        {true, false, false, 256, Camera::kDepthOnly},    {false, true, false, 0, Camera::kDontClear},
        {true, true, false, 2, Camera::kSolidColor},
    };
    for (const auto& c : cases)
    {
        // One camera serves all rows, so each round sets every condition again before the
        // conversion looks at them.
        settings->SetSkyboxMaterial(c.settingsMaterial ? sky : nullptr);
        skybox->SetEnabled(c.skyboxEnabled);
        camera->SetOrthographic(c.orthographic);
        camera->SetClearFlags(c.stored);
        camera->ConvertLegacyClearFlags();
        EXPECT_EQ(camera->GetClearFlags(), c.mode)
            << c.stored << " material " << c.settingsMaterial << " skybox " << c.skyboxEnabled << " ortho "
            << c.orthographic;
    }
    // The slot is emptied before the object is deleted, so that it never points to a deleted
    // manager.
    SetManagerByIndex(ManagerTable::kRenderSettings, nullptr);
    UnpersistAndDeleteObject(settings);
}

// A version-1 camera: the projection in one "Viewport" record, clear flags as device bits.
struct LegacyCamera
{
    UInt32 clearFlags = 16640;
    // Read back below as near 1, far 500, field of view 47, not orthographic, and orthographic
    // size 9.
    CameraViewport viewport{1.0f, 500.0f, 47.0f, 3.0f, false, 9.0f};

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(clearFlags, "m_ClearFlags");
        transfer.Transfer(viewport, "m_Viewport");
    }
};

TEST_F(CameraTest, VersionOneViewportLoadsIntoTheProjectionFields)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        LegacyCamera legacy;
        // Written under the class name "Camera" with version 1, so that the load takes it for an
        // old camera and not for the present layout.
        const scenetest::StoredForm form = scenetest::WriteStoredForm(legacy, "Camera", 1, swapped);
        Camera* camera = world.MakeCamera("old");
        scenetest::LoadStoredForm(*camera, form);
        camera->OnAfterLoad(1);
        EXPECT_EQ(camera->GetNear(), 1.0f);
        EXPECT_EQ(camera->GetFar(), 500.0f);
        EXPECT_EQ(camera->GetFov(), 47.0f);
        EXPECT_FALSE(camera->GetOrthographic());
        EXPECT_EQ(camera->GetOrthographicSize(), 9.0f);
        // The camera has no Skybox of its own, so the old bits 16640 become a solid colour.
        EXPECT_EQ(camera->GetClearFlags(), Camera::kSolidColor);
    }
}

// The clear flags are stored as "unsigned int"; a file written with "UInt32" still reads them.
TEST_F(CameraTest, ClearFlagsAreAnUnsignedIntAndOlderUInt32FilesRead)
{
    Camera* source = world.MakeCamera("source");
    source->SetClearFlags(Camera::kDepthOnly);
    TypeTree tree;
    BuildClassTypeTree(*source, tree, 0);
    const TypeTree* flags = FindTypeTreeNodeByPath(tree, "m_ClearFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->m_Type, "unsigned int");
    std::string problem;
    EXPECT_TRUE(CheckTypeTreeSizes(tree, problem)) << problem;

    std::vector<UInt8> bytes;
    SaveObjectToBytes(*source, bytes, 0);
    // Only the type name in the copied tree changes. The bytes stay as written, so the load by
    // name meets the older label on the same data.
    TypeTree older = tree;
    for (TypeTree& child : older.m_Children)
        if (child.m_Name == "m_ClearFlags")
            child.m_Type = "UInt32";
    Camera* copy = world.MakeCamera("copy");
    LoadObjectFromBytesByName(*copy, bytes, older, 0);
    EXPECT_EQ(copy->GetClearFlags(), Camera::kDepthOnly);
}

TEST(FrustumPlanes, IdentityGivesTheUnitCube)
{
    Plane planes[6];
    ExtractFrustumPlanes(Matrix4x4f::identity, planes);
    // The normals point into the cube. For the first plane, x + 1 is 0 at x = -1 and positive
    // inside, which is why every distance is 1.
    const Vector3f normals[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (int i = 0; i < 6; i++)
    {
        EXPECT_TRUE(NearVec(planes[i].normal, normals[i])) << i;
        EXPECT_FLOAT_EQ(planes[i].distance, 1.0f) << i;
    }
    Plane nearPlane;
    ExtractNearPlane(Matrix4x4f::identity, nearPlane);
    // The near plane extracted alone must match entry 4 of the six.
    EXPECT_TRUE(NearVec(nearPlane.normal, normals[4]));
}

TEST(RenderQueueMap, EqualQueuesKeepRegistrationOrderAndRemovalTakesEveryEntry)
{
    World world;
    Renderable a, b;
    // "a" is registered under two queues and so has two entries. Sorted by queue, 2501, 2501, 3000
    // gives a, b, a.
    world.renderManager->AddCameraRenderable(&a, 2501);
    world.renderManager->AddCameraRenderable(&b, 2501);
    world.renderManager->AddCameraRenderable(&a, 3000);
    std::vector<Renderable*> order;
    for (const auto& entry : world.renderManager->GetRenderables())
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<Renderable*>{&a, &b, &a}));
    // Removal goes by the object and not by its queue, so both entries of "a" go and only "b" is
    // left.
    world.renderManager->RemoveCameraRenderable(&a);
    ASSERT_EQ(world.renderManager->GetRenderables().size(), 1u);
    EXPECT_EQ(world.renderManager->GetRenderables().begin()->second, &b);
}
} // namespace
