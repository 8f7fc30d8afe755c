#pragma once
// Every call the player module makes into another subsystem: the stages of the frame step,
// the screen and platform calls of start-up, pausing and quitting, and the hooks of the
// level switch. The player module only ever calls through this table, so the order of a
// frame is fixed in one place; the composition root of each player mode fills it with the
// subsystems the player has. Until then an entry does nothing (queries answer a neutral
// value). The player module's own stages (time, input, delayed calls, behaviours, the event
// queue, screenshots) are called directly.
//
// Particle emitters and renderers are updated through the engine service table
// (EngineServices.h), which scene loading shares.
#include <iosfwd>
#include <string>

struct PlayerLoopServices
{
    // ---- Application shell and screen ----
    // The application bundle (the folder that holds "Contents") and the folder that holds it;
    // empty while the shell has not said.
    std::string (*getApplicationBundlePath)();
    std::string (*getApplicationContainerFolder)();
    // The screen manager's size in pixels and its cursor state.
    void (*getScreenSize)(int& width, int& height);
    bool (*getCursorShowRequest)();
    void (*setMouseInsideWindow)(bool inside);
    void (*setShowCursor)(bool show);
    void (*setLockCursor)(bool lock);
    void (*setApplicationActive)(bool active);
    bool (*setResolution)(int width, int height, bool fullScreen, int refreshRate);
    bool (*setupBatchModeScreen)();
    // The integer user preference, or the default when the key is absent.
    int (*getPlayerPrefsInt)(const char* key, int defaultValue);
    void (*setPlayerPrefsInt)(const char* key, int value);
    // Renews the platform's input handlers and clears all input state (the default clears
    // the input manager's state, the part that exists without a platform layer).
    void (*resumePlatformInput)();
    void (*shutdownPlatformInput)();

    // ---- Graphics ----
    // Answers whether the frame may be rendered.
    bool (*gfxBeginFrame)();
    void (*gfxEndFrame)();
    void (*gfxPresentFrame)();
    void (*resetGfxDeviceStats)();
    void (*garbageCollectRenderBuffers)();
    // The quality level from the user preference, its texture settings applied.
    void (*applyQualitySettings)();
    void (*renderOffscreenCameras)();
    void (*renderCameras)();
    void (*updateAllSkins)();
    void (*updateAllMovies)();
    void (*pauseAllMovies)();
    void (*stopAllMovies)();

    // ---- In-game GUI ----
    void (*garbageCollectCachedTextMeshes)();
    void (*dispatchQueuedGUIEvents)();
    void (*dispatchGUIRepaintEvent)();
    // The frame's GUI events record of the reproduction log; the reader answers false for a
    // missing or damaged record.
    bool (*readReproductionEvents)(std::istream& in);
    void (*writeReproductionEvents)(std::ostream& out);

    // ---- Script runtime ----
    // The managed mouse-event dispatcher.
    void (*sendMouseEvents)();
    void (*setScriptRandomSeed)(int seed);
    // Unloads the script domain and shuts the runtime down.
    void (*cleanupScriptRuntime)();

    // ---- Physics, animation, audio, networking ----
    void (*writeBackRigidbodyPoses)();
    void (*physicsFixedUpdate)();
    void (*physicsUpdate)();
    void (*characterControllerUpdate)();
    // Inside a fixed step the animation manager advances only what animates physics.
    void (*animationUpdate)();
    void (*audioFixedUpdate)();
    void (*audioUpdate)();
    void (*audioSetPause)(bool paused);
    void (*networkUpdate)();
    void (*masterServerUpdate)();
    void (*networkDisconnect)();
    void (*masterServerDisconnect)();
};

PlayerLoopServices& GetPlayerLoopServices();
PlayerLoopServices GetDefaultPlayerLoopServices();
// Puts every entry back to its default.
void ResetPlayerLoopServices();
