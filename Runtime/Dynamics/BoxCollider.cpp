/*
 * Keeps a kit box shape matched to a size and centre given in local space. Create builds the shape
 * from GetScaledHalfExtents, and ScaleChanged later writes the same value into the living shape.
 * The centre stays out of the dimensions and goes into the pose, through GetRelativePose and
 * UpdateStaticPose. The setters store the new value first and then push it.
 */
#include "Runtime/Dynamics/BoxCollider.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/GameObjectBounds.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(BoxCollider)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)

void BoxCollider::InitializeClass()
{
    RegisterColliderTransformHandler(ClassID_BoxCollider);
}

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Older data held half the edge lengths.
    if (transfer.IsCurrentVersion())
        transfer.Transfer(m_Size, "m_Size", kDebugPropertyMask);
    else
    {
        // Seeded from the current size, so a transfer that leaves it alone keeps that size; stored
        // extents of 0.5 become a size of 1.
        Vector3f extents = m_Size * 0.5f;
        transfer.Transfer(extents, "m_Extents");
        m_Size = extents * 2.0f;
    }
    transfer.Transfer(m_Center, "m_Center");
}

Vector3f BoxCollider::GetScaledHalfExtents() const
{
    const Vector3f scale = GetLossyScale();
    // The absolute value keeps mirrored objects valid: scale -2 with size 3 gives a half extent of
    // 3, not -3.
    return Vector3f(std::fabs(scale.x * m_Size.x * 0.5f), std::fabs(scale.y * m_Size.y * 0.5f),
                    std::fabs(scale.z * m_Size.z * 0.5f));
}

void BoxCollider::Create()
{
    if (m_Shape != nullptr)
        ReleaseShape();
    NxBoxShapeDesc desc;
    desc.dimensions = GetScaledHalfExtents();
    CreateShapeFromDesc(desc, false);
}

void BoxCollider::ScaleChanged()
{
    if (m_Shape != nullptr && m_Shape->isBox() != nullptr)
        m_Shape->isBox()->setDimensions(GetScaledHalfExtents());
}

bool BoxCollider::GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const
{
    return GetRelativePoseWithCenter(transform, bodyTransform, m_Center, pose);
}

void BoxCollider::UpdateStaticPose()
{
    UpdateStaticPoseWithCenter(m_Center);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    SetDirty();
    m_Size = size;
    ScaleChanged();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    SetDirty();
    m_Center = center;
    // The centre is part of the pose, so it is passed on like a moved transform.
    TransformChanged(Transform::kPositionAndRotationChanged);
}

Vector3f BoxCollider::GetWorldCenter() const
{
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

void BoxCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        // GetExtent is half the edge length, hence the doubling.
        m_Size = bounds.GetExtent() * 2.0f;
        m_Center = bounds.GetCenter();
    }
    else
    {
        m_Size = Vector3f(1.0f, 1.0f, 1.0f);
        m_Center = Vector3f::zero;
    }
    ScaleChanged();
    TransformChanged(Transform::kPositionAndRotationChanged);
    SetDirty();
}
