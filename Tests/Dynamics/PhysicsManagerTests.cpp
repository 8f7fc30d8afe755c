// The physics manager: its settings and where they live, its stored form, the scene it sets
// up and rebuilds, the report queues, the fixed step, and a physics kit that cannot be made.
#include <gtest/gtest.h>

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// Runs the physics manager against a live physics kit and compares what the manager reports with
// what the kit's SDK and scene hold. For the fixture's tests the world comes first, then a manager
// in the manager table; teardown undoes this in reverse. Tests act through the manager or place
// bare kit actors, and events reach the manager's queues only after a step has finished and been
// read. The kit holds a single set of parameters for all managers, so two managers alive in one
// test share most settings. The last test has no fixture, because it needs a world whose creation
// failed.
class PhysicsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The world has to exist before the manager is made, because a fresh manager has its
        // default settings in the kit. The fatal assertion that follows keeps a test body from
        // running without a scene.
        PhysicsManager::InitializeClass();
        ASSERT_NE(GetDynamicsScene(), nullptr);
        manager = MakeManager();
    }
    void TearDown() override
    {
        // Objects go first, then the managers, and the world last, so that nothing a test made
        // outlives the kit. A test therefore must not delete anything it got from Make itself.
        for (Object* object : made)
            UnpersistAndDeleteObject(object);
        if (time != nullptr)
            UnpersistAndDeleteObject(time);
        UnpersistAndDeleteObject(manager);
        PhysicsManager::CleanupClass();
        EXPECT_EQ(GetDynamicsSDK(), nullptr);
        // Installed services are not part of the fixture and would outlast it, so the defaults are
        // put back for whichever test runs next.
        InstallSeam<PlayerLoopServices>() = GetDefaultPlayerLoopServices();
        InstallSeam<EngineServices>() = GetDefaultEngineServices();
    }
    // The local variable hides the member list of the same name, so the manager is not added to
    // that list. The caller keeps the pointer, and TearDown deletes it separately, after the
    // listed objects.
    PhysicsManager* MakeManager()
    {
        PhysicsManager* made = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, made);
        return made;
    }
    Object* Make(int classID)
    {
        made.push_back(Object::CreateInstanceOfClass(classID));
        return made.back();
    }
    // Runs one step of 0.02 s without the time manager. The kit has to finish first: fetchResults
    // blocks because of its second argument, and only then does ReadStepEvents pass on what the
    // step reported. Step clears no queue itself, so a test that wants only the next step's events
    // calls Clear before it.
    void Step()
    {
        NxScene* scene = GetDynamicsScene();
        scene->simulate(0.02f);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        manager->ReadStepEvents();
    }
    // Makes an actor directly in the kit, with no component behind it. The two data pointers stand
    // where the engine's components would be, and the reports turn them into instance IDs. The
    // actor descriptor only points at the shape and body descriptors, so all three have to live
    // until createActor returns.
    NxActor* Box(const Vector3f& at, bool dynamic, UInt32 shapeFlags = 0, void* shapeData = nullptr,
                 void* actorData = nullptr, NxActorGroup group = 0)
    {
        NxBoxShapeDesc shape;
        // These are half extents, so the box is a cube of 1 m. Centred at y = -0.5 its top face
        // lies at 0, and a second one centred at y = 0.5 just touches it.
        shape.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
        // Added to the descriptor's default flags instead of replacing them.
        shape.shapeFlags |= shapeFlags;
        shape.userData = shapeData;
        NxBodyDesc body;
        body.mass = 1.0f;
        NxActorDesc actor;
        actor.globalPose.t = at;
        // An actor without a body descriptor is static; one with it is dynamic, here with mass 1.
        actor.body = dynamic ? &body : nullptr;
        actor.shapes.push_back(&shape);
        actor.userData = actorData;
        actor.group = group;
        return GetDynamicsScene()->createActor(actor);
    }

    PhysicsManager* manager = nullptr;
    // Set only by the fixed-step test; it stays null elsewhere, and TearDown then skips it.
    TimeManager* time = nullptr;
    std::vector<Object*> made;
};

