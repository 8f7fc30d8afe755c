// Colliders in small scenes: where their shapes live (on a rigid body or static), how big and
// where they are, what they report, and their stored forms.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Camera/StoredFormSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;

// The non-finite pose test counts this text in the captured log, so it must match the runtime's
// message letter for letter; a reworded message there makes the count 0.
const char* const kInvalid = "Invalid parameter because it was infinity or nan.";

// Fixture for the collider tests. The base class supplies the scene and helpers such as Make,
// Body, Trans and Steps; the two shortcuts here hand back a raw pointer and dereference one, so
// the tests assert a shape first where it could be missing.
class ColliderTest : public PhysicsWorldTest
{
protected:
    // Looks the component up by its base class, so one helper serves boxes, spheres, capsules,
    // probes and mesh colliders alike.
    static Collider* ColliderOf(GameObject* go) { return go->QueryComponent<Collider>(); }
    // The translation of the kit's global pose is the middle of the shape in world space, with the
    // collider's own centre already included. The collider must have a shape: one on an inactive
    // game object has none.
    static Vector3f ShapePosition(Collider* collider) { return collider->GetShape()->getGlobalPose().t; }
};

// The counts are for the whole scene and run on from block to block: 2 static shapes, then 0, then
// 3. An object added early in the test changes the numbers expected further down.
TEST_F(ColliderTest, ShapesGoOnTheNearestActiveRigidBodyAndAreStaticOtherwise)
{
    NxScene* scene = GetDynamicsScene();
    GameObject* parent = Make("parent", {"BoxCollider"});
    GameObject* child = Make("child", {"SphereCollider"}, Vector3f(2.0f, 0.0f, 0.0f), parent);
    Collider* box = ColliderOf(parent);
    Collider* sphere = ColliderOf(child);
    // Neither object has a rigid body above it yet, so each collider adds one static shape to a
    // scene that started empty.
    EXPECT_EQ(scene->getNbStaticShapes(), 2u);
    EXPECT_EQ(box->GetRigidbody(), nullptr);

    // A rigid body above them takes both shapes.
    Rigidbody* body = static_cast<Rigidbody*>(GameObjectUtility::AddComponentByName(*parent, "Rigidbody", nullptr));
    // An assertion that stops the test, because body is dereferenced a few lines on.
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(scene->getNbStaticShapes(), 0u);
    EXPECT_EQ(box->GetRigidbody(), body);
    EXPECT_EQ(sphere->GetRigidbody(), body);
    EXPECT_TRUE(sphere->IsAttachedToRigidbody());
    // Together with the static count of 0 this shows that the two shapes moved to the body's actor
    // and were not copied there.
    EXPECT_EQ(body->GetActor()->getNbShapes(), 2u);
    // The child's shape sits where the child is, relative to the body.
    EXPECT_TRUE(NearVec(sphere->GetShape()->getLocalPose().t, Vector3f(2.0f, 0.0f, 0.0f)));
    // Two shapes do not add up to a new mass: the body keeps its 1 and only the distribution
    // changes. With even density the unit box (volume 1) at x = 0 and the sphere of radius 0.5
    // (volume about 0.52) at x = 2 balance near x = 0.69, well past the bound of 0.1.
    EXPECT_FLOAT_EQ(body->GetMass(), 1.0f);
    EXPECT_GT(body->GetCenterOfMass().x, 0.1f);

    // A body on an inactive game object is passed over.
    GameObject* grandchild = Make("grandchild", {"CapsuleCollider", "Rigidbody"}, Vector3f(4.0f, 0.0f, 0.0f), child);
    // The nearest body above "below" is now the inactive one, so the search has to go on up to the
    // parent's.
    grandchild->Deactivate();
    // Inactivity is not handed down here: this box gets a shape although its parent is inactive,
    // and it is the third static shape counted later.
    GameObject* below = Make("below", {"BoxCollider"}, Vector3f(4.0f, 2.0f, 0.0f), grandchild);
    EXPECT_EQ(ColliderOf(below)->GetRigidbody(), body);
    // The inactive object's own capsule has no shape, neither on a body nor as a static one.
    EXPECT_EQ(ColliderOf(grandchild)->GetShape(), nullptr);

    // Removing the body makes the colliders static again.
    parent->RemoveComponent(body);
    // RemoveComponent only detaches the body; this call destroys it, and the pointer must not be
    // used afterwards.
    UnpersistAndDeleteObject(body);
    // The three are the parent's box, the child's sphere and the box of "below". The capsule on
    // the inactive grandchild adds nothing.
    EXPECT_EQ(scene->getNbStaticShapes(), 3u);
    EXPECT_EQ(box->GetRigidbody(), nullptr);
    ASSERT_NE(sphere->GetShape(), nullptr);
    // The pose checked earlier was relative to the body, this one is in the world. Both are (2, 0,
    // 0) because the parent stands at the origin.
    EXPECT_TRUE(NearVec(ShapePosition(sphere), Vector3f(2.0f, 0.0f, 0.0f)));

    // A destroyed game object takes its body's shapes with it, none left behind as static.
    GameObject* doomed = Make("doomed", {"BoxCollider", "Rigidbody"}, Vector3f(0.0f, 10.0f, 0.0f));
    // Taken after "doomed" was made, so the number includes the actor of its body.
    const UInt32 actors = scene->getNbActors();
    UnpersistAndDeleteObject(doomed);
    // Exactly one actor fewer. If the box had been turned into a static shape while the object was
    // being destroyed, the static count below would be 4 instead of 3.
    EXPECT_EQ(scene->getNbActors(), actors - 1);
    EXPECT_EQ(scene->getNbStaticShapes(), 3u);
}

