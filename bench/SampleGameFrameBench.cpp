// Frames per second of the sample game as the windowed player runs it, in a 640x480 window on
// SDL's offscreen video driver (llvmpipe on the benchmark machines), and the engine's CPU time
// per draw call beside the same GL calls made raw. The game is the bundle the build writes
// under build/<config>/Samples/, played from its first level with in-memory preferences that
// keep it in its last level instead of quitting; whatever that level holds is what is timed.
// A frame is one pass of the windowed loop (events, input polls, the frame step with its
// scripts, cameras and present), then glFinish. One frame's GL calls are recorded
// after a warm-up and replayed raw (checked to draw the frame's picture), followed by the
// same present: the baseline, and within the engine's run each engine frame is followed by a
// raw one so that both see the same load of the machine.
// Counters: fps, draws and GL calls per frame, engine_ns_per_draw = (engine frame's CPU time
// on the main thread - raw frame's) / draws, raw_ms, unreplayed (calls the replay leaves out), level (the level timed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/WindowedServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "bench/GLReplay.h"

namespace
{
const int kWidth = 640;
const int kHeight = 480;
const int kWarmUpFrames = 60;

void Quiet(const char*, size_t)
{
}

void NoPresent()
{
}

// One pass of the windowed player's loop, without its quit handling.
void PlayerFrame()
{
    PumpPlatformEvents();
    UpdateMouseDeltaFromHID();
    UpdateMousePosition();
    GetScreenManager().UpdateCursorLockPoint();
    if (GetScreenManager().IsActive())
    {
        UpdateKeyboardsFromHID();
        UpdateJoysticks();
    }
    PlayerStepFrame(false);
}

// The game started as the windowed player starts it, warmed up, with one frame recorded.
struct SampleGame
{
    std::string error;
    GLReplay replay;
    void (*present)() = nullptr;

    SampleGame()
    {
        SetLogOutputSink(Quiet);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const std::string bundle = ZORVA_SAMPLE_BUNDLE;
        SetApplicationBundlePath(bundle);

        // The windowed player's services, with preferences kept in memory: a 640x480 window,
        // and the arena held as for a player left running.
        if (!ComposePlayer(PlayerMode::kWindowed))
        {
            error = "the player's services are not all wired";
            return;
        }
        SetPreferencesFile("");
        PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", 0);
        PlayerPrefs::SetInt("Screenmanager Resolution Width", kWidth);
        PlayerPrefs::SetInt("Screenmanager Resolution Height", kHeight);
        PlayerPrefs::SetInt("Sample Arena Frames", 1 << 30);
        PlayerLoopServices& services = GetPlayerLoopServices();
        std::string windowError;
        if (!StartWindowSystem(windowError))
        {
            error = "no offscreen window system: " + windowError;
            return;
        }

        if (!InitializeMono(JoinPath(bundle, "Contents/Frameworks/Mono.framework"), JoinPath(bundle, "Contents/Resources")))
        {
            error = "the script runtime did not start from " + bundle;
            return;
        }
        const std::string data = PlayerFindDataFolder();
        if (data.empty() || !PlayerInitEngineNoGraphics(data, JoinPath(bundle, "Contents")))
        {
            error = "the sample's data did not load from " + bundle;
            return;
        }
        if (!PlayerInitEngineGraphics(false))
        {
            error = "no graphics";
            return;
        }
        if (!PlayerSetupScreen())
        {
            error = "no 640x480 window";
            return;
        }
        services.setApplicationActive(true);
        PlayerLoadFirstScene();
        int width = 0;
        int height = 0;
        services.getScreenSize(width, height);
        if (width != kWidth || height != kHeight)
        {
            error = "the window is " + std::to_string(width) + "x" + std::to_string(height);
            return;
        }
        for (int i = 0; i < kWarmUpFrames; i++)
        {
            PlayerFrame();
            gGL.glFinish();
        }

        // The recorded frame is not presented, so that its picture can be read back from
        // the back buffer and compared with the replay's.
        present = services.gfxPresentFrame;
        services.gfxPresentFrame = &NoPresent;
        // The device sends only what changed since its last frame: forgotten, it sends the whole
        // state the frame draws with, so the recorded calls stand on their own.
        GetGfxDevice()->InvalidateState();
        replay.Begin();
        PlayerFrame();
        replay.End();
        gGL.glFinish();
        if (replay.DrawCalls() > 0)
            if (const int differing = CountPixelsTheReplayChanges(replay, kWidth, kHeight); differing != 0)
                error = "the raw calls draw " + std::to_string(differing) + " pixels differently (" +
                        std::to_string(replay.UnreplayedCalls()) + " calls not replayed)";
        services.gfxPresentFrame = present;
        present();
    }

    void RawFrame() const
    {
        replay.Replay();
        present();
        gGL.glFinish();
    }
};

SampleGame& Game()
{
    static SampleGame* game = new SampleGame();
    return *game;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_RawSampleGameFrame(benchmark::State& state)
{
    const SampleGame& game = Game();
    if (!game.error.empty())
    {
        state.SkipWithError(game.error.c_str());
        return;
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        game.RawFrame();
        state.SetIterationTime(Seconds(start, std::chrono::steady_clock::now()));
    }
    state.counters["draws"] = game.replay.DrawCalls();
    state.counters["gl_calls"] = (double)game.replay.CallCount();
    // The replays changed GL behind the device.
    GetGfxDevice()->InvalidateState();
}
BENCHMARK(BM_RawSampleGameFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SampleGameFrame(benchmark::State& state)
{
    state.SetLabel("baseline BM_RawSampleGameFrame");
    const SampleGame& game = Game();
    if (!game.error.empty())
    {
        state.SkipWithError(game.error.c_str());
        return;
    }
    double engine = 0;
    double raw = 0;
    double engineCPU = 0;
    double rawCPU = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double startCPU = ThreadCPUSeconds();
        PlayerFrame();
        gGL.glFinish();
        const auto engineEnd = std::chrono::steady_clock::now();
        const double engineEndCPU = ThreadCPUSeconds();
        game.RawFrame();
        const auto rawEnd = std::chrono::steady_clock::now();
        // The replay changed GL behind the device: the next engine frame sends its state anew.
        GetGfxDevice()->InvalidateState();
        rawCPU += ThreadCPUSeconds() - engineEndCPU;
        engineCPU += engineEndCPU - startCPU;
        engine += Seconds(start, engineEnd);
        raw += Seconds(engineEnd, rawEnd);
        state.SetIterationTime(Seconds(start, engineEnd));
    }
    const double frames = (double)state.iterations();
    const int draws = game.replay.DrawCalls();
    state.counters["fps"] = frames / engine;
    state.counters["draws"] = draws;
    state.counters["gl_calls"] = (double)game.replay.CallCount();
    state.counters["unreplayed"] = game.replay.UnreplayedCalls();
    state.counters["raw_ms"] = raw / frames * 1e3;
    if (draws > 0)
        state.counters["engine_ns_per_draw"] = (engineCPU - rawCPU) / frames / draws * 1e9;
    state.counters["level"] = PlayerGetLoadedLevel();
}
BENCHMARK(BM_SampleGameFrame)->Unit(benchmark::kMillisecond)->UseManualTime();
} // namespace
