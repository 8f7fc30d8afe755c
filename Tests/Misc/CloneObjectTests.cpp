/*
 * Checks how objects and their subtrees are copied, and how objects are destroyed after a delay,
 * with a small component and a small asset class made for the purpose. CloneSingleObject and
 * InstantiateSingleObject return finished copies. CloneAndPlace and CloneObjectsAndRemap stop
 * earlier: they fill a CloneMap from source ID to copy ID, which then has to go to
 * FinishClonedObjects before the copies are active. Callbacks are recorded in a static list that
 * the fixture clears. The delayed tests install their own time and call managers and step them by
 * hand, time first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TestClock.h"

// Used both in the class declarations and for finding and counting objects, so they must not
// collide with the ID of another class.
enum
{
    ClassID_CloneTestScript = 1101,
    ClassID_CloneTestAsset = 1102,
};

// A script-like component: a value, a plain reference and a shared one (meta flag 2), and
// a record of the calls that matter to cloning.
class CloneTestScript : public Component
{
    DECLARE_OBJECT_CLASS(CloneTestScript, Component, ClassID_CloneTestScript)
    DECLARE_OBJECT_SERIALIZE()
public:
    SInt32 m_Value = 0;
    PPtr<Object> m_Target;
    PPtr<Object> m_Shared;

    // The suffix exposes a wrong order: an expected entry without it proves that the component was
    // already active when the call came. GetName gives the name of the game object, which tells
    // the copies apart.
    void Activate() override
    {
        s_Events.push_back("Activate " + GetName() + (IsActive() ? "" : " (inactive)"));
    }
    void OnAfterLoad(int mode) override
    {
        s_Events.push_back("OnAfterLoad(" + std::to_string(mode) + ") " + GetName());
    }
    // Static, because the calls come from several instances and their relative order is what
    // matters.
    static std::vector<std::string> s_Events;
};
std::vector<std::string> CloneTestScript::s_Events;

// An asset, like a material.
class CloneTestAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(CloneTestAsset, NamedObject, ClassID_CloneTestAsset)
    DECLARE_OBJECT_SERIALIZE()
public:
    float m_Shininess = 0.0f;
};

IMPLEMENT_CLASS(CloneTestScript)
IMPLEMENT_OBJECT_SERIALIZE(CloneTestScript)
IMPLEMENT_CLASS(CloneTestAsset)
IMPLEMENT_OBJECT_SERIALIZE(CloneTestAsset)

template <class TransferFunction> void CloneTestScript::Transfer(TransferFunction& transfer)
{
    // Values reach a copy through Transfer, so a field missing here would keep its default in the
    // copy. The base class goes first.
    Super::Transfer(transfer);
    TRANSFER(m_Value);
    TRANSFER(m_Target);
    // Written out because TRANSFER takes no flags. The mask is the only difference from m_Target,
    // and it makes the copy keep the source's target.
    transfer.Transfer(m_Shared, "m_Shared", kStrongPPtrMask);
}

template <class TransferFunction> void CloneTestAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Shininess);
}

namespace
{
const float kPi = 3.14159265f;

// Passing no list asks for the count alone. Derived classes are included, so ClassID_Object counts
// every object there is.
int CountObjects(int classID)
{
    return Object::FindAllDerivedObjects(classID, nullptr);
}

// Takes a component or a game object, so tests can treat either kind of copy alike; an asset gives
// null.
GameObject* GameObjectOf(Object* object)
{
    Component* component = dynamic_object_cast<Component>(object);
    return component != nullptr ? component->GetGameObject() : dynamic_object_cast<GameObject>(object);
}

Transform* TransformOf(Object* object)
{
    GameObject* go = GameObjectOf(object);
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}

// The static_cast holds because the component is looked up by this very class ID.
CloneTestScript* ScriptOf(Object* object)
{
    GameObject* go = GameObjectOf(object);
    return go != nullptr ? static_cast<CloneTestScript*>(go->FindComponentOfClass(ClassID_CloneTestScript)) : nullptr;
}

// Objects are remembered by instance ID and not by pointer, so one that has already gone with its
// parent is simply not found at the end.
class Cloning : public ::testing::Test
{
protected:
    void SetUp() override { CloneTestScript::s_Events.clear(); }
    // Runs backwards, so children, which are made after their parents, go first. The lookup by ID
    // keeps an object from being deleted twice.
    void TearDown() override
    {
        // Root game objects take their subtrees with them; anything else goes on its own.
        for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it)
            if (Object* object = InstanceIDToObject(*it))
                UnpersistAndDeleteObject(object);
        CloneTestScript::s_Events.clear();
    }

    // Returns its argument so that it can wrap a creation. The object is dereferenced, so null has
    // to be ruled out before the call.
    template <class T> T* Own(T* object)
    {
        m_Owned.push_back(object->GetInstanceID());
        return object;
    }

    // A game object with a transform and, optionally, a test script.
    Transform* Node(const char* name, Transform* parent = nullptr, bool withScript = true)
    {
        // Only the game object is registered; its components are destroyed along with it.
        GameObject* go = Own(new GameObject());
        go->SetName(name);
        Transform* t = new Transform();
        t->ResetToDefaults();
        go->AddComponentInternal(t);
        // With a script the object has two components, the number that the checks on the copies
        // expect.
        if (withScript)
            go->AddComponentInternal(new CloneTestScript());
        // The node keeps its local values when it joins the parent, so positions set later are
        // relative to that parent.
        if (parent != nullptr)
            t->SetParent(parent, Transform::kLocalPositionStays);
        return t;
    }

    std::vector<SInt32> m_Owned;
};

// parent
//   root   (script: target -> a's transform (inside), shared -> b (inside, shared field))
//     a    (script: target -> sibling (outside))
//     b    (script: target -> asset (not owned))
//   sibling
struct Scene
{
    Transform* parent;
    Transform* root;
    Transform* a;
    Transform* b;
    Transform* sibling;
    CloneTestAsset* asset;
};

TEST_F(Cloning, GameObjectWithTwoChildren)
{
    Scene s;
    s.parent = Node("parent", nullptr, false);
    // The turn separates local from world values. The copy has no parent, yet must keep the local
    // position (1, 2, 3), which is not where the source stands in the world.
    s.parent->SetLocalRotation(AxisAngleToQuaternion(Vector3f::yAxis, 0.7f));
    s.root = Node("root", s.parent);
    s.root->SetLocalPosition(Vector3f(1, 2, 3));
    s.root->SetLocalScale(Vector3f(2, 3, 4));
    s.a = Node("a", s.root);
    s.b = Node("b", s.root);
    s.sibling = Node("sibling", s.parent, false);
    s.asset = Own(new CloneTestAsset());
    s.asset->SetName("shiny");
    ScriptOf(s.root)->m_Target = s.a;
    ScriptOf(s.root)->m_Shared = s.b->GetGameObject();
    ScriptOf(s.root)->m_Value = 42;
    ScriptOf(s.a)->m_Target = s.sibling->GetGameObject();
    ScriptOf(s.b)->m_Target = s.asset;

    // Counted after the scene is complete, so the differences below come from the clone alone.
    const int gameObjects = CountObjects(ClassID_GameObject);
    const int transforms = CountObjects(ClassID_Transform);
    const int scripts = CountObjects(ClassID_CloneTestScript);
    const int assets = CountObjects(ClassID_CloneTestAsset);

    Object* copy = CloneSingleObject(s.root->GetGameObject());
    ASSERT_NE(copy, nullptr);
    Own(copy);
    ASSERT_EQ(copy->GetClassID(), ClassID_GameObject);
    EXPECT_NE(copy, s.root->GetGameObject());
    // Objects made at run time have negative IDs, and a copy belongs to no file.
    EXPECT_LT(copy->GetInstanceID(), 0);
    EXPECT_FALSE(copy->IsPersistent());

    // Three of each: root, a and b. The parent and the sibling lie outside the subtree, and the
    // asset is merely referred to, so its count stays the same.
    EXPECT_EQ(CountObjects(ClassID_GameObject), gameObjects + 3);
    EXPECT_EQ(CountObjects(ClassID_Transform), transforms + 3);
    EXPECT_EQ(CountObjects(ClassID_CloneTestScript), scripts + 3);
    EXPECT_EQ(CountObjects(ClassID_CloneTestAsset), assets);

    // The hierarchy: a parentless root, the children in the source's order.
    Transform* root = TransformOf(copy);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(root->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(root->GetLocalScale(), Vector3f(2, 3, 4));
    ASSERT_EQ(root->GetChildrenCount(), 2);
    Transform* a = root->GetChild(0);
    Transform* b = root->GetChild(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, s.a);
    EXPECT_NE(b, s.b);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(b->GetParent(), root);
    EXPECT_EQ(a->GetChildrenCount(), 0);

    // Only the copy asked for is renamed.
    EXPECT_EQ(copy->GetName(), "root(Clone)");
    EXPECT_EQ(a->GetName(), "a");
    EXPECT_EQ(b->GetName(), "b");

    // Each copied component belongs to its copied game object, and every copy is active.
    for (Transform* t : {root, a, b})
    {
        GameObject* go = t->GetGameObject();
        ASSERT_NE(go, nullptr);
        EXPECT_TRUE(go->IsActive());
        ASSERT_EQ(go->GetComponentCount(), 2);
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(go->GetComponentAtIndex(i)->GetGameObject(), go);
        EXPECT_EQ(go->GetHideFlags(), 0);
        EXPECT_TRUE(go->IsDirty());
    }

    // Inside references point at the copies, outside ones stay shared, and a shared field
    // keeps its target even inside the subtree.
    CloneTestScript* rootScript = ScriptOf(root);
    EXPECT_EQ(rootScript->m_Value, 42);
    // The target is a transform and not a game object, so this shows that references to components
    // are redirected as well.
    EXPECT_EQ(rootScript->m_Target.GetInstanceID(), a->GetInstanceID());
    EXPECT_EQ(rootScript->m_Shared.GetInstanceID(), s.b->GetGameObject()->GetInstanceID());
    EXPECT_EQ(ScriptOf(a)->m_Target.GetInstanceID(), s.sibling->GetGameObject()->GetInstanceID());
    EXPECT_EQ(ScriptOf(b)->m_Target.GetInstanceID(), s.asset->GetInstanceID());

    // The source is untouched.
    EXPECT_EQ(s.root->GetParent(), s.parent);
    // Root and sibling only: the copy did not join the source's parent.
    EXPECT_EQ(s.parent->GetChildrenCount(), 2);
    EXPECT_EQ(s.root->GetChildrenCount(), 2);
    EXPECT_EQ(s.root->GetChild(0), s.a);
    EXPECT_EQ(s.root->GetName(), "root");
    // Redirecting must touch the copies alone; the source's script still points at the source's
    // own child.
    EXPECT_EQ(ScriptOf(s.root)->m_Target.GetInstanceID(), s.a->GetInstanceID());
}

// A component cannot stand alone, so its game object and everything below are copied too. The
// result is the counterpart of the component passed in, while the new name goes to the game
// object.
TEST_F(Cloning, ComponentBringsItsGameObjectAndSubtree)
{
    Transform* root = Node("root");
    Node("child", root);
    GameObject* source = root->GetGameObject();
    CloneTestScript* script = ScriptOf(root);
    script->m_Value = 7;

    const int gameObjects = CountObjects(ClassID_GameObject);
    Object* copy = CloneSingleObject(script);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetClassID(), ClassID_CloneTestScript);
    EXPECT_NE(copy, script);
    GameObject* go = GameObjectOf(copy);
    ASSERT_NE(go, nullptr);
    // The game object is registered in place of the returned component, because deleting it
    // removes the whole copy.
    Own(go);
    EXPECT_NE(go, source);
    EXPECT_EQ(go->GetName(), "root(Clone)");
    EXPECT_EQ(source->GetName(), "root");
    EXPECT_EQ(static_cast<CloneTestScript*>(copy)->m_Value, 7);
    EXPECT_EQ(go->GetComponentCount(), 2);
    // Two more: the root and its child.
    EXPECT_EQ(CountObjects(ClassID_GameObject), gameObjects + 2);
    ASSERT_EQ(TransformOf(go)->GetChildrenCount(), 1);
    EXPECT_EQ(TransformOf(go)->GetChild(0)->GetName(), "child");
}

// Takes cloning apart into its two steps to see the state in between. The source root is switched
// off first, so an active copy cannot owe its state to the source.
TEST_F(Cloning, CopiesStayInactiveUntilFinishedThenActivateBeforeAfterLoad)
{
    Transform* root = Node("root");
    Transform* child = Node("child", root);
    root->GetGameObject()->Deactivate();
    ASSERT_FALSE(child->GetGameObject()->IsActive() && root->GetGameObject()->IsActive());
    // Drops whatever the setup recorded, leaving only calls made on the copies.
    CloneTestScript::s_Events.clear();

    CloneMap map;
    Object* copy = CloneAndPlace(root->GetGameObject(), Vector3f(5, 0, 0), Quaternionf::identity, map);
    ASSERT_NE(copy, nullptr);
    Own(copy);
    EXPECT_EQ(map.size(), 6u); // two game objects, two transforms, two scripts
    // References are final, nothing has been called, and no copy is active yet.
    EXPECT_TRUE(CloneTestScript::s_Events.empty());
    // The map holds components too; for those the cast gives null and the entry is skipped.
    for (const auto& entry : map)
    {
        GameObject* go = dynamic_object_cast<GameObject>(InstanceIDToObject(entry.second));
        if (go != nullptr)
        {
            EXPECT_FALSE(go->IsActive());
        }
    }
    // The copies are already linked to each other here, before the finishing step.
    EXPECT_EQ(TransformOf(copy)->GetChild(0)->GetParent(), TransformOf(copy));

    FinishClonedObjects(map);
    // Whatever the source's state, every copy ends up active. All game objects are
    // activated before any copy gets its after-load call, each step in ascending order of
    // the sources' IDs; run-time IDs count down, so the later-made child comes first.
    const std::vector<std::string> expected = {"Activate child", "Activate root(Clone)", "OnAfterLoad(0) child",
                                               "OnAfterLoad(0) root(Clone)"};
    // The root's Activate entry already carries "(Clone)", so the renaming comes before the
    // callbacks. No entry has the inactive suffix, so each script was active when it was called.
    EXPECT_EQ(CloneTestScript::s_Events, expected);
    EXPECT_TRUE(GameObjectOf(copy)->IsActive());
    EXPECT_TRUE(TransformOf(copy)->GetChild(0)->GetGameObject()->IsActive());
    // Finishing works on the copies and leaves the source switched off.
    EXPECT_FALSE(root->GetGameObject()->IsActive());
}

// The parent is moved, turned and unevenly scaled, so a copy that took over any of this would miss
// the requested position, rotation or scale.
TEST_F(Cloning, InstantiatePlacesTheCopyAtWorldPositionAndRotation)
{
    Transform* parent = Node("parent", nullptr, false);
    parent->SetLocalPosition(Vector3f(10, -4, 2));
    parent->SetLocalRotation(AxisAngleToQuaternion(Vector3f::xAxis, kPi / 3));
    parent->SetLocalScale(Vector3f(2, 2, 5));
    Transform* source = Node("thing", parent);
    source->SetLocalPosition(Vector3f(1, 1, 1));
    source->SetLocalScale(Vector3f(0.5f, 1, 3));
    Node("part", source)->SetLocalPosition(Vector3f(0, 1, 0));

    const Vector3f p(3, -7, 11);
    // The axis is normalised because an axis and angle give a unit quaternion only for an axis of
    // length 1.
    const Quaternionf q = AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 1.1f);
    struct Case
    {
        const char* label;
        Object* object;
    };
    // Three ways to name the same source. Each must return an object of the class it was given,
    // and each must place the whole copied tree.
    const Case cases[] = {{"game object", source->GetGameObject()}, {"transform", source}, {"script", ScriptOf(source)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Object* copy = InstantiateSingleObject(c.object, p, q);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetClassID(), c.object->GetClassID());
        // For the transform and the script the copy is a component, so its game object is
        // registered for the cleanup.
        Own(GameObjectOf(copy));
        Transform* t = TransformOf(copy);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetParent(), nullptr);
        EXPECT_EQ(t->GetName(), "thing(Clone)");
        EXPECT_TRUE(NearVec(t->GetPosition(), p));
        // Without a parent, local and world position are the same.
        EXPECT_TRUE(NearVec(t->GetLocalPosition(), p));
        EXPECT_TRUE(NearRotation(t->GetRotation(), q));
        // Placement replaces position and rotation only; the scale stays the source's local one,
        // without the parent's factor.
        EXPECT_EQ(t->GetLocalScale(), Vector3f(0.5f, 1, 3));
        // The child follows its new root.
        ASSERT_EQ(t->GetChildrenCount(), 1);
        // The root's scale along y is 1, so the part ends up one unit from p, along the copy's
        // turned y axis.
        EXPECT_TRUE(NearVec(t->GetChild(0)->GetPosition(), t->TransformPoint(Vector3f(0, 1, 0))));
        EXPECT_TRUE(GameObjectOf(copy)->IsActive());
    }
    // The source stays where it was.
    EXPECT_EQ(source->GetParent(), parent);
    EXPECT_EQ(source->GetLocalPosition(), Vector3f(1, 1, 1));
}

// An asset has no transform, so position and rotation have no effect and the result equals a plain
// clone. Null gives null, creates nothing and leaves the map empty.
TEST_F(Cloning, AssetsIgnorePlacementAndNull)
{
    CloneTestAsset* asset = Own(new CloneTestAsset());
    asset->SetName("Metal");
    asset->m_Shininess = 0.75f;
    const int gameObjects = CountObjects(ClassID_GameObject);

    Object* placed = InstantiateSingleObject(asset, Vector3f(1, 2, 3), Quaternionf::identity);
    ASSERT_NE(placed, nullptr);
    Own(placed);
    Object* cloned = Own(CloneSingleObject(asset));
    for (Object* copy : {placed, cloned})
    {
        ASSERT_EQ(copy->GetClassID(), ClassID_CloneTestAsset);
        EXPECT_NE(copy, asset);
        EXPECT_EQ(copy->GetName(), "Metal(Clone)");
        EXPECT_EQ(static_cast<CloneTestAsset*>(copy)->m_Shininess, 0.75f);
    }
    EXPECT_EQ(asset->GetName(), "Metal");
    EXPECT_EQ(CountObjects(ClassID_GameObject), gameObjects);

    // Taken after both copies exist, so the calls with null have to leave the total unchanged.
    const int objects = CountObjects(ClassID_Object);
    EXPECT_EQ(CloneSingleObject(nullptr), nullptr);
    EXPECT_EQ(InstantiateSingleObject(nullptr, Vector3f(1, 2, 3), Quaternionf::identity), nullptr);
    CloneMap map;
    EXPECT_EQ(CloneAndPlace(nullptr, Vector3f(1, 2, 3), Quaternionf::identity, map), nullptr);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(CountObjects(ClassID_Object), objects);
}

// The vector is both input and output: each source is replaced by its copy, and a null entry stays
// null at its index. Separate maps could not redirect the reference from the first root to the
// second.
TEST_F(Cloning, SeveralRootsShareOneMap)
{
    Transform* first = Node("first");
    Transform* second = Node("second");
    ScriptOf(first)->m_Target = second->GetGameObject();
    std::vector<Object*> roots = {first->GetGameObject(), nullptr, second->GetGameObject()};
    CloneMap map;
    CloneObjectsAndRemap(roots, map);
    ASSERT_NE(roots[0], nullptr);
    ASSERT_NE(roots[2], nullptr);
    Own(roots[0]);
    Own(roots[2]);
    EXPECT_EQ(roots[1], nullptr);
    // A reference from one root to the other reaches the other's copy.
    EXPECT_EQ(ScriptOf(roots[0])->m_Target.GetInstanceID(), roots[2]->GetInstanceID());
    FinishClonedObjects(map);
    // This path adds no "(Clone)"; the suffix belongs to the functions that copy a single object.
    EXPECT_EQ(roots[0]->GetName(), "first");
    EXPECT_TRUE(static_cast<GameObject*>(roots[2])->IsActive());
}

// ---------------------------------------------------------------------------
// Delayed destruction

class DelayedDestroy : public ::testing::Test
{
protected:
    // DestroyObjectAfterDelay takes no manager argument, so both managers go into the global
    // table, where the queued calls can be observed through m_Calls.
    void SetUp() override
    {
        m_Time = new TimeManager();
        m_Time->SetCaptureFramerate(10); // frames of exactly 0.1 s
        SetManagerByIndex(ManagerTable::kTimeManager, m_Time);
        m_Calls = new DelayedCallManager();
        SetManagerByIndex(ManagerTable::kDelayedCallManager, m_Calls);
    }
    // Removes the managers in the reverse order of their creation.
    void TearDown() override
    {
        UnpersistAndDeleteObject(m_Calls);
        UnpersistAndDeleteObject(m_Time);
    }

    TestClock m_Clock;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
};

// A call runs once its delay has passed and the pass mask has bit 1 or 2; masks 4 to 32 leave it
// waiting, and a negative delay counts as already over.
TEST_F(DelayedDestroy, DestroysAtTheFirstEligiblePassAfterTheDelay)
{
    struct Case
    {
        float delay;
        // Pass masks, each after one frame of 0.1 s; the object is gone after the pass
        // with index `destroyedAt` (-1: never among these).
        std::vector<int> passes;
        int destroyedAt;
    };
    // The fourth case has passes at 0.1, 0.2 and 0.3 s, so a delay of 0.25 s is first over at
    // index 2. In the last case only 0.3 s go by, far short of 5.
    const Case cases[] = {
        {0.0f, {4, 8, 16, 32, 1}, 4},
        {0.0f, {2}, 0},
        {-100.0f, {4, 2}, 1},
        {0.25f, {1, 2, 1, 2}, 2},
        {5.0f, {1, 2, 3}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.delay);
        GameObject* go = new GameObject();
        Transform* t = new Transform();
        go->AddComponentInternal(t);
        // IDs are kept because the pointers are no longer valid once the object is destroyed; a
        // lookup that gives null then proves the destruction.
        const SInt32 goID = go->GetInstanceID();
        const SInt32 transformID = t->GetInstanceID();
        DestroyObjectAfterDelay(go, c.delay);
        EXPECT_EQ(m_Calls->GetQueuedCallCount(), 1u);
        for (size_t i = 0; i < c.passes.size(); i++)
        {
            // Time advances first, so the pass compares the delay with the new frame's time.
            m_Time->Update();
            m_Calls->Update(c.passes[i]);
            // Stays true for the passes after the destruction, so the object must not reappear.
            const bool gone = c.destroyedAt >= 0 && (int)i >= c.destroyedAt;
            EXPECT_EQ(InstanceIDToObject(goID) == nullptr, gone) << "pass " << i;
            // The game object takes its components along.
            EXPECT_EQ(InstanceIDToObject(transformID) == nullptr, gone) << "pass " << i;
        }
        // Removes an object that outlived its passes, as the one with the 5 s delay does.
        if (Object* left = InstanceIDToObject(goID))
            UnpersistAndDeleteObject(left);
        // Empties the queue, because the next case expects exactly one queued call.
        m_Calls->ClearAll();
    }
}

// Null is queued like an object, and deleting the asset does not take its call out of the queue,
// hence two calls. The next pass finds no object for either and discards both.
TEST_F(DelayedDestroy, ObjectsGoneBeforeTheCallAreDropped)
{
    DestroyObjectAfterDelay(nullptr, 0.0f);
    CloneTestAsset* asset = new CloneTestAsset();
    DestroyObjectAfterDelay(asset, 0.0f);
    UnpersistAndDeleteObject(asset);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 2u);
    m_Time->Update();
    m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0u);
}
} // namespace