TEST_F(PhysicsManagerTest, FreshManagerHasTheDefaultSettingsInTheKit)
{
    EXPECT_EQ(manager->GetGravity(), Vector3f(0.0f, -9.81f, 0.0f));
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 2.0f);
    EXPECT_FLOAT_EQ(manager->GetSleepVelocity(), 0.15f);
    EXPECT_FLOAT_EQ(manager->GetSleepAngularVelocity(), 0.14f);
    EXPECT_FLOAT_EQ(manager->GetMaxAngularVelocity(), 7.0f);
    EXPECT_FLOAT_EQ(manager->GetMinPenetrationForPenalty(), 0.01f);
    EXPECT_EQ(manager->GetSolverIterationCount(), 6);
    EXPECT_EQ(manager->GetDefaultMaterialInstanceID(), 0);
    // The settings live in the kit, in its own terms.
    NxPhysicsSDK* sdk = GetDynamicsSDK();
    // The kit wants the threshold as a negative velocity, so a setting of 2 is held as -2, while
    // the minimum penetration is held unchanged as the skin width.
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_BOUNCE_THRESHOLD), -2.0f);
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.01f);
    // Every collider class and the rigid body stop reacting to the write-back of poses.
    const std::vector<SInt32>& suspended = manager->GetSuspendedClasses();
    EXPECT_NE(std::find(suspended.begin(), suspended.end(), ClassID_BoxCollider), suspended.end());
    // The base class is left out of the list, which names concrete collider classes, and the rigid
    // body is its last entry.
    EXPECT_EQ(std::find(suspended.begin(), suspended.end(), ClassID_Collider), suspended.end());
    EXPECT_EQ(suspended.back(), ClassID_Rigidbody);
}