// Each case goes through two paths that must agree: resizing a live shape when the transform's
// scale changes, and making a shape at a scale that is already set.
TEST_F(ColliderTest, ShapeSizesFollowTheTransformsScale)
{
    struct Case
    {
        const char* name;
        const char* component;
        Vector3f scale;
        // A plain function pointer, so the lambdas in the table cannot capture anything; what a
        // case needs is written inside its lambda.
        void (*set)(Collider&);
        Vector3f expected; // box: half extents; capsule: radius, height; sphere: radius; probe: radius, height
    };
    // Scale counts by its absolute value. Box: size (2, 4, 6) halved is (1, 2, 3), times (1, 0.5,
    // 2) gives (1, 1, 6). Sphere: the largest of 1, 3 and 2 is used, so 0.5 * 3 = 1.5. Probe:
    // length 1 times the y scale 2 gives 2, while its thin radius ignores the 5 on x and z.
    const Case cases[] = {
        {"box", "BoxCollider", Vector3f(1.0f, 0.5f, -2.0f),
         [](Collider& c) { static_cast<BoxCollider&>(c).SetSize(Vector3f(2.0f, 4.0f, 6.0f)); }, Vector3f(1, 1, 6)},
        {"capsule upright", "CapsuleCollider", Vector3f(2.0f, 1.0f, 3.0f),
         [](Collider& c)
         {
             // The radius takes the larger scale across the axis: of x = 2 and z = 3 that is 3, so
             // 0.5 * 3 = 1.5.
             static_cast<CapsuleCollider&>(c).SetRadius(0.5f);
             // The collider's height includes both round ends, the kit's does not: 4 * 1 (the y
             // scale) less 2 * 1.5 leaves 1.
             static_cast<CapsuleCollider&>(c).SetHeight(4.0f);
         },
         Vector3f(1.5f, 1.0f, 0)},
        // The height scales along the capsule's own axis, the radius across it.
        {"capsule along x", "CapsuleCollider", Vector3f(2.0f, 1.0f, 3.0f),
         [](Collider& c)
         {
             // The radius is left at its default of 0.5. Along x the height is 4 * 2 = 8, the
             // radius 0.5 * max(1, 3) = 1.5, and the kit gets 8 - 3 = 5.
             static_cast<CapsuleCollider&>(c).SetHeight(4.0f);
             static_cast<CapsuleCollider&>(c).SetDirection(0);
         },
         Vector3f(1.5f, 5.0f, 0)},
        {"capsule along z", "CapsuleCollider", Vector3f(2.0f, 1.0f, 3.0f),
         [](Collider& c)
         {
             // Along z the height is 4 * 3 = 12 and the radius 0.5 * max(2, 1) = 1, which leaves
             // 12 - 2 = 10 between the ends.
             static_cast<CapsuleCollider&>(c).SetHeight(4.0f);
             static_cast<CapsuleCollider&>(c).SetDirection(2);
         },
         Vector3f(1.0f, 10.0f, 0)},
        {"capsule direction 7 counts as y", "CapsuleCollider", Vector3f(2.0f, 1.0f, 3.0f),
         [](Collider& c)
         {
             static_cast<CapsuleCollider&>(c).SetHeight(4.0f);
             // A direction outside 0 to 2 is accepted and gives the upright result: radius 1.5 and
             // height 4 - 3 = 1, as in the first capsule case.
             static_cast<CapsuleCollider&>(c).SetDirection(7);
         },
         Vector3f(1.5f, 1.0f, 0)},
        {"capsule negative radius", "CapsuleCollider", Vector3f(1.0f, 1.0f, 1.0f),
         [](Collider& c)
         {
             // The kit's radius is held at a tiny positive value, but the height is still worked
             // out from the stored radius: 4 - 2 * (-0.5) = 5.
             static_cast<CapsuleCollider&>(c).SetRadius(-0.5f);
             static_cast<CapsuleCollider&>(c).SetHeight(4.0f);
         },
         Vector3f(0.00001f, 5.0f, 0)},
        {"sphere", "SphereCollider", Vector3f(1.0f, 3.0f, -2.0f),
         [](Collider& c) { static_cast<SphereCollider&>(c).SetRadius(0.5f); }, Vector3f(1.5f, 0, 0)},
        {"probe", "RaycastCollider", Vector3f(5.0f, 2.0f, 5.0f),
         [](Collider& c) { static_cast<RaycastCollider&>(c).SetLength(1.0f); }, Vector3f(0.00001f, 2.0f, 0)},
        {"probe trigger", "RaycastCollider", Vector3f(5.0f, 2.0f, 5.0f),
         [](Collider& c)
         {
             // A probe that is a trigger has a radius of 0.05 instead of 0.00001, and the scale of
             // 5 does not touch that either.
             c.SetIsTrigger(true);
             static_cast<RaycastCollider&>(c).SetLength(1.0f);
             c.Create(); // the radius is chosen when the shape is made
         },
         Vector3f(0.05f, 2.0f, 0)},
    };
    for (const Case& c : cases)
    {
        // Made at unit scale, then scaled: the live shape is resized.
        GameObject* go = Make(c.name, {c.component});
        Collider* collider = ColliderOf(go);
        // The setter runs while the scale is still 1, so the expected numbers can only come from
        // the scale change that follows.
        c.set(*collider);
        Trans(go)->SetLocalScale(c.scale);
        NxShape* shape = collider->GetShape();
        ASSERT_NE(shape, nullptr) << c.name;
        Vector3f got;
        // The kit's isBox and isCapsule return null for another kind of shape, so the chain finds
        // the kind by trying. The last branch takes what is left to be a sphere. Parts a shape
        // does not have are set to 0, as in the expected vectors.
        if (NxBoxShape* box = shape->isBox())
            got = box->getDimensions();
        else if (NxCapsuleShape* capsule = shape->isCapsule())
            got = Vector3f(capsule->getRadius(), capsule->getHeight(), 0.0f);
        else
            got = Vector3f(shape->isSphere()->getRadius(), 0.0f, 0.0f);
        EXPECT_TRUE(NearVec(got, c.expected, 1e-5f)) << c.name;
        // A shape made at that scale is the same.
        collider->Create();
        // The shape is asked for again because Create makes a new one; the pointer in shape must
        // not be used from here on.
        if (NxCapsuleShape* capsule = collider->GetShape()->isCapsule())
        {
            // Height is the value with the most steps behind it: length along the axis times its
            // scale, less two scaled radii.
            EXPECT_NEAR(capsule->getHeight(), c.expected.y, 1e-5f) << c.name;
        }
    }
}

