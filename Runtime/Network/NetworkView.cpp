/*
 * Connects one observed component and the script RPCs of a game object to the network. SendState
 * sorts the players into those who get a full initial state and those who get an update, and
 * WriteState and ReceiveState both run the component through SerializeObserved, so one field order
 * serves both directions. In delta mode each side keeps an image of the last state and codes the
 * next one against it. RPCs are packed behind a small header, and ReceiveRPC invokes them,
 * forwards them or hands them on to the manager. Script code can run in the middle of these paths
 * and destroy the view, so they hold what they need in locals and check again afterwards.
 */
#include "Runtime/Network/NetworkView.h"

#include <cmath>
#include <set>
#include <string>

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/NetworkPeer.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkEnums.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Network/NetworkReports.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(NetworkView)
IMPLEMENT_OBJECT_SERIALIZE(NetworkView)

namespace
{
const char* kNetworkViewSourceFile = "Runtime/Network/NetworkView";

// Goes through ReportNetworkLine, so a peer that keeps sending such values is counted against its
// share instead of filling the log.
void RejectNonFinite(Object* context, const NetworkMessageInfo& info)
{
    ReportNetworkLine(FormatToString("Received state for view ID %s with values that are not finite. Ignoring message.",
                                  info.viewID.ToString().c_str())
                       .c_str(), kNetworkViewSourceFile, kLogError, context);
}
} // namespace

// Every script RPC name the runtime has reported: a manager made later registers them too.
std::set<std::string>& KnownRPCNames()
{
    // Created on the first call, so a name can be registered during static initialization whatever
    // order the source files start in.
    static std::set<std::string> names;
    return names;
}

void NetworkView::RegisterRPCName(const char* name)
{
    // The set keeps its own copy of the text, and registering a name twice changes nothing.
    KnownRPCNames().insert(name);
}

bool NetworkView::IsRPCName(const std::string& name)
{
    return KnownRPCNames().count(name) != 0;
}

NetworkView::NetworkView() : m_ManagerNode(this)
{
}

NetworkView::~NetworkView()
{
    // Takes the node out of whichever manager list holds it, so the manager cannot walk into a
    // destroyed view.
    m_ManagerNode.Unlink();
}

template <class TransferFunction> void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
    transfer.Transfer(m_Observed, "m_Observed");
    transfer.Transfer(m_ViewID, "m_ViewID", 16);
}

void NetworkView::ResetToDefaults()
{
    Super::ResetToDefaults();
    // An observed component that still resolves is kept; the Transform is a default for a view
    // without one.
    if (m_Observed.Resolve() == nullptr && GetGameObject() != nullptr)
        m_Observed = GetGameObject()->QueryComponent<Transform>();
}

void NetworkView::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // The prefix is the manager's level prefix at load time. IDs that are not scene IDs keep what
    // they have, and without a manager so does a scene ID.
    if (mode == 1 && m_ViewID.IsSceneID())
        if (NetworkManager* manager = GetNetworkManagerIfPresent())
            m_ViewID.SetLevelPrefix((UInt32)manager->GetLevelPrefix());
}

void NetworkView::RegisterWithManagers()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager == nullptr)
        return;
    // The list is picked from the mode at the time of this call: views with kNoStateSynch go into
    // a list of their own.
    if (m_StateSynchronization != kNoStateSynch)
        manager->AddSynchronizedView(m_ManagerNode);
    else
        manager->AddUnsynchronizedView(m_ManagerNode);
}

void NetworkView::UnregisterFromManagers()
{
    m_ManagerNode.Unlink();
}

// The owner's address is worked out from the new ID before that ID is stored. The log line comes
// first because it prints the old ID out of m_ViewID.
void NetworkView::SetViewID(const NetworkViewID& viewID)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager != nullptr)
    {
        manager->LogVerbose(this, "Assigning a view ID: old view ID '%s', new view ID '%s'\n",
                            m_ViewID.ToString().c_str(), viewID.ToString().c_str());
        if (manager->IsViewIDMine(viewID))
            m_OwnerAddress = manager->GetOwnAddress();
        else if (manager->IsServer())
            m_OwnerAddress = manager->GetSystemAddress(manager->GetViewIDOwner(viewID));
        else
            m_OwnerAddress.binaryAddress = 0;
    }
    m_ViewID = viewID;
}

