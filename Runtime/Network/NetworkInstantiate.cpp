/*
 * Creates and destroys networked objects on the connected peers and manages the view IDs that tie
 * the copies together. Instantiating counts a prefab's views, draws an ID for each, writes one
 * message and broadcasts it buffered; the caller then builds its own clone by reading that same
 * message, so local and remote copies share one path. That only works because counting and
 * assigning walk the hierarchy in the same order. Destroying goes by view ID, looked up in the
 * manager's two view lists. On a server, IDs come from batches it grants itself; a client has to
 * ask the server for batches.
 */
#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace netmanager;

// Goes through the object registry rather than the manager's synchronized and unsynchronized
// lists, so it does not depend on a view being linked into either. The result is a snapshot of raw
// pointers: use it at once and do not keep it across anything that may destroy objects.
std::vector<NetworkView*> netmanager::AllNetworkViews()
{
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(ClassID_NetworkView, &ids);
    std::vector<NetworkView*> views;
    views.reserve(ids.size());
    // The registry yields instance IDs, and one that no longer resolves to a view is skipped, so
    // the result can be shorter than the ID list.
    for (SInt32 id : ids)
        if (NetworkView* view = dynamic_object_cast<NetworkView>(InstanceIDToObject(id)))
            views.push_back(view);
    return views;
}

// ---- views and view IDs ----

NetworkViewID NetworkManager::AllocateViewID()
{
    // Tops up the supply before drawing from it. A server can grant itself the batches on the
    // spot, while a client only sends requests, whose answers come later.
    const int batches = m_Allocator.BatchesToRequest();
    if (batches > 0)
    {
        if (m_PeerType == kServer)
        {
            // The reuse test is built anew on each turn, so it reflects the views that exist at
            // that moment.
            for (int i = 0; i < batches; i++)
                m_Allocator.AddBatch(m_Allocator.AllocateBatch(m_PlayerID, ReusableBatches()));
        }
        else if (m_PeerType == kClient)
        {
            // The requests are recorded as pending because nothing arrives during this call; the
            // draw below has to be met from batches the client already holds. That is why a client
            // needs a reserve of IDs, and why a burst of allocations can run it dry.
            m_Allocator.AddPendingRequests(batches);
            BitStream empty;
            for (int i = 0; i < batches; i++)
                if (!m_Peer->RPC(kRPCRequestViewIDBatch, &empty, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress,
                                 false, nullptr))
                    ReportError("Failed to request view id batch");
        }
    }
    // An unassigned result means the supply was empty. It is reported but still returned, so
    // callers have to be ready for it.
    const NetworkViewID id = m_Allocator.AllocateViewID();
    if (id.IsUnassigned())
        ReportError("Failed to allocate view id because no NetworkView's were available to allocate from. You should "
                    "increase the minimum client NetworkViewID count.");
    else if (m_DebugLevel >= 1)
        ReportPlain(FormatToString("Allocating view ID %s.\n", id.ToString().c_str()));
    return id;
}

// A batch given back by a player who left is handed out again only when nothing still uses
// its IDs: no view holds one, and no buffered call of that player (an instantiation carries
// the IDs it gave) is left to replay.
NetworkViewIDAllocator::ReusableBatch NetworkManager::ReusableBatches() const
{
    // With no batch given back there is nothing to test, so the scan of all views is avoided and
    // an empty predicate returned.
    if (m_Allocator.GetReleasedBatchCount() == 0)
        return nullptr;
    // Shared ownership keeps the set alive inside the returned predicate after this function ends.
    // The predicate also captures the manager itself, so it must not outlive it.
    auto used = std::make_shared<std::set<int>>();
    const UInt32 size = (UInt32)m_Allocator.GetBatchSize();
    // An ID's batch is its number divided by the batch size: with a size of 50, ID 120 marks batch
    // 2 as used. Scene IDs are left out because they are numbered on their own, from the highest
    // scene ID upward, and not taken from batches.
    for (const NetworkView* view : AllNetworkViews())
        if (!view->GetViewID().IsSceneID())
            used->insert((int)(view->GetViewID().m_ID / size));
    return [this, used](int batch, int previousOwner) {
        return used->count(batch) == 0 && m_BufferUsage.count(previousOwner) == 0;
    };
}

