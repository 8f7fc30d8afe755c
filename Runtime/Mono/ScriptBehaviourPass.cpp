#include "Runtime/Mono/ScriptBehaviourPass.h"

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptDomain.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// The answers of the managed loop's question, as BehaviourPass spells them.
enum
{
    kSkip = 0,
    kCall = 1,
    kStop = 2,
};

typedef void (*RunThunk)(MonoArray* calls, int first, int run, BehaviourPassGate* gate, MonoException** exception);

// The engine assembly's side of the walk, looked up once per domain and manager.
struct PassMethods
{
    UInt32 epoch = 0;
    MonoManager* manager = nullptr;
    MonoMethod* makeCall = nullptr;
    MonoClass* action = nullptr;
    RunThunk run = nullptr;
};
PassMethods gMethods;

const PassMethods* GetPassMethods()
{
    if (!IsMonoRuntimeStarted())
        return nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    const UInt32 epoch = GetScriptDomainEpoch();
    if (gMethods.epoch != epoch || gMethods.manager != manager)
    {
        gMethods = PassMethods();
        gMethods.epoch = epoch;
        gMethods.manager = manager;
        MonoClass* klass = manager != nullptr ? manager->FindClassInAssemblies("BehaviourPass", "ZorvaEngine") : nullptr;
        MonoMethod* run = klass != nullptr ? mono_class_get_method_from_name(klass, "Run", 4) : nullptr;
        gMethods.makeCall = klass != nullptr ? mono_class_get_method_from_name(klass, "MakeCall", 2) : nullptr;
        gMethods.action = mono_class_from_name(mono_get_corlib(), "System", "Action");
        // The question is asked once per member and pass; it needs none of the transitions
        // the ordinary internal-call wrapper makes (the runtime suspends threads
        // preemptively). Registered before the loop is first compiled.
        if (run != nullptr)
            mono_dangerous_add_raw_internal_call("ZorvaEngine.BehaviourPass::Internal_PrepareCall",
                                                 reinterpret_cast<const void*>(&PrepareBehaviourPassCall));
        gMethods.run = run != nullptr ? reinterpret_cast<RunThunk>(mono_method_get_unmanaged_thunk(run)) : nullptr;
    }
    return gMethods.run != nullptr && gMethods.makeCall != nullptr && gMethods.action != nullptr ? &gMethods : nullptr;
}

// A manager's delegates, index for index with its members, made when the member list changes.
struct ManagerCalls
{
    UInt32 epoch = 0;
    UInt32 version = 0;
    // Strong handle of the managed Action[]; 0 for none.
    UInt32 array = 0;
    // The binding each delegate was made for; 0 where the engine makes the call itself.
    std::vector<UInt32> serials;
    size_t scripted = 0;
    // Per member: registered, started, active and bound as the delegate expects, as of the
    // scene-state epoch readyEpoch. While the epoch stands a member's call needs no look at it.
    std::vector<UInt8> ready;
    UInt32 readyEpoch = 0;
};

// One walk; the managed loop names it with every question and keeps its gate up to date.
struct PassRun
{
    BehaviourPassGate gate;
    BaseBehaviourManager* manager;
    ManagerCalls* calls;
    BehaviourPassKind kind;
    bool stopped;
};

void FreeArray(ManagerCalls& calls)
{
    // A handle of an unloaded domain went with it.
    if (calls.array != 0 && IsMonoRuntimeStarted() && calls.epoch == GetScriptDomainEpoch())
        mono_gchandle_free(calls.array);
    calls.array = 0;
}

// The manager's calls, current; null when no member is called through a delegate.
ManagerCalls* RefreshCalls(BaseBehaviourManager& manager, BehaviourPassKind kind, const PassMethods& methods)
{
    ManagerCalls* calls = static_cast<ManagerCalls*>(manager.runnerState);
    if (calls == nullptr)
    {
        calls = new ManagerCalls();
        manager.runnerState = calls;
    }
    if (calls->epoch == methods.epoch && calls->version == manager.GetMembersVersion())
        return calls->scripted != 0 ? calls : nullptr;

    FreeArray(*calls);
    calls->epoch = methods.epoch;
    calls->version = manager.GetMembersVersion();
    const size_t count = manager.GetMembers().size();
    calls->serials.assign(count, 0);
    calls->ready.assign(count, 0);
    calls->readyEpoch = 0;
    calls->scripted = 0;
    MonoArray* array = mono_array_new(mono_domain_get(), methods.action, count);
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; i++)
    {
        MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(manager.GetHeldMember(i));
        MonoObject* call = behaviour != nullptr ? behaviour->GetPassCallDelegate(kind) : nullptr;
        if (call == nullptr)
            continue;
        mono_array_setref(array, i, call);
        calls->serials[i] = behaviour->GetBindingSerial();
        calls->scripted++;
    }
    calls->array = mono_gchandle_new(reinterpret_cast<MonoObject*>(array), false);
    return calls->scripted != 0 ? calls : nullptr;
}

void CallPassOperation(Behaviour& behaviour, BehaviourPassKind kind)
{
    switch (kind)
    {
    case kPassUpdate:
        behaviour.Update();
        break;
    case kPassFixedUpdate:
        behaviour.FixedUpdate();
        break;
    case kPassLateUpdate:
        behaviour.LateUpdate();
        break;
    }
}

// The walks in progress, innermost last; the managed loop names its walk by position. Deeper
// nesting than this walks natively.
const int kMostNestedRuns = 32;
PassRun* gRuns[kMostNestedRuns];
int gRunCount = 0;

