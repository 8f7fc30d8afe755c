#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
std::vector<std::string> gCalls;

// A behaviour that records its pass calls and its registrations, and can do something
// during its Update.
class TestBehaviour : public Behaviour
{
public:
    explicit TestBehaviour(std::string name) : name(std::move(name)) {}

    void Update() override
    {
        gCalls.push_back(name);
        if (onUpdate != nullptr)
            onUpdate(*this);
    }
    void FixedUpdate() override { gCalls.push_back("fixed:" + name); }
    void LateUpdate() override { gCalls.push_back("late:" + name); }
    void RegisterWithManagers() override
    {
        registrations++;
        Behaviour::RegisterWithManagers();
    }
    void UnregisterFromManagers() override
    {
        unregistrations++;
        Behaviour::UnregisterFromManagers();
    }

    std::string name;
    int registrations = 0;
    int unregistrations = 0;
    void (*onUpdate)(TestBehaviour& self) = nullptr;
    Object* other = nullptr;
};

class BehaviourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        m_Manager = new BehaviourManager();
        SetManagerByIndex(ManagerTable::kBehaviourManager, m_Manager);
    }
    void TearDown() override
    {
        // Game objects take their components with them.
        for (SInt32 id : m_GameObjects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        UnpersistAndDeleteObject(m_Manager);
    }

    // A behaviour on a game object of its own.
    TestBehaviour* Make(const std::string& name, bool active = true)
    {
        GameObject* go = new GameObject();
        m_GameObjects.push_back(go->GetInstanceID());
        if (!active)
            go->Deactivate();
        TestBehaviour* behaviour = new TestBehaviour(name);
        go->AddComponentInternal(behaviour);
        return behaviour;
    }
    std::vector<std::string> Pass(BaseBehaviourManager& manager)
    {
        gCalls.clear();
        manager.Update();
        return gCalls;
    }
    bool IsMember(const BaseBehaviourManager& manager, const Object* object) const
    {
        const std::vector<SInt32>& members = manager.GetMembers();
        return std::binary_search(members.begin(), members.end(), object->GetInstanceID());
    }
    typedef std::vector<std::string> Names;

    BehaviourManager* m_Manager = nullptr;
    std::vector<SInt32> m_GameObjects;
};

TEST_F(BehaviourTest, RegisteredExactlyWhileEnabledAndActive)
{
    TestBehaviour* b = Make("b", false);
    GameObject* go = b->GetGameObject();
    EXPECT_TRUE(b->GetEnabled());
    EXPECT_FALSE(b->IsRegistered());

    // Enabling on an inactive game object stores the flag and nothing else.
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_EQ(b->registrations, 0);
    EXPECT_EQ(m_Manager->GetPendingCount(), 0u);

    go->Activate();
    EXPECT_TRUE(b->IsRegistered());
    EXPECT_EQ(b->registrations, 1);
    b->SetEnabled(true); // already enabled: nothing happens
    EXPECT_EQ(b->registrations, 1);
    m_Manager->Update();
    EXPECT_TRUE(IsMember(*m_Manager, b));

    // Disabled and enabled again before the pass: remove, then add; still a member.
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_EQ(m_Manager->GetPendingCount(), 2u);
    EXPECT_EQ(Pass(*m_Manager), Names{"b"});
    EXPECT_TRUE(IsMember(*m_Manager, b));

    // Deactivating the game object lets it go; a disabled behaviour stays out on activation.
    go->Deactivate();
    EXPECT_FALSE(b->IsRegistered());
    b->SetEnabled(false);
    go->Activate();
    EXPECT_FALSE(b->IsRegistered());
    EXPECT_EQ(Pass(*m_Manager), Names{});
    EXPECT_FALSE(IsMember(*m_Manager, b));
    EXPECT_EQ(b->registrations, 2);
    EXPECT_EQ(b->unregistrations, 2);

    // After loading, the state follows the game object: none at all means unregistered.
    b->SetEnabled(true);
    ASSERT_TRUE(b->IsRegistered());
    b->SetGameObject(nullptr);
    b->OnAfterLoad(1);
    EXPECT_FALSE(b->IsRegistered());
    b->SetGameObject(go);
    b->OnAfterLoad(1);
    EXPECT_TRUE(b->IsRegistered());
}

