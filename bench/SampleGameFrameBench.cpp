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
// on the main thread - raw frame's) / draws, raw_ms, cpu_ms and raw_cpu_ms (the engine and the raw
// frame's CPU time over all the process's threads, the driver's rasterising included: steadier
// than wall time on a shared machine), unreplayed (calls the replay leaves out), level (the
// level timed). The baseline is the game's own calls, so the row measures the engine over its
// own replay, not its choice of passes and calls.
// BM_SampleGameFrameDraws (below, on request) tells where the recorded frame's drawing time goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/WindowedServices.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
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
        PlayerLoopServices& services = InstallSeam<PlayerLoopServices>();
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

void BM_ReplayOfSampleGameCalls(benchmark::State& state)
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
BENCHMARK(BM_ReplayOfSampleGameCalls)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SampleGameFrameOverItsReplay(benchmark::State& state)
{
    state.SetLabel("baseline BM_ReplayOfSampleGameCalls");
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
    double engineAll = 0;
    double rawAll = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const double startCPU = ThreadCPUSeconds();
        const double startAll = ProcessCPUSeconds();
        PlayerFrame();
        gGL.glFinish();
        const auto engineEnd = std::chrono::steady_clock::now();
        const double engineEndCPU = ThreadCPUSeconds();
        const double engineEndAll = ProcessCPUSeconds();
        game.RawFrame();
        const auto rawEnd = std::chrono::steady_clock::now();
        engineAll += engineEndAll - startAll;
        rawAll += ProcessCPUSeconds() - engineEndAll;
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
    state.counters["cpu_ms"] = engineAll / frames * 1e3;
    state.counters["raw_cpu_ms"] = rawAll / frames * 1e3;
    if (draws > 0)
        state.counters["engine_ns_per_draw"] = (engineCPU - rawCPU) / frames / draws * 1e9;
    state.counters["level"] = PlayerGetLoadedLevel();
}
BENCHMARK(BM_SampleGameFrameOverItsReplay)->Unit(benchmark::kMillisecond)->UseManualTime();

