#pragma once
// A small world for camera and scene tests: a render manager and a scene in their manager
// slots, message tables built once per process, and game objects made from class names
// that go away with the world.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace scenetest
{
// Test registrations the message tables hold, whichever test of the program builds them
// first: a support header adds its own with a namespace-scope TestCallbacks.
inline std::vector<void (*)()>& TestCallbackRegistrations()
{
    static std::vector<void (*)()> registrations;
    return registrations;
}

struct TestCallbacks
{
    explicit TestCallbacks(void (*registerCallbacks)()) { TestCallbackRegistrations().push_back(registerCallbacks); }
};

// Numbers the messages, runs the class initialisers (the engine's handlers) and the test
// registrations, and builds the tables: once, whatever test asks first.
inline void BuildSceneMessageTables()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    Object::InitializeAllClasses();
    for (void (*registerCallbacks)() : TestCallbackRegistrations())
        registerCallbacks();
    handler.BuildMessageTables();
}

class World
{
public:
    World()
    {
        BuildSceneMessageTables();
        renderManager = new RenderManager();
        SetManagerByIndex(ManagerTable::kRenderManager, renderManager);
        scene = new Zorva::Scene();
        SetManagerByIndex(ManagerTable::kScene, scene);
    }
    ~World()
    {
        for (SInt32 id : m_Objects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        UnpersistAndDeleteObject(scene);
        UnpersistAndDeleteObject(renderManager);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    GameObject* Make(const std::string& name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(go->GetInstanceID());
        return go;
    }
    // A camera at the position looking down +z.
    Camera* MakeCamera(const std::string& name, const Vector3f& position = Vector3f::zero)
    {
        GameObject* go = Make(name, {"Transform", "Camera"});
        go->QueryComponent<Transform>()->SetPosition(position);
        return go->QueryComponent<Camera>();
    }
    void Own(Object* object) { m_Objects.push_back(object->GetInstanceID()); }

    RenderManager* renderManager;
    Zorva::Scene* scene;

private:
    std::vector<SInt32> m_Objects;
};

// An 8 x 8 white texture, applied; null when it cannot be made.
inline Texture2D* MakeWhiteTexture()
{
    Texture2D* white = new Texture2D();
    if (!white->InitTexture(8, 8, kTexFormatARGB32, false, 1))
    {
        UnpersistAndDeleteObject(white);
        return nullptr;
    }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            white->SetPixel(0, x, y, ColorRGBA(1, 1, 1, 1));
    white->Apply();
    return white;
}

// A flare of one white element of size 10, neither tinted by its light nor zoomed, drawing the
// texture whole (layout 2).
inline Flare* MakeOneElementFlare(Texture2D* texture)
{
    Flare* flare = static_cast<Flare*>(Object::CreateInstanceOfClass(ClassID_Flare));
    FlareElement element;
    element.m_Size = 10.0f;
    element.m_Color = ColorRGBA(1, 1, 1, 1);
    element.m_UseLightColor = false;
    element.m_Zoom = false;
    flare->GetElements().assign(1, element);
    flare->SetTexture(texture);
    flare->SetTextureLayout(2);
    flare->OnAfterLoad(0);
    return flare;
}
} // namespace scenetest
