#include "Runtime/Export/BindingFrame.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptBehaviourPass.h"

Object* ResolveManagedWrapper(MonoObject* wrapper)
{
    // ManagedToObject confirms the cached pointer through the instance-ID map, so the
    // pointer of a destroyed object is never followed.
    Object* object = ManagedToObject(wrapper);
    if (object == nullptr)
        RaiseNullException();
    return object;
}

Object* ResolveManagedWrapperOrNull(MonoObject* wrapper)
{
    return ManagedToObject(wrapper);
}

SInt32 GetWrapperInstanceIDOrZero(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

void RaiseNullExceptionForBinding()
{
    RaiseNullException();
}

bool IsObjectOfClass(Object* object, int classID)
{
    return object != nullptr && object->IsDerivedFrom(classID);
}

// The behaviour passes' managed walk asks, member by member, whether to make the call.
int BehaviourPass_Internal_PrepareCall(int run, int index)
{
    return PrepareBehaviourPassCall(run, index);
}

const CommonClassCache* CommonClassesOrNull()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}
