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

#include "Runtime/Utilities/Seam.h"

#define ZORVA_PLAYER_LOOP_SERVICES(ENTRY)                                                         \
    /* ---- Application shell and screen ---- */                                                  \
    /* The application bundle (the folder that holds "Contents") and the folder that holds it; */ \
    /* empty while the shell has not said. */                                                     \
    ENTRY(std::string, getApplicationBundlePath, ())                                              \
    ENTRY(std::string, getApplicationContainerFolder, ())                                         \
    /* The screen manager's size in pixels and its cursor state. */                               \
    ENTRY(void, getScreenSize, (int& width, int& height))                                         \
    ENTRY(bool, getCursorShowRequest, ())                                                         \
    ENTRY(void, setMouseInsideWindow, (bool inside))                                              \
    ENTRY(void, setShowCursor, (bool show))                                                       \
    ENTRY(void, setLockCursor, (bool lock))                                                       \
    ENTRY(void, setApplicationActive, (bool active))                                              \
    ENTRY(bool, setResolution, (int width, int height, bool fullScreen, int refreshRate))         \
    ENTRY(bool, setupBatchModeScreen, ())                                                         \
    /* The integer user preference, or the default when the key is absent. */                     \
    ENTRY(int, getPlayerPrefsInt, (const char* key, int defaultValue))                            \
    ENTRY(void, setPlayerPrefsInt, (const char* key, int value))                                  \
    /* Renews the platform's input handlers and clears all input state (the default clears */     \
    /* the input manager's state, the part that exists without a platform layer). */              \
    ENTRY(void, resumePlatformInput, ())                                                          \
    ENTRY(void, shutdownPlatformInput, ())                                                        \
                                                                                                  \
    /* ---- Graphics ---- */                                                                      \
    /* Answers whether the frame may be rendered. */                                              \
    ENTRY(bool, gfxBeginFrame, ())                                                                \
    ENTRY(void, gfxEndFrame, ())                                                                  \
    ENTRY(void, gfxPresentFrame, ())                                                              \
    ENTRY(void, resetGfxDeviceStats, ())                                                          \
    ENTRY(void, garbageCollectRenderBuffers, ())                                                  \
    /* The quality level from the user preference, its texture settings applied. */               \
    ENTRY(void, applyQualitySettings, ())                                                         \
    ENTRY(void, renderOffscreenCameras, ())                                                       \
    ENTRY(void, renderCameras, ())                                                                \
    ENTRY(void, updateAllSkins, ())                                                               \
    ENTRY(void, updateAllMovies, ())                                                              \
    ENTRY(void, pauseAllMovies, ())                                                               \
    ENTRY(void, stopAllMovies, ())                                                                \
                                                                                                  \
    /* ---- In-game GUI ---- */                                                                   \
    ENTRY(void, garbageCollectCachedTextMeshes, ())                                               \
    ENTRY(void, dispatchQueuedGUIEvents, ())                                                      \
    ENTRY(void, dispatchGUIRepaintEvent, ())                                                      \
    /* The frame's GUI events record of the reproduction log; the reader answers false for a */   \
    /* missing or damaged record. */                                                              \
    ENTRY(bool, readReproductionEvents, (std::istream& in))                                       \
    ENTRY(void, writeReproductionEvents, (std::ostream& out))                                     \
                                                                                                  \
    /* ---- Script runtime ---- */                                                                \
    /* The managed mouse-event dispatcher. */                                                     \
    ENTRY(void, sendMouseEvents, ())                                                              \
    ENTRY(void, setScriptRandomSeed, (int seed))                                                  \
    /* Unloads the script domain and shuts the runtime down. */                                   \
    ENTRY(void, cleanupScriptRuntime, ())                                                         \
                                                                                                  \
    /* ---- Physics, animation, audio, networking ---- */                                         \
    ENTRY(void, writeBackRigidbodyPoses, ())                                                      \
    ENTRY(void, physicsFixedUpdate, ())                                                           \
    ENTRY(void, physicsUpdate, ())                                                                \
    ENTRY(void, characterControllerUpdate, ())                                                    \
    /* Inside a fixed step the animation manager advances only what animates physics. */          \
    ENTRY(void, animationUpdate, ())                                                              \
    ENTRY(void, audioFixedUpdate, ())                                                             \
    ENTRY(void, audioUpdate, ())                                                                  \
    ENTRY(void, audioSetPause, (bool paused))                                                     \
    ENTRY(void, networkUpdate, ())                                                                \
    ENTRY(void, masterServerUpdate, ())                                                           \
    ENTRY(void, networkDisconnect, ())                                                            \
    ENTRY(void, masterServerDisconnect, ())

struct PlayerLoopServices
{
    ZORVA_PLAYER_LOOP_SERVICES(ZORVA_SEAM_FIELD)
};

const PlayerLoopServices& GetPlayerLoopServices();
PlayerLoopServices GetDefaultPlayerLoopServices();
ZORVA_SEAM_DECLARE(PlayerLoopServices)
