// Internal calls made from script code, in ns per call: transform.position get and set and
// Time.deltaTime, each against a managed loop over an internal call that does nothing, in the
// same run. Runs against the benchmarks' own bundle, laid out by the build.
#include <benchmark/benchmark.h>

#include "bench/BenchScriptWorld.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
constexpr int kRounds = 10000;

void EmptyCall()
{
}

struct World
{
    bool ready = false;
    MonoMethod* empty = nullptr;
    MonoMethod* getPosition = nullptr;
    MonoMethod* setPosition = nullptr;
    MonoMethod* deltaTime = nullptr;
    UInt32 transformHandle = 0;

    World()
    {
        Object::RegisterAllClasses();
        MonoManager* manager = StartBenchScripts("Managed/BindingCallBench.dll", "Assembly - Binding Calls");
        if (manager == nullptr)
            return;
        // Resolved when the calling loop is first compiled, so after the runtime is up is soon
        // enough.
        mono_add_internal_call("BindingCalls::EmptyCall", reinterpret_cast<const void*>(&EmptyCall));
        SetManagerByIndex(ManagerTable::kTimeManager, new TimeManager());
        GameObject* go = new GameObject();
        Transform* transform = new Transform();
        go->AddComponentInternal(transform);
        transformHandle = mono_gchandle_new(ObjectToManaged(transform), false);

        MonoClass* calls = mono_class_from_name(manager->GetAssemblyImage(2), "", "BindingCalls");
        if (calls == nullptr)
            return;
        empty = mono_class_get_method_from_name(calls, "Empty", 1);
        getPosition = mono_class_get_method_from_name(calls, "GetPosition", 2);
        setPosition = mono_class_get_method_from_name(calls, "SetPosition", 2);
        deltaTime = mono_class_get_method_from_name(calls, "DeltaTime", 1);
        ready = empty != nullptr && getPosition != nullptr && setPosition != nullptr && deltaTime != nullptr &&
                mono_gchandle_get_target(transformHandle) != nullptr;
    }
};

World& Get()
{
    static World world;
    return world;
}

// One invoke per pass; the kRounds calls happen inside managed code.
void RunLoop(benchmark::State& state, MonoMethod* World::*method, bool withTransform)
{
    World& world = Get();
    if (!world.ready)
    {
        state.SkipWithError("script world did not start (bench bundle unavailable)");
        return;
    }
    int rounds = kRounds;
    void* withTarget[2] = {mono_gchandle_get_target(world.transformHandle), &rounds};
    void* alone[1] = {&rounds};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(world.*method, nullptr, withTransform ? withTarget : alone, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("the call loop raised");
            return;
        }
    }
    // Reported as elapsed time / (calls * 1e-9): nanoseconds per call.
    state.counters["ns_per_call"] = benchmark::Counter(
        kRounds * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EmptyInternalCall(benchmark::State& state)
{
    RunLoop(state, &World::empty, false);
}
BENCHMARK(BM_EmptyInternalCall)->Unit(benchmark::kMicrosecond);

void BM_TransformPositionGet(benchmark::State& state)
{
    state.SetLabel("baseline BM_EmptyInternalCall");
    RunLoop(state, &World::getPosition, true);
}
BENCHMARK(BM_TransformPositionGet)->Unit(benchmark::kMicrosecond);

void BM_TransformPositionSet(benchmark::State& state)
{
    state.SetLabel("baseline BM_EmptyInternalCall");
    RunLoop(state, &World::setPosition, true);
}
BENCHMARK(BM_TransformPositionSet)->Unit(benchmark::kMicrosecond);

void BM_TimeDeltaTime(benchmark::State& state)
{
    state.SetLabel("baseline BM_EmptyInternalCall");
    RunLoop(state, &World::deltaTime, false);
}
BENCHMARK(BM_TimeDeltaTime)->Unit(benchmark::kMicrosecond);
} // namespace
