#pragma once
// What the renderer and scene tests share: the message tables of the whole filters test
// program (the engine's handlers, the mesh-user stand-in's and the probe's), a probe
// component that records the visibility messages of its game object, and meshes.
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Filters/MeshTestSupport.h"

namespace filtertest
{
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

inline std::vector<std::string> TakeLog()
{
    std::vector<std::string> out;
    out.swap(Log());
    return out;
}

// Takes the class ID of a component class of a library above this program's, so the
// message tables route the visibility messages to it alone.
class VisibilityProbe : public Component
{
public:
    int GetClassID() const override { return ClassID_NetworkView; }
    int GetEventInterest() override { return wantsWillRender ? kWillRenderInterest : 0; }
    bool wantsWillRender = false;
};

// What a visibility message does besides logging (set by a test).
inline void (*gOnVisibility)() = nullptr;

inline void RecordVisibility(Object* receiver, int messageID, MessagePayload*)
{
    VisibilityProbe* probe = static_cast<VisibilityProbe*>(receiver);
    Log().push_back(probe->GetGameObject()->GetName() + ":" + GetMessageHandler().GetMessageName(messageID));
    if (gOnVisibility != nullptr)
        gOnVisibility();
}

inline void RegisterFilterTestCallbacks()
{
    meshtest::RegisterMeshUserCallbacks();
    for (const MessageIdentifier* message : {&kBecameVisible, &kBecameInvisible, &kWillRenderObject})
        GameObject::AddClassMessageCallback(ClassID_NetworkView, *message, &RecordVisibility, nullptr);
}
inline const scenetest::TestCallbacks kFilterTestCallbacks{&RegisterFilterTestCallbacks};

// A box of the given half size around the origin; `subMeshes` copies of its triangles.
inline Mesh* MakeBoxMesh(float half, int subMeshes = 1)
{
    Mesh* mesh = new Mesh();
    std::vector<Vector3f> vertices;
    for (int i = 0; i < 8; i++)
        vertices.push_back(Vector3f(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    mesh->SetVertices(vertices.data(), (int)vertices.size());
    const SInt32 triangles[] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
    mesh->SetSubMeshCount(subMeshes);
    for (int i = 0; i < subMeshes; i++)
        mesh->SetTriangles(triangles, 12, i, false);
    mesh->RecalculateBounds();
    return mesh;
}
} // namespace filtertest

inline void meshtest::BuildMeshMessageTables()
{
    scenetest::BuildSceneMessageTables();
}
