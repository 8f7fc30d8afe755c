#pragma once
// A sphere of m_Radius around m_Center in the game object's local space; the radius scales
// with the largest of the transform's scale components.
#include "Runtime/Dynamics/Collider.h"

class SphereCollider : public Collider
{
    DECLARE_OBJECT_CLASS(SphereCollider, Collider, 135)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // Stored radii of the first version were in world units: they are turned into local
    // ones here.
    void OnAfterLoad(int mode) override;
    // Fits the sphere to the game object's local bounds; radius 0.5 at the origin without.
    void ResetToDefaults() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const override;
    void UpdateStaticPose() override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    // |radius * largest |scale component||, at least 0.00001.
    float GetScaledRadius() const;

private:
    float GetScaledRadius(float radius) const;

    float m_Radius = 0.5f;
    Vector3f m_Center = Vector3f::zero;
    // Set by a read of first-version data, until the after-load step converts the radius.
    bool m_LegacyRadius = false;
};