int PrepareCall(int runIndex, int index)
{
    if (runIndex < 0 || runIndex >= gRunCount)
        return kStop;
    PassRun* run = gRuns[runIndex];
    run->gate.index = index;
    run->gate.calledID = 0;
    BaseBehaviourManager& manager = *run->manager;
    // A nested pass changed the member list: the manager's own walk goes on from here.
    if (manager.GetMembersVersion() != run->gate.version || index < 0)
    {
        run->stopped = true;
        return kStop;
    }
    ManagerCalls& calls = *run->calls;
    if (calls.readyEpoch == GetSceneStateEpoch() && calls.ready[(size_t)index] != 0)
    {
        run->gate.calledID = manager.GetMembers()[(size_t)index];
        return kCall;
    }
    Behaviour* behaviour = manager.GetParticipatingMember((size_t)index);
    if (behaviour == nullptr)
        return kSkip;
    const UInt32 serial = run->calls->serials[(size_t)index];
    if (serial != 0)
    {
        // Instance IDs are never reused: the member is still the script behaviour the
        // delegate was made for, though perhaps with another binding by now.
        run->gate.calledID = manager.GetMembers()[(size_t)index];
        return static_cast<MonoBehaviour*>(behaviour)->PreparePassCall(run->kind, serial) ? kCall : kSkip;
    }
    CallPassOperation(*behaviour, run->kind);
    return kSkip;
}

size_t RunPass(BaseBehaviourManager& manager, BehaviourPassKind kind, size_t first)
{
    const PassMethods* methods = GetPassMethods();
    if (methods == nullptr)
        return first;
    ManagerCalls* calls = RefreshCalls(manager, kind, *methods);
    if (calls == nullptr)
        return first;
    if (gRunCount == kMostNestedRuns)
        return first;
    if (calls->readyEpoch != GetSceneStateEpoch())
    {
        for (size_t i = 0; i < calls->serials.size(); i++)
        {
            // Nothing is loaded here: a member not in memory is looked up at its turn.
            Behaviour* behaviour = nullptr;
            if (calls->serials[i] != 0)
            {
                behaviour = manager.GetHeldMember(i);
                if (behaviour == nullptr)
                    behaviour = dynamic_object_cast<Behaviour>(InstanceIDToObject(manager.GetMembers()[i]));
            }
            calls->ready[i] = behaviour != nullptr && behaviour->IsRegistered() &&
                              static_cast<MonoBehaviour*>(behaviour)->IsReadyForPassCall(kind, calls->serials[i]);
        }
        calls->readyEpoch = GetSceneStateEpoch();
    }
    const size_t count = manager.GetMembers().size();
    PassRun run = {};
    run.gate.sceneStateEpoch = GetSceneStateEpochAddress();
    run.gate.readyEpoch = &calls->readyEpoch;
    run.gate.membersVersion = manager.GetMembersVersionAddress();
    // Read by the loop only while the members version stands, so never after a nested pass
    // has moved these vectors.
    run.gate.ready = calls->ready.data();
    run.gate.members = manager.GetMembers().data();
    run.gate.version = manager.GetMembersVersion();
    run.gate.index = (int)first - 1;
    run.manager = &manager;
    run.calls = calls;
    run.kind = kind;
    const int runIndex = gRunCount;
    gRuns[gRunCount++] = &run;
    size_t next = first;
    while (next < count)
    {
        run.stopped = false;
        run.gate.calledID = 0;
        MonoException* exception = nullptr;
        methods->run(reinterpret_cast<MonoArray*>(mono_gchandle_get_target(calls->array)), (int)next, runIndex,
                     &run.gate, &exception);
        if (exception == nullptr)
        {
            next = run.stopped ? (size_t)run.gate.index : count;
            break;
        }
        // Thrown by a member's method: logged against the member (gone when it destroyed
        // itself), and the walk goes on with the next one.
        Object* context = run.gate.calledID != 0 ? InstanceIDToObject(run.gate.calledID) : nullptr;
        LogManagedException(reinterpret_cast<MonoObject*>(exception), context);
        next = (size_t)run.gate.index + 1;
        if (manager.GetMembersVersion() != run.gate.version)
            break;
    }
    gRunCount = runIndex;
    return next;
}

void ReleasePass(BaseBehaviourManager& manager)
{
    ManagerCalls* calls = static_cast<ManagerCalls*>(manager.runnerState);
    if (calls == nullptr)
        return;
    FreeArray(*calls);
    delete calls;
    manager.runnerState = nullptr;
}

const BehaviourPassRunner kRunner = {&RunPass, &ReleasePass};
} // namespace

int PrepareBehaviourPassCall(int run, int index)
{
    return PrepareCall(run, index);
}

MonoObject* MakeParameterlessCallDelegate(MonoObject* target, MonoMethod* method, MonoClass*)
{
    const PassMethods* methods = GetPassMethods();
    if (methods == nullptr || target == nullptr || method == nullptr)
        return nullptr;
    MonoReflectionMethod* info = mono_method_get_object(mono_domain_get(), method, mono_method_get_class(method));
    if (info == nullptr)
        return nullptr;
    void* arguments[2] = {target, info};
    MonoObject* exception = nullptr;
    MonoObject* call = mono_runtime_invoke(methods->makeCall, nullptr, arguments, &exception);
    return exception == nullptr ? call : nullptr;
}

const BehaviourPassRunner& GetScriptBehaviourPassRunner()
{
    return kRunner;
}
