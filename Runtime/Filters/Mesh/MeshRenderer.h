#pragma once
// A static mesh is drawn by two components on one game object: MeshFilter names the mesh
// and hands it over, MeshRenderer draws it one sub-mesh per material. The drawing matrix
// carries no scale, so a scaled renderer draws a private copy with the scale baked in.
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Renderer.h"

class MeshFilter : public Component
{
    DECLARE_OBJECT_CLASS(MeshFilter, Component, 33)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshFilter() = default;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    void SetSharedMesh(PPtr<Mesh> mesh);
    void AssignMeshToUsers();
    Mesh* GetInstantiatedMesh();

private:
    PPtr<Mesh> m_Mesh;
};

class MeshRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(MeshRenderer, Renderer, 23)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshRenderer();
    ~MeshRenderer() override;
    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void Render(int subsetIndex) override;
    AABB GetWorldAABB() override;
    AABB GetLocalAABB() override;

    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_SharedMesh; }
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    // The private scaled copy, null when none is needed (or none was drawn yet).
    Mesh* GetScaledMesh() const { return m_ScaledMesh; }

    // Message handlers.
    void TransformChanged(int changeMask);
    void MeshBoundsChanged() { UpdateNodeBounds(); }
    void MeshDeleted() { m_CachedMesh = nullptr; }
    void MeshChanged() { m_ScaledMeshDirty = true; }

private:
    IntrusiveListNode m_MeshUserNode;
    Mesh* m_CachedMesh = nullptr;
    PPtr<Mesh> m_SharedMesh;
    Mesh* m_ScaledMesh = nullptr;
    bool m_ScaledMeshDirty = true;
};

// Draws one sub-mesh through the mesh's vertex buffer with the inputs of the pass applied
// last (an index past the last draws the last).
void DrawMeshSubMeshVBO(Mesh& mesh, int subMeshIndex);
