#pragma once
// A capsule (a cylinder with hemispherical ends) of total height m_Height and radius
// m_Radius, centred at m_Center and lying along the local axis m_Direction (0 x, 1 y,
// 2 z; any other value counts as y). The kit's capsule lies along its own y axis and is
// described by its radius and the distance between its end spheres' centres; the height
// scales with the transform's scale along the capsule's axis, the radius with the larger of
// the other two.
#include "Runtime/Dynamics/Collider.h"

class CapsuleCollider : public Collider
{
    DECLARE_OBJECT_CLASS(CapsuleCollider, Collider, 136)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // Fits the capsule upright to the game object's local bounds; radius 0.5, height 1
    // without them.
    void ResetToDefaults() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const override;
    void UpdateStaticPose() override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int GetDirection() const { return m_Direction; }
    void SetDirection(int direction);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    Vector3f GetWorldCenter() const;

    // The kit's radius and height (between the end spheres' centres), each at least 0.00001.
    void GetScaledRadiusAndHeight(float& radius, float& height) const;
    // World pose of the kit capsule: at the transformed centre, its y axis turned onto the
    // capsule's axis.
    NxMat34 GetWorldPose() const;

private:
    float m_Radius = 0.5f;
    float m_Height = 1.0f;
    SInt32 m_Direction = 1;
    Vector3f m_Center = Vector3f::zero;
};
