#include "Runtime/BaseClasses/GameObject.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
const char* const kGameObjectFile = "Runtime/BaseClasses/GameObject";

// The hierarchy references (a component's game object) are left out of the type tree and
// the positional forms under transfer flag 2; the remapping transfer always visits them.
template <class TransferFunction> bool SkipsHierarchyReferences(TransferFunction& transfer)
{
    return (transfer.GetFlags() & kIgnoreHierarchyReferences) != 0 && !transfer.IsRemapPPtrTransfer();
}
} // namespace

IMPLEMENT_CLASS(Component)
IMPLEMENT_OBJECT_SERIALIZE(Component)
IMPLEMENT_CLASS(GameObject)
IMPLEMENT_OBJECT_SERIALIZE(GameObject)

NotificationServices GetDefaultNotificationServices()
{
    NotificationServices table;
    ZORVA_NOTIFICATION_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(NotificationServices)

GameManager* GetNotificationManager()
{
    return GetManagerByIndexIfPresent(ManagerTable::kNotificationManager);
}

UInt32 gEventInterestEpoch = 1;
GameObject::DetachedSendCursor* GameObject::s_DetachedSendCursors = nullptr;

IntrusiveList* GetActiveGameObjectLists()
{
    static IntrusiveList* lists = new IntrusiveList[2];
    return lists;
}

// ---------------------------------------------------------------------------
// Component

Component::~Component()
{
    NoteEventInterestChanged();
    GameManager* manager = GetNotificationManager();
    if (manager != nullptr)
        GetNotificationServices().deliverNotification(manager, kDestroyedComponent, this);
}

template <class TransferFunction> void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        NoteEventInterestChanged();
    if (!SkipsHierarchyReferences(transfer))
        transfer.TransferWithTypeString(m_GameObject, "m_GameObject", "PPtr<GameObject>",
                                        kHideInEditorMask | kReferenceNoteMask | kOwnedReferenceMask);
}

void Component::SetGameObject(GameObject* gameObject)
{
    NoteSceneStateChanged();
    NoteEventInterestChanged();
    m_GameObject.SetObject(gameObject);
}

GameObject* Component::ResolveGameObjectSlow() const
{
    // Loaded references are checked once: damaged data may name an object of another class.
    Object* object = m_GameObject.Resolve();
    if (object != nullptr && !object->IsDerivedFrom(ClassID_GameObject))
    {
        NoteEventInterestChanged();
        m_GameObject.SetObject(nullptr);
        return nullptr;
    }
    return static_cast<GameObject*>(object);
}

bool Component::IsActive() const
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr && gameObject->IsActive();
}

void Component::SendMessageToGameObject(const MessageIdentifier& message, const MessagePayload& payload)
{
    GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr)
        gameObject->SendMessageToComponents(message, payload);
}

const std::string& Component::GetName() const
{
    GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr)
        return gameObject->GetName();
    return GetOwnClassName();
}

void Component::SetName(const std::string& name)
{
    GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr)
        gameObject->SetName(name);
}

void Component::ResetAfterDataCopy()
{
    Super::ResetAfterDataCopy();
    NoteEventInterestChanged();
    m_GameObject.SetObject(nullptr);
}

// ---------------------------------------------------------------------------
// GameObject: serialized form

template <class TransferFunction> void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Component, "m_Component", kHideInEditorMask | kReferenceNoteMask | kOwnedReferenceMask);
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        NoteEventInterestChanged();
    transfer.TransferWithTypeString(m_IsActive, "m_IsActive", "UInt8", kHideInEditorMask);
    if constexpr (TransferFunction::IsReading())
        NoteSceneStateChanged();
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Tag, "m_Tag");
    // Versions 1 and 2 stored no name.
    if (transfer.IsCurrentVersion())
        transfer.Transfer(m_Name, "m_Name");
    else if (transfer.IsReading())
        m_Name.clear();
}

// ---------------------------------------------------------------------------
// GameObject

GameObject::GameObject() : m_ActiveListNode(this)
{
    RefileInActiveLists();
}

