#pragma once
// How script behaviours join the renderer, which lives above the runtime: a behaviour with
// OnRenderObject is drawn at queue positions of the render manager, one with OnRenderImage
// filters the picture of its game object's camera.
class MonoBehaviour;

struct ScriptRenderRegistry
{
    void (*addRenderObject)(MonoBehaviour& behaviour, int queueIndex);
    void (*removeRenderObject)(MonoBehaviour& behaviour);
    // Into, and out of, the image-filter list of the camera on the behaviour's game object;
    // nothing when it has none.
    void (*addImageFilter)(MonoBehaviour& behaviour);
    void (*removeImageFilter)(MonoBehaviour& behaviour);
};
// Null: behaviours with render methods take part in no render.
void SetScriptRenderRegistry(const ScriptRenderRegistry* registry);
const ScriptRenderRegistry* GetScriptRenderRegistry();
