// Per-frame script calls, each against managed code doing the same in the same run:
// - 10k script behaviours with an empty Update called by the BehaviourManager pass, against a
//   managed loop calling the same method directly;
// - 10k behaviours moving their own transform through a reference kept in a field (by
//   localPosition and by position), against the same moves made natively on 10k transforms,
//   with the managed loop calling the same Update directly beside them;
// - the component getters transform and gameObject called in a managed loop, against a static
//   engine getter (Time.frameCount) in the same loop.
// Runs against the benchmarks' own bundle, laid out by the build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "bench/BenchScriptWorld.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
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
constexpr int kBehaviours = 10000;

constexpr int kGetterCalls = 1000;

// A manager of kBehaviours behaviours of one script, filled while it holds the manager slot,
// which it keeps or gives back to the manager before it.
struct ScriptSet
{
    MonoClass* klass = nullptr;
    BehaviourManager* update = nullptr;
    MonoMethod* directLoop = nullptr;
    UInt32 targetsHandle = 0;
    UInt32 firstComponentHandle = 0;

    bool Make(const char* className, bool keepSlot)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), className, "Assembly - Behaviours", false);
        script->OnAfterLoad(0);
        klass = script->GetClass();
        if (klass == nullptr)
            return false;
        auto* previous = GetManagerByIndex(ManagerTable::kBehaviourManager);
        update = new BehaviourManager();
        SetManagerByIndex(ManagerTable::kBehaviourManager, update);
        MonoArray* targets = mono_array_new(mono_domain_get(), klass, kBehaviours);
        targetsHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(targets), false);
        for (int i = 0; i < kBehaviours; i++)
        {
            GameObject* go = new GameObject();
            go->AddComponentInternal(new Transform());
            MonoBehaviour* behaviour =
                static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
            behaviour->SetScript(script->GetInstanceID());
            go->AddComponentInternal(behaviour);
            mono_array_setref(targets, i, behaviour->GetInstance());
        }
        firstComponentHandle = mono_gchandle_new(mono_array_get(targets, MonoObject*, 0), false);
        directLoop = mono_class_get_method_from_name(klass, "CallDirectly", 2);
        // The first pass applies the pending additions.
        update->Update();
        if (!keepSlot)
            SetManagerByIndex(ManagerTable::kBehaviourManager, previous);
        return directLoop != nullptr && (int)update->GetMembers().size() == kBehaviours;
    }
};

struct World
{
    bool ready = false;
    ScriptSet empties;
    ScriptSet movers;
    ScriptSet worldMovers;
    MonoMethod* componentTransform = nullptr;
    MonoMethod* componentGameObject = nullptr;
    MonoMethod* staticGetter = nullptr;

    World()
    {
        MonoManager* manager = StartBenchScriptWorld("Managed/BehaviourBench.dll", "Assembly - Behaviours");
        if (manager == nullptr)
            return;
        SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
        SetManagerByIndex(ManagerTable::kDelayedCallManager, new DelayedCallManager());
        ready = empties.Make("EmptyUpdate", true);
        if (empties.klass == nullptr)
            return;
        ready = ready && movers.Make("CachedMover", false);
        ready = ready && worldMovers.Make("CachedWorldMover", false);
        MonoClass* loops = mono_class_from_name(mono_class_get_image(empties.klass), "", "GetterLoops");
        if (loops != nullptr)
        {
            componentTransform = mono_class_get_method_from_name(loops, "ComponentTransform", 2);
            componentGameObject = mono_class_get_method_from_name(loops, "ComponentGameObject", 2);
            staticGetter = mono_class_get_method_from_name(loops, "StaticGetter", 1);
        }
        ready = ready && componentTransform != nullptr && componentGameObject != nullptr && staticGetter != nullptr;
    }
};

World& Get()
{
    static World world;
    return world;
}

// The world, or null with the benchmark marked skipped when it could not start.
World* ReadyWorld(benchmark::State& state)
{
    World& world = Get();
    if (world.ready)
        return &world;
    state.SkipWithError("script world did not start (bench bundle unavailable)");
    return nullptr;
}

