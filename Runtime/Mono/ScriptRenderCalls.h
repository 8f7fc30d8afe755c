#pragma once
// How script behaviours join the renderer, which lives above the runtime: a behaviour with
// OnRenderObject is drawn at queue positions of the render manager, one with OnRenderImage
// filters the picture of its game object's camera. A behaviour never joins a camera's layers:
// the camera's scripts hear its "OnPreRender" and "OnPostRender" messages instead.
#include "Runtime/Utilities/Seam.h"

class MonoBehaviour;
class Object;

// Until the composition root fills it, behaviours with render methods take part in no render.
#define ZORVA_SCRIPT_RENDER_REGISTRY(ENTRY)                                                  \
    ENTRY(void, addRenderObject, (MonoBehaviour& behaviour, int queueIndex))                 \
    ENTRY(void, removeRenderObject, (MonoBehaviour& behaviour))                              \
    /* Into, and out of, the image-filter list of the camera on the behaviour's game object; */ \
    /* nothing when it has none. */                                                          \
    ENTRY(void, addImageFilter, (MonoBehaviour& behaviour))                                  \
    ENTRY(void, removeImageFilter, (MonoBehaviour& behaviour))

struct ScriptRenderRegistry
{
    ZORVA_SCRIPT_RENDER_REGISTRY(ZORVA_SEAM_FIELD)
};
const ScriptRenderRegistry& GetScriptRenderRegistry();
ScriptRenderRegistry GetDefaultScriptRenderRegistry();
ZORVA_SEAM_DECLARE(ScriptRenderRegistry)

// The behaviour's render calls, made by the renderer: OnRenderObject at a draw queue position
// (passed on to a method that takes an int), OnRenderImage(source, destination) as one of its
// camera's image filters. Start runs first when it has not yet.
void CallScriptRenderObject(MonoBehaviour& behaviour, int queueIndex);
void CallScriptRenderImage(MonoBehaviour& behaviour, Object* source, Object* destination);
// The behaviour's place among its game object's components: a camera's filters run in
// component order. -1 without a game object.
int GetScriptImageFilterOrder(MonoBehaviour& behaviour);
