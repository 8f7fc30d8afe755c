// Character controllers on the engine side: the capsule the kit gets from the component's
// size and the transform's scale, moves with their flags, velocity and transform, walking
// with gravity, teleports by the transform, the per-frame write-back, and the component
// without a kit controller.
#include <cmath>

#include "External/PhysicsKit/NxController.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace physicstest
{
namespace
{
class CharacterControllers : public PhysicsWorldTest
{
protected:
    // A controller whose capsule (radius 0.5, height 2) has its feet at the transform's
    // position, less the skin it keeps from the ground.
    CharacterController* Walker(const Vector3f& feet)
    {
        GameObject* go = Make("walker", {"CharacterController"}, feet);
        CharacterController* controller = go->QueryComponent<CharacterController>();
        controller->SetRadius(0.5f);
        controller->SetHeight(2.0f);
        controller->SetCenter(Vector3f(0.0f, 1.0f + controller->GetSkinWidth(), 0.0f));
        return controller;
    }
    static Vector3f Position(CharacterController* c) { return c->GetGameObject()->QueryComponent<Transform>()->GetPosition(); }
    // The frame's delta time as the time manager gives it to scripts.
    void SetFrameTime(float deltaTime)
    {
        TimeManager::TimeHolder frame = time->GetDynamicTimeState();
        frame.m_LastFrameTime = frame.m_CurFrameTime;
        frame.m_CurFrameTime += deltaTime;
        frame.m_DeltaTime = deltaTime;
        time->SetReplayedFrameTime(frame, frame.m_CurFrameTime);
    }
};

TEST_F(CharacterControllers, KitCapsuleFollowsSizeAndScale)
{
    struct Case
    {
        Vector3f scale;
        float height, radius;
        float kitRadius, kitHeight;
    };
    const Case cases[] = {
        {Vector3f(2.0f, 3.0f, 1.0f), 2.0f, 0.3f, 0.6f, 4.8f},
        {Vector3f(1.0f, 1.0f, 1.0f), 0.5f, 0.5f, 0.5f, 0.00001f},
        {Vector3f(-1.0f, -2.0f, 0.5f), 2.0f, 0.5f, 0.5f, 3.0f},
        {Vector3f(0.0f, 0.0f, 0.0f), 2.0f, 0.5f, 0.00001f, 0.00001f},
    };
    for (const Case& c : cases)
    {
        GameObject* go = Make("scaled", {"CharacterController"});
        go->QueryComponent<Transform>()->SetLocalScale(c.scale);
        CharacterController* controller = go->QueryComponent<CharacterController>();
        controller->SetHeight(c.height);
        controller->SetRadius(c.radius);
        float radius, height;
        controller->GetScaledRadiusAndHeight(radius, height);
        EXPECT_FLOAT_EQ(radius, c.kitRadius) << c.scale.x << " " << c.scale.y;
        EXPECT_FLOAT_EQ(height, c.kitHeight) << c.scale.x << " " << c.scale.y;
        ASSERT_NE(controller->GetKitController(), nullptr);
        const NxCapsuleController* kit = static_cast<const NxCapsuleController*>(controller->GetKitController());
        EXPECT_FLOAT_EQ(kit->getRadius(), c.kitRadius);
        EXPECT_FLOAT_EQ(kit->getHeight(), c.kitHeight);
        EXPECT_EQ(controller->GetShape()->userData, static_cast<Object*>(controller));
    }
}

TEST_F(CharacterControllers, ClimbsLowStepsStopsAtHighOnesAndStandsOnTheGround)
{
    Floor();
    struct Case
    {
        float step;
        bool climbs;
    };
    float z = -8.0f;
    for (const Case c : {Case{0.25f, true}, Case{0.5f, false}})
    {
        z += 4.0f;
        GameObject* step = Make("step", {"BoxCollider"}, Vector3f(3.0f, c.step * 0.5f, z));
        step->QueryComponent<BoxCollider>()->SetSize(Vector3f(4.0f, c.step, 2.0f));
        CharacterController* controller = Walker(Vector3f(0.0f, 0.0f, z));
        UInt32 flags = 0;
        for (int i = 0; i < 30; i++)
            flags = controller->Move(Vector3f(0.1f, -0.1f, 0.0f));
        EXPECT_EQ(flags & CharacterController::kCollidedBelow, (UInt32)CharacterController::kCollidedBelow);
        EXPECT_TRUE(controller->IsGrounded());
        const Vector3f feet = Position(controller);
        if (c.climbs)
            EXPECT_NEAR(feet.y, c.step, 0.01f) << c.step;
        else
        {
            EXPECT_NEAR(feet.y, 0.0f, 0.01f) << c.step;
            EXPECT_LT(feet.x, 0.6f) << c.step;
        }
    }
}

TEST_F(CharacterControllers, MoveGivesVelocityAndPlacesTheTransformSilently)
{
    CharacterController* controller = Walker(Vector3f(0.0f, 5.0f, 0.0f));
    SetFrameTime(0.02f);
    ASSERT_FLOAT_EQ(time->GetDeltaTime(), 0.02f);
    EXPECT_EQ(controller->Move(Vector3f(1.0f, 0.0f, 0.0f)), 0u);
    EXPECT_TRUE(NearVec(controller->GetVelocity(), Vector3f(50.0f, 0.0f, 0.0f), 1e-3f));
    EXPECT_TRUE(NearVec(Position(controller), Vector3f(1.0f, 5.0f, 0.0f), 1e-5f));
    EXPECT_FALSE(controller->IsGrounded());
    // The per-frame write-back puts the transform where the kit says, with the centre taken
    // off, and the controller does not take that as a teleport.
    Trans(controller->GetGameObject())->SetPositionSilently(Vector3f(7.0f, 7.0f, 7.0f));
    CharacterController::UpdateControllerTransforms();
    EXPECT_TRUE(NearVec(Position(controller), Vector3f(1.0f, 5.0f, 0.0f), 1e-5f));
    EXPECT_NEAR(controller->GetKitController()->getPosition().y, 6.0 + controller->GetSkinWidth(), 1e-5);
}

TEST_F(CharacterControllers, SimpleMoveFallsKeepsAirSpeedAndTeleportsRestartTheFall)
{
    Floor();
    CharacterController* controller = Walker(Vector3f(0.0f, 0.0f, 0.0f));
    SetFrameTime(0.02f);
    // The first call has no grounded move before it: only gravity moves it. Then, grounded,
    // the speed counts.
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(controller->SimpleMove(Vector3f(1.0f, 0.0f, 0.0f)));
    EXPECT_NEAR(Position(controller).x, 0.04f, 1e-3f);
    // Off a ledge (the transform moved by a script): gravity accumulates from 0 again; the
    // move that starts grounded takes its speed, the next ones in the air keep it whatever is
    // asked.
    Trans(controller->GetGameObject())->SetPosition(Vector3f(0.0f, 50.0f, 0.0f));
    EXPECT_NEAR(controller->GetKitController()->getPosition().y, 51.0 + controller->GetSkinWidth(), 1e-4);
    EXPECT_FALSE(controller->SimpleMove(Vector3f(-5.0f, 0.0f, 3.0f)));
    EXPECT_TRUE(NearVec(controller->GetVelocity(), Vector3f(-5.0f, -9.81f * 0.02f, 3.0f), 1e-3f));
    EXPECT_FALSE(controller->SimpleMove(Vector3f(7.0f, 0.0f, 7.0f)));
    EXPECT_TRUE(NearVec(controller->GetVelocity(), Vector3f(-5.0f, -2.0f * 9.81f * 0.02f, 3.0f), 1e-3f));
}

TEST_F(CharacterControllers, WithoutAKitControllerMovesDoNothing)
{
    CharacterController* controller = Walker(Vector3f(0.0f, 5.0f, 0.0f));
    controller->GetGameObject()->Deactivate();
    EXPECT_EQ(controller->GetKitController(), nullptr);
    EXPECT_EQ(controller->GetShape(), nullptr);
    SetFrameTime(0.02f);
    EXPECT_EQ(controller->Move(Vector3f(1.0f, 0.0f, 0.0f)), 0u);
    EXPECT_FALSE(controller->SimpleMove(Vector3f(1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(NearVec(Position(controller), Vector3f(0.0f, 5.0f, 0.0f), 1e-6f));
    // Setters only store.
    controller->SetRadius(0.7f);
    controller->SetSlopeLimit(30.0f);
    EXPECT_EQ(controller->GetRadius(), 0.7f);
    controller->GetGameObject()->Activate();
    ASSERT_NE(controller->GetKitController(), nullptr);
    EXPECT_FLOAT_EQ(static_cast<NxCapsuleController*>(controller->GetKitController())->getRadius(), 0.7f);
}

TEST_F(CharacterControllers, ResetKeepsTheFittedSize)
{
    // A mesh 1 x 4 x 1 standing on the origin: radius 0.5, height 8.
    Mesh* mesh = Keep(static_cast<Mesh*>(Object::CreateInstanceOfClass(ClassID_Mesh)));
    mesh->SetBounds(AABB(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(0.5f, 2.0f, 0.5f)));
    GameObject* fitted = Make("fitted", {"MeshFilter"});
    fitted->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
    GameObject* bare = Make("bare", {});
    struct Case
    {
        GameObject* go;
        float radius, height;
    };
    for (const Case& c : {Case{fitted, 0.5f, 8.0f}, Case{bare, 0.5f, 2.0f}})
    {
        CharacterController* controller =
            static_cast<CharacterController*>(Object::CreateInstanceOfClass(ClassID_CharacterController));
        c.go->AddComponentInternal(controller);
        controller->ResetToDefaults();
        EXPECT_FLOAT_EQ(controller->GetRadius(), c.radius);
        EXPECT_FLOAT_EQ(controller->GetHeight(), c.height);
        EXPECT_FLOAT_EQ(controller->GetSkinWidth(), 0.08f);
        EXPECT_FLOAT_EQ(controller->GetStepOffset(), 0.3f);
        EXPECT_FLOAT_EQ(controller->GetSlopeLimit(), 90.0f);
        EXPECT_TRUE(NearVec(controller->GetCenter(), Vector3f::zero, 0.0f));
    }
}
} // namespace
} // namespace physicstest