TEST_F(PhysicsManagerTest, KitSettingsConvertOnTheWayInAndOut)
{
    // One row for each setting. The lambdas capture nothing, so they convert to plain function
    // pointers, and the loop can drive every setter and getter the same way.
    struct Case
    {
        const char* name;
        void (*set)(PhysicsManager&, float);
        float (*get)(const PhysicsManager&);
        NxParameter parameter;
        float value, inKit;
    };
    // Three kinds of conversion are covered: the threshold changes sign (3 becomes -3), the sleep
    // velocities are squared (0.5 becomes 0.25, and the getter takes the root again), and the last
    // two pass through unchanged.
    const Case cases[] = {
        {"bounce threshold", [](PhysicsManager& m, float v) { m.SetBounceThreshold(v); },
         [](const PhysicsManager& m) { return m.GetBounceThreshold(); }, NX_BOUNCE_THRESHOLD, 3.0f, -3.0f},
        {"sleep velocity", [](PhysicsManager& m, float v) { m.SetSleepVelocity(v); },
         [](const PhysicsManager& m) { return m.GetSleepVelocity(); }, NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.5f, 0.25f},
        {"sleep angular velocity", [](PhysicsManager& m, float v) { m.SetSleepAngularVelocity(v); },
         [](const PhysicsManager& m) { return m.GetSleepAngularVelocity(); }, NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.5f,
         0.25f},
        {"maximum angular velocity", [](PhysicsManager& m, float v) { m.SetMaxAngularVelocity(v); },
         [](const PhysicsManager& m) { return m.GetMaxAngularVelocity(); }, NX_MAX_ANGULAR_VELOCITY, 20.0f, 20.0f},
        {"minimum penetration", [](PhysicsManager& m, float v) { m.SetMinPenetrationForPenalty(v); },
         [](const PhysicsManager& m) { return m.GetMinPenetrationForPenalty(); }, NX_SKIN_WIDTH, 0.05f, 0.05f},
    };
    for (const Case& c : cases)
    {
        c.set(*manager, c.value);
        EXPECT_FLOAT_EQ(GetDynamicsSDK()->getParameter(c.parameter), c.inKit) << c.name;
        EXPECT_FLOAT_EQ(c.get(*manager), c.value) << c.name;
    }

    // A value the kit cannot use is refused with the kit's message; the setting stays.
    LogCapture log;
    // The two values fail for different reasons, hence two messages: one is not a number, the
    // other is finite but negative. The values expected to stay, 3 and 20, are those the loop
    // above set last.
    manager->SetBounceThreshold(std::nanf(""));
    manager->SetMaxAngularVelocity(-1.0f);
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 3.0f);
    EXPECT_FLOAT_EQ(manager->GetMaxAngularVelocity(), 20.0f);
    EXPECT_TRUE(log.Contains("NxPhysicsSDK::setParameter: a parameter is not a finite number"));
    EXPECT_TRUE(log.Contains("NxPhysicsSDK::setParameter: value out of range"));

    // Solver iterations stay within 1..100.
    const std::pair<int, int> iterations[] = {{0, 1}, {-5, 1}, {250, 100}, {42, 42}, {100, 100}};
    // Unlike the kit parameters, a count out of range is not refused but moved to the nearest
    // bound: -5 becomes 1 and 250 becomes 100. The upper bound itself is allowed.
    for (const auto& it : iterations)
    {
        manager->SetSolverIterationCount(it.first);
        EXPECT_EQ(manager->GetSolverIterationCount(), it.second) << it.first;
    }

    manager->SetGravity(Vector3f(0.0f, -1.0f, 2.0f));
    Vector3f gravity;
    GetDynamicsScene()->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -1.0f, 2.0f));

    // A gravity that is not a number is refused with one line; the one before stays, in the
    // manager as in the scene.
    for (const Vector3f& bad : {Vector3f(std::nanf(""), 0.0f, 0.0f), Vector3f(0.0f, -INFINITY, 0.0f)})
    {
        // Cleared on each pass so that the counts below belong to one bad vector. A vector is
        // refused as a whole: the second one has two finite components, and neither of them is
        // taken over.
        log.Clear();
        manager->SetGravity(bad);
        EXPECT_EQ(log.Count("Invalid parameter because it was infinity or nan."), 1u);
        EXPECT_EQ(log.Count("Filename:"), 1u) << log.Text();
        EXPECT_EQ(manager->GetGravity(), Vector3f(0.0f, -1.0f, 2.0f));
        GetDynamicsScene()->getGravity(gravity);
        EXPECT_EQ(gravity, Vector3f(0.0f, -1.0f, 2.0f));
    }
}

