#include "Runtime/Misc/EngineServices.h"

#include "Runtime/Input/InputManager.h"

namespace
{
void NoEngineService()
{
}
void NoEngineServiceBool(bool)
{
}
void NoEngineServiceSize(int, int)
{
}
// Without a platform layer the input manager's state is all the input there is; a platform
// layer that keeps its own state resets that and then calls the input manager too.
void ResetInputManagerState()
{
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}
bool DeviceStarts()
{
    return true;
}

} // namespace

EngineServices GetDefaultEngineServices()
{
    EngineServices s;
    s.setGfxBatchMode = NoEngineServiceBool;
    s.initializeGfxDevice = DeviceStarts;
    s.initializeShaderGlobals = NoEngineService;
    s.registerBuiltinShaders = NoEngineService;
    s.setShadersNeedScreenTexture = NoEngineServiceBool;
    s.flushAllCullers = NoEngineService;
    s.clearGUITextMeshCache = NoEngineService;
    s.releaseAllRenderTextures = NoEngineService;
    s.invalidateGfxDeviceState = NoEngineService;
    s.screenSizeChanged = NoEngineServiceSize;
    s.collectManagedGarbage = NoEngineService;
    s.updateAllParticleEmitters = NoEngineService;
    s.updateAllRenderers = NoEngineService;
    s.physicsManagerAfterLoad = NoEngineService;
    s.recreatePhysicsSceneIfEmpty = NoEngineService;
    s.applyQualityTextureSettings = NoEngineService;
    s.cleanupRenderBuffers = NoEngineService;
    s.releasePassRenderTargets = NoEngineService;
    s.cleanupCookieCubemaps = NoEngineService;
    s.cleanupShaderSystem = NoEngineService;
    s.destroyGfxDevice = NoEngineService;
    s.initializePlatformInput = NoEngineService;
    s.resetPlatformInput = ResetInputManagerState;
    return s;
}

EngineServices& GetEngineServices()
{
    static EngineServices services = GetDefaultEngineServices();
    return services;
}

void ResetEngineServices()
{
    GetEngineServices() = GetDefaultEngineServices();
}
