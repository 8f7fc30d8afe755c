#include "Runtime/Misc/PlayerLoopServices.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/PathUtility.h"

namespace
{
void Nothing() {}
void NothingBool(bool) {}
void NothingInt(int) {}
bool Yes()
{
    return true;
}
std::string NoPath()
{
    return std::string();
}
std::string ParentOfBundle()
{
    const std::string bundle = GetPlayerLoopServices().getApplicationBundlePath();
    return bundle.empty() ? std::string() : GetParentFolder(bundle);
}
void NoScreen(int& width, int& height)
{
    width = 0;
    height = 0;
}
bool ResolutionSet(int, int, bool, int)
{
    return true;
}
void IgnorePreference(const char*, int)
{
}

int DefaultPreference(const char*, int defaultValue)
{
    return defaultValue;
}
bool NoEventsRead(std::istream&)
{
    return true;
}
void NoEventsWritten(std::ostream&) {}

void ResetInput()
{
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}
} // namespace

PlayerLoopServices GetDefaultPlayerLoopServices()
{
    PlayerLoopServices s;
    s.getApplicationBundlePath = NoPath;
    s.getApplicationContainerFolder = ParentOfBundle;
    s.getScreenSize = NoScreen;
    s.getCursorShowRequest = Yes;
    s.setMouseInsideWindow = NothingBool;
    s.setShowCursor = NothingBool;
    s.setLockCursor = NothingBool;
    s.setApplicationActive = NothingBool;
    s.setResolution = ResolutionSet;
    s.setupBatchModeScreen = Yes;
    s.getPlayerPrefsInt = DefaultPreference;
    s.setPlayerPrefsInt = IgnorePreference;
    s.resumePlatformInput = ResetInput;
    s.shutdownPlatformInput = Nothing;

    s.gfxBeginFrame = Yes;
    s.gfxEndFrame = Nothing;
    s.gfxPresentFrame = Nothing;
    s.resetGfxDeviceStats = Nothing;
    s.garbageCollectRenderBuffers = Nothing;
    s.applyQualitySettings = Nothing;
    s.renderOffscreenCameras = Nothing;
    s.renderCameras = Nothing;
    s.updateAllSkins = Nothing;
    s.updateAllMovies = Nothing;
    s.pauseAllMovies = Nothing;
    s.stopAllMovies = Nothing;

    s.garbageCollectCachedTextMeshes = Nothing;
    s.dispatchQueuedGUIEvents = Nothing;
    s.dispatchGUIRepaintEvent = Nothing;
    s.readReproductionEvents = NoEventsRead;
    s.writeReproductionEvents = NoEventsWritten;

    s.sendMouseEvents = Nothing;
    s.setScriptRandomSeed = NothingInt;
    s.cleanupScriptRuntime = Nothing;

    s.writeBackRigidbodyPoses = Nothing;
    s.physicsFixedUpdate = Nothing;
    s.physicsUpdate = Nothing;
    s.characterControllerUpdate = Nothing;
    s.animationUpdate = Nothing;
    s.audioFixedUpdate = Nothing;
    s.audioUpdate = Nothing;
    s.audioSetPause = NothingBool;
    s.networkUpdate = Nothing;
    s.masterServerUpdate = Nothing;
    s.networkDisconnect = Nothing;
    s.masterServerDisconnect = Nothing;
    return s;
}

PlayerLoopServices& GetPlayerLoopServices()
{
    static PlayerLoopServices services = GetDefaultPlayerLoopServices();
    return services;
}

void ResetPlayerLoopServices()
{
    GetPlayerLoopServices() = GetDefaultPlayerLoopServices();
}
