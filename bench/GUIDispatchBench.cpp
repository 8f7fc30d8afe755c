// One GUI frame of 50 script behaviours with 10 controls each (500 different texts): five
// input events and the repaint, each after its layout pass, then the text cache's ageing; the
// GUI's own work on the CPU (no graphics device: drawing calls return before the driver).
// Baseline: two script calls per OnGUI call of the frame (50 behaviours x 6 dispatches x 2
// passes x 2) of an empty method through the same unmanaged thunks.
#include <benchmark/benchmark.h>

#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "bench/BenchScriptWorld.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GuiManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptGUICalls.h"

namespace
{
constexpr int kBehaviours = 50;
constexpr int kEventsPerFrame = 5;

struct GUIWorld
{
    std::vector<MonoBehaviour*> behaviours;
    Font* font = nullptr;
    bool ready = false;

    GUIWorld()
    {
        // The player's wiring (which installs the GUI's script registry), then the scripts.
        if (StartBenchScriptWorld("Managed/GUIDispatchBench.dll", "Assembly - GUI Bench") == nullptr)
            return;
        // A font of 10-pixel glyphs for every printable character.
        font = static_cast<Font*>(Object::CreateInstanceOfClass(Font::kClassID));
        font->ResetToDefaults();
        font->SetGridFont(false);
        font->SetLineSpacing(14.0f);
        for (int c = 32; c < 127; c++)
            font->AddCharacterInfo(Rectf(0, 0, 1, 1), Rectf(0, 0, 10, -14), 10.0f, c);
        font->OnAfterLoad(0);
        SetDefaultGUIFont(font);

        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), "GUIBenchPanel", "Assembly - GUI Bench", false);
        script->OnAfterLoad(0);
        if (script->GetClass() == nullptr)
            return;
        for (int i = 0; i < kBehaviours; i++)
        {
            GameObject* go = new GameObject();
            go->AddComponentInternal(new Transform());
            auto* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
            behaviour->SetScript(script->GetInstanceID());
            go->AddComponentInternal(behaviour);
            behaviours.push_back(behaviour);
        }
        ready = true;
    }
};

GUIWorld& World()
{
    static GUIWorld world;
    return world;
}

void RunFrame(int frame)
{
    GuiManager& gui = GetGuiManager();
    for (int e = 0; e < kEventsPerFrame; e++)
        gui.QueueEvent(InputEvent::MakeMouseEvent(InputEvent::kMouseMove, (float)(frame % 200), (float)(e * 40), 1,
                                                  0, 0, 0, 0));
    gui.SendQueuedEvents();
    gui.Repaint();
    GarbageCollectCachedTextMeshes();
}

void BM_GUIFrame50x10(benchmark::State& state)
{
    GUIWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime or the GUI bench assembly did not load");
        return;
    }
    int frame = 0;
    RunFrame(frame++); // the behaviours join, the texts are laid out once
    for (auto _ : state)
        RunFrame(frame++);
    state.counters["text entries"] = (double)GetCachedTextMeshCount();
    state.SetLabel("baseline BM_GUIScriptCallBaseline");
}
BENCHMARK(BM_GUIFrame50x10)->Unit(benchmark::kMicrosecond);

void BM_GUIScriptCallBaseline(benchmark::State& state)
{
    GUIWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime or the GUI bench assembly did not load");
        return;
    }
    std::vector<InstanceMethodThunk> thunks;
    std::vector<UInt32> handles;
    for (MonoBehaviour* behaviour : world.behaviours)
    {
        thunks.push_back(GetInstanceMethodThunk(behaviour->FindMethod("Empty")));
        handles.push_back(mono_gchandle_new(behaviour->GetInstance(), false));
    }
    for (auto _ : state)
        for (int pass = 0; pass < (kEventsPerFrame + 1) * 2 * 2; pass++)
            for (size_t i = 0; i < thunks.size(); i++)
                CallInstanceMethodThunk(thunks[i], mono_gchandle_get_target(handles[i]), nullptr);
    for (UInt32 handle : handles)
        mono_gchandle_free(handle);
}
BENCHMARK(BM_GUIScriptCallBaseline)->Unit(benchmark::kMicrosecond);
} // namespace
