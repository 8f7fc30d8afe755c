// 500 lit cubes drawn by a camera into a 640x480 render texture on the batch player's EGL
// context (llvmpipe on the benchmark machines): the engine's CPU time per draw call, without a
// profiler. One frame's GL calls are recorded once and replayed raw through the driver's
// entry points (the baseline, and checked to draw the same picture); each iteration runs an
// engine frame and a raw frame back to back, both finished with glFinish, so that both see the
// same load of the machine. Their difference in the main thread's CPU time is what the engine
// adds around the driver.
// Counters: draws and GL calls per frame, engine_ns_per_draw = (engine frame's CPU time - raw
// frame's) / draws, raw_ms the raw frame's wall time, unreplayed the calls the replay leaves out.
// The baseline is the engine's own calls, so a pass or call the picture does not need costs
// both sides alike: the row measures the engine over its own replay, not its frame against a
// plain program (BM_LitCubesFrame against BM_PlainGLLitCubesFrame does that).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Camera/CubeMeshSupport.h"
#include "bench/BenchRenderWorld.h"
#include "bench/GLReplay.h"

namespace
{
const int kWidth = 640;
const int kHeight = 480;
const int kColumns = 25;
const int kRows = 20;

void Quiet(const char*, size_t)
{
}

GameObject* Make(const std::string& name, const std::vector<std::string>& components)
{
    return GameObjectUtility::CreateGameObjectWithComponents(name, components);
}

// The scene, made once per process: a camera looking at a 25 x 20 grid of turned cubes lit by
// one directional light.
struct CubeWorld
{
    std::string error;
    RenderManager* renderManager = nullptr;
    RenderTexture* target = nullptr;

    CubeWorld()
    {
        SetLogOutputSink(Quiet);
        RenderSettings* settings = nullptr;
        error = StartBatchRenderWorld(kWidth, kHeight, renderManager, settings);
        if (!error.empty())
            return;
        settings->SetAmbientLight(ColorRGBA(0.1f, 0.1f, 0.1f, 1.0f));

        target = new RenderTexture();
        target->SetIsPowerOfTwo(false);
        target->SetWidth(kWidth);
        target->SetHeight(kHeight);
        target->SetDepthFormat(2);
        target->OnAfterLoad(0);

        Camera* camera = Make("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
        camera->SetTargetTexture(target->GetInstanceID());
        camera->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
        camera->SetClearFlags(Camera::kSolidColor);
        camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -30));

        GameObject* lightObject = Make("light", {"Transform", "Light"});
        Quaternionf down;
        QuaternionFromLookDirection(Vector3f(0.4f, -0.7f, 0.6f), Vector3f(0, 1, 0), down);
        lightObject->QueryComponent<Transform>()->SetRotation(down);
        Light* light = lightObject->QueryComponent<Light>();
        light->SetType(Light::kDirectional);
        light->SetColor(ColorRGBA(1, 1, 1, 1));

        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        shader->SetScriptText(scenetest::kVertexLitText);
        const SInt32 material = Zorva::Material::CreateMaterial(shader, 0)->GetInstanceID();
        Mesh* cube = scenetest::NewFaceNormalCube();
        for (int row = 0; row < kRows; row++)
            for (int column = 0; column < kColumns; column++)
            {
                GameObject* go = Make("cube", {"Transform", "MeshFilter", "MeshRenderer"});
                Transform* transform = go->QueryComponent<Transform>();
                transform->SetPosition(
                    Vector3f(((float)column - (kColumns - 1) * 0.5f) * 1.4f, ((float)row - (kRows - 1) * 0.5f) * 1.1f, 0));
                Quaternionf turned;
                QuaternionFromLookDirection(Vector3f(-0.5f + 0.04f * (float)column, -0.5f + 0.05f * (float)row, 0.7f),
                                            Vector3f(0, 1, 0), turned);
                transform->SetRotation(turned);
                go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(cube));
                MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
                renderer->SetMaterialCount(1);
                renderer->SetMaterial(material, 0);
            }
        // Warm: meshes uploaded, programs and state made.
        for (int i = 0; i < 3; i++)
        {
            Frame();
            gGL.glFinish();
        }
    }

    void Frame()
    {
        Renderer::UpdateAllRenderers();
        renderManager->RenderOffscreenCameras();
    }
};