// Reported as elapsed time / (calls * 1e-9): nanoseconds per call.
void ReportNsPerCall(benchmark::State& state, int calls)
{
    state.counters["ns_per_call"] = benchmark::Counter(
        calls * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One invoke per pass of a managed loop calling each of the set's behaviours directly.
void RunDirectLoop(benchmark::State& state, MonoMethod* directLoop, UInt32 targetsHandle)
{
    int rounds = 1;
    void* arguments[2] = {mono_gchandle_get_target(targetsHandle), &rounds};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(directLoop, nullptr, arguments, &exception);
        benchmark::DoNotOptimize(exception);
    }
    ReportNsPerCall(state, kBehaviours);
}

void BM_BehaviourManagerUpdate(benchmark::State& state)
{
    World* ready = ReadyWorld(state);
    if (ready == nullptr)
        return;
    World& world = *ready;
    state.SetLabel("baseline BM_BareManagedLoop");
    for (auto _ : state)
        world.empties.update->Update();
    ReportNsPerCall(state, kBehaviours);
}
BENCHMARK(BM_BehaviourManagerUpdate)->Unit(benchmark::kMicrosecond);

void BM_BareManagedLoop(benchmark::State& state)
{
    World* ready = ReadyWorld(state);
    if (ready == nullptr)
        return;
    World& world = *ready;
    // One invoke per pass; the 10k calls happen inside managed code.
    RunDirectLoop(state, world.empties.directLoop, world.empties.targetsHandle);
}
BENCHMARK(BM_BareManagedLoop)->Unit(benchmark::kMicrosecond);

// Arg 0: localPosition; arg 1: position. Each is paired with the same native move.
void BM_MoveCachedTransform(benchmark::State& state)
{
    World* ready = ReadyWorld(state);
    if (ready == nullptr)
        return;
    World& world = *ready;
    const bool worldSpace = state.range(0) != 0;
    state.SetLabel("baseline BM_NativeTransformMove/" + std::to_string(state.range(0)));
    BehaviourManager* update = worldSpace ? world.worldMovers.update : world.movers.update;
    for (auto _ : state)
        update->Update();
    ReportNsPerCall(state, kBehaviours);
}
BENCHMARK(BM_MoveCachedTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline: the same move made in native code on 10k transforms of their own game objects,
// read and written through the transform's own getters and setters, no script in between.
void BM_NativeTransformMove(benchmark::State& state)
{
    if (ReadyWorld(state) == nullptr)
        return;
    static std::vector<Transform*> transforms = [] {
        std::vector<Transform*> made;
        for (int i = 0; i < kBehaviours; i++)
        {
            GameObject* go = new GameObject();
            made.push_back(new Transform());
            go->AddComponentInternal(made.back());
        }
        return made;
    }();
    const bool worldSpace = state.range(0) != 0;
    for (auto _ : state)
    {
        for (Transform* t : transforms)
        {
            Vector3f p = worldSpace ? t->GetPosition() : t->GetLocalPosition();
            p.x += 0.001f;
            if (worldSpace)
                t->SetPosition(p);
            else
                t->SetLocalPosition(p);
        }
        benchmark::ClobberMemory();
    }
    ReportNsPerCall(state, kBehaviours);
}
BENCHMARK(BM_NativeTransformMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The managed loop calling the movers' Update directly: the floor of BM_MoveCachedTransform,
// the same moves without the behaviour pass. Both are almost all internal calls, so the two
// differ by less than their noise; what the pass itself costs is BM_BehaviourManagerUpdate
// against BM_BareManagedLoop, over an empty Update.
void BM_BareMoveLoop(benchmark::State& state)
{
    World* ready = ReadyWorld(state);
    if (ready == nullptr)
        return;
    World& world = *ready;
    const ScriptSet& set = state.range(0) != 0 ? world.worldMovers : world.movers;
    state.SetLabel("floor of BM_MoveCachedTransform/" + std::to_string(state.range(0)));
    RunDirectLoop(state, set.directLoop, set.targetsHandle);
}
BENCHMARK(BM_BareMoveLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// kGetterCalls calls of a getter per iteration, made by a managed loop.
void RunGetterLoop(benchmark::State& state, MonoMethod* method, bool withComponent)
{
    World* ready = ReadyWorld(state);
    if (ready == nullptr)
        return;
    World& world = *ready;
    int count = kGetterCalls;
    void* withTarget[2] = {mono_gchandle_get_target(world.movers.firstComponentHandle), &count};
    void* countOnly[1] = {&count};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, withComponent ? withTarget : countOnly, &exception));
        benchmark::DoNotOptimize(exception);
    }
    ReportNsPerCall(state, kGetterCalls);
}

void BM_ComponentTransformGetter(benchmark::State& state)
{
    state.SetLabel("baseline BM_StaticEngineGetter");
    RunGetterLoop(state, Get().componentTransform, true);
}
BENCHMARK(BM_ComponentTransformGetter)->Unit(benchmark::kMicrosecond);

void BM_ComponentGameObjectGetter(benchmark::State& state)
{
    state.SetLabel("baseline BM_StaticEngineGetter");
    RunGetterLoop(state, Get().componentGameObject, true);
}
BENCHMARK(BM_ComponentGameObjectGetter)->Unit(benchmark::kMicrosecond);

void BM_StaticEngineGetter(benchmark::State& state)
{
    RunGetterLoop(state, Get().staticGetter, false);
}
BENCHMARK(BM_StaticEngineGetter)->Unit(benchmark::kMicrosecond);
} // namespace
