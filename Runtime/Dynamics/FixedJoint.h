#pragma once
// Welds its rigid body to the connected body (or to the world): the two keep the relative
// pose they had when the kit joint was made, until it breaks. A kit six-degrees-of-freedom
// joint with every motion locked.
#include "Runtime/Dynamics/Joint.h"

namespace Zorva
{
class FixedJoint : public Joint
{
    DECLARE_OBJECT_CLASS(FixedJoint, Joint, 138)
    DECLARE_OBJECT_SERIALIZE()
public:
    void Create() override;

protected:
    void ReloadFrames(int mask) override;
};
} // namespace Zorva