TEST_F(PhysicsManagerTest, StoredFormHoldsTheKitSettingsInBothByteOrders)
{
    TypeTree tree;
    BuildClassTypeTree(*manager, tree, 0);
    std::string names;
    for (const TypeTree& field : tree.m_Children)
        names += field.m_Name + ":" + field.m_Type + ":" + std::to_string(field.m_MetaFlag) + " ";
    // The positional format carries no names, so the order of the fields here is the order of the
    // bytes. Changing a name, type, flag or position changes the stored form and has to show up in
    // this string.
    EXPECT_EQ(names, "m_Gravity:Vector3f:10240 m_DefaultMaterial:PPtr<PhysicMaterial>:2048 m_BounceThreshold:float:0 "
                     "m_SleepVelocity:float:0 m_SleepAngularVelocity:float:0 m_MaxAngularVelocity:float:0 "
                     "m_MinPenetrationForPenalty:float:0 m_SolverIterationCount:int:0 ");

    // Each value differs from its default, so a field that was not stored or not read back cannot
    // pass by accident. The second pass saves the same manager again and relies on the first read
    // having put the shared kit parameters back.
    manager->SetGravity(Vector3f(1.0f, 2.0f, 3.0f));
    manager->SetBounceThreshold(3.0f);
    manager->SetSleepVelocity(0.5f);
    manager->SetSleepAngularVelocity(0.25f);
    manager->SetMaxAngularVelocity(11.0f);
    manager->SetMinPenetrationForPenalty(0.02f);
    manager->SetSolverIterationCount(17);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        std::vector<UInt8> bytes;
        if (swapped)
            SaveObjectToBytesSwapped(*manager, bytes, 0);
        else
            SaveObjectToBytes(*manager, bytes, 0);
        // Three floats, the reference as two words, five floats, one integer.
        EXPECT_EQ(bytes.size(), 12u + 8u + 20u + 4u);

        PhysicsManager* copy = static_cast<PhysicsManager*>(Make(ClassID_PhysicsManager));
        // The kit holds one set of parameters: spoil it, so that the read has to restore it.
        copy->SetBounceThreshold(1.0f);
        copy->SetSleepVelocity(1.0f);
        copy->SetMaxAngularVelocity(1.0f);
        if (swapped)
        {
            // The cursor has to end exactly at the last byte; a field skipped or read with the
            // wrong width would leave it elsewhere.
            MemoryReadCursor cursor(bytes);
            SwappedBinaryReadTransfer reader(cursor, 0);
            copy->TransferFields(reader);
            EXPECT_EQ(cursor.GetPosition(), (SInt32)bytes.size());
        }
        else
            LoadObjectFromBytes(*copy, bytes, 0);
        EXPECT_EQ(copy->GetGravity(), Vector3f(1.0f, 2.0f, 3.0f));
        EXPECT_FLOAT_EQ(copy->GetBounceThreshold(), 3.0f);
        EXPECT_FLOAT_EQ(copy->GetSleepVelocity(), 0.5f);
        EXPECT_FLOAT_EQ(copy->GetSleepAngularVelocity(), 0.25f);
        EXPECT_FLOAT_EQ(copy->GetMaxAngularVelocity(), 11.0f);
        EXPECT_FLOAT_EQ(copy->GetMinPenetrationForPenalty(), 0.02f);
        EXPECT_EQ(copy->GetSolverIterationCount(), 17);
    }
}

// Data of older games: the bounce threshold under its misspelt name, and solver iteration
// counts out of range.
struct OlderPhysicsSettings
{
    Vector3f gravity = Vector3f(0.0f, -20.0f, 0.0f);
    float bounceThreshold = 4.0f;
    SInt32 solverIterations = 250;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gravity, "m_Gravity");
        // The spelling has to stay as it is: the test below depends on the manager still accepting
        // this name for its bounce threshold.
        transfer.Transfer(bounceThreshold, "m_BounceTreshold");
        // The type is given explicitly as "int", the name the manager's own type tree uses for
        // this field.
        transfer.TransferWithTypeString(solverIterations, "m_SolverIterationCount", "int");
    }
};

TEST_F(PhysicsManagerTest, OldFieldNameLoadsAndIterationCountsAreClampedWhenRead)
{
    for (SInt32 stored : {250, 0, -3})
    {
        OlderPhysicsSettings older;
        older.solverIterations = stored;
        const scenetest::StoredForm form = scenetest::WriteStoredForm(older, "PhysicsManager", 1, false);
        LoadObjectFromBytesByName(*manager, form.bytes, form.tree, 0);
        EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 4.0f);
        // The limits that hold for the setter hold for stored data too: 250 reads as 100, and both
        // 0 and -3 read as 1.
        EXPECT_EQ(manager->GetSolverIterationCount(), stored > 100 ? 100 : 1) << stored;
    }
    // Reading the gravity does not touch the scene; the after-load step does.
    Vector3f gravity;
    GetDynamicsScene()->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -9.81f, 0.0f));
    manager->OnAfterLoad(0);
    GetDynamicsScene()->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -20.0f, 0.0f));
}

