// Per-object light selection for a frame of 2k object records against 16 registered lights
// (4 directional, 8 point, 4 spot; budget 2 pixel lights, 8 fixed-function slots), against
// the bare work it cannot avoid: the same reach tests and colour evaluations per record
// into a plain array, without classes, sorting or fades. Compare with the baseline the
// label names.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// 40 columns by 50 rows; the grid arithmetic in BenchWorld relies on this product.
const int kRecordCount = 2000;
const int kLightCount = 16;

// The scene both benchmarks share. Classes are registered and initialised first, because the
// lights are then created by class name.
struct BenchWorld
{
    BenchWorld()
    {
        Object::RegisterAllClasses();
        MessageHandler& handler = GetMessageHandler();
        handler.InitializeMessageIdentifiers();
        Object::InitializeAllClasses();
        handler.BuildMessageTables();
        // The fixed-function slot count is set here by hand, as no graphics device is started to
        // fill in the caps.
        GetGraphicsCaps().maxLights = 8;
        // Installed as the manager before any light exists. Nothing below adds the lights to these
        // settings, yet the bare loop reads them back through GetLights().
        settings = new RenderSettings();
        SetManagerByIndex(ManagerTable::kRenderSettings, settings);
        for (int i = 0; i < kLightCount; i++)
        {
            GameObject* go = GameObjectUtility::CreateGameObjectWithComponents("light", {"Transform", "Light"});
            // A 4 x 4 layout 10 units apart, from -15 to 15 on both axes. Light 6 is in column 2,
            // row 1: x = 5, z = -5.
            const float x = (float)(i % 4) * 10.0f - 15.0f, z = (float)(i / 4) * 10.0f - 15.0f;
            go->QueryComponent<Transform>()->SetPosition(Vector3f(x, 3.0f, z));
            Light* light = go->QueryComponent<Light>();
            // Lights 0 to 3 are directional, 4 to 11 point and 12 to 15 spot, so each type fills
            // whole rows of the layout.
            light->SetType(i < 4 ? Light::kDirectional : i < 12 ? Light::kPoint : Light::kSpot);
            // The channels sum to 1.5 + 0.01 * i, so no two lights have the same base brightness.
            light->SetColor(ColorRGBA(0.2f + 0.05f * (float)i, 0.5f, 0.8f - 0.04f * (float)i, 1.0f));
            // From a height of 3, a range of 12 covers a circle of about 11.6 on the records'
            // plane, so a point light reaches only part of the grid.
            light->SetRange(12.0f);
            light->SetSpotAngle(80.0f);
            lights.push_back(light);
        }
        // Records on a 40 x 50 grid under the lights.
        for (int i = 0; i < kRecordCount; i++)
        {
            // Record 0 is at (-20, 0, -25) and record 1999 at (19, 0, 24). The transform is a pure
            // translation, so the world box is the local box moved to the centre.
            LightSelectionObject object;
            const Vector3f center((float)(i % 40) - 20.0f, 0.0f, (float)(i / 40) - 25.0f);
            object.objectToWorld = Matrix4x4f::identity;
            object.objectToWorld.SetPosition(center);
            object.localBounds = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));
            object.worldBounds = AABB(center, Vector3f(0.5f, 0.5f, 0.5f));
            object.layerMask = 1;
            records.push_back(object);
        }
    }
    RenderSettings* settings;
    std::vector<Light*> lights;
    std::vector<LightSelectionObject> records;
};

BenchWorld& World()
{
    // Created on first use and kept until the process ends, so the pointers it holds stay usable
    // for every run of either benchmark.
    static BenchWorld* world = new BenchWorld();
    return *world;
}

void BM_SelectLightsFrame(benchmark::State& state)
{
    BenchWorld& world = World();
    // Lives outside the loops so that assign can reuse the capacity of its entries instead of
    // allocating for each record.
    ObjectLightSelection copy;
    for (auto _ : state)
    {
        for (const LightSelectionObject& object : world.records)
        {
            // The draw loop copies each result before the next call.
            const ObjectLightSelection& s = SelectLightsForObject(*world.settings, object, 2, true);
            copy.pixelLightCount = s.pixelLightCount;
            copy.vertexLightCount = s.vertexLightCount;
            copy.accumulatedColor = s.accumulatedColor;
            copy.entries.assign(s.entries.begin(), s.entries.end());
        }
        benchmark::DoNotOptimize(copy.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
    state.SetLabel("baseline BM_BareLightReachTests");
}
BENCHMARK(BM_SelectLightsFrame)->Unit(benchmark::kMicrosecond);

void BM_BareLightReachTests(benchmark::State& state)
{
    BenchWorld& world = World();
    std::vector<float> brightness;
    // At most one value is pushed per light and clear() keeps the capacity, so the timed loop does
    // not allocate.
    brightness.reserve(kLightCount);
    for (auto _ : state)
    {
        for (const LightSelectionObject& object : world.records)
        {
            brightness.clear();
            const Vector3f& c = object.worldBounds.GetCenter();
            for (const auto& entry : world.settings->GetLights())
            {
                const Light& light = *entry.first;
                // Directional lights reach everything and skip both tests. For the others the box
                // test comes first, and the sphere test then rejects records that touch only the
                // corners of the light's box.
                if (light.GetType() != Light::kDirectional &&
                    (!TestAABBOverlap(object.worldBounds, entry.second) ||
                     !TestAABBSphereOverlap(object.worldBounds, Sphere(light.GetWorldPosition(), light.GetRange()))))
                    continue;
                const ColorRGBA color = light.GetColorAtPosition(c);
                // The channel sum scaled by the type's weight is stored in registration order;
                // nothing is ranked.
                brightness.push_back(light.GetTypeWeight() * (color.r + color.g + color.b));
            }
            // Needed for each record, not each frame, because the next record clears the array and
            // its values would otherwise be unused.
            benchmark::DoNotOptimize(brightness.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_BareLightReachTests)->Unit(benchmark::kMicrosecond);
} // namespace
