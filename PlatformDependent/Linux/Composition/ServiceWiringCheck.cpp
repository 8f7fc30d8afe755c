// Which service entries the composition root left on their defaults. Every entry of every
// table is named here (a table that grows without its name here stops the build), and each
// entry on its default is reported unless its real side is not part of this build, or the
// mode deliberately goes without it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "PlatformDependent/Linux/Composition/PlayerComposition.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/Dynamics/PhysicsQueries.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Shaders/MaterialDestroyedCheck.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PassScriptCalls.h"

namespace
{
typedef void (*AnyFunction)();

struct Slot
{
    const char* name;
    size_t offset;
};
#define SERVICE_SLOT(Table, entry) Slot{#Table "." #entry, offsetof(Table, entry)}

const Slot kPlayerLoopSlots[] = {
    SERVICE_SLOT(PlayerLoopServices, getApplicationBundlePath),
    SERVICE_SLOT(PlayerLoopServices, getApplicationContainerFolder),
    SERVICE_SLOT(PlayerLoopServices, getScreenSize),
    SERVICE_SLOT(PlayerLoopServices, getCursorShowRequest),
    SERVICE_SLOT(PlayerLoopServices, setMouseInsideWindow),
    SERVICE_SLOT(PlayerLoopServices, setShowCursor),
    SERVICE_SLOT(PlayerLoopServices, setLockCursor),
    SERVICE_SLOT(PlayerLoopServices, setApplicationActive),
    SERVICE_SLOT(PlayerLoopServices, setResolution),
    SERVICE_SLOT(PlayerLoopServices, setupBatchModeScreen),
    SERVICE_SLOT(PlayerLoopServices, getPlayerPrefsInt),
    SERVICE_SLOT(PlayerLoopServices, setPlayerPrefsInt),
    SERVICE_SLOT(PlayerLoopServices, resumePlatformInput),
    SERVICE_SLOT(PlayerLoopServices, shutdownPlatformInput),
    SERVICE_SLOT(PlayerLoopServices, gfxBeginFrame),
    SERVICE_SLOT(PlayerLoopServices, gfxEndFrame),
    SERVICE_SLOT(PlayerLoopServices, gfxPresentFrame),
    SERVICE_SLOT(PlayerLoopServices, resetGfxDeviceStats),
    SERVICE_SLOT(PlayerLoopServices, garbageCollectRenderBuffers),
    SERVICE_SLOT(PlayerLoopServices, applyQualitySettings),
    SERVICE_SLOT(PlayerLoopServices, renderOffscreenCameras),
    SERVICE_SLOT(PlayerLoopServices, renderCameras),
    SERVICE_SLOT(PlayerLoopServices, updateAllSkins),
    SERVICE_SLOT(PlayerLoopServices, updateAllMovies),
    SERVICE_SLOT(PlayerLoopServices, pauseAllMovies),
    SERVICE_SLOT(PlayerLoopServices, stopAllMovies),
    SERVICE_SLOT(PlayerLoopServices, garbageCollectCachedTextMeshes),
    SERVICE_SLOT(PlayerLoopServices, dispatchQueuedGUIEvents),
    SERVICE_SLOT(PlayerLoopServices, dispatchGUIRepaintEvent),
    SERVICE_SLOT(PlayerLoopServices, readReproductionEvents),
    SERVICE_SLOT(PlayerLoopServices, writeReproductionEvents),
    SERVICE_SLOT(PlayerLoopServices, sendMouseEvents),
    SERVICE_SLOT(PlayerLoopServices, setScriptRandomSeed),
    SERVICE_SLOT(PlayerLoopServices, cleanupScriptRuntime),
    SERVICE_SLOT(PlayerLoopServices, writeBackRigidbodyPoses),
    SERVICE_SLOT(PlayerLoopServices, physicsFixedUpdate),
    SERVICE_SLOT(PlayerLoopServices, physicsUpdate),
    SERVICE_SLOT(PlayerLoopServices, characterControllerUpdate),
    SERVICE_SLOT(PlayerLoopServices, animationUpdate),
    SERVICE_SLOT(PlayerLoopServices, audioFixedUpdate),
    SERVICE_SLOT(PlayerLoopServices, audioUpdate),
    SERVICE_SLOT(PlayerLoopServices, audioSetPause),
    SERVICE_SLOT(PlayerLoopServices, networkUpdate),
    SERVICE_SLOT(PlayerLoopServices, masterServerUpdate),
    SERVICE_SLOT(PlayerLoopServices, networkDisconnect),
    SERVICE_SLOT(PlayerLoopServices, masterServerDisconnect),
};

const Slot kEngineSlots[] = {
    SERVICE_SLOT(EngineServices, setGfxBatchMode),
    SERVICE_SLOT(EngineServices, initializeGfxDevice),
    SERVICE_SLOT(EngineServices, initializeShaderGlobals),
    SERVICE_SLOT(EngineServices, registerBuiltinShaders),
    SERVICE_SLOT(EngineServices, setShadersNeedScreenTexture),
    SERVICE_SLOT(EngineServices, flushAllCullers),
    SERVICE_SLOT(EngineServices, clearGUITextMeshCache),
    SERVICE_SLOT(EngineServices, releaseAllRenderTextures),
    SERVICE_SLOT(EngineServices, invalidateGfxDeviceState),
    SERVICE_SLOT(EngineServices, screenSizeChanged),
    SERVICE_SLOT(EngineServices, collectManagedGarbage),
    SERVICE_SLOT(EngineServices, updateAllParticleEmitters),
    SERVICE_SLOT(EngineServices, updateAllRenderers),
    SERVICE_SLOT(EngineServices, physicsManagerAfterLoad),
    SERVICE_SLOT(EngineServices, recreatePhysicsSceneIfEmpty),
    SERVICE_SLOT(EngineServices, applyQualityTextureSettings),
    SERVICE_SLOT(EngineServices, cleanupRenderBuffers),
    SERVICE_SLOT(EngineServices, releasePassRenderTargets),
    SERVICE_SLOT(EngineServices, cleanupCookieCubemaps),
    SERVICE_SLOT(EngineServices, cleanupShaderSystem),
    SERVICE_SLOT(EngineServices, destroyGfxDevice),
    SERVICE_SLOT(EngineServices, initializePlatformInput),
    SERVICE_SLOT(EngineServices, resetPlatformInput),
};

const Slot kScreenshotSlots[] = {
    SERVICE_SLOT(ScreenshotServices, getWindowRect),
    SERVICE_SLOT(ScreenshotServices, readScreenPixels),
    SERVICE_SLOT(ScreenshotServices, encodeRGB24AsPNG),
};

const Slot kMovieSoundTrackSlots[] = {
    SERVICE_SLOT(MovieSoundTrackServices, attachSoundTrack),
    SERVICE_SLOT(MovieSoundTrackServices, detachSoundTrack),
    SERVICE_SLOT(MovieSoundTrackServices, createStreamClip),
};

const Slot kSkinnedMeshAnimationSlots[] = {
    SERVICE_SLOT(SkinnedMeshAnimationServices, setAnimationVisible),
};

const Slot kPhysicsQuerySlots[] = {
    SERVICE_SLOT(PhysicsQueryHooks, raycastTest),
    SERVICE_SLOT(PhysicsQueryHooks, raycast),
};

const Slot kPrimitiveSlots[] = {
    SERVICE_SLOT(PrimitiveHooks, setSharedMesh),
    SERVICE_SLOT(PrimitiveHooks, setMaterial),
};

const Slot kScriptComponentSlots[] = {
    SERVICE_SLOT(ScriptComponentHooks, checkScriptForAdd),
    SERVICE_SLOT(ScriptComponentHooks, addRequiredComponentsOfScript),
    SERVICE_SLOT(ScriptComponentHooks, bindScriptBehaviour),
    SERVICE_SLOT(ScriptComponentHooks, findScriptByClassName),
    SERVICE_SLOT(ScriptComponentHooks, inspectScriptDependent),
    SERVICE_SLOT(ScriptComponentHooks, scriptDisplayName),
};

const Slot kDrawTargetSlots[] = {
    SERVICE_SLOT(DrawTargetQueries, getCurrentCameraPixelViewport),
    SERVICE_SLOT(DrawTargetQueries, isRenderTextureActive),
    SERVICE_SLOT(DrawTargetQueries, getWindowRect),
};

const Slot kCoroutineDownloadSlots[] = {
    SERVICE_SLOT(CoroutineDownloadServices, waitForDownload),
};

using Lumacraft::PassScriptCalls;
const Slot kPassScriptSlots[] = {
    SERVICE_SLOT(PassScriptCalls, createScriptObject),
    SERVICE_SLOT(PassScriptCalls, setEngineFields),
    SERVICE_SLOT(PassScriptCalls, callMethod),
};

// The platform services are interfaces, not functions: an entry is on its default while it
// is still the headless stand-in (the pointers compare the same way).
const Slot kPlatformSlots[] = {
    SERVICE_SLOT(PlatformServices, screen),  SERVICE_SLOT(PlatformServices, preferences),
    SERVICE_SLOT(PlatformServices, urlOpening), SERVICE_SLOT(PlatformServices, machine),
    SERVICE_SLOT(PlatformServices, paths), SERVICE_SLOT(PlatformServices, clipboard),
};

using Lumacraft::PassDrawContext;
const Slot kPassDrawSlots[] = {
    SERVICE_SLOT(PassDrawContext, isDrawingObject),
    SERVICE_SLOT(PassDrawContext, getDrawnRenderer),
    SERVICE_SLOT(PassDrawContext, getDrawnObjectMatrix),
    SERVICE_SLOT(PassDrawContext, getCurrentCameraID),
    SERVICE_SLOT(PassDrawContext, getCameraMatrices),
};

template <class Table, size_t N> constexpr bool NamesEveryEntry(const Slot (&)[N])
{
    return N * sizeof(AnyFunction) == sizeof(Table);
}
static_assert(NamesEveryEntry<PlayerLoopServices>(kPlayerLoopSlots), "name every PlayerLoopServices entry here");
static_assert(NamesEveryEntry<EngineServices>(kEngineSlots), "name every EngineServices entry here");
static_assert(NamesEveryEntry<ScreenshotServices>(kScreenshotSlots), "name every ScreenshotServices entry here");
static_assert(NamesEveryEntry<MovieSoundTrackServices>(kMovieSoundTrackSlots),
              "name every MovieSoundTrackServices entry here");
static_assert(NamesEveryEntry<SkinnedMeshAnimationServices>(kSkinnedMeshAnimationSlots),
              "name every SkinnedMeshAnimationServices entry here");
static_assert(NamesEveryEntry<PhysicsQueryHooks>(kPhysicsQuerySlots), "name every PhysicsQueryHooks entry here");
static_assert(NamesEveryEntry<PrimitiveHooks>(kPrimitiveSlots), "name every PrimitiveHooks entry here");
static_assert(NamesEveryEntry<PassDrawContext>(kPassDrawSlots), "name every PassDrawContext entry here");
static_assert(NamesEveryEntry<ScriptComponentHooks>(kScriptComponentSlots),
              "name every ScriptComponentHooks entry here");
static_assert(NamesEveryEntry<DrawTargetQueries>(kDrawTargetSlots), "name every DrawTargetQueries entry here");
static_assert(NamesEveryEntry<PassScriptCalls>(kPassScriptSlots), "name every PassScriptCalls entry here");
static_assert(NamesEveryEntry<CoroutineDownloadServices>(kCoroutineDownloadSlots),
              "name every CoroutineDownloadServices entry here");
static_assert(sizeof(void*) == sizeof(AnyFunction) && NamesEveryEntry<PlatformServices>(kPlatformSlots),
              "name every PlatformServices entry here");

// Entries whose real side is not part of this build: the subsystems being built now sit above
// the frame step and fill these when they land (and leave this list then).
const std::set<std::string> kNotLinked = {};

// Without a display there is no window, cursor, mode change or platform input: batch mode
// (and the headless tests) keep the headless answers.
const std::set<std::string> kNoDisplay = {
    "PlayerLoopServices.getCursorShowRequest", "PlayerLoopServices.setMouseInsideWindow",
    "PlayerLoopServices.setShowCursor",        "PlayerLoopServices.setLockCursor",
    "PlayerLoopServices.setApplicationActive", "PlayerLoopServices.setResolution",
    "PlayerLoopServices.resumePlatformInput",  "PlayerLoopServices.shutdownPlatformInput",
    "EngineServices.initializePlatformInput",  "EngineServices.resetPlatformInput",
};
// The headless tests' screen has a fixed size and is never set up.
const std::set<std::string> kFixedScreen = {
    "PlayerLoopServices.setupBatchModeScreen",
};

bool ModeGoesWithout(PlayerMode mode, const std::string& name)
{
    if (mode == PlayerMode::kWindowed)
        return false;
    return kNoDisplay.count(name) != 0 || (mode == PlayerMode::kHeadless && kFixedScreen.count(name) != 0);
}

AnyFunction SlotValue(const void* table, size_t offset)
{
    AnyFunction value;
    std::memcpy(&value, static_cast<const char*>(table) + offset, sizeof(value));
    return value;
}

template <class Table, size_t N>
void CollectDefaults(const Table& current, const Table& defaults, const Slot (&slots)[N], PlayerMode mode,
                     std::vector<std::string>& out)
{
    for (const Slot& slot : slots)
    {
        const std::string name = slot.name;
        if (SlotValue(&current, slot.offset) != SlotValue(&defaults, slot.offset))
            continue;
        if (kNotLinked.count(name) != 0 || ModeGoesWithout(mode, name))
            continue;
        out.push_back(name);
    }
}
} // namespace