TEST_F(PhysicsManagerTest, MainSceneIsSetUpForTheEngine)
{
    NxScene* scene = GetDynamicsScene();
    ASSERT_NE(GetInactiveDynamicsScene(), nullptr);
    EXPECT_NE(GetInactiveDynamicsScene(), scene);
    Vector3f gravity;
    scene->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -9.81f, 0.0f));
    float maxStep;
    UInt32 maxIter;
    NxTimeStepMethod method;
    scene->getTiming(maxStep, maxIter, method);
    EXPECT_EQ(method, NX_TIMESTEP_VARIABLE);

    EXPECT_FALSE(scene->getGroupCollisionFlag(3, 3));
    EXPECT_TRUE(scene->getGroupCollisionFlag(3, 0));
    // The table is symmetric. Two actors of group 0 ask for no contact reports at all, which is
    // why the report test puts its ball in group 1.
    const UInt32 expected[3][3] = {{0, 6, 14}, {6, 6, 14}, {14, 14, 14}};
    for (NxActorGroup i = 0; i < 3; i++)
        for (NxActorGroup j = 0; j < 3; j++)
            EXPECT_EQ(scene->getActorGroupPairFlags(i, j), expected[i][j]) << i << " " << j;

    // Material 0 is the default of 0.6 / 0.6 without bounce; 1 and 2 have no friction, 2
    // has it switched off.
    ASSERT_EQ(scene->getNbMaterials(), 3u);
    NxMaterialDesc standard, smooth, wheel;
    scene->getMaterialFromIndex(0)->saveToDesc(standard);
    scene->getMaterialFromIndex(1)->saveToDesc(smooth);
    scene->getMaterialFromIndex(2)->saveToDesc(wheel);
    EXPECT_FLOAT_EQ(standard.dynamicFriction, 0.6f);
    EXPECT_FLOAT_EQ(standard.staticFriction, 0.6f);
    EXPECT_EQ(standard.restitution, 0.0f);
    EXPECT_EQ(smooth.dynamicFriction, 0.0f);
    EXPECT_EQ(smooth.flags, 0u);
    EXPECT_EQ(wheel.flags, (UInt32)NX_MF_DISABLE_FRICTION);
}

TEST_F(PhysicsManagerTest, AnEmptySceneIsMadeAnewAtALevelSwitchAndAnOccupiedOneKept)
{
    NxScene* scene = GetDynamicsScene();
    NxScene* inactive = GetInactiveDynamicsScene();
    // The additional material marks this scene: three belong to the set-up, so a count of 4 means
    // the scene was kept and a count of 3 that it was made anew. Comparing pointers alone would
    // prove less, since a new scene could be given the old address.
    NxMaterialDesc extra;
    scene->createMaterial(extra);
    NxActor* left = Box(Vector3f::zero, false);
    manager->RecreateSceneIfEmpty();
    EXPECT_EQ(GetDynamicsScene(), scene);
    EXPECT_EQ(scene->getNbMaterials(), 4u);

    // Only actors make a scene count as occupied; the additional material does not keep it from
    // being replaced.
    scene->releaseActor(*left);
    manager->SetGravity(Vector3f(0.0f, -1.0f, 0.0f));
    manager->RecreateSceneIfEmpty();
    NxScene* fresh = GetDynamicsScene();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetInactiveDynamicsScene(), inactive);
    EXPECT_EQ(fresh->getNbMaterials(), 3u);
    Vector3f gravity;
    fresh->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -1.0f, 0.0f));
    EXPECT_FALSE(fresh->getGroupCollisionFlag(3, 3));
    // What the new scene reports reaches the manager's queues.
    Box(Vector3f::zero, false, NX_TRIGGER_ENABLE);
    // Both boxes sit at the origin and so overlap; with gravity off, the dynamic one stays inside
    // the trigger during the step.
    Box(Vector3f::zero, true)->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    Step();
    EXPECT_EQ(manager->GetReportQueues().triggers.size(), 1u);
}

