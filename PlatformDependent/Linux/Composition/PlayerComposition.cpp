#include "PlatformDependent/Linux/Composition/PlayerComposition.h"

#include "PlatformDependent/Linux/LinuxPlatformServices.h"
#include "PlatformDependent/Linux/OpenURL.h"
#include "PlatformDependent/Linux/PlatformClock.h"
#include "PlatformDependent/Linux/PlatformInput.h"
#include "PlatformDependent/Linux/PlatformPaths.h"
#include "PlatformDependent/Linux/PlayerPrefs.h"
#include "PlatformDependent/Linux/ScreenManager.h"
#include "PlatformDependent/Linux/WindowedServices.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/OpenALAudioDevice.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Dynamics/PhysicsReports.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Export/ScriptRenderHooks.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Filters/RendererServices.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextUtil.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/ImageCodec.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GuiManager.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoComponentHooks.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/PassScripts.h"
#include "Runtime/Mono/ScriptBehaviourPass.h"
#include "Runtime/Mono/ScriptCollisionHook.h"
#include "Runtime/Mono/ScriptGUICalls.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Shaders/MaterialDestroyedCheck.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PassScriptCalls.h"
#include "Runtime/Shaders/R2TPass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Runtime/Video/MoviePlayback.h"

namespace
{
// ---- The answers the tables ask for, in the words of their implementations ----

int PreferenceInt(const char* key, int defaultValue)
{
    return PlayerPrefs::GetInt(key, defaultValue);
}
void SetPreferenceInt(const char* key, int value)
{
    PlayerPrefs::SetInt(key, value);
}

// The frame's device calls; a player without a device (none could be made) skips them.
bool GfxBeginFrame()
{
    GfxDevice* device = GetGfxDevice();
    return device == nullptr || device->BeginFrame();
}
void GfxEndFrame()
{
    if (GfxDevice* device = GetGfxDevice())
        device->EndFrame();
}
void GfxPresentFrame()
{
    if (GfxDevice* device = GetGfxDevice())
        device->PresentFrame();
}
void ResetGfxDeviceStats()
{
    if (GfxDevice* device = GetGfxDevice())
        device->GetStats().Reset();
}
void InvalidateGfxDeviceState()
{
    if (GfxDevice* device = GetGfxDevice())
        device->InvalidateState();
}
// The frame being drawn, from the current context, before the frame's buffers are swapped.
bool ReadScreenPixels(int x, int y, int width, int height, UInt8* rgba)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || GetCurrentGLContext() == nullptr)
        return false;
    return device->ReadPixels(x, y, width, height, rgba);
}

// The managed mouse-event dispatcher, once the scripts' runtime is there.
void SendMouseEventsToScripts()
{
    if (GetMonoManagerPtr() != nullptr)
        CallStaticMethodByName("SendMouseEvents", "DoSendMouseEvents", nullptr);
}

// A coroutine yielded a managed WWW: its native pointer is the download.
void WaitForScriptDownload(void* download, void (*continuation)(Object*, void*), Object* target, void* userData,
                           void (*cleanup)(void*))
{
    WaitForDownload(static_cast<WWW*>(download), continuation, target, userData, cleanup);
}

void CleanupScriptRuntime()
{
    if (IsMonoRuntimeStarted())
        CleanupMono();
    // The managed styles are gone with the domain: so are their records.
    ClearGUIStyleRecords();
}

// The windowed player's translated input events go to the GUI's queue.
void QueueGUIEvent(const InputEvent& event)
{
    GetGuiManager().QueueEvent(event);
}

// ---- The windowed player's screen manager ----

void ScreenSize(int& width, int& height)
{
    width = GetScreenManager().GetWidth();
    height = GetScreenManager().GetHeight();
}
bool CursorShowRequest()
{
    return GetScreenManager().GetShowCursor();
}
void MouseInsideWindow(bool inside)
{
    GetScreenManager().SetMouseInsideWindow(inside);
}
void ShowCursor(bool show)
{
    GetScreenManager().SetShowCursor(show);
}
void LockCursor(bool lock)
{
    GetScreenManager().SetLockCursor(lock);
}
void ApplicationActive(bool active)
{
    GetScreenManager().SetActive(active);
}
bool Resolution(int width, int height, bool fullScreen, int refreshRate)
{
    return GetScreenManager().SetResolution(width, height, fullScreen, refreshRate);
}
bool BatchModeScreen()
{
    return GetScreenManager().SetupBatchModeScreen();
}