// Covers the two frames a shape's pose can be given in: relative to the actor when there is a
// body, and in the world when the collider is static.
TEST_F(ColliderTest, PosesFollowTheCentreTheAxisAndTheTransform)
{
    // A box's centre on a body moves its shape, not the body.
    GameObject* go = Make("box", {"BoxCollider", "Rigidbody"}, Vector3f(0.0f, 5.0f, 0.0f));
    BoxCollider* box = go->QueryComponent<BoxCollider>();
    box->SetCenter(Vector3f(0.0f, 1.0f, 0.0f));
    // On a body the centre goes into the shape's local pose, and the actor itself stays at y = 5.
    EXPECT_TRUE(NearVec(box->GetShape()->getLocalPose().t, Vector3f(0.0f, 1.0f, 0.0f)));
    EXPECT_TRUE(NearVec(Body(go)->GetPosition(), Vector3f(0.0f, 5.0f, 0.0f)));
    // The world centre joins the two: 5 from the body and 1 from the collider's centre.
    EXPECT_TRUE(NearVec(box->GetWorldCenter(), Vector3f(0.0f, 6.0f, 0.0f)));

    // A capsule along x on a body: the kit's y axis turned onto the local x axis.
    GameObject* capsuleObject = Make("capsule", {"CapsuleCollider", "Rigidbody"});
    CapsuleCollider* capsule = capsuleObject->QueryComponent<CapsuleCollider>();
    // The kit's capsule runs along its own y axis, so any other direction needs a turn in the
    // local pose.
    capsule->SetDirection(0);
    const NxMat34 local = capsule->GetShape()->getLocalPose();
    // A quarter turn about z takes y to -x. The capsule looks the same either way round, but the
    // test fixes the sign, so a turn in the other direction fails here.
    EXPECT_TRUE(NearVec(local.Rotate(Vector3f(0.0f, 1.0f, 0.0f)), Vector3f(-1.0f, 0.0f, 0.0f), 1e-5f));

    // A static probe of length 2 at the origin reaches from its centre down.
    GameObject* probeObject = Make("probe", {"RaycastCollider"});
    RaycastCollider* probe = probeObject->QueryComponent<RaycastCollider>();
    probe->SetLength(2.0f);
    // Set explicitly, so that the numbers below do not depend on where a new probe has its centre.
    probe->SetCenter(Vector3f::zero);
    const NxMat34 pose = probe->GetShape()->getGlobalPose();
    // The probe hangs from its centre: with length 2 it covers y = 0 down to y = -2, which puts
    // the middle of the shape at -1.
    EXPECT_TRUE(NearVec(pose.t, Vector3f(0.0f, -1.0f, 0.0f)));
    // The shape's y axis points down, in the direction the probe reaches.
    EXPECT_TRUE(NearVec(pose.Rotate(Vector3f(0.0f, 1.0f, 0.0f)), Vector3f(0.0f, -1.0f, 0.0f), 1e-5f));
    // The probe's length is passed on whole; unlike the capsule collider's height it is not
    // shortened by the radius at the ends.
    EXPECT_FLOAT_EQ(probe->GetShape()->isCapsule()->getHeight(), 2.0f);

    // A static box follows its transform: moved, turned, at its centre.
    GameObject* wall = Make("wall", {"BoxCollider"});
    BoxCollider* wallBox = wall->QueryComponent<BoxCollider>();
    wallBox->SetCenter(Vector3f(1.0f, 0.0f, 0.0f));
    Trans(wall)->SetPosition(Vector3f(0.0f, 0.0f, 3.0f));
    // Turning the transform also swings the off-centre shape around it: a quarter turn about y
    // takes the centre (1, 0, 0) to (0, 0, -1), and with z = 3 that is (0, 0, 2).
    Trans(wall)->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f));
    EXPECT_TRUE(NearVec(ShapePosition(wallBox), Vector3f(0.0f, 0.0f, 2.0f), 1e-5f));
}

