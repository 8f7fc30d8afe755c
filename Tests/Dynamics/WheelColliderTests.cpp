// Wheel colliders: a car body on four wheels resting on its suspension, the motor and the
// steering as the kit's wheel shape gets them, the ground hit, the scaled sizes, the mass
// floor, and the values that live only in the kit's shape.
#include <cmath>

#include "External/PhysicsKit/NxWheelShape.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace physicstest
{
namespace
{
class WheelColliders : public PhysicsWorldTest
{
protected:
    // A 100 kg body (box 2 x 0.5 x 4) with a wheel under each corner: radius 0.3, suspension
    // 0.2, stiff springs.
    GameObject* Car(const Vector3f& position)
    {
        GameObject* car = Make("car", {"Rigidbody", "BoxCollider"}, position);
        car->QueryComponent<BoxCollider>()->SetSize(Vector3f(2.0f, 0.5f, 4.0f));
        Body(car)->SetMass(kMass);
        for (int i = 0; i < 4; i++)
        {
            GameObject* go = Make("wheel", {"WheelCollider"},
                                  position + Vector3f(i % 2 ? 0.9f : -0.9f, -0.25f, i / 2 ? 1.5f : -1.5f), car);
            WheelCollider* wheel = go->QueryComponent<WheelCollider>();
            wheel->SetRadius(0.3f);
            wheel->SetSuspensionDistance(0.2f);
            JointSpring spring;
            spring.spring = 20000.0f;
            spring.damper = 1500.0f;
            wheel->SetSuspensionSpring(spring);
            wheel->SetMass(20.0f);
            WheelFrictionCurve grip;
            grip.extremumValue = 20000.0f;
            grip.asymptoteValue = 10000.0f;
            grip.stiffnessFactor = 1.0f;
            wheel->SetForwardFriction(grip);
            wheel->SetSidewaysFriction(grip);
            m_Wheels[i] = wheel;
        }
        return car;
    }
    static constexpr float kMass = 100.0f;
    WheelCollider* m_Wheels[4] = {};
};

TEST_F(WheelColliders, CarRestsOnItsSuspensionAndDrives)
{
    Floor();
    GameObject* car = Car(Vector3f(0.0f, 1.0f, 0.0f));
    for (WheelCollider* wheel : m_Wheels)
    {
        ASSERT_NE(wheel->GetWheelShape(), nullptr);
        // On the car's body, not a static actor of its own.
        EXPECT_EQ(wheel->GetRigidbody(), Body(car));
        EXPECT_FALSE(wheel->IsGrounded());
    }
    Steps(200);
    // Each spring carries a quarter of the weight.
    const float compression = kMass * 9.81f / 4.0f / 20000.0f;
    EXPECT_NEAR(Trans(car)->GetPosition().y, 0.25f + 0.2f + 0.3f - compression, 0.01f);
    WheelGroundHit hit;
    for (WheelCollider* wheel : m_Wheels)
    {
        EXPECT_TRUE(wheel->IsGrounded());
        ASSERT_TRUE(wheel->GetGroundHit(hit));
        EXPECT_NEAR(hit.point.y, 0.0f, 0.005f);
        EXPECT_TRUE(NearVec(hit.normal, Vector3f(0.0f, 1.0f, 0.0f), 1e-3f));
    }
    EXPECT_NE(hit.collider, nullptr);

    EXPECT_NEAR(m_Wheels[0]->GetRpm(), 0.0f, 0.1f);
    for (WheelCollider* wheel : m_Wheels)
        wheel->SetMotorTorque(20.0f);
    EXPECT_FALSE(Body(car)->IsSleeping());
    Steps(50);
    EXPECT_GT(m_Wheels[0]->GetRpm(), 10.0f);
    EXPECT_GT(Body(car)->GetVelocity().z, 0.3f);
}

TEST_F(WheelColliders, SteeringMassAndTorquesReachTheKitShape)
{
    GameObject* car = Car(Vector3f(0.0f, 10.0f, 0.0f));
    WheelCollider* wheel = m_Wheels[0];
    NxWheelShape* shape = wheel->GetWheelShape();
    wheel->SetSteerAngle(90.0f);
    EXPECT_EQ(shape->getSteerAngle(), 1.5707964f);
    EXPECT_FLOAT_EQ(wheel->GetSteerAngle(), 90.0f);
    wheel->SetMass(0.0f);
    EXPECT_EQ(wheel->GetMass(), 0.00001f);
    EXPECT_FLOAT_EQ(shape->getInverseWheelMass(), 100000.0f);
    wheel->SetBrakeTorque(5.0f);
    EXPECT_EQ(wheel->GetBrakeTorque(), 5.0f);
    wheel->SetMotorTorque(3.0f);
    // In the air: no ground hit, and the record stays as it was.
    Steps(2);
    WheelGroundHit hit;
    hit.force = -1.0f;
    EXPECT_FALSE(wheel->GetGroundHit(hit));
    EXPECT_EQ(hit.force, -1.0f);
    EXPECT_FALSE(wheel->IsGrounded());
    // Torques and steering live in the shape only: a new shape starts from 0.
    wheel->GetGameObject()->Deactivate();
    EXPECT_EQ(wheel->GetWheelShape(), nullptr);
    EXPECT_EQ(wheel->GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel->GetSteerAngle(), 0.0f);
    EXPECT_EQ(wheel->GetRpm(), 0.0f);
    wheel->SetMotorTorque(9.0f);
    wheel->GetGameObject()->Activate();
    ASSERT_NE(wheel->GetWheelShape(), nullptr);
    EXPECT_EQ(wheel->GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel->GetBrakeTorque(), 0.0f);
    EXPECT_FALSE(wheel->GetIsTrigger());
    (void)car;
}

TEST_F(WheelColliders, KitSizesFollowTheYScaleOnly)
{
    struct Case
    {
        Vector3f scale;
        float radius, travel;
    };
    const Case cases[] = {
        {Vector3f(1.0f, 1.0f, 1.0f), 0.5f, 0.1f},
        {Vector3f(5.0f, 1.0f, 7.0f), 0.5f, 0.1f},
        {Vector3f(1.0f, 2.0f, 1.0f), 1.0f, 0.2f},
        {Vector3f(1.0f, -2.0f, 1.0f), 1.0f, 0.2f},
        {Vector3f(1.0f, 0.0f, 1.0f), 0.00001f, 0.00001f},
    };
    for (const Case& c : cases)
    {
        GameObject* go = Make("wheel", {"WheelCollider"});
        WheelCollider* wheel = go->QueryComponent<WheelCollider>();
        wheel->SetRadius(0.5f);
        wheel->SetSuspensionDistance(0.1f);
        // A scale change reaches the shape through the transform's message.
        Trans(go)->SetLocalScale(c.scale);
        ASSERT_NE(wheel->GetWheelShape(), nullptr);
        EXPECT_FLOAT_EQ(wheel->GetWheelShape()->getRadius(), c.radius) << c.scale.y;
        EXPECT_FLOAT_EQ(wheel->GetWheelShape()->getSuspensionTravel(), c.travel) << c.scale.y;
        // Without a body the wheel sits on a static actor; torques still reach the shape.
        EXPECT_FALSE(wheel->GetWheelShape()->getActor().isDynamic());
        wheel->SetMotorTorque(2.0f);
        EXPECT_EQ(wheel->GetMotorTorque(), 2.0f);
    }
}
// Neither class stores the collider's material or trigger flag: their own fields follow the
// game object reference directly.
TEST_F(WheelColliders, StoredLayoutsLeaveOutTheColliderFields)
{
    GameObject* go = Make("both", {"WheelCollider", "CharacterController"});
    struct Case
    {
        Object* object;
        const char* fields;
    };
    const Case cases[] = {
        {go->QueryComponent<WheelCollider>(),
         " m_GameObject:PPtr<GameObject> m_Center:Vector3f:8192 m_Radius:float:2048 m_SuspensionDistance:float:2048"
         " m_SuspensionSpring:JointSpring:2048 m_Mass:float:2048 m_ForwardFriction:WheelFrictionCurve:0"
         " m_SidewaysFriction:WheelFrictionCurve:0"},
        {go->QueryComponent<CharacterController>(),
         " m_GameObject:PPtr<GameObject> m_Height:float:2048 m_Radius:float:2048 m_SlopeLimit:float:2048"
         " m_StepOffset:float:2048 m_SkinWidth:float:2048 m_MinMoveDistance:float:0 m_Center:Vector3f:8192"},
    };
    for (const Case& c : cases)
    {
        TypeTree tree;
        BuildClassTypeTree(*c.object, tree, 0);
        std::string names;
        for (const TypeTree& field : tree.m_Children)
            names += " " + field.m_Name + ":" + field.m_Type +
                     (field.m_Name == "m_GameObject" ? std::string() : ":" + std::to_string(field.m_MetaFlag));
        EXPECT_EQ(names, c.fields);
    }
    // The friction curve's own values carry the flag; the spring carries it on every level.
    TypeTree tree;
    BuildClassTypeTree(*cases[0].object, tree, 0);
    for (const TypeTree& field : tree.m_Children)
    {
        if (field.m_Name != "m_ForwardFriction" && field.m_Name != "m_SuspensionSpring")
            continue;
        for (const TypeTree& value : field.m_Children)
            EXPECT_EQ(value.m_MetaFlag & 0x800, 0x800) << field.m_Name << "." << value.m_Name;
    }
}
} // namespace
} // namespace physicstest
