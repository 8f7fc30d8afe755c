#pragma once
// The component that attaches one game script to a game object: it binds the script's
// managed instance, gives the script its lifecycle calls (Awake, OnEnable, Start,
// OnDisable) and per-frame calls through the behaviour managers, and delivers engine
// messages to the script's methods of the same name.
#include <string>

#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"

struct InputEvent;

class MonoBehaviour : public Behaviour
{
    DECLARE_OBJECT_CLASS(MonoBehaviour, Behaviour, 114)
    DECLARE_OBJECT_SERIALIZE()
public:
    MonoBehaviour();
    ~MonoBehaviour() override;

    static void InitializeClass();
    static void CleanupClass() {}

    // Binds to a script (instance ID of a MonoScript, 0 for none); an existing managed
    // object becomes the instance instead of a new one. Nothing when the script is the same.
    void SetScript(SInt32 scriptInstanceID, MonoObject* existing = nullptr);
    SInt32 GetScriptInstanceID() const { return m_Script; }
    MonoScript* GetScript() const;
    // Drops the instance (scripts holding it then see a destroyed object) and binds a new
    // one for the current script.
    void RebuildMonoInstance(MonoObject* existing);
    // Forgets the instance without touching managers; the script is going away.
    void ReleaseMonoInstance();

    // The managed script object, or null.
    MonoObject* GetInstance() const;
    MonoClass* GetClass() const { return m_Class; }
    MonoMethod* GetMethod(int slot) const;
    // By exact name; null without an instance or such a method.
    MonoMethod* FindMethod(const char* name) const;

    // Each of these may run a script that destroys the behaviour: the caller looks at it
    // again (ObjectWatch) before touching it after the call.
    void CallAwake();
    // False when Start destroyed the behaviour.
    bool CallStartIfNeeded();
    void CallMethodIfActive(MonoMethod* method);
    // Calls a method with no argument or one (converted to the parameter when it can be).
    // A result that is a coroutine starts running (not when the method destroyed the
    // behaviour); started names its record when it is still running after its first step.
    MonoObject* InvokeMethodOrCoroutine(MonoMethod* method, MonoObject* argument,
                                        CoroutineRecord** started = nullptr);
    void LogScriptException(MonoObject* exception);

    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }

    // Delayed invocations by method name (Invoke, InvokeRepeating).
    void InvokeDelayed(const std::string& methodName, float delay, float repeatRate);
    void CancelInvoke(const std::string& methodName);
    void CancelAllInvokes();
    bool IsInvoking(const std::string& methodName) const;
    bool IsInvokingAny() const;
    // ---- Coroutines ----
    // The record of a coroutine still running after its first step, else null; null too
    // when the method does not return an IEnumerator.
    CoroutineRecord* TryCreateCoroutine(MonoMethod* method, MonoObject* returned);
    CoroutineRecord* StartCoroutine(const char* methodName, MonoObject* argument);
    // The same, as a managed Coroutine object (null when nothing runs).
    MonoObject* StartCoroutineManaged(const char* methodName, MonoObject* argument);
    MonoObject* StartCoroutineFromEnumerator(MonoObject* enumerator);
    // Stops the coroutines started from a method of that name that wait in the delayed-call
    // queue; those started from an enumerator object are spared.
    void StopCoroutine(const char* methodName);
    void StopAllCoroutines();
    size_t GetActiveCoroutineCount() const;
    static void CoroutineStep(CoroutineRecord* record);
    // The delayed-call callback that resumes a coroutine; user data is the record.
    static void ContinueCoroutine(Object* object, void* userData);
    void RemoveActiveCoroutine(CoroutineRecord* record);

    void OnAfterLoad(int mode) override;
    // The stored layout follows the script's fields: every behaviour has a type tree of its own.
    bool NeedsInstanceTypeTree() const override { return true; }
    const std::string& GetName() const override;
    void SetName(const std::string& name) override;
    int GetEventInterest() override { return GetSupportedMessages(); }
    int GetSupportedMessages() const;
    void Activate() override;
    void Deactivate(int mode) override;

    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    bool NeedsManagers() const override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // One OnGUI call for one event: the script sees a managed copy between the managed
    // GUI's BeginGUI and EndGUI; windowsNext tells EndGUI that the windows come after this
    // call. True when the script used the event (its copy's type became kUsed).
    bool DoGUI(const InputEvent& event, bool windowsNext);

    // The script's "PreRender" and "PostRender" methods: nothing without an instance; else
    // Start when it has not run yet, then the method when the game object is active. No
    // camera calls them: a behaviour does not join a camera's layers, and the camera's scripts
    // hear its "OnPreRender" and "OnPostRender" messages through the message handler.
    void OnPreRender();
    void OnPostRender();

    // ---- The managed walk of the behaviour passes ----
    // Changes with every binding of an instance; 0 while there is none.
    UInt32 GetBindingSerial() const { return m_InstanceHandle != 0 ? m_BindingSerial : 0; }
    // A delegate that calls the per-frame method of the pass (0 Update, 1 FixedUpdate,
    // 2 LateUpdate) on the instance, made on first use; null when there is none.
    MonoObject* GetPassCallDelegate(int kind);
    // Everything the per-frame call does before the script method runs. True when the
    // caller is to run the method through the delegate of the binding with that serial; for
    // another binding the call is made here and false returned, as for no call.
    bool PreparePassCall(int kind, UInt32 bindingSerial);
    // True when PreparePassCall would only answer true: started, active, bound to that serial.
    bool IsReadyForPassCall(int kind, UInt32 bindingSerial) const;

    static void HandleScriptMessage(Object* receiver, int messageID, MessagePayload* payload);
    static bool CanHandleScriptMessage(Object* receiver, int messageID, MessagePayload* payload);

