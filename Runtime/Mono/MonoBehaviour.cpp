/*
 * Binds an engine component to an instance of a managed script class and drives that instance's
 * methods. RebuildMonoInstance makes the binding and borrows the script's method tables,
 * DetachInstance drops it, and in between the frame passes, delayed calls and messages find their
 * methods by slot or by name. A zero m_InstanceHandle means unbound, a state in which the
 * per-frame and render callbacks do nothing. Script code may destroy the behaviour it runs on, so
 * functions that need members after such a call hold an ObjectWatch and stop once it is no longer
 * live. Awake comes before OnEnable, and Start before the first per-frame or render callback.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoComponentHooks.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptFields.h"
#include "Runtime/Mono/ScriptBehaviourPass.h"
#include "Runtime/Mono/ScriptCollisionHook.h"
#include "Runtime/Mono/ScriptGUICalls.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

IMPLEMENT_CLASS_HAS_INIT(MonoBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(MonoBehaviour)

namespace
{
// HandleScriptMessage compares the payload's type name with the same "P9Collision" text to build
// the managed argument, so the spellings have to agree.
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", MessageIdentifier::kSendToScripts, "P9Collision");
MessageIdentifier kOnCollisionExit("OnCollisionExit", MessageIdentifier::kSendToScripts, "P9Collision");
MessageIdentifier kOnCollisionStay("OnCollisionStay", MessageIdentifier::kSendToScripts, "P9Collision");
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", MessageIdentifier::kSendToScripts);

// A pending Awake or Start may run in any of these passes, the startup frame included; calls
// queued by Invoke use kInvokeMode, which leaves the startup frame out.
const int kAllPassesMode = DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate |
                           DelayedCallManager::kRunStartupFrame;
const int kInvokeMode = DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate;
// Far below kStartDelay, and both are negative: by due time a pending Awake comes ahead of a
// pending Start.
const float kAwakeDelay = -1000.0f;
const float kStartDelay = -10.0f;

// CallAwake tests m_DidAwake, the binding and the game object itself, so an entry that comes due
// after Awake has already run does nothing.
void DelayedAwake(Object* object, void*)
{
    if (MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(object))
        behaviour->CallAwake();
}

// If an Update or a render callback came first, m_DidStart is already set and this call finds
// nothing left to do.
void DelayedStart(Object* object, void*)
{
    if (MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(object))
        behaviour->CallStartIfNeeded();
}

// Invoke and InvokeRepeating: the user data is the method name, owned by the queue.
void DelayedInvoke(Object* object, void* userData)
{
    MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(object);
    // The instance may have been released between the Invoke and the moment the call falls due.
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
        return;
    // Only a method without parameters can be invoked by name; any other is passed over
    // without a word.
    MonoClass* klass = mono_object_get_class(behaviour->GetInstance());
    // The name is looked up when the call falls due, not when it was queued, so after a change of
    // script it finds the method of the class bound now.
    if (MonoMethod* method = FindInstanceMethodWithoutArguments(klass, static_cast<const char*>(userData)))
        InvokeMethodLoggingException(method, behaviour->GetInstance(), nullptr, behaviour);
}

// The name was made by strdup in InvokeDelayed, so it has to go back through free and not delete.
void FreeMethodName(void* userData)
{
    free(userData);
}

// Compares the text: each InvokeDelayed queues its own copy of the name, so comparing pointers
// would never find a match.
bool SameMethodName(void* userData, void* name)
{
    return strcmp(static_cast<const char*>(userData), static_cast<const char*>(name)) == 0;
}

} // namespace

void ReleaseBehavioursOfScript(MonoScript& script)
{
    // Instance IDs are collected instead of pointers, and each is looked up again in the loop, so
    // a behaviour that has gone in the meantime is skipped.
    std::vector<SInt32> behaviours;
    Object::FindAllDerivedObjects(ClassID_MonoBehaviour, &behaviours);
    for (SInt32 instanceID : behaviours)
    {
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(InstanceIDToObject(instanceID));
        // Compares the stored script IDs, which needs no lookup of the behaviour's script object.
        if (behaviour != nullptr && behaviour->GetScriptInstanceID() == script.GetInstanceID())
            behaviour->ReleaseMonoInstance();
    }
}

void MonoBehaviour::InitializeClass()
{
    // Registered once for the whole class; whether a given behaviour takes a message is decided
    // per object by CanHandleScriptMessage, from its method slots.
    GetMessageHandler().RegisterGeneralCallback(ClassID_MonoBehaviour, &MonoBehaviour::HandleScriptMessage,
                                                &MonoBehaviour::CanHandleScriptMessage);
}

// Starts unbound. A binding serial of 0 is one that IsReadyForPassCall and PreparePassCall reject,
// so no pass can match a behaviour before its first binding.
MonoBehaviour::MonoBehaviour()
    : m_Script(0), m_InstanceHandle(0), m_Class(nullptr), m_Methods(nullptr), m_MethodMap(nullptr),
      m_UpdateThunk(nullptr), m_FixedUpdateThunk(nullptr), m_LateUpdateThunk(nullptr), m_PassCallHandles{0, 0, 0},
      m_BindingSerial(0), m_DidAwake(false),
      m_DidStart(false), m_FirstCoroutine(nullptr), m_LastCoroutine(nullptr)
{
}

// The order matters: OnDestroy needs the binding whole, so the instance is detached last. When the
// runtime is down the zeroed handle makes FindMethod return null, and OnDestroy is not attempted.
MonoBehaviour::~MonoBehaviour()
{
    // Passes stop trusting their held member pointers before OnDestroy runs script code.
    NoteBehaviourDestroyed();
    // After the runtime's clean-up the handles are gone with it: a behaviour destroyed
    // then (at quit) only forgets its binding.
    if (!IsMonoRuntimeStarted())
        m_InstanceHandle = 0;
    // A behaviour that was awoken hears of its end once, after OnDisable.
    if (m_DidAwake)
        if (MonoMethod* onDestroy = FindMethod("OnDestroy"))
            InvokeMethodLoggingException(onDestroy, GetInstance(), nullptr, this);
    // Destroyed by its own Awake or OnEnable while it joined its managers.
    if (m_Joining)
        LeaveManagerLists();
    // Records and queued resumptions point at this behaviour (OnDestroy may even have
    // started a coroutine): they go before it does.
    StopAllCoroutines();
    DetachInstance();
}

// The engine fields, then the fields of the managed instance. Readers and remapping bind the
// script first, so the fields land in an instance of the class that was read.
template <class TransferFunction> void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    // On reading, m_Script still holds the old ID after this call; SetScript below needs both the
    // old and the new one to tell whether to rebind.
    const SInt32 scriptID = TransferEngineFields(transfer);
    if constexpr (TransferFunction::IsReading())
    {
        // What a zeroed block of a data file reads as: nothing of it could ever run. Only the
        // persistent manager turns every stored reference into an instance ID; without it a
        // reference it cannot translate reads as none too.
        if ((transfer.GetFlags() & kReadWriteFromSerializedFile) != 0 && GetPersistentManagerPtr() != nullptr &&
            scriptID == 0 && GetGameObjectInstanceID() == 0)
            transfer.GetCursor().ReportCorruption("[A behaviour record reads as nothing: no game object, no script]");
    }
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsRemapPPtrTransfer())
    {
        // The new instance's constructor may destroy the behaviour, or the game object it
        // names, which for a copy being made is still the original's: a reference the
        // constructor resolved goes back to the instance ID it was read as.
        const ObjectWatch self(*this);
        // Noted before SetScript, because only a reference that was unresolved then is put back
        // afterwards; one that was already resolved is left alone.
        const bool ownerResolved = m_GameObject.IsResolved();
        const SInt32 owner = m_GameObject.GetInstanceID();
        SetScript(scriptID, nullptr);
        if (!self.IsLive())
            return;
        if (!ownerResolved)
            m_GameObject.SetInstanceID(owner);
    }
    MonoObject* instance = GetInstance();
    MonoManager* manager = GetMonoManagerPtr();
    // With no bound instance, for example when the script is missing or has no class, the transfer
    // ends after the engine fields.
    if (instance == nullptr || manager == nullptr)
        return;
    ScriptFieldsTarget target = MakeScriptFieldsTarget(instance, m_Class, &manager->GetCommonClasses());
    TransferScriptFields(target, transfer);
}

// Returns the script reference as transferred; the behaviour's own stays as it is.
template <class TransferFunction> SInt32 MonoBehaviour::TransferEngineFields(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A local reference takes the transferred value. Reading straight into m_Script would make
    // SetScript see equal IDs and return without binding the new class.
    PPtr<MonoScript> script(m_Script, 0);
    transfer.Transfer(script, "m_Script", kStrongPPtrMask | kReferenceNoteMask);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
    return script.GetInstanceID();
}

// Looked up from the ID on each call, so no pointer to the script is kept; an ID that names
// another kind of object gives null.
MonoScript* MonoBehaviour::GetScript() const
{
    return dynamic_object_cast<MonoScript>(ResolveInstanceID(m_Script));
}

// The handle is strong but not pinned, so the object pointer is fetched afresh on each call and is
// not stored in a member.
MonoObject* MonoBehaviour::GetInstance() const
{
    return m_InstanceHandle != 0 ? mono_gchandle_get_target(m_InstanceHandle) : nullptr;
}

// A slot outside the cache reads the same as a method the script does not have. With 40 entries,
// slots -1 and 40 give null, and slot 39 gives its entry, which may itself be null; callers
// therefore test only the result.
MonoMethod* MonoBehaviour::GetMethod(int slot) const
{
    if (m_Methods == nullptr || slot < 0 || (size_t)slot >= m_Methods->size())
        return nullptr;
    return (*m_Methods)[(size_t)slot];
}

// Serves methods without a slot of their own, such as OnDestroy. Unlike GetMethod it also insists
// on a bound instance, which is what keeps the destructor from calling into a runtime that has
// shut down.
MonoMethod* MonoBehaviour::FindMethod(const char* name) const
{
    if (m_InstanceHandle == 0 || m_MethodMap == nullptr || name == nullptr)
        return nullptr;
    ScriptMethodMap::const_iterator found = m_MethodMap->find(std::string_view(name));
    return found != m_MethodMap->end() ? found->second : nullptr;
}

void MonoBehaviour::SetScript(SInt32 scriptInstanceID, MonoObject* existing)
{
    // With the same script ID, work is done only for an unbound behaviour that is handed an
    // existing instance. If it is bound already, or no instance is given, the call changes
    // nothing; a fresh behaviour that reads script ID 0 leaves here too.
    if (scriptInstanceID == m_Script && (m_InstanceHandle != 0 || existing == nullptr))
        return;
    m_Script = scriptInstanceID;
    // OnDisable, the constructor, Awake and OnEnable may destroy the behaviour.
    const ObjectWatch self(*this);
    // Must come before the rebuild: UnregisterFromManagers finds OnDisable and the pending Start
    // through the old script's method cache, which is still bound here.
    if (IsRegistered())
        UnregisterFromManagers();
    if (!self.IsLive())
        return;
    RebuildMonoInstance(existing);
    if (!self.IsLive())
        return;
    // Asked again rather than remembered, since the script code run in between may have changed
    // the registration.
    if (IsRegistered())
        RegisterWithManagers();
    if (self.IsLive())
        SetDirty();
}

// Scripts holding the old instance see a destroyed object from now on.
void MonoBehaviour::DetachInstance()
{
    NoteSceneStateChanged();
    // Once the runtime has shut down its handles are invalid. Zeroing this one makes GetInstance
    // return null and skips both kinds of mono_gchandle_free below.
    if (!IsMonoRuntimeStarted())
        m_InstanceHandle = 0;
    if (MonoObject* instance = GetInstance())
    {
        ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(instance);
        fields->instanceID = 0;
        fields->cachedPtr = nullptr;
    }
    for (UInt32& handle : m_PassCallHandles)
    {
        // UINT32_MAX marks a delegate that could not be made and is not a handle to free. The test
        // of m_InstanceHandle stands for a runtime that is still up, so this loop has to run
        // before that handle is cleared.
        if (handle != 0 && handle != UINT32_MAX && m_InstanceHandle != 0)
            mono_gchandle_free(handle);
        handle = 0;
    }
    if (m_InstanceHandle != 0)
        mono_gchandle_free(m_InstanceHandle);
    m_InstanceHandle = 0;
    m_Class = nullptr;
    // Both tables belong to the MonoScript, so the pointers are dropped and nothing is deleted.
    m_Methods = nullptr;
    m_MethodMap = nullptr;
    m_UpdateThunk = m_FixedUpdateThunk = m_LateUpdateThunk = nullptr;
}

// Replaces the current binding with one for m_Script. An instance passed in is adopted as it is;
// with null a new one is allocated and constructed. On each early return the behaviour is left
// cleanly unbound, because the old instance was detached first.
void MonoBehaviour::RebuildMonoInstance(MonoObject* existing)
{
    DetachInstance();
    StopAllCoroutines();
    MonoScript* script = GetScript();
    if (script == nullptr || script->GetClass() == nullptr)
        return;
    MonoClass* klass = script->GetClass();
    MonoObject* instance = existing;
    if (instance == nullptr)
    {
        // mono_object_new only allocates zeroed memory and runs no constructor;
        // InvokeDefaultConstructor does that at the end, when the binding is complete.
        instance = mono_object_new(mono_domain_get(), klass);
        if (instance == nullptr)
            return;
    }
    // The wrapper fields are filled before the constructor runs, so the constructor
    // already sees a live object.
    ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(instance);
    fields->instanceID = GetInstanceID();
    fields->cachedPtr = this;
    // This strong handle keeps the managed object from being collected while only the engine
    // refers to it.
    m_InstanceHandle = mono_gchandle_new(instance, false);
    NoteSceneStateChanged();
    static UInt32 s_BindingSerials = 0;
    // Gives each binding a number of its own and steps over 0, which stands for no binding. When
    // the counter is at 4294967295 the first increment wraps to 0, so the second one runs and the
    // serial becomes 1.
    m_BindingSerial = ++s_BindingSerials != 0 ? s_BindingSerials : ++s_BindingSerials;
    m_Class = klass;
    // Borrowed from the script, not copied: they must be let go through DetachInstance before the
    // script's tables go away, which is what ReleaseBehavioursOfScript brings about.
    m_Methods = &script->GetMethodCache();
    m_MethodMap = &script->GetMethodMap();
    // The three methods called every frame get thunks, fetched once per binding; the other slots
    // are invoked through their MonoMethod.
    m_UpdateThunk = GetInstanceMethodThunk(GetMethod(kSlotUpdate));
    m_FixedUpdateThunk = GetInstanceMethodThunk(GetMethod(kSlotFixedUpdate));
    m_LateUpdateThunk = GetInstanceMethodThunk(GetMethod(kSlotLateUpdate));
    if (existing == nullptr)
    {
        // The constructor may destroy the behaviour (its callers look again): an exception it
        // throws afterwards is logged without it.
        const ObjectWatch self(*this);
        MonoException* exception = nullptr;
        InvokeDefaultConstructor(instance, &exception);
        if (exception != nullptr)
            LogManagedException(reinterpret_cast<MonoObject*>(exception), self.Get(), "");
    }
}

// Drops the instance without making a new one. m_Script and the places in the managers' lists
// stay; CallPerFrame and PreparePassCall skip the behaviour while the handle is 0.
void MonoBehaviour::ReleaseMonoInstance()
{
    // The enumerators belong to the script's assembly, which is going away too.
    StopAllCoroutines();
    if (m_InstanceHandle != 0)
        DetachInstance();
}

void MonoBehaviour::LogScriptException(MonoObject* exception)
{
    LogManagedException(exception, this, "");
}

// Accepts a null method, so callers can pass the result of GetMethod straight in. The game object
// is tested at the moment of the call, because script code run just before may have deactivated
// it.
void MonoBehaviour::CallMethodIfActive(MonoMethod* method)
{
    GameObject* gameObject = GetGameObject();
    if (method == nullptr || gameObject == nullptr || !gameObject->IsActive())
        return;
    InvokeMethodLoggingException(method, GetInstance(), nullptr, this);
}

void MonoBehaviour::CallAwake()
{
    if (m_DidAwake || m_InstanceHandle == 0)
        return;
    GameObject* gameObject = GetGameObject();
    // Leaves m_DidAwake false, so that a later activation can still run Awake.
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    // Set before the call, so that an Awake which leads back here does not run twice. It is also
    // set when the script has no Awake, since OnDisable and OnDestroy are called only for a
    // behaviour that has been awoken.
    m_DidAwake = true;
    CallMethodIfActive(GetMethod(kSlotAwake));
}

// Returns whether the behaviour is still alive, not whether Start ran; callers must not touch
// members after a false.
bool MonoBehaviour::CallStartIfNeeded()
{
    if (m_DidStart)
        return true;
    // Set before any script code runs, so a callback triggered from inside Start does not start
    // the behaviour a second time.
    m_DidStart = true;
    NoteSceneStateChanged();
    const ObjectWatch self(*this);
    if (MonoMethod* main = GetMethod(kSlotMainCoroutine))
        InvokeMethodOrCoroutine(main, nullptr);
    if (!self.IsLive())
        return false;
    // Looked up only after the main method has returned, so it comes from whatever binding that
    // method left behind.
    if (MonoMethod* start = GetMethod(kSlotStartCoroutine))
        InvokeMethodOrCoroutine(start, nullptr);
    return self.IsLive();
}

MonoObject* MonoBehaviour::InvokeMethodOrCoroutine(MonoMethod* method, MonoObject* argument,
                                                   CoroutineRecord** started)
{
    // Cleared first, so the caller reads null on every path that creates no coroutine.
    if (started != nullptr)
        *started = nullptr;
    MonoObject* instance = GetInstance();
    if (method == nullptr || instance == nullptr)
        return nullptr;
    const ObjectWatch self(*this);
    MonoObject* result = CallMethodWithOptionalArgument(m_Class, instance, method, argument, this);
    // A non-null result is offered to TryCreateCoroutine, but only while the behaviour lives,
    // because the record would belong to it. The result itself is returned either way.
    if (result != nullptr && self.IsLive())
    {
        CoroutineRecord* record = TryCreateCoroutine(method, result);
        if (started != nullptr)
            *started = record;
    }
    return result;
}

void MonoBehaviour::CallPerFrame(int slot, InstanceMethodThunk thunk)
{
    if (m_InstanceHandle == 0)
        return;
    // Start may have destroyed the behaviour, or destroyed or deactivated its game object.
    if (!CallStartIfNeeded() || thunk == nullptr)
        return;
    GameObject* gameObject = GetGameObject();
    // Fetched only after Start has run, which may have released the instance; the slot is asked
    // again for the same reason.
    MonoObject* instance = GetInstance();
    if (gameObject == nullptr || !gameObject->IsActive() || instance == nullptr || GetMethod(slot) == nullptr)
        return;
    CallInstanceMethodThunk(thunk, instance, this);
}

namespace
{
// Indexed by pass kind: 0 is Update, 1 FixedUpdate, 2 LateUpdate. m_PassCallHandles and the local
// thunk arrays below use the same order, so a change here has to be made in all of them.
const int kPassSlots[3] = {kSlotUpdate, kSlotFixedUpdate, kSlotLateUpdate};
} // namespace

MonoObject* MonoBehaviour::GetPassCallDelegate(int kind)
{
    if (kind < 0 || kind > 2 || m_InstanceHandle == 0)
        return nullptr;
    // The handle has three states: 0 for not tried yet, UINT32_MAX for tried without success, and
    // anything else for a delegate kept alive until DetachInstance frees it. The delegate is thus
    // made on the first request and reused for the rest of the binding.
    UInt32& handle = m_PassCallHandles[kind];
    if (handle == 0)
    {
        MonoObject* made = MakeParameterlessCallDelegate(GetInstance(), GetMethod(kPassSlots[kind]), m_Class);
        // A method that no delegate can stand for keeps the engine's own call: marked so that
        // it is not tried again for this binding.
        handle = made != nullptr ? mono_gchandle_new(made, false) : UINT32_MAX;
    }
    return handle != UINT32_MAX ? mono_gchandle_get_target(handle) : nullptr;
}

// Only tests: unlike PreparePassCall it neither starts the behaviour nor calls its method, and it
// answers false until Start has run. The kind indexes arrays unchecked here and must be 0 to 2.
// The serial has to match because a delegate taken under an earlier binding would call the old
// instance.
bool MonoBehaviour::IsReadyForPassCall(int kind, UInt32 bindingSerial) const
{
    const InstanceMethodThunk thunks[3] = {m_UpdateThunk, m_FixedUpdateThunk, m_LateUpdateThunk};
    GameObject* gameObject = m_DidStart && m_InstanceHandle != 0 ? GetGameObject() : nullptr;
    return gameObject != nullptr && gameObject->IsActive() && thunks[kind] != nullptr &&
           GetMethod(kPassSlots[kind]) != nullptr && bindingSerial != 0 && bindingSerial == m_BindingSerial &&
           m_PassCallHandles[kind] != 0 && m_PassCallHandles[kind] != UINT32_MAX;
}

// True means the call is due and is left to the caller, who holds a delegate for this binding.
// False means nothing is left to do: either no call is due or it was made here through the thunk.
bool MonoBehaviour::PreparePassCall(int kind, UInt32 bindingSerial)
{
    // The same steps as CallPerFrame, up to the call itself.
    if (m_InstanceHandle == 0)
        return false;
    // Start may have destroyed the behaviour itself.
    if (!CallStartIfNeeded())
        return false;
    // Read after Start, so that the thunks belong to the binding that is current now.
    const InstanceMethodThunk thunks[3] = {m_UpdateThunk, m_FixedUpdateThunk, m_LateUpdateThunk};
    const InstanceMethodThunk thunk = thunks[kind];
    if (thunk == nullptr)
        return false;
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActive() || m_InstanceHandle == 0 ||
        GetMethod(kPassSlots[kind]) == nullptr)
        return false;
    // If a pass holds serial 7 and Start rebinds the behaviour under serial 8, the pass's delegate
    // is stale; the test fails and the current thunk is called below instead.
    if (bindingSerial != 0 && bindingSerial == m_BindingSerial && m_PassCallHandles[kind] != 0 &&
        m_PassCallHandles[kind] != UINT32_MAX)
        return true;
    CallInstanceMethodThunk(thunk, GetInstance(), this);
    return false;
}

void MonoBehaviour::OnPreRender()
{
    // Rendering may reach a behaviour before any update pass does, so Start is run from here too
    // when it is still due.
    if (m_InstanceHandle == 0 || !CallStartIfNeeded())
        return;
    CallMethodIfActive(GetMethod(kSlotPreRender));
}

void MonoBehaviour::OnPostRender()
{
    if (m_InstanceHandle == 0 || !CallStartIfNeeded())
        return;
    CallMethodIfActive(GetMethod(kSlotPostRender));
}

// Update, FixedUpdate and LateUpdate differ only in the slot and thunk they pass on; these have to
// name the same method.
void MonoBehaviour::Update()
{
    CallPerFrame(kSlotUpdate, m_UpdateThunk);
}

void MonoBehaviour::FixedUpdate()
{
    CallPerFrame(kSlotFixedUpdate, m_FixedUpdateThunk);
}

void MonoBehaviour::LateUpdate()
{
    CallPerFrame(kSlotLateUpdate, m_LateUpdateThunk);
}

bool MonoBehaviour::NeedsManagers() const
{
    // While unbound there are no slots to go by, so the answer is yes.
    if (m_InstanceHandle == 0)
        return true;
    // Awake, OnEnable, OnDisable and the message slots are missing here on purpose of the test: a
    // script that has only those joins no per-frame, render or GUI list, and the answer for it is
    // false.
    static const int kSlots[] = {kSlotUpdate,     kSlotFixedUpdate,    kSlotLateUpdate,    kSlotRenderObject,
                                 kSlotPreRender,  kSlotPostRender,     kSlotRenderImage,   kSlotStartCoroutine,
                                 kSlotMainCoroutine, kSlotOnGUI};
    for (int slot : kSlots)
        if (GetMethod(slot) != nullptr)
            return true;
    return false;
}

namespace
{
// Once per queue the method's RenderBeforeQueues attribute lists (none for an empty or null
// list); at 2501, after the opaque geometry, without the attribute.
void AddRenderObjectQueues(MonoBehaviour& behaviour, const ScriptRenderRegistry& render, MonoMethod* method)
{
    const int kAfterOpaqueQueue = 2501;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* attributeClass = manager != nullptr ? manager->GetCommonClasses().renderBeforeQueues : nullptr;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(method);
    MonoObject* attribute = attributes != nullptr && attributeClass != nullptr &&
                                    mono_custom_attrs_has_attr(attributes, attributeClass)
                                ? mono_custom_attrs_get_attr(attributes, attributeClass)
                                : nullptr;
    // Only the attribute info is freed; the attribute is a managed object of its own and is still
    // read below.
    if (attributes != nullptr)
        mono_custom_attrs_free(attributes);
    if (attribute == nullptr)
    {
        render.addRenderObject(behaviour, kAfterOpaqueQueue);
        return;
    }
    void* iterator = nullptr;
    // Takes the first field of the attribute class, whatever its name, so the queue array has to
    // stay the first field declared there.
    MonoClassField* field = mono_class_get_fields(attributeClass, &iterator);
    MonoArray* queues = nullptr;
    if (field != nullptr)
        mono_field_get_value(attribute, field, &queues);
    const int count = GetManagedArrayLengthOrZero(queues);
    // Elements are read as int, so the field must be an int array. A list of 1000 and 3000
    // registers the behaviour twice, once for each queue.
    for (int i = 0; i < count; i++)
        render.addRenderObject(behaviour, mono_array_get(queues, int, i));
}
} // namespace

void MonoBehaviour::RegisterWithManagers()
{
    if (m_InstanceHandle == 0)
        return;
    DelayedCallManager* delayed = GetDelayedCallManager();
    // Lets a script without any per-frame method get its Start. If another callback runs Start
    // first, the queued call later finds m_DidStart set.
    if (delayed != nullptr && (GetMethod(kSlotStartCoroutine) != nullptr || GetMethod(kSlotMainCoroutine) != nullptr))
        delayed->ScheduleCall(&DelayedStart, GetInstanceID(), kStartDelay, nullptr, 0.0f, nullptr, kAllPassesMode);
    if (GetMethod(kSlotUpdate) != nullptr)
        if (BaseBehaviourManager* manager = GetBehaviourManager())
            manager->QueueAddBehaviour(GetInstanceID());
    if (GetMethod(kSlotFixedUpdate) != nullptr)
        if (BaseBehaviourManager* manager = GetFixedBehaviourManager())
            manager->QueueAddBehaviour(GetInstanceID());
    if (GetMethod(kSlotLateUpdate) != nullptr)
        if (BaseBehaviourManager* manager = GetLateBehaviourManager())
            manager->QueueAddBehaviour(GetInstanceID());
    if (MonoMethod* renderObject = GetMethod(kSlotRenderObject))
        AddRenderObjectQueues(*this, GetScriptRenderRegistry(), renderObject);
    if (MonoMethod* onEnable = GetMethod(kSlotOnEnable))
    {
        // Awake and OnEnable may destroy the behaviour (its caller looks again too), which is
        // not registered yet, so nothing deactivates it: its destructor leaves the lists it
        // joined above.
        const ObjectWatch self(*this);
        // Saved and restored because OnEnable can lead to a nested registration, whose end must
        // not clear the mark while the outer one is still running. On the early returns the member
        // is left alone, as the object is gone.
        const bool joiningAlready = m_Joining;
        m_Joining = true;
        // Awake has to precede OnEnable; if it ran earlier this call does nothing.
        CallAwake();
        if (!self.IsLive())
            return;
        CallMethodIfActive(onEnable);
        if (!self.IsLive())
            return;
        m_Joining = joiningAlready;
    }
    // OnEnable may have destroyed the behaviour's instance.
    if (GetMethod(kSlotRenderImage) != nullptr)
        GetScriptRenderRegistry().addImageFilter(*this);
    if (GetMethod(kSlotOnGUI) != nullptr)
        GetScriptGUIRegistry().addGUIScript(GetInstanceID());
}

void MonoBehaviour::LeaveManagerLists()
{
    // All three managers are asked, whatever the method slots say: the instance may be detached by
    // now, and the slots could no longer tell which lists were joined.
    BaseBehaviourManager* managers[] = {GetBehaviourManager(), GetFixedBehaviourManager(), GetLateBehaviourManager()};
    for (BaseBehaviourManager* manager : managers)
        if (manager != nullptr)
            manager->QueueRemoveBehaviour(GetInstanceID());
    // Out of the draw queues and the filter list whether or not the instance is still bound:
    // only a behaviour that joined them is found there.
    GetScriptRenderRegistry().removeRenderObject(*this);
    GetScriptRenderRegistry().removeImageFilter(*this);
    GetScriptGUIRegistry().removeGUIScript(GetInstanceID());
}

void MonoBehaviour::UnregisterFromManagers()
{
    // Done before the test for a binding, so that a behaviour whose instance was released still
    // leaves the lists.
    LeaveManagerLists();
    if (m_InstanceHandle == 0)
        return;
    // OnDisable goes only to a behaviour that has been awoken. It is invoked directly and not
    // through CallMethodIfActive, so an inactive game object does not suppress it.
    if (MonoMethod* onDisable = GetMethod(kSlotOnDisable))
        if (m_DidAwake)
        {
            // OnDisable may destroy the behaviour (its caller looks again too).
            const ObjectWatch self(*this);
            InvokeMethodLoggingException(onDisable, GetInstance(), nullptr, this);
            if (!self.IsLive())
                return;
        }
    if (GetMethod(kSlotStartCoroutine) != nullptr || GetMethod(kSlotMainCoroutine) != nullptr)
        if (DelayedCallManager* delayed = GetDelayedCallManager())
            delayed->CancelCalls(GetInstanceID(), &DelayedStart);
}

void MonoBehaviour::Activate()
{
    // OnEnable may destroy the behaviour.
    const ObjectWatch self(*this);
    Behaviour::Activate();
    // RegisterWithManagers calls Awake only for a script that has OnEnable; this covers the
    // others, and m_DidAwake prevents a second run.
    if (self.IsLive())
        CallAwake();
}

void MonoBehaviour::Deactivate(int mode)
{
    // Mode 1 leaves the coroutines alone here; in every other mode they are stopped before the
    // base class deactivates the behaviour.
    if (mode != 1)
        StopAllCoroutines();
    Behaviour::Deactivate(mode);
}

void MonoBehaviour::OnAfterLoad(int mode)
{
    // Awake and OnEnable may destroy the behaviour.
    const ObjectWatch self(*this);
    Behaviour::OnAfterLoad(mode);
    if (!self.IsLive())
        return;
    GameObject* gameObject = GetGameObject();
    // The mask is refreshed after loading, when the script is bound and its message methods are
    // known.
    if (gameObject != nullptr)
        gameObject->RefreshEventInterestMask();
    if (!m_DidAwake && m_InstanceHandle != 0)
    {
        if (gameObject != nullptr && gameObject->IsActive())
        {
            // On an active game object Awake is queued rather than called here, at kAwakeDelay, so
            // it precedes a queued Start by due time.
            if (DelayedCallManager* delayed = GetDelayedCallManager())
                delayed->ScheduleCall(&DelayedAwake, GetInstanceID(), kAwakeDelay, nullptr, 0.0f, nullptr,
                                      kAllPassesMode);
        }
        else if (MonoScript* script = GetScript())
        {
            const ScriptType type = script->GetScriptType();
            // A scriptable object has no game object to activate it, so its Awake runs right here.
            // A behaviour on an inactive game object reaches this branch too, fails the type test
            // and waits for Activate.
            if (type == kScriptTypeScriptableObject || type == kScriptTypeEditorScriptableObject)
            {
                m_DidAwake = true;
                if (MonoMethod* awake = GetMethod(kSlotAwake))
                    InvokeMethodLoggingException(awake, GetInstance(), nullptr, this);
            }
        }
    }
    if (mode == 0 && m_InstanceHandle != 0)
    {
        if (MonoMethod* validate = GetMethod(kSlotValidate))
        {
            MonoScript* script = GetScript();
            // A script of the behaviour type is validated only when it has a game object; a
            // scriptable object is validated without one.
            const bool behaviourWithoutOwner =
                script != nullptr && script->GetScriptType() == kScriptTypeBehaviour && GetGameObject() == nullptr;
            if (!behaviourWithoutOwner)
                InvokeMethodLoggingException(validate, GetInstance(), nullptr, this);
        }
    }
}

// A behaviour on a game object goes by the base class's name, and m_Name counts only without one.
// SetName makes the same choice, so the two have to change together.
const std::string& MonoBehaviour::GetName() const
{
    if (GetGameObject() != nullptr)
        return Behaviour::GetName();
    return m_Name;
}

void MonoBehaviour::SetName(const std::string& name)
{
    if (GetGameObject() != nullptr)
    {
        Behaviour::SetName(name);
        return;
    }
    m_Name = name;
    SetDirty();
}

int MonoBehaviour::GetSupportedMessages() const
{
    if (m_InstanceHandle == 0)
        return 0;
    // The bits add up: a script with OnCollisionEnter and OnCollisionStay gives 2 + 1 = 3, and
    // with OnWillRenderObject as well 19. Enter and Exit share one bit, so either alone sets it.
    int bits = 0;
    if (GetMethod(kScriptMessageSlotBase + kOnCollisionEnter.messageID) != nullptr ||
        GetMethod(kScriptMessageSlotBase + kOnCollisionExit.messageID) != nullptr)
        bits |= 2;
    if (GetMethod(kScriptMessageSlotBase + kOnCollisionStay.messageID) != nullptr)
        bits |= 1;
    if (GetMethod(kScriptMessageSlotBase + kOnWillRenderObject.messageID) != nullptr)
        bits |= 16;
    return bits;
}

void MonoBehaviour::InvokeDelayed(const std::string& methodName, float delay, float repeatRate)
{
    DelayedCallManager* delayed = GetDelayedCallManager();
    if (delayed == nullptr)
        return;
    // The queue outlives the caller's string, so it gets a copy of its own. The copy is made only
    // once a manager is known to exist, as otherwise nobody would free it.
    char* name = strdup(methodName.c_str());
    if (name == nullptr)
        return;
    delayed->ScheduleCall(&DelayedInvoke, GetInstanceID(), delay, name, repeatRate, &FreeMethodName, kInvokeMode);
}

void MonoBehaviour::CancelInvoke(const std::string& methodName)
{
    // The callback pointer limits this to calls made by Invoke, and SameMethodName narrows them to
    // this name. The const_cast only fits the void* parameter; the comparison does not write to
    // the text.
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCalls(GetInstanceID(), &DelayedInvoke, &SameMethodName, const_cast<char*>(methodName.c_str()));
}

void MonoBehaviour::CancelAllInvokes()
{
    if (DelayedCallManager* delayed = GetDelayedCallManager())
        delayed->CancelCalls(GetInstanceID(), &DelayedInvoke);
}

// Matches by callback and name exactly as CancelInvoke does, so it reports the calls that
// CancelInvoke would remove; without a manager the answer is false.
bool MonoBehaviour::IsInvoking(const std::string& methodName) const
{
    DelayedCallManager* delayed = GetDelayedCallManager();
    return delayed != nullptr &&
           delayed->IsCallQueued(GetInstanceID(), &DelayedInvoke, &SameMethodName, const_cast<char*>(methodName.c_str()));
}

bool MonoBehaviour::IsInvokingAny() const
{
    DelayedCallManager* delayed = GetDelayedCallManager();
    return delayed != nullptr && delayed->IsCallQueued(GetInstanceID(), &DelayedInvoke);
}

bool MonoBehaviour::CanHandleScriptMessage(Object* receiver, int messageID, MessagePayload*)
{
    // The cast needs no check, because the callbacks were registered for this class in
    // InitializeClass.
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
    // The message ID is an offset into the method cache: message 5 is looked up at
    // kScriptMessageSlotBase + 5.
    return behaviour->m_InstanceHandle != 0 && behaviour->GetMethod(kScriptMessageSlotBase + messageID) != nullptr;
}

void MonoBehaviour::HandleScriptMessage(Object* receiver, int messageID, MessagePayload* payload)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
    MonoMethod* method = behaviour->GetMethod(kScriptMessageSlotBase + messageID);
    MonoObject* instance = behaviour->GetInstance();
    if (method == nullptr || instance == nullptr)
        return;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return;
    // The method may destroy the behaviour: a coroutine it returns then has nothing to run on.
    const ObjectWatch self(*behaviour);
    // A method that declares no parameter may still receive a message that carries a payload; the
    // payload is then dropped.
    if (mono_signature_get_param_count(signature) == 0 || payload == nullptr)
    {
        if (MonoObject* result = InvokeMethodLoggingException(method, instance, nullptr, behaviour))
            if (self.IsLive())
                behaviour->TryCreateCoroutine(method, result);
        return;
    }
    void* iterator = nullptr;
    MonoType* parameterType = mono_signature_get_params(signature, &iterator);
    const int element = parameterType != nullptr ? mono_type_get_type(parameterType) : 0;
    void* arguments[1] = {nullptr};
    const char* typeName = payload->typeName != nullptr ? payload->typeName : "";
    if ((element >= MONO_TYPE_BOOLEAN && element <= MONO_TYPE_R8) ||
        strcmp(typeName, MessageParameterTypeName<int>()) == 0)
    {
        // The runtime's invoke takes value types by address and references as the object pointer
        // itself, hence the address here and plain pointers in the branches below.
        arguments[0] = &payload->data;
    }
    else if (strcmp(typeName, "MonoObjectPtr") == 0)
    {
        MonoObject* object = reinterpret_cast<MonoObject*>(payload->data);
        MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
        // A null object passes and reaches the method as null. An object of an unrelated class,
        // say a string sent to a method that takes a component, is logged and the method is not
        // called. The last argument leaves interfaces out of the test.
        if (object != nullptr && !mono_class_is_subclass_of(mono_object_get_class(object), parameterClass, false))
        {
            const std::string message = FormatToString(
                "%s couldn't be called because the expected parameter %s doesn't match %s.", mono_method_get_name(method),
                mono_class_get_name(mono_object_get_class(object)), mono_class_get_name(parameterClass));
            ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoBehaviour", 1264, kLogError, behaviour);
            return;
        }
        arguments[0] = object;
    }
    else if (strcmp(typeName, "P9Collision") == 0)
    {
        // The managed collision is built only here, once a script method is known to want it; if
        // none comes back the method is not called.
        arguments[0] = GetScriptCollisionCalls().collisionToManaged(reinterpret_cast<void*>(payload->data));
        if (arguments[0] == nullptr)
            return;
    }
    else
    {
        // Any other type name is taken to mean an Object pointer, so a new kind of payload needs a
        // branch of its own above this one.
        arguments[0] = ObjectToManaged(reinterpret_cast<Object*>(payload->data));
    }
    if (MonoObject* result = InvokeMethodLoggingException(method, instance, arguments, behaviour))
        if (self.IsLive())
            behaviour->TryCreateCoroutine(method, result);
}

ScriptCollisionCalls GetDefaultScriptCollisionCalls()
{
    ScriptCollisionCalls table;
    // The entries come from one macro list, so an entry added to that list gets its default here
    // as well.
    ZORVA_SCRIPT_COLLISION_CALLS(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(ScriptCollisionCalls)