// Where the recorded frame's drawing time goes, draw by draw: a diagnostic, not a frame time.
// The recorded calls are replayed with glFinish before and after every draw and its time taken
// in between (the call itself, and the call with the rasterising the finish waits for; a draw
// after a target switch also pays for that target's clear), then replayed again with the
// samples each draw wrote counted by an occlusion query (fragments that passed the depth test:
// all it shaded unless the depth test rejected some). Each iteration is one pair of replays; at
// the end a table goes to standard error, one row a draw and a sum per target (framebuffer and
// viewport). Counters: draw_ms (the draws' times summed), samples (per frame). It has no
// baseline, so it runs only when asked for: ZORVA_FRAME_DRAWS=1 in the environment, e.g.
//   ZORVA_FRAME_DRAWS=1 taskset -c 7 bench_SampleGameFrameBench --benchmark_filter=Draws
void BM_SampleGameFrameDraws(benchmark::State& state)
{
    state.SetLabel("diagnostic: draw by draw, each ended by glFinish");
    const SampleGame& game = Game();
    if (!game.error.empty())
    {
        state.SkipWithError(game.error.c_str());
        return;
    }
    GLProcLoader load = GetGLContextProcLoader(GetCurrentGLContext());
    using GenQueries = void (*)(GLsizei, GLuint*);
    using BeginQuery = void (*)(GLenum, GLuint);
    using EndQuery = void (*)(GLenum);
    using QueryResult = void (*)(GLuint, GLenum, GLuint*);
    auto genQueries = load != nullptr ? (GenQueries)load("glGenQueriesARB") : nullptr;
    auto beginQuery = load != nullptr ? (BeginQuery)load("glBeginQueryARB") : nullptr;
    auto endQuery = load != nullptr ? (EndQuery)load("glEndQueryARB") : nullptr;
    auto queryResult = load != nullptr ? (QueryResult)load("glGetQueryObjectuivARB") : nullptr;
    if (genQueries == nullptr || beginQuery == nullptr || endQuery == nullptr || queryResult == nullptr)
    {
        state.SkipWithError("no occlusion queries");
        return;
    }
    const GLFunctions& gl = game.replay.Driver();
    const std::vector<GLReplay::Draw>& draws = game.replay.Draws();
    struct Row
    {
        double seconds = 0;
        double callSeconds = 0;
        GLuint samples = 0;
        GLint texture = 0;
        GLint framebuffer = 0;
        GLint viewport[4] = {};
        GLint program = 0;
        GLint depthTest = 0, depthWrite = 0, blend = 0, colorWrite[4] = {};
        GLint depthFunc = 0;
    };
    std::vector<Row> rows(draws.size());
    GLuint query = 0;
    genQueries(1, &query);
    std::chrono::steady_clock::time_point start;
    double total = 0;
    for (auto _ : state)
    {
        // Timed without queries: llvmpipe makes some draws inside a query pay for it.
        game.replay.ReplayDraws(
            [&](size_t i) {
                Row& row = rows[i];
                gl.glFinish();
                gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &row.framebuffer);
                gl.glGetIntegerv(GL_VIEWPORT, row.viewport);
                gl.glGetIntegerv(GL_CURRENT_PROGRAM, &row.program);
                gl.glGetIntegerv(GL_DEPTH_TEST, &row.depthTest);
                gl.glGetIntegerv(GL_BLEND, &row.blend);
                gl.glGetIntegerv(GL_DEPTH_WRITEMASK, &row.depthWrite);
                gl.glGetIntegerv(GL_COLOR_WRITEMASK, row.colorWrite);
                gl.glGetIntegerv(GL_DEPTH_FUNC, &row.depthFunc);
                gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &row.texture);
                start = std::chrono::steady_clock::now();
            },
            [&](size_t i) {
                rows[i].callSeconds += Seconds(start, std::chrono::steady_clock::now());
                gl.glFinish();
                const double seconds = Seconds(start, std::chrono::steady_clock::now());
                rows[i].seconds += seconds;
                total += seconds;
            });
        // Counted, untimed.
        game.replay.ReplayDraws([&](size_t) { beginQuery(GL_SAMPLES_PASSED_ARB, query); },
                                [&](size_t i) {
                                    endQuery(GL_SAMPLES_PASSED_ARB);
                                    queryResult(query, GL_QUERY_RESULT_ARB, &rows[i].samples);
                                });
        game.present();
        gl.glFinish();
    }
    GetGfxDevice()->InvalidateState();
    const double frames = (double)state.iterations();
    double samples = 0;
    for (const Row& row : rows)
        samples += row.samples;
    state.counters["draw_ms"] = total / frames * 1e3;
    state.counters["samples"] = samples;
    state.counters["draws"] = (double)draws.size();

    std::fprintf(stderr, "draw  fbo viewport          prim count   program depth     blend colour tex  samples     ms call ms\n");
    struct Target
    {
        double seconds = 0;
        double samples = 0;
        int draws = 0;
    };
    std::map<std::string, Target> targets;
    for (size_t i = 0; i < rows.size(); i++)
    {
        const Row& row = rows[i];
        char viewport[32];
        std::snprintf(viewport, sizeof viewport, "%d,%d %dx%d", row.viewport[0], row.viewport[1], row.viewport[2],
                      row.viewport[3]);
        std::fprintf(stderr, "%4zu %4d %-17s %4x %6d %7d %s%s%-5x %-5s %d%d%d%d %3d %8u %6.3f %6.3f\n", i, row.framebuffer, viewport,
                     draws[i].mode, draws[i].count, row.program, row.depthTest ? "t" : "-", row.depthWrite ? "w" : "-",
                     row.depthFunc & 0xf, row.blend ? "blend" : "-", row.colorWrite[0], row.colorWrite[1],
                     row.colorWrite[2], row.colorWrite[3], row.texture, row.samples, row.seconds / frames * 1e3,
                     row.callSeconds / frames * 1e3);
        Target& target = targets[std::to_string(row.framebuffer) + " " + viewport];
        target.seconds += row.seconds;
        target.samples += row.samples;
        target.draws++;
    }
    std::fprintf(stderr, "target (fbo viewport)        draws   samples       ms\n");
    for (const auto& [name, target] : targets)
        std::fprintf(stderr, "%-28s %5d %9.0f %8.3f\n", name.c_str(), target.draws, target.samples,
                     target.seconds / frames * 1e3);
}
[[maybe_unused]] const bool kDrawsRegistered = std::getenv("ZORVA_FRAME_DRAWS") != nullptr &&
                               benchmark::RegisterBenchmark("BM_SampleGameFrameDraws", BM_SampleGameFrameDraws)
                                       ->Unit(benchmark::kMillisecond)
                                       ->Iterations(20) != nullptr;
} // namespace
