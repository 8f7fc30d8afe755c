#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"

namespace
{
// A stand-in for a behaviour: a registered flag and something to do when called.
struct TestMember : public EditorExtension
{
    bool registered = true;
    std::string name;
    void (*onCall)(TestMember& self) = nullptr;
    TestMember* other = nullptr;
};

std::vector<std::string> gCalls;

void CallMember(const char* pass, Object* object)
{
    TestMember* member = dynamic_cast<TestMember*>(object);
    ASSERT_NE(member, nullptr);
    if (!member->registered)
        return;
    gCalls.push_back(std::string(pass) + member->name);
    if (member->onCall != nullptr)
        member->onCall(*member);
}
void CallUpdate(Object* object)
{
    CallMember("", object);
}
void CallFixedUpdate(Object* object)
{
    CallMember("fixed:", object);
}
void CallLateUpdate(Object* object)
{
    CallMember("late:", object);
}

class BehaviourManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        m_Previous[0] = SetBehaviourPassCall(kBehaviourUpdatePass, &CallUpdate);
        m_Previous[1] = SetBehaviourPassCall(kBehaviourFixedUpdatePass, &CallFixedUpdate);
        m_Previous[2] = SetBehaviourPassCall(kBehaviourLateUpdatePass, &CallLateUpdate);
        m_Manager = new BehaviourManager();
        SetManagerByIndex(ManagerTable::kBehaviourManager, m_Manager);
    }
    void TearDown() override
    {
        for (TestMember* m : m_Members)
            UnpersistAndDeleteObject(m);
        UnpersistAndDeleteObject(m_Manager);
        SetBehaviourPassCall(kBehaviourUpdatePass, m_Previous[0]);
        SetBehaviourPassCall(kBehaviourFixedUpdatePass, m_Previous[1]);
        SetBehaviourPassCall(kBehaviourLateUpdatePass, m_Previous[2]);
    }

    TestMember* Make(const std::string& name)
    {
        TestMember* m = new TestMember();
        m->name = name;
        m_Members.push_back(m);
        return m;
    }
    std::vector<std::string> Pass(BaseBehaviourManager& manager)
    {
        gCalls.clear();
        manager.Update();
        return gCalls;
    }
    typedef std::vector<std::string> Names;

    BehaviourManager* m_Manager = nullptr;
    std::vector<TestMember*> m_Members;
    BehaviourPassCall* m_Previous[3] = {};
};

TEST_F(BehaviourManagerTest, MembersAreCalledInAscendingIDOrder)
{
    TestMember* first = Make("first");
    TestMember* second = Make("second");
    TestMember* third = Make("third");
    for (TestMember* m : {first, second, third})
        m_Manager->QueueAddBehaviour(m->GetInstanceID());
    // IDs that do not resolve are skipped, and stay members until removed.
    m_Manager->QueueAddBehaviour(0);
    m_Manager->QueueAddBehaviour(1000002);
    // Run-time IDs count down: the most recently created runs first.
    EXPECT_EQ(Pass(*m_Manager), (Names{"third", "second", "first"}));
    EXPECT_EQ(m_Manager->GetMembers().size(), 5u);
    EXPECT_EQ(m_Manager->GetPendingCount(), 0u);
}

TEST_F(BehaviourManagerTest, ChangesDuringAPassWaitForTheNextPass)
{
    TestMember* adder = Make("adder");
    TestMember* late = Make("late");
    TestMember* quitter = Make("quitter");
    TestMember* victim = Make("victim");
    TestMember* bystander = Make("bystander");

    // "adder" registers "late"; "quitter" disables itself; later "bystander", whose turn
    // comes first, destroys "victim".
    adder->other = late;
    adder->onCall = [](TestMember& self) {
        if (self.other != nullptr)
            GetBehaviourManager()->QueueAddBehaviour(self.other->GetInstanceID());
        self.other = nullptr;
    };
    quitter->onCall = [](TestMember& self) {
        self.registered = false;
        GetBehaviourManager()->QueueRemoveBehaviour(self.GetInstanceID());
    };
    for (TestMember* m : {adder, quitter, victim})
        m_Manager->QueueAddBehaviour(m->GetInstanceID());

    EXPECT_EQ(Pass(*m_Manager), (Names{"victim", "quitter", "adder"}));
    // The disabled one stays a member until the next pass applies its removal.
    EXPECT_EQ(m_Manager->GetMembers().size(), 3u);
    EXPECT_EQ(m_Manager->GetPendingCount(), 2u);

    EXPECT_EQ(Pass(*m_Manager), (Names{"victim", "late", "adder"}));
    EXPECT_EQ(m_Manager->GetMembers().size(), 3u);

    // A member destroyed during a pass before its turn is skipped.
    m_Manager->QueueAddBehaviour(bystander->GetInstanceID());
    bystander->other = victim;
    m_Members.erase(std::find(m_Members.begin(), m_Members.end(), victim));
    bystander->onCall = [](TestMember& self) {
        if (self.other != nullptr)
            UnpersistAndDeleteObject(self.other);
        self.other = nullptr;
    };
    // Pending adds of a pass come first; "bystander" (newest) runs before "victim".
    EXPECT_EQ(Pass(*m_Manager), (Names{"bystander", "late", "adder"}));
    EXPECT_EQ(Pass(*m_Manager), (Names{"bystander", "late", "adder"}));
}

// The pending list applied in order, one record at a time, must give the same set whether
// a pass sees a few records or a large batch.
TEST_F(BehaviourManagerTest, PendingRecordsApplyInOrder)
{
    // Only the set is under test here; these IDs may belong to unrelated live objects.
    SetBehaviourPassCall(kBehaviourUpdatePass, nullptr);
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
            BehaviourManager manager;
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
    BehaviourManager manager;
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

TEST_F(BehaviourManagerTest, EachManagerCallsItsOwnPass)
{
    TestMember* member = Make("m");
    FixedBehaviourManager fixed;
    LateBehaviourManager late;
    UpdateManager update;
    struct Case
    {
        BaseBehaviourManager* manager;
        const char* expected;
    };
    for (const Case& c : {Case{m_Manager, "m"}, Case{&fixed, "fixed:m"}, Case{&late, "late:m"}, Case{&update, "m"}})
    {
        c.manager->QueueAddBehaviour(member->GetInstanceID());
        EXPECT_EQ(Pass(*c.manager), Names{c.expected});
    }

    // Without a pass call installed, a pass only applies its pending list.
    SetBehaviourPassCall(kBehaviourUpdatePass, nullptr);
    UpdateManager empty;
    empty.QueueAddBehaviour(member->GetInstanceID());
    EXPECT_EQ(Pass(empty), Names{});
    EXPECT_EQ(empty.GetPendingCount(), 0u);
    EXPECT_EQ(empty.GetMembers().size(), 1u);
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
