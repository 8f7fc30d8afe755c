#pragma once
// A collider shaped by a mesh: the mesh's collision triangles, or the convex hull of its
// vertices, cooked into the physics kit's format and made into a shape of the kit's own mesh.
//
// The transform's scale goes to the shape, not into the cooking: a scaled or mirrored
// collider uses the mesh as cooked at its own size, and a change of scale only rescales the
// shape. Only a scale that shears (a rotated child of a non-uniformly scaled parent) has no
// per-axis form; its vertices are scaled before cooking and every scale change cooks again.
// Mirrored scales cook with the winding flipped, so that triangles keep facing outwards.
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"

class MeshCollider : public Collider
{
    DECLARE_OBJECT_CLASS(MeshCollider, Collider, 64)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    void ResetToDefaults() override;
    // Releases any shape and cooks the mesh anew; no shape (and nothing reported) without a
    // mesh, without collision triangles, or when cooking fails.
    void Create() override;
    void ScaleChanged() override;
    // The shape and the kit mesh it owns.
    void ReleaseShape() override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    SInt32 GetSharedMeshInstanceID() const { return m_Mesh.GetInstanceID(); }
    // Each setter cooks again (an active collider without a shape gets one from a new mesh).
    void SetSharedMesh(PPtr<Mesh> mesh);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
    void SetSmoothSphereCollisions(bool smooth);

private:
    PPtr<Mesh> m_Mesh;
    bool m_SmoothSphereCollisions = false;
    bool m_Convex = false;
    // What the current shape was cooked for: a scale change within the same kind rescales it.
    bool m_CookedShearing = false;
    bool m_CookedMirrored = false;
};
