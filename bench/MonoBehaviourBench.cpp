// Per-frame script calls: 10k script behaviours with an empty Update called by the
// BehaviourManager pass, against a managed loop calling the same method directly in the
// same run. Runs against the benchmarks' own bundle, laid out by the build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

struct World
{
    bool ready = false;
    BehaviourManager* update = nullptr;
    MonoMethod* directLoop = nullptr;
    UInt32 targetsHandle = 0;

    World()
    {
        Object::RegisterAllClasses();
        MonoBehaviour::InitializeClass();
        GetMessageHandler().InitializeMessageIdentifiers();
        GetMessageHandler().BuildMessageTables();
        MonoManager* manager = StartBenchScripts("Managed/BehaviourBench.dll", "Assembly - Behaviours");
        if (manager == nullptr)
            return;
        SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
        SetManagerByIndex(ManagerTable::kDelayedCallManager, new DelayedCallManager());
        update = new BehaviourManager();
        SetManagerByIndex(ManagerTable::kBehaviourManager, update);

        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), "EmptyUpdate", "Assembly - Behaviours", false);
        script->OnAfterLoad(0);
        MonoClass* klass = script->GetClass();
        if (klass == nullptr)
            return;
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
        directLoop = mono_class_get_method_from_name(klass, "CallDirectly", 2);
        // The first pass applies the pending additions.
        update->Update();
        ready = directLoop != nullptr && (int)update->GetMembers().size() == kBehaviours;
    }
};

World& Get()
{
    static World world;
    return world;
}

void BM_BehaviourManagerUpdate(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start (bench bundle unavailable)");
        return;
    }
    state.SetLabel("baseline BM_BareManagedLoop");
    for (auto _ : state)
        world.update->Update();
    // Reported as elapsed time / (calls * 1e-9): nanoseconds per Update call.
    state.counters["ns_per_call"] = benchmark::Counter(
        kBehaviours * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BehaviourManagerUpdate)->Unit(benchmark::kMicrosecond);

void BM_BareManagedLoop(benchmark::State& state)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start (bench bundle unavailable)");
        return;
    }
    // One invoke per pass; the 10k calls happen inside managed code.
    int rounds = 1;
    void* arguments[2] = {mono_gchandle_get_target(world.targetsHandle), &rounds};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(world.directLoop, nullptr, arguments, &exception);
        benchmark::DoNotOptimize(exception);
    }
    // Reported as elapsed time / (calls * 1e-9): nanoseconds per Update call.
    state.counters["ns_per_call"] = benchmark::Counter(
        kBehaviours * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareManagedLoop)->Unit(benchmark::kMicrosecond);
} // namespace
