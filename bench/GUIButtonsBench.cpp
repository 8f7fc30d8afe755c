// A GUI frame of 100 buttons (bench/GUIButtonsBench.cs: the built-in skin and font, a 10-wide
// grid of 60 x 22 buttons labelled "Button i") drawn by a repaint on the batch player's EGL
// context into a 640 x 480 framebuffer, against Dear ImGui drawing the same buttons (its default
// font and style, its OpenGL2 back end, as the side-by-side harness's imgui_buttons.cpp does)
// into the same framebuffer. Each frame clears, draws and ends with glFinish; the time is the
// main thread's CPU time per frame (what the GUI and the driver's calling side cost, without
// the rasteriser's threads).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GuiManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "bench/BenchRenderWorld.h"
#include "bench/BenchScriptWorld.h"
#include "bench/CubeGridFrame.h"

namespace
{
const int kWidth = 640;
const int kHeight = 480;
const int kButtons = 100;

void Quiet(const char*, size_t)
{
}

double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct GUIWorld
{
    std::string error;
    GLuint framebuffer = 0;
    ImGuiContext* imgui = nullptr;
    std::string labels[kButtons];

    GUIWorld()
    {
        SetLogOutputSink(Quiet);
        RenderManager* renderManager = nullptr;
        RenderSettings* settings = nullptr;
        error = StartBatchRenderWorld(kWidth, kHeight, renderManager, settings);
        if (!error.empty())
            return;
        // The built-in file: the skin and its font.
        error = OpenBuiltinResourceFile(ZORVA_BUILTIN_RESOURCES_FILE);
        if (!error.empty())
            return;
        InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
        RegisterExtraBuiltinResources(GetBuiltinResources());
        Shader::LoadBuiltinShaders();
        InitializeBuiltinTextures();
        if (StartBenchScripts("Managed/GUIButtonsBench.dll", "Assembly - GUI Buttons Bench") == nullptr)
        {
            error = "the script runtime or the bench assembly did not load";
            return;
        }
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), "GUIButtonsPanel", "Assembly - GUI Buttons Bench", false);
        script->OnAfterLoad(0);
        if (script->GetClass() == nullptr)
        {
            error = "no GUIButtonsPanel class";
            return;
        }
        GameObject* go = new GameObject();
        go->AddComponentInternal(new Transform());
        auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(script->GetInstanceID());
        go->AddComponentInternal(behaviour);
        framebuffer = cubegrid::MakePlainFramebuffer(kWidth, kHeight, error);
        if (!error.empty())
            return;

        IMGUI_CHECKVERSION();
        imgui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2((float)kWidth, (float)kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        if (!ImGui_ImplOpenGL2_Init())
            error = "Dear ImGui's OpenGL2 back end did not start";
        for (int i = 0; i < kButtons; i++)
            labels[i] = "Button " + std::to_string(i);
    }
};

GUIWorld& World()
{
    static GUIWorld world;
    return world;
}

void BeginFrame(GLuint framebuffer)
{
    gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gGL.glViewport(0, 0, kWidth, kHeight);
    gGL.glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
    gGL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The player's GUI frame as the player loop runs it after the cameras: the GUI's pixel matrix
// over the window, then the repaint.
void GUIFrame(GLuint framebuffer)
{
    BeginFrame(framebuffer);
    GfxDevice& device = *GetGfxDevice();
    device.SetViewport(0, 0, kWidth, kHeight);
    LoadGUIPixelMatrix(0.0f, (float)kWidth, (float)kHeight, 0.0f, Matrix4x4f::identity);
    UnsetGUIClipRect();
    GetGuiManager().Repaint();
    gGL.glFinish();
}

void ImGuiFrame(GUIWorld& world)
{
    BeginFrame(world.framebuffer);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2((float)kWidth, (float)kHeight));
    ImGui::Begin("buttons", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
    int clicks = 0;
    for (int i = 0; i < kButtons; i++)
    {
        ImGui::SetCursorPos(ImVec2(8.0f + (float)(i % 10) * 64.0f, 8.0f + (float)(i / 10) * 48.0f));
        if (ImGui::Button(world.labels[i].c_str(), ImVec2(60, 22)))
            clicks++;
    }
    ImGui::End();
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    gGL.glFinish();
    benchmark::DoNotOptimize(clicks);
}

// The share of the frame's pixels that differ from the clear colour: both pictures cover about
// the same (the buttons and their labels), which shows that both drew.
double Coverage()
{
    std::vector<unsigned char> rgba((size_t)kWidth * kHeight * 4);
    gGL.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    size_t differ = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        differ += (std::abs(rgba[i] - 26) > 3 || std::abs(rgba[i + 1] - 26) > 3 || std::abs(rgba[i + 2] - 38) > 3) ? 1 : 0;
    return (double)differ / (kWidth * kHeight);
}

template <typename Frame> void TimeFrames(benchmark::State& state, Frame frame)
{
    for (int i = 0; i < 30; i++)
        frame();
    state.counters["coverage"] = Coverage();
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        frame();
        state.SetIterationTime(ThreadSeconds() - start);
    }
}

void BM_GUIButtons100Frame(benchmark::State& state)
{
    GUIWorld& world = World();
    if (!world.error.empty())
    {
        state.SkipWithError(world.error.c_str());
        return;
    }
    const int drawsBefore = GetGfxDevice()->GetStats().counters[GfxDeviceStats::kDrawCalls];
    GUIFrame(world.framebuffer);
    state.counters["draws"] = GetGfxDevice()->GetStats().counters[GfxDeviceStats::kDrawCalls] - drawsBefore;
    TimeFrames(state, [&] { GUIFrame(world.framebuffer); });
    state.SetLabel("baseline BM_ImGuiButtons100Frame");
}
BENCHMARK(BM_GUIButtons100Frame)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_ImGuiButtons100Frame(benchmark::State& state)
{
    GUIWorld& world = World();
    if (!world.error.empty())
    {
        state.SkipWithError(world.error.c_str());
        return;
    }
    // Dear ImGui's back end expects a context as fresh as its own program's (it restores what it
    // changes): no program, buffer object, extra texture unit or client array left on by the
    // GUI. The device forgets what it knew of the state afterwards.
    GfxDevice& device = *GetGfxDevice();
    device.DisableAllTexturesAndPrograms();
    device.UnbindVertexBuffers();
    ClearVertexArrayMask();
    ApplyVertexArrays();
    TimeFrames(state, [&] { ImGuiFrame(world); });
    device.InvalidateState();
}
BENCHMARK(BM_ImGuiButtons100Frame)->Unit(benchmark::kMicrosecond)->UseManualTime();
} // namespace
