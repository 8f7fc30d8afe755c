/*
 * Keeps one sorted table of subscriptions per notification, picked by message ID and keyed by the
 * sender's instance ID, with 0 for no sender. Subscribing adds an entry with a fresh serial
 * number; notifying copies the sender's entries, then calls those that are still in the table. An
 * observer is stored as a pointer together with its instance ID, so one that has been destroyed is
 * noticed before its callback runs.
 */
#include "Runtime/Misc/NotificationManager.h"

#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kNotificationManagerFile = "Runtime/Misc/NotificationManager";
} // namespace

// A destroyed component tells its observers first, then leaves every table (a manager that is
// not the notification manager, or no sender, tells nobody).
void DeliverToNotificationManager(GameManager* manager, const MessageIdentifier& notification, Object* sender)
{
    NotificationManager* notifications = dynamic_object_cast<NotificationManager>(manager);
    if (notifications == nullptr || sender == nullptr)
        return;
    notifications->Notify(notification, sender);
    // Compared by address, so only the kDestroyedComponent object itself triggers the clean-up,
    // not a copy with the same ID.
    if (&notification == &kDestroyedComponent)
        notifications->ForgetObject(sender->GetInstanceID());
}

IMPLEMENT_CLASS(NotificationManager)
IMPLEMENT_OBJECT_SERIALIZE(NotificationManager)

template <class TransferFunction> void NotificationManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

NotificationManager* GetNotificationManagerIfPresent()
{
    return static_cast<NotificationManager*>(GetManagerByIndexIfPresent(ManagerTable::kNotificationManager));
}

NotificationManager::NotificationManager() : m_NextSerial(1)
{
    m_Tables.resize(MessageIdentifier::NumberNotifications().size());
}

NotificationManager::~NotificationManager() = default;

// The line number comes from the caller and goes into the log entry, which tells a failed
// subscribe, notify or unsubscribe apart. The const overload below answers null without logging.
NotificationManager::Table* NotificationManager::FindTable(const MessageIdentifier& notification, int line)
{
    const int index = notification.messageID;
    if ((notification.options & MessageIdentifier::kNotification) == 0 || index < 0 || index >= (int)m_Tables.size())
    {
        const std::string name = notification.messageName != nullptr ? notification.messageName : "";
        ReportLogEntryString("'" + name + "' is not a notification known to the notification manager", 0,
                             kNotificationManagerFile, line, kLogError);
        return nullptr;
    }
    return &m_Tables[index];
}

const NotificationManager::Table* NotificationManager::FindTable(const MessageIdentifier& notification) const
{
    const int index = notification.messageID;
    if ((notification.options & MessageIdentifier::kNotification) == 0 || index < 0 || index >= (int)m_Tables.size())
        return nullptr;
    return &m_Tables[index];
}

// The stored pointer is only compared, not followed, so it may be stale: the observer is alive if
// its ID still resolves to that same address. A subscription without an observer counts as alive.
bool NotificationManager::ObserverAlive(const Subscription& subscription)
{
    if (subscription.observer == nullptr)
        return true;
    return InstanceIDToObject(subscription.observerID) == subscription.observer;
}

void NotificationManager::Subscribe(const MessageIdentifier& notification, NotificationCallback* callback,
                                    Object* observer, Object* sender)
{
    Table* table = FindTable(notification, 60);
    if (table == nullptr || callback == nullptr)
        return;
    Subscription subscription;
    subscription.serial = m_NextSerial++;
    subscription.callback = callback;
    subscription.observer = observer;
    subscription.observerID = observer != nullptr ? observer->GetInstanceID() : 0;
    const SInt32 senderID = sender != nullptr ? sender->GetInstanceID() : 0;
    // The upper_bound hint puts the entry behind the sender's existing ones, so callbacks run in
    // the order of subscription. Subscribing twice gives two entries and two calls.
    table->emplace_hint(table->upper_bound(senderID), senderID, subscription);
}

void NotificationManager::Notify(const MessageIdentifier& notification, Object* sender)
{
    Table* table = FindTable(notification, 80);
    if (table == nullptr)
        return;
    // A null sender reaches only the entries under key 0, and a real sender does not reach those:
    // subscribing without a sender is not a wildcard.
    const SInt32 senderID = sender != nullptr ? sender->GetInstanceID() : 0;

    // The copy settles who can be called: a subscription that a callback adds waits for the next
    // notification.
    std::vector<Subscription> snapshot;
    auto range = table->equal_range(senderID);
    for (auto it = range.first; it != range.second; ++it)
        snapshot.push_back(it->second);

    for (const Subscription& taken : snapshot)
    {
        // A callback may unsubscribe anyone, itself included, or destroy objects: look the
        // subscription up again before each call.
        auto now = table->equal_range(senderID);
        // The serial identifies the entry, not the observer. If a callback removes serial 3 and
        // subscribes the same observer again as serial 7, the search for 3 fails and that observer
        // is skipped this time.
        auto it = now.first;
        while (it != now.second && it->second.serial != taken.serial)
            ++it;
        if (it == now.second)
            continue;
        if (!ObserverAlive(it->second))
        {
            table->erase(it);
            continue;
        }
        taken.callback(sender, taken.observer);
    }
}

bool NotificationManager::Unsubscribe(const MessageIdentifier& notification, Object* observer)
{
    Table* table = FindTable(notification, 100);
    if (table == nullptr)
        return false;
    bool removed = false;
    // Goes through the whole table, so the observer's entries go for every sender. A null observer
    // removes the entries made without one.
    for (auto it = table->begin(); it != table->end();)
    {
        if (it->second.observer == observer)
        {
            it = table->erase(it);
            removed = true;
        }
        else
            ++it;
    }
    return removed;
}

bool NotificationManager::HasObserver(const MessageIdentifier& notification, Object* observer) const
{
    const Table* table = FindTable(notification);
    if (table == nullptr)
        return false;
    for (const auto& entry : *table)
        if (entry.second.observer == observer)
            return true;
    return false;
}

void NotificationManager::ForgetObject(SInt32 instanceID)
{
    // Key 0 holds the subscriptions made without a sender; erasing it would drop them all.
    if (instanceID == 0)
        return;
    for (Table& table : m_Tables)
    {
        // The object leaves in both roles: first as the sender that others listen to, then as an
        // observer of any sender.
        table.erase(instanceID);
        for (auto it = table.begin(); it != table.end();)
        {
            if (it->second.observer != nullptr && it->second.observerID == instanceID)
                it = table.erase(it);
            else
                ++it;
        }
    }
}

size_t NotificationManager::GetSubscriptionCount(const MessageIdentifier& notification) const
{
    const Table* table = FindTable(notification);
    // Counts entries across all senders, including those of dead observers that no notification
    // has dropped yet.
    return table != nullptr ? table->size() : 0;
}
