#pragma once
// Game objects and their components. A game object is a named container with a layer, a
// tag and an active flag that holds an ordered list of components; each component belongs
// to at most one game object and refers back to it.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/Seam.h"

class GameObject;
class GameManager;
class MessageIdentifier;
struct MessagePayload;

// Event-interest bits: which optional per-object callbacks a game object's components want.
enum EventInterest
{
    kCollisionStayInterest = 1,
    kCollisionEnterExitInterest = 2,
    kTransformChangedInterest = 8,
    kWillRenderInterest = 16,
};

// Moves on whenever a game object's event interest or a component's owner may have changed
// (and when a component or game object goes): an answer drawn from them can be kept while it
// stays the same. Never 0, so 0 can stand for "not kept".
extern UInt32 gEventInterestEpoch;
inline UInt32 GetEventInterestEpoch()
{
    return gEventInterestEpoch;
}
inline void NoteEventInterestChanged()
{
    if (++gEventInterestEpoch == 0)
        gEventInterestEpoch = 1;
}

class Component : public EditorExtension
{
    DECLARE_OBJECT_CLASS(Component, EditorExtension, 2)
    DECLARE_OBJECT_SERIALIZE()
public:
    Component() = default;
    // Lets the notification manager's observers of this component react first.
    ~Component() override;

    virtual int GetEventInterest() { return 0; }
    virtual void OnEventInterestChanged(int) {}
    virtual void Activate() {}
    // mode 0 ordinary, 1 while a level is being switched.
    virtual void Deactivate(int) {}
    virtual void SetGameObject(GameObject* gameObject);

    // The owning game object, null when there is none.
    GameObject* GetGameObject() const;
    // The owner where it needs no loading (null for none); false where the reference is not
    // in memory yet.
    bool PeekGameObject(GameObject** gameObject) const;
    // Raw instance ID of the owner reference, without resolving it.
    SInt32 GetGameObjectInstanceID() const { return m_GameObject.GetInstanceID(); }
    bool IsActive() const;

    void SendMessageToGameObject(const MessageIdentifier& message, const MessagePayload& payload);

    const std::string& GetName() const override;
    void SetName(const std::string& name) override;
    void ResetAfterDataCopy() override;

protected:
    mutable LazyObjectRef m_GameObject;

private:
    GameObject* ResolveGameObjectSlow() const;
};

class GameObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(GameObject, EditorExtension, 1)
    DECLARE_OBJECT_SERIALIZE()
public:
    // One entry of the component list: the class ID stored with the reference lets a
    // lookup test the class without touching the component.
    struct ComponentPair
    {
        SInt32 classID = 0;
        LazyObjectRef component;

        static const char* GetTypeString() { return "pair"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.TransferWithTypeString(classID, "first", "SInt32");
            transfer.TransferWithTypeString(component, "second", "PPtr<Component>");
        }
    };
    typedef std::vector<ComponentPair> Container;

    GameObject();
    ~GameObject() override;

    // The caller has checked the class and the requirements.
    void AddComponentInternal(Component* component);
    void RemoveComponent(Component* component);
    void RemoveComponentAtIndex(int index);

    void Activate();
    void Deactivate(int mode = 0);
    // Clears the flag without calling the components (cloning activates the copy later).
    void MarkInactive();
    bool IsActive() const { return m_IsActive; }
    bool IsBeingDestroyed() const { return m_BeingDestroyed; }

    unsigned GetLayer() const { return m_Layer; }
    UInt32 GetLayerMask() const { return 1u << m_Layer; }
    void SetLayer(unsigned layer);
    UInt16 GetTag() const { return m_Tag; }
    void SetTag(UInt16 tag);

    int GetComponentCount() const { return (int)m_Component.size(); }
    // The entry's component, resolved; null when it does not resolve.
    Component* GetComponentAtIndex(int index) const;
    SInt32 GetComponentClassIDAtIndex(int index) const { return m_Component[(size_t)index].classID; }
    const Container& GetComponentContainer() const { return m_Component; }

    Component* FindComponentOfClass(int classID) const;
    // The same answer where it needs no loading; false where the entry is not in memory yet.
    bool PeekComponentOfClass(int classID, Component** found) const;
    template <class T> T* QueryComponent() const { return static_cast<T*>(FindComponentOfClass(T::kClassID)); }
    int CountDerivedComponents(int classID) const;
    int GetComponentIndex(Component* component) const;

    int GetEventInterestMask() { return m_EventInterest != -1 ? m_EventInterest : ComputeEventInterestMask(); }
    void RefreshEventInterestMask();

    bool WillHandleMessage(const MessageIdentifier& message) const;
    void SendMessageToComponents(const MessageIdentifier& message, const MessagePayload& payload);

    // A message walk that its sender makes by itself while a call it made runs: a sender
    // that keeps the one receiver of a message calls it directly, without reading the game
    // object, and registers this so that removals during the call move its position as they
    // move the game object's own walks. Push before the call, pop after it; the owner is
    // cleared when the game object goes.
    struct DetachedSendCursor
    {
        GameObject* owner;
        size_t next;
        DetachedSendCursor* outer;
    };
    static void PushDetachedSendCursor(DetachedSendCursor& cursor)
    {
        cursor.outer = s_DetachedSendCursors;
        s_DetachedSendCursors = &cursor;
    }
    static void PopDetachedSendCursor(DetachedSendCursor& cursor) { s_DetachedSendCursors = cursor.outer; }
    // The rest of a walk of SendMessageToComponents from entry `next` on.
    void ContinueSendMessage(const MessageIdentifier& message, const MessagePayload& payload, size_t next);
    // Registers a class's callback for a message with the process-wide handler.
    static void AddClassMessageCallback(int classID, const MessageIdentifier& message,
                                        void (*callback)(Object*, int, MessagePayload*), const char* parameterType);

    void RefileInActiveLists();
    IntrusiveListNode& GetActiveListNode() { return m_ActiveListNode; }

    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;
    void ResetToDefaults() override;
    const std::string& GetName() const override { return m_Name; }
    void SetName(const std::string& name) override;
    void ResetAfterDataCopy() override;
    void SetHideFlags(int flags) override;