CubeWorld& World()
{
    static CubeWorld* world = new CubeWorld();
    return *world;
}

// One frame's calls, recorded once, checked to draw the frame's picture.
struct RecordedFrame
{
    GLReplay replay;
    std::string error;
    RecordedFrame()
    {
        CubeWorld& world = World();
        if (!world.error.empty())
        {
            error = world.error;
            return;
        }
        // The device sends only what changed since its last frame: forgotten, it sends the whole
        // state the frame draws with, so the recorded calls stand on their own.
        GetGfxDevice()->InvalidateState();
        replay.Begin();
        world.Frame();
        replay.End();
        gGL.glFinish();
        if (RenderTexture::GetActive() != world.target)
            error = "the frame did not end on its render texture";
        else if (replay.DrawCalls() < kColumns * kRows)
            error = "fewer draw calls than cubes: " + std::to_string(replay.DrawCalls());
        else if (const int differing = CountPixelsTheReplayChanges(replay, kWidth, kHeight); differing != 0)
            error = "the raw calls draw " + std::to_string(differing) + " pixels differently";
    }
};

RecordedFrame& Recorded()
{
    static RecordedFrame* recorded = new RecordedFrame();
    return *recorded;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_ReplayOfEngineCubeCalls(benchmark::State& state)
{
    RecordedFrame& recorded = Recorded();
    if (!recorded.error.empty())
    {
        state.SkipWithError(recorded.error.c_str());
        return;
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        recorded.replay.Replay();
        gGL.glFinish();
        state.SetIterationTime(Seconds(start, std::chrono::steady_clock::now()));
    }
    state.counters["draws"] = recorded.replay.DrawCalls();
    state.counters["gl_calls"] = (double)recorded.replay.CallCount();
    // The replays changed GL behind the device.
    GetGfxDevice()->InvalidateState();
}
BENCHMARK(BM_ReplayOfEngineCubeCalls)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EngineCubeFrameOverItsReplay(benchmark::State& state)
{
    state.SetLabel("baseline BM_ReplayOfEngineCubeCalls");
    RecordedFrame& recorded = Recorded();
    if (!recorded.error.empty())
    {
        state.SkipWithError(recorded.error.c_str());
        return;
    }
    CubeWorld& world = World();
    double raw = 0;
    double engineCPU = 0;
    double rawCPU = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double startCPU = ThreadCPUSeconds();
        world.Frame();
        gGL.glFinish();
        const auto engineEnd = std::chrono::steady_clock::now();
        const double engineEndCPU = ThreadCPUSeconds();
        recorded.replay.Replay();
        gGL.glFinish();
        const auto rawEnd = std::chrono::steady_clock::now();
        rawCPU += ThreadCPUSeconds() - engineEndCPU;
        engineCPU += engineEndCPU - startCPU;
        raw += Seconds(engineEnd, rawEnd);
        state.SetIterationTime(Seconds(start, engineEnd));
    }
    const double frames = (double)state.iterations();
    const int draws = recorded.replay.DrawCalls();
    state.counters["draws"] = draws;
    state.counters["gl_calls"] = (double)recorded.replay.CallCount();
    state.counters["unreplayed"] = recorded.replay.UnreplayedCalls();
    state.counters["raw_ms"] = raw / frames * 1e3;
    state.counters["engine_ns_per_draw"] = (engineCPU - rawCPU) / frames / draws * 1e9;
}
BENCHMARK(BM_EngineCubeFrameOverItsReplay)->Unit(benchmark::kMillisecond)->UseManualTime();
} // namespace
