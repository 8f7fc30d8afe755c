// The physics manager's questions about the main scene: rays (any, closest, all) with layer
// masks and distances, sphere and capsule checks, the colliders overlapping a sphere, pairs of
// colliders that ignore each other, and the ray hook the lens flares ask through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/PhysicsTestSupport.h"

namespace
{
using physicstest::PhysicsWorldTest;

// It starts at x = -10 and runs along +x, so a face at x lies x + 10 from the origin: the near
// face of a unit box at zero is at -0.5, which gives 9.5.
const Ray kAlongX(Vector3f(-10.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));

class PhysicsQueryTest : public PhysicsWorldTest
{
protected:
    // A unit box at the position on the layer.
    GameObject* Box(const Vector3f& position, int layer = 0)
    {
        GameObject* go = Make("box", {"BoxCollider"}, position);
        go->SetLayer(layer);
        return go;
    }
    // Asks for the base type, so one helper serves both the box and the sphere objects in these
    // tests.
    static Collider* ColliderOf(GameObject* go) { return go->QueryComponent<Collider>(); }
};

TEST_F(PhysicsQueryTest, RaysFindTheClosestShapeOnTheMaskedLayersWithinTheDistance)
{
    // Both boxes sit on the ray, on different layers, so the mask alone can decide which of them
    // is the closest hit.
    GameObject* near = Box(Vector3f(0.0f, 0.0f, 0.0f), 2);
    GameObject* far = Box(Vector3f(5.0f, 0.0f, 0.0f), 0);
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float distance;
        UInt32 mask;
        GameObject* expected;
    };
    // The near box's face is 9.5 away and the far one's 14.5. So 9.0 falls short and 9.6 just
    // reaches, while infinity and NaN are both expected to hit as a long finite ray does.
    const Case cases[] = {
        {"every layer", 100.0f, 0xFFFFFFFFu, near},
        {"infinite distance", infinity, 0xFFFFFFFFu, near},
        {"not a number", std::nanf(""), 0xFFFFFFFFu, near},
        {"layer 2 only", 100.0f, 1u << 2, near},
        {"layer 0 only", 100.0f, 1u << 0, far},
        {"mask 0", infinity, 0u, nullptr},
        {"short of the first box", 9.0f, 0xFFFFFFFFu, nullptr},
        {"just reaching it", 9.6f, 0xFFFFFFFFu, near},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->RaycastTest(kAlongX, c.distance, c.mask), c.expected != nullptr);
        RaycastHit hit;
        // No real hit has a negative distance, so finding -1 after a miss shows that the record
        // was not written to.
        hit.distance = -1.0f;
        const bool found = manager->Raycast(kAlongX, c.distance, hit, c.mask);
        EXPECT_EQ(found, c.expected != nullptr);
        if (!found)
        {
            // A miss leaves the caller's record as it was.
            EXPECT_EQ(hit.distance, -1.0f);
            EXPECT_EQ(hit.collider, nullptr);
            continue;
        }
        EXPECT_EQ(hit.collider, ColliderOf(c.expected));
        // The face towards the ray is half a unit before the centre: -0.5 for the near box, 4.5
        // for the far one.
        const float face = (c.expected == near ? 0.0f : 5.0f) - 0.5f;
        EXPECT_NEAR(hit.distance, face + 10.0f, 1e-4f);
        EXPECT_TRUE(NearVec(hit.point, Vector3f(face, 0.0f, 0.0f), 1e-4f));
        EXPECT_TRUE(NearVec(hit.normal, Vector3f(-1.0f, 0.0f, 0.0f), 1e-4f));
    }
    // Triggers and moving bodies are hit as well.
    near->QueryComponent<BoxCollider>()->SetIsTrigger(true);
    // The two changes are told apart by layer: mask bit 0 sees only the box that now has a body,
    // bit 2 only the trigger. No step runs in between, so the body has not moved.
    GameObjectUtility::AddComponentByName(*far, "Rigidbody", nullptr);
    RaycastHit hit;
    ASSERT_TRUE(manager->Raycast(kAlongX, 100.0f, hit, 1u << 0));
    EXPECT_EQ(hit.collider, ColliderOf(far));
    EXPECT_TRUE(manager->RaycastTest(kAlongX, 100.0f, 1u << 2));
}