private:
    // A walk over the components in progress (a message, an activation or a deactivation).
    // Removals shift its position so that a callback removing an earlier component makes the
    // walk skip nobody. Walks nest (a callback may send again), so the cursors form a chain
    // through the stack. A callback that destroys the game object ends the walks: its
    // destructor marks them.
    struct SendCursor
    {
        size_t next;
        SendCursor* outer;
        bool ownerDestroyed;
    };
    void EraseEntry(size_t index);
    void EraseEntriesOf(Component* component);
    // Index of the entry holding the component (hint first); the count when none does.
    size_t FindEntry(Component* component, size_t hint) const;
    Component* ResolveEntry(size_t index) const
    {
        const ComponentPair& entry = m_Component[index];
        if (entry.component.IsResolved())
            return static_cast<Component*>(entry.component.Resolve());
        return ResolveEntrySlow(index);
    }
    Component* ResolveEntrySlow(size_t index) const;
    int ComputeEventInterestMask();

    bool m_IsActive = true;
    bool m_BeingDestroyed = false;
    UInt16 m_Tag = 0;
    UInt32 m_Layer = 0;
    SInt32 m_EventInterest = 0;
    mutable Container m_Component;
    std::string m_Name;
    IntrusiveListNode m_ActiveListNode;
    SendCursor* m_SendCursors = nullptr;
    // The innermost deactivation walk in progress, if any: the components from its position on
    // are still active.
    SendCursor* m_Deactivation = nullptr;
    static DetachedSendCursor* s_DetachedSendCursors;
};

// The two process-wide active lists, created empty on first use: list 0 holds the active
// game objects whose tag is not 0, list 1 those with tag 0; each runs from the most
// recently filed game object to the oldest.
enum
{
    kTaggedActiveList = 0,
    kUntaggedActiveList = 1
};
IntrusiveList* GetActiveGameObjectLists();

// The notification manager lives in the player loop: through this a component's destruction
// reaches the observers registered for it. Until it is filled nobody is told.
#define ZORVA_NOTIFICATION_SERVICES(ENTRY)                                                 \
    /* Tells the notification manager's observers of the sender, then what it must forget. */ \
    ENTRY(void, deliverNotification, (GameManager* manager, const MessageIdentifier& notification, Object* sender))

struct NotificationServices
{
    ZORVA_NOTIFICATION_SERVICES(ZORVA_SEAM_FIELD)
};
const NotificationServices& GetNotificationServices();
NotificationServices GetDefaultNotificationServices();
ZORVA_SEAM_DECLARE(NotificationServices)
// The notification manager (manager table slot 12), null when there is none.
GameManager* GetNotificationManager();

// Inline where the owner is in memory: transform walks ask for it once per node.
inline GameObject* Component::GetGameObject() const
{
    if (m_GameObject.IsResolved())
        return static_cast<GameObject*>(m_GameObject.Resolve());
    return ResolveGameObjectSlow();
}

inline bool Component::PeekGameObject(GameObject** gameObject) const
{
    if (!m_GameObject.IsResolved())
        return false;
    *gameObject = static_cast<GameObject*>(m_GameObject.Resolve());
    return true;
}
