#pragma once
// What the network manager's files share: the source tag of its reports, the engine RPC
// names and the report helpers. Only the manager's own files include it.
#include <string>
#include <vector>

#include "Runtime/Network/NetworkReports.h"
#include "Runtime/Utilities/LogAssert.h"

class NetworkView;
class Object;

namespace netmanager
{
inline const char* const kSourceFile = "Runtime/Network/NetworkManager";
inline const char* const kRPCNetworkInstantiate = "__RPCNetworkInstantiate";
inline const char* const kRPCRequestViewIDBatch = "__RPCRequestViewIDBatch";
inline const char* const kRPCReceiveViewIDBatch = "__RPCReceiveViewIDBatch";
inline const char* const kRPCNetworkDestroy = "__RPCNetworkDestroy";
inline constexpr double kHostListTimeoutSeconds = 5.0;
inline constexpr UInt32 kDefaultGroups = 0xFFFFFFFFu;

inline void Report(const char* text, int mode, Object* context)
{
    ReportNetworkLine(text, kSourceFile, mode, context);
}

inline void ReportError(const std::string& text, Object* context = nullptr)
{
    Report(text.c_str(), kLogError, context);
}

inline void ReportPlain(const std::string& text, Object* context = nullptr)
{
    Report(text.c_str(), kLogPlain, context);
}

// Every network view that exists, loaded or not, active or not.
std::vector<NetworkView*> AllNetworkViews();

// The default facilitator host, a setting: empty unless the player is told one.
inline std::string& DefaultFacilitatorHost()
{
    static std::string host;
    return host;
}
} // namespace netmanager
