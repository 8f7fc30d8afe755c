// The script calls of ZorvaEngine.NetworkView (registered from the internal-call table).
#include <string>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

// The view is resolved before the name is converted: resolving raises on a null or dead wrapper,
// and a raise past a live std::string would skip its destructor.
void NetworkView_Internal_RPC(MonoObject* view, MonoString* name, int mode, MonoArray* args)
{
    NetworkView* target = ResolveWrapperAs<NetworkView>(view);
    const std::string text = ManagedStringToString(name);
    // The pointer from c_str is good only while text lives, that is, until this call returns. The
    // mode and the managed argument array go through unchecked.
    target->RPC(text.c_str(), mode, args);
}

// Same order as Internal_RPC, but the call is addressed by the integer target, which is passed on
// without a range check.
void NetworkView_Internal_RPC_Target(MonoObject* view, MonoString* name, int target, MonoArray* args)
{
    NetworkView* networkView = ResolveWrapperAs<NetworkView>(view);
    const std::string text = ManagedStringToString(name);
    networkView->RPCToPlayer(text.c_str(), target, args);
}

MonoObject* NetworkView_get_observed(MonoObject* self)
{
    return ObjectToManaged(ResolveWrapperAs<NetworkView>(self)->GetObserved());
}

void NetworkView_set_observed(MonoObject* self, MonoObject* value)
{
    // Null and dead components observe nothing.
    Component* observed = dynamic_object_cast<Component>(ResolveManagedWrapperOrNull(value));
    // Only self can raise here. A value of another type has already become null in the cast, so it
    // clears the observed component.
    ResolveWrapperAs<NetworkView>(self)->SetObserved(observed);
}

int NetworkView_get_stateSynchronization(MonoObject* self)
{
    return ResolveWrapperAs<NetworkView>(self)->GetStateSynchronization();
}

void NetworkView_set_stateSynchronization(MonoObject* self, int value)
{
    ResolveWrapperAs<NetworkView>(self)->SetStateSynchronization(value);
}

// The ID is returned through the caller's storage, which stays unwritten if self fails to resolve.
void NetworkView_Internal_GetViewID(MonoObject* self, NetworkViewID* viewID)
{
    *viewID = ResolveWrapperAs<NetworkView>(self)->GetViewID();
}

void NetworkView_Internal_SetViewID(MonoObject* self, NetworkViewID viewID)
{
    ResolveWrapperAs<NetworkView>(self)->SetViewID(viewID);
}

int NetworkView_get_group(MonoObject* self)
{
    return (int)ResolveWrapperAs<NetworkView>(self)->GetGroup();
}

void NetworkView_set_group(MonoObject* self, int value)
{
    // The cast wraps negative groups: -1 arrives as 4294967295.
    ResolveWrapperAs<NetworkView>(self)->SetGroup((UInt32)value);
}

MonoObject* NetworkView_Find(NetworkViewID viewID)
{
    // A lookup without a network manager answers null instead of raising.
    NetworkManager* manager = GetNetworkManagerIfPresent();
    return manager != nullptr ? ObjectToManaged(manager->FindNetworkView(viewID)) : nullptr;
}