void NetworkView::SetGroup(UInt32 group)
{
    // Group numbers select one of 32 groups. A negative number converted to UInt32 becomes huge
    // and is refused here too; the old group then stays.
    if (group > 31)
    {
        ReportNetworkLine("Groups must be between 0 and 31.", kNetworkViewSourceFile, kLogError, this);
        return;
    }
    m_Group = group;
}

void NetworkView::SetStateSynchronization(int mode)
{
    m_StateSynchronization = mode;
    SetDirty();
}

Component* NetworkView::GetObserved() const
{
    // Resolved anew on each call, so callers have to expect null once the component is gone.
    return m_Observed.Resolve();
}

void NetworkView::SetObserved(Component* component)
{
    m_Observed = component;
    SetDirty();
}

void NetworkView::ResetNetworkState()
{
    // With no flags left, every player counts as not yet served, and the next SendState gives each
    // selected one a full initial state.
    m_InitialStateSent.clear();
    m_OwnerAddress.binaryAddress = 0;
}

void NetworkView::SetInitialStateSent(int playerIndex, bool sent)
{
    if (playerIndex < 0)
        return;
    const size_t index = (size_t)playerIndex;
    if (index >= m_InitialStateSent.size())
    {
        // An index past the end already means not sent, so clearing it needs no storage. Setting
        // index 3 in a list of one grows it to four, with 1 and 2 false.
        if (!sent)
            return;
        m_InitialStateSent.resize(index + 1, false);
    }
    else if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->LogInfo(this, "Initial state being sent to index %d", playerIndex);
    m_InitialStateSent[index] = sent;
}

bool NetworkView::HasInitialStateSent(int playerIndex) const
{
    // Negative and unknown indices read as not sent, which leads SendState to choose the initial
    // state for them.
    return playerIndex >= 0 && (size_t)playerIndex < m_InitialStateSent.size() && m_InitialStateSent[(size_t)playerIndex];
}

// ---- the observed component's state ----

