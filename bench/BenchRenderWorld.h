#pragma once
// The headless render world the cube-frame benchmarks draw in: the test player composed for
// batch mode at the given screen size, a GL device, and the render manager, scene and render
// settings that a camera needs; and the built-in resource file for the benchmarks that draw
// with its shaders, fonts or skins.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/SeamInstall.h"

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

// Reads the built-in resource file (the build's path to it) through a persistent manager over
// an empty folder of the program's own, which the manager writes nothing into and which goes
// when the program ends. Returns what is missing, or an empty string.
inline std::string OpenBuiltinResourceFile(const char* resourceFile)
{
    static char folder[] = "/tmp/zorva-bench-XXXXXX";
    static const bool made = [] {
        if (mkdtemp(folder) == nullptr)
            return false;
        std::atexit([] { rmdir(folder); });
        return true;
    }();
    if (!made)
        return "no temporary folder";
    auto* files = new PathNamePersistentManager(folder, 0, 8);
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    files->SetBuiltinResourcesPath(resourceFile);
    GetBuiltinResources().Clear();
    RegisterBuiltinResources(GetBuiltinResources());
    return std::string();
}
