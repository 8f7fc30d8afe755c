// Sources and listeners below a rigid body: they move in the fixed steps, as the simulated body
// does, and take their velocity from those steps. The body's class is the physics library's, so
// these tests run where audio and physics are linked together.
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
// A physics world whose fixed steps move the bodies, beside the audio world.
class AudioRigidbodyTest : public AudioWorldTest
{
protected:
    void SetUp() override
    {
        AudioWorldTest::SetUp();
        PhysicsManager::InitializeClass();
        m_Physics = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, m_Physics);
    }
    void TearDown() override
    {
        // The bodies go (with the test's objects) before their world.
        AudioWorldTest::TearDown();
        SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
        UnpersistAndDeleteObject(m_Physics);
        PhysicsManager::CleanupClass();
    }

    PhysicsManager* m_Physics = nullptr;
};
} // namespace

// A rigid body decides for itself and everything below it, never for its parent or a
// game object elsewhere.
TEST_F(AudioRigidbodyTest, FixedStepsBelowARigidBodyOnly)
{
    GameObject* root = Make("root", Vector3f(), {});
    GameObject* child = Make("child", Vector3f(), {});
    GameObject* grandChild = Make("grandChild", Vector3f(), {});
    GameObject* loose = Make("loose", Vector3f(), {});
    child->QueryComponent<Transform>()->SetParent(root->QueryComponent<Transform>());
    grandChild->QueryComponent<Transform>()->SetParent(child->QueryComponent<Transform>());
    for (GameObject* go : {root, child, grandChild, loose})
        EXPECT_EQ(AudioManager::ResolveVelocityUpdateMode(*go), kVelocityUpdatePerFrame) << go->GetName();

    ASSERT_NE(GameObjectUtility::AddComponentByName(*child, "Rigidbody", nullptr), nullptr);
    struct Case
    {
        GameObject* go;
        AudioVelocityUpdateMode mode;
    };
    for (const Case& c : {Case{root, kVelocityUpdatePerFrame}, Case{child, kVelocityUpdateFixedStep},
                          Case{grandChild, kVelocityUpdateFixedStep}, Case{loose, kVelocityUpdatePerFrame}})
        EXPECT_EQ(AudioManager::ResolveVelocityUpdateMode(*c.go), c.mode) << c.go->GetName();
}

// A listener below a rigid body measures its velocity in the fixed steps; a mode a script
// stored is kept, and 0 resolves again.
TEST_F(AudioRigidbodyTest, AListenerBelowARigidBodyMovesInFixedSteps)
{
    GameObject* body = Make("body", Vector3f(), {"Rigidbody"});
    Transform* bodyTransform = body->QueryComponent<Transform>();
    GameObject* riderObject = Make("rider", Vector3f(), {});
    riderObject->QueryComponent<Transform>()->SetParent(bodyTransform);
    AudioListener* rider =
        static_cast<AudioListener*>(GameObjectUtility::AddComponentByName(*riderObject, "AudioListener", nullptr));
    for (int frame = 0; frame < 3; frame++)
        Frame([&] { bodyTransform->SetPosition(bodyTransform->GetPosition() + Vector3f(0.0f, 0.04f, 0.02f)); });
    EXPECT_EQ(rider->GetVelocityUpdateMode(), kVelocityUpdateFixedStep);
    ExpectVectorNear(ListenerVector(AL_VELOCITY), Vector3f(0.0f, 2.0f, -1.0f));
    // Scripts may store any mode; one that is neither 1 nor 2 never sends, 0 resolves again.
    rider->SetVelocityUpdateMode(7);
    Frame([&] { bodyTransform->SetPosition(Vector3f(0.0f, 0.0f, 0.0f)); });
    ExpectVectorNear(ListenerVector(AL_VELOCITY), Vector3f(0.0f, 2.0f, -1.0f));
    EXPECT_EQ(rider->GetVelocityUpdateMode(), 7);
    rider->SetVelocityUpdateMode(0);
    Frame();
    EXPECT_EQ(rider->GetVelocityUpdateMode(), kVelocityUpdateFixedStep);
}

// Below a rigid body the source moves in fixed steps, as the simulated body does, and takes
// the body's velocity from those steps.
TEST_F(AudioRigidbodyTest, ASourceBelowARigidBodyTakesItsVelocity)
{
    GameObject* body = Make("body", Vector3f(), {"Rigidbody"});
    Rigidbody* rigidbody = body->QueryComponent<Rigidbody>();
    rigidbody->SetUseGravity(false);
    rigidbody->SetVelocity(Vector3f(3.0f, 0.0f, -4.0f));
    AudioSource* source = MakeSource("engine");
    source->SetPlayOnAwake(false);
    source->GetGameObject()->QueryComponent<Transform>()->SetParent(body->QueryComponent<Transform>());
    source->GetGameObject()->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
    source->SetClip(ToneClip(2.0f));
    source->SetLoop(true);
    source->Play();
    EXPECT_EQ(source->GetVelocityUpdateMode(), kVelocityUpdateFixedStep);
    const unsigned voice = source->GetMainVoice().GetSource();
    Transform* bodyTransform = body->QueryComponent<Transform>();
    for (int frame = 0; frame < 5; frame++)
    {
        Frame([&] { m_Physics->FixedUpdate(); });
        if (frame == 0)
            continue; // the first step measures from where the source last stood
        SCOPED_TRACE(frame);
        ExpectVectorNear(SourceVector(voice, AL_VELOCITY), Vector3f(3.0f, 0.0f, 4.0f), 1e-2f);
        const Vector3f at = bodyTransform->GetPosition();
        ExpectVectorNear(SourceVector(voice, AL_POSITION), Vector3f(at.x, 1.0f, -at.z));
    }
    EXPECT_GT(bodyTransform->GetPosition().x, 0.25f) << "the simulation moved the body";
    // The per-frame pass does not place it: a move between fixed steps waits for the next step.
    const Vector3f before = SourceVector(voice, AL_POSITION);
    bodyTransform->SetPosition(Vector3f(100.0f, 0.0f, 0.0f));
    m_Manager->Update();
    ExpectVectorNear(SourceVector(voice, AL_POSITION), before);
    m_Manager->FixedUpdate();
    ExpectVectorNear(SourceVector(voice, AL_POSITION), Vector3f(100.0f, 1.0f, 0.0f));
}
