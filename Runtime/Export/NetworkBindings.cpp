// The script calls of ZorvaEngine.Network, NetworkPlayer, NetworkViewID, Ping and BitStream
// (registered from the internal-call table). Every call acts on the one network manager; with
// no manager the calls answer as a peer that never connected.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
// Carries the script networking calls to the network manager, which is looked up again on each
// call and not cached. When there is none, setters do nothing and getters return a fixed answer
// such as 0, -1, an empty string or kDisconnected. Ping and BitStream work differently, through a
// native pointer kept in the managed wrapper. A ping wrapper owns a heap-allocated shared_ptr from
// its constructor until DestroyPing, while a stream wrapper only lends its serializer. The
// BitStream calls serve both directions: one call sends the script's variable or overwrites it,
// depending on the serializer's mode.
NetworkManager* Manager()
{
    return GetNetworkManagerIfPresent();
}

// The ping wrapper holds one owning reference; the manager's queue and ping thread hold
// their own, so a record outlives a DestroyPing made while its ping is under way.
typedef std::shared_ptr<PingTime> PingRecord;

// Raises for a null wrapper but may return null for a live one, as it does after DestroyPing, so
// callers test the result before following it.
PingRecord* PingOf(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullExceptionForBinding();
    return static_cast<PingRecord*>(reinterpret_cast<ManagedPointerWrapper*>(self)->pointer);
}

// Raises before the handler makes anything with a destructor.
DeltaStateSerializer& SerializerOf(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullExceptionForBinding();
    void* pointer = reinterpret_cast<ManagedPointerWrapper*>(self)->pointer;
    // A wrapper can exist without a serializer behind it. That case raises too, so handlers
    // receive a usable reference and need no test of their own.
    if (pointer == nullptr)
        RaiseNullExceptionWithMessage("");
    // The serializer is borrowed; nothing here frees it.
    return *static_cast<DeltaStateSerializer*>(pointer);
}

NetworkViewID Unassigned()
{
    return NetworkViewID::Unassigned();
}
} // namespace

// ---- NetworkPlayer ----

MonoString* NetworkPlayer_Internal_GetIPAddress(int index)
{
    NetworkManager* manager = Manager();
    return StringToManaged(manager != nullptr ? manager->GetIPAddress(index) : std::string());
}

int NetworkPlayer_Internal_GetPort(int index)
{
    NetworkManager* manager = Manager();
    // Port 0 is the answer without a manager, here and for the external and local ports below.
    return manager != nullptr ? manager->GetPlayerPort(index) : 0;
}

MonoString* NetworkPlayer_Internal_GetExternalIP()
{
    NetworkManager* manager = Manager();
    return StringToManaged(manager != nullptr ? manager->GetExternalIP() : std::string("0.0.0.0"));
}

int NetworkPlayer_Internal_GetExternalPort()
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetExternalPort() : 0;
}

MonoString* NetworkPlayer_Internal_GetLocalIP()
{
    // Asks the machine and not the manager, so it gives the same answer whether or not there is
    // one.
    return StringToManaged(GetLocalIP());
}

int NetworkPlayer_Internal_GetLocalPort()
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetPort() : 0;
}

int NetworkPlayer_Internal_GetPlayerIndex()
{
    NetworkManager* manager = Manager();
    // Falls back to -1 and not 0, so a missing manager can't be mistaken for player index 0.
    // Network_Internal_GetPlayer gives the same answer.
    return manager != nullptr ? manager->GetPlayerID() : -1;
}

// ---- NetworkViewID ----

NetworkViewID NetworkViewID_get_unassigned()
{
    return Unassigned();
}

ScriptingBool NetworkViewID_Internal_IsMine(NetworkViewID value)
{
    NetworkManager* manager = Manager();
    return manager != nullptr && manager->IsViewIDMine(value);
}

void NetworkViewID_Internal_GetOwner(NetworkViewID value, int* player)
{
    // The out parameter is written on both paths, with -1 as the owner when there is no manager,
    // so the script never reads a leftover value.
    NetworkManager* manager = Manager();
    *player = manager != nullptr ? manager->GetViewIDOwner(value) : -1;
}

MonoString* NetworkViewID_Internal_GetString(NetworkViewID value)
{
    return StringToManaged(value.ToString());
}