// ---- The batch player's screen: the screen manager's fixed size, without a window ----

void BatchWindowRect(float& x, float& y, float& width, float& height)
{
    x = 0.0f;
    y = 0.0f;
    width = (float)GetScreenManager().GetWidth();
    height = (float)GetScreenManager().GetHeight();
}

// ---- The headless screen of tests and benchmarks ----

int gHeadlessWidth = 0;
int gHeadlessHeight = 0;

void HeadlessScreenSize(int& width, int& height)
{
    width = gHeadlessWidth;
    height = gHeadlessHeight;
}
void HeadlessWindowRect(float& x, float& y, float& width, float& height)
{
    x = 0.0f;
    y = 0.0f;
    width = (float)gHeadlessWidth;
    height = (float)gHeadlessHeight;
}

// ---- The wiring ----

// Every mode: the engine's libraries behind the frame step, loading and shutdown, and the
// lower libraries' questions to the higher ones.
void ComposeEngine()
{
    // The object core reaches the files' objects through the persistent manager, and a
    // destroyed component's observers through the notification manager.
    InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    InstallSeam<NotificationServices>().deliverNotification = &DeliverToNotificationManager;

    PlayerLoopServices& loop = InstallSeam<PlayerLoopServices>();
    loop.getApplicationBundlePath = &GetApplicationBundlePath;
    loop.getApplicationContainerFolder = &GetApplicationContainerFolder;
    loop.getPlayerPrefsInt = &PreferenceInt;
    loop.setPlayerPrefsInt = &SetPreferenceInt;
    loop.gfxBeginFrame = &GfxBeginFrame;
    loop.gfxEndFrame = &GfxEndFrame;
    loop.gfxPresentFrame = &GfxPresentFrame;
    loop.resetGfxDeviceStats = &ResetGfxDeviceStats;
    loop.garbageCollectRenderBuffers = &RenderBufferManager::GarbageCollect;
    loop.applyQualitySettings = &ApplyQualitySettingsFromPreference;
    loop.renderOffscreenCameras = &RenderFrameOffscreenCameras;
    loop.renderCameras = &RenderFrameScreenCameras;
    loop.updateAllSkins = &SkinnedMeshRenderer::UpdateAllSkins;
    loop.updateAllMovies = &UpdateAllMovieTextures;
    loop.pauseAllMovies = &PauseAllMovies;
    loop.stopAllMovies = &StopAllMovies;
    loop.setScriptRandomSeed = &Random_set_seed;
    loop.cleanupScriptRuntime = &CleanupScriptRuntime;

    EngineServices& engine = InstallSeam<EngineServices>();
    engine.setGfxBatchMode = &SetGLContextBatchMode;
    engine.initializeGfxDevice = &InitializeGfxDeviceAndTextures;
    engine.initializeShaderGlobals = &InitializeShaderGlobals;
    engine.registerBuiltinShaders = &RegisterBuiltinShaders;
    engine.setShadersNeedScreenTexture = &SetShadersNeedScreenTexture;
    engine.flushAllCullers = &FlushAllCullers;
    engine.releaseAllRenderTextures = &RenderTexture::ReleaseAll;
    engine.invalidateGfxDeviceState = &InvalidateGfxDeviceState;
    engine.screenSizeChanged = &SetRenderWindowSize;
    engine.collectManagedGarbage = &CollectManagedGarbage;
    engine.updateAllParticleEmitters = &ParticleEmitter::UpdateAllEmitters;
    engine.updateAllRenderers = &Renderer::UpdateAllRenderers;
    engine.applyQualityTextureSettings = &ApplyQualityTextureSettings;
    engine.cleanupRenderBuffers = &RenderBufferManager::Cleanup;
    engine.releasePassRenderTargets = &Lumacraft::R2TPass::ClearTextureSlots;
    engine.cleanupCookieCubemaps = &ClearSpotCookieCubemaps;
    engine.cleanupShaderSystem = &Shader::CleanupBuiltinShaders;
    engine.destroyGfxDevice = &DestroyGfxDeviceAndContexts;

    ScreenshotServices& screenshot = InstallSeam<ScreenshotServices>();
    screenshot.readScreenPixels = &ReadScreenPixels;
    screenshot.encodeRGB24AsPNG = &ConvertRGB24ToPNGBuffer;

    InstallSeam<DrawTargetQueries>() = GetSceneDrawTargetQueries();
    InstallSeam<RenderBufferCameraQueries>().getCurrentCameraPixelSize = &CurrentCameraPixelSize;
    InstallSeam<MaterialDestroyedCheck>().checkDestroyedMaterial = &CheckDestroyedMaterialInUse;
    InstallSeam<Lumacraft::PassDrawContext>() = GetScenePassDrawContext();
    InstallSeam<PrimitiveHooks>() = GetRendererPrimitiveHooks();

    // Physics, above the frame step and the loader.
    loop.writeBackRigidbodyPoses = &PhysicsResetInterpolatedTransforms;
    loop.physicsFixedUpdate = &PhysicsFixedUpdate;
    loop.physicsUpdate = &PhysicsUpdate;
    loop.characterControllerUpdate = &CharacterController::UpdateControllerTransforms;
    engine.physicsManagerAfterLoad = &PhysicsManagerAfterLoad;
    engine.recreatePhysicsSceneIfEmpty = &RecreatePhysicsSceneIfEmpty;
    InstallSeam<PhysicsQueryHooks>().raycastTest = &PhysicsSceneRaycastTest;
    InstallSeam<PhysicsQueryHooks>().raycast = &PhysicsSceneRaycast;
    InstallSeam<ScriptCollisionCalls>().collisionToManaged = &CollisionToManaged;

    // Animation, above the frame step and the skinned renderers that tell it what is seen.
    loop.animationUpdate = &UpdateAnimationManager;
    InstallSeam<SkinnedMeshAnimationServices>() = GetAnimationSkinnedMeshServices();

    // Audio, above the frame step and the movie textures whose sound tracks it plays. The run
    // plays on OpenAL where it loads and finds a device, else on the silent device.
    InstallSeam<AudioDeviceServices>() = GetOpenALAudioDeviceServices();
    loop.audioFixedUpdate = &FixedUpdateAudio;
    loop.audioUpdate = &UpdateAudio;
    loop.audioSetPause = &SetAudioPaused;
    InstallSeam<MovieSoundTrackServices>() = GetAudioMovieSoundTrackServices();

    // Networking: the frame's message loop and state sends, and the end of networking at quit.
    loop.networkUpdate = &NetworkManagerUpdate;
    loop.networkDisconnect = &NetworkManagerResetOnQuit;
    loop.masterServerUpdate = &MasterServerInterfaceUpdate;
    loop.masterServerDisconnect = &MasterServerInterfaceResetOnQuit;
    // The connection tester asks the machine's interfaces whether it has a public address.
    InstallSeam<MachineAddressQueries>().hasPublicAddress = &CheckForPublicAddress;
    // The script runtime names every remote-callable method it finds to the network views.
    InstallSeam<ScriptRPCRegistry>().registerRPCName = &NetworkView::RegisterRPCName;

    // The script runtime, above the object model, the component utilities and the behaviour
    // managers.
    InstallSeam<ScriptComponentHooks>() = GetScriptRuntimeComponentHooks();
    InstallSeam<BehaviourPassRunner>() = GetScriptBehaviourPassRunner();
    InstallSeam<ScriptMessageServices>().sendTextToScripts = &SendTextToScripts;
    InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
    // Log entries made while managed code runs carry its stack and its file and line.
    InstallSeam<LogPreprocessing>().preprocessEntry = &AppendManagedStackTrace;
    InstallSeam<Lumacraft::PassScriptCalls>() = GetScriptRuntimePassScriptCalls();

    // Downloads, above the script runtime whose coroutines wait for them and whose collector
    // frees the downloads that scripts dropped.
    InstallSeam<CoroutineDownloadServices>().waitForDownload = &WaitForScriptDownload;
    InstallSeam<DownloadGarbageServices>().collectGarbage = &CollectManagedGarbageFromAnyThread;

    // The in-game GUI, above the frame step, the loader and the script runtime.
    loop.garbageCollectCachedTextMeshes = &GarbageCollectCachedTextMeshes;
    loop.dispatchQueuedGUIEvents = &SendQueuedGUIEvents;
    loop.dispatchGUIRepaintEvent = &RepaintGUI;
    loop.readReproductionEvents = &ReadGUIReproductionEvents;
    loop.writeReproductionEvents = &WriteGUIReproductionEvents;
    engine.clearGUITextMeshCache = &ClearCachedTextMeshes;
    InstallSeam<ScriptGUIRegistry>() = GetGuiManagerScriptRegistry();
    loop.sendMouseEvents = &SendMouseEventsToScripts;

    // Script render calls: draw queues and image filters of the render stack.
    InstallSeam<ScriptRenderRegistry>() = GetCameraScriptRenderRegistry();
}

