// The script calls of ZorvaEngine.Network that start and end networking (registered from the
// internal-call table).
#include <string>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/NetworkManager.h"

int Network_Internal_InitializeServer(int connections, int listenPort)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? manager->InitializeServer(connections, listenPort) : -2;
}

int Network_Internal_Connect(MonoString* IP, int remotePort)
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    if (manager == nullptr)
        return -2;
    return manager->Connect(ManagedStringToString(IP), remotePort, 0, std::string());
}

void Network_Internal_Disconnect(int timeout)
{
    if (NetworkManager* manager = GetNetworkManagerIfPresent())
        manager->Disconnect(timeout < 0 ? 0u : (UInt32)timeout, true);
}

ScriptingBool Network_get_isServer()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr && manager->IsServer();
}

ScriptingBool Network_get_isClient()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr && manager->IsClient();
}

int Network_get_connections()
{
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? manager->GetConnectionCount() : 0;
}
