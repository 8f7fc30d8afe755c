/*
 * Hands out two function pointers through which code that knows only Component and Object can set
 * a mesh or a material; a component of the wrong class is left alone.
 */
#include "Runtime/Filters/RendererServices.h"

#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
void SetPrimitiveMesh(Component& meshFilter, Object* mesh)
{
    if (MeshFilter* filter = dynamic_object_cast<MeshFilter>(&meshFilter))
        filter->SetSharedMesh(PPtr<Mesh>(dynamic_object_cast<Mesh>(mesh)));
}

void SetPrimitiveMaterial(Component& component, int index, Object* material)
{
    Renderer* renderer = dynamic_object_cast<Renderer>(&component);
    if (renderer == nullptr || index < 0)
        return;
    // The list grows first: index 2 on one material makes three.
    if (renderer->GetMaterialCount() <= index)
        renderer->SetMaterialCount(index + 1);
    renderer->SetMaterial(material != nullptr ? material->GetInstanceID() : 0, index);
}
} // namespace

PrimitiveHooks GetRendererPrimitiveHooks()
{
    return PrimitiveHooks{&SetPrimitiveMesh, &SetPrimitiveMaterial};
}
