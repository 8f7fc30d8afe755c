#pragma once
// Calls from the engine's loading, switching and shutdown code into subsystems that sit
// above it (graphics, shaders, rendering, physics, GUI, the script runtime, platform input).
// Every entry starts as a no-op (the graphics entry as a device that always starts, the input
// reset as a reset of the input manager's state), so the engine runs headless until the
// composition root of the player mode fills the table.
#include "Runtime/Utilities/Seam.h"

#define ZORVA_ENGINE_SERVICES(ENTRY)                                                          \
    ENTRY(void, setGfxBatchMode, (bool batchMode))                                            \
    ENTRY(bool, initializeGfxDevice, ())                                                      \
    ENTRY(void, initializeShaderGlobals, ())                                                  \
    /* Once the global managers are loaded: built-in shaders become findable by name. */      \
    ENTRY(void, registerBuiltinShaders, ())                                                   \
    ENTRY(void, setShadersNeedScreenTexture, (bool need))                                     \
    ENTRY(void, flushAllCullers, ())                                                          \
    ENTRY(void, clearGUITextMeshCache, ())                                                    \
    ENTRY(void, releaseAllRenderTextures, ())                                                 \
    ENTRY(void, invalidateGfxDeviceState, ())                                                 \
    /* The screen took a new size (a mode switch, a window resize, the batch screen): the */  \
    /* window the screen cameras map onto follows at once, not at the next frame's render. */ \
    ENTRY(void, screenSizeChanged, (int width, int height))                                   \
    ENTRY(void, collectManagedGarbage, ())                                                    \
    ENTRY(void, updateAllParticleEmitters, ())                                                \
    ENTRY(void, updateAllRenderers, ())                                                       \
    ENTRY(void, physicsManagerAfterLoad, ())                                                  \
    ENTRY(void, recreatePhysicsSceneIfEmpty, ())                                              \
    ENTRY(void, applyQualityTextureSettings, ())                                              \
    ENTRY(void, cleanupRenderBuffers, ())                                                     \
    ENTRY(void, releasePassRenderTargets, ())                                                 \
    ENTRY(void, cleanupCookieCubemaps, ())                                                    \
    ENTRY(void, cleanupShaderSystem, ())                                                      \
    ENTRY(void, destroyGfxDevice, ())                                                         \
    ENTRY(void, initializePlatformInput, ())                                                  \
    ENTRY(void, resetPlatformInput, ())

struct EngineServices
{
    ZORVA_ENGINE_SERVICES(ZORVA_SEAM_FIELD)
};

const EngineServices& GetEngineServices();
EngineServices GetDefaultEngineServices();
ZORVA_SEAM_DECLARE(EngineServices)
