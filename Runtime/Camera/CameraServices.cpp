#include "Runtime/Camera/CameraServices.h"

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/BuiltinTextures.h"

namespace
{
// The screen manager's size is the window the screen cameras map onto; it is read once per
// frame, before the first camera, and passed on only when it changed.
void SyncWindowRect(RenderManager& manager)
{
    int width = 0, height = 0;
    GetPlayerLoopServices().getScreenSize(width, height);
    if (width <= 0 || height <= 0)
        return;
    const Rectf rect(0.0f, 0.0f, (float)width, (float)height);
    if (rect != manager.GetWindowRect())
        manager.SetWindowRect(rect);
}

void RenderOffscreen()
{
    if (RenderManager* manager = GetRenderManager())
    {
        SyncWindowRect(*manager);
        manager->RenderOffscreenCameras();
    }
}

void RenderScreen()
{
    if (RenderManager* manager = GetRenderManager())
        manager->RenderCameras();
}

Texture* BuiltinWhite()
{
    return GetBuiltinWhiteTexture();
}
Texture* BuiltinAttenuation(int index)
{
    return GetBuiltinAttenuationTexture(index);
}
Texture* BuiltinLightRamp(int index)
{
    return GetBuiltinLightRampTexture(index);
}
} // namespace

void InstallCameraServices()
{
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.renderOffscreenCameras = &RenderOffscreen;
    loop.renderCameras = &RenderScreen;
    GetEngineServices().flushAllCullers = &FlushAllCullers;
    SetBuiltinLightTextures(BuiltinLightTextures{&BuiltinWhite, &BuiltinAttenuation, &BuiltinLightRamp});
}