TEST_F(BehaviourTest, MembersAreCalledInAscendingIDOrder)
{
    TestBehaviour* first = Make("first");
    TestBehaviour* second = Make("second");
    TestBehaviour* third = Make("third");
    // IDs that do not resolve are skipped, and stay members until removed.
    m_Manager->QueueAddBehaviour(0);
    m_Manager->QueueAddBehaviour(1000002);
    // Run-time IDs count down: the most recently created runs first.
    EXPECT_EQ(Pass(*m_Manager), (Names{"third", "second", "first"}));
    EXPECT_EQ(m_Manager->GetMembers().size(), 5u);
    EXPECT_EQ(m_Manager->GetPendingCount(), 0u);
    EXPECT_TRUE(first->IsRegistered() && second->IsRegistered() && third->IsRegistered());
}

TEST_F(BehaviourTest, ChangesDuringAPassWaitForTheNextPass)
{
    TestBehaviour* victim = Make("victim");
    TestBehaviour* adder = Make("adder");
    TestBehaviour* late = Make("late");
    TestBehaviour* quitter = Make("quitter");
    late->SetEnabled(false);

    // "adder" enables "late"; "quitter" disables itself.
    adder->other = late;
    adder->onUpdate = [](TestBehaviour& self) { static_cast<TestBehaviour*>(self.other)->SetEnabled(true); };
    quitter->onUpdate = [](TestBehaviour& self) { self.SetEnabled(false); };

    EXPECT_EQ(Pass(*m_Manager), (Names{"quitter", "adder", "victim"}));
    // The disabled one stays a member until the next pass applies its removal.
    EXPECT_TRUE(IsMember(*m_Manager, quitter));
    EXPECT_FALSE(IsMember(*m_Manager, late));
    EXPECT_EQ(Pass(*m_Manager), (Names{"late", "adder", "victim"}));
    EXPECT_FALSE(IsMember(*m_Manager, quitter));

    // A behaviour destroyed during a pass before its turn is skipped. "bystander" is the
    // newest, so it runs first.
    TestBehaviour* bystander = Make("bystander");
    bystander->other = victim->GetGameObject();
    bystander->onUpdate = [](TestBehaviour& self) {
        if (self.other != nullptr)
            UnpersistAndDeleteObject(self.other);
        self.other = nullptr;
    };
    EXPECT_EQ(Pass(*m_Manager), (Names{"bystander", "late", "adder"}));
    EXPECT_EQ(Pass(*m_Manager), (Names{"bystander", "late", "adder"}));
}

TEST_F(BehaviourTest, EachManagerCallsItsOwnPass)
{
    TestBehaviour* member = Make("m");
    FixedBehaviourManager fixed;
    LateBehaviourManager late;
    UpdateManager update;
    struct Case
    {
        BaseBehaviourManager* manager;
        Names expected;
    };
    for (const Case& c : {Case{m_Manager, {"m"}}, Case{&fixed, {"fixed:m"}}, Case{&late, {"late:m"}},
                          Case{&update, {"m"}}})
    {
        if (c.manager != m_Manager)
            c.manager->QueueAddBehaviour(member->GetInstanceID());
        EXPECT_EQ(Pass(*c.manager), c.expected);
    }
    // A member that is not registered is passed over by every manager.
    member->SetEnabled(false);
    for (BaseBehaviourManager* manager : {(BaseBehaviourManager*)&fixed, (BaseBehaviourManager*)&late})
        EXPECT_EQ(Pass(*manager), Names{});
    // Members that are not behaviours at all are passed over too.
    EditorExtension notABehaviour;
    update.QueueAddBehaviour(notABehaviour.GetInstanceID());
    EXPECT_EQ(Pass(update), Names{});
}