TEST_F(PhysicsManagerTest, LayerCollisionMatrixActsOnTheSceneAndOutlivesARebuild)
{
    EXPECT_TRUE(manager->GetIgnoreLayerCollision(3, 3));
    // One pair is switched off and one that is off by default is switched on, so both directions
    // of change have to survive the rebuild. The scene is then asked for 9 and 8 in reverse order,
    // as a pair has no order.
    manager->IgnoreLayerCollision(8, 9, true);
    manager->IgnoreLayerCollision(3, 3, false);
    NxScene* scene = GetDynamicsScene();
    EXPECT_FALSE(scene->getGroupCollisionFlag(9, 8));
    EXPECT_TRUE(scene->getGroupCollisionFlag(3, 3));

    LogCapture log;
    manager->IgnoreLayerCollision(32, 0, true);
    EXPECT_TRUE(log.Contains("Layer numbers must be between 0 and 31"));
    // A query with a layer out of range answers that nothing is ignored.
    EXPECT_FALSE(manager->GetIgnoreLayerCollision(-1, 0));

    manager->RecreateSceneIfEmpty();
    ASSERT_NE(GetDynamicsScene(), nullptr);
    const std::pair<int, int> pairs[] = {{8, 9}, {9, 8}, {3, 3}, {8, 8}};
    // The two sides are opposites: the manager stores what is ignored, the scene what collides.
    for (const auto& p : pairs)
        EXPECT_EQ(GetDynamicsScene()->getGroupCollisionFlag((NxCollisionGroup)p.first, (NxCollisionGroup)p.second),
                  !manager->GetIgnoreLayerCollision(p.first, p.second))
            << p.first << " " << p.second;
    // The loop would also pass if manager and scene had both lost the change, so one pair is
    // checked against a fixed value.
    EXPECT_FALSE(GetDynamicsScene()->getGroupCollisionFlag(8, 9));
}

// A damaged stored form cannot put values into the simulation that are not numbers.
TEST_F(PhysicsManagerTest, NonFiniteStoredSettingsDoNotReachTheSimulation)
{
    OlderPhysicsSettings damaged;
    damaged.gravity = Vector3f(0.0f, std::nanf(""), 0.0f);
    damaged.bounceThreshold = INFINITY;
    // A valid count beside two damaged fields. The threshold is refused while reading; the gravity
    // is refused in the after-load step, which is where it would enter the scene.
    damaged.solverIterations = 8;
    const scenetest::StoredForm form = scenetest::WriteStoredForm(damaged, "PhysicsManager", 1, false);
    LogCapture log;
    LoadObjectFromBytesByName(*manager, form.bytes, form.tree, 0);
    manager->OnAfterLoad(0);
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 2.0f);
    Vector3f gravity;
    GetDynamicsScene()->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(manager->GetGravity(), Vector3f(0.0f, -9.81f, 0.0f));
    // One line for each refused value.
    EXPECT_EQ(log.Count("a parameter is not a finite number"), 1u);
    EXPECT_EQ(log.Count("Invalid parameter because it was infinity or nan."), 1u);
    NxActor* body = Box(Vector3f::zero, true);
    Step();
    EXPECT_TRUE(NxIsFinite(body->getGlobalPosition()));
}

