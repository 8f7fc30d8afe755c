/*
 * Makes a spring between two bodies out of the kit's distance joint and keeps it tunable while it
 * lives. The fields hold the settings; Create copies them into a new descriptor, while each setter
 * stores its value and patches the live joint through ReloadWith. Both routes sort the two
 * distances with SetDistances.
 */
#include "Runtime/Dynamics/SpringJoint.h"

#include <algorithm>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace Zorva
{
IMPLEMENT_CLASS(SpringJoint)
IMPLEMENT_OBJECT_SERIALIZE(SpringJoint)

template <class TransferFunction> void SpringJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", kDebugPropertyMask);
    transfer.Transfer(m_Spring, "m_Spring", kDebugPropertyMask);
    transfer.Transfer(m_Damper, "m_Damper", kDebugPropertyMask);
    transfer.Transfer(m_MinDistance, "m_MinDistance", kDebugPropertyMask);
    transfer.Transfer(m_MaxDistance, "m_MaxDistance", kDebugPropertyMask);
    TransferBreakLimits(transfer);
}

namespace
{
// The kit's range is always in order, whichever way round the two are set.
void SetDistances(NxDistanceJointDesc& desc, float a, float b)
{
    // Setting minimum 3 and maximum 1 sends 1 and 3 to the kit, while the fields, and so the
    // getters, keep 3 and 1.
    desc.minDistance = std::min(a, b);
    desc.maxDistance = std::max(a, b);
}
} // namespace

void SpringJoint::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_MinDistance = 0.0f;
    m_MaxDistance = 0.5f;
    m_Spring = 2.0f;
    m_Damper = 0.2f;
}

void SpringJoint::Create()
{
    NxDistanceJointDesc desc;
    // Comes before the assignments below, so the stored settings win over anything it put in the
    // same places.
    ReadBackLive(desc);
    desc.spring.spring = m_Spring;
    desc.spring.damper = m_Damper;
    SetDistances(desc, m_MinDistance, m_MaxDistance);
    // Added with "or", so flags already in the descriptor survive.
    desc.flags |= NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_SPRING_ENABLED;
    if (!FinalizeDesc(desc, false))
        return;
    CommitDesc(desc);
}

void SpringJoint::ReloadFrames(int mask)
{
    NxDistanceJointDesc desc;
    ReloadFramesWith(desc, mask);
}

template <class Change> void SpringJoint::ReloadWith(Change change)
{
    // Without a joint the stored field is enough, as Create reads it later.
    if (m_Joint == nullptr)
        return;
    NxDistanceJointDesc desc;
    // The whole descriptor is read first, so that settings the change doesn't touch are loaded
    // back as they were.
    m_Joint->saveToDesc(desc);
    change(desc);
    m_Joint->loadFromDesc(desc);
}

void SpringJoint::SetSpring(float spring)
{
    m_Spring = spring;
    SetDirty();
    ReloadWith([this](NxDistanceJointDesc& desc) { desc.spring.spring = m_Spring; });
}

void SpringJoint::SetDamper(float damper)
{
    m_Damper = damper;
    SetDirty();
    ReloadWith([this](NxDistanceJointDesc& desc) { desc.spring.damper = m_Damper; });
}

void SpringJoint::SetMinDistance(float distance)
{
    m_MinDistance = distance;
    SetDirty();
    // Both distances are passed again, because a new minimum above the maximum swaps the two.
    ReloadWith([this](NxDistanceJointDesc& desc) { SetDistances(desc, m_MinDistance, m_MaxDistance); });
}

void SpringJoint::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    SetDirty();
    ReloadWith([this](NxDistanceJointDesc& desc) { SetDistances(desc, m_MinDistance, m_MaxDistance); });
}
} // namespace Zorva
