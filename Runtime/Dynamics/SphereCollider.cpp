/*
 * Keeps a kit sphere shape in step with a radius and center stored in local space. The stored
 * fields are the source: Create builds the shape from them, and the setters write them first and
 * then push the result through ScaleChanged or TransformChanged. The radius given to the kit is
 * scaled by GetScaledRadius on the way, so a scale change needs no change to the stored value. Old
 * data takes one more step, from the flag set in Transfer to the conversion in OnAfterLoad.
 */
#include "Runtime/Dynamics/SphereCollider.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(SphereCollider)
IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)

namespace
{
// A legacy radius is converted only while the scale leaves something to divide by.
const float kSmallestConvertibleScale = 0.001f;
} // namespace

void SphereCollider::InitializeClass()
{
    RegisterColliderTransformHandler(ClassID_SphereCollider);
}

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Reset on each transfer, so a flag from an earlier read can't make OnAfterLoad divide a
    // radius that is already local.
    m_LegacyRadius = false;
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        m_LegacyRadius = transfer.IsOldVersion(1);
    transfer.Transfer(m_Radius, "m_Radius", kDebugPropertyMask);
    transfer.Transfer(m_Center, "m_Center");
}

float SphereCollider::GetScaledRadius(float radius) const
{
    const Vector3f scale = GetLossyScale();
    // The absolute values make a mirrored scale count by its size: radius 0.5 under scale (1, -3,
    // 2) gives 1.5.
    const float largest = std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
    const float scaled = std::fabs(radius * largest);
    return scaled < kSmallestColliderSize ? kSmallestColliderSize : scaled;
}

float SphereCollider::GetScaledRadius() const
{
    return GetScaledRadius(m_Radius);
}

void SphereCollider::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    if (!m_LegacyRadius)
        return;
    // Cleared before the conversion, so a second after-load call can't divide again.
    m_LegacyRadius = false;
    // A radius of 1 yields the bare scale factor. Under scale (2, 4, 1) it is 4, so a stored world
    // radius of 2 becomes 0.5 and still scales back to 2.
    const float scale = GetScaledRadius(1.0f);
    if (scale > kSmallestConvertibleScale)
    {
        m_Radius /= scale;
        SetDirty();
        ScaleChanged();
    }
}

void SphereCollider::Create()
{
    if (m_Shape != nullptr)
        ReleaseShape();
    NxSphereShapeDesc desc;
    desc.radius = GetScaledRadius();
    CreateShapeFromDesc(desc, false);
}

void SphereCollider::ScaleChanged()
{
    if (m_Shape != nullptr && m_Shape->isSphere() != nullptr)
        m_Shape->isSphere()->setRadius(GetScaledRadius());
}

bool SphereCollider::GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const
{
    return GetRelativePoseWithCenter(transform, bodyTransform, m_Center, pose);
}

void SphereCollider::UpdateStaticPose()
{
    UpdateStaticPoseWithCenter(m_Center);
}

void SphereCollider::SetRadius(float radius)
{
    m_Radius = radius;
    SetDirty();
    ScaleChanged();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    SetDirty();
    // The center is part of the shape's pose, not its size, so a new one is handled like a move of
    // the transform.
    TransformChanged(Transform::kPositionAndRotationChanged);
}

void SphereCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        const Vector3f& extent = bounds.GetExtent();
        // The largest extent wins: (1, 2, 0.5) gives radius 2.
        m_Radius = std::max(extent.x, std::max(extent.y, extent.z));
        m_Center = bounds.GetCenter();
    }
    else
    {
        m_Radius = 0.5f;
        m_Center = Vector3f::zero;
    }
    ScaleChanged();
    TransformChanged(Transform::kPositionAndRotationChanged);
    SetDirty();
}