TEST_F(PhysicsManagerTest, ReportsQueueInstanceIDsOfTheComponents)
{
    PhysicsReportQueues& queues = manager->GetReportQueues();
    // These components only lend their instance IDs to the kit shapes made below.
    Object* zoneCollider = Make(ClassID_BoxCollider);
    Object* floorCollider = Make(ClassID_BoxCollider);
    Object* ballCollider = Make(ClassID_SphereCollider);
    Object* ballBody = Make(ClassID_GameObject); // any component stands in for the rigid body
    Box(Vector3f(5.0f, 0.0f, 0.0f), false, NX_TRIGGER_ENABLE, zoneCollider);
    Box(Vector3f(0.0f, -0.5f, 0.0f), false, 0, floorCollider);
    // The ball rests on the floor from the start, so the first step already reports a touch, while
    // the trigger zone is 5 m away and stays out of it. The floor has no actor data, so its body
    // is reported as ID 0.
    NxActor* ball = Box(Vector3f(0.0f, 0.5f, 0.0f), true, 0, ballCollider, ballBody, 1);
    Step();
    ASSERT_EQ(queues.collisions.size(), 1u);
    const PhysicsCollisionRecord& contact = queues.collisions[0];
    EXPECT_EQ(contact.events, (UInt32)NX_NOTIFY_ON_START_TOUCH);
    EXPECT_FALSE(contact.flipped);
    // The kit may name the two actors in either order, so each check below picks its side by this
    // flag.
    const bool ballFirst = contact.bodyA == ballBody->GetInstanceID();
    EXPECT_EQ(ballFirst ? contact.bodyB : contact.bodyA, 0);
    EXPECT_EQ(ballFirst ? contact.colliderA : contact.colliderB, ballCollider->GetInstanceID());
    EXPECT_EQ(ballFirst ? contact.colliderB : contact.colliderA, floorCollider->GetInstanceID());
    ASSERT_GT(contact.contactCount, 0u);
    ASSERT_EQ(contact.shapesCount, 1u);
    // The records are flat lists linked by index: a collision names its first shape pair and their
    // number, and a shape pair names its first contact point and their number.
    const PhysicsContactShapesRecord& shapes = queues.contactShapes[contact.firstShapes];
    EXPECT_EQ(shapes.colliderA, contact.colliderA);
    EXPECT_EQ(shapes.pointCount, contact.contactCount);
    // The normal points towards body A: up if that is the ball, down if it is the floor.
    EXPECT_NEAR(queues.points[shapes.firstPoint].normal.y, ballFirst ? 1.0f : -1.0f, 1e-3f);
    // The relative velocity is A's minus B's, the static side counting as still.
    EXPECT_EQ(contact.relativeVelocity.y, ballFirst ? ball->getLinearVelocity().y : -ball->getLinearVelocity().y);

    queues.Clear();
    // Moved into the trigger zone by hand, without gravity or speed, so that entering it is the
    // only event of the step.
    ball->setGlobalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    ball->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    ball->setLinearVelocity(Vector3f::zero);
    Step();
    ASSERT_EQ(queues.triggers.size(), 1u);
    EXPECT_EQ(queues.triggers[0].status, (UInt32)NX_TRIGGER_ON_ENTER);
    EXPECT_EQ(queues.triggers[0].triggerCollider, zoneCollider->GetInstanceID());
    EXPECT_EQ(queues.triggers[0].otherCollider, ballCollider->GetInstanceID());

    // A broken joint: its component's ID, and the joint is let go of.
    Object* jointComponent = Make(ClassID_GameObject);
    // The second actor is left unset, which ties the ball to the world.
    NxFixedJointDesc joint;
    joint.actor[0] = ball;
    joint.maxForce = 0.001f;
    joint.userData = jointComponent;
    // The joint needs a load to break. Holding a ball of mass 1 against gravity takes about 9.81,
    // far above the limit of 0.001, so it gives way in the first step.
    ball->clearBodyFlag(NX_BF_DISABLE_GRAVITY);
    ASSERT_NE(GetDynamicsScene()->createJoint(joint), nullptr);
    Step();
    ASSERT_EQ(queues.jointBreaks.size(), 1u);
    EXPECT_EQ(queues.jointBreaks[0].joint, jointComponent->GetInstanceID());
    EXPECT_GT(queues.jointBreaks[0].breakingForce, 0.001f);
    EXPECT_EQ(GetDynamicsScene()->getNbJoints(), 0u);
}