// Uses scene queries instead of reading the pose back, so it also covers whatever the kit keeps
// for finding static shapes and must be updated after each move.
TEST_F(ColliderTest, AStaticColliderTurnedRoundAndRoundIsWhereItsTransformIs)
{
    // A long thin plank turned 2 degrees at a time about y, as a script turns it every frame:
    // after each turn a ray straight down hits it where its end now is and misses where its
    // end would be 10 degrees further on.
    const float kDegree = 0.017453292f;
    GameObject* plank = Make("plank", {"BoxCollider"}, Vector3f(0.0f, 1.0f, 0.0f));
    BoxCollider* box = plank->QueryComponent<BoxCollider>();
    // The plank reaches 2 to either side along its x axis, is 0.2 thick, and its top lies at 1 +
    // 0.25 = 1.25.
    box->SetSize(Vector3f(4.0f, 0.5f, 0.2f));
    // Capturing starts after the plank is set up, so the final check speaks only of the turning.
    LogCapture log;
    // A start point 10 up and 1.5 out from the pivot, inside the half length of 2. The minus on z
    // is there because a positive turn about y carries +x towards -z. The ray stays within the
    // half thickness of 0.1 up to about 3.8 degrees off; at 10 degrees it is 1.5 * sin(10) = 0.26
    // to the side and misses.
    auto endAt = [](float angle) {
        return Vector3f(1.5f * std::cos(angle), 10.0f, -1.5f * std::sin(angle));
    };
    // 180 turns of 2 degrees make one full circle, so both long sides and both ends pass under the
    // ray.
    for (int turn = 1; turn <= 180; turn++)
    {
        Trans(plank)->RotateAroundLocal(Vector3f(0.0f, 1.0f, 0.0f), 2.0f * kDegree);
        // A simulation step between turns lets the scene take in the move before it is queried.
        Steps(1);
        // Worked out from the turn number and not summed up, so rounding does not build up in the
        // expected angle.
        const float angle = (float)(2 * turn) * kDegree;
        RaycastHit hit;
        ASSERT_TRUE(manager->Raycast(Ray(endAt(angle), Vector3f(0.0f, -1.0f, 0.0f)), 100.0f, hit, 0xFFFFFFFFu))
            << turn * 2 << " degrees";
        EXPECT_EQ(hit.collider, box);
        // From the ray's start at y = 10 down to the top at 1.25 is 8.75.
        EXPECT_NEAR(hit.distance, 8.75f, 1e-3f) << turn * 2 << " degrees";
        EXPECT_FALSE(manager->RaycastTest(Ray(endAt(angle + 10.0f * kDegree), Vector3f(0.0f, -1.0f, 0.0f)), 100.0f,
                                          0xFFFFFFFFu))
            << turn * 2 << " degrees";
    }
    // The 180 moves of a static shape must not write one message.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ColliderTest, PosesThatAreNotFiniteAreReportedAndNotApplied)
{
    struct Case
    {
        const char* component;
        // Part of a source path looked for in the log. It tells which class's code made the
        // report, since the message text is the same for the four.
        const char* source;
    };
    // The capsule's static pose is checked like the others'.
    const Case cases[] = {{"BoxCollider", "Runtime/Dynamics/Collider"},
                          {"SphereCollider", "Runtime/Dynamics/Collider"},
                          {"CapsuleCollider", "Runtime/Dynamics/CapsuleCollider"},
                          {"RaycastCollider", "Runtime/Dynamics/RaycastCollider"}};
    for (const Case& c : cases)
    {
        GameObject* go = Make(c.component, {c.component}, Vector3f(1.0f, 2.0f, 3.0f));
        Collider* collider = ColliderOf(go);
        // Read before the bad move, so the shape can be compared with the place it had.
        const Vector3f before = ShapePosition(collider);
        // A new capture for each case; with one shared by the loop the count would grow from case
        // to case.
        LogCapture log;
        Trans(go)->SetLocalPosition(Vector3f(std::nanf(""), 0.0f, 0.0f));
        // One move gives exactly one report, not one for each part of the pose.
        EXPECT_EQ(log.Count(kInvalid), 1u) << c.component;
        EXPECT_TRUE(log.Contains(c.source)) << c.component;
        // Compared exactly, because the shape must be left alone and not merely end up close. Had
        // NaN reached the pose, this would fail too, as NaN equals nothing.
        EXPECT_EQ(ShapePosition(collider), before) << c.component;
    }

    // Under a body the shape is not made at all.
    GameObject* body = Make("body", {"Rigidbody"});
    GameObject* child = Make("child", {}, Vector3f::zero, body);
    // The child has no collider yet when it goes to infinity, so what is logged below comes from
    // adding one.
    Trans(child)->SetLocalPosition(Vector3f(INFINITY, 0.0f, 0.0f));
    LogCapture log;
    GameObjectUtility::AddComponentByName(*child, "BoxCollider", nullptr);
    // At least one report: the number written while a shape is being made is not fixed by this
    // test, unlike that for a move.
    EXPECT_GE(log.Count(kInvalid), 1u);
    // The component itself is still there; it just has no shape, so code using GetShape must be
    // ready for null.
    EXPECT_EQ(ColliderOf(child)->GetShape(), nullptr);
}

// The body's total mass is set by its owner and stays put when shapes come and go. What changes is
// where that mass is taken to be: its centre and its inertia.
TEST_F(ColliderTest, ReleasingAShapeSpreadsTheBodysMassOverTheShapesLeft)
{
    GameObject* go = Make("body", {"Rigidbody"});
    GameObject* left = Make("left", {"BoxCollider"}, Vector3f(-1.0f, 0.0f, 0.0f), go);
    GameObject* right = Make("right", {"BoxCollider"}, Vector3f(1.0f, 0.0f, 0.0f), go);
    Rigidbody* body = Body(go);
    body->SetMass(2.0f);
    // Two equal boxes at x = -1 and x = 1 balance at 0.
    EXPECT_TRUE(NearVec(body->GetCenterOfMass(), Vector3f::zero, 1e-5f));
    // With even density each box carries mass 1: 1/6 about its own middle plus 1 for its distance
    // of 1, so the pair has about 2.33 about y.
    const float spread = body->GetInertiaTensor().y;
    (void)left;

    // One box goes: the centre of mass moves to the other, the inertia shrinks to one box's.
    Collider* gone = ColliderOf(right);
    // The component must leave the game object before it is deleted; the body then has a single
    // shape.
    right->RemoveComponent(gone);
    UnpersistAndDeleteObject(gone);
    EXPECT_EQ(body->GetActor()->getNbShapes(), 1u);
    // The remaining box now carries the whole mass of 2.
    EXPECT_FLOAT_EQ(body->GetMass(), 2.0f);
    EXPECT_TRUE(NearVec(body->GetCenterOfMass(), Vector3f(-1.0f, 0.0f, 0.0f), 1e-5f));
    // One box of mass 2 about its own middle has 2 * 1/6 = 0.33, far under half of 2.33. A tensor
    // left over from two boxes would fail.
    EXPECT_LT(body->GetInertiaTensor().y, spread / 2.0f);

    // A trigger does not count for the mass: the next spreading leaves it out.
    GameObjectUtility::AddComponentByName(*right, "SphereCollider", nullptr);
    // The sphere (volume about 0.52) at x = 1 pulls the centre from -1 to about -0.31, so adding a
    // shape spreads the mass at once.
    EXPECT_GT(body->GetCenterOfMass().x, -0.9f);
    // The box on this object is gone, so the lookup finds the sphere.
    ColliderOf(right)->SetIsTrigger(true);
    EXPECT_TRUE(ColliderOf(right)->GetShape()->getFlag(NX_TRIGGER_ON_STAY));
    // Setting the mass brings about the spreading in which the trigger is left out; the centre
    // returns to the one solid box.
    body->SetMass(3.0f);
    EXPECT_TRUE(NearVec(body->GetCenterOfMass(), Vector3f(-1.0f, 0.0f, 0.0f), 1e-5f));
}

TEST_F(ColliderTest, LayersAndCollisionInterestReachTheKit)
{
    GameObject* go = Make("wall", {"BoxCollider"});
    Collider* collider = ColliderOf(go);
    // The layer must reach the shape that already exists, without the collider being made again.
    go->SetLayer(9);
    EXPECT_EQ(collider->GetShape()->getGroup(), 9u);
    // A new shape starts without the old one's settings, so the layer has to be applied a second
    // time while it is made.
    collider->Create();
    EXPECT_EQ(collider->GetShape()->getGroup(), 9u);

    // A static collider's actor group follows what its game object wants to hear.
    EXPECT_EQ(collider->GetShape()->getActor().getGroup(), 0u);
    // Enter and exit reports alone need group 1; once stay reports are wanted as well it is 2.
    // With no listener it is 0, as checked just above.
    const std::pair<int, unsigned> interests[] = {{kCollisionEnterExitInterest, 1u},
                                                  {kCollisionStayInterest | kCollisionEnterExitInterest, 2u}};
    for (const auto& interest : interests)
    {
        gotest::Probe* listener = new gotest::Probe(gotest::kDeaf, "listener", interest.first);
        // Adding the component has to be enough: the actor's group is read straight afterwards,
        // with no step and no re-creation between.
        go->AddComponentInternal(listener);
        EXPECT_EQ(collider->GetShape()->getActor().getGroup(), interest.second) << interest.first;
        go->RemoveComponent(listener);
        // Each listener goes before the next one comes, so the group comes from one listener's
        // interests and not from a sum.
        UnpersistAndDeleteObject(listener);
    }
}

TEST_F(ColliderTest, QueriesOfOneCollider)
{
    GameObject* go = Make("box", {"BoxCollider"}, Vector3f(0.0f, 0.0f, 5.0f));
    Collider* collider = ColliderOf(go);
    RaycastHit hit;
    // The box's near face is at 5 - 0.5 = 4.5, and an infinite ray length is accepted.
    ASSERT_TRUE(collider->Raycast(Ray(Vector3f::zero, Vector3f(0.0f, 0.0f, 1.0f)), INFINITY, hit));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    EXPECT_TRUE(NearVec(hit.normal, Vector3f(0.0f, 0.0f, -1.0f), 1e-4f));
    EXPECT_EQ(hit.collider, collider);
    // A separate, unused record, so that the null collider below shows the miss left nothing
    // behind from the earlier hit.
    RaycastHit miss;
    EXPECT_FALSE(collider->Raycast(Ray(Vector3f::zero, Vector3f(0.0f, 1.0f, 0.0f)), 100.0f, miss));
    EXPECT_EQ(miss.collider, nullptr);
    // The same ray as the hit above, but 4 long, ends 0.5 short of the face.
    EXPECT_FALSE(collider->Raycast(Ray(Vector3f::zero, Vector3f(0.0f, 0.0f, 1.0f)), 4.0f, hit));

    // Starts at a value no distance can have, so the 0 checked below must have been written by the
    // call.
    float distance = -1.0f;
    EXPECT_TRUE(
        NearVec(collider->ClosestPointOnBounds(Vector3f(0.2f, 0.1f, 5.0f), &distance), Vector3f(0.2f, 0.1f, 5.0f)));
    EXPECT_EQ(distance, 0.0f);
    // A point outside is moved to the nearest point of the bounds: x = 3 is cut back to 0.5, the
    // other two are within range already.
    EXPECT_TRUE(NearVec(collider->ClosestPointOnBounds(Vector3f(3.0f, 0.0f, 5.0f), &distance),
                        Vector3f(0.5f, 0.0f, 5.0f), 1e-4f));
    EXPECT_TRUE(NearVec(collider->GetBounds().GetExtent(), Vector3f(0.5f, 0.5f, 0.5f), 1e-4f));

    // Without a shape: the transform's position.
    go->Deactivate();
    // This ray hit before; now it fails because the inactive collider has no shape to test.
    EXPECT_FALSE(collider->Raycast(Ray(Vector3f::zero, Vector3f(0.0f, 0.0f, 1.0f)), INFINITY, hit));
    EXPECT_EQ(collider->ClosestPointOnBounds(Vector3f::zero, &distance), Vector3f(0.0f, 0.0f, 5.0f));
    // The distance given back is squared: the point is 5 away and the value is 25.
    EXPECT_EQ(distance, 25.0f);
    EXPECT_EQ(collider->GetBounds().GetExtent(), Vector3f::zero);
}

TEST_F(ColliderTest, NewCollidersFitTheMeshBounds)
{
    Mesh* mesh = Keep(new Mesh());
    // The arguments are centre and half extents, so the mesh measures 2 by 4 by 1 and sits around
    // y = 1.
    mesh->SetBounds(AABB(Vector3f(0.0f, 1.0f, 0.0f), Vector3f(1.0f, 2.0f, 0.5f)));
    struct Case
    {
        const char* component;
        void (*check)(Collider&);
    };
    const Case cases[] = {
        {"BoxCollider",
         [](Collider& c)
         {
             BoxCollider& box = static_cast<BoxCollider&>(c);
             // The collider stores full sizes, twice the mesh's half extents; the kit's shape
             // below is given the halves again.
             EXPECT_EQ(box.GetSize(), Vector3f(2.0f, 4.0f, 1.0f));
             EXPECT_EQ(box.GetCenter(), Vector3f(0.0f, 1.0f, 0.0f));
             EXPECT_TRUE(NearVec(box.GetShape()->isBox()->getDimensions(), Vector3f(1.0f, 2.0f, 0.5f)));
         }},
        {"CapsuleCollider",
         [](Collider& c)
         {
             CapsuleCollider& capsule = static_cast<CapsuleCollider&>(c);
             // The larger of the half extents across the axis, 1 on x and 0.5 on z.
             EXPECT_EQ(capsule.GetRadius(), 1.0f);
             EXPECT_EQ(capsule.GetHeight(), 4.0f);
             EXPECT_EQ(capsule.GetDirection(), 1);
             // Full height 4 less two radii of 1.
             EXPECT_FLOAT_EQ(capsule.GetShape()->isCapsule()->getHeight(), 2.0f);
         }},
        {"SphereCollider",
         [](Collider& c)
         {
             SphereCollider& sphere = static_cast<SphereCollider&>(c);
             // The largest half extent, here the 2 along y.
             EXPECT_EQ(sphere.GetRadius(), 2.0f);
             EXPECT_EQ(sphere.GetCenter(), Vector3f(0.0f, 1.0f, 0.0f));
             EXPECT_TRUE(NearVec(sphere.GetShape()->getGlobalPose().t, Vector3f(0.0f, 1.0f, 0.0f)));
         }},
        {"RaycastCollider", [](Collider& c) { EXPECT_EQ(static_cast<RaycastCollider&>(c).GetLength(), 2.0f); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.component);
        GameObject* go = Make(c.component, {"MeshFilter"});
        // The mesh must be in place before the collider is added, because fitting happens as part
        // of adding it.
        go->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
        GameObjectUtility::AddComponentByName(*go, c.component, nullptr);
        c.check(*ColliderOf(go));
    }
    // Without bounds to fit: the unit defaults.
    GameObject* bare = Make("bare", {"SphereCollider", "Rigidbody"});
    EXPECT_EQ(bare->QueryComponent<SphereCollider>()->GetRadius(), 0.5f);
    EXPECT_EQ(bare->QueryComponent<SphereCollider>()->GetCenter(), Vector3f::zero);
}

// ---- Stored forms ----
std::string FieldList(Object& object)
{
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    // The class's version leads the text, as in "2:", so a version change fails the comparison
    // even when the fields stay the same.
    std::string names = std::to_string(tree.m_Version) + ":";
    // Goes through the direct children only, in stored order. A field becomes, for example, "
    // m_Size:Vector3f:10240"; the parts inside a vector are not listed.
    for (const TypeTree& field : tree.m_Children)
        names += " " + field.m_Name + ":" + field.m_Type + ":" + std::to_string(field.m_MetaFlag);
    return names;
}

// Fixes the layout of stored colliders: field order, types, flags and sizes. Positional reading
// has no names to go by, so a field moved or added here changes the meaning of data already saved.
TEST_F(ColliderTest, StoredLayoutsRoundTripInBothByteOrders)
{
    // The fields the five colliders share. The leading space lets the text follow straight after a
    // version such as "2:".
    const char* const collider =
        " m_GameObject:PPtr<GameObject>:97 m_Material:PPtr<PhysicMaterial>:2048 m_IsTrigger:bool:2048";
    struct Case
    {
        const char* component;
        std::string fields;
        // The shared part is 17 bytes: two references of 8 and one bool of 1, with no padding
        // after it.
        size_t bytes;
        void (*set)(Collider&);
        // Compares only what the subclass stores; trigger state and material are checked in the
        // loop for each collider.
        bool (*same)(Collider&, Collider&);
    };
    // The box adds two vectors of 12 bytes, so 17 + 24 = 41.
    const Case cases[] = {
        {"BoxCollider", std::string("2:") + collider + " m_Size:Vector3f:10240 m_Center:Vector3f:8192", 17 + 24,
         [](Collider& c)
         {
             // Six different numbers, so fields or components read in the wrong order show up as a
             // mismatch.
             static_cast<BoxCollider&>(c).SetSize(Vector3f(1, 2, 3));
             static_cast<BoxCollider&>(c).SetCenter(Vector3f(4, 5, 6));
         },
         [](Collider& a, Collider& b)
         {
             return static_cast<BoxCollider&>(a).GetSize() == static_cast<BoxCollider&>(b).GetSize() &&
                    static_cast<BoxCollider&>(a).GetCenter() == static_cast<BoxCollider&>(b).GetCenter();
         }},
        {"CapsuleCollider",
         std::string("1:") + collider +
             " m_Radius:float:2048 m_Height:float:2048 m_Direction:int:0 m_Center:Vector3f:8192",
         17 + 24,
         [](Collider& c)
         {
             // Values other than the defaults (radius 0.5, direction 1), so a copy that was not
             // filled in cannot pass as equal.
             static_cast<CapsuleCollider&>(c).SetRadius(0.25f);
             static_cast<CapsuleCollider&>(c).SetHeight(3.0f);
             static_cast<CapsuleCollider&>(c).SetDirection(2);
             static_cast<CapsuleCollider&>(c).SetCenter(Vector3f(1, 2, 3));
         },
         [](Collider& a, Collider& b)
         {
             CapsuleCollider& x = static_cast<CapsuleCollider&>(a);
             CapsuleCollider& y = static_cast<CapsuleCollider&>(b);
             return x.GetRadius() == y.GetRadius() && x.GetHeight() == y.GetHeight() &&
                    x.GetDirection() == y.GetDirection() && x.GetCenter() == y.GetCenter();
         }},
        {"SphereCollider", std::string("2:") + collider + " m_Radius:float:2048 m_Center:Vector3f:8192", 17 + 16,
         [](Collider& c)
         {
             static_cast<SphereCollider&>(c).SetRadius(0.75f);
             static_cast<SphereCollider&>(c).SetCenter(Vector3f(1, 2, 3));
         },
         [](Collider& a, Collider& b)
         {
             return static_cast<SphereCollider&>(a).GetRadius() == static_cast<SphereCollider&>(b).GetRadius() &&
                    static_cast<SphereCollider&>(a).GetCenter() == static_cast<SphereCollider&>(b).GetCenter();
         }},
        {"RaycastCollider", std::string("1:") + collider + " m_Center:Vector3f:10240 m_Length:float:2048", 17 + 16,
         [](Collider& c)
         {
             // Positional data has the probe's centre before its length, the other way round from
             // the sphere's radius and centre.
             static_cast<RaycastCollider&>(c).SetCenter(Vector3f(1, 2, 3));
             static_cast<RaycastCollider&>(c).SetLength(0.5f);
         },
         [](Collider& a, Collider& b)
         {
             return static_cast<RaycastCollider&>(a).GetLength() == static_cast<RaycastCollider&>(b).GetLength() &&
                    static_cast<RaycastCollider&>(a).GetCenter() == static_cast<RaycastCollider&>(b).GetCenter();
         }},
        {"MeshCollider",
         std::string("2:") + collider + " m_Mesh:PPtr<Mesh>:0 m_SmoothSphereCollisions:bool:0 m_Convex:bool:0", 17 + 10,
         [](Collider&) {},
         [](Collider& a, Collider& b)
         { return static_cast<MeshCollider&>(a).GetConvex() == static_cast<MeshCollider&>(b).GetConvex(); }},
    };
    PhysicMaterial* material = Keep(new PhysicMaterial());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.component);
        GameObject* go = Make(c.component, {c.component});
        Collider* original = ColliderOf(go);
        // The layout is compared before values are set, as it belongs to the class and not to this
        // object.
        EXPECT_EQ(FieldList(*original), c.fields);
        c.set(*original);
        original->SetMaterial(material);
        original->SetIsTrigger(true);
        for (bool swapped : {false, true})
        {
            std::vector<UInt8> bytes;
            if (swapped)
                SaveObjectToBytesSwapped(*original, bytes, 0);
            else
                SaveObjectToBytes(*original, bytes, 0);
            EXPECT_EQ(bytes.size(), c.bytes);
            Collider* copy = static_cast<Collider*>(Keep(Object::CreateInstanceOfClass(original->GetClassID())));
            // The reader returns how many bytes it used. Equality with the whole buffer means that
            // nothing was left over and nothing was read twice.
            EXPECT_EQ(ReadPositional(*copy, bytes, swapped), (SInt32)bytes.size());
            EXPECT_TRUE(c.same(*original, *copy));
            EXPECT_TRUE(copy->GetIsTrigger());
            // The material is stored as a reference, so the copy must find the very same object
            // and not an equal one.
            EXPECT_EQ(copy->GetSharedMaterial(), material);
        }
    }
}