void ComposeWindowedPlatform()
{
    PlayerLoopServices& loop = InstallSeam<PlayerLoopServices>();
    loop.getScreenSize = &ScreenSize;
    loop.getCursorShowRequest = &CursorShowRequest;
    loop.setMouseInsideWindow = &MouseInsideWindow;
    loop.setShowCursor = &ShowCursor;
    loop.setLockCursor = &LockCursor;
    loop.setApplicationActive = &ApplicationActive;
    loop.setResolution = &Resolution;
    loop.setupBatchModeScreen = &BatchModeScreen;
    loop.resumePlatformInput = &ResetPlatformInput;
    loop.shutdownPlatformInput = &ShutdownPlatformInput;

    EngineServices& engine = InstallSeam<EngineServices>();
    engine.initializePlatformInput = &InitializePlatformInput;
    engine.resetPlatformInput = &ResetPlatformInput;

    InstallSeam<ScreenshotServices>().getWindowRect = &GetPlayerWindowRect;
    InstallSeam<OpenURLHandler>().openURL = &OpenURLWithDesktopHandler;
    InstallSeam<InputEventSink>().queueEvent = &QueueGUIEvent;
}

// The bindings' platform services: the screen manager, the preferences file, the URL handler
// (which has the desktop's only in the windowed player), the machine and the bundle.
void ComposePlatformServices()
{
    InstallSeam<PlatformServices>() = GetLinuxPlatformServices();
}

