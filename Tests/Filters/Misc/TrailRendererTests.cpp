// The trail renderer: points recorded as the transform moves and expiring with time,
// visibility from three points, autodestruct after shrinking, its stored form, and a trail
// drawn on a real driver (llvmpipe behind the surfaceless context).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Camera/GLWorldSupport.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Filters/FiltersTestSupport.h"

namespace
{
// Drives a trail renderer by hand, with a replayed clock and explicit renderer updates, and checks
// what it records, shows, stores and draws. The fixture puts its own time and delayed-call
// managers into the global manager table and takes them out again at the end. Its logic tests step
// through Frame, which sets the clock, moves the transform and then updates the renderers, so a
// point recorded in that update belongs to the new time and place. The driver test at the end
// works on rendered frames instead and reads pixels back.
class TrailRendererTest : public testing::Test
{
protected:
    // The members are built before this body, so the world already exists when the managers are
    // installed. SetNow comes last because it writes through the time pointer.
    TrailRendererTest()
    {
        time = new TimeManager();
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        delayed = new DelayedCallManager();
        SetManagerByIndex(ManagerTable::kDelayedCallManager, delayed);
        SetNow(0.0);
    }
    ~TrailRendererTest() override
    {
        // Each slot is emptied before its manager is deleted, so the table never points at a dead
        // object. The world is a member and is torn down only after this body, when both slots are
        // already null.
        for (int slot : {(int)ManagerTable::kTimeManager, (int)ManagerTable::kDelayedCallManager})
        {
            GameManager* manager = GetManagerByIndex(slot);
            SetManagerByIndex(slot, nullptr);
            UnpersistAndDeleteObject(manager);
        }
    }
    void SetNow(double now)
    {
        // The braces zero the remaining fields, so only the current frame time differs from one
        // call to the next.
        TimeManager::TimeHolder frame{};
        frame.m_CurFrameTime = now;
        time->SetReplayedFrameTime(frame, 0.0);
    }
    TrailRenderer* MakeTrail()
    {
        return world.Make("trail", {"Transform", "TrailRenderer"})->QueryComponent<TrailRenderer>();
    }
    static Transform& TransformOf(Component* c) { return *c->GetGameObject()->QueryComponent<Transform>(); }
    // One frame: the move (if any), then the renderer update.
    void Frame(TrailRenderer* trail, double now, const Vector3f* moveTo = nullptr)
    {
        SetNow(now);
        if (moveTo != nullptr)
            TransformOf(trail).SetPosition(*moveTo);
        Renderer::UpdateAllRenderers();
    }

    scenetest::World world;
    // Both are created in the constructor and deleted in the destructor through their table slots,
    // not through these pointers.
    TimeManager* time;
    DelayedCallManager* delayed;
};
} // namespace

TEST_F(TrailRendererTest, ARestingTrailNeverShows)
{
    TrailRenderer* trail = MakeTrail();
    TransformOf(trail).SetPosition(Vector3f(3, 0, 0));
    for (int frame = 0; frame < 20; frame++)
    {
        // The last frame is at 19 * 0.3 = 5.7 seconds, long enough for the point from the first
        // frame to outlive its five seconds.
        Frame(trail, frame * 0.3);
        ASSERT_FALSE(trail->GetVisible()) << frame;
    }
    EXPECT_EQ(trail->GetPointCount(), 0) << "the only point expired";
    // The bounds grew from the zero box to the first point.
    const MinMaxAABB box(trail->GetWorldAABB());
    // The box still reaches x = 3 although the point there has expired.
    EXPECT_TRUE(NearVec(box.m_Min, Vector3f(0, 0, 0)));
    EXPECT_TRUE(NearVec(box.m_Max, Vector3f(3, 0, 0)));
}