bool NetworkView::SerializeObserved(DeltaStateSerializer& serializer, const NetworkMessageInfo& info)
{
    // Serves both directions: the locals start with the component's present values, and the
    // serializer either writes them out or fills them in. The order of the calls is the wire
    // format, so sender and receiver must keep the same one. The result tells a writer whether
    // there is something to send; ReceiveState ignores it.
    Component* observed = m_Observed.Resolve();
    const bool reading = serializer.IsReading();
    if (observed == nullptr)
    {
        if (reading)
            ReportNetworkLine("Receiving state for an object whose network view exists but the observed object no longer "
                           "exists", kNetworkViewSourceFile, kLogPlain, this);
        return false;
    }
    if (Rigidbody* body = dynamic_object_cast<Rigidbody>(observed))
    {
        Vector3f position = body->GetPosition();
        Quaternionf rotation = body->GetRotation();
        Vector3f velocity = body->GetVelocity();
        Vector3f angular = body->GetAngularVelocity();
        serializer.SerializeVector3(position, 0.00001f);
        serializer.SerializeQuaternion(rotation, 0.0001f);
        serializer.SerializeVector3(velocity, 0.00001f);
        serializer.SerializeVector3(angular, 0.00001f);
        if (reading)
        {
            // Every value is checked before the first one is applied, so a bad message leaves the
            // body as it was instead of half updated.
            if (!IsFinite(position) || !IsFinite(rotation) || !IsFinite(velocity) || !IsFinite(angular))
            {
                RejectNonFinite(this, info);
                return false;
            }
            body->SetPosition(position);
            body->SetRotation(rotation);
            body->SetVelocity(velocity);
            body->SetAngularVelocity(angular);
        }
        return serializer.GetWritten();
    }
    if (Transform* transform = dynamic_object_cast<Transform>(observed))
    {
        Vector3f position = transform->GetLocalPosition();
        Quaternionf rotation = transform->GetLocalRotation();
        Vector3f scale = transform->GetLocalScale();
        serializer.SerializeVector3(position, 0.00001f);
        serializer.SerializeQuaternion(rotation, 0.0001f);
        serializer.SerializeVector3(scale, 0.00001f);
        if (reading)
        {
            if (!IsFinite(position) || !IsFinite(rotation) || !IsFinite(scale))
            {
                RejectNonFinite(this, info);
                return false;
            }
            // Position, rotation and scale are applied in one call, after all three have passed
            // the check.
            transform->SetLocalTRS(position, rotation, scale);
        }
        return serializer.GetWritten();
    }
    if (Animation* animation = dynamic_object_cast<Animation>(observed))
    {
        // Without this an animation whose states have not been built yet would have nothing to
        // walk.
        if (animation->GetStateCount() == 0)
            animation->BuildAnimationStates();
        struct Values
        {
            bool enabled;
            float weight;
            float time;
        };
        std::vector<Values> values;
        // Neither a count nor a name is serialized for the states, so both machines need the same
        // states in the same order: the third triple read here goes to the third state.
        for (AnimationState* state : animation->GetStates())
        {
            Values v{state->GetEnabled(), state->GetWeight(), state->GetTime()};
            serializer.SerializeBool(v.enabled);
            serializer.SerializeFloat(v.weight, 0.01f);
            serializer.SerializeFloat(v.time, 0.01f);
            values.push_back(v);
        }
        if (reading)
        {
            // A separate pass over the collected values, so a bad number in the last state cannot
            // leave the earlier ones already changed.
            for (const Values& v : values)
                if (!std::isfinite(v.weight) || !std::isfinite(v.time))
                {
                    RejectNonFinite(this, info);
                    return false;
                }
            const Animation::AnimationStates& states = animation->GetStates();
            // The list is fetched again and bounded by both sizes, so a value without a state, or
            // a state without a value, is passed over.
            for (size_t i = 0; i < states.size() && i < values.size(); i++)
            {
                states[i]->SetEnabled(values[i].enabled);
                states[i]->SetWeight(values[i].weight);
                states[i]->SetTime(values[i].time);
            }
        }
        return serializer.GetWritten();
    }
    if (MonoBehaviour* script = dynamic_object_cast<MonoBehaviour>(observed))
    {
        // The script sends what it likes; a sender stamps its own state with no time and no
        // sender.
        NetworkMessageInfo scriptInfo = info;
        if (!reading)
        {
            scriptInfo.timestamp = -1.0;
            scriptInfo.sender = -1;
            scriptInfo.viewID = m_ViewID;
        }
        // The script may destroy this view during the call. What follows touches no member: the
        // serializer belongs to the caller.
        InvokeSerializeNetworkView(*script, serializer, scriptInfo);
        return serializer.GetWritten();
    }
    // Reached when no supported type matched. On the receiving side this is reported through the
    // per-sender limit, since the other machine decides how often it happens.
    if (reading)
        ReportNetworkLine("Network View synchronization error. Received packet but the observed class is not supported as "
                       "a synchronization type", kNetworkViewSourceFile, kLogError, this);
    else if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->LogError(this, "Network View synchronization of  %s is not supported. Pack the state manually from a "
                                "script.",
                          observed->GetOwnClassName().c_str());
    return false;
}

// Writes a whole state message: the timestamp ID, a 32-bit time, the message ID, the view ID and
// then the observed state. A newState buffer selects delta coding against previous; null selects
// the plain form, and previous is then unused. The header is written even if the result is false,
// so it is up to the caller to decide whether to send.
bool NetworkView::WriteState(BitStream& stream, std::vector<UInt8>* newState, const UInt8* previous,
                             UInt32 previousSize, int messageID)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    stream.Reset();
    stream.WriteUInt8(ID_TIMESTAMP);
    stream.WriteUInt32(manager != nullptr ? manager->GetTimestamp() : GetNetworkTime());
    stream.WriteUInt8((UInt8)messageID);
    m_ViewID.Write(stream);
    DeltaStateSerializer serializer;
    if (newState != nullptr)
        serializer.InitDelta(&stream, newState, previous, previousSize, false);
    else
        serializer.InitPlain(&stream, false);
    NetworkMessageInfo info;
    info.viewID = m_ViewID;
    const bool written = SerializeObserved(serializer, info);
    // Trims the image to what the serializer recorded. The view may be gone by now, so from here
    // on just the arguments and locals are used.
    if (newState != nullptr)
        newState->resize(serializer.GetNewStateSize());
    return written;
}

