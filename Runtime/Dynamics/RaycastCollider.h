#pragma once
// A probe along the transform's down direction: a thin kit capsule (the kit's swept shape) of
// height m_Length, from m_Center down. The length scales with the transform's y scale.
#include "Runtime/Dynamics/Collider.h"

class RaycastCollider : public Collider
{
    DECLARE_OBJECT_CLASS(RaycastCollider, Collider, 140)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // Fits the length to the game object's local bounds (1 without them).
    void ResetToDefaults() override;
    // The capsule's radius is chosen here: 0.05 for a trigger, 0.00001 otherwise.
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const override;
    void UpdateStaticPose() override;

    float GetLength() const { return m_Length; }
    void SetLength(float length);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    // |length * scale.y|, at least 0.00001.
    float GetScaledLength() const;
    // The capsule's world position (half a length below the centre) and rotation (the
    // transform's, turned half about x so that the capsule's axis runs down).
    void GetWorldPose(Vector3f& position, Quaternionf& rotation) const;

private:
    Vector3f m_Center = Vector3f::zero;
    float m_Length = 1.0f;
};
