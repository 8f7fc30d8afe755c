// The script calls of ZorvaEngine.NetworkView (registered from the internal-call table).
#include <string>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/NetworkView.h"

void NetworkView_Internal_RPC(MonoObject* self, MonoString* name, int mode, MonoArray* args)
{
    NetworkView* view = ResolveWrapperAs<NetworkView>(self);
    const std::string text = ManagedStringToString(name);
    view->RPC(text.c_str(), mode, args);
}

void NetworkView_Internal_RPCToPlayer(MonoObject* self, MonoString* name, int target, MonoArray* args)
{
    NetworkView* view = ResolveWrapperAs<NetworkView>(self);
    const std::string text = ManagedStringToString(name);
    view->RPCToPlayer(text.c_str(), target, args);
}