TEST_F(TrailRendererTest, PointsAreRecordedPastTheMinimumDistanceAndExpire)
{
    TrailRenderer* trail = MakeTrail();
    trail->m_MinVertexDistance = 1.0f;
    Frame(trail, 0.0);
    ASSERT_EQ(trail->GetPointCount(), 1);
    // Exactly the minimum distance adds nothing; beyond it, one point a frame.
    const Vector3f steps[] = {Vector3f(1, 0, 0), Vector3f(1.5f, 0, 0), Vector3f(2.4f, 0, 0), Vector3f(4, 0, 0)};
    // Distance is measured from the last recorded point, not from the last position: 1 is not past
    // the minimum, 1.5 is, 2.4 lies only 0.9 from 1.5, and 4 lies 2.5 from it, which still adds a
    // single point.
    const int expected[] = {1, 2, 2, 3};
    for (int i = 0; i < 4; i++)
    {
        Frame(trail, 0.1 * (i + 1), &steps[i]);
        EXPECT_EQ(trail->GetPointCount(), expected[i]) << i;
    }
    EXPECT_TRUE(trail->GetVisible());
    // The newest point is at the front.
    EXPECT_TRUE(NearVec(trail->GetPointPositions().front(), Vector3f(4, 0, 0)));
    // Five seconds after the first points they are gone, oldest first.
    Frame(trail, 5.05);
    // At 5.05 the point from time 0 is too old, while those from 0.2 and 0.4 remain. Two points
    // are too few to show.
    EXPECT_EQ(trail->GetPointCount(), 2);
    EXPECT_FALSE(trail->GetVisible());
    Frame(trail, 6.0);
    EXPECT_EQ(trail->GetPointCount(), 0);
}

TEST_F(TrailRendererTest, AnAutodestructTrailDestroysItsGameObjectAfterShrinking)
{
    TrailRenderer* trail = MakeTrail();
    // Taken now because the object is gone when the test looks it up at the end.
    const SInt32 id = trail->GetGameObject()->GetInstanceID();
    trail->SetAutodestruct(true);
    trail->SetTime(1.0f);
    Frame(trail, 0.0);
    for (int i = 1; i <= 3; i++)
    {
        const Vector3f to((float)i, 0, 0);
        Frame(trail, 0.1 * i, &to);
    }
    ASSERT_TRUE(trail->GetVisible());
    // State 1 is armed, state 2 is armed and already seen. The shrinking at the end counts only
    // after the trail has been seen.
    EXPECT_EQ(trail->GetAutodestructState(), 2);
    // Setting it again re-arms without the seen state.
    trail->SetAutodestruct(true);
    EXPECT_EQ(trail->GetAutodestructState(), 1);
    Frame(trail, 0.35);
    EXPECT_EQ(trail->GetAutodestructState(), 2);

    // With a lifetime of 1, the points from 0 and 0.1 are 1.15 and 1.05 old and drop out; those
    // from 0.2 and 0.3 stay.
    Frame(trail, 1.15); // two points left
    // The lookup below comes after the delayed calls have run, since the object's removal is
    // expected by then.
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(InstanceIDToObject(id), nullptr);
}

