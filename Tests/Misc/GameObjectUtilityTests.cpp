/*
 * Exercises the helpers that add, remove and create components, look up game objects by tag and
 * build primitives. Small test component classes are linked by requirements that the fixture
 * registers before each test: two need a common base, and two need each other. Tests build game
 * objects through the fixture and compare the class IDs of their components in index order, so a
 * wrong position fails as surely as a missing component. Refusals are checked by their exact text
 * and by an unchanged component list. The fixture records instance IDs and destroys those objects
 * at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Common/LogCapture.h"

// These values go into the class declarations and are compared in the component lists, so each
// class needs its own.
enum
{
    ClassID_UtilityTestBase = 1301,
    ClassID_UtilityTestDerived = 1302,
    ClassID_UtilityTestNeedsBase = 1303,
    ClassID_UtilityTestCycleA = 1304,
    ClassID_UtilityTestCycleB = 1305,
    ClassID_UtilityTestAlsoNeedsBase = 1306,
};

// Each records its resets: the second one happens on the game object.
class UtilityTestBase : public Component
{
    DECLARE_OBJECT_CLASS(UtilityTestBase, Component, ClassID_UtilityTestBase)
public:
    // Counts only resets that happen once a game object is attached; a reset before that adds 0.
    void ResetToDefaults() override { m_ResetsOnGameObject += GetGameObject() != nullptr ? 1 : 0; }
    int m_ResetsOnGameObject = 0;
};

// Has no requirement registered. It is here to stand in for its base class where that is required.
class UtilityTestDerived : public UtilityTestBase
{
    DECLARE_OBJECT_CLASS(UtilityTestDerived, UtilityTestBase, ClassID_UtilityTestDerived)
};

class UtilityTestNeedsBase : public Component
{
    DECLARE_OBJECT_CLASS(UtilityTestNeedsBase, Component, ClassID_UtilityTestNeedsBase)
};

class UtilityTestCycleA : public Component
{
    DECLARE_OBJECT_CLASS(UtilityTestCycleA, Component, ClassID_UtilityTestCycleA)
};

class UtilityTestCycleB : public Component
{
    DECLARE_OBJECT_CLASS(UtilityTestCycleB, Component, ClassID_UtilityTestCycleB)
};

class UtilityTestAlsoNeedsBase : public Component
{
    DECLARE_OBJECT_CLASS(UtilityTestAlsoNeedsBase, Component, ClassID_UtilityTestAlsoNeedsBase)
};

IMPLEMENT_CLASS(UtilityTestAlsoNeedsBase)
IMPLEMENT_CLASS(UtilityTestBase)
IMPLEMENT_CLASS(UtilityTestDerived)
IMPLEMENT_CLASS(UtilityTestNeedsBase)
IMPLEMENT_CLASS(UtilityTestCycleA)
IMPLEMENT_CLASS(UtilityTestCycleB)

namespace
{
class ComponentUtility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first name is the class that needs, the second the class it needs. Nothing here
        // takes the pairs back, so tests sharing a process register them repeatedly, while the
        // removal messages still expect each dependent to be named once.
        AddComponentRequirement("UtilityTestNeedsBase", "UtilityTestBase");
        AddComponentRequirement("UtilityTestCycleA", "UtilityTestCycleB");
        AddComponentRequirement("UtilityTestCycleB", "UtilityTestCycleA");
        AddComponentRequirement("UtilityTestAlsoNeedsBase", "UtilityTestBase");
    }

    void TearDown() override
    {
        // IDs are kept instead of pointers, so an object that a test has already destroyed is
        // looked up and not reached through a dangling pointer.
        for (SInt32 id : m_Made)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
    }

    // The result is used without a null check: creation gives a game object even when some of its
    // components are refused.
    GameObject* Make(const std::string& name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, components);
        m_Made.push_back(go->GetInstanceID());
        return go;
    }

    // Keeps index order, so equal vectors mean the same components in the same positions.
    static std::vector<int> ClassesOf(const GameObject& go)
    {
        std::vector<int> classes;
        for (int i = 0; i < go.GetComponentCount(); i++)
            classes.push_back(go.GetComponentClassIDAtIndex(i));
        return classes;
    }

    std::vector<SInt32> m_Made;
};

TEST_F(ComponentUtility, RequirementsAreAddedFirstAndADerivedComponentSatisfiesThem)
{
    GameObject* go = Make("Holder", {"Transform"});
    // Starts non-empty to show that a successful add clears the reason.
    std::string reason = "stale";
    Component* added = GameObjectUtility::AddComponent(*go, ClassID_UtilityTestNeedsBase, nullptr, &reason);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(reason, "");
    // One add gave two components: the required base went in at index 1, ahead of the component
    // that needs it at index 2.
    EXPECT_EQ(ClassesOf(*go),
              (std::vector<int>{ClassID_Transform, ClassID_UtilityTestBase, ClassID_UtilityTestNeedsBase}));
    EXPECT_EQ(static_cast<UtilityTestBase*>(go->GetComponentAtIndex(1))->m_ResetsOnGameObject, 1)
        << "a component is reset again once it sits on its game object";

    // The derived component is already there when the second name is handled, so no plain base is
    // added and the object ends with two components, not three.
    GameObject* other = Make("Other", {"UtilityTestDerived", "ZorvaEngine.UtilityTestNeedsBase"});
    EXPECT_EQ(ClassesOf(*other), (std::vector<int>{ClassID_UtilityTestDerived, ClassID_UtilityTestNeedsBase}))
        << "a component of a derived class meets the requirement; the prefix names the same class";
}

TEST_F(ComponentUtility, RefusedAddsGiveTheReasonAndChangeNothing)
{
    GameObject* go = Make("Holder", {"Transform"});
    struct Case
    {
        // A negative ID selects the lookup by name; otherwise the name is ignored.
        int classID;
        std::string name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {ClassID_Transform, "", "Can't add component 'Transform' to Holder because such a component is already added "
                                "to the game object!"},
        {ClassID_GameObject, "", "Can't add component because 'GameObject' is not derived from Component."},
        {ClassID_MonoBehaviour, "", "Can't add script behaviour because the script couldn't be found."},
        {-1, "NoSuchClass", "Can't add component because class 'NoSuchClass' doesn't exist!"},
        {-1, "TimeManager", "Can't add component because 'TimeManager' is not derived from Component."},
        // A class the registry knows but cannot make: its requirement added on the way is
        // taken back.
        {ClassID_Collider, "",
         "Can't add component because the component 'Collider' can't be produced."},
    };
    // Has no components at all, so a requirement added for Collider cannot have been there before
    // and must be removed again for the lists to match.
    GameObject* bare = Make("Bare", {});
    for (const Case& c : cases)
    {
        std::string reason;
        GameObject* target = c.classID == ClassID_Collider ? bare : go;
        // Taken before the attempt, so a component left behind by a refused add shows up as a
        // difference.
        const std::vector<int> before = ClassesOf(*target);
        Component* added = c.classID >= 0 ? GameObjectUtility::AddComponent(*target, c.classID, nullptr, &reason)
                                          : GameObjectUtility::AddComponentByName(*target, c.name, &reason);
        EXPECT_EQ(added, nullptr) << c.reason;
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(ClassesOf(*target), before) << c.reason;
        // Without a reason output the refusal is the same.
        if (c.classID >= 0)
        {
            // A null reason is allowed. Only the cases given by ID are repeated this way.
            EXPECT_EQ(GameObjectUtility::AddComponent(*target, c.classID, nullptr, nullptr), nullptr);
            EXPECT_EQ(ClassesOf(*target), before) << c.reason;
        }
    }
}

TEST_F(ComponentUtility, ARequirementCycleEndsWithOneComponentOfEach)
{
    GameObject* go = Make("Loop", {});
    ASSERT_NE(GameObjectUtility::AddComponent(*go, ClassID_UtilityTestCycleA, nullptr, nullptr), nullptr);
    // Adding A asks for B first, and B asks for A, which is already under way. The circle is cut
    // there: B lands at index 0, A follows at index 1, and neither appears twice.
    EXPECT_EQ(ClassesOf(*go), (std::vector<int>{ClassID_UtilityTestCycleB, ClassID_UtilityTestCycleA}));
}

TEST_F(ComponentUtility, RemovalIsRefusedWhileAnotherComponentNeedsTheLastOfItsClass)
{
    LogCapture quiet;
    GameObject* go = Make("Holder", {"Transform", "UtilityTestBase", "UtilityTestNeedsBase"});
    // Index 0 is the Transform, 1 the base and 2 the component that depends on it.
    Component* base = go->GetComponentAtIndex(1);
    std::string reason;
    EXPECT_FALSE(GameObjectUtility::RemoveComponentWithCheck(*base, &reason));
    EXPECT_EQ(reason, "Can't remove UtilityTestBase because UtilityTestNeedsBase depend on it!");
    EXPECT_EQ(go->GetComponentCount(), 3);
    EXPECT_FALSE(GameObjectUtility::RemoveComponentWithCheck(*base, nullptr)) << "the check runs without a reason";
    EXPECT_EQ(go->GetComponentCount(), 3);

    // With a second one the first may go.
    go->AddComponentInternal(new UtilityTestBase());
    // The count was 4 after the extra base went on. The remaining one still meets the requirement,
    // so the removal succeeds, brings the count back to 3 and clears the old reason.
    EXPECT_TRUE(GameObjectUtility::RemoveComponentWithCheck(*base, &reason));
    EXPECT_EQ(reason, "");
    EXPECT_EQ(go->GetComponentCount(), 3);
    // Removal only detaches the component. It is no longer part of the holder, so the test has to
    // destroy it separately.
    UnpersistAndDeleteObject(base);

    // Every dependent is named, in component order.
    GameObject* shared = Make("Shared", {"UtilityTestBase", "UtilityTestNeedsBase", "UtilityTestAlsoNeedsBase"});
    // Three and not four: both dependents share the one base.
    ASSERT_EQ(shared->GetComponentCount(), 3);
    EXPECT_FALSE(GameObjectUtility::RemoveComponentWithCheck(*shared->GetComponentAtIndex(0), &reason));
    EXPECT_EQ(reason,
              "Can't remove UtilityTestBase because UtilityTestNeedsBase, UtilityTestAlsoNeedsBase depend on it!");
}

TEST_F(ComponentUtility, CreatingAGameObjectLogsEachFailureAndKeepsTheRest)
{
    LogCapture capture;
    // Four names give three components. The unknown class and the second Transform are refused and
    // logged, while the last name brings its required base along.
    GameObject* go = Make("Made", {"Transform", "NoSuchClass", "Transform", "UtilityTestNeedsBase"});
    EXPECT_EQ(go->GetName(), "Made");
    EXPECT_EQ(ClassesOf(*go),
              (std::vector<int>{ClassID_Transform, ClassID_UtilityTestBase, ClassID_UtilityTestNeedsBase}));
    EXPECT_TRUE(capture.Contains("Can't add component because class 'NoSuchClass' doesn't exist!"));
    EXPECT_TRUE(capture.Contains("Can't add component 'Transform' to Made because such a component is already added "
                                 "to the game object!"));
}

TEST_F(ComponentUtility, TagQueriesNeverFindUntaggedGameObjects)
{
    // Makes the "Player" tag available whatever tags earlier tests left behind.
    TagManager::ResetToBuiltins();
    GameObject* untagged = Make("Untagged", {"Transform"});
    GameObject* first = Make("First", {"Transform"});
    GameObject* second = Make("Second", {"Transform"});
    GameObject* sleeping = Make("Sleeping", {"Transform"});
    for (GameObject* go : {untagged, first, second, sleeping})
        go->Activate();
    const int player = TagManager::TagNameToID("Player");
    // ID 0 belongs to untagged objects, for which the queries below must return nothing; a usable
    // tag therefore has to be above it.
    ASSERT_GT(player, 0);
    first->SetTag((UInt16)player);
    second->SetTag((UInt16)player);
    sleeping->SetTag((UInt16)player);
    // It keeps its tag but is inactive, so neither query may return it.
    sleeping->Deactivate();

    EXPECT_EQ(FindActiveGameObjectWithTag(0), nullptr);
    // Starts with an entry, so the empty result proves that the query clears the vector before
    // filling it.
    std::vector<GameObject*> found = {untagged};
    FindActiveGameObjectsWithTag(0, found);
    EXPECT_TRUE(found.empty());

    GameObject* one = FindActiveGameObjectWithTag(player);
    // Which of the two is returned is left open, and so is the order of the list below.
    EXPECT_TRUE(one == first || one == second);
    FindActiveGameObjectsWithTag(player, found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0], found[1]);
    EXPECT_NE(found[0], sleeping);
    EXPECT_NE(found[1], sleeping);
}
} // namespace

namespace
{
TEST_F(ComponentUtility, PrimitivesCarryTheirColliderAndUnknownTypesGiveNull)
{
    struct Case
    {
        int type;
        const char* name;
        int colliderClassID;
    };
    const Case cases[] = {
        {kPrimitiveSphere, "Sphere", ClassID_SphereCollider}, {kPrimitiveCapsule, "Capsule", ClassID_CapsuleCollider},
        {kPrimitiveCylinder, "Cylinder", ClassID_CapsuleCollider}, {kPrimitiveCube, "Cube", ClassID_BoxCollider},
        {kPrimitivePlane, "Plane", ClassID_MeshCollider},
    };
    LogCapture capture;
    for (const Case& c : cases)
    {
        GameObject* go = CreatePrimitive(c.type);
        // Stops the test before the pointer is used on the next lines.
        ASSERT_NE(go, nullptr) << c.name;
        m_Made.push_back(go->GetInstanceID());
        EXPECT_EQ(go->GetName(), c.name);
        EXPECT_TRUE(go->IsActive());
        EXPECT_NE(go->QueryComponent<Transform>(), nullptr) << "required by every part of a primitive";
        // The lookup goes by the common collider class and finds derived ones; the exact class is
        // compared afterwards. A cylinder, for example, is expected to carry a capsule collider.
        Component* collider = go->FindComponentOfClass(ClassID_Collider);
        ASSERT_NE(collider, nullptr) << c.name;
        EXPECT_EQ(collider->GetClassID(), c.colliderClassID) << c.name;
    }
    EXPECT_EQ(CreatePrimitive(5), nullptr);
    EXPECT_EQ(CreatePrimitive(-1), nullptr);
}
} // namespace
