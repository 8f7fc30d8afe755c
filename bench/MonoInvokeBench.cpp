// Calling an empty managed instance method from native code: the unmanaged thunk that
// per-frame calls use against a native indirect call of an empty function with the same
// arguments (what the transition into managed code adds), and the reflection-style
// mono_runtime_invoke beside them.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
struct InvokeFixture
{
    MonoManager* manager = nullptr;
    MonoObject* target = nullptr;
    MonoMethod* method = nullptr;
    uint32_t handle = 0;

    InvokeFixture()
    {
        Object::RegisterAllClasses();
        const std::string contents = ZORVA_BENCH_BUNDLE;
        SetPlayerDataFolder(JoinPath(contents, "Data"));
        if (!InitializeMono(JoinPath(contents, "Frameworks/Mono.framework"), JoinPath(contents, "Resources")))
            return;
        manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
        SetManagerByIndex(ManagerTable::kMonoManager, manager);
        manager->SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
        manager->SetAssemblyName(2, "Managed/InvokeBench.dll", "Assembly - Bench");
        if (manager->ReloadAssemblies(0x5) != 0)
            return;
        MonoClass* klass = mono_class_from_name(manager->GetAssemblyImage(2), "", "InvokeTarget");
        if (klass == nullptr)
            return;
        target = mono_object_new(mono_domain_get(), klass);
        mono_runtime_object_init(target);
        // Kept alive and reached through a handle, as engine objects hold script instances.
        handle = mono_gchandle_new(target, false);
        method = FindInstanceMethodWithoutArguments(klass, "Nothing");
    }
};

InvokeFixture& Fixture()
{
    static InvokeFixture fixture;
    return fixture;
}

void BM_RuntimeInvoke(benchmark::State& state)
{
    InvokeFixture& f = Fixture();
    if (f.method == nullptr)
    {
        state.SkipWithError("script runtime or bench bundle unavailable");
        return;
    }
    state.SetLabel("baseline BM_NativeIndirectCall");
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(f.method, mono_gchandle_get_target(f.handle), nullptr, &exception);
        benchmark::DoNotOptimize(exception);
    }
}
BENCHMARK(BM_RuntimeInvoke);

void BM_UnmanagedThunk(benchmark::State& state)
{
    InvokeFixture& f = Fixture();
    if (f.method == nullptr)
    {
        state.SkipWithError("script runtime or bench bundle unavailable");
        return;
    }
    state.SetLabel("baseline BM_NativeIndirectCall");
    InstanceMethodThunk thunk = GetInstanceMethodThunk(f.method);
    for (auto _ : state)
    {
        MonoException* exception = nullptr;
        thunk(mono_gchandle_get_target(f.handle), &exception);
        benchmark::DoNotOptimize(exception);
    }
}
BENCHMARK(BM_UnmanagedThunk);

[[gnu::noinline]] void EmptyNative(MonoObject* self, MonoException** exception)
{
    benchmark::DoNotOptimize(self);
    benchmark::DoNotOptimize(exception);
}

// Baseline: the same call shape to an empty native function through a pointer the compiler
// cannot see through.
void BM_NativeIndirectCall(benchmark::State& state)
{
    InvokeFixture& f = Fixture();
    if (f.method == nullptr)
    {
        state.SkipWithError("script runtime or bench bundle unavailable");
        return;
    }
    void (*volatile call)(MonoObject*, MonoException**) = &EmptyNative;
    for (auto _ : state)
    {
        MonoException* exception = nullptr;
        call(mono_gchandle_get_target(f.handle), &exception);
        benchmark::DoNotOptimize(exception);
    }
}
BENCHMARK(BM_NativeIndirectCall);

// The engine's checked form: the same thunk with exception logging on the way out.
void BM_CallInstanceMethodThunk(benchmark::State& state)
{
    InvokeFixture& f = Fixture();
    if (f.method == nullptr)
    {
        state.SkipWithError("script runtime or bench bundle unavailable");
        return;
    }
    state.SetLabel("baseline BM_UnmanagedThunk");
    InstanceMethodThunk thunk = GetInstanceMethodThunk(f.method);
    for (auto _ : state)
        benchmark::DoNotOptimize(CallInstanceMethodThunk(thunk, mono_gchandle_get_target(f.handle), nullptr));
}
BENCHMARK(BM_CallInstanceMethodThunk);
} // namespace
