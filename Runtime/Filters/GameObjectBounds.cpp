/*
 * Both queries ask DrawingRenderer first and FilterMesh second, and the first to yield something
 * decides. The local query hands out a stored box, while the world query has to carry the mesh's
 * local box through the Transform's matrix.
 */
#include "Runtime/Filters/GameObjectBounds.h"

#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
Renderer* DrawingRenderer(GameObject& gameObject)
{
    Renderer* renderer = gameObject.QueryComponent<Renderer>();
    // Null here does not mean failure: the callers go on to the filter's mesh.
    if (renderer == nullptr || !renderer->GetVisible())
        return nullptr;
    GameObject* owner = renderer->GetGameObject();
    // A disabled renderer still gives its bounds; an inactive one does not.
    return owner != nullptr && owner->IsActive() ? renderer : nullptr;
}

Mesh* FilterMesh(GameObject& gameObject)
{
    MeshFilter* filter = gameObject.QueryComponent<MeshFilter>();
    return filter != nullptr ? filter->GetSharedMesh().Resolve() : nullptr;
}
} // namespace

bool GetGameObjectLocalAABB(GameObject& gameObject, AABB& box)
{
    if (Renderer* renderer = DrawingRenderer(gameObject))
    {
        box = renderer->GetLocalAABB();
        return true;
    }
    if (Mesh* mesh = FilterMesh(gameObject))
    {
        box = mesh->GetBounds();
        return true;
    }
    box = AABB(Vector3f::zero, Vector3f::zero);
    return false;
}

bool GetGameObjectWorldAABB(GameObject& gameObject, AABB& box)
{
    if (Renderer* renderer = DrawingRenderer(gameObject))
    {
        box = renderer->GetWorldAABB();
        return true;
    }
    if (Mesh* mesh = FilterMesh(gameObject))
    {
        Transform* transform = gameObject.QueryComponent<Transform>();
        // With no Transform there is no matrix to apply, so the local box stands in for the world
        // box.
        if (transform == nullptr)
        {
            box = mesh->GetBounds();
            return true;
        }
        Matrix4x4f matrix;
        const int flags = transform->BuildLocalToWorldMatrixWithMirror(matrix);
        box = TransformAABBByMatrix(mesh->GetBounds(), matrix, flags);
        return true;
    }
    box = AABB(Vector3f::zero, Vector3f::zero);
    return false;
}

AABB GetGameObjectWorldAABB(GameObject& gameObject)
{
    // The success flag is dropped; a caller who must tell "nothing found" from a zero-sized box
    // needs the other overload.
    AABB box;
    GetGameObjectWorldAABB(gameObject, box);
    return box;
}
