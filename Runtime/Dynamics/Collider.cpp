#include "Runtime/Dynamics/Collider.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(Collider)
IMPLEMENT_OBJECT_SERIALIZE(Collider)
IMPLEMENT_CLASS(BoxCollider)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)
IMPLEMENT_CLASS(SphereCollider)
IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)
IMPLEMENT_CLASS(CapsuleCollider)
IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)
IMPLEMENT_CLASS(MeshCollider)
IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)

template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.TransferWithTypeString(m_Material, "m_Material", "PPtr<PhysicMaterial>", kDebugPropertyMask);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", kDebugPropertyMask);
    if (transfer.IsReading())
        SetDirty();
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    SetDirty();
}

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Size, "m_Size", kDebugPropertyMask);
    transfer.Transfer(m_Center, "m_Center");
}

void BoxCollider::ResetToDefaults()
{
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    SetDirty();
}

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius", kDebugPropertyMask);
    transfer.Transfer(m_Center, "m_Center");
}

void SphereCollider::ResetToDefaults()
{
    m_Radius = 0.5f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    SetDirty();
}

template <class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius", kDebugPropertyMask);
    transfer.Transfer(m_Height, "m_Height", kDebugPropertyMask);
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}

void CapsuleCollider::ResetToDefaults()
{
    m_Radius = 0.5f;
    m_Height = 1.0f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_Direction = 1;
    SetDirty();
}

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.TransferWithTypeString(m_Mesh, "m_Mesh", "PPtr<Mesh>", kNoTransferFlags);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
}

void MeshCollider::ResetToDefaults()
{
    m_SmoothSphereCollisions = false;
    m_Convex = false;
    SetDirty();
}