GameObject::~GameObject()
{
    NoteEventInterestChanged();
    for (DetachedSendCursor* cursor = s_DetachedSendCursors; cursor != nullptr; cursor = cursor->outer)
        if (cursor->owner == this)
            cursor->owner = nullptr;
    for (SendCursor* cursor = m_SendCursors; cursor != nullptr; cursor = cursor->outer)
        cursor->ownerDestroyed = true;
    m_ActiveListNode.Unlink();
    // A game object still attached to its data file leaves its components to the file.
    if (!IsPersistent())
    {
        const bool wasActive = m_IsActive;
        m_IsActive = false;
        NoteSceneStateChanged();
        m_BeingDestroyed = true;
        // Last added goes first; each component sees the game object already inactive.
        while (!m_Component.empty())
        {
            const size_t last = m_Component.size() - 1;
            Component* component = ResolveEntry(last);
            if (component == nullptr)
            {
                EraseEntry(last);
                continue;
            }
            // A deactivation that a script's OnDisable ended by destroying the game object had
            // not reached the components from its position on: they are still active (with
            // their managers) and are deactivated as those of an active game object are.
            if (wasActive || (m_Deactivation != nullptr && last >= m_Deactivation->next))
            {
                // Its OnDisable may destroy the component, whose removal takes its entry.
                const ObjectWatch deactivated(*component);
                component->Deactivate(0);
                if (!deactivated.IsLive())
                    continue;
            }
            component->SetGameObject(nullptr);
            // Every entry that names the component goes before it is deleted, so that no
            // entry is left pointing at freed memory (a damaged file may list it twice).
            EraseEntriesOf(component);
            UnpersistAndDeleteObject(component);
        }
    }
}

Component* GameObject::ResolveEntrySlow(size_t index) const
{
    ComponentPair& entry = m_Component[index];
    // A loaded entry is checked once against the class ID stored with it, so that a damaged
    // file cannot make a lookup hand out an object of another class.
    Object* object = entry.component.Resolve();
    if (object != nullptr &&
        (object->GetClassID() != entry.classID || !Object::IsDerivedFromClassID(entry.classID, ClassID_Component)))
    {
        entry.component.SetObject(nullptr);
        return nullptr;
    }
    return static_cast<Component*>(object);
}

Component* GameObject::GetComponentAtIndex(int index) const
{
    if (index < 0 || (size_t)index >= m_Component.size())
        return nullptr;
    return ResolveEntry((size_t)index);
}

void GameObject::EraseEntry(size_t index)
{
    m_Component.erase(m_Component.begin() + (std::ptrdiff_t)index);
    NoteEventInterestChanged();
    for (SendCursor* cursor = m_SendCursors; cursor != nullptr; cursor = cursor->outer)
        if (index < cursor->next)
            cursor->next--;
    for (DetachedSendCursor* cursor = s_DetachedSendCursors; cursor != nullptr; cursor = cursor->outer)
        if (cursor->owner == this && index < cursor->next)
            cursor->next--;
}

size_t GameObject::FindEntry(Component* component, size_t hint) const
{
    const uintptr_t word = reinterpret_cast<uintptr_t>(component);
    if (hint < m_Component.size() && m_Component[hint].component.GetRawWord() == word)
        return hint;
    for (size_t i = 0; i < m_Component.size(); i++)
        if (m_Component[i].component.GetRawWord() == word)
            return i;
    return m_Component.size();
}

void GameObject::EraseEntriesOf(Component* component)
{
    const uintptr_t word = reinterpret_cast<uintptr_t>(component);
    const SInt32 instanceID = component->GetInstanceID();
    for (size_t i = m_Component.size(); i-- > 0;)
    {
        const LazyObjectRef& ref = m_Component[i].component;
        if (ref.GetRawWord() == word || (!ref.IsResolved() && ref.GetInstanceID() == instanceID))
            EraseEntry(i);
    }
}

void GameObject::AddComponentInternal(Component* component)
{
    if (component == nullptr)
        return;
    ComponentPair entry;
    entry.classID = component->GetClassID();
    entry.component.SetObject(component);
    m_Component.push_back(entry);
    component->SetGameObject(this);
    // The component's scripts (Awake, OnEnable) may destroy it or the game object.
    const ObjectWatch self(*this);
    const ObjectWatch added(*component);
    if (m_IsActive)
        component->Activate();
    else
        component->OnAfterLoad(0);
    if (!self.IsLive())
        return;
    SetDirty();
    if (added.IsLive())
    {
        component->SetHideFlags(GetHideFlags());
        component->SetDirty();
        SendMessageToComponents(kDidAddComponent, MessagePayload::FromPointer<Component>(component));
        if (!self.IsLive())
            return;
    }
    RefreshEventInterestMask();
}

void GameObject::RemoveComponent(Component* component)
{
    const int index = GetComponentIndex(component);
    // Sent whether or not the component was found, while it is still in the list.
    SendMessageToComponents(kDidRemoveComponent, MessagePayload::FromPointer<Component>(component));
    if (index < 0)
        return;
    // The message's receivers may have changed the list: remove the component where it is now.
    const int now = GetComponentIndex(component);
    if (now >= 0)
        RemoveComponentAtIndex(now);
}

