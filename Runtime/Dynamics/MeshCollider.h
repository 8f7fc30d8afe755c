#pragma once
// A collider shaped by a mesh. It carries its stored fields; it gets no shape in the physics
// kit until mesh cooking is part of the player.
#include "Runtime/Dynamics/Collider.h"

class MeshCollider : public Collider
{
    DECLARE_OBJECT_CLASS(MeshCollider, Collider, 64)
    DECLARE_OBJECT_SERIALIZE()
public:
    void ResetToDefaults() override;
    void Create() override;
    void ScaleChanged() override {}

    SInt32 GetSharedMeshInstanceID() const { return m_Mesh.GetInstanceID(); }
    bool GetConvex() const { return m_Convex; }
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }

private:
    PPtr<Object> m_Mesh;
    bool m_SmoothSphereCollisions = false;
    bool m_Convex = false;
};