void NetworkView::SendState(const SystemAddress& target, bool broadcast)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager == nullptr)
        return;
    const std::vector<PlayerRecord> players = manager->GetPlayerRecords();
    std::vector<SystemAddress> updates, initials;
    for (const PlayerRecord& player : players)
    {
        // With broadcast on, target is the one player left out; with it off, target is the only
        // one served.
        const bool selected = broadcast ? player.address != target : player.address == target;
        if (!selected)
            continue;
        // For example, with A and C already served and B new, a broadcast that leaves out A puts C
        // into updates and B into initials.
        if (HasInitialStateSent(player.playerIndex))
            updates.push_back(player.address);
        else
        {
            initials.push_back(player.address);
            SetInitialStateSent(player.playerIndex, true);
        }
    }
    NetworkPeer* peer = manager->GetPeer();
    // The ID outlives the object: looking it up after a script has run tells whether this view
    // still exists, without touching its members.
    const SInt32 self = GetInstanceID();
    const bool delta = m_StateSynchronization == kReliableDeltaCompressed;
    // A delta makes sense only on top of the one before it, so none may be lost or overtaken. A
    // plain update stands alone, so a lost one is simply replaced by the next.
    const PacketReliability reliability = delta ? kReliableOrdered : kUnreliableSequenced;
    BitStream stream;
    if (!updates.empty())
    {
        // A script that writes the state may destroy this view's game object there and then,
        // and write on: the image it is compared with is held here until the write ends.
        std::vector<UInt8> previous;
        previous.swap(m_SentImage);
        std::vector<UInt8> newState;
        newState.reserve(previous.size());
        const bool written =
            WriteState(stream, delta ? &newState : nullptr, previous.data(), (UInt32)previous.size(), ID_STATE_UPDATE);
        if (InstanceIDToObject(self) == nullptr)
            return;
        // The old image goes back first, so it remains the base for the next comparison if nothing
        // was written.
        m_SentImage.swap(previous);
        if (written)
        {
            for (const SystemAddress& address : updates)
                if (!peer->Send(stream, kPriorityHigh, reliability, 0, address, false))
                    manager->LogError(this, "Failed to send state update");
            manager->LogVerbose(this, "Sending generic state update, broadcast %s, view ID '%s'\n",
                                broadcast ? "on" : "off", m_ViewID.ToString().c_str());
            // The view has one sent image for all its receivers, and it moves forward only when an
            // update has gone out. In plain mode both buffers are empty and this has no effect.
            m_SentImage.swap(newState);
        }
    }
    if (!initials.empty())
    {
        std::vector<UInt8> newState;
        newState.reserve(m_SentImage.size());
        // With no previous image there is nothing to compare with, so the state goes out in full.
        // The result is ignored: a new player needs this message even if the component has nothing
        // to say, because updates are refused until it arrives.
        WriteState(stream, delta ? &newState : nullptr, nullptr, 0, ID_STATE_INITIAL);
        if (InstanceIDToObject(self) == nullptr)
            return;
        // Sent reliably in either mode, since the receiver drops each update until the initial
        // state is there.
        for (const SystemAddress& address : initials)
            if (!peer->Send(stream, kPriorityHigh, kReliableOrdered, 0, address, false))
                manager->LogError(this, "Failed to send initial update");
        manager->LogVerbose(this, "Sending generic state update, broadcast %s, view ID '%s'\n",
                            broadcast ? "on" : "off", m_ViewID.ToString().c_str());
        m_SentImage.swap(newState);
    }
}

