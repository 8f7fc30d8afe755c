/*
 * Gives each test a fresh SDK and scene and tears them down afterwards. SetUp hands the SDK the
 * fixture's recording stream, so what the kit reports during a test collects in one list that the
 * test can inspect or clear. The body makers fill descriptors and pass them to the scene, and Step
 * then advances it in fixed increments.
 */
#pragma once
// A scene of the physics kit for tests: the SDK with an output stream that records what the
// kit reports, and makers of the small bodies the tests drop, push and query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/PhysicsKit/NxCooking.h"
#include "External/PhysicsKit/NxPhysics.h"
#include "Tests/External/PhysicsKit/BytesStream.h"

namespace kittest
{
struct RecordedError
{
    NxErrorCode code;
    std::string message;
};

class RecordingStream : public NxUserOutputStream
{
public:
    void reportError(NxErrorCode code, const char* message, const char*, int) override
    {
        errors.push_back({code, message});
    }
    // Assertions land in the same list as errors, so a check that the list is empty covers both,
    // and the run continues past them.
    NxAssertResponse reportAssertViolation(const char* message, const char*, int) override
    {
        errors.push_back({NXE_ASSERTION, message});
        return NX_AR_CONTINUE;
    }
    void print(const char*) override {}
    std::vector<RecordedError> errors;
};

// Seconds per step: 50 steps simulate one second.
const float kStep = 0.02f;

class KitScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &stream);
        ASSERT_NE(sdk, nullptr);
        NxSceneDesc desc;
        desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        desc.timeStepMethod = NX_TIMESTEP_VARIABLE;
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the SDK may be null here. A
        // test that creates the SDK again must release it itself, or the check below finds it
        // still alive.
        if (sdk != nullptr)
            sdk->release();
        EXPECT_EQ(NxGetPhysicsSDK(), nullptr);
    }

    void Step(int steps = 1)
    {
        for (int i = 0; i < steps; i++)
        {
            scene->simulate(kStep);
            scene->flushStream();
            // Passing true blocks until the step is finished, so poses read after Step belong to
            // it.
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
    }

    // A static box of half extents around a centre.
    NxActor* StaticBox(const Vector3f& centre, const Vector3f& halfExtents, UInt32 shapeFlags = 0,
                       NxCollisionGroup group = 0)
    {
        NxBoxShapeDesc box;
        box.dimensions = halfExtents;
        // Or-ing keeps the flags the descriptor starts with.
        box.shapeFlags |= shapeFlags;
        box.group = group;
        NxActorDesc actor;
        actor.globalPose.t = centre;
        actor.shapes.push_back(&box);
        return scene->createActor(actor);
    }

    // The ground: the top face of a large static box at y = 0.
    NxActor* Ground(NxCollisionGroup group = 0)
    {
        // Centre -0.5 plus half height 0.5 puts the top at 0, so a box of half height 0.5 rests
        // with its centre at y = 0.5.
        return StaticBox(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(50.0f, 0.5f, 50.0f), 0, group);
    }

    NxActor* DynamicActor(const Vector3f& centre, const NxShapeDesc& shape, float mass = 1.0f)
    {
        NxBodyDesc body;
        body.mass = mass;
        NxActorDesc actor;
        actor.globalPose.t = centre;
        actor.body = &body;
        // The descriptor holds pointers, so body and shape must live until createActor returns.
        actor.shapes.push_back(&shape);
        return scene->createActor(actor);
    }

    NxActor* DynamicBox(const Vector3f& centre, const Vector3f& halfExtents, float mass = 1.0f,
                        NxCollisionGroup group = 0)
    {
        NxBoxShapeDesc box;
        box.dimensions = halfExtents;
        box.group = group;
        return DynamicActor(centre, box, mass);
    }

    NxActor* DynamicSphere(const Vector3f& centre, float radius, float mass = 1.0f)
    {
        NxSphereShapeDesc sphere;
        sphere.radius = radius;
        return DynamicActor(centre, sphere, mass);
    }

    RecordingStream stream;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
};

// A flat square of two triangles, side 2 * half, at height y, facing up.
struct FlatMesh
{
    explicit FlatMesh(float half, float y = 0.0f)
    {
        points = {Vector3f(-half, y, -half), Vector3f(half, y, -half), Vector3f(half, y, half), Vector3f(-half, y, half)};
        // Winding sets the facing: for 0, 2, 1 the edges (2h, 0, 2h) and (2h, 0, 0) have a cross
        // product along +y.
        triangles = {0, 2, 1, 0, 3, 2};
    }
    NxTriangleMeshDesc Desc() const
    {
        NxTriangleMeshDesc desc;
        desc.numVertices = (UInt32)points.size();
        desc.numTriangles = (UInt32)triangles.size() / 3;
        desc.pointStrideBytes = sizeof(Vector3f);
        desc.triangleStrideBytes = 3 * sizeof(UInt32);
        // Points into this object's vectors, so the mesh must outlive the descriptor and its
        // vectors stay unchanged meanwhile.
        desc.points = points.data();
        desc.triangles = triangles.data();
        return desc;
    }
    std::vector<Vector3f> points;
    std::vector<UInt32> triangles;
};
} // namespace kittest
