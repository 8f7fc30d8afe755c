/*
 * Runs objects through their own TransferFields with different transfers, so one field description
 * serves copying, reference rewriting and ownership walks. The reference walks plug a functor into
 * a PPtrRemapTransfer: RemapFunctor answers with a replacement ID, while IDCollectorFunctor
 * answers with the same ID and queues the owned target. The byte copies pair a memory cursor with
 * a read or write transfer and compare the final position with the buffer's size. The buffer
 * helpers have no object at hand and follow a type tree through raw bytes instead, checking stored
 * counts against the bytes that remain before trusting them. Field access by path also goes
 * through the class tree, which must outlive the node pointer found in it.
 */
#include "Runtime/Serialize/TransferUtility.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/RemapFunctors.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryWrite.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Without a persistent manager no ID can have a path, so it counts as belonging to no file.
bool BelongsToNoFile(SInt32 instanceID)
{
    PersistentManager* manager = GetPersistentManagerPtr();
    return manager == nullptr || manager->GetPathNameOfInstanceID(instanceID).empty();
}
} // namespace

// The order of the tests decides which rule wins. With a map of {10 -> 20}, a plain reference to
// 10 becomes 20, but a strong reference to 10 stays 10 because that test comes before the lookup.
// A reference to 11 misses the map: it becomes 0 in a parent field and otherwise stays 11, unless
// unpersistent references are being cleared and 11 has no file.
SInt32 RemapFunctor::GenerateInstanceID(SInt32 oldInstanceID, int metaFlags)
{
    // Tested before the map, so a clearable reference is dropped even when its target was
    // remapped.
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
    // The flag is tested first, so the manager is asked for a path only when clearing was
    // requested.
    if ((m_Flags & kClearUnpersistentReferences) != 0 && BelongsToNoFile(oldInstanceID))
        return 0;
    return oldInstanceID;
}

// Each path returns the ID it was given, so a collecting walk changes no reference; its result is
// what it adds to m_InstanceIDs and m_Pending.
SInt32 IDCollectorFunctor::GenerateInstanceID(SInt32 oldInstanceID, int metaFlags)
{
    if ((metaFlags & kOwnedReferenceMask) == 0 || oldInstanceID == 0)
        return oldInstanceID;
    // An owned reference whose target cannot be resolved is left out of the set, so callers do not
    // receive an ID that had no object behind it.
    if (ResolveInstanceID(oldInstanceID) == nullptr)
        return oldInstanceID;
    // insert reports true only for an ID new to the set, so an object is queued once. This is what
    // ends the walk when owned references form a cycle.
    if (m_InstanceIDs.insert(oldInstanceID).second)
        m_Pending.push_back(oldInstanceID);
    return oldInstanceID;
}

