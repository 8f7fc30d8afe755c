#pragma once
// Every seam of the player in one list: each table through which a lower library reaches a
// higher one, or through which the player mode picks a platform form (a single hook is a
// table of one entry). Each table lists its own entries beside it (Runtime/Utilities/Seam.h).
// The composition root installs them, and from this list come the names of the debug
// start-up check ("Table.entry"), which refuses a start while an entry is left on its default,
// and the reset of every table to its defaults. A new seam joins the list here.
//
//     SEAM(Table, ENTRIES)   the table, read through GetTable() with its defaults from
//                            GetDefaultTable(), and the list of its entries
#include "PlatformDependent/Linux/OpenURL.h"
#include "PlatformDependent/Linux/PlatformInput.h"
#include "Runtime/Audio/AudioDevice.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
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
#include "Runtime/Mono/ScriptCollisionHook.h"
#include "Runtime/Mono/ScriptGUICalls.h"
#include "Runtime/Mono/ScriptRenderCalls.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/WWW.h"
#include "Runtime/Shaders/MaterialDestroyedCheck.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Shaders/PassScriptCalls.h"
#include "Runtime/Utilities/LogAssert.h"

// The shader library's tables live in its namespace.
using Lumacraft::GetDefaultPassDrawContext;
using Lumacraft::GetDefaultPassScriptCalls;
using Lumacraft::GetPassDrawContext;
using Lumacraft::GetPassScriptCalls;
using Lumacraft::PassDrawContext;
using Lumacraft::PassScriptCalls;

// Lowest library first.
#define ZORVA_PLAYER_SEAMS(SEAM)                                                                                       \
    /* utilities */                                                                                                    \
    SEAM(LogPreprocessing, ZORVA_LOG_PREPROCESSING)                                                                    \
    /* baseclasses */                                                                                                  \
    SEAM(ObjectPersistenceHooks, ZORVA_OBJECT_PERSISTENCE_HOOKS)                                                       \
    SEAM(NotificationServices, ZORVA_NOTIFICATION_SERVICES)                                                            \
    /* serialize */                                                                                                    \
    SEAM(BuiltinScriptServices, ZORVA_BUILTIN_SCRIPT_SERVICES)                                                         \
    /* playerloop */                                                                                                   \
    SEAM(PlayerLoopServices, ZORVA_PLAYER_LOOP_SERVICES)                                                               \
    SEAM(EngineServices, ZORVA_ENGINE_SERVICES)                                                                        \
    SEAM(ScreenshotServices, ZORVA_SCREENSHOT_SERVICES)                                                                \
    SEAM(PlatformServices, ZORVA_PLATFORM_SERVICES)                                                                    \
    SEAM(ScriptComponentHooks, ZORVA_SCRIPT_COMPONENT_HOOKS)                                                           \
    SEAM(PrimitiveHooks, ZORVA_PRIMITIVE_HOOKS)                                                                        \
    SEAM(BehaviourPassRunner, ZORVA_BEHAVIOUR_PASS_RUNNER)                                                             \
    SEAM(ScriptMessageServices, ZORVA_SCRIPT_MESSAGE_SERVICES)                                                         \
    SEAM(PhysicsQueryHooks, ZORVA_PHYSICS_QUERY_HOOKS)                                                                 \
    /* gfx, graphics */                                                                                                \
    SEAM(DrawTargetQueries, ZORVA_DRAW_TARGET_QUERIES)                                                                 \
    SEAM(MovieSoundTrackServices, ZORVA_MOVIE_SOUND_TRACK_SERVICES)                                                    \
    SEAM(RenderBufferCameraQueries, ZORVA_RENDER_BUFFER_CAMERA_QUERIES)                                                \
    /* shaders, filters */                                                                                             \
    SEAM(PassScriptCalls, ZORVA_PASS_SCRIPT_CALLS)                                                                     \
    SEAM(PassDrawContext, ZORVA_PASS_DRAW_CONTEXT)                                                                     \
    SEAM(MaterialDestroyedCheck, ZORVA_MATERIAL_DESTROYED_CHECK)                                                       \
    SEAM(SkinnedMeshAnimationServices, ZORVA_SKINNED_MESH_ANIMATION_SERVICES)                                          \
    /* audio */                                                                                                        \
    SEAM(AudioDeviceServices, ZORVA_AUDIO_DEVICE_SERVICES)                                                             \
    /* mono */                                                                                                         \
    SEAM(CoroutineDownloadServices, ZORVA_COROUTINE_DOWNLOAD_SERVICES)                                                 \
    SEAM(ScriptCollisionCalls, ZORVA_SCRIPT_COLLISION_CALLS)                                                           \
    SEAM(ScriptGUIRegistry, ZORVA_SCRIPT_GUI_REGISTRY)                                                                 \
    SEAM(ScriptRenderRegistry, ZORVA_SCRIPT_RENDER_REGISTRY)                                                           \
    SEAM(ScriptRPCRegistry, ZORVA_SCRIPT_RPC_REGISTRY)                                                                 \
    /* network */                                                                                                      \
    SEAM(MachineAddressQueries, ZORVA_MACHINE_ADDRESS_QUERIES)                                                         \
    /* www */                                                                                                          \
    SEAM(DownloadGarbageServices, ZORVA_DOWNLOAD_GARBAGE_SERVICES)                                                     \
    /* platform */                                                                                                     \
    SEAM(OpenURLHandler, ZORVA_OPEN_URL_HANDLER)                                                                       \
    SEAM(InputEventSink, ZORVA_INPUT_EVENT_SINK)
