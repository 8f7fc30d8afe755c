// Building and sorting the scene draw loop for 2000 visible renderers with two materials of
// three passes each (12000 pass records, an opaque and a transparent material, so both the
// material order and the depth order are sorted), against sorting as many plain 64-bit keys.
// Compare the row with the baseline its label names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Times the preparation of a frame's draw list without drawing anything. A world built on first
// use holds a camera, a list of visible nodes and a list of random keys, and the three benchmarks
// share it without changing it. One builds and sorts the pass list, one sorts a saved copy of the
// built list, and the yardstick sorts the plain keys. They report kPassRecords items per
// iteration, so their rates compare record for record.
const int kRendererCount = 2000;
// 2000 renderers * 2 materials * 3 passes = 12000. The factors repeat GetMaterialCount and the
// three Pass blocks in each shader text below, so change them together.
const int kPassRecords = kRendererCount * 2 * 3;

// Supplies just what the loop builder can ask of a renderer: two material IDs and empty drawing
// hooks, so no drawing cost enters the timings.
class BenchRenderer : public Component, public BaseRenderer
{
public:
    int GetClassID() const override { return ClassID_MeshRenderer; }
    Component& GetRendererComponent() override { return *this; }
    AABB GetWorldAABB() override { return AABB(); }
    void PrepareRenderNode(SceneNode*, CullNode&, int) override {}
    void Render(int) override {}
    int GetMaterialCount() const override { return 2; }
    SInt32 GetMaterialInstanceID(int index) const override { return materials[index]; }
    SInt32 materials[2] = {0, 0};
};

struct BenchWorld
{
    BenchWorld()
    {
        Object::RegisterAllClasses();
        MessageHandler& handler = GetMessageHandler();
        handler.InitializeMessageIdentifiers();
        handler.BuildMessageTables();
        SetGfxDevice(CreateNullGfxDevice());
        camera = new Camera();
        Shader* opaque = new Shader();
        opaque->SetScriptText("Shader \"O\" { SubShader { Pass { } Pass { } Pass { } } }");
        Shader* glass = new Shader();
        glass->SetScriptText("Shader \"T\" { SubShader { Tags { \"Queue\"=\"Transparent\" } Pass { } Pass { } Pass { } } }");
        const SInt32 materials[2] = {Zorva::Material::CreateMaterial(opaque, 0)->GetInstanceID(),
                                     Zorva::Material::CreateMaterial(glass, 0)->GetInstanceID()};
        // The fixed seed gives the same positions and keys on repeated runs of one build, so
        // timings compare like with like.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
        for (int i = 0; i < kRendererCount; i++)
        {
            BenchRenderer* renderer = new BenchRenderer();
            // Every other renderer lists the two materials the other way round.
            renderer->materials[0] = materials[i & 1];
            renderer->materials[1] = materials[1 - (i & 1)];
            SceneNode* sceneNode = new SceneNode();
            // x and y fall in -50 to 50 and z in 10 to 110, which gives the renderers varied
            // depths to sort by.
            sceneNode->bounds = AABB(Vector3f(spread(random), spread(random), spread(random) + 60.0f),
                                     Vector3f(0.5f, 0.5f, 0.5f));
            CullNode* node = new CullNode();
            node->objectToWorld = Matrix4x4f::identity;
            node->scaledBounds = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));
            node->renderer = renderer;
            node->sceneNode = sceneNode;
            node->flags = 0;
            node->referenceCount = 1;
            node->wantsWillRenderObject = 0;
            node->mirrored = 0;
            visible.push_back(node);
        }
        // Without arguments the distribution spans 0 to the largest 64-bit value, so equal keys
        // are very unlikely.
        std::uniform_int_distribution<unsigned long long> keys;
        for (int i = 0; i < kPassRecords; i++)
            plainKeys.push_back(keys(random));
    }
    Camera* camera;
    CullNodeList visible;
    std::vector<unsigned long long> plainKeys;
};

BenchWorld& World()
{
    // Built by the first benchmark that asks, before its timed loop starts, and never deleted, so
    // the nodes stay valid until the process ends.
    static BenchWorld* world = new BenchWorld();
    return *world;
}

void BM_BuildAndSortRenderLoop(benchmark::State& state)
{
    BenchWorld& world = World();
    RenderLoopState* loop = RenderLoopState::Create();
    for (auto _ : state)
    {
        BuildRenderLoop(*loop, *world.camera, world.visible);
        SortRenderLoop(*loop);
        benchmark::DoNotOptimize(loop->passes.data());
    }
    // One loop state serves all iterations, so this also checks that building replaces the old
    // passes: appending would leave 24000 after two iterations.
    if (loop->passes.size() != (size_t)kPassRecords)
        state.SkipWithError("unexpected pass count");
    RenderLoopState::Destroy(loop);
    state.SetItemsProcessed(state.iterations() * kPassRecords);
    state.SetLabel("baseline BM_SortPlainKeys");
}
BENCHMARK(BM_BuildAndSortRenderLoop);

void BM_SortPlainKeys(benchmark::State& state)
{
    BenchWorld& world = World();
    std::vector<unsigned long long> keys;
    for (auto _ : state)
    {
        // Copying restores the random order, since the previous iteration left the keys sorted.
        // The copy is part of the measured time.
        keys = world.plainKeys;
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kPassRecords);
}
BENCHMARK(BM_SortPlainKeys);
} // namespace

namespace
{
void BM_SortRenderLoopOnly(benchmark::State& state)
{
    BenchWorld& world = World();
    RenderLoopState* loop = RenderLoopState::Create();
    BuildRenderLoop(*loop, *world.camera, world.visible);
    // Saved before any sort, so it keeps the order in which the builder emitted the passes.
    const std::vector<RenderPassData> built = loop->passes;
    for (auto _ : state)
    {
        // Puts the unsorted passes back inside the timed loop, just as the baseline recopies its
        // keys.
        loop->passes = built;
        SortRenderLoop(*loop);
        benchmark::DoNotOptimize(loop->passes.data());
    }
    RenderLoopState::Destroy(loop);
    state.SetItemsProcessed(state.iterations() * kPassRecords);
    state.SetLabel("baseline BM_SortPlainKeys");
}
BENCHMARK(BM_SortRenderLoopOnly);
} // namespace
