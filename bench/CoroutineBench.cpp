// Coroutine resumption: 10k script coroutines that each yield null every frame, resumed by
// the delayed-call pass, against the same kind of enumerators resumed from a plain native
// time-ordered queue through unmanaged thunks (BM_PlainQueueResume: the same queue work and
// transitions, none of the engine's bookkeeping). A managed loop stepping the enumerators with
// no queue (BM_ManagedStepBaseline) is the floor beside them. Reports nanoseconds per resume,
// the ratio to the managed loop, and native allocations per frame. Runs in the benchmarks'
// own bundle.
#include <benchmark/benchmark.h>


#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "bench/BenchScriptWorld.h"
#include "bench/CountingNew.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"


namespace
{
// Also the divisor of every per-step figure and the count that the set-up and end-of-run checks
// compare the queues against.
constexpr int kCoroutines = 10000;
// Nanoseconds per step of the managed loop, left here by BM_ManagedStepBaseline for
// BM_CoroutinesYieldingNull. Benchmarks run in registration order, so it is filled first; it stays
// 0.0 when that row is filtered out or skipped, and the ratio is then not reported.
double g_BaselineNsPerStep = 0.0;


// Script world shared by the three rows. Each early return in the constructor leaves ready false,
// so a row must test it before using the other fields.
struct World
{
    bool ready = false;
    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
    MonoMethod* stepAll = nullptr;
    UInt32 enumeratorsHandle = 0;

    World()
    {
        MonoManager* manager = StartBenchScriptWorld("Managed/CoroutineScripts.dll", "Assembly - Coroutines");
        if (manager == nullptr)
            return;
        time = new TimeManager();
        calls = new DelayedCallManager();
        // Both managers must be in place before the coroutines start, because each start is
        // expected to leave a call in this queue.
        SetManagerByIndex(ManagerTable::kTimeManager, time);
        SetManagerByIndex(ManagerTable::kDelayedCallManager, calls);

        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), "Spinner", "Assembly - Coroutines", false);
        script->OnAfterLoad(0);
        MonoClass* klass = script->GetClass();
        if (klass == nullptr)
            return;
        for (int i = 0; i < kCoroutines; i++)
        {
            GameObject* go = new GameObject();
            go->AddComponentInternal(new Transform());
            MonoBehaviour* behaviour =
                static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
            behaviour->SetScript(script->GetInstanceID());
            go->AddComponentInternal(behaviour);
            if (behaviour->StartCoroutine("Spin", nullptr) == nullptr)
                return;
        }
        // A second set of enumerators, separate from the running coroutines, so the two baselines
        // can step them without disturbing the engine's queue. Both methods are invoked without an
        // instance, so they have to be static.
        MonoMethod* make = mono_class_get_method_from_name(klass, "MakeEnumerators", 1);
        stepAll = mono_class_get_method_from_name(klass, "StepAll", 1);
        if (make == nullptr || stepAll == nullptr)
            return;
        int count = kCoroutines;
        void* arguments[1] = {&count};
        MonoObject* enumerators = mono_runtime_invoke(make, nullptr, arguments, nullptr);
        if (enumerators == nullptr)
            return;
        // Only native code refers to the array from here on, so the handle is what keeps it, and
        // the enumerators in it, from being collected. It is not pinned; users ask the handle for
        // the target.
        enumeratorsHandle = mono_gchandle_new(enumerators, false);
        // Each started coroutine must have exactly one call waiting; with 9,999 or 10,001 queued,
        // the per-resume division would be wrong, so the world counts as not ready.
        ready = calls->GetQueuedCallCount() == (size_t)kCoroutines;
    }

    // One frame's after-update pass: every coroutine resumes once and queues its next step.
    void Frame()
    {
        time->Update();
        calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }
};

World& Get()
{
    // Built on the first call, which every row makes before its clock starts. A failed start is
    // kept and not tried again.
    static World world;
    return world;
}

void SetPerStepCounters(benchmark::State& state, double seconds)
{
    // One iteration is one step of every coroutine: 100 iterations taking 0.5 s are 1,000,000
    // steps, so 500 ns each.
    const double steps = (double)state.iterations() * kCoroutines;
    state.counters["ns_per_resume"] = benchmark::Counter(seconds * 1e9 / steps);
}

void BM_ManagedStepBaseline(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start");
        return;
    }
    // The floor of the coroutine rows, not a row of its own.
    state.SetLabel("floor of BM_CoroutinesYieldingNull");
    // An array is a reference, so the object pointer itself is the argument, whereas the int count
    // above is passed by its address.
    void* arguments[1] = {mono_gchandle_get_target(world.enumeratorsHandle)};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(world.stepAll, nullptr, arguments, &exception));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetPerStepCounters(state, seconds);
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the value, so the last run's figure remains.
    g_BaselineNsPerStep = seconds * 1e9 / ((double)state.iterations() * kCoroutines);
}
BENCHMARK(BM_ManagedStepBaseline)->Unit(benchmark::kMicrosecond);

