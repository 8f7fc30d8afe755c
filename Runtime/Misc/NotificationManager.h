#pragma once
// Delivers notifications (messages declared with the notification option) from one object
// to the observers that asked to hear about that particular object, instead of
// broadcasting them to the components of a game object.
//
// Subscriptions are held by instance ID at both ends: a subscription whose observer no
// longer resolves is never called, and a component's destruction (which posts
// OnDestroyedComponent for itself) drops every subscription it takes part in, as sender
// or as observer, once its observers have heard about it.
#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;

typedef void NotificationCallback(Object* sender, Object* observer);

class NotificationManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(NotificationManager, GlobalGameManager, 52)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Numbers the declared notifications in name order and makes one table per notification.
    NotificationManager();
    ~NotificationManager() override;

    // Adds a subscription under the sender (under ID 0 when null, which a notify without a
    // sender reaches). An identical second subscription is stored as well.
    void Subscribe(const MessageIdentifier& notification, NotificationCallback* callback, Object* observer,
                   Object* sender = nullptr);
    // Calls every subscription stored under the sender, in subscription order. The walk
    // runs over a snapshot: subscriptions added by a callback wait for the next notify, and
    // one removed by a callback before its turn is skipped.
    void Notify(const MessageIdentifier& notification, Object* sender);
    // Removes every subscription of the observer to the notification, whatever the sender.
    // True when at least one was removed.
    bool Unsubscribe(const MessageIdentifier& notification, Object* observer);
    bool HasObserver(const MessageIdentifier& notification, Object* observer) const;

    // Drops every subscription in which the object is sender or observer.
    void ForgetObject(SInt32 instanceID);

    size_t GetNotificationCount() const { return m_Tables.size(); }
    size_t GetSubscriptionCount(const MessageIdentifier& notification) const;

private:
    struct Subscription
    {
        UInt32 serial; // unique per manager; tells a live subscription from a removed one
        NotificationCallback* callback;
        Object* observer;
        SInt32 observerID;
    };
    // Sender instance ID (0: any sender) -> subscriptions; equal keys keep insertion order.
    typedef std::multimap<SInt32, Subscription> Table;

    Table* FindTable(const MessageIdentifier& notification, int line);
    const Table* FindTable(const MessageIdentifier& notification) const;
    static bool ObserverAlive(const Subscription& subscription);

    std::vector<Table> m_Tables;
    UInt32 m_NextSerial;
};

// The manager of manager-table slot 12; null while the slot is empty.
NotificationManager* GetNotificationManagerIfPresent();

// The object core's notification delivery (NotificationServices.deliverNotification): the
// manager's observers of the sender hear of it, and a destroyed component is forgotten.
void DeliverToNotificationManager(GameManager* manager, const MessageIdentifier& notification, Object* sender);
