// Culling 10k scene nodes with one camera: a steady view, and a view where a tenth of the
// nodes cross the frustum every frame (each crossing makes or releases a culling record
// and sends a visibility message), against bare plane tests over the same boxes into a
// list. Compare each row with the baseline its label names.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Math/Intersection.h"

namespace
{
const int kNodeCount = 10000;

// A renderer with nothing but bounds: the cost measured is the culler's.
class BenchRenderer : public Component, public BaseRenderer
{
public:
    int GetClassID() const override { return ClassID_MeshRenderer; }
    Component& GetRendererComponent() override { return *this; }
    AABB GetWorldAABB() override { return bounds; }
    void PrepareRenderNode(SceneNode*, CullNode& node, int) override { node.scaledBounds = bounds; }
    void Render(int) override {}
    int GetMaterialCount() const override { return 1; }
    SInt32 GetMaterialInstanceID(int) const override { return 0; }
    AABB bounds;
};

// Inside the view of a camera at the origin looking down -z (identity view), or behind it.
AABB Inside(int i)
{
    return AABB(Vector3f((float)(i % 100) * 0.2f - 10.0f, (float)(i / 100 % 100) * 0.2f - 10.0f, -50.0f),
                Vector3f(0.1f, 0.1f, 0.1f));
}
AABB Outside(int i)
{
    AABB box = Inside(i);
    box.m_Center.z = 50.0f;
    return box;
}

struct BenchWorld
{
    BenchWorld()
    {
        Object::RegisterAllClasses();
        MessageHandler& handler = GetMessageHandler();
        handler.InitializeMessageIdentifiers();
        handler.BuildMessageTables();
        scene = new Zorva::Scene();
        SetManagerByIndex(ManagerTable::kScene, scene);
        for (int i = 0; i < kNodeCount; i++)
        {
            GameObject* go = new GameObject();
            BenchRenderer* renderer = new BenchRenderer();
            go->AddComponentInternal(renderer);
            // Half the nodes in view.
            renderer->bounds = i % 2 == 0 ? Inside(i) : Outside(i);
            nodes.push_back(scene->AddRenderer(*renderer));
            renderers.push_back(renderer);
        }
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        worldToClip = projection;
    }
    Zorva::Scene* scene;
    std::vector<SceneNode*> nodes;
    std::vector<BenchRenderer*> renderers;
    Matrix4x4f worldToClip;
};

BenchWorld& World()
{
    static BenchWorld* world = new BenchWorld();
    return *world;
}

void BM_CullSteady(benchmark::State& state)
{
    BenchWorld& world = World();
    Culler culler;
    CullNodeList visible;
    culler.Cull(world.worldToClip, 0xFFFFFFFFu, visible);
    for (auto _ : state)
    {
        culler.Cull(world.worldToClip, 0xFFFFFFFFu, visible);
        benchmark::DoNotOptimize(visible.data());
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
    state.SetLabel("baseline BM_BarePlaneTests");
}
BENCHMARK(BM_CullSteady);

void BM_CullChurn(benchmark::State& state)
{
    BenchWorld& world = World();
    Culler culler;
    CullNodeList visible;
    culler.Cull(world.worldToClip, 0xFFFFFFFFu, visible);
    int frame = 0;
    const int churn = kNodeCount / 10;
    for (auto _ : state)
    {
        // A tenth of the nodes cross the frustum: the ones in view leave, the others enter.
        const int first = (frame * churn) % kNodeCount;
        for (int i = first; i < first + churn; i++)
        {
            SceneNode* node = world.nodes[(size_t)i];
            const bool inside = node->bounds.m_Center.z < 0.0f;
            node->bounds = inside ? Outside(i) : Inside(i);
        }
        culler.Cull(world.worldToClip, 0xFFFFFFFFu, visible);
        benchmark::DoNotOptimize(visible.data());
        frame++;
    }
    culler.Flush();
    state.SetItemsProcessed(state.iterations() * kNodeCount);
    state.SetLabel("baseline BM_BarePlaneTests");
}
BENCHMARK(BM_CullChurn);

void BM_BarePlaneTests(benchmark::State& state)
{
    BenchWorld& world = World();
    Plane planes[6];
    ExtractFrustumPlanes(world.worldToClip, planes);
    std::vector<const SceneNode*> visible;
    visible.reserve(kNodeCount);
    for (auto _ : state)
    {
        visible.clear();
        for (const SceneNode* node = world.scene->GetFirstNode(); node != nullptr; node = node->next)
            if (TestAABBAgainstPlanes(node->bounds, planes, 63))
                visible.push_back(node);
        benchmark::DoNotOptimize(visible.data());
    }
    state.SetItemsProcessed(state.iterations() * kNodeCount);
}
BENCHMARK(BM_BarePlaneTests);
} // namespace
