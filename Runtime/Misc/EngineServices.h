#pragma once
// Calls from the engine's loading, switching and shutdown code into subsystems that sit
// above it (graphics, shaders, rendering, physics, GUI, the script runtime, platform input).
// Every entry starts as a no-op (the graphics entry as a device that always starts, the input
// reset as a reset of the input manager's state), so the engine runs headless until the
// composition root of the player mode fills the table.
struct EngineServices
{
    void (*setGfxBatchMode)(bool batchMode);
    bool (*initializeGfxDevice)();
    void (*initializeShaderGlobals)();
    // Once the global managers are loaded: built-in shaders become findable by name.
    void (*registerBuiltinShaders)();
    void (*setShadersNeedScreenTexture)(bool need);
    void (*flushAllCullers)();
    void (*clearGUITextMeshCache)();
    void (*releaseAllRenderTextures)();
    void (*invalidateGfxDeviceState)();
    // The screen took a new size (a mode switch, a window resize, the batch screen): the
    // window the screen cameras map onto follows at once, not at the next frame's render.
    void (*screenSizeChanged)(int width, int height);
    void (*collectManagedGarbage)();
    void (*updateAllParticleEmitters)();
    void (*updateAllRenderers)();
    void (*physicsManagerAfterLoad)();
    void (*recreatePhysicsSceneIfEmpty)();
    void (*applyQualityTextureSettings)();
    void (*cleanupRenderBuffers)();
    void (*releasePassRenderTargets)();
    void (*cleanupCookieCubemaps)();
    void (*cleanupShaderSystem)();
    void (*destroyGfxDevice)();
    void (*initializePlatformInput)();
    void (*resetPlatformInput)();
};

EngineServices& GetEngineServices();
EngineServices GetDefaultEngineServices();
// Puts every entry back to its no-op default.
void ResetEngineServices();
