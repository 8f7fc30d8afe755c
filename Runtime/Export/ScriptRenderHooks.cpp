/*
 * Connects script behaviours to the renderer through one adapter object per behaviour, which can
 * sit in the render manager's draw queues, in a camera's image filter list, or in both. The
 * registry's four functions create the adapter on the first add and look it up again on removal.
 * Once neither list refers to it, the adapter moves from the map to a retired list, which is
 * emptied at the start of a later add or remove when no render is running. Render calls arriving
 * at an adapter resolve its behaviour by ID and are forwarded to the script.
 */
#include "Runtime/Export/ScriptRenderHooks.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptRenderCalls.h"

namespace
{
// One per behaviour while it is in a draw queue or a filter list. It holds the behaviour by
// instance ID: the script may destroy it from any render call.
class ScriptRenderAdapter : public Renderable, public ImageFilter
{
public:
    explicit ScriptRenderAdapter(SInt32 behaviour) : m_Behaviour(behaviour) {}

    void RenderObject(int queueIndex) override
    {
        if (MonoBehaviour* behaviour = Behaviour())
            CallScriptRenderObject(*behaviour, queueIndex);
    }
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        if (MonoBehaviour* behaviour = Behaviour())
            CallScriptRenderImage(*behaviour, source, destination);
    }
    int GetImageFilterOrder() override
    {
        MonoBehaviour* behaviour = Behaviour();
        // The filter may still be listed after its behaviour is gone, so an order is needed even
        // then; -1 is that answer.
        return behaviour != nullptr ? GetScriptImageFilterOrder(*behaviour) : -1;
    }

    // One flag covers the draw queues whatever the index, so a single removal clears it.
    bool inQueues = false;
    // Instance ID of the camera whose filter list holds this adapter; 0 means it is in none.
    SInt32 filterCamera = 0;

private:
    // Looked up afresh on each call and null once the object is gone, so callers must test the
    // result.
    MonoBehaviour* Behaviour() const { return dynamic_object_cast<MonoBehaviour>(ResolveInstanceID(m_Behaviour)); }
    SInt32 m_Behaviour;
};

// The map owns adapters through unique_ptr, so their addresses stay the same when it rehashes. The
// render manager and the filter lists hold those raw addresses.
std::unordered_map<SInt32, std::unique_ptr<ScriptRenderAdapter>>& Adapters()
{
    static std::unordered_map<SInt32, std::unique_ptr<ScriptRenderAdapter>> adapters;
    return adapters;
}

ScriptRenderAdapter& AdapterOf(MonoBehaviour& behaviour)
{
    // Indexing inserts an empty pointer for a new ID, which the next step fills; an existing
    // adapter is reused.
    std::unique_ptr<ScriptRenderAdapter>& adapter = Adapters()[behaviour.GetInstanceID()];
    if (adapter == nullptr)
        adapter = std::make_unique<ScriptRenderAdapter>(behaviour.GetInstanceID());
    return *adapter;
}

// Uses find, not indexing, so removing a behaviour that never joined leaves no empty entry behind.
ScriptRenderAdapter* FindAdapter(MonoBehaviour& behaviour)
{
    auto found = Adapters().find(behaviour.GetInstanceID());
    return found != Adapters().end() ? found->second.get() : nullptr;
}

// Adapters no list refers to any more, kept until no render runs: a walk over a copy of the
// draw queues may still hold them.
std::vector<std::unique_ptr<ScriptRenderAdapter>>& Retired()
{
    static std::vector<std::unique_ptr<ScriptRenderAdapter>> retired;
    return retired;
}

void FreeRetired()
{
    if (GetRenderingCounter() == 0)
        Retired().clear();
}

void ForgetIfUnused(MonoBehaviour& behaviour, ScriptRenderAdapter& adapter)
{
    // With both OnRenderObject and OnRenderImage in use, leaving the queues alone keeps the
    // adapter, because filterCamera is still nonzero.
    if (adapter.inQueues || adapter.filterCamera != 0)
        return;
    auto found = Adapters().find(behaviour.GetInstanceID());
    // Ownership must move out before the erase, or the erase would destroy an adapter that a
    // running render may still call.
    Retired().push_back(std::move(found->second));
    Adapters().erase(found);
}

void AddRenderObject(MonoBehaviour& behaviour, int queueIndex)
{
    FreeRetired();
    RenderManager* manager = GetRenderManager();
    if (manager == nullptr)
        return;
    // Made only after the manager check, so no adapter is stored without joining a queue.
    ScriptRenderAdapter& adapter = AdapterOf(behaviour);
    manager->AddCameraRenderable(&adapter, queueIndex);
    adapter.inQueues = true;
}

void RemoveRenderObject(MonoBehaviour& behaviour)
{
    FreeRetired();
    ScriptRenderAdapter* adapter = FindAdapter(behaviour);
    if (adapter == nullptr || !adapter->inQueues)
        return;
    if (RenderManager* manager = GetRenderManager())
        manager->RemoveCameraRenderable(adapter);
    // Cleared even when the manager is gone, since otherwise the adapter could never be retired.
    adapter->inQueues = false;
    ForgetIfUnused(behaviour, *adapter);
}

Camera* CameraOf(MonoBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
}

void AddImageFilter(MonoBehaviour& behaviour)
{
    FreeRetired();
    Camera* camera = CameraOf(behaviour);
    if (camera == nullptr)
        return;
    ScriptRenderAdapter& adapter = AdapterOf(behaviour);
    // An adapter joins one camera's list at a time; a second add changes nothing until it is
    // removed.
    if (adapter.filterCamera != 0)
        return;
    camera->GetImageFilters().AddImageFilter(&adapter);
    adapter.filterCamera = camera->GetInstanceID();
}

// Out of the list of the camera it joined, which may be gone by now.
void RemoveImageFilter(MonoBehaviour& behaviour)
{
    FreeRetired();
    ScriptRenderAdapter* adapter = FindAdapter(behaviour);
    if (adapter == nullptr || adapter->filterCamera == 0)
        return;
    if (Camera* camera = dynamic_object_cast<Camera>(ResolveInstanceID(adapter->filterCamera)))
        camera->GetImageFilters().RemoveImageFilter(adapter);
    adapter->filterCamera = 0;
    ForgetIfUnused(behaviour, *adapter);
}

// The entries are positional and must follow the member order of ScriptRenderRegistry.
const ScriptRenderRegistry kRegistry = {&AddRenderObject, &RemoveRenderObject, &AddImageFilter, &RemoveImageFilter};
} // namespace

const ScriptRenderRegistry& GetCameraScriptRenderRegistry()
{
    return kRegistry;
}
