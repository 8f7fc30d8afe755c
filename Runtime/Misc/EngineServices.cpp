#include "Runtime/Misc/EngineServices.h"

#include "Runtime/Input/InputManager.h"

namespace
{
void Nothing()
{
}
void NothingBool(bool)
{
}
void NothingSize(int, int)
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
    s.setGfxBatchMode = NothingBool;
    s.initializeGfxDevice = DeviceStarts;
    s.initializeShaderGlobals = Nothing;
    s.registerBuiltinShaders = Nothing;
    s.setShadersNeedScreenTexture = NothingBool;
    s.flushAllCullers = Nothing;
    s.clearGUITextMeshCache = Nothing;
    s.releaseAllRenderTextures = Nothing;
    s.invalidateGfxDeviceState = Nothing;
    s.screenSizeChanged = NothingSize;
    s.collectManagedGarbage = Nothing;
    s.updateAllParticleEmitters = Nothing;
    s.updateAllRenderers = Nothing;
    s.physicsManagerAfterLoad = Nothing;
    s.recreatePhysicsSceneIfEmpty = Nothing;
    s.applyQualityTextureSettings = Nothing;
    s.cleanupRenderBuffers = Nothing;
    s.releasePassRenderTargets = Nothing;
    s.cleanupCookieCubemaps = Nothing;
    s.cleanupShaderSystem = Nothing;
    s.destroyGfxDevice = Nothing;
    s.initializePlatformInput = Nothing;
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
