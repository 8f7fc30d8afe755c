// Per-frame player-loop costs against bare loops doing the same calls:
// - one behaviour-manager pass over 10k members whose native update is empty, against a
//   loop over the same objects' pointers making the same virtual call;
// - one delayed-call pass over 100k queued calls of which 100 are due and repeat, against a
//   plain time-ordered map of the same calls whose due entries are taken out, called and put
//   back at their next time (the bare loop of the 100 calls alone is kept as the floor).
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"

namespace
{
constexpr int kBehaviours = 10000;
constexpr int kQueuedCalls = 100000;
constexpr int kDueCalls = 100;

class EmptyBehaviour : public Behaviour
{
public:
    void Update() override {}
};

// 10k behaviours, each on a game object of its own, registered with `manager`.
std::vector<EmptyBehaviour*> MakeBehaviours(BehaviourManager& manager)
{
    SetManagerByIndex(ManagerTable::kBehaviourManager, &manager);
    std::vector<EmptyBehaviour*> made;
    for (int i = 0; i < kBehaviours; i++)
    {
        GameObject* go = new GameObject();
        made.push_back(new EmptyBehaviour());
        go->AddComponentInternal(made.back());
    }
    manager.Update();
    return made;
}

void DestroyBehaviours(const std::vector<EmptyBehaviour*>& behaviours)
{
    for (EmptyBehaviour* b : behaviours)
        UnpersistAndDeleteObject(b->GetGameObject());
}

void BM_BareUpdateLoop(benchmark::State& state)
{
    BehaviourManager manager;
    std::vector<EmptyBehaviour*> behaviours = MakeBehaviours(manager);
    for (auto _ : state)
    {
        for (EmptyBehaviour* b : behaviours)
        {
            Behaviour* behaviour = b;
            benchmark::DoNotOptimize(behaviour);
            if (behaviour->IsRegistered())
                behaviour->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
    DestroyBehaviours(behaviours);
}
BENCHMARK(BM_BareUpdateLoop);

void BM_BehaviourManagerPass(benchmark::State& state)
{
    state.SetLabel("baseline BM_BareUpdateLoop");
    BehaviourManager manager;
    std::vector<EmptyBehaviour*> behaviours = MakeBehaviours(manager);
    if (manager.GetMembers().size() != (size_t)kBehaviours)
        state.SkipWithError("behaviours did not register");
    for (auto _ : state)
        manager.Update();
    state.SetItemsProcessed(state.iterations() * kBehaviours);
    DestroyBehaviours(behaviours);
}
BENCHMARK(BM_BehaviourManagerPass);

int gCallCount = 0;
void CountCall(Object*, void*)
{
    gCallCount++;
}

void BM_BareCallLoop(benchmark::State& state)
{
    state.SetLabel("floor of BM_DelayedCallPass");
    DelayedCall* volatile callback = &CountCall;
    EditorExtension target;
    for (auto _ : state)
    {
        for (int i = 0; i < kDueCalls; i++)
            callback(&target, nullptr);
    }
    benchmark::DoNotOptimize(gCallCount);
    state.SetItemsProcessed(state.iterations() * kDueCalls);
}
BENCHMARK(BM_BareCallLoop);

void BM_DelayedCallPass(benchmark::State& state)
{
    state.SetLabel("baseline BM_PlainCallQueuePass");
    // No time manager: now is 0. The due calls repeat at a rate far below their spacing, so
    // each pass runs each of them once and leaves the queue as it found it.
    EditorExtension target;
    DelayedCallManager calls;
    for (int i = 0; i < kDueCalls; i++)
        calls.ScheduleCall(&CountCall, target.GetInstanceID(), -100.0f + (float)i, nullptr, 1e-9f, nullptr, 2);
    for (int i = 0; i < kQueuedCalls - kDueCalls; i++)
        calls.ScheduleCall(&CountCall, target.GetInstanceID(), 1000.0f + (float)i, nullptr, 0.0f, nullptr, 2);
    gCallCount = 0;
    for (auto _ : state)
        calls.Update(2);
    if (gCallCount != (int)state.iterations() * kDueCalls)
        state.SkipWithError("wrong number of calls");
    state.SetItemsProcessed(state.iterations() * kDueCalls);
}
BENCHMARK(BM_DelayedCallPass);

// Baseline: the same queue kept the plain way, a multimap from due time to callback, target
// pointer and repeat rate. A pass takes out the due entries, calls each and re-inserts it at its
// time plus the rate.
void BM_PlainCallQueuePass(benchmark::State& state)
{
    struct PlainCall
    {
        DelayedCall* callback;
        Object* target;
        double repeatRate;
    };
    using Queue = std::multimap<double, PlainCall>;
    EditorExtension target;
    Queue queue;
    for (int i = 0; i < kDueCalls; i++)
        queue.emplace(-100.0 + i, PlainCall{&CountCall, &target, 1e-9});
    for (int i = 0; i < kQueuedCalls - kDueCalls; i++)
        queue.emplace(1000.0 + i, PlainCall{&CountCall, &target, 0.0});
    std::vector<Queue::node_type> due;
    due.reserve(kDueCalls);
    const double now = 0.0;
    gCallCount = 0;
    for (auto _ : state)
    {
        while (!queue.empty() && queue.begin()->first <= now)
            due.push_back(queue.extract(queue.begin()));
        for (Queue::node_type& node : due)
        {
            node.mapped().callback(node.mapped().target, nullptr);
            node.key() += node.mapped().repeatRate;
            queue.insert(std::move(node));
        }
        due.clear();
    }
    if (gCallCount != (int)state.iterations() * kDueCalls)
        state.SkipWithError("wrong number of calls");
    state.SetItemsProcessed(state.iterations() * kDueCalls);
}
BENCHMARK(BM_PlainCallQueuePass);
} // namespace
