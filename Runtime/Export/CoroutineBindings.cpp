// Handlers of the coroutine calls of script behaviours, and the release of the managed
// Coroutine object. Declarations and registration are generated from
// Runtime/Export/InternalCalls.txt.
//
// The behaviour is resolved (which may raise into the script) before any object with a
// destructor exists in the handler's frame.
#include <string>

#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoUtility.h"

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    MonoBehaviour* behaviour = ResolveWrapperAs<MonoBehaviour>(self);
    const std::string name = ManagedStringToString(methodName);
    return behaviour->StartCoroutineManaged(name.c_str(), value);
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    return ResolveWrapperAs<MonoBehaviour>(self)->StartCoroutineFromEnumerator(routine);
}

void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour* behaviour = ResolveWrapperAs<MonoBehaviour>(self);
    const std::string name = ManagedStringToString(methodName);
    behaviour->StopCoroutine(name.c_str());
}

void MonoBehaviour_StopAllCoroutines(MonoObject* self)
{
    ResolveWrapperAs<MonoBehaviour>(self)->StopAllCoroutines();
}

// Called by the object's finaliser, on the runtime's finaliser thread.
void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    if (self == nullptr)
        return;
    ManagedCoroutine* coroutine = reinterpret_cast<ManagedCoroutine*>(self);
    CoroutineRecord* record = coroutine->record;
    coroutine->record = nullptr;
    CoroutineRecord::ReleaseFromManaged(record);
}