void NetworkView::ReceiveState(BitStream& stream, const NetworkMessageInfo& info, int messageID)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (messageID == ID_STATE_INITIAL)
    {
        // An initial state starts afresh, so any image from before is dropped and the read below
        // has an empty base.
        m_InitialStateReceived = true;
        m_ReceivedImage.clear();
    }
    else if (!m_InitialStateReceived)
    {
        if (manager != nullptr)
            manager->LogError(this,
                              "Received state update for view ID %s but no initial state has ever been sent. Ignoring "
                              "message.\n",
                              m_ViewID.ToString().c_str());
        // Without an initial state there is no base that the update could be applied to.
        return;
    }
    DeltaStateSerializer serializer;
    std::vector<UInt8> newState;
    // A script that reads the state may destroy this view's game object there and then, and
    // read on: the image it reads against is held here until the read ends.
    std::vector<UInt8> previous;
    previous.swap(m_ReceivedImage);
    // How to unpack is decided by this view's own setting, not by the message ID, so it has to
    // match the sender's.
    const bool delta = m_StateSynchronization == kReliableDeltaCompressed;
    if (delta)
    {
        // Starts as large as the old image and zeroed; it is cut or grown to the real size after
        // the read.
        newState.assign(previous.size(), 0);
        serializer.InitDelta(&stream, &newState, previous.data(), (UInt32)previous.size(), true);
    }
    else
        serializer.InitPlain(&stream, true);
    const SInt32 self = GetInstanceID();
    SerializeObserved(serializer, info);
    // If the script destroyed the view, the images are locals and go away with this call; no
    // member may be touched any more.
    if (InstanceIDToObject(self) == nullptr)
        return;
    if (manager != nullptr)
        manager->LogVerbose(this, "Received state update for view ID %s\n", m_ViewID.ToString().c_str());
    if (delta)
        newState.resize(serializer.GetNewStateSize());
    else
        newState.clear();
    // The new image is kept even if the values were refused as not finite: they have been read by
    // then, and the sender codes its next delta against them. In plain mode the image stays empty.
    m_ReceivedImage.swap(newState);
}

// ---- script remote procedure calls ----

bool NetworkView::CanSendRPC(const char* name, NetworkManager*& manager, GameObject*& gameObject)
{
    // Fills in the manager and game object for the caller, who may use them only after a true
    // result. A missing connection is an error, a disabled group is just logged as information,
    // and a missing game object fails silently.
    manager = GetNetworkManagerIfPresent();
    if (manager == nullptr || manager->GetPeerType() == kDisconnected)
    {
        ReportNetworkLine("Can't send RPC function since no connection was started.", kNetworkViewSourceFile,
                       kLogError, this);
        return false;
    }
    if (!manager->IsSendingEnabled((int)m_Group))
    {
        manager->LogInfo(this, "RPC %s is ignored since the group of its network view is disabled.", name);
        return false;
    }
    gameObject = GetGameObject();
    return gameObject != nullptr;
}

// Packs the call once, runs it locally if the target is everybody, then gives the same stream to
// the manager. If the parameters cannot be packed, nothing is invoked or sent.
void NetworkView::RPC(const char* name, int mode, MonoArray* arguments)
{
    NetworkManager* manager = nullptr;
    GameObject* gameObject = nullptr;
    if (!CanSendRPC(name, manager, gameObject))
        return;
    BitStream stream;
    m_ViewID.Write(stream);
    // The header is the view ID and the low three bits of the mode, which ReceiveRPC reads back in
    // the same order.
    stream.WriteUInt((UInt32)mode & 7u, 3);
    // Marks where the parameters begin, so the local call can skip the header that a remote
    // receiver would have read itself.
    const UInt32 headerBits = stream.GetNumberOfBitsUsed();
    if (!PackRPCParameters(*gameObject, name, stream, arguments, this))
        return;
    // Values kept before the local call, which may destroy this view.
    const NetworkViewID viewID = m_ViewID;
    const int group = (int)m_Group;
    if ((mode & kRPCTargetMask) == kRPCAll)
    {
        stream.SetReadOffset(headerBits);
        InvokeRPC(*gameObject, name, stream, manager->GetOwnAddress(), viewID, manager->GetTimestamp(), this);
    }
    // The local call can run a script that removes the manager, so it is fetched again instead of
    // using the pointer from before.
    if (NetworkManager* still = GetNetworkManagerIfPresent())
        still->BroadcastRPC(name, mode, stream, viewID, group);
}