ScriptingBool NetworkViewID_Internal_Compare(NetworkViewID lhs, NetworkViewID rhs)
{
    return lhs == rhs;
}

// ---- Ping ----

void Ping__ctor(MonoObject* self, MonoString* address)
{
    if (self == nullptr)
        RaiseNullExceptionForBinding();
    // The wrapper can hold only a raw pointer, so the shared_ptr itself is placed on the heap, and
    // deleting it later gives up the wrapper's reference.
    PingRecord* record = new PingRecord(std::make_shared<PingTime>());
    // Stored before the fields are filled in, so DestroyPing can find and release the record from
    // this point on.
    reinterpret_cast<ManagedPointerWrapper*>(self)->pointer = record;
    (*record)->SetIP(ManagedStringToString(address));
    (*record)->SetIsDone(false);
    (*record)->SetTime(-1);
    // Queued last, since once the manager has the record its ping thread may use it; address, done
    // flag and time have to be set by then. Without a manager nothing else holds the record, so
    // isDone stays false and time stays -1.
    if (NetworkManager* manager = Manager())
        manager->QueuePing(*record);
}

void Ping_DestroyPing(MonoObject* self)
{
    PingRecord* record = PingOf(self);
    // A second call finds the pointer already cleared and does nothing.
    if (record == nullptr)
        return;
    // Cleared before the delete so the wrapper doesn't keep a dangling pointer. Later reads then
    // give not done, -1 and an empty address.
    reinterpret_cast<ManagedPointerWrapper*>(self)->pointer = nullptr;
    // Drops one reference only; the PingTime itself goes when its last holder lets go.
    delete record;
}

ScriptingBool Ping_get_isDone(MonoObject* self)
{
    PingRecord* record = PingOf(self);
    // A destroyed ping reads as not done, so a script that waits for this flag has to stop waiting
    // once it destroys the ping.
    return record != nullptr && (*record)->GetIsDone();
}

int Ping_get_time(MonoObject* self)
{
    PingRecord* record = PingOf(self);
    return record != nullptr ? (*record)->GetTime() : -1;
}

MonoString* Ping_get_ip(MonoObject* self)
{
    PingRecord* record = PingOf(self);
    return StringToManaged(record != nullptr ? (*record)->GetIP() : std::string());
}

// ---- Network ----

MonoString* Network_get_incomingPassword()
{
    NetworkManager* manager = Manager();
    return StringToManaged(manager != nullptr ? manager->GetIncomingPassword() : std::string());
}

void Network_set_incomingPassword(MonoString* value)
{
    if (NetworkManager* manager = Manager())
        manager->SetIncomingPassword(ManagedStringToString(value));
}

ScriptingBool Network_get_isServer()
{
    NetworkManager* manager = Manager();
    return manager != nullptr && manager->IsServer();
}

ScriptingBool Network_get_isClient()
{
    NetworkManager* manager = Manager();
    return manager != nullptr && manager->IsClient();
}

int Network_get_peerType()
{
    NetworkManager* manager = Manager();
    // With no manager the peer type agrees with isServer and isClient, which are both false in
    // that case.
    return manager != nullptr ? manager->GetPeerType() : kDisconnected;
}

float Network_get_sendRate()
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetSendRate() : 0.0f;
}

void Network_set_sendRate(float value)
{
    if (NetworkManager* manager = Manager())
        manager->SetSendRate(value);
}

ScriptingBool Network_get_isMessageQueueRunning()
{
    NetworkManager* manager = Manager();
    // Without a manager the queue reads as stopped, and setting it to running has no effect.
    return manager != nullptr && manager->GetMessageQueueRunning();
}

void Network_set_isMessageQueueRunning(ScriptingBool value)
{
    if (NetworkManager* manager = Manager())
        manager->SetMessageQueueRunning(value != 0);
}

int Network_get_minimumAllocatableViewIDs()
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetMinimumAllocatableViewIDs() : 0;
}

void Network_set_minimumAllocatableViewIDs(int value)
{
    if (NetworkManager* manager = Manager())
        manager->SetMinimumAllocatableViewIDs(value);
}

int Network_get_maxConnections()
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetMaxConnections() : 0;
}

void Network_set_maxConnections(int value)
{
    if (NetworkManager* manager = Manager())
        manager->SetMaxConnections(value);
}