private:
    template <class TransferFunction> SInt32 TransferEngineFields(TransferFunction& transfer);
    void CallPerFrame(int slot, InstanceMethodThunk thunk);
    // Out of the update managers, the draw queues, the filter list and the GUI list, without
    // calling the script.
    void LeaveManagerLists();
    void DetachInstance();
    CoroutineRecord* CreateCoroutine(MonoObject* enumerator, MonoMethod* method, const char* failure, int line);
    static void ScheduleResume(CoroutineRecord* record, float delay, int mode);

    SInt32 m_Script;
    // A strong GC handle: the collector moves objects, so the instance is never held by a
    // raw pointer across calls. 0 for none.
    UInt32 m_InstanceHandle;
    std::string m_Name;
    MonoClass* m_Class;
    // Borrowed from the script; set and cleared with the instance.
    const ScriptMethodCache* m_Methods;
    const ScriptMethodMap* m_MethodMap;
    // Per-frame calls go through unmanaged thunks, not the reflection-style invoke.
    InstanceMethodThunk m_UpdateThunk;
    InstanceMethodThunk m_FixedUpdateThunk;
    InstanceMethodThunk m_LateUpdateThunk;
    // Strong handles of the pass delegates, made on first use; freed with the instance.
    UInt32 m_PassCallHandles[3];
    UInt32 m_BindingSerial;
    bool m_DidAwake;
    bool m_DidStart;
    // While RegisterWithManagers runs Awake and OnEnable.
    bool m_Joining = false;
    // Running coroutines, oldest first; linked through the records, without references.
    CoroutineRecord* m_FirstCoroutine;
    CoroutineRecord* m_LastCoroutine;
};

class GameObject;
// Calls the method of that name on each of the game object's script behaviours that has it
// (an active game object only), with the value as its argument when the method takes one.
// True when at least one was called.
bool SendScriptMessage(GameObject& gameObject, const std::string& methodName, MonoObject* value);
// The same with a text: how events that carry one (the event queue's) reach the scripts.
bool SendTextToScripts(GameObject& gameObject, const std::string& methodName, const std::string& text);

// Before a script dies: every behaviour that uses it lets go of its managed instance and of
// the script's class, cache and map.
void ReleaseBehavioursOfScript(MonoScript& script);
