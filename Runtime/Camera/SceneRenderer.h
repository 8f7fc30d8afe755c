#pragma once
// What the scene and the cullers need of a renderer. The renderer classes live above the
// camera library and implement this as a second base beside Component; the scene holds
// them by instance ID and finds this interface again when it resolves one.
#include "Runtime/Math/AABB.h"
#include "Runtime/Utilities/BasicTypes.h"

class Component;
class Object;
struct CullNode;
struct SceneNode;

// Stands in for the material class in references until that class exists below this
// library: the stored type name is the material's own.
struct MaterialReferenceType
{
    static const char* GetPPtrTypeString() { return "PPtr<Material>"; }
};

class BaseRenderer
{
public:
    virtual ~BaseRenderer() = default;

    // The renderer as an engine object (its game object, layer, instance ID, messages).
    virtual Component& GetRendererComponent() = 0;
    // Bounds in world space, the transform's scale included.
    virtual AABB GetWorldAABB() = 0;
    // Fills the culling record: flags 4 refreshes the matrix, 8 the bounds.
    virtual void PrepareRenderNode(SceneNode* sceneNode, CullNode& cullNode, int flags) = 0;
    // Draws one part with the pass the caller has set up.
    virtual void Render(int subsetIndex) = 0;
    // The material list: instance ID per entry, 0 for an empty one.
    virtual int GetMaterialCount() const = 0;
    virtual SInt32 GetMaterialInstanceID(int index) const = 0;
    // Whether it draws into shadow maps, and whether shadows fall on it.
    virtual bool GetCastShadows() const { return true; }
    virtual bool GetReceiveShadows() const { return true; }
    // The scene freed one of its nodes of this renderer (the scene went away or was read
    // over): a renderer holding that node must forget it.
    virtual void SceneNodeFreed(SceneNode* node) { (void)node; }
};

// The renderer interface of an object, null when it has none.
BaseRenderer* ObjectToRenderer(Object* object);
BaseRenderer* InstanceIDToRenderer(SInt32 instanceID);

// Draws a renderer once per entry of its material list, with the entry's index and whatever
// pass the caller has set (immediate draws of scripts). The scene draw loop sets each
// material's passes itself and calls Render per pass.
void DrawRendererMaterials(BaseRenderer& renderer);
