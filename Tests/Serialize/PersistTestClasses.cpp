/*
 * Gives the persistence tests a node class that logs its own loading. One Transfer template serves
 * reading, writing and remapping; it logs remap visits before the fields and reads after them, and
 * then runs the optional hook. OnAfterLoad adds its own log entry and may start a nested load. The
 * logs are static, so tests clear them between phases.
 */
#include "Tests/Serialize/PersistTestClasses.h"

#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(PersistTestNode)
IMPLEMENT_OBJECT_SERIALIZE(PersistTestNode)

std::vector<PersistTestNode::AfterLoad> PersistTestNode::s_AfterLoads;
std::vector<PersistTestNode::Read> PersistTestNode::s_Reads;
std::vector<SInt32> PersistTestNode::s_RemapVisits;
void (*PersistTestNode::s_OnRead)(PersistTestNode& node) = nullptr;

namespace
{
// Returns a copy, so a log entry keeps the stack as it was at that moment. Without a manager the
// stack counts as empty.
std::vector<SInt32> CurrentReadingStack()
{
    PersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->GetReadingStack() : std::vector<SInt32>();
}
} // namespace

template <class TransferFunction> void PersistTestLink::Transfer(TransferFunction& transfer)
{
    TRANSFER(target);
}

template <class TransferFunction> void PersistTestNode::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (transfer.IsRemapPPtrTransfer())
        s_RemapVisits.push_back(GetInstanceID());
    TRANSFER(m_Value);
    TRANSFER(m_Samples);
    TRANSFER(m_Next);
    transfer.Transfer(m_Shared, "m_Shared", kStrongPPtrMask);
    transfer.Transfer(m_Clearable, "m_Clearable", kClearableReferenceMask);
    transfer.Transfer(m_Owned, "m_Owned", kOwnedReferenceMask);
    // LazyObjectRef carries no target type, so the type name is spelled out.
    transfer.TransferWithTypeString(m_Parent, "m_Parent", "PPtr<PersistTestNode>", kParentReferenceMask);
    transfer.Transfer(m_OwnedLink, "m_OwnedLink", kOwnedReferenceMask);
    transfer.TransferWithTypeString(m_LoadNextOnAfterLoad, "m_LoadNextOnAfterLoad", "UInt8");
    if (transfer.IsReading())
    {
        s_Reads.push_back({GetInstanceID(), CurrentReadingStack()});
        if (s_OnRead != nullptr)
            s_OnRead(*this);
    }
}

void PersistTestNode::OnAfterLoad(int mode)
{
    // Logged before the nested load, so the outer object's entry precedes that of the object it
    // loads.
    s_AfterLoads.push_back({GetInstanceID(), mode, CurrentReadingStack()});
    if (m_LoadNextOnAfterLoad != 0)
        (void)m_Next.Resolve();
}

void PersistTestNode::ClearRecords()
{
    s_AfterLoads.clear();
    s_Reads.clear();
    s_RemapVisits.clear();
    // The hook goes too, so a test has to set it after the last call that clears the records.
    s_OnRead = nullptr;
}

void DestroyAllPersistTestNodes()
{
    // The list is complete before the first deletion, so deleting cannot disturb the search.
    std::vector<Object*> nodes;
    Object::FindAllDerivedObjectPointers(ClassID_PersistTestNode, &nodes);
    for (Object* node : nodes)
        UnpersistAndDeleteObject(node);
}

PersistTestNode* NewNode(SInt32 value, const char* name)
{
    PersistTestNode* node = new PersistTestNode();
    node->m_Value = value;
    node->SetName(name);
    return node;
}
