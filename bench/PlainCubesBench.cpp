// Whole frames of N unshaded cubes (N = 500 and 2000) at 640x480 on the batch player's EGL
// context (llvmpipe on the benchmark machines): the player's frame (a camera rendering cube
// renderers with a one-colour material into a render texture) against a plain GL frame doing
// the same picture the plainest way: one vertex buffer per cube, one shader with the
// transform as a uniform, one glDrawElements per cube, into a framebuffer of the same size
// (/N/0; /N/1 draws every cube from one shared buffer). Both end with glFinish, and both
// report the pixels of the cube colour they drew (the same count: the same picture). The
// per-object slope is (frame at 2000 - frame at 500) / 1500. The Scaled rows draw the scene as a
// game built from primitives has it: a directional light in the scene (which the unlit pass does
// not use) and every cube scaled uniformly by 0.9 (the plain frame draws the same scale). gl_calls is the GL calls of one frame (with ZORVA_BENCH_GL_CALLS
// set, listed by entry point on stderr).
#include <benchmark/benchmark.h>

#include <cstdlib>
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
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Camera/CubeMeshSupport.h"
#include "bench/BenchRenderWorld.h"
#include "bench/CubeGridFrame.h"
#include "bench/GLCallCounter.h"

namespace
{
using namespace cubegrid;

const int kWidth = 640;
const int kHeight = 480;
const float kGameScale = 0.9f;

const char* const kUnlitText = "Shader \"Unlit\" {\n"
                               "  SubShader {\n"
                               "    Pass { Color (1, 0.6, 0.2, 1) }\n"
                               "  }\n"
                               "}\n";

void Quiet(const char*, size_t)
{
}

struct Worlds
{
    std::string error;
    RenderManager* renderManager = nullptr;
    std::vector<MeshRenderer*> renderers;
    Light* light = nullptr;
    bool gameScene = false;

    // The plain frame's objects.
    GLuint framebuffer = 0;
    GLhandleARB program = 0;
    GLint mvpLocation = -1;
    GLuint indexBuffer = 0;
    std::vector<GLuint> vertexBuffers;
    std::vector<Matrix4x4f> mvps, gameMvps;

    Worlds()
    {
        SetLogOutputSink(Quiet);
        RenderSettings* settings = nullptr;
        error = StartBatchRenderWorld(kWidth, kHeight, renderManager, settings);
        if (!error.empty())
            return;

        MakeCameraIntoTexture(kWidth, kHeight);

        auto* shader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        shader->SetScriptText(kUnlitText);
        const SInt32 material = Zorva::Material::CreateMaterial(shader, 0)->GetInstanceID();
        Mesh* cube = scenetest::NewFaceNormalCube();
        for (int i = 0; i < kColumns * kRows; i++)
        {
            GameObject* go =
                GameObjectUtility::CreateGameObjectWithComponents("cube", {"Transform", "MeshFilter", "MeshRenderer"});
            Transform* transform = go->QueryComponent<Transform>();
            transform->SetPosition(CubePosition(i));
            transform->SetRotation(CubeRotation(i));
            go->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(cube));
            MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(material, 0);
            renderers.push_back(renderer);
        }
        GameObject* lamp = GameObjectUtility::CreateGameObjectWithComponents("light", {"Transform", "Light"});
        Quaternionf down;
        QuaternionFromLookDirection(Vector3f(0.4f, -0.7f, 0.6f), Vector3f(0, 1, 0), down);
        lamp->QueryComponent<Transform>()->SetRotation(down);
        light = lamp->QueryComponent<Light>();
        light->SetType(Light::kDirectional);
        light->SetEnabled(false);
        MakePlainFrame();
    }

    void ShowGameScene(bool game)
    {
        if (game == gameScene)
            return;
        gameScene = game;
        const float scale = game ? kGameScale : 1.0f;
        for (MeshRenderer* renderer : renderers)
            renderer->GetGameObject()->QueryComponent<Transform>()->SetLocalScale(Vector3f(scale, scale, scale));
        light->SetEnabled(game);
    }

    void EngineFrame() { DrawEngineFrame(*renderManager); }

    void Show(int count) { ShowFirst(renderers, count, *renderManager); }

