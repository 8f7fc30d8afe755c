/*
 * Keeps a kit capsule shape matched to a radius, total height, axis and centre given in local
 * space. GetScaledRadiusAndHeight turns the first three into the kit's sizes for both Create and
 * ScaleChanged, and GetWorldPose turns axis and centre into the pose that GetRelativePose and
 * UpdateStaticPose hand on. AxisOf and AxisRotation must read the direction alike, or size and
 * pose would disagree about which way the capsule lies.
 */
#include "Runtime/Dynamics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(CapsuleCollider)
IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)

namespace
{
const char* const kCapsuleColliderSource = "Runtime/Dynamics/CapsuleCollider";

// The kit's capsule lies along y: these turn y onto x (a quarter turn about z), onto z (a
// quarter turn about x), or keep it on y (upside down, a half turn about x).
Quaternionf AxisRotation(int direction)
{
    // A quaternion holds the sine and cosine of half the angle, so pi/4 here makes a 90 degree
    // turn and pi/2 a 180 degree one.
    const float quarter = 0.7853982f;
    const float half = 1.5707964f;
    if (direction == 0)
        return Quaternionf(0.0f, 0.0f, std::sin(quarter), std::cos(quarter));
    if (direction == 2)
        return Quaternionf(std::sin(quarter), 0.0f, 0.0f, std::cos(quarter));
    return Quaternionf(std::sin(half), 0.0f, 0.0f, std::cos(half));
}

int AxisOf(int direction)
{
    // The result is 0, 1 or 2 for every input, which keeps the scale lookups in range.
    return direction == 0 || direction == 2 ? direction : 1;
}
} // namespace

void CapsuleCollider::InitializeClass()
{
    RegisterColliderTransformHandler(ClassID_CapsuleCollider);
}

template <class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius", kDebugPropertyMask);
    transfer.Transfer(m_Height, "m_Height", kDebugPropertyMask);
    transfer.TransferWithTypeString(m_Direction, "m_Direction", "int");
    transfer.Transfer(m_Center, "m_Center");
}

// With direction 1, scale (1, 2, 3), radius 0.5 and height 2, the total is 4 and the scaled radius
// 1.5, which leaves 4 - 3 = 1 between the sphere centres.
void CapsuleCollider::GetScaledRadiusAndHeight(float& radius, float& height) const
{
    const Vector3f scale = GetLossyScale();
    const int axis = AxisOf(m_Direction);
    const float along = std::fabs(scale[axis]);
    const float across = std::max(std::fabs(scale[(axis + 1) % 3]), std::fabs(scale[(axis + 2) % 3]));
    float total = std::fabs(m_Height * along);
    if (total < kSmallestColliderSize)
        total = kSmallestColliderSize;
    // The radius itself keeps its sign: a negative one lengthens the cylinder part.
    const float r = across * m_Radius;
    height = total - 2.0f * r;
    // A total height at or below twice the radius ends here: the shape becomes nearly a sphere,
    // with the radius winning over the height.
    if (height < kSmallestColliderSize)
        height = kSmallestColliderSize;
    radius = r < kSmallestColliderSize ? kSmallestColliderSize : r;
}

NxMat34 CapsuleCollider::GetWorldPose() const
{
    Transform* transform = GetTransform();
    if (transform == nullptr)
        return NxMat34::FromQuat(AxisRotation(m_Direction), m_Center);
    // The axis turn stands on the right so that it acts first, in local space, before the
    // transform's rotation.
    return NxMat34::FromQuat(transform->GetRotation() * AxisRotation(m_Direction), transform->TransformPoint(m_Center));
}

void CapsuleCollider::Create()
{
    if (m_Shape != nullptr)
        ReleaseShape();
    NxCapsuleShapeDesc desc;
    GetScaledRadiusAndHeight(desc.radius, desc.height);
    desc.flags = 0;
    CreateShapeFromDesc(desc, false);
}

void CapsuleCollider::ScaleChanged()
{
    NxCapsuleShape* capsule = m_Shape != nullptr ? m_Shape->isCapsule() : nullptr;
    if (capsule == nullptr)
        return;
    float radius, height;
    GetScaledRadiusAndHeight(radius, height);
    capsule->setRadius(radius);
    capsule->setHeight(height);
}

// The first transform is not read; the pose comes from this collider's own transform.
bool CapsuleCollider::GetRelativePose(const Transform&, const Transform& bodyTransform, NxMat34& pose) const
{
    return PoseRelativeToBody(bodyTransform, GetWorldPose(), pose, kCapsuleColliderSource);
}

void CapsuleCollider::UpdateStaticPose()
{
    // Checked like every other pose the kit is given: a transform that is not finite leaves
    // the capsule where it was.
    const NxMat34 pose = GetWorldPose();
    if (m_Shape == nullptr)
        return;
    if (!pose.IsFinite())
    {
        ReportNonFinite(kCapsuleColliderSource, __LINE__);
        return;
    }
    m_Shape->setGlobalPose(pose);
}

void CapsuleCollider::SetRadius(float radius)
{
    SetDirty();
    m_Radius = radius;
    ScaleChanged();
}

void CapsuleCollider::SetHeight(float height)
{
    SetDirty();
    m_Height = height;
    ScaleChanged();
}

void CapsuleCollider::SetDirection(int direction)
{
    SetDirty();
    m_Direction = direction;
    // A new axis turns the capsule and picks other scale components for its size.
    TransformChanged(8);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    SetDirty();
    TransformChanged(Transform::kPositionAndRotationChanged);
}

Vector3f CapsuleCollider::GetWorldCenter() const
{
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

void CapsuleCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    // Upright, because the fit below takes the radius from x and z and the height from y: extents
    // (1, 2, 0.5) give radius 1 and height 4.
    m_Direction = 1;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        const Vector3f& extent = bounds.GetExtent();
        m_Radius = std::max(extent.x, extent.z);
        m_Height = 2.0f * extent.y;
        m_Center = bounds.GetCenter();
    }
    else
    {
        m_Radius = 0.5f;
        m_Height = 1.0f;
        m_Center = Vector3f::zero;
    }
    // The size needs its own push, as the mask below reports position and rotation only.
    ScaleChanged();
    TransformChanged(Transform::kPositionAndRotationChanged);
    SetDirty();
}