// Data of older versions: a box stored with its half extents, a sphere with its radius in
// world units.
struct OldBox
{
    SInt32 gameObject[2] = {0, 0};
    // Half extents: (1, 2, 3) has to come out as the size (2, 4, 6).
    Vector3f extents = Vector3f(1.0f, 2.0f, 3.0f);
    Vector3f center = Vector3f(0.0f, 1.0f, 0.0f);
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The names are what the reader matches on, so they must stay as older data has them, even
        // though the current box uses m_Size.
        transfer.Transfer(extents, "m_Extents");
        transfer.Transfer(center, "m_Center");
    }
};

struct OldSphere
{
    float radius = 2.0f;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The name is the same in both versions, only the meaning changed, so the stored version
        // number alone tells the reader that a conversion is due.
        transfer.Transfer(radius, "m_Radius");
    }
};

// Box and sphere convert at different times: the box as soon as it is read, the sphere only in
// OnAfterLoad, since it needs the scale of a transform.
TEST_F(ColliderTest, OlderVersionsAreConvertedWhenReadByName)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        OldBox oldBox;
        // Stored as version 1 while the class is now at 2, which is what sets off the conversion.
        const scenetest::StoredForm boxForm = scenetest::WriteStoredForm(oldBox, "BoxCollider", 1, swapped);
        BoxCollider* box = static_cast<BoxCollider*>(Keep(Object::CreateInstanceOfClass(ClassID_BoxCollider)));
        scenetest::LoadStoredForm(*box, boxForm);
        EXPECT_EQ(box->GetSize(), Vector3f(2.0f, 4.0f, 6.0f));
        EXPECT_EQ(box->GetCenter(), Vector3f(0.0f, 1.0f, 0.0f));
    }

    // A sphere of radius 2 in world units on a transform scaled by 4 has radius 0.5; with a
    // scale too small to divide by the stored radius stays.
    const std::pair<float, float> scales[] = {{4.0f, 0.5f}, {0.0005f, 2.0f}};
    for (const auto& scale : scales)
    {
        GameObject* go = Make("sphere", {});
        Trans(go)->SetLocalScale(Vector3f(scale.first, scale.first, scale.first));
        SphereCollider* sphere = static_cast<SphereCollider*>(Object::CreateInstanceOfClass(ClassID_SphereCollider));
        OldSphere oldSphere;
        const scenetest::StoredForm form = scenetest::WriteStoredForm(oldSphere, "SphereCollider", 1, false);
        // At this point the sphere belongs to no game object, so there is no scale to divide by
        // and the radius has to wait.
        scenetest::LoadStoredForm(*sphere, form);
        go->AddComponentInternal(sphere);
        // Must come after AddComponentInternal, which links the sphere to the game object whose
        // scale is used.
        sphere->OnAfterLoad(0);
        EXPECT_FLOAT_EQ(sphere->GetRadius(), scale.second) << scale.first;
        // For scale 4 the shape comes out at 4 * 0.5 = 2, the world size the old data meant. For
        // 0.0005 it is 0.0005 * 2 = 0.001.
        EXPECT_FLOAT_EQ(sphere->GetShape()->isSphere()->getRadius(), scale.first * scale.second);
        // Read again as the current version: nothing is converted.
        sphere->OnAfterLoad(0);
        // The conversion happens once per load; a second division would leave 0.5 / 4 = 0.125.
        EXPECT_FLOAT_EQ(sphere->GetRadius(), scale.second);
    }
}

