// Resolving references: through the instance-ID map against a bare std::unordered_map lookup,
// and through a lazy reference already resolved (the common case: a component's game object)
// against a plain pointer read from an array in the same order.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EditorExtension.h"

namespace
{
constexpr int kObjects = 10000;

struct Objects
{
    std::vector<EditorExtension*> objects;
    std::vector<SInt32> ids;
    Objects()
    {
        for (int i = 0; i < kObjects; i++)
        {
            objects.push_back(new EditorExtension());
            ids.push_back(objects.back()->GetInstanceID());
        }
    }
};

Objects& Get()
{
    static Objects o;
    return o;
}

void BM_BareHashMap(benchmark::State& state)
{
    std::unordered_map<SInt32, Object*> map;
    for (auto* o : Get().objects)
        map[o->GetInstanceID()] = o;
    size_t i = 0;
    for (auto _ : state)
    {
        auto it = map.find(Get().ids[i++ % kObjects]);
        benchmark::DoNotOptimize(it->second);
    }
}
BENCHMARK(BM_BareHashMap);

void BM_InstanceIDToObject(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareHashMap");
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(InstanceIDToObject(Get().ids[i++ % kObjects]));
}
BENCHMARK(BM_InstanceIDToObject);

// Baseline of a resolved lazy reference: what it stands in for, a pointer kept in an array.
void BM_BarePointerLoad(benchmark::State& state)
{
    std::vector<Object*> pointers(Get().objects.begin(), Get().objects.end());
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pointers[i++ % kObjects]);
}
BENCHMARK(BM_BarePointerLoad);

void BM_LazyObjectRefResolved(benchmark::State& state)
{
    state.SetLabel("baseline BM_BarePointerLoad");
    std::vector<LazyObjectRef> refs;
    for (SInt32 id : Get().ids)
        refs.push_back(LazyObjectRef::FromInstanceID(id));
    // Resolved once before timing, as a reference is after its first use.
    for (LazyObjectRef& ref : refs)
        benchmark::DoNotOptimize(ref.Resolve());
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(refs[i++ % kObjects].Resolve());
}
BENCHMARK(BM_LazyObjectRefResolved);
} // namespace