// Sends straight to the player if this peer knows its address. A client that does not know it
// wraps the call for the server to forward. Anyone else reports an error and sends nothing.
void NetworkView::RPCToPlayer(const char* name, int player, MonoArray* arguments)
{
    NetworkManager* manager = nullptr;
    GameObject* gameObject = nullptr;
    if (!CanSendRPC(name, manager, gameObject))
        return;
    BitStream stream;
    m_ViewID.Write(stream);
    stream.WriteUInt(kRPCOnePlayer, 3);
    // A client's list starts out with just the server in it, so a call to another client normally
    // finds no address here.
    SystemAddress destination = manager->GetSystemAddress(player);
    if (destination != UNASSIGNED_SYSTEM_ADDRESS)
        stream.Write0();
    else if (manager->IsClient())
    {
        // Traced through: a client calling player 3 writes a set bit and the number 3 and sends to
        // the server. There ReceiveRPC reads both, swaps them for a clear bit and relays the call
        // to player 3, which then sees a direct call.
        stream.Write1();
        stream.WriteInt32(player);
        destination = manager->GetServerAddress();
    }
    else
    {
        ReportNetworkLine("Can't send RPC function because the target is not connected to the server.",
                       kNetworkViewSourceFile, kLogError, this);
        return;
    }
    if (PackRPCParameters(*gameObject, name, stream, arguments, this))
        manager->SendRPCTo(name, destination, stream);
}

// Takes one received call through its steps: read the header, forward it if it is meant for
// another client, otherwise find the view, check its group, invoke the method and let the manager
// relay or buffer the call. The manager comes in as an argument, and the view is looked up from
// the ID in the message.
void NetworkView::ReceiveRPC(NetworkManager& owner, const RPCCall& call)
{
    NetworkManager* manager = &owner;
    // A stream of this call's own: the invoked script may send or receive calls itself.
    const UInt32 bytes = (call.bits + 7) / 8;
    BitStream input(call.parameters, bytes, true);
    // Limits reading to the bits that were sent. A call of 13 bits occupies (13 + 7) / 8 = 2
    // bytes, and the last 3 bits are padding.
    input.SetWriteOffset(call.bits);
    NetworkViewID viewID;
    UInt32 mode = 0;
    if (!viewID.Read(input) || !input.ReadUInt(mode, 3))
    {
        manager->LogError(nullptr, "Received a damaged RPC call '%s' from %s.", call.name.c_str(),
                          call.sender.ToString().c_str());
        return;
    }
    if ((mode & kRPCTargetMask) == kRPCOnePlayer)
    {
        bool relay = false;
        // This bit follows the mode only in calls to one player; the other modes go straight on to
        // the parameters.
        if (!input.ReadBit(relay))
            return;
        if (relay)
        {
            // Only the server forwards calls between its clients.
            if (!manager->IsServer())
                return;
            SInt32 target = 0;
            if (!input.ReadInt32(target))
                return;
            BitStream forwarded;
            // The header is built again without the relay request and the target number, so the
            // receiver does not try to forward the call once more.
            viewID.Write(forwarded);
            forwarded.WriteUInt(mode, 3);
            forwarded.Write0();
            // Every remaining bit, the padding of the last byte included.
            input.SetWriteOffset(bytes * 8);
            forwarded.WriteFrom(input, input.GetNumberOfUnreadBits());
            manager->RelayRPC(call.name.c_str(), forwarded, target);
            // A forwarded call is not invoked on the server, even if the server has that view.
            return;
        }
    }
    NetworkView* view = manager->FindNetworkView(viewID);
    if (view == nullptr)
    {
        manager->LogError(nullptr, "Could't invoke RPC function '%s' because the networkView '%s' doesn't exist",
                          call.name.c_str(), viewID.ToString().c_str());
        return;
    }
    // Read before the invocation, which may destroy the view; the relay step below still needs the
    // group.
    const int group = (int)view->GetGroup();
    // A group closed for this sender stops the call altogether: it is neither invoked here nor
    // passed on or buffered.
    if (!manager->IsReceivingEnabled(call.sender, group))
    {
        manager->LogInfo(view, "RPC %s is ignored since the group of the network view is disabled.",
                         call.name.c_str());
        return;
    }
    // A view without a game object skips the invocation, but the call still reaches the relay
    // step.
    if (GameObject* gameObject = view->GetGameObject())
        InvokeRPC(*gameObject, call.name.c_str(), input, call.sender, viewID,
                  call.timestamp, view);
    // Goes back to the first bit, because the header and parameters are passed on together and the
    // script has already read through them.
    input.ResetReadPointer();
    // The invoked script may have removed the manager, so it is looked up again and owner is not
    // used after the call.
    if (NetworkManager* still = GetNetworkManagerIfPresent())
        still->RelayAndBufferRPC(call.name.c_str(), (int)mode, viewID, group, call.timestamp,
                                 call.sender, input);
}
