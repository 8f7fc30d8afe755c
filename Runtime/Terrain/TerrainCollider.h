#pragma once
// Makes a terrain solid: a height-field shape on the heightmap's shared physics height field,
// and, optionally, one static capsule actor per tree sized from its prefab's capsule collider.
// The height field ignores the transform: its first sample sits at the physics scene's origin,
// and the tree capsules are placed in the same frame.
#include <vector>

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Runtime/Utilities/IntrusiveList.h"

class TerrainData;
class NxShape;
struct TreeInstance;

class TerrainCollider : public Collider, public HeightFieldUser
{
    DECLARE_OBJECT_CLASS(TerrainCollider, Collider, 154)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    TerrainCollider();
    ~TerrainCollider() override;

    TerrainData* GetTerrainData() const;
    // A different terrain data rebuilds the shape at once, active or not.
    void SetTerrainData(SInt32 instanceID);
    SInt32 GetTerrainDataID() const { return m_TerrainData.GetInstanceID(); }

    bool GetCreateTreeColliders() const { return m_CreateTreeColliders; }
    // Takes effect at the next rebuild of the shape.
    void SetCreateTreeColliders(bool create) { m_CreateTreeColliders = create; }

    void Create() override;
    void CreateShape() override { Create(); }
    // The height field is never rescaled from the transform.
    void ScaleChanged() override {}
    void ReleaseShape() override;
    bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const override;
    void UpdateStaticPose() override;

    const std::vector<NxShape*>& GetTreeShapes() const { return m_TreeShapes; }
    bool IsInColliderList() const { return m_ColliderNode.IsInList(); }
    // (1 / size) of the terrain the last shape was built on; (1, 1, 1) before.
    const Vector3f& GetInverseTerrainSize() const { return m_InvSize; }

    // The capsule a tree gets from its prefab's capsule (radius, height, center): its
    // radius and height, and its offset from the tree's terrain-space position.
    struct TreeCapsule
    {
        float radius;
        float height;
        Vector3f offset;
    };
    static TreeCapsule ComputeTreeCapsule(const TreeInstance& tree, float radius, float height, const Vector3f& center);

private:
    void CreateTreeColliders();

    PPtr<TerrainData> m_TerrainData;
    bool m_CreateTreeColliders = true;
    IntrusiveListNode m_ColliderNode;
    std::vector<NxShape*> m_TreeShapes;
    Vector3f m_InvSize = Vector3f(1.0f, 1.0f, 1.0f);
};