// The pending list applied in order, one record at a time, must give the same set whether
// a pass sees a few records or a large batch.
TEST_F(BehaviourTest, PendingRecordsApplyInOrder)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<bool, SInt32>> records;
        std::vector<SInt32> members;
    };
    const Case cases[] = {
        {"add then remove", {{true, -4}, {false, -4}}, {}},
        {"remove then add", {{false, -4}, {true, -4}}, {-4}},
        {"add twice", {{true, 6}, {true, 6}}, {6}},
        {"remove absent", {{false, 8}}, {}},
        {"mixed signs", {{true, 10}, {true, -10}, {true, 2}, {false, 10}}, {-10, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (bool batch : {false, true})
        {
            UpdateManager manager;
            // Padding pushes the list past the size where it is merged in one sweep.
            if (batch)
            {
                for (SInt32 id = 1000; id < 1100; id += 2)
                {
                    manager.QueueAddBehaviour(id);
                    manager.QueueRemoveBehaviour(id);
                }
            }
            for (const auto& r : c.records)
                r.first ? manager.QueueAddBehaviour(r.second) : manager.QueueRemoveBehaviour(r.second);
            manager.Update();
            EXPECT_EQ(manager.GetMembers(), c.members) << (batch ? "batch" : "one by one");
        }
    }

    // Random traffic against a plain ordered set, over many passes and batch sizes.
    std::mt19937 random(12345);
    UpdateManager manager;
    std::set<SInt32> model;
    for (int pass = 0; pass < 200; pass++)
    {
        const int count = (int)(random() % 120);
        for (int i = 0; i < count; i++)
        {
            const SInt32 id = ((SInt32)(random() % 80) - 40) * 2;
            if (random() % 2)
            {
                manager.QueueAddBehaviour(id);
                model.insert(id);
            }
            else
            {
                manager.QueueRemoveBehaviour(id);
                model.erase(id);
            }
        }
        manager.Update();
        ASSERT_EQ(manager.GetMembers(), std::vector<SInt32>(model.begin(), model.end())) << "pass " << pass;
    }
}

TEST_F(BehaviourTest, StoredForm)
{
    TestBehaviour* b = Make("b");
    TypeTree tree;
    BuildClassTypeTree(*b, tree, 0);
    EXPECT_EQ(tree.m_Type, "Behaviour");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_GameObject");
    const TypeTree& enabled = tree.m_Children.back();
    EXPECT_EQ(enabled.m_Name, "m_Enabled");
    EXPECT_EQ(enabled.m_Type, "bool");
    EXPECT_EQ(enabled.m_ByteSize, 1);
    EXPECT_EQ(enabled.m_MetaFlag, 1);

    // One byte after the reference's two words, no padding; reading stores the flag only.
    b->SetGameObject(nullptr);
    b->SetEnabled(false);
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    b->TransferFields(writer);
    ASSERT_EQ(writeCursor.End(), 9);
    EXPECT_EQ(bytes[8], 0);
    bytes[8] = 1;
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    b->TransferFields(reader);
    EXPECT_TRUE(b->GetEnabled());
    EXPECT_FALSE(b->IsRegistered());
}

TEST(PlayerLoopManagers, ClassesAndNames)
{
    struct Case
    {
        int classID;
        const char* name;
        bool concrete;
        int base;
    };
    const Case cases[] = {
        {5, "TimeManager", true, 6},       {98, "DelayedCallManager", true, 6}, {34, "BaseBehaviourManager", false, 3},
        {7, "BehaviourManager", true, 34}, {46, "FixedBehaviourManager", true, 34},
        {35, "LateBehaviourManager", true, 34}, {63, "UpdateManager", true, 34},
        {8, "Behaviour", false, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Object::LookupClassName(c.classID), c.name);
        EXPECT_EQ(Object::FindBaseClassID(c.classID), c.base);
        Object* object = Object::CreateInstanceOfClass(c.classID);
        EXPECT_EQ(object != nullptr, c.concrete);
        if (object != nullptr)
        {
            EXPECT_EQ(object->GetClassID(), c.classID);
            EXPECT_EQ(object->GetName(), c.name);
            UnpersistAndDeleteObject(object);
        }
    }
}
} // namespace
