#include "Runtime/Serialize/TransferUtility.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/RemapFunctors.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryWrite.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool BelongsToNoFile(SInt32 instanceID)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    return manager == nullptr || manager->GetPathNameOfInstanceID(instanceID).empty();
}
} // namespace

SInt32 RemapFunctor::GenerateInstanceID(SInt32 oldInstanceID, int metaFlags)
{
    if ((metaFlags & kClearableReferenceMask) != 0 && (m_Flags & kClearClearableReferences) != 0)
        return 0;
    // A shared reference (a renderer's materials, a behaviour's script) keeps its target.
    if ((metaFlags & kStrongPPtrMask) != 0)
        return oldInstanceID;
    InstanceIDRemap::const_iterator found = m_Remap.find(oldInstanceID);
    if (found != m_Remap.end())
        return found->second;
    // A parent outside the remapped set: the copied root loses its parent.
    if ((metaFlags & kParentReferenceMask) != 0)
        return 0;
    if ((m_Flags & kClearUnpersistentReferences) != 0 && BelongsToNoFile(oldInstanceID))
        return 0;
    return oldInstanceID;
}

SInt32 IDCollectorFunctor::GenerateInstanceID(SInt32 oldInstanceID, int metaFlags)
{
    if ((metaFlags & kOwnedReferenceMask) == 0 || oldInstanceID == 0)
        return oldInstanceID;
    if (ResolveInstanceID(oldInstanceID) == nullptr)
        return oldInstanceID;
    if (m_InstanceIDs.insert(oldInstanceID).second)
        m_Pending.push_back(oldInstanceID);
    return oldInstanceID;
}

void IDCollectorFunctor::Collect(Object& object)
{
    if (!m_InstanceIDs.insert(object.GetInstanceID()).second)
        return;
    m_Pending.push_back(object.GetInstanceID());
    while (!m_Pending.empty())
    {
        SInt32 instanceID = m_Pending.back();
        m_Pending.pop_back();
        Object* pending = InstanceIDToObject(instanceID);
        if (pending == nullptr)
            continue;
        PPtrRemapTransfer transfer(0);
        transfer.SetGenerateIDFunctor(this);
        pending->TransferFields(transfer);
    }
}

void RemapObjectReferences(Object& object, const InstanceIDRemap& remap, int flags)
{
    RemapFunctor functor(remap, flags);
    PPtrRemapTransfer transfer(0);
    transfer.SetGenerateIDFunctor(&functor);
    object.TransferFields(transfer);
}

void CollectReferencedInstanceIDs(Object* object, std::set<SInt32>& instanceIDs)
{
    if (object == nullptr || object->GetInstanceID() == 0)
        return;
    IDCollectorFunctor collector(instanceIDs);
    collector.Collect(*object);
}

void CollectOwnedAndCreateCopies(Object* object, InstanceIDRemap& remap)
{
    std::set<SInt32> collected;
    CollectReferencedInstanceIDs(object, collected);
    for (SInt32 instanceID : collected)
    {
        if (remap.count(instanceID) != 0)
            continue;
        Object* source = ResolveInstanceID(instanceID);
        if (source == nullptr)
            continue;
        Object* copy = Object::CreateInstanceOfClass(source->GetClassID());
        if (copy != nullptr)
            remap[instanceID] = copy->GetInstanceID();
    }
}

void SaveObjectToBytes(Object& object, std::vector<UInt8>& bytes, int transferFlags)
{
    bytes.clear();
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer transfer(cursor, transferFlags);
    object.TransferFields(transfer);
    SInt32 position = cursor.End();
    if ((SInt32)bytes.size() != position)
        ErrorStringAt("Error while writing serialized data.", "Runtime/Serialize/TransferUtility", 36);
}

void LoadObjectFromBytes(Object& object, const std::vector<UInt8>& bytes, int transferFlags)
{
    MemoryReadCursor cursor(bytes);
    BinaryReadTransfer transfer(cursor, transferFlags);
    object.TransferFields(transfer);
    if (cursor.GetPosition() > (SInt32)bytes.size())
        ErrorStringAt("Error while reading serialized data.", "Runtime/Serialize/TransferUtility", 68);
}

void LoadObjectFromBytesByName(Object& object, const std::vector<UInt8>& bytes, const TypeTree& storedTree,
                               int transferFlags)
{
    MemoryReadCursor cursor(bytes);
    SafeBinaryRead transfer;
    transfer.Initialize(storedTree, cursor, 0, (SInt32)bytes.size(), transferFlags);
    object.TransferFields(transfer);
}

void CloneObjectState(Object& source, Object& destination)
{
    std::vector<UInt8> bytes;
    SaveObjectToBytes(source, bytes, 0);
    LoadObjectFromBytes(destination, bytes, 0);
    destination.ResetAfterDataCopy();
    destination.OnAfterLoad(0);
    destination.SetDirty();
}

void RevalidateObject(Object& object)
{
    object.ValidateAfterLoad();
    object.OnAfterLoad(0);
    object.SetDirty();
}

std::string PPtrClassName(const std::string& typeName)
{
    if (typeName.size() > 5 && typeName.compare(0, 5, "PPtr<") == 0 && typeName[5] != '$' &&
        typeName.back() == '>')
        return typeName.substr(5, typeName.size() - 6);
    return std::string();
}

std::string ScriptPPtrClassName(const std::string& typeName)
{
    if (typeName.size() > 6 && typeName.compare(0, 6, "PPtr<$") == 0 && typeName.back() == '>')
        return typeName.substr(6, typeName.size() - 7);
    return std::string();
}