TEST_F(PhysicsManagerTest, FixedStepAdvancesTheSceneByTheFixedDelta)
{
    time = static_cast<TimeManager*>(Object::CreateInstanceOfClass(ClassID_TimeManager));
    SetManagerByIndex(ManagerTable::kTimeManager, time);
    ASSERT_TRUE(time->SetFixedDeltaTime(0.04f));
    NxActor* body = Box(Vector3f::zero, true);
    // Without damping, one step from rest gives exactly gravity times the delta: -9.81 * 0.04 =
    // -0.3924.
    body->setLinearDamping(0.0f);
    PhysicsFixedUpdate();
    EXPECT_NEAR(body->getLinearVelocity().y, -9.81f * 0.04f, 1e-5f);
    EXPECT_TRUE(manager->GetReportQueues().collisions.empty());

    // The level-switch entries reach the manager.
    GetDynamicsScene()->releaseActor(*body);
    manager->SetGravity(Vector3f(0.0f, -2.0f, 0.0f));
    // With the body released the scene is empty, and this fourth material has to be gone after the
    // rebuild.
    GetDynamicsScene()->createMaterial(NxMaterialDesc());
    RecreatePhysicsSceneIfEmpty();
    EXPECT_EQ(GetDynamicsScene()->getNbMaterials(), 3u);
    // Changed behind the manager's back, so that the after-load entry has something to put right.
    GetDynamicsScene()->setGravity(Vector3f::zero);
    PhysicsManagerAfterLoad();
    Vector3f gravity;
    GetDynamicsScene()->getGravity(gravity);
    EXPECT_EQ(gravity, Vector3f(0.0f, -2.0f, 0.0f));
}

TEST_F(PhysicsManagerTest, KitMessagesReachTheLogButDebugWarningsDoNot)
{
    LogCapture log;
    NxUserOutputStream* stream = GetDynamicsSDK()->getFoundationOutputStream();
    ASSERT_NE(stream, nullptr);
    stream->reportError(NXE_DB_WARNING, "a debug warning", "kit.cpp", 3);
    EXPECT_EQ(log.Text(), "");
    stream->reportError(NXE_INVALID_OPERATION, "an invalid operation", "kit.cpp", 4);
    stream->print("a kit print");
    EXPECT_TRUE(log.Contains("an invalid operation"));
    EXPECT_TRUE(log.Contains("a kit print"));
    // A refused descriptor: nothing is made, the reason is in the log.
    NxActorDesc empty;
    NxBodyDesc body;
    empty.body = &body; // mass 0 without shapes to take it from
    EXPECT_EQ(GetDynamicsScene()->createActor(empty), nullptr);
    EXPECT_TRUE(log.Contains("NxScene::createActor: actor descriptor invalid"));
}

// A physics kit that cannot be made leaves a manager that keeps its settings and does
// nothing physical, instead of using a world that does not exist.
TEST(PhysicsManagerWithoutKit, StaysInert)
{
    LogCapture log;
    // The creation is refused for this argument, and the failure leaves no SDK and no scene
    // behind.
    EXPECT_FALSE(PhysicsManager::CreatePhysicsWorld(0x01000000));
    EXPECT_TRUE(log.Contains("Couldn't load physics"));
    EXPECT_EQ(GetDynamicsSDK(), nullptr);
    EXPECT_EQ(GetDynamicsScene(), nullptr);
    EXPECT_EQ(GetInactiveDynamicsScene(), nullptr);

    PhysicsManager* manager = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
    SetManagerByIndex(ManagerTable::kPhysicsManager, manager);
    EXPECT_FLOAT_EQ(manager->GetMinPenetrationForPenalty(), 0.01f);
    // With no kit to hold them, the settings have to be kept by the manager itself, and the
    // getters read them from there.
    manager->SetBounceThreshold(3.0f);
    manager->SetSleepVelocity(0.5f);
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 3.0f);
    EXPECT_FLOAT_EQ(manager->GetSleepVelocity(), 0.5f);
    manager->SetGravity(Vector3f(0.0f, -1.0f, 0.0f));
    // These calls work on the scene when there is one. Here the check is that they return without
    // touching it.
    manager->FixedUpdate();
    manager->RecreateSceneIfEmpty();
    manager->OnAfterLoad(0);
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*manager, bytes, 0);
    // Changed after saving, so the 3 expected below can only come from the stored bytes.
    manager->SetBounceThreshold(1.0f);
    LoadObjectFromBytes(*manager, bytes, 0);
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 3.0f);
    UnpersistAndDeleteObject(manager);
    PhysicsManager::CleanupClass();
    EXPECT_EQ(NxGetPhysicsSDK(), nullptr);
}
} // namespace