TEST_F(PhysicsQueryTest, RaycastAllReturnsEveryShapeAlongTheRayAndReusesItsList)
{
    std::vector<Collider*> boxes;
    for (float x : {0.0f, 3.0f, 6.0f})
        boxes.push_back(ColliderOf(Box(Vector3f(x, 0.0f, 0.0f))));
    Box(Vector3f(3.0f, 5.0f, 0.0f)); // off the ray

    // Kept as a reference to the manager's own list, so the hits have to be read before the next
    // call refills it.
    const std::vector<RaycastHit>& hits = manager->RaycastAll(kAlongX, INFINITY, 0xFFFFFFFFu);
    ASSERT_EQ(hits.size(), 3u);
    std::vector<Collider*> found;
    for (const RaycastHit& hit : hits)
    {
        found.push_back(hit.collider);
        const float x = hit.collider->GetGameObject()->QueryComponent<Transform>()->GetPosition().x;
        EXPECT_NEAR(hit.distance, x - 0.5f + 10.0f, 1e-4f);
    }
    // The order of the hits is not part of what is tested, so both lists are sorted by pointer
    // before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(found, boxes);

    // The next call starts from an empty list.
    EXPECT_EQ(manager->RaycastAll(kAlongX, 13.0f, 0xFFFFFFFFu).size(), 2u);
    // The boxes lie 9.5, 12.5 and 15.5 along the ray, which is why the call limited to 13 finds
    // two. This one, with mask 0, must return the same list object, and the earlier reference then
    // reads as empty.
    EXPECT_EQ(&manager->RaycastAll(kAlongX, 100.0f, 0u), &hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(PhysicsQueryTest, SphereAndCapsuleChecksAndTheCollidersOverlappingASphere)
{
    // A box turned 45 degrees about y: its bounds reach corners the box itself does not.
    GameObject* turned = Box(Vector3f::zero, 1);
    // With half-extents of 0.5 the turned box has its corners on the axes at 0.707, and its sides
    // follow |x| + |z| = 0.707. The point (0.65, 0.65) adds up to 1.3, about 0.42 from the nearest
    // side, so a sphere of 0.05 there meets the bounds only.
    Trans(turned)->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), (float)M_PI / 4.0f));
    GameObject* ball = Make("ball", {"SphereCollider"}, Vector3f(4.0f, 0.0f, 0.0f));
    const Vector3f boundsCorner(0.65f, 0.0f, 0.65f); // inside the bounds (0.707), outside the box
    struct Case
    {
        const char* name;
        Vector3f center;
        float radius;
        UInt32 mask;
        std::vector<GameObject*> overlapping;
    };
    // Along x the box ends at 0.707 and the ball begins at 3.5. A sphere at 2 with radius 2 covers
    // 0 to 4 and meets both; one at 2.3 with radius 0.5 covers 1.8 to 2.8 and meets neither.
    const std::vector<Case> cases = {
        {"touching the box", Vector3f(0.0f, 0.0f, 1.0f), 0.4f, 0xFFFFFFFFu, {turned}},
        {"in the bounds' corner only", boundsCorner, 0.05f, 0xFFFFFFFFu, {}},
        {"around both", Vector3f(2.0f, 0.0f, 0.0f), 2.0f, 0xFFFFFFFFu, {turned, ball}},
        {"around both, the box's layer masked out", Vector3f(2.0f, 0.0f, 0.0f), 2.0f, ~(1u << 1), {ball}},
        {"between them", Vector3f(2.3f, 0.0f, 0.0f), 0.5f, 0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The yes-or-no check must agree with the list below for the same sphere and mask.
        EXPECT_EQ(manager->CheckSphere(c.center, c.radius, c.mask), !c.overlapping.empty());
        std::vector<Collider*> expected;
        for (GameObject* go : c.overlapping)
            expected.push_back(ColliderOf(go));
        std::vector<Collider*> found = manager->OverlapSphere(c.center, c.radius, c.mask);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
    // A capsule between them reaches both only when long enough.
    EXPECT_FALSE(manager->CheckCapsule(Vector3f(2.0f, -3.0f, 0.0f), Vector3f(2.0f, 3.0f, 0.0f), 0.5f, 0xFFFFFFFFu));
    // The upright capsule above covers only x from 1.5 to 2.5, inside the gap. This one lies along
    // x and begins within the box.
    EXPECT_TRUE(manager->CheckCapsule(Vector3f(0.5f, 0.0f, 0.0f), Vector3f(3.0f, 0.0f, 0.0f), 0.5f, 0xFFFFFFFFu));
    EXPECT_FALSE(manager->CheckCapsule(Vector3f(0.5f, 0.0f, 0.0f), Vector3f(3.0f, 0.0f, 0.0f), 0.5f, 0u));
}

TEST_F(PhysicsQueryTest, IgnoredPairsPassThroughUntilTheShapeIsRebuiltOrTheyAreFreed)
{
    GameObject* floor = Floor();
    // Each ball starts with its underside half a unit above the floor, and the different x values
    // keep the balls from touching one another.
    auto dropBall = [&](float x)
    {
        GameObject* ball = Make("ball", {"SphereCollider", "Rigidbody"}, Vector3f(x, 1.0f, 0.0f));
        return ball;
    };
    GameObject* ignoring = dropBall(0.0f);
    GameObject* freed = dropBall(3.0f);
    GameObject* rebuilt = dropBall(-3.0f);
    for (GameObject* ball : {ignoring, freed, rebuilt})
        manager->IgnoreCollision(*ColliderOf(ball), *ColliderOf(floor), true);
    // All three pairs were ignored first, so this call shows that passing false takes the ignoring
    // back.
    manager->IgnoreCollision(*ColliderOf(freed), *ColliderOf(floor), false);
    // A shape made anew (deactivation and activation) collides again.
    rebuilt->Deactivate();
    rebuilt->Activate();
    Steps(60);
    // Only a ball that went through the floor can get below -1; the other two come to rest with
    // their centres one radius, 0.5, above it.
    EXPECT_LT(Trans(ignoring)->GetPosition().y, -1.0f);
    EXPECT_NEAR(Trans(freed)->GetPosition().y, 0.5f, 0.05f);
    EXPECT_NEAR(Trans(rebuilt)->GetPosition().y, 0.5f, 0.05f);

    // Without a shape there is nothing to pair.
    LogCapture log;
    // The floor's collider stays active, so one inactive collider of the pair is enough for the
    // message.
    freed->Deactivate();
    manager->IgnoreCollision(*ColliderOf(freed), *ColliderOf(floor), true);
    EXPECT_EQ(log.Count("Ignore collision failed. Both colliders need to be activated when calling this "
                        "IgnoreCollision"),
              1u);
}

TEST_F(PhysicsQueryTest, TheLensFlareRayHookAsksTheScene)
{
    // The hook as the composition root fills it.
    InstallSeam<PhysicsQueryHooks>() = PhysicsQueryHooks{&PhysicsSceneRaycastTest, &PhysicsSceneRaycast};
    Box(Vector3f::zero);
    EXPECT_TRUE(PhysicsRaycastTest(kAlongX, 100.0f, 0xFFFFFFFFu));
    EXPECT_FALSE(PhysicsRaycastTest(kAlongX, 100.0f, 0u));
    // Same origin but pointing away from the box, so even the full mask finds nothing.
    EXPECT_FALSE(PhysicsRaycastTest(Ray(kAlongX.GetOrigin(), Vector3f(-1.0f, 0.0f, 0.0f)), 100.0f, 0xFFFFFFFFu));
    // The hooks are shared state that outlasts this test, so the defaults go back in. The checks
    // above are EXPECTs, which do not return early, so a failed one still lets this line run.
    InstallSeam<PhysicsQueryHooks>() = GetDefaultPhysicsQueryHooks();
}
} // namespace
