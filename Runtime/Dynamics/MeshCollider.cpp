#include "Runtime/Dynamics/MeshCollider.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(MeshCollider)
IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.TransferWithTypeString(m_Mesh, "m_Mesh", "PPtr<Mesh>", kNoTransferFlags);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
}

void MeshCollider::Create()
{
    if (m_Shape != nullptr)
        ReleaseShape();
}

void MeshCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_SmoothSphereCollisions = false;
    m_Convex = false;
    SetDirty();
}