int Network_InitializeServer(int connections, int listenPort)
{
    NetworkManager* manager = Manager();
    // With no manager the result is -2, the same value the two connect calls below return in that
    // case.
    return manager != nullptr ? manager->InitializeServer(connections, listenPort) : -2;
}

void Network_InitializeSecurity()
{
    if (NetworkManager* manager = Manager())
        manager->InitializeSecurity();
}

int Network_Internal_ConnectToSingleIP(MonoString* IP, int remotePort, int localPort, MonoString* password)
{
    NetworkManager* manager = Manager();
    // Tested before any argument is converted, so no strings are built for a call that can't go
    // anywhere.
    if (manager == nullptr)
        return -2;
    return manager->Connect(ManagedStringToString(IP), remotePort, localPort, ManagedStringToString(password));
}

int Network_Internal_ConnectToIPs(MonoArray* IPs, int remotePort, int localPort, MonoString* password)
{
    NetworkManager* manager = Manager();
    if (manager == nullptr)
        return -2;
    std::vector<std::string> hosts;
    // A null array counts as no hosts, so the manager is then called with an empty list. Otherwise
    // the hosts keep the order of the script's array.
    const int count = GetManagedArrayLengthOrZero(IPs);
    for (int i = 0; i < count; i++)
        hosts.push_back(ManagedStringToString(mono_array_get(IPs, MonoString*, i)));
    return manager->ConnectToHosts(hosts, remotePort, localPort, ManagedStringToString(password));
}

void Network_Disconnect(int timeout)
{
    // Negative timeouts are raised to 0 before the cast to unsigned; without that, -1 would turn
    // into 4294967295.
    if (NetworkManager* manager = Manager())
        manager->Disconnect(timeout < 0 ? 0u : (UInt32)timeout, true);
}

void Network_Internal_CloseConnection(int target, ScriptingBool sendDisconnectionNotification)
{
    if (NetworkManager* manager = Manager())
        manager->CloseConnection(target, sendDisconnectionNotification != 0);
}

MonoArray* Network_get_connections()
{
    NetworkManager* manager = Manager();
    // A missing manager gives an empty list, so the script receives an array of length 0 and can
    // loop over it without a null test.
    const std::vector<int> players = manager != nullptr ? manager->GetConnectedPlayerIDs() : std::vector<int>();
    MonoArray* array =
        mono_array_new(mono_domain_get(), GetMonoManager().GetCommonClasses().networkPlayer, (uintptr_t)players.size());
    // Each element is written as a bare SInt32, so the managed NetworkPlayer must stay a struct
    // holding just that one integer; a second field would shift every element after the first. The
    // array test skips the loop when the allocation gave null, which is then returned.
    for (size_t i = 0; i < players.size() && array != nullptr; i++)
        mono_array_set(array, SInt32, i, players[i]);
    return array;
}

int Network_Internal_GetPlayer()
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetPlayerID() : -1;
}

void Network_Internal_AllocateViewID(NetworkViewID* viewID)
{
    // A script always gets an ID written back. Without a manager it is the unassigned one, which
    // it can compare with NetworkViewID.unassigned.
    NetworkManager* manager = Manager();
    *viewID = manager != nullptr ? manager->AllocateViewID() : Unassigned();
}

MonoObject* Network_Instantiate(MonoObject* prefab, Vector3f position, Quaternionf rotation, int group)
{
    // The prefab is resolved ahead of the manager test, so it is looked up even when the call can
    // then only return null.
    Object* original = ResolveManagedWrapper(prefab);
    NetworkManager* manager = Manager();
    if (manager == nullptr)
        return nullptr;
    return ObjectToManaged(manager->Instantiate(*original, position, rotation, group));
}

void Network_Destroy(NetworkViewID viewID)
{
    if (NetworkManager* manager = Manager())
        manager->NetworkDestroy(viewID);
}

void Network_Internal_DestroyPlayerObjects(int playerID)
{
    if (NetworkManager* manager = Manager())
        manager->DestroyPlayerObjects(playerID);
}

void Network_Internal_RemoveRPCs(int playerID, NetworkViewID viewID, UInt32 channelMask)
{
    if (NetworkManager* manager = Manager())
        manager->RemoveRPCs(playerID, viewID, channelMask);
}

