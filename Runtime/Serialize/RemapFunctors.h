#pragma once
// The functors the remapping transfer asks for each reference it visits.
#include <set>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/PPtrRemapTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"

// Rewrites references through an old-to-new map (cloning).
class RemapFunctor : public GenerateIDFunctor
{
public:
    RemapFunctor(const InstanceIDRemap& remap, int flags) : m_Remap(remap), m_Flags(flags) {}
    SInt32 GenerateInstanceID(SInt32 oldInstanceID, int metaFlags) override;

private:
    const InstanceIDRemap& m_Remap;
    int m_Flags;
};

// Gathers everything reachable through owned references (meta flag 0x40).
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    explicit IDCollectorFunctor(std::set<SInt32>& instanceIDs) : m_InstanceIDs(instanceIDs) {}
    virtual ~IDCollectorFunctor() = default;

    SInt32 GenerateInstanceID(SInt32 oldInstanceID, int metaFlags) override;

    // Adds the object and visits its references, and those of everything newly collected.
    void Collect(Object& object);

private:
    std::set<SInt32>& m_InstanceIDs;
    // Newly collected objects whose references are still to be visited. A work list instead
    // of recursion, so that a deep hierarchy cannot exhaust the stack.
    std::vector<SInt32> m_Pending;
};