void GameObject::RemoveComponentAtIndex(int index)
{
    if (index < 0 || (size_t)index >= m_Component.size())
        return;
    Component* component = ResolveEntry((size_t)index);
    if (component == nullptr)
        EraseEntry((size_t)index);
    else
    {
        if (m_IsActive)
        {
            // A script's OnDisable may destroy the game object (the component goes with it) or
            // the component itself (whose removal then took its entry).
            const ObjectWatch self(*this);
            const ObjectWatch removed(*component);
            component->Deactivate(0);
            if (!self.IsLive())
                return;
            if (!removed.IsLive())
                component = nullptr;
        }
        // Deactivate may have changed the list; erase the entry that holds the component.
        if (component != nullptr)
        {
            const size_t at = FindEntry(component, (size_t)index);
            if (at < m_Component.size())
                EraseEntry(at);
            component->SetGameObject(nullptr);
            component->SetDirty();
        }
    }
    SetDirty();
    RefreshEventInterestMask();
}

void GameObject::Activate()
{
    if (m_IsActive)
        return;
    m_IsActive = true;
    NoteSceneStateChanged();
    // The count is read again at every step: components added by an Activate call are
    // activated too. A component's script (OnEnable) may remove another component, which the
    // cursor follows, or destroy the game object, which ends the walk.
    SendCursor cursor{0, m_SendCursors, false};
    m_SendCursors = &cursor;
    while (cursor.next < m_Component.size())
    {
        Component* component = ResolveEntry(cursor.next++);
        if (component == nullptr)
            continue;
        component->SetGameObject(this);
        component->Activate();
        if (cursor.ownerDestroyed)
            return;
    }
    m_SendCursors = cursor.outer;
    RefileInActiveLists();
    SetDirty();
}

void GameObject::Deactivate(int mode)
{
    if (!m_IsActive)
        return;
    m_IsActive = false;
    NoteSceneStateChanged();
    // As in Activate: a script (OnDisable) may remove a component or destroy the game object.
    SendCursor cursor{0, m_SendCursors, false};
    m_SendCursors = &cursor;
    SendCursor* const outerDeactivation = m_Deactivation;
    m_Deactivation = &cursor;
    while (cursor.next < m_Component.size())
    {
        Component* component = ResolveEntry(cursor.next++);
        if (component == nullptr)
            continue;
        const ObjectWatch deactivated(*component);
        component->Deactivate(mode);
        if (cursor.ownerDestroyed)
            return;
        if (deactivated.IsLive())
            component->SetGameObject(this);
    }
    m_SendCursors = cursor.outer;
    m_Deactivation = outerDeactivation;
    m_ActiveListNode.Unlink();
    SetDirty();
}

void GameObject::MarkInactive()
{
    m_IsActive = false;
    NoteSceneStateChanged();
    RefileInActiveLists();
}

void GameObject::SetLayer(unsigned layer)
{
    if (layer >= kNumLayers)
    {
        ReportLogEntry("A game object can only be in one layer. The layer needs to be in the range [0...32]", 0,
                       kGameObjectFile, 432, kLogError, this);
        return;
    }
    m_Layer = layer;
    SendMessageToComponents(kLayersChanged, MessagePayload::Empty());
    SetDirty();
}

void GameObject::SetTag(UInt16 tag)
{
    m_Tag = tag;
    RefileInActiveLists();
    // Tags have no message of their own.
    SendMessageToComponents(kLayersChanged, MessagePayload::Empty());
    SetDirty();
}

Component* GameObject::FindComponentOfClass(int classID) const
{
    for (size_t i = 0; i < m_Component.size(); i++)
        if (Object::IsDerivedFromClassID(m_Component[i].classID, classID))
            return ResolveEntry(i);
    return nullptr;
}

bool GameObject::PeekComponentOfClass(int classID, Component** found) const
{
    *found = nullptr;
    for (size_t i = 0; i < m_Component.size(); i++)
        if (Object::IsDerivedFromClassID(m_Component[i].classID, classID))
        {
            if (!m_Component[i].component.IsResolved())
                return false;
            *found = static_cast<Component*>(m_Component[i].component.Resolve());
            return true;
        }
    return true;
}

int GameObject::CountDerivedComponents(int classID) const
{
    int count = 0;
    for (const ComponentPair& entry : m_Component)
        if (Object::IsDerivedFromClassID(entry.classID, classID))
            count++;
    return count;
}

int GameObject::GetComponentIndex(Component* component) const
{
    if (component == nullptr)
        return -1;
    for (size_t i = 0; i < m_Component.size(); i++)
        if (ResolveEntry(i) == component)
            return (int)i;
    return -1;
}