void Network_SetLevelPrefix(int prefix)
{
    if (NetworkManager* manager = Manager())
        manager->SetLevelPrefix(prefix);
}

int Network_Internal_GetLastPing(int player)
{
    NetworkManager* manager = Manager();
    // Here and in the average below, -1 marks a missing manager, since 0 could pass for a very
    // quick reply.
    return manager != nullptr ? manager->GetLastPing(player) : -1;
}

int Network_Internal_GetAveragePing(int player)
{
    NetworkManager* manager = Manager();
    return manager != nullptr ? manager->GetAveragePing(player) : -1;
}

void Network_Internal_SetReceivingEnabled(int player, int group, ScriptingBool enabled)
{
    if (NetworkManager* manager = Manager())
        manager->SetReceivingEnabled(player, group, enabled != 0);
}

void Network_SetSendingEnabled(int group, ScriptingBool enabled)
{
    if (NetworkManager* manager = Manager())
        manager->SetSendingEnabled(group, enabled != 0);
}

void Network_Internal_GetTime(double* t)
{
    // Without a manager the time comes straight from the network clock, turned from milliseconds
    // into seconds. Dividing by 1000.0 keeps the fraction: 2500 gives 2.5.
    NetworkManager* manager = Manager();
    *t = manager != nullptr ? manager->GetTime() : GetNetworkTime() / 1000.0;
}

ScriptingBool Network_HavePublicAddress()
{
    return CheckForPublicAddress();
}

// ---- BitStream ----

void BitStream_Serializeb(MonoObject* self, ScriptingBool* value)
{
    DeltaStateSerializer& serializer = SerializerOf(self);
    // Passed through a local that is exactly 0 or 1, and brought back to 0 or 1 afterwards, so
    // neither the stream nor the script sees another byte value for true.
    UInt8 flag = *value != 0 ? 1 : 0;
    serializer.SerializeBool(flag);
    *value = flag != 0 ? 1 : 0;
}

void BitStream_Serializec(MonoObject* self, UInt8* value)
{
    // The serializer works directly on the script's variable, which it reads when writing the
    // stream and overwrites when reading it. The short, float, quaternion and vector calls do the
    // same.
    SerializerOf(self).SerializeByte(*value);
}

void BitStream_Serializes(MonoObject* self, SInt16* value)
{
    SerializerOf(self).SerializeShort(*value);
}

void BitStream_Serializei(MonoObject* self, int* value)
{
    // SerializeInt takes its argument by reference, so the int goes through an SInt32 and is
    // copied back afterwards.
    SInt32 word = *value;
    SerializerOf(self).SerializeInt(word);
    *value = word;
}

void BitStream_Serializef(MonoObject* self, float* value, float maxDelta)
{
    // maxDelta goes along with the value to the serializer, which does any comparing; nothing is
    // filtered here.
    SerializerOf(self).SerializeFloat(*value, maxDelta);
}

void BitStream_Serializeq(MonoObject* self, Quaternionf* value, float maxDelta)
{
    SerializerOf(self).SerializeQuaternion(*value, maxDelta);
}

void BitStream_Serializev(MonoObject* self, Vector3f* value, float maxDelta)
{
    SerializerOf(self).SerializeVector3(*value, maxDelta);
}

void BitStream_Serialize(MonoObject* self, MonoString** value)
{
    DeltaStateSerializer& serializer = SerializerOf(self);
    // Strings need two paths because the managed string can't be changed in place. When writing,
    // it is only read, and the script's variable is left untouched.
    if (!serializer.IsReading())
    {
        std::string text = ManagedStringToString(*value);
        serializer.SerializeString(text);
        return;
    }
    // When reading, the old string is not looked at, so the script may pass a variable that is
    // still null.
    std::string text;
    serializer.SerializeString(text);
    // The variable may be a field on the managed heap: the collector must see the store.
    mono_gc_wbarrier_generic_store(value, reinterpret_cast<MonoObject*>(StringToManaged(text)));
}

ScriptingBool BitStream_get_isReading(MonoObject* self)
{
    return SerializerOf(self).IsReading();
}

ScriptingBool BitStream_get_isWriting(MonoObject* self)
{
    // Derived from the same flag as isReading, so exactly one of the two is true for a given
    // stream.
    return !SerializerOf(self).IsReading();
}