TEST_F(ColliderTest, ClassesAreRegisteredWithTheirHandlers)
{
    struct Case
    {
        int classID;
        const char* name;
        int base;
        // Whether the class itself handles a moved transform. The abstract Collider does not: each
        // concrete collider registers its own handler.
        bool transformHandler;
    };
    const Case cases[] = {{ClassID_Collider, "Collider", ClassID_Component, false},
                          {ClassID_BoxCollider, "BoxCollider", ClassID_Collider, true},
                          {ClassID_CapsuleCollider, "CapsuleCollider", ClassID_Collider, true},
                          {ClassID_SphereCollider, "SphereCollider", ClassID_Collider, true},
                          {ClassID_RaycastCollider, "RaycastCollider", ClassID_Collider, true},
                          {ClassID_MeshCollider, "MeshCollider", ClassID_Collider, true},
                          {ClassID_Rigidbody, "Rigidbody", ClassID_Component, true},
                          {ClassID_PhysicMaterial, "PhysicMaterial", ClassID_NamedObject, false}};
    const MessageHandler& handler = GetMessageHandler();
    for (const Case& c : cases)
    {
        EXPECT_EQ(Object::LookupClassName(c.classID), c.name);
        // The direct base is expected here, not just some ancestor.
        EXPECT_EQ(Object::FindBaseClassID(c.classID), c.base) << c.name;
        EXPECT_EQ(handler.HasMessageCallback(c.classID, kTransformChanged.messageID), c.transformHandler) << c.name;
        // Colliders must also hear about re-creation and layer changes; Rigidbody and
        // PhysicMaterial are not asked for these.
        if (Object::IsDerivedFromClassID(c.classID, ClassID_Collider))
        {
            EXPECT_TRUE(handler.HasMessageCallback(c.classID, kForceRecreateCollider.messageID)) << c.name;
            EXPECT_TRUE(handler.HasMessageCallback(c.classID, kLayersChanged.messageID)) << c.name;
        }
    }
    // The class is registered by name and ID but is abstract, so asking for an instance gives
    // null.
    EXPECT_EQ(Object::CreateInstanceOfClass(ClassID_Collider), nullptr);
}
} // namespace