// Uses a work list instead of recursion, so a deep ownership chain does not deepen the call stack.
// An object whose ID the caller's set already holds is taken as visited, and what it owns is not
// walked from here.
void IDCollectorFunctor::Collect(Object& object)
{
    if (!m_InstanceIDs.insert(object.GetInstanceID()).second)
        return;
    m_Pending.push_back(object.GetInstanceID());
    while (!m_Pending.empty())
    {
        SInt32 instanceID = m_Pending.back();
        // Popped before the walk below, because TransferFields calls back into GenerateInstanceID,
        // which pushes onto the same list.
        m_Pending.pop_back();
        Object* pending = InstanceIDToObject(instanceID);
        // The ID stays in the set even when its object is not found here; only the walk through
        // its fields is skipped.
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

// A null object or one with ID 0 adds nothing. IDs already in the set are kept, so results of
// several calls can accumulate in one set.
void CollectReferencedInstanceIDs(Object* object, std::set<SInt32>& instanceIDs)
{
    if (object == nullptr || object->GetInstanceID() == 0)
        return;
    IDCollectorFunctor collector(instanceIDs);
    collector.Collect(*object);
}

// Only creates the copies and their map entries; neither field values nor references are
// transferred here.
void CollectOwnedAndCreateCopies(Object* object, InstanceIDRemap& remap)
{
    std::set<SInt32> collected;
    CollectReferencedInstanceIDs(object, collected);
    for (SInt32 instanceID : collected)
    {
        // An entry the caller made beforehand wins: no second copy is created for that ID.
        if (remap.count(instanceID) != 0)
            continue;
        Object* source = ResolveInstanceID(instanceID);
        if (source == nullptr)
            continue;
        Object* copy = Object::CreateInstanceOfClass(source->GetClassID());
        // When no copy could be created the map gets no entry, so a later remap treats the source
        // as an object outside the set.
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
    // End trims the vector to the written length, so the size comparison below is meaningful only
    // after it.
    SInt32 position = cursor.End();
    if ((SInt32)bytes.size() != position)
        ErrorStringAt("Error while writing serialized data.", "Runtime/Serialize/TransferUtility", 36);
}

namespace
{
// Reverses the bytes of 2, 4 and 8 byte values; other sizes are left in place and still count as
// success. With 10 bytes, position 8 and size 4, 4 > 2 refuses the value. Subtracting on the
// buffer side avoids overflow in position + size.
bool ReverseValueInPlace(UInt8* buffer, SInt32 bufferSize, SInt32 position, SInt32 size)
{
    if (position < 0 || size < 0 || size > bufferSize - position)
        return false;
    if (size == 2 || size == 4 || size == 8)
        std::reverse(buffer + position, buffer + position + size);
    return true;
}

// The packed colour's bytes r, g, b, a keep their order in data of either byte order (the
// swapped readers undo the swap of its one word), so converting leaves them alone.
bool IsPackedColor(const TypeTree& node)
{
    // Both the type and the single "rgba" child are required, so a ColorRGBA with separate channel
    // children is converted like any other value.
    return node.m_Type == "ColorRGBA" && node.m_Children.size() == 1 && node.m_Children.front().m_Name == "rgba";
}

// Converts one value in the machine's byte order to the other order, in place: the
// inverse of ByteSwapByTypeTree, except that packed colours stay as they are. Counts are
// read before they are swapped.
bool SwapNativeToOther(const TypeTree& node, UInt8* buffer, SInt32 bufferSize, SInt32& position)
{
    if (IsPackedColor(node) && node.m_ByteSize >= 0)
    {
        if (position < 0 || node.m_ByteSize > bufferSize - position)
            return false;
        position += node.m_ByteSize;
        return true;
    }
    if (node.m_Children.empty())
    {
        // A leaf without a positive size has no bytes to convert and leaves the position where it
        // is.
        if (node.m_ByteSize <= 0)
            return true;
        if (!ReverseValueInPlace(buffer, bufferSize, position, node.m_ByteSize))
            return false;
        position += node.m_ByteSize;
        return true;
    }
    if (node.m_IsArray)
    {
        if (position < 0 || bufferSize - position < 4)
            return false;
        SInt32 count;
        // The count must be taken while it is still in the machine's order; after the reversal
        // below it could no longer drive the loop.
        std::memcpy(&count, buffer + position, 4);
        ReverseValueInPlace(buffer, bufferSize, position, 4);
        position += 4;
        const TypeTree& element = node.m_Children.back();
        // An element of variable size is assumed to take at least one byte. A count of 1000 with
        // 4-byte elements needs 4000 bytes, so it is refused at once when 100 remain. The product
        // is 64-bit so that a large count cannot wrap it.
        const SInt64 minBytes = element.m_ByteSize > 0 ? element.m_ByteSize : 1;
        if (count < 0 || (element.m_ByteSize != 0 && (SInt64)count * minBytes > bufferSize - position))
            return false;
        for (SInt32 i = 0; i < count; i++)
        {
            const SInt32 before = position;
            if (!SwapNativeToOther(element, buffer, bufferSize, position))
                return false;
            // An element that consumed nothing would do the same on each further pass, so a huge
            // count of empty elements ends after the first.
            if (position == before)
                break;
        }
        return true;
    }
    for (const TypeTree& child : node.m_Children)
    {
        if (!SwapNativeToOther(child, buffer, bufferSize, position))
            return false;
    }
    return true;
}

// Damage in a buffer is reported the way the readers report a damaged stream.
void ReportDamagedBuffer(const UInt8* buffer, SInt32 bufferSize, const std::string& reason)
{
    // The temporary cursor exists to reach ReportCorruption; the report carries its default path
    // name, "MemoryStream".
    MemoryReadCursor cursor(buffer, bufferSize);
    cursor.ReportCorruption(reason.c_str());
}

std::string CountDoesNotFit(SInt32 count)
{
    return "[Stored count " + std::to_string(count) + " does not fit in the remaining bytes]";
}

// Steps over one stored value; 'position' is 64-bit so that stored sizes cannot wrap it.
bool SkipNode(const TypeTree& node, const UInt8* buffer, SInt32 bufferSize, SInt64& position, bool swapEndian,
              std::string& damage)
{
    // Rounds up to a multiple of 4 counted from the start of the buffer: 5 becomes 8, and 8 stays
    // 8. This can step past the end, hence the bounds check that follows.
    if (node.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~(SInt64)3;
    if (position > bufferSize)
    {
        damage = "[Position out of bounds!]";
        return false;
    }
    // A size of -1 marks a value whose length depends on stored counts. A value of fixed size is
    // passed in one step without visiting its children.
    if (node.m_ByteSize != -1)
    {
        if (node.m_ByteSize < 0 || position + node.m_ByteSize > bufferSize)
        {
            damage = "[Position out of bounds!]";
            return false;
        }
        position += node.m_ByteSize;
        return true;
    }
    if (node.m_IsArray)
    {
        if (position + 4 > bufferSize)
        {
            damage = "[Position out of bounds!]";
            return false;
        }
        SInt32 count;
        std::memcpy(&count, buffer + position, 4);
        if (swapEndian)
            SwapEndianBytes(count);
        position += 4;
        // With no element described, only the count itself can be stepped over.
        if (node.m_Children.empty())
            return true;
        const TypeTree& element = node.m_Children.back();
        // A fixed element occupies its size; a variable one holds at least the count of the
        // array inside it.
        const SInt64 minBytes = element.m_ByteSize >= 0 ? element.m_ByteSize : 4;
        // With 30 bytes left, a count of 5 for 8-byte elements needs 40 and is refused. Zero-size
        // elements pass with any count that is not negative.
        if (count < 0 || (SInt64)count * minBytes > bufferSize - position)
        {
            damage = CountDoesNotFit(count);
            return false;
        }
        // Fixed elements lie back to back, as the name-matched reader places them.
        if (element.m_ByteSize >= 0)
        {
            position += (SInt64)count * element.m_ByteSize;
            return true;
        }
        for (SInt32 i = 0; i < count; i++)
        {
            const SInt64 before = position;
            if (!SkipNode(element, buffer, bufferSize, position, swapEndian, damage))
                return false;
            // An element of no bytes says nothing about the count: every other one is empty too.
            if (position == before)
                break;
        }
        return true;
    }
    for (const TypeTree& child : node.m_Children)
    {
        if (!SkipNode(child, buffer, bufferSize, position, swapEndian, damage))
            return false;
    }
    return true;
}

// Keeps the index of the last numbered node visited, not the largest one. Negative indices mark
// unnumbered nodes, which still add to nodeCount.
void FindLastIndex(const TypeTree& node, SInt32& last, SInt64& nodeCount)
{
    if (node.m_Index >= 0)
        last = node.m_Index;
    nodeCount++;
    for (const TypeTree& child : node.m_Children)
        FindLastIndex(child, last, nodeCount);
}

// True when the leaves below 'node' lie in the object back to back from 'next', in visit
// order: then the value's bytes in the object are its serialized bytes.
bool LeavesLieBackToBack(const TypeTree& node, SInt64& next)
{
    // An array's elements are not described by offsets within the object, so a value containing
    // one can never qualify.
    if (node.m_IsArray)
        return false;
    if (node.m_Children.empty())
    {
        // Starting at 16, 4-byte leaves at 16, 20 and 24 pass and leave 'next' at 28. A 1-byte
        // leaf at 16 followed by a leaf at 20 fails, because 17 was expected: the gap is padding.
        if (node.m_ByteSize <= 0 || node.m_ByteOffset != next)
            return false;
        next += node.m_ByteSize;
        return true;
    }
    for (const TypeTree& child : node.m_Children)
    {
        if (!LeavesLieBackToBack(child, next))
            return false;
    }
    return true;
}

// A stored byte other than 0 or 1 is no valid bool: it is stored as true.
void NormalizeBools(const TypeTree& node, SInt32 valueOffset, UInt8* bytes)
{
    if (node.m_Children.empty())
    {
        if (node.m_Type == "bool")
        {
            // Node offsets count from the start of the object while 'bytes' starts at the value,
            // so a bool at offset 40 in a value at 32 is byte 8.
            UInt8& byte = bytes[node.m_ByteOffset - valueOffset];
            byte = byte != 0 ? 1 : 0;
        }
        return;
    }
    for (const TypeTree& child : node.m_Children)
        NormalizeBools(child, valueOffset, bytes);
}

// The node of the field at 'path' in the object's class tree when its bytes can be copied
// to and from the object; null otherwise.
const TypeTree* FindCopyableField(Object& object, const std::string& path, TypeTree& tree)
{
    // The returned node points into 'tree', which the caller must keep alive and unchanged while
    // using it.
    BuildClassTypeTree(object, tree, 0);
    const TypeTree* node = FindTypeTreeNodeByPath(tree, path);
    if (node == nullptr || node->m_ByteOffset < 0 || node->m_ByteSize <= 0)
        return nullptr;
    const ClassTypeInfo* info = Object::FindClassTypeInfo(object.GetClassID());
    // Keeps the later raw copies within the object: a field whose end lies beyond the class's size
    // is refused.
    if (info == nullptr || (SInt64)node->m_ByteOffset + node->m_ByteSize > info->size)
        return nullptr;
    SInt64 next = node->m_ByteOffset;
    // The leaves must also add up to the node's whole size. A 12-byte value at 16 whose leaves end
    // at 24 instead of 28 is refused.
    if (!LeavesLieBackToBack(*node, next) || next != (SInt64)node->m_ByteOffset + node->m_ByteSize)
        return nullptr;
    return node;
}
} // namespace

void SaveObjectToBytesSwapped(Object& object, std::vector<UInt8>& bytes, int transferFlags)
{
    bytes.clear();
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer transfer(cursor, transferFlags | kSwapEndianess);
    object.TransferFields(transfer);
    const SInt32 position = cursor.End();

    // The writer knows no byte order but the machine's: its bytes are converted by the
    // class tree, which describes exactly what it wrote.
    TypeTree tree;
    // Built with the same flags as the write, since the conversion has to step through exactly the
    // bytes those flags produced.
    BuildClassTypeTree(object, tree, transferFlags);
    SInt32 swapped = 0;
    const bool converted = SwapNativeToOther(tree, bytes.data(), (SInt32)bytes.size(), swapped);
    // The conversion must end exactly where the writer did; stopping short or failing means the
    // tree and the written bytes disagree.
    if ((SInt32)bytes.size() != position || !converted || swapped != position)
        ErrorStringAt("Error while writing serialized data.", "Runtime/Serialize/TransferUtility", 52);
}

bool GetFieldBytesByPath(Object& object, const std::string& path, void* destination, SInt32 destinationSize)
{
    TypeTree tree;
    const TypeTree* node = FindCopyableField(object, path, tree);
    if (node == nullptr || destination == nullptr || destinationSize != node->m_ByteSize)
        return false;
    std::memcpy(destination, reinterpret_cast<const UInt8*>(&object) + node->m_ByteOffset, (size_t)node->m_ByteSize);
    return true;
}

bool SetFieldBytesByPath(Object& object, const std::string& path, const void* source, SInt32 sourceSize)
{
    TypeTree tree;
    const TypeTree* node = FindCopyableField(object, path, tree);
    if (node == nullptr || source == nullptr || sourceSize != node->m_ByteSize)
        return false;
    // Bools are normalised in a copy, so the caller's source bytes stay unchanged.
    std::vector<UInt8> bytes(static_cast<const UInt8*>(source), static_cast<const UInt8*>(source) + sourceSize);
    NormalizeBools(*node, node->m_ByteOffset, bytes.data());
    std::memcpy(reinterpret_cast<UInt8*>(&object) + node->m_ByteOffset, bytes.data(), bytes.size());
    object.OnAfterLoad(0);
    object.SetDirty();
    return true;
}

// Does not require the field to be copyable, so it also names the types of strings, containers and
// references that the byte accessors refuse.
std::string GetFieldTypeByPath(Object& object, const std::string& path)
{
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    const TypeTree* node = FindTypeTreeNodeByPath(tree, path);
    return node != nullptr ? node->m_Type : std::string();
}

SInt32 CountIndexedNodes(const TypeTree& tree)
{
    // Starting at -1 makes a tree without numbered nodes give 0.
    SInt32 last = -1;
    SInt64 nodeCount = 0;
    FindLastIndex(tree, last, nodeCount);
    // A last index of 9 in a tree of 5 nodes claims 10 nodes and is rejected. The sum is 64-bit,
    // so the largest index cannot overflow it.
    if ((SInt64)last + 1 > nodeCount)
    {
        ErrorStringAt("Type tree index " + std::to_string(last) + " numbers more nodes than the tree's " +
                          std::to_string(nodeCount),
                      "Runtime/Serialize/TransferUtility", __LINE__);
        return -1;
    }
    return last + 1;
}

bool SkipBufferNode(const TypeTree& node, const UInt8* buffer, SInt32 bufferSize, SInt32& position, bool swapEndian)
{
    std::string damage;
    // Works on a widened copy, which is what leaves the caller's position untouched on failure.
    SInt64 at = position;
    if (buffer == nullptr && bufferSize != 0)
        damage = "[Position out of bounds!]";
    else if (bufferSize < 0 || at < 0 || at > bufferSize)
        damage = "[Position out of bounds!]";
    else if (SkipNode(node, buffer, bufferSize, at, swapEndian, damage))
    {
        // The narrowing loses nothing: SkipNode succeeds only with a position no greater than
        // bufferSize.
        position = (SInt32)at;
        return true;
    }
    ReportDamagedBuffer(buffer, bufferSize, damage);
    return false;
}

bool ByteSwapBufferByTypeTree(const TypeTree& tree, UInt8* buffer, SInt32 bufferSize)
{
    if (bufferSize < 0 || (buffer == nullptr && bufferSize != 0))
    {
        ReportDamagedBuffer(nullptr, 0, "[Position out of bounds!]");
        return false;
    }
    // Converted in a copy: a buffer found damaged half way keeps its bytes.
    std::vector<UInt8> converted(buffer, buffer + bufferSize);
    SInt32 position = 0;
    if (!ByteSwapByTypeTree(tree, converted.data(), bufferSize, position))
    {
        ReportDamagedBuffer(buffer, bufferSize, "[Stored value does not fit in the buffer]");
        return false;
    }
    // Leftover bytes count as damage too: a 12-byte value in a 16-byte buffer stops at 12 and is
    // refused.
    if (position != bufferSize)
    {
        ReportDamagedBuffer(buffer, bufferSize, "[Stored value does not fill the buffer]");
        return false;
    }
    // An empty buffer may be null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (bufferSize != 0)
        std::memcpy(buffer, converted.data(), (size_t)bufferSize);
    return true;
}

void LoadObjectFromBytes(Object& object, const std::vector<UInt8>& bytes, int transferFlags)
{
    MemoryReadCursor cursor(bytes);
    BinaryReadTransfer transfer(cursor, transferFlags);
    object.TransferFields(transfer);
    // Works because the cursor keeps advancing past the end: an object that reads 12 bytes from a
    // buffer of 10 ends at 12. By then the fields have already been assigned, with zeros for what
    // was missing.
    if (cursor.GetPosition() > (SInt32)bytes.size())
        ErrorStringAt("Error while reading serialized data.", "Runtime/Serialize/TransferUtility", 68);
}

void LoadObjectFromBytesByName(Object& object, const std::vector<UInt8>& bytes, const TypeTree& storedTree,
                               int transferFlags)
{
    MemoryReadCursor cursor(bytes);
    SafeBinaryRead transfer;
    // The reader must know the stored tree and the byte range before the object's fields start
    // asking for values by name.
    transfer.Initialize(storedTree, cursor, 0, (SInt32)bytes.size(), transferFlags);
    object.TransferFields(transfer);
}

// Both directions use flags 0, so the reader expects the layout the writer produced. The hooks run
// after the load because they act on the newly copied fields.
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
    // "PPtr<Texture>" has 13 characters, so 7 are taken from position 5, giving "Texture". The
    // length test comes first because it makes reading typeName[5] valid.
    if (typeName.size() > 5 && typeName.compare(0, 5, "PPtr<") == 0 && typeName[5] != '$' &&
        typeName.back() == '>')
        return typeName.substr(5, typeName.size() - 6);
    return std::string();
}

std::string ScriptPPtrClassName(const std::string& typeName)
{
    // "PPtr<$Door>" has 11 characters, so 4 are taken from position 6, giving "Door". Other names
    // give an empty string.
    if (typeName.size() > 6 && typeName.compare(0, 6, "PPtr<$") == 0 && typeName.back() == '>')
        return typeName.substr(6, typeName.size() - 7);
    return std::string();
}