// A linear search of both lists, as a view sits in one or the other depending on whether it is
// synchronized. A miss is reported here as well as returned as null, so this is not suited to
// merely probing whether an ID exists.
NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID) const
{
    for (const IntrusiveList* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (IntrusiveListNode* node = list->First(); node != list->End(); node = node->GetNext())
        {
            NetworkView* view = node->GetOwner<NetworkView>();
            if (view->GetViewID() == viewID)
                return view;
        }
    ReportError(FormatToString("View ID %s not found during lookup. Strange behaviour may occur",
                               viewID.ToString().c_str()));
    return nullptr;
}

// Lets callers pass a null view where a message has no view to name.
NetworkViewID NetworkManager::GetViewIDOrZero(const NetworkView* view)
{
    return view != nullptr ? view->GetViewID() : NetworkViewID::Unassigned();
}

// Takes one more than the highest scene ID in use, so gaps are not refilled: with 1, 2 and 7
// present the result is 8. With no scene views it is 1, which keeps 0 free as the invalid number
// that ValidateSceneViewID rejects. Nothing is reserved, so two calls without storing the first
// result give the same ID.
NetworkViewID NetworkManager::NewSceneViewID() const
{
    UInt32 highest = 0;
    for (const NetworkView* view : AllNetworkViews())
        if (view->GetViewID().IsSceneID())
            highest = std::max(highest, view->GetViewID().m_ID);
    NetworkViewID result;
    result.SetSceneID(highest + 1);
    return result;
}

// Keeps the given ID if it is a non-zero scene ID that no other listed view holds; otherwise
// returns a new one. If another view also holds 7 and the highest scene ID is 9, the result is 10.
// The view is not changed, so the caller has to store what comes back.
NetworkViewID NetworkManager::ValidateSceneViewID(const NetworkView* view, const NetworkViewID& viewID) const
{
    bool unique = true;
    for (const IntrusiveList* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (IntrusiveListNode* node = list->First(); node != list->End() && unique; node = node->GetNext())
        {
            const NetworkView* other = node->GetOwner<NetworkView>();
            // The view itself is skipped, or its own current ID would count as a duplicate. Once a
            // clash is found, both loops stop.
            unique = other == view || other->GetViewID() != viewID;
        }
    if (viewID.IsSceneID() && viewID.m_ID != 0 && unique)
        return viewID;
    ReportPlain(FormatToString("Fixing invalid scene view ID %s", viewID.ToString().c_str()));
    return NewSceneViewID();
}

namespace
{
// Depth first, components in order: counts the views, or gives them the IDs in turn.
void AssignViewIDs(Transform& transform, const std::vector<NetworkViewID>* ids, size_t& next, int& remaining,
                   bool assign)
{
    GameObject* gameObject = transform.GetGameObject();
    if (gameObject != nullptr)
        for (int i = 0; i < gameObject->GetComponentCount(); i++)
        {
            NetworkView* view = dynamic_object_cast<NetworkView>(gameObject->GetComponentAtIndex(i));
            if (view == nullptr)
                continue;
            // In the counting pass the ID list is null and must not be touched; only the counter
            // moves.
            if (!assign)
            {
                remaining++;
                continue;
            }
            // More views than IDs. The -1 lasts for the rest of the walk, because each later view
            // finds the counter below 1 and sets it again, so the caller sees a non-zero
            // remainder.
            if (remaining < 1 || next >= ids->size())
            {
                remaining = -1;
                return;
            }
            view->SetViewID((*ids)[next++]);
            remaining--;
        }
    for (int i = 0; i < transform.GetChildrenCount(); i++)
        if (Transform* child = transform.GetChild(i))
            AssignViewIDs(*child, ids, next, remaining, assign);
}
} // namespace

// Needs a connection and a prefab known to the asset table. Returns the local clone, or null if a
// check fails, the clone cannot be made, or its own scripts destroy it.
Object* NetworkManager::Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation, int group)
{
    if (m_PeerType == kDisconnected)
    {
        LogError(nullptr, "Failed Network.Instantiate because we are not connected.");
        return nullptr;
    }
    GameObject* gameObject = dynamic_object_cast<GameObject>(&prefab);
    Component* component = dynamic_object_cast<Component>(&prefab);
    if (gameObject == nullptr && component != nullptr)
        gameObject = component->GetGameObject();
    if (gameObject == nullptr)
    {
        LogError(nullptr, "The prefab '%s' reference must be a component or game object.", prefab.GetName().c_str());
        return nullptr;
    }
    const auto asset = m_PrefabToAsset.find(gameObject->GetInstanceID());
    if (asset == m_PrefabToAsset.end())
    {
        LogError(nullptr, "The object %s must be a prefab in the project view.", gameObject->GetName().c_str());
        return nullptr;
    }
    // 255 stands for the game object itself; any other value is the position of the component that
    // was passed, so that receivers return the matching component of their clone.
    int componentIndex = 255;
    if (component != nullptr)
        for (int i = 0; i < gameObject->GetComponentCount(); i++)
            if (gameObject->GetComponentAtIndex(i) == component)
                componentIndex = i;
    Transform* root = gameObject->QueryComponent<Transform>();
    // The first pass only counts, so that exactly as many IDs are drawn as the prefab has views.
    // Without a transform the count stays 0 and no IDs are sent.
    int count = 0;
    size_t next = 0;
    if (root != nullptr)
        AssignViewIDs(*root, nullptr, next, count, false);
    std::vector<NetworkViewID> ids;
    for (int i = 0; i < count; i++)
        ids.push_back(AllocateViewID());

    // The order and types written here must match ReadInstantiation field by field: group, four
    // GUID words, component index, position, rotation, ID count, IDs. The serializer takes its
    // values by reference, hence the local copies of the constant arguments.
    BitStream stream;
    DeltaStateSerializer serializer;
    serializer.InitPlain(&stream, false);
    SInt32 groupValue = group;
    serializer.SerializeInt(groupValue);
    for (int i = 0; i < 4; i++)
    {
        SInt32 word = (SInt32)asset->second.data[i];
        serializer.SerializeInt(word);
    }
    UInt8 index = (UInt8)componentIndex;
    serializer.SerializeByte(index);
    Vector3f p = position;
    Quaternionf q = rotation;
    serializer.SerializeVector3(p, 0.0f);
    serializer.SerializeQuaternion(q, 0.0f);
    SInt32 idCount = count;
    serializer.SerializeInt(idCount);
    for (NetworkViewID& id : ids)
        serializer.SerializeViewID(id);

    BroadcastRPC(kRPCNetworkInstantiate, kRPCAll | kRPCBuffered, stream, NetworkViewID::Unassigned(), group);
    // Rewinds to the group field so that the local clone is read from the start of the message
    // just sent.
    stream.ResetReadPointer();
    return InstantiateFromStream(stream, GetOwnAddress(), GetNetworkTime());
}

// Parses and checks the whole message before anything is cloned. On false, the output may be
// partly filled and must not be used.
bool NetworkManager::ReadInstantiation(BitStream& stream, const SystemAddress& sender, Instantiation& message) const
{
    DeltaStateSerializer serializer;
    serializer.InitPlain(&stream, true);
    SInt32 group = 0;
    serializer.SerializeInt(group);
    for (int i = 0; i < 4; i++)
    {
        SInt32 word = 0;
        serializer.SerializeInt(word);
        message.guid.data[i] = (UInt32)word;
    }
    serializer.SerializeByte(message.componentIndex);
    serializer.SerializeVector3(message.position, 0.0f);
    serializer.SerializeQuaternion(message.rotation, 0.0f);
    // The count is widened to 64 bits for the size test, as a large one times 16 would wrap in 32
    // bits. A count of 3 needs at least 48 unread bits.
    SInt32 count = 0;
    serializer.SerializeInt(count);
    // Every ID takes at least 16 bits: a count the message cannot hold is refused before
    // anything is read or allocated for it.
    if (!serializer.IsOk() || count < 0 || (UInt64)count * 16 > stream.GetNumberOfUnreadBits())
    {
        LogError(nullptr, "Network.Instantiate received a damaged message from %s.", sender.ToString().c_str());
        return false;
    }
    if (!IsFinite(message.position) || !IsFinite(message.rotation))
    {
        LogError(nullptr, "Network.Instantiate received a position or rotation that is not finite from %s.",
                 sender.ToString().c_str());
        return false;
    }
    message.ids.assign((size_t)count, NetworkViewID());
    for (NetworkViewID& id : message.ids)
        serializer.SerializeViewID(id);
    // A second check is needed because the size test assumed the smallest encoding; longer IDs can
    // still run past the end of the message.
    if (!serializer.IsOk())
    {
        LogError(nullptr, "Network.Instantiate received a damaged message from %s.", sender.ToString().c_str());
        return false;
    }
    // On a server the IDs must come from the sender's own batches: a client could otherwise
    // take over (and later destroy) views of other players.
    if (m_PeerType == kServer && sender != GetOwnAddress())
    {
        const int player = GetPlayerIDForAddress(sender);
        for (const NetworkViewID& id : message.ids)
            if (id.IsSceneID() || !IsViewIDOwnedBy(id, player))
            {
                LogError(nullptr, "Network.Instantiate from player %d used the view ID %s that it does not own.",
                         player, id.ToString().c_str());
                return false;
            }
    }
    return true;
}

// Used for the caller's own clone as well as for a message from another peer; the sender decides
// whether the ownership test applies and is passed on to the scripts.
Object* NetworkManager::InstantiateFromStream(BitStream& stream, const SystemAddress& sender, NetworkTime timestamp)
{
    Instantiation message;
    if (!ReadInstantiation(stream, sender, message))
        return nullptr;
    const GUID& guid = message.guid;
    const UInt8 componentIndex = message.componentIndex;
    const Vector3f& position = message.position;
    const Quaternionf& rotation = message.rotation;
    const std::vector<NetworkViewID>& ids = message.ids;
    const int count = (int)ids.size();
    const auto asset = m_AssetToPrefab.find(guid);
    if (asset == m_AssetToPrefab.end())
    {
        LogError(nullptr,
                 "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
        return nullptr;
    }
    GameObject* prefab = asset->second.Resolve();
    if (prefab == nullptr)
    {
        LogError(nullptr, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* original = prefab;
    if (componentIndex != 255)
    {
        // The index comes from the message, so it is checked against this project's prefab, which
        // may have fewer components than the sender's.
        if (componentIndex >= prefab->GetComponentCount())
        {
            LogError(nullptr, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        original = prefab->GetComponentAtIndex(componentIndex);
    }
    // The map is filled by the cloning step and used later to finish the same objects. The view
    // IDs are set between the two, so that scripts already see them when they first run.
    CloneMap map;
    Object* clone = CloneAndPlace(original, position, rotation, map);
    if (clone == nullptr)
        return nullptr;
    GameObject* cloneObject = dynamic_object_cast<GameObject>(clone);
    if (cloneObject == nullptr)
        if (Component* c = dynamic_object_cast<Component>(clone))
            cloneObject = c->GetGameObject();
    Transform* root = cloneObject != nullptr ? cloneObject->QueryComponent<Transform>() : nullptr;
    if (root != nullptr)
    {
        // Zero left over means an exact match. Three IDs for two views leave 1, and two IDs for
        // three views give -1. A mismatch is logged but the clone is kept.
        size_t next = 0;
        int remaining = count;
        AssignViewIDs(*root, &ids, next, remaining, true);
        if (remaining != 0)
            LogError(nullptr, "Network.Instantiate received non-matching number of view id's as contained in prefab");
    }
    // The clone's scripts run from here on (Awake, OnEnable, OnNetworkInstantiate) and may
    // destroy it, its root with it: the caller gets null then.
    const ObjectWatch made(*clone);
    if (root != nullptr)
    {
        // The root is watched separately from the returned object, which may be a component:
        // scripts run by the finishing step can destroy the root, and the instantiate message must
        // not be sent to a dead one.
        const ObjectWatch placed(*root);
        FinishClonedObjects(map);
        if (placed.IsLive())
            SendNetworkInstantiateMessage(*root, timestamp, sender);
    }
    else
        FinishClonedObjects(map);
    return made.Get();
}

// Destroys the whole game object that carries the view, then tells the other side. If the view is
// not found here, nothing is sent either.
void NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    if (m_DebugLevel >= 1)
        ReportPlain(FormatToString("Destroying object with view ID '%s'", viewID.ToString().c_str()));
    NetworkView* view = FindNetworkView(viewID);
    if (view == nullptr)
    {
        ReportError("Couldn't destroy object because the associate network view was not found");
        return;
    }
    if (GameObject* gameObject = view->GetGameObject())
        DestroyObjectAfterDelay(gameObject, -1.0f);
    BitStream stream;
    viewID.Write(stream);
    // A client informs only the server; otherwise the call goes out to all, with the unassigned
    // address meaning that nobody is left out.
    if (m_PeerType == kClient)
    {
        const NetworkTime now = GetNetworkTime();
        if (!m_Peer->RPC(kRPCNetworkDestroy, &stream, kPriorityHigh, kReliableOrdered, 0, m_ServerAddress, false,
                         &now))
            LogError(nullptr, "Couldn't send RPC function '%s'\n", kRPCNetworkDestroy);
    }
    else
        SendRPCToAllExcept(kRPCNetworkDestroy, stream, kPriorityHigh, UNASSIGNED_SYSTEM_ADDRESS, nullptr);
}

// A server may do this for any player, a client only for itself. Ownership is decided by which
// player the allocator lists for the view's ID, not by who created the object.
void NetworkManager::DestroyPlayerObjects(int playerID)
{
    if (m_PeerType == kClient && playerID != m_PlayerID)
    {
        LogError(nullptr, "A client can only destroy his own player objects, %d is a remote player", playerID);
        return;
    }
    LogInfo(nullptr, "Destroying objects belonging to player %d", playerID);
    // The IDs are gathered first because destroying objects can unlink views from the lists being
    // walked. IDs are kept rather than pointers, since a view may be gone before its turn comes.
    std::vector<NetworkViewID> doomed;
    for (const IntrusiveList* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
        for (IntrusiveListNode* node = list->First(); node != list->End(); node = node->GetNext())
        {
            NetworkView* view = node->GetOwner<NetworkView>();
            if (m_Allocator.FindOwner(view->GetViewID()) == playerID)
                doomed.push_back(view->GetViewID());
        }
    for (const NetworkViewID& id : doomed)
        NetworkDestroy(id);
    if (doomed.empty())
        ReportPlain(FormatToString("No objects for the given player ID were deleted %d", playerID));
}