// Baseline: the enumerators kept in a multimap from due frame to a handle; each frame takes out
// the due ones, resumes each through the MoveNext and Current thunks and, when it yielded null,
// puts it back for the next frame.
void BM_PlainQueueResume(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start");
        return;
    }
    using MoveNextThunk = MonoBoolean (*)(MonoObject*, MonoException**);
    using CurrentThunk = MonoObject* (*)(MonoObject*, MonoException**);
    MonoArray* all = reinterpret_cast<MonoArray*>(mono_gchandle_get_target(world.enumeratorsHandle));
    // The methods are looked up once, on the first enumerator's class, and used for all, so the
    // array must hold enumerators of a single class.
    MonoClass* klass = mono_object_get_class(mono_array_get(all, MonoObject*, 0));
    MonoMethod* moveNext = mono_class_get_method_from_name(klass, "MoveNext", 0);
    // The non-generic Current is implemented explicitly, so its method goes by the interface's
    // full name.
    MonoMethod* current = mono_class_get_method_from_name(klass, "System.Collections.IEnumerator.get_Current", 0);
    if (moveNext == nullptr || current == nullptr)
    {
        state.SkipWithError("enumerator methods not found");
        return;
    }
    // A thunk is called like a C function and hands back a managed exception through its extra
    // last parameter.
    const auto moveNextThunk = reinterpret_cast<MoveNextThunk>(mono_method_get_unmanaged_thunk(moveNext));
    const auto currentThunk = reinterpret_cast<CurrentThunk>(mono_method_get_unmanaged_thunk(current));
    using Queue = std::multimap<double, UInt32>;
    Queue queue;
    // Key 0.0 makes all of them due in the first iteration, when now is 0.0.
    for (int i = 0; i < kCoroutines; i++)
        queue.emplace(0.0, mono_gchandle_new(mono_array_get(all, MonoObject*, i), false));
    // Extracted nodes are relinked on insert, so the map allocates nothing per frame; the reserve
    // does the same for this vector.
    std::vector<Queue::node_type> due;
    due.reserve(kCoroutines);
    double now = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        // All due nodes come out before any resumes. The first frame takes keys 0.0, now becomes
        // 1.0 and the nodes return with key 1.0, due in the next frame and not again in this one.
        while (!queue.empty() && queue.begin()->first <= now)
            due.push_back(queue.extract(queue.begin()));
        now += 1.0;
        for (Queue::node_type& node : due)
        {
            MonoObject* enumerator = mono_gchandle_get_target(node.mapped());
            MonoException* exception = nullptr;
            // An enumerator that ends, throws or yields something other than null is not put back,
            // which the size check after the loop detects.
            if (!moveNextThunk(enumerator, &exception) || exception != nullptr)
                continue;
            if (currentThunk(enumerator, &exception) != nullptr || exception != nullptr)
                continue;
            // The key can be changed only while the node is outside the map.
            node.key() = now;
            queue.insert(std::move(node));
        }
        due.clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (queue.size() != (size_t)kCoroutines)
        state.SkipWithError("an enumerator stopped resuming");
    SetPerStepCounters(state, seconds);
    for (auto& entry : queue)
        mono_gchandle_free(entry.second);
}
BENCHMARK(BM_PlainQueueResume)->Unit(benchmark::kMicrosecond);

void BM_CoroutinesYieldingNull(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start");
        return;
    }
    // An untimed frame first, so that one-off work of the first pass stays out of both the time
    // and the allocation count.
    world.Frame();
    const size_t allocationsBefore = g_Allocations.load(std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        world.Frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read before the counters and label are set, since their strings and map entries may allocate
    // too.
    const size_t allocations = g_Allocations.load(std::memory_order_relaxed) - allocationsBefore;
    if (world.calls->GetQueuedCallCount() != (size_t)kCoroutines)
        state.SkipWithError("a coroutine stopped resuming");
    SetPerStepCounters(state, seconds);
    state.counters["allocations_per_frame"] = benchmark::Counter((double)allocations / (double)state.iterations());
    // For example, 600 ns per resume against 200 ns in the managed loop gives 3.0.
    if (g_BaselineNsPerStep > 0.0)
        state.counters["ratio_to_managed_loop"] =
            benchmark::Counter(seconds * 1e9 / ((double)state.iterations() * kCoroutines) / g_BaselineNsPerStep);
    state.SetLabel("baseline BM_PlainQueueResume");
}
BENCHMARK(BM_CoroutinesYieldingNull)->Unit(benchmark::kMicrosecond);
} // namespace