// Batch mode has no display, but it has a screen: the size scripts read, the window the
// cameras map onto and the picture a screenshot takes.
void ComposeBatchScreen()
{
    PlayerLoopServices& loop = InstallSeam<PlayerLoopServices>();
    loop.getScreenSize = &ScreenSize;
    loop.setupBatchModeScreen = &BatchModeScreen;
    InstallSeam<ScreenshotServices>().getWindowRect = &BatchWindowRect;
}

void ComposeHeadlessScreen(const TestServices& services)
{
    gHeadlessWidth = services.screenWidth;
    gHeadlessHeight = services.screenHeight;
    InstallSeam<PlayerLoopServices>().getScreenSize = &HeadlessScreenSize;
    InstallSeam<ScreenshotServices>().getWindowRect = &HeadlessWindowRect;
}

bool Compose(PlayerMode mode, const TestServices& services)
{
    ResetPlayerComposition();
    SetRealtimeClockSource(services.clock != nullptr ? services.clock : &GetMonotonicClockSeconds);
    ComposeEngine();
    ComposePlatformServices();
    if (mode == PlayerMode::kWindowed)
        ComposeWindowedPlatform();
    else if (mode == PlayerMode::kBatch)
        ComposeBatchScreen();
    else if (mode == PlayerMode::kHeadless)
        ComposeHeadlessScreen(services);
    // Debug builds refuse to start with a real service left out of the wiring.
#ifdef NDEBUG
    return true;
#else
    return CheckPlayerComposition(mode);
#endif
}
} // namespace

bool ComposePlayer(PlayerMode mode)
{
    return Compose(mode, TestServices());
}

bool ComposeTestPlayer(const TestServices& services)
{
    return Compose(PlayerMode::kHeadless, services);
}

bool CheckPlayerComposition(PlayerMode mode)
{
    const std::vector<std::string> left = FindServicesLeftOnDefault(mode);
    for (const std::string& entry : left)
        ErrorString("The composition root left " + entry + " on its do-nothing default, though its real side is linked");
    return left.empty();
}
