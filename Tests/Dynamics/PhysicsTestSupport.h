#pragma once
// A small physics world for the rigid-body and collider tests: the physics kit with its
// scenes, the physics manager and the time manager in their slots, the player loop's physics
// entries installed, the engine's message tables, and game objects made from class names
// that go away with the world. Frames run the physics part of the player step through the
// same entries the player calls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/MathMatchers.h"

namespace physicstest
{
// The physics messages as a receiving script sees them. A Halo on a game object stands in for
// a script with the seven handlers: no engine class of its own hears those messages.
struct ReceivedReport
{
    SInt32 receiver; // the game object
    std::string message;
    Collider* other = nullptr;
    Rigidbody* otherBody = nullptr;
    Vector3f relativeVelocity = Vector3f::zero;
    Vector3f firstNormal = Vector3f::zero;
    UInt32 contacts = 0;
    // Per contact point: the reader's collider and the other side's, the point and its normal.
    std::vector<std::pair<Collider*, Collider*>> pointColliders;
    std::vector<Vector3f> points;
    std::vector<Vector3f> pointNormals;
    // What a contact index past the last reads.
    Collider* pastLastCollider = nullptr;
    float force = 0.0f;
    // The game object an "OnParticleCollision" names.
    SInt32 otherObject = 0;
};
inline std::vector<ReceivedReport>& ReceivedReports()
{
    static std::vector<ReceivedReport> reports;
    return reports;
}
// Runs inside the handler after the report is recorded (a script's own reaction).
inline void (*&ReportReaction())(const ReceivedReport&)
{
    static void (*reaction)(const ReceivedReport&) = nullptr;
    return reaction;
}
inline void RecordReport(Object* receiver, int messageID, MessagePayload* payload)
{
    ReceivedReport report;
    Component* component = static_cast<Component*>(receiver);
    report.receiver = component->GetGameObject() != nullptr ? component->GetGameObject()->GetInstanceID() : 0;
    for (const MessageIdentifier* m : {&kTriggerEnter, &kTriggerExit, &kTriggerStay, &kCollisionEnter,
                                       &kCollisionExit, &kCollisionStay, &kJointBreak, &kParticleCollision})
        if (m->messageID == messageID)
            report.message = m->messageName;
    if (messageID == kJointBreak.messageID)
        report.force = payload->GetFloat();
    else if (messageID == kParticleCollision.messageID)
    {
        GameObject* other = payload->GetPointer<GameObject>();
        report.otherObject = other != nullptr ? other->GetInstanceID() : 0;
    }
    else if (report.message.rfind("OnTrigger", 0) == 0)
        report.other = payload->GetPointer<Collider>();
    else
    {
        const Collision& collision = *payload->GetPointer<Collision>();
        report.other = collision.GetOtherCollider();
        report.otherBody = collision.GetOtherRigidbody();
        report.relativeVelocity = collision.GetRelativeVelocity();
        report.contacts = collision.GetContactCount();
        if (report.contacts > 0)
            report.firstNormal = collision.GetContact(0).normal;
        for (UInt32 i = 0; i < report.contacts; i++)
        {
            const Collision::Contact contact = collision.GetContact(i);
            report.pointColliders.push_back({contact.thisCollider, contact.otherCollider});
            report.points.push_back(contact.point);
            report.pointNormals.push_back(contact.normal);
        }
        report.pastLastCollider = collision.GetContact(report.contacts).thisCollider;
    }
    ReceivedReports().push_back(report);
    if (ReportReaction() != nullptr)
        ReportReaction()(ReceivedReports().back());
}
inline void RegisterReportRecorder()
{
    GameObject::AddClassMessageCallback(ClassID_Halo, kTriggerEnter, &RecordReport, kTriggerEnter.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kTriggerExit, &RecordReport, kTriggerExit.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kTriggerStay, &RecordReport, kTriggerStay.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kCollisionEnter, &RecordReport,
                                        kCollisionEnter.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kCollisionExit, &RecordReport, kCollisionExit.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kCollisionStay, &RecordReport, kCollisionStay.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kJointBreak, &RecordReport, kJointBreak.parameterClassName);
    GameObject::AddClassMessageCallback(ClassID_Halo, kParticleCollision, &RecordReport,
                                        kParticleCollision.parameterClassName);
}

// The engine's message tables with every class's handlers, once per process. The class
// initialisers also make a physics world; each test makes its own.
inline void BuildMessageTables()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    GetMessageHandler().InitializeMessageIdentifiers();
    Object::InitializeAllClasses();
    PhysicsManager::CleanupClass();
    RegisterReportRecorder();
    GetMessageHandler().BuildMessageTables();
}

class PhysicsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildMessageTables();
        ReceivedReports().clear();
        ReportReaction() = nullptr;
        PhysicsManager::InitializeClass();
        ASSERT_NE(GetDynamicsScene(), nullptr);
        time = static_cast<TimeManager*>(Object::CreateInstanceOfClass(ClassID_TimeManager));
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        manager = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, manager);
    }
    void TearDown() override
    {
        // Children before parents, objects before the world they live in.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
        UnpersistAndDeleteObject(manager);
        SetManagerByIndex(ManagerTable::kTimeManager, nullptr);
        UnpersistAndDeleteObject(time);
        PhysicsManager::CleanupClass();
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
        InstallSeam<EngineServices>() = GetDefaultEngineServices();
    }

    // An active game object at the position (world space), under the parent, with the
    // components added there in order, as a loaded scene would have them.
    GameObject* Make(const std::string& name, const std::vector<std::string>& components,
                     const Vector3f& position = Vector3f::zero, GameObject* parent = nullptr)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, {"Transform"});
        m_Objects.push_back(go->GetInstanceID());
        if (parent != nullptr)
            Trans(go)->SetParent(Trans(parent));
        Trans(go)->SetPosition(position);
        GameObjectUtility::AddComponentsByName(*go, components);
        return go;
    }
    // A static floor: a box 20 x 1 x 20 whose top is at y = 0.
    GameObject* Floor()
    {
        GameObject* floor = Make("floor", {"BoxCollider"}, Vector3f(0.0f, -0.5f, 0.0f));
        floor->QueryComponent<BoxCollider>()->SetSize(Vector3f(20.0f, 1.0f, 20.0f));
        return floor;
    }
    // Objects made by the test outside Make that the world destroys with the rest.
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    static Transform* Trans(GameObject* go) { return go->QueryComponent<Transform>(); }
    static Rigidbody* Body(GameObject* go) { return go->QueryComponent<Rigidbody>(); }

    // One frame's physics at the frame time: the fixed steps due, each preceded (the first
    // of them) by the interpolation reset, then the interpolation. Returns the steps run.
    int RunFrame(double frameTime)
    {
        TimeManager::TimeHolder frame = time->GetDynamicTimeState();
        frame.m_LastFrameTime = frame.m_CurFrameTime;
        frame.m_CurFrameTime = frameTime;
        frame.m_DeltaTime = (float)(frameTime - frame.m_LastFrameTime);
        time->SetReplayedFrameTime(frame, frameTime);
        int steps = 0;
        while (time->AdvanceFixedStep())
        {
            if (steps++ == 0)
                PhysicsResetInterpolatedTransforms();
            PhysicsFixedUpdate();
        }
        PhysicsUpdate();
        return steps;
    }
    // Fixed steps alone, without frames.
    void Steps(int count)
    {
        for (int i = 0; i < count; i++)
            manager->FixedUpdate();
    }

    TimeManager* time = nullptr;
    PhysicsManager* manager = nullptr;

private:
    std::vector<SInt32> m_Objects;
};
} // namespace physicstest