    void MakePlainFrame()
    {
        framebuffer = MakePlainFramebuffer(kWidth, kHeight, error);

        program = MakePlainProgram("attribute vec3 position; uniform mat4 mvp;\n"
                                   "void main() { gl_Position = mvp * vec4(position, 1.0); }\n",
                                   "void main() { gl_FragColor = vec4(1.0, 0.6, 0.2, 1.0); }\n", error);
        mvpLocation = gGL.glGetUniformLocationARB(program, "mvp");
        if (mvpLocation < 0)
            error = "the plain frame's shader did not link";

        // The unit cube, eight corners and 36 indices, one copy per cube as a renderer has.
        const float corners[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                     {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                     {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
        const UInt16 indices[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                    3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
        gGL.glGenBuffersARB(1, &indexBuffer);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
        gGL.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof indices, indices, GL_STATIC_DRAW_ARB);
        vertexBuffers.resize((size_t)kColumns * kRows);
        gGL.glGenBuffersARB((GLsizei)vertexBuffers.size(), vertexBuffers.data());
        Matrix4x4f projection, view;
        projection.SetPerspective(kFieldOfView, (float)kWidth / (float)kHeight, 0.3f, 1000.0f);
        // The camera looks down +z from z = -distance; GL's eye looks down -z.
        Matrix4x4f flip, toCamera;
        flip.SetScale(Vector3f(1, 1, -1));
        toCamera.SetTranslate(Vector3f(0, 0, kCameraDistance));
        view = flip * toCamera;
        for (size_t i = 0; i < vertexBuffers.size(); i++)
        {
            gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffers[i]);
            gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof corners, corners, GL_STATIC_DRAW_ARB);
            Matrix4x4f model;
            model.SetTRS(CubePosition((int)i), CubeRotation((int)i), Vector3f(1, 1, 1));
            mvps.push_back(projection * view * model);
            model.SetTRS(CubePosition((int)i), CubeRotation((int)i), Vector3f(kGameScale, kGameScale, kGameScale));
            gameMvps.push_back(projection * view * model);
        }
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }

    // With `shared`, every cube draws from the first cube's vertex buffer (as renderers of one
    // unscaled mesh do): what the per-cube buffer switch costs the driver.
    void PlainFrame(int count, bool shared, bool game)
    {
        const std::vector<Matrix4x4f>& matrices = game ? gameMvps : mvps;
        cubegrid::BeginPlainFrame(framebuffer, kWidth, kHeight);
        gGL.glUseProgramObjectARB(program);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
        gGL.glEnableVertexAttribArrayARB(0);
        for (int i = 0; i < count; i++)
        {
            if (!shared || i == 0)
            {
                gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffers[shared ? 0 : (size_t)i]);
                gGL.glVertexAttribPointerARB(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            }
            gGL.glUniformMatrix4fvARB(mvpLocation, 1, GL_FALSE, matrices[(size_t)i].GetPtr());
            gGL.glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        gGL.glFinish();
    }

    // Pixels of the cube colour in the frame just drawn into the bound framebuffer.
    int CubePixels() const
    {
        return CountFramePixels(kWidth, kHeight,
                                [](int r, int g, int b) { return r == 255 && g > 140 && g < 170 && b > 40 && b < 60; });
    }
};

Worlds& Get()
{
    static Worlds* worlds = new Worlds();
    return *worlds;
}

// The plain frame of the scene: unit cubes (BM_PlainGLCubesFrame/N/shared) or scaled ones
// (BM_PlainGLScaledCubesFrame/N/shared).
void PlainCubesFrame(benchmark::State& state, bool game)
{
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    const int count = (int)state.range(0);
    const bool shared = state.range(1) != 0;
    const std::string name = game ? "BM_PlainGLScaledCubesFrame/" : "BM_PlainGLCubesFrame/";
    if (shared)
        state.SetLabel("baseline " + name + std::to_string(count) + "/0");
    worlds.PlainFrame(count, shared, game);
    state.counters["cube_pixels"] = worlds.CubePixels();
    state.counters["gl_calls"] = (double)CountFrameGLCalls(name + std::to_string(count) + (shared ? "/1" : "/0"),
                                                           [&] { worlds.PlainFrame(count, shared, game); });
    for (auto _ : state)
        worlds.PlainFrame(count, shared, game);
    EndPlainFrames();
}

// The player's frame of the scene: unit cubes (BM_UnshadedCubesFrame/N) or scaled ones with a
// light (BM_UnshadedScaledCubesFrame/N).
void PlayerCubesFrame(benchmark::State& state, bool game)
{
    const std::string name = game ? "BM_UnshadedScaledCubesFrame/" : "BM_UnshadedCubesFrame/";
    state.SetLabel(std::string("baseline ") + (game ? "BM_PlainGLScaledCubesFrame/" : "BM_PlainGLCubesFrame/") +
                   std::to_string(state.range(0)) + "/0");
    Worlds& worlds = Get();
    if (!worlds.error.empty())
    {
        state.SkipWithError(worlds.error.c_str());
        return;
    }
    const int count = (int)state.range(0);
    worlds.ShowGameScene(game);
    worlds.Show(count);
    state.counters["cube_pixels"] = worlds.CubePixels();
    state.counters["gl_calls"] = (double)CountFrameGLCalls(name + std::to_string(count), [&] {
        worlds.EngineFrame();
        gGL.glFinish();
    });
    for (auto _ : state)
    {
        worlds.EngineFrame();
        gGL.glFinish();
    }
}

void BM_PlainGLCubesFrame(benchmark::State& state)
{
    PlainCubesFrame(state, false);
}
BENCHMARK(BM_PlainGLCubesFrame)->ArgsProduct({{0, 500, 2000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnshadedCubesFrame(benchmark::State& state)
{
    PlayerCubesFrame(state, false);
}
BENCHMARK(BM_UnshadedCubesFrame)->Arg(0)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGLScaledCubesFrame(benchmark::State& state)
{
    PlainCubesFrame(state, true);
}
BENCHMARK(BM_PlainGLScaledCubesFrame)->ArgsProduct({{500, 2000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnshadedScaledCubesFrame(benchmark::State& state)
{
    PlayerCubesFrame(state, true);
}
BENCHMARK(BM_UnshadedScaledCubesFrame)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
