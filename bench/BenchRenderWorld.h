#pragma once
// The headless render world the cube-frame benchmarks draw in: the test player composed for
// batch mode at the given screen size, a GL device, and the render manager, scene and render
// settings that a camera needs.
#include <cstdlib>
#include <string>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/EngineServices.h"

// Returns what is missing, or an empty string when the world stands.
inline std::string StartBatchRenderWorld(int width, int height, RenderManager*& renderManager,
                                         RenderSettings*& settings)
{
    Object::RegisterAllClasses();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    TestServices services;
    services.screenWidth = width;
    services.screenHeight = height;
    ComposeTestPlayer(services);
    GetEngineServices().setGfxBatchMode(true);
    if (!GetEngineServices().initializeGfxDevice())
        return "no GL context";
    if (!GetGraphicsCaps().hasRenderTextures)
        return "the driver has no framebuffer objects";
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    Object::InitializeAllClasses();
    handler.BuildMessageTables();
    renderManager = new RenderManager();
    SetManagerByIndex(ManagerTable::kRenderManager, renderManager);
    SetManagerByIndex(ManagerTable::kScene, new Zorva::Scene());
    settings = new RenderSettings();
    SetManagerByIndex(ManagerTable::kRenderSettings, settings);
    return std::string();
}
