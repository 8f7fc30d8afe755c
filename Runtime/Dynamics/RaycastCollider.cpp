/*
 * Models a ray pointing down the transform's y axis as a thin swept capsule. GetWorldPose alone
 * decides where it lies: GetRelativePose converts that pose to the body's space, while
 * UpdateStaticPose gives it to the actor directly. Create and ScaleChanged both take the height
 * from GetScaledLength. The setters and ResetToDefaults store new values first, then call
 * ScaleChanged or TransformChanged, since those work from the stored fields.
 */
#include "Runtime/Dynamics/RaycastCollider.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(RaycastCollider)
IMPLEMENT_OBJECT_SERIALIZE(RaycastCollider)

namespace
{
const char* const kRaycastColliderSource = "Runtime/Dynamics/RaycastCollider";
const float kTriggerRadius = 0.05f;

// Half a turn about x: the kit capsule's y axis onto the transform's down direction.
Quaternionf HalfTurnAboutX()
{
    // A quaternion takes half the angle: pi/2 here gives about (1, 0, 0, 0), which turns (0, 1, 0)
    // into (0, -1, 0).
    const float half = 1.5707964f;
    return Quaternionf(std::sin(half), 0.0f, 0.0f, std::cos(half));
}
} // namespace

void RaycastCollider::InitializeClass()
{
    RegisterColliderTransformHandler(ClassID_RaycastCollider);
}

template <class TransferFunction> void RaycastCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Center, "m_Center", kDebugPropertyMask);
    transfer.Transfer(m_Length, "m_Length", kDebugPropertyMask);
}

float RaycastCollider::GetScaledLength() const
{
    // The absolute value keeps a mirrored scale usable: length 2 at y scale -0.5 gives 1. A zero
    // length or scale ends at the smallest size instead of an empty capsule.
    const float scaled = std::fabs(m_Length * GetLossyScale().y);
    return scaled < kSmallestColliderSize ? kSmallestColliderSize : scaled;
}

void RaycastCollider::GetWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    // The capsule is placed by its middle, half a length below m_Center: centre y 1 and length 2
    // give local y 0. The unscaled length is right here because TransformPoint applies the scale.
    const Vector3f bottomHalf(m_Center.x, m_Center.y - 0.5f * m_Length, m_Center.z);
    Transform* transform = GetTransform();
    position = transform != nullptr ? transform->TransformPoint(bottomHalf) : bottomHalf;
    rotation = (transform != nullptr ? transform->GetRotation() : Quaternionf::identity) * HalfTurnAboutX();
}

void RaycastCollider::Create()
{
    if (m_Shape != nullptr)
        ReleaseShape();
    NxCapsuleShapeDesc desc;
    // The radius is chosen only here; ScaleChanged updates just the height, so the transform's
    // scale never affects the thickness.
    desc.radius = m_IsTrigger ? kTriggerRadius : kSmallestColliderSize;
    desc.height = GetScaledLength();
    desc.flags = NX_SWEPT_SHAPE;
    CreateShapeFromDesc(desc, false);
}

void RaycastCollider::ScaleChanged()
{
    if (m_Shape != nullptr && m_Shape->isCapsule() != nullptr)
        m_Shape->isCapsule()->setHeight(GetScaledLength());
}

bool RaycastCollider::GetRelativePose(const Transform&, const Transform& bodyTransform, NxMat34& pose) const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    return PoseRelativeToBody(bodyTransform, NxMat34::FromQuat(rotation, position), pose, kRaycastColliderSource);
}

void RaycastCollider::UpdateStaticPose()
{
    if (m_Shape == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    NxActor& actor = m_Shape->getActor();
    // A non-finite position leaves the actor as it was; a non-finite rotation alone still lets it
    // move but keeps its old orientation.
    if (!NxIsFinite(position))
    {
        ReportNonFinite(kRaycastColliderSource, __LINE__);
        return;
    }
    actor.setGlobalPosition(position);
    if (NxIsFinite(rotation))
        actor.setGlobalOrientationQuat(rotation);
    else
        ReportNonFinite(kRaycastColliderSource, __LINE__);
}

void RaycastCollider::SetLength(float length)
{
    m_Length = length;
    SetDirty();
    ScaleChanged();
}

void RaycastCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    SetDirty();
    TransformChanged(Transform::kPositionAndRotationChanged);
}

void RaycastCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        m_Length = bounds.GetExtent().y;
        m_Center = bounds.GetCenter();
    }
    else
    {
        m_Length = 1.0f;
        m_Center = Vector3f::zero;
    }
    // Both calls are needed: the length sets the capsule's height, and length and centre together
    // set where its middle lies.
    ScaleChanged();
    TransformChanged(Transform::kPositionAndRotationChanged);
    SetDirty();
}
