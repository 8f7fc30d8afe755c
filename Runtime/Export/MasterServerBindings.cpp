// The script calls of ZorvaEngine.MasterServer, and those of ZorvaEngine.Network that reach
// the facilitator and the connection tester (registered from the internal-call table).
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"

namespace
{
// A value field takes the value's address, a reference field the reference itself.
void SetField(MonoObject* object, MonoClass* klass, const char* name, void* value)
{
    // A name that the class does not have is skipped silently, so renaming a managed field leaves
    // it at its initial value instead of failing.
    if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
        mono_field_set_value(object, field, value);
}

// Builds one managed host entry. mono_object_new allocates zeroed memory without running a
// constructor, so the fields hold only what is stored here. Strings and the address array are
// passed as references, numbers by address.
MonoObject* HostDataToManaged(MonoClass* klass, const HostData& host)
{
    MonoObject* object = mono_object_new(mono_domain_get(), klass);
    // mono_field_set_value copies a value field from memory, so each number needs an addressable
    // local. They are all ints, whatever the type in HostData, and the managed fields have to
    // match that width.
    int nat = host.useNat, players = host.connectedPlayers, limit = host.playerLimit, port = host.port;
    int password = host.passwordProtected ? 1 : 0;
    // One slot per address of the host; a host without addresses gets an array of length zero, not
    // null.
    MonoArray* ips = mono_array_new(mono_domain_get(), mono_get_string_class(), host.IP.size());
    for (size_t i = 0; i < host.IP.size(); i++)
        mono_array_setref(ips, i, StringToManaged(host.IP[i]));
    SetField(object, klass, "m_Nat", &nat);
    SetField(object, klass, "m_GameType", StringToManaged(host.gameType));
    SetField(object, klass, "m_GameName", StringToManaged(host.gameName));
    SetField(object, klass, "m_ConnectedPlayers", &players);
    SetField(object, klass, "m_PlayerLimit", &limit);
    SetField(object, klass, "m_IP", ips);
    SetField(object, klass, "m_Port", &port);
    SetField(object, klass, "m_PasswordProtected", &password);
    SetField(object, klass, "m_Comment", StringToManaged(host.comment));
    return object;
}

// Dotted text as inet_addr reads it; a host name does not resolve here.
UInt32 ParseAddress(MonoString* text)
{
    return inet_addr(ManagedStringToString(text).c_str());
}
} // namespace

// ---- MasterServer ----

MonoString* MasterServer_get_ipAddress()
{
    // The interface can be absent. The getters of this section then return a neutral value, such
    // as 0 or false, and the setters and commands do nothing.
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    return StringToManaged(master != nullptr ? master->GetIPAddressText() : std::string("0.0.0.0"));
}

void MasterServer_set_ipAddress(MonoString* value)
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->SetIPAddressText(ManagedStringToString(value));
}

int MasterServer_get_port()
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    return master != nullptr ? master->GetPort() : 0;
}

void MasterServer_set_port(int value)
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->SetPort(value);
}

int MasterServer_get_updateRate()
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    return master != nullptr ? master->GetUpdateRate() : 0;
}

void MasterServer_set_updateRate(int value)
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->SetUpdateRate(value);
}

ScriptingBool MasterServer_get_dedicatedServer()
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    return master != nullptr && master->GetDedicatedServer();
}

void MasterServer_set_dedicatedServer(ScriptingBool value)
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->SetDedicatedServer(value != 0);
}

// Only passes the query on and returns no hosts. A script reads the list separately through
// MasterServer_PollHostList.
void MasterServer_RequestHostList(MonoString* gameTypeName)
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->QueryHostList(ManagedStringToString(gameTypeName));
}

MonoArray* MasterServer_PollHostList()
{
    MasterServerInterface* master = GetMasterServerInterfaceIfPresent();
    MonoManager* mono = GetMonoManagerPtr();
    // The managed class is needed both for the array type and for each element, so it is checked
    // before the hosts are polled. A missing class gives null; a missing interface gives an empty
    // array.
    MonoClass* klass = mono != nullptr ? mono->GetCommonClasses().hostData : nullptr;
    if (klass == nullptr)
        return nullptr;
    // The local vector keeps the array length and the loop below working on the same set of hosts.
    const std::vector<HostData> hosts = master != nullptr ? master->PollHostList() : std::vector<HostData>();
    MonoArray* array = mono_array_new(mono_domain_get(), klass, hosts.size());
    // Each entry gets a new managed object, so two polls never share elements. The reference store
    // macro also tells the garbage collector about the write, which a plain assignment would not.
    for (size_t i = 0; i < hosts.size(); i++)
        mono_array_setref(array, i, HostDataToManaged(klass, hosts[i]));
    return array;
}

void MasterServer_RegisterHost(MonoString* gameTypeName, MonoString* gameName, MonoString* comment)
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->RegisterHost(ManagedStringToString(gameTypeName), ManagedStringToString(gameName),
                             ManagedStringToString(comment));
}

void MasterServer_UnregisterHost()
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->UnregisterHost();
}

void MasterServer_ClearHostList()
{
    if (MasterServerInterface* master = GetMasterServerInterfaceIfPresent())
        master->ClearHostList();
}

// ---- Network: the facilitator and the connection tester ----

ScriptingBool Network_get_useNat()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr && manager->GetUseNat();
}

void Network_set_useNat(ScriptingBool value)
{
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->SetUseNat(value != 0);
}

MonoString* Network_get_natFacilitatorIP()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return StringToManaged(manager != nullptr ? manager->GetFacilitatorAddress(true).ToString(false) : std::string());
}

void Network_set_natFacilitatorIP(MonoString* value)
{
    // GetFacilitatorAddress returns a reference here, so the assignment changes the address in
    // place and leaves the port alone.
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->GetFacilitatorAddress(false).binaryAddress = ParseAddress(value);
}

int Network_get_natFacilitatorPort()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? manager->GetFacilitatorAddress(true).port : 0;
}

void Network_set_natFacilitatorPort(int value)
{
    // The cast keeps the low 16 bits: 70000 is stored as 4464 and -1 as 65535.
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->GetFacilitatorAddress(false).port = (UInt16)value;
}

MonoString* Network_get_connectionTesterIP()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return StringToManaged(manager != nullptr ? manager->GetConnectionTesterAddress().ToString(false) : std::string());
}

void Network_set_connectionTesterIP(MonoString* value)
{
    // The tester's address and port are set together, so the current port is read back and passed
    // along. Otherwise changing the address would lose it.
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->SetConnectionTesterAddress(ParseAddress(value), manager->GetConnectionTesterAddress().port);
}

int Network_get_connectionTesterPort()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? manager->GetConnectionTesterAddress().port : 0;
}

void Network_set_connectionTesterPort(int value)
{
    // The mirror of the address setter: the current address is kept and the port is cut to 16
    // bits.
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->SetConnectionTesterAddress(manager->GetConnectionTesterAddress().binaryAddress, (UInt16)value);
}

int Network_TestConnection(ScriptingBool forceTest)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    // The result of the test passes through as an int, and -2 is the answer when there is no
    // manager. The first argument separates this plain test from the NAT one, the second is the
    // script's force flag.
    return manager != nullptr ? manager->TestConnection(false, forceTest != 0) : -2;
}

int Network_TestConnectionNAT()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    // The force flag is fixed to true, so unlike Network_TestConnection a script cannot ask for an
    // unforced NAT test.
    return manager != nullptr ? manager->TestConnection(true, true) : -2;
}