int GameObject::ComputeEventInterestMask()
{
    int mask = 0;
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        Component* component = ResolveEntry(i);
        if (component != nullptr)
            mask |= component->GetEventInterest();
    }
    m_EventInterest = mask;
    NoteEventInterestChanged();
    return mask;
}

void GameObject::RefreshEventInterestMask()
{
    const int old = m_EventInterest;
    m_EventInterest = -1;
    NoteEventInterestChanged();
    // The cache stays stale until asked for.
    if (m_BeingDestroyed || !m_IsActive)
        return;
    const int mask = GetEventInterestMask();
    if (mask == old)
        return;
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        Component* component = ResolveEntry(i);
        if (component != nullptr)
            component->OnEventInterestChanged(mask);
    }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message) const
{
    const MessageHandler& handler = GetMessageHandler();
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        const SInt32 classID = m_Component[i].classID;
        if (!handler.HasMessageCallback(classID, message.messageID))
            continue;
        Component* component = ResolveEntry(i);
        if (component != nullptr && handler.CanHandle(component, classID, message.messageID))
            return true;
    }
    return false;
}

void GameObject::SendMessageToComponents(const MessageIdentifier& message, const MessagePayload& payload)
{
    ContinueSendMessage(message, payload, 0);
}

void GameObject::ContinueSendMessage(const MessageIdentifier& message, const MessagePayload& payload, size_t next)
{
    const MessageHandler& handler = GetMessageHandler();
    // Components added by a callback are reached in the same walk; removals move the
    // cursor so that every receiver present at the start is reached once.
    SendCursor cursor{next, m_SendCursors, false};
    m_SendCursors = &cursor;
    while (cursor.next < m_Component.size())
    {
        const size_t i = cursor.next++;
        const SInt32 classID = m_Component[i].classID;
        if (!handler.HasMessageCallback(classID, message.messageID))
            continue;
        Component* component = ResolveEntry(i);
        if (component == nullptr)
            continue;
        MessagePayload copy = payload;
        handler.Dispatch(classID, component, message.messageID, &copy);
        // The receiver destroyed the game object: nothing of it is left to walk.
        if (cursor.ownerDestroyed)
            return;
    }
    m_SendCursors = cursor.outer;
}

void GameObject::AddClassMessageCallback(int classID, const MessageIdentifier& message,
                                         void (*callback)(Object*, int, MessagePayload*), const char* parameterType)
{
    GetMessageHandler().AddClassMessageCallback(classID, message, callback, parameterType);
}

void GameObject::RefileInActiveLists()
{
    m_ActiveListNode.Unlink();
    if (!m_IsActive)
        return;
    IntrusiveList* lists = GetActiveGameObjectLists();
    lists[m_Tag != 0 ? kTaggedActiveList : kUntaggedActiveList].PushFront(m_ActiveListNode);
}

void GameObject::OnAfterLoad(int)
{
    RefreshEventInterestMask();
    RefileInActiveLists();
}

void GameObject::ValidateAfterLoad()
{
    // Entries whose objects neither live nor can be loaded.
    for (size_t i = 0; i < m_Component.size();)
    {
        if (!IsObjectAvailable(m_Component[i].component.GetInstanceID()))
        {
            ReportLogEntry("Component could not be loaded. Cleaning up!", 0, kGameObjectFile, 379, kLogError, this);
            EraseEntry(i);
        }
        else
            i++;
    }
    // Loads the components.
    for (size_t i = 0; i < m_Component.size(); i++)
        ResolveEntry(i);
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* component = ResolveEntry(i);
        if (component == nullptr)
        {
            ReportLogEntryString("Failed to load component (" + Object::LookupClassName(m_Component[i].classID) +
                                     ")! Removing it!",
                                 0, kGameObjectFile, 414, kLogError, this);
            EraseEntry(i);
        }
        else if (component->GetGameObject() != this)
        {
            ReportLogEntryString("Failed to load component (" + component->GetOwnClassName() + ")! Removing it!", 0,
                                 kGameObjectFile, 409, kLogError, this);
            component->SetHideFlags(13);
            EraseEntry(i);
        }
        else
            i++;
    }
    RefreshEventInterestMask();
}

void GameObject::ResetToDefaults()
{
    m_Layer = (UInt32)GetDefaultLayer();
    m_Tag = 0;
    RefileInActiveLists();
}

void GameObject::SetName(const std::string& name)
{
    m_Name = name;
    SetDirty();
}

void GameObject::ResetAfterDataCopy()
{
    Super::ResetAfterDataCopy();
    m_Component.clear();
    NoteEventInterestChanged();
}

void GameObject::SetHideFlags(int flags)
{
    Super::SetHideFlags(flags);
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        Component* component = ResolveEntry(i);
        if (component != nullptr)
            component->SetHideFlags(flags);
    }
}
