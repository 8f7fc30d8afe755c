#pragma once
// An oriented box of m_Size centred at m_Center in the game object's local space, turned
// with the transform and stretched by its world scale.
#include "Runtime/Dynamics/Collider.h"

class BoxCollider : public Collider
{
    DECLARE_OBJECT_CLASS(BoxCollider, Collider, 65)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // Fits the box to the game object's local bounds; a unit box at the origin without them.
    void ResetToDefaults() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const override;
    void UpdateStaticPose() override;

    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    Vector3f GetWorldCenter() const;
    // Per axis |lossy scale * size / 2|.
    Vector3f GetScaledHalfExtents() const;

private:
    Vector3f m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f m_Center = Vector3f::zero;
};
