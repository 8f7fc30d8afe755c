// Transform hierarchy: world position at depths 1, 5 and 20 against a bare loop that
// composes the same chain of 4x4 matrices, and change propagation over 10k transforms
// against a bare loop that calls one function per node. Compare the paired rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
int gReceived = 0;

// Stands in for a renderer or collider that listens to transform changes.
class Listener : public Component
{
public:
    int GetClassID() const override { return ClassID_MeshFilter; }
};

// Every listener call, for the items a propagation really visits.
int64_t gListenerCalls = 0;

void OnTransformChanged(Object*, int, MessagePayload* payload)
{
    gReceived += payload->GetInt() & 1;
    gListenerCalls++;
}

void SetUpEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Object::RegisterAllClasses();
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    GameObject::AddClassMessageCallback(ClassID_MeshFilter, kTransformChanged, &OnTransformChanged,
                                        kTransformChanged.parameterClassName);
    handler.BuildMessageTables();
}

Transform* NewNode(Transform* parent, int index, bool listening)
{
    GameObject* go = new GameObject();
    Transform* t = new Transform();
    t->ResetToDefaults();
    go->AddComponentInternal(t);
    if (listening)
        go->AddComponentInternal(new Listener());
    t->SetLocalPosition(Vector3f(0.5f + (float)index * 0.01f, 1.0f, -0.25f));
    t->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.1f * (float)(index % 7)));
    t->SetLocalScale(index % 3 == 0 ? Vector3f(1.0f, 1.0f, 1.0f) : Vector3f(1.5f, 1.5f, 1.5f));
    if (parent != nullptr)
        t->SetParent(parent, Transform::kLocalPositionStays);
    return t;
}

// A chain of `depth` ancestors above the queried transform.
Transform* Chain(int depth)
{
    Transform* t = NewNode(nullptr, 0, false);
    for (int i = 1; i <= depth; i++)
        t = NewNode(t, i, false);
    return t;
}

void BM_WorldPosition(benchmark::State& state)
{
    SetUpEngine();
    state.SetLabel("baseline BM_BareMatrixChain/" + std::to_string(state.range(0)));
    Transform* leaf = Chain((int)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(leaf->GetPosition());
    UnpersistAndDeleteObject(leaf->GetRoot()->GetGameObject());
}
BENCHMARK(BM_WorldPosition)->Arg(1)->Arg(5)->Arg(20);

// Baseline: the same chain as precomputed local matrices, composed leaf to root.
void BM_BareMatrixChain(benchmark::State& state)
{
    const int levels = (int)state.range(0) + 1;
    std::vector<Matrix4x4f> locals((size_t)levels);
    for (int i = 0; i < levels; i++)
        locals[(size_t)i].SetTRS(Vector3f(0.5f + (float)i * 0.01f, 1.0f, -0.25f),
                                 AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.1f * (float)(i % 7)),
                                 Vector3f(1.5f, 1.5f, 1.5f));
    for (auto _ : state)
    {
        Vector3f p = Vector3f::zero;
        for (int i = levels - 1; i >= 0; i--)
            p = locals[(size_t)i].MultiplyPoint3(p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BareMatrixChain)->Arg(1)->Arg(5)->Arg(20);

constexpr int kFanOut = 100; // 1 root, 100 children, 99 grandchildren each: 10,000 transforms

Transform* Forest(bool listening)
{
    Transform* root = NewNode(nullptr, 0, listening);
    for (int i = 0; i < kFanOut; i++)
    {
        Transform* child = NewNode(root, i, listening);
        for (int j = 0; j < kFanOut - 1; j++)
            NewNode(child, j, listening);
    }
    return root;
}

// Arg 1: every game object listens; arg 0: nobody does. Items are the listener calls made:
// none for arg 0, which is compared with a plain walk of the same nodes that finds no listener.
// With `keepPlan` the same unchanged forest is walked every time, so the walk goes by its kept
// plan; without it every iteration first notes a change of event interest (as adding or
// removing a component does), so the walk goes node by node and asks every owner again whether
// it listens, as the first walk after such an edit does (after a change of the hierarchy alone
// the owners' kept answers still hold). The kept plan of a forest where nobody listens has
// nothing to visit: that case is no walk at all and has no row (its cost, a look at the plan,
// is in bench/RESULTS.md).
void PropagateChange(benchmark::State& state, bool keepPlan)
{
    SetUpEngine();
    state.SetLabel(state.range(0) != 0 ? "baseline BM_BarePropagationLoop" : "baseline BM_BareSilentWalk");
    Transform* root = Forest(state.range(0) != 0);
    gReceived = 0;
    gListenerCalls = 0;
    for (auto _ : state)
    {
        if (!keepPlan)
            NoteEventInterestChanged();
        root->PropagateChangeMessage(Transform::kRotationChanged);
    }
    benchmark::DoNotOptimize(gReceived);
    if (gListenerCalls > 0)
        state.SetItemsProcessed(gListenerCalls);
    state.counters["listener_calls_per_walk"] = (double)gListenerCalls / (double)state.iterations();
    UnpersistAndDeleteObject(root->GetGameObject());
}

void BM_PropagateChange(benchmark::State& state)
{
    PropagateChange(state, true);
}
BENCHMARK(BM_PropagateChange)->Arg(1);

void BM_PropagateChangeUnplanned(benchmark::State& state)
{
    PropagateChange(state, false);
}
BENCHMARK(BM_PropagateChangeUnplanned)->Arg(0)->Arg(1);

struct BareNode
{
    void (*callback)(int mask);
    int mask;
};
void BareCallback(int mask)
{
    gReceived += mask & 1;
}

// Baseline: one indirect call per node over a flat array of 10k nodes.
void BM_BarePropagationLoop(benchmark::State& state)
{
    std::vector<BareNode> nodes((size_t)kFanOut * kFanOut, BareNode{&BareCallback, 0});
    for (auto _ : state)
    {
        for (BareNode& node : nodes)
        {
            node.mask = Transform::kRotationChanged | 1;
            node.callback(node.mask);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(gReceived);
    state.SetItemsProcessed(state.iterations() * kFanOut * kFanOut);
}
BENCHMARK(BM_BarePropagationLoop);

// Baseline for nobody listening: the same 10k nodes walked with a listener test each, none
// set, so the walk itself is the whole job.
void BM_BareSilentWalk(benchmark::State& state)
{
    std::vector<BareNode> nodes((size_t)kFanOut * kFanOut, BareNode{nullptr, 0});
    for (auto _ : state)
    {
        for (BareNode& node : nodes)
            if (node.callback != nullptr)
                node.callback(node.mask);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(gReceived);
}
BENCHMARK(BM_BareSilentWalk);
} // namespace
