#pragma once
// Stand-in renderers for the scene draw loop: each has hand-made culling records and logs
// "name:slot:material:pass" whenever it is drawn, so a test reads the draw order off the log.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/Shader.h"

namespace looptest
{
// The shader library's fixture empties the global sheets; tests in the same process that rely
// on the sheets made once at start-up get them back afterwards. Listed before that fixture
// among the bases, so it saves first and restores last.
struct KeepGlobalSheets
{
    // Made first if this is the process's first user: the start-up is once per process.
    KeepGlobalSheets() : sheet0(Init()), sheet1(Lumacraft::GetGlobalPropertySheet(1)) {}
    static Lumacraft::PropertySheet* Init()
    {
        Lumacraft::InitLumacraft();
        return Lumacraft::GetGlobalPropertySheet(0);
    }
    ~KeepGlobalSheets()
    {
        Lumacraft::SetGlobalPropertySheet(0, sheet0);
        Lumacraft::SetGlobalPropertySheet(1, sheet1);
    }
    Lumacraft::PropertySheet* sheet0;
    Lumacraft::PropertySheet* sheet1;
};

inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

class FakeRenderer : public BaseRenderer
{
public:
    FakeRenderer(std::string name, Component& component, const Vector3f& center, std::vector<Zorva::Material*> slots)
        : m_Name(std::move(name)), m_Component(&component)
    {
        for (Zorva::Material* m : slots)
            m_Materials.push_back(m != nullptr ? m->GetInstanceID() : 0);
        sceneNode.renderer = component.GetInstanceID();
        sceneNode.bounds = AABB(center, Vector3f(0.5f, 0.5f, 0.5f));
        node.objectToWorld = Matrix4x4f::identity;
        node.scaledBounds = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f));
        node.renderer = this;
        node.sceneNode = &sceneNode;
        // Light selection reads the object through its scene node's culling record.
        sceneNode.cullNode = &node;
        node.flags = 0;
        node.referenceCount = 1;
        node.wantsWillRenderObject = 0;
        node.mirrored = 0;
    }
    Component& GetRendererComponent() override { return *m_Component; }
    AABB GetWorldAABB() override { return sceneNode.bounds; }
    void PrepareRenderNode(SceneNode*, CullNode&, int) override {}
    void Render(int subsetIndex) override
    {
        Zorva::Material* material = Zorva::Material::GetCurrentMaterial();
        Log().push_back(m_Name + ":" + std::to_string(subsetIndex) + ":" +
                        (material != nullptr ? material->GetName() : std::string("none")) + ":" +
                        std::to_string(Zorva::Material::GetCurrentPassIndex()));
    }
    int GetMaterialCount() const override { return (int)m_Materials.size(); }
    SInt32 GetMaterialInstanceID(int index) const override { return m_Materials[(size_t)index]; }
    void SetSlot(int index, Zorva::Material* material) { m_Materials[(size_t)index] = material->GetInstanceID(); }

    SceneNode sceneNode;
    CullNode node;

private:
    std::string m_Name;
    Component* m_Component;
    std::vector<SInt32> m_Materials;
};

// Logs its name when the draw loop reaches its queue; may run an action (a script's edits).
class LoggingRenderable : public Renderable
{
public:
    explicit LoggingRenderable(std::string name) : m_Name(std::move(name)) {}
    void RenderObject(int) override
    {
        Log().push_back(m_Name);
        if (action)
            action();
    }
    std::function<void()> action;

private:
    std::string m_Name;
};
} // namespace looptest