std::vector<std::string> FindServicesLeftOnDefault(PlayerMode mode)
{
    std::vector<std::string> left;
    CollectDefaults(GetPlayerLoopServices(), GetDefaultPlayerLoopServices(), kPlayerLoopSlots, mode, left);
    CollectDefaults(GetEngineServices(), GetDefaultEngineServices(), kEngineSlots, mode, left);
    CollectDefaults(GetScreenshotServices(), GetDefaultScreenshotServices(), kScreenshotSlots, mode, left);
    CollectDefaults(GetMovieSoundTrackServices(), GetDefaultMovieSoundTrackServices(), kMovieSoundTrackSlots, mode,
                    left);
    CollectDefaults(GetSkinnedMeshAnimationServices(), GetDefaultSkinnedMeshAnimationServices(),
                    kSkinnedMeshAnimationSlots, mode, left);
    CollectDefaults(GetPhysicsQueryHooks(), GetDefaultPhysicsQueryHooks(), kPhysicsQuerySlots, mode, left);
    CollectDefaults(GetPrimitiveHooks(), GetDefaultPrimitiveHooks(), kPrimitiveSlots, mode, left);
    CollectDefaults(GetDrawTargetQueries(), GetDefaultDrawTargetQueries(), kDrawTargetSlots, mode, left);
    CollectDefaults(Lumacraft::GetPassScriptCalls(), Lumacraft::GetDefaultPassScriptCalls(), kPassScriptSlots, mode,
                    left);
    CollectDefaults(GetPlatformServices(), GetHeadlessPlatformServices(), kPlatformSlots, mode, left);
    CollectDefaults(Lumacraft::GetPassDrawContext(), Lumacraft::GetDefaultPassDrawContext(), kPassDrawSlots, mode,
                    left);
    CollectDefaults(GetScriptComponentHooks(), GetDefaultScriptComponentHooks(), kScriptComponentSlots, mode, left);
    CollectDefaults(GetCoroutineDownloadServices(), GetDefaultCoroutineDownloadServices(), kCoroutineDownloadSlots,
                    mode, left);
    // The single hooks, null until filled.
    const std::pair<const char*, bool> singles[] = {
        {"RenderBufferManager.cameraPixelSizeQuery", RenderBufferManager::GetCameraPixelSizeQuery() != nullptr},
        {"BehaviourManager.passRunner", GetBehaviourPassRunner() != nullptr},
        {"EventQueue.scriptTextMessageSender", GetScriptTextMessageSender() != nullptr},
        {"ResourceManager.builtinScriptInitializer", GetBuiltinScriptInitializer() != nullptr},
        {"MonoScript.registerRPCNameHook", RegisterRPCNameHook != nullptr},
        {"ScriptRenderRegistry", GetScriptRenderRegistry() != nullptr},
        {"Material.destroyedMaterialCheck", Zorva::GetDestroyedMaterialCheck() != nullptr},
        {"AudioDevice.starter", GetAudioDeviceStarter() != nullptr},
    };
    for (const auto& single : singles)
        if (!single.second)
            left.push_back(single.first);
    return left;
}
