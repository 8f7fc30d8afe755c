/*
 * Checks how a notification manager stores subscriptions, calls them for a given sender and drops
 * them when objects are destroyed. One callback serves all subscriptions: it appends
 * "observer:sender" to a shared list and then runs an optional action, which lets a test change
 * the subscriptions in the middle of a walk. The fixture puts a fresh manager into its slot and
 * connects the notification seam to it, so that destroying an object reaches the manager as well.
 * Test objects are destroyed before the manager, while that connection still stands.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"

// Sorts after "OnDestroyedComponent", so it is notification 1.
MessageIdentifier kTestNotification("OnTestNotification", MessageIdentifier::kNotification);

namespace
{
// What the callbacks saw: "<observer name>:<sender name>".
std::vector<std::string> gHeard;
// The address serves purely as a key, so an entry may outlive its object. Make overwrites it if
// the address is used again.
std::map<Object*, std::string> gNames;
// What an observer does when it hears, besides recording.
std::map<Object*, std::function<void()>> gActions;

// A null sender reads "none"; a pointer that Make did not produce reads "?".
std::string NameOf(Object* object)
{
    if (object == nullptr)
        return "none";
    auto found = gNames.find(object);
    return found != gNames.end() ? found->second : "?";
}

// Records before it acts, so an observer that unsubscribes itself is still in the list.
void Heard(Object* sender, Object* observer)
{
    gHeard.push_back(NameOf(observer) + ":" + NameOf(sender));
    auto action = gActions.find(observer);
    if (action != gActions.end())
        action->second();
}

class Notifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gHeard.clear();
        gNames.clear();
        gActions.clear();
        m_Manager = new NotificationManager();
        SetManagerByIndex(ManagerTable::kNotificationManager, m_Manager);
        // As the composition root wires it: destruction reaches the manager.
        InstallSeam<NotificationServices>().deliverNotification = &DeliverToNotificationManager;
    }
    void TearDown() override
    {
        // The objects go first because their destruction notifies the manager. Null entries are
        // those a test has already destroyed.
        for (Object* object : m_Objects)
            if (object != nullptr)
                UnpersistAndDeleteObject(object);
        UnpersistAndDeleteObject(m_Manager);
        InstallSeam<NotificationServices>() = GetDefaultNotificationServices();
    }

    template <class T = EditorExtension> T* Make(const std::string& name)
    {
        T* object = new T();
        gNames[object] = name;
        m_Objects.push_back(object);
        return object;
    }
    void Destroy(Object* object)
    {
        // The entry is cleared before the deletion, so TearDown does not delete the object a
        // second time.
        for (Object*& held : m_Objects)
            if (held == object)
                held = nullptr;
        UnpersistAndDeleteObject(object);
    }
    // The observer comes first here, although the manager takes it after the callback.
    void Subscribe(Object* observer, Object* sender, const MessageIdentifier& n = kTestNotification)
    {
        m_Manager->Subscribe(n, &Heard, observer, sender);
    }

    NotificationManager* m_Manager = nullptr;
    std::vector<Object*> m_Objects;
};

TEST_F(Notifications, OneTablePerDeclaredNotificationInNameOrder)
{
    // The count and the IDs depend on every notification declared in the test program, so
    // declaring another one can change these numbers.
    EXPECT_EQ(m_Manager->GetNotificationCount(), 2u);
    EXPECT_EQ(kDestroyedComponent.messageID, 0);
    EXPECT_EQ(kTestNotification.messageID, 1);
    EXPECT_EQ(GetNotificationManagerIfPresent(), m_Manager);
}

TEST_F(Notifications, NotifyCallsEverySubscriberOfTheSenderInOrder)
{
    Object* sender = Make("s");
    Object* other = Make("other");
    Object* a = Make("a");
    Object* b = Make("b");
    Object* c = Make("c");
    Subscribe(a, sender);
    Subscribe(b, other);
    Subscribe(c, sender);
    Subscribe(a, sender); // a second identical subscription is kept
    // A null sender is no wildcard: b hears nothing when s notifies, and is called only when the
    // notification itself has a null sender.
    Subscribe(b, nullptr);

    m_Manager->Notify(kTestNotification, sender);
    // a appears twice because it subscribed twice, with c's call between them in subscription
    // order.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a:s", "c:s", "a:s"}));
    EXPECT_EQ(m_Manager->GetSubscriptionCount(kTestNotification), 5u); // notifying keeps them

    gHeard.clear();
    m_Manager->Notify(kTestNotification, nullptr);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"b:none"}));

    gHeard.clear();
    m_Manager->Notify(kTestNotification, Make("nobody"));
    m_Manager->Notify(kDestroyedComponent, sender); // another notification's table
    EXPECT_TRUE(gHeard.empty());
}

TEST_F(Notifications, ChangesDuringTheWalkDoNotBreakIt)
{
    Object* sender = Make("s");
    Object* a = Make("a");
    Object* b = Make("b");
    Object* c = Make("c");
    Object* d = Make("d");
    Object* late = Make("late");
    Subscribe(a, sender);
    Subscribe(b, sender);
    Subscribe(c, sender);
    Subscribe(d, sender);
    // a leaves during its own call; b removes c before c's turn and adds a newcomer.
    gActions[a] = [&] { EXPECT_TRUE(m_Manager->Unsubscribe(kTestNotification, a)); };
    gActions[b] = [&]
    {
        m_Manager->Unsubscribe(kTestNotification, c);
        Subscribe(late, sender);
    };

    m_Manager->Notify(kTestNotification, sender);
    // a removes itself and b still gets its turn, so no entry is skipped. c is gone before it is
    // reached, and "late", added during the walk, has to wait for the next one.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a:s", "b:s", "d:s"}));

    gHeard.clear();
    // Without the actions the second walk changes nothing and shows the list the first one left: a
    // and c gone, "late" at the end.
    gActions.clear();
    m_Manager->Notify(kTestNotification, sender);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"b:s", "d:s", "late:s"}));
}

TEST_F(Notifications, UnsubscribeRemovesTheObserverForEverySender)
{
    Object* a = Make("a");
    Object* b = Make("b");
    Object* s1 = Make("s1");
    Object* s2 = Make("s2");
    Subscribe(a, s1);
    Subscribe(a, s2);
    Subscribe(b, s2);
    Subscribe(a, s1, kDestroyedComponent);

    EXPECT_TRUE(m_Manager->HasObserver(kTestNotification, a));
    // One call drops both of a's entries, for s1 and for s2. The result tells whether there was
    // anything to remove, so the repeated call gives false.
    EXPECT_TRUE(m_Manager->Unsubscribe(kTestNotification, a));
    EXPECT_FALSE(m_Manager->HasObserver(kTestNotification, a));
    EXPECT_FALSE(m_Manager->Unsubscribe(kTestNotification, a));
    EXPECT_TRUE(m_Manager->HasObserver(kDestroyedComponent, a)); // other notifications keep theirs

    m_Manager->Notify(kTestNotification, s1);
    m_Manager->Notify(kTestNotification, s2);
    // Nobody is left for s1, and s2 reaches b alone.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"b:s2"}));
}

TEST_F(Notifications, DestroyedComponentTellsItsObserversThenLeavesEveryTable)
{
    Component* sender = Make<Component>("comp");
    Component* watcher = Make<Component>("watcher");
    Object* other = Make("other");
    Subscribe(watcher, sender, kDestroyedComponent);
    Subscribe(other, sender, kDestroyedComponent);
    Subscribe(other, sender);
    Subscribe(watcher, other);

    Destroy(sender);
    // Only the two subscriptions to the destruction notification are called. other's subscription
    // to the test notification with the same sender is removed without a call.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"watcher:comp", "other:comp"}));
    EXPECT_EQ(m_Manager->GetSubscriptionCount(kDestroyedComponent), 0u);
    EXPECT_EQ(m_Manager->GetSubscriptionCount(kTestNotification), 1u); // sender's gone, watcher's stays

    // A destroyed observer leaves too, and is never called afterwards.
    Destroy(watcher);
    // The last entry had watcher as its observer and a living sender, so observers are cleared out
    // as well as senders.
    EXPECT_EQ(m_Manager->GetSubscriptionCount(kTestNotification), 0u);
}

TEST_F(Notifications, ObserverThatIsNoComponentIsSkippedOnceGone)
{
    Object* sender = Make("s");
    Object* gone = Make("gone");
    Object* stays = Make("stays");
    Subscribe(gone, sender);
    Subscribe(stays, sender);
    Destroy(gone);

    m_Manager->Notify(kTestNotification, sender);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"stays:s"}));
    // Two entries became one. The count is read after Notify, so this leaves open whether the
    // entry goes at destruction or during the walk.
    EXPECT_EQ(m_Manager->GetSubscriptionCount(kTestNotification), 1u);
}

TEST_F(Notifications, MessageThatIsNoNotificationIsRefused)
{
    LogCapture log;
    // Declared without the notification flag, so it has no table in the manager.
    MessageIdentifier plain("OnPlainTestMessage");
    Subscribe(Make("a"), nullptr, plain);
    m_Manager->Notify(plain, nullptr);
    EXPECT_TRUE(gHeard.empty());
    // Subscribe and Notify each log the refusal once, which makes two.
    EXPECT_EQ(log.Count("'OnPlainTestMessage' is not a notification"), 2u);
}
} // namespace