TEST_F(TrailRendererTest, StoredFormHoldsTimeWidthsColoursAndAutodestruct)
{
    TrailRenderer* trail = MakeTrail();
    trail->SetTime(2.5f);
    trail->SetStartWidth(0.5f);
    trail->SetEndWidth(2.0f);
    // Four different channel values, so a mixed-up channel order would show in the copy.
    trail->m_Colors[1] = ColorRGBA32(1, 2, 3, 4);
    trail->SetAutodestruct(true);

    TypeTree tree;
    BuildClassTypeTree(*trail, tree, 0);
    // The trail's own fields close the tree, after the renderer's.
    std::string fields;
    auto child = tree.m_Children.end();
    // Steps back over exactly the six fields listed below; a field added to the trail's stored
    // form needs both changed.
    std::advance(child, -6);
    for (; child != tree.m_Children.end(); ++child)
        fields += child->m_Name + " " + child->m_Type +
                  (child->m_Name == "m_Colors" ? " " + child->m_Children.front().m_Name : "") + "\n";
    EXPECT_EQ(fields, "m_Time float\nm_StartWidth float\nm_EndWidth float\nm_Colors Gradient m_Color[0]\n"
                      "m_MinVertexDistance float\nm_Autodestruct bool\n");

    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*trail, bytes, 0);
        else
            SaveObjectToBytes(*trail, bytes, 0);
        TrailRenderer copy;
        // The count read must equal the whole buffer, so leftover bytes fail as well as wrong
        // values.
        EXPECT_EQ(ReadPositional(copy, bytes, swapped), (SInt32)bytes.size());
        EXPECT_EQ(copy.GetTime(), 2.5f);
        EXPECT_EQ(copy.GetStartWidth(), 0.5f);
        EXPECT_EQ(copy.GetEndWidth(), 2.0f);
        EXPECT_EQ(copy.m_Colors[1], ColorRGBA32(1, 2, 3, 4));
        // The stored field is a bool, so a loaded trail starts out armed but not yet seen.
        EXPECT_EQ(copy.GetAutodestructState(), 1);
    }
}

// ---- drawn on a real driver ----

namespace
{
class TrailRendererGLTest : public scenetest::GLWorldTest
{
protected:
    TrailRendererGLTest() : GLWorldTest(64, 64) {}
};
} // namespace

TEST_F(TrailRendererGLTest, AMovedTrailIsDrawnBehindItsObject)
{
    Camera* camera = MakeTargetCamera(Vector3f(0, 0, -5), 2.0f, ColorRGBA(0, 0, 0, 1));
    GameObject* go = world->Make("trail", {"Transform", "TrailRenderer"});
    TrailRenderer* trail = go->QueryComponent<TrailRenderer>();
    trail->SetStartWidth(0.5f);
    trail->SetEndWidth(0.5f);
    // With one opaque green in all keys, blending between them gives the same colour along the
    // whole trail.
    for (ColorRGBA32& key : trail->m_Colors)
        key = ColorRGBA32(0, 255, 0, 255);
    // The shader passes the vertex colours straight through, so the probed pixels show the trail's
    // own keys, and Cull Off draws the strip whichever way it faces.
    trail->SetMaterial(MaterialFromText("Shader \"Trail\" { SubShader { Cull Off BindChannels { Bind \"vertex\", vertex "
                                        "Bind \"color\", color } Pass { } } }")
                           ->GetInstanceID(),
                       0);
    Transform& transform = *go->QueryComponent<Transform>();
    auto green = [&](const std::vector<UInt8>& rgba, const Vector3f& at) {
        const UInt8* c = PixelAt(rgba, *camera, at);
        return c[1] > 200 && c[0] < 60 && c[2] < 60;
    };

    // Resting: nothing drawn.
    transform.SetPosition(Vector3f(-1.5f, 0, 0));
    std::vector<UInt8> frame = RenderTarget();
    EXPECT_FALSE(green(frame, Vector3f(-1.5f, 0, 0)));

    // One render per move, so that each position can leave its own point.
    for (float x : {-0.5f, 0.5f, 1.5f})
    {
        transform.SetPosition(Vector3f(x, 0, 0));
        frame = RenderTarget();
    }
    // Shown from three points on; the scene takes it in at the next update.
    frame = RenderTarget();
    EXPECT_TRUE(green(frame, Vector3f(-1.0f, 0, 0)));
    // A width of 0.5 reaches 0.25 to either side of the path: 0.1 is inside, 0.6 outside.
    EXPECT_TRUE(green(frame, Vector3f(1.0f, 0.1f, 0)));
    EXPECT_FALSE(green(frame, Vector3f(0, 0.6f, 0)));
    EXPECT_FALSE(green(frame, Vector3f(0, -0.6f, 0)));
}
