/*
 * Carries GUI events into managed code and reports whether scripts used them. Each InputEvent is
 * copied into a fresh managed object, the managed entry point or OnGUI method works on that copy,
 * and the copy's type is read back afterwards: kUsed there becomes the answer true. The caller's
 * own event stays unchanged. The calls go through one thunk cache that belongs to the current
 * domain, and a missing manager, class or method makes a call do nothing or answer false.
 */
#include "Runtime/Mono/ScriptGUICalls.h"

#include <cstring>
#include <unordered_map>

#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
// Every dispatch calls these once per behaviour: unmanaged thunks, remade only when a domain
// reload hands out other methods.
typedef void (*EventThunk)(MonoObject* managedEvent, int skinMode, int instanceID, MonoException** exception);
typedef void (*EndThunk)(MonoBoolean layoutDone, MonoBoolean windowsNext, MonoException** exception);

// Kept per domain: a reloaded domain's methods may reuse the addresses of unloaded ones.
MonoDomain* gThunkDomain = nullptr;
std::unordered_map<MonoMethod*, void*> gThunks;

// Thunk has to match the method's managed parameters plus the trailing exception slot: the cache
// holds plain pointers, so the cast below checks nothing.
template <class Thunk> Thunk GetThunk(MonoMethod* method)
{
    if (method == nullptr)
        return nullptr;
    MonoDomain* domain = mono_domain_get();
    if (domain != gThunkDomain)
    {
        gThunks.clear();
        gThunkDomain = domain;
    }
    // A method not seen before gets a null slot here, and the reference lets the lines below fill
    // that same slot.
    void*& thunk = gThunks[method];
    if (thunk == nullptr)
        thunk = mono_method_get_unmanaged_thunk(method);
    return reinterpret_cast<Thunk>(thunk);
}

const CommonClassCache* CommonClasses()
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

void LogIfThrown(MonoException* exception)
{
    if (exception != nullptr)
        LogManagedException(reinterpret_cast<MonoObject*>(exception), nullptr);
}
} // namespace

ScriptGUIRegistry GetDefaultScriptGUIRegistry()
{
    ScriptGUIRegistry table;
    ZORVA_SCRIPT_GUI_REGISTRY(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(ScriptGUIRegistry)

MonoObject* NewManagedEvent(const InputEvent& event)
{
    const CommonClassCache* classes = CommonClasses();
    if (classes == nullptr || classes->event == nullptr)
        return nullptr;
    // The managed class declares the record's fields in the record's order: the copy lands
    // right after the object header.
    if (mono_class_instance_size(classes->event) < (int)(sizeof(MonoObject) + sizeof(InputEvent)))
        return nullptr;
    // Mono allocates the object without running a constructor, so the copied record is what sets
    // its fields.
    MonoObject* object = mono_object_new(mono_domain_get(), classes->event);
    if (object != nullptr)
        std::memcpy(reinterpret_cast<char*>(object) + sizeof(MonoObject), &event, sizeof(InputEvent));
    return object;
}

// Reads the bytes right after the object header, where NewManagedEvent puts the start of the
// record, so the type must stay the first field of InputEvent. A null event reads as kIgnore and
// thus never counts as used.
int GetManagedEventType(MonoObject* managedEvent)
{
    if (managedEvent == nullptr)
        return InputEvent::kIgnore;
    SInt32 type;
    std::memcpy(&type, reinterpret_cast<const char*>(managedEvent) + sizeof(MonoObject), sizeof(type));
    return type;
}

void CallManagedBeginGUI(MonoObject* managedEvent, int skinMode, SInt32 instanceID)
{
    const CommonClassCache* classes = CommonClasses();
    EventThunk thunk = classes != nullptr ? GetThunk<EventThunk>(classes->beginGUI) : nullptr;
    if (thunk == nullptr)
        return;
    MonoException* exception = nullptr;
    thunk(managedEvent, skinMode, instanceID, &exception);
    LogIfThrown(exception);
}

void CallManagedEndGUI(bool layoutDone, bool windowsNext)
{
    const CommonClassCache* classes = CommonClasses();
    EndThunk thunk = classes != nullptr ? GetThunk<EndThunk>(classes->endGUI) : nullptr;
    if (thunk == nullptr)
        return;
    MonoException* exception = nullptr;
    thunk(layoutDone ? 1 : 0, windowsNext ? 1 : 0, &exception);
    LogIfThrown(exception);
}

bool CallManagedBeginWindows(const InputEvent& event)
{
    const CommonClassCache* classes = CommonClasses();
    EventThunk thunk = classes != nullptr ? GetThunk<EventThunk>(classes->beginWindows) : nullptr;
    if (thunk == nullptr)
        return false;
    MonoObject* copy = NewManagedEvent(event);
    if (copy == nullptr)
        return false;
    MonoException* exception = nullptr;
    thunk(copy, 0, 0, &exception);
    LogIfThrown(exception);
    // Read even after an exception: an event marked used before the throw still counts as used.
    return GetManagedEventType(copy) == InputEvent::kUsed;
}

bool MonoBehaviour::DoGUI(const InputEvent& event, bool windowsNext)
{
    MonoMethod* onGUI = GetMethod(kSlotOnGUI);
    MonoObject* instance = GetInstance();
    if (instance == nullptr || onGUI == nullptr)
        return false;
    // Made before the begin call, so a failed copy leaves no begin without its end.
    MonoObject* copy = NewManagedEvent(event);
    if (copy == nullptr)
        return false;
    CallManagedBeginGUI(copy, 0, GetInstanceID());
    // OnGUI runs once per event and behaviour: through a thunk made once per method.
    CallInstanceMethodThunk(GetThunk<InstanceMethodThunk>(onGUI), instance, this);
    // From here on only the local copy and the argument are needed, not the behaviour, which its
    // own OnGUI may have destroyed.
    CallManagedEndGUI(true, windowsNext);
    return GetManagedEventType(copy) == InputEvent::kUsed;
}
