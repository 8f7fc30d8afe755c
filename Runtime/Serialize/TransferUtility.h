#pragma once
// In-memory byte copies of objects, and the reference walks built on the remapping
// transfer: rewriting references through an old-to-new map, collecting what an object owns.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class Object;
class TypeTree;

// Old instance ID -> new instance ID, in ascending order of the old ID.
typedef std::map<SInt32, SInt32> InstanceIDRemap;

// Flags of RemapObjectReferences.
enum RemapFlags
{
    // A reference to an object that belongs to no data file is cleared unless remapped.
    kClearUnpersistentReferences = 1,
    kRemapUnused2 = 2,
    // A reference whose field carries meta flag 4 is cleared.
    kClearClearableReferences = 4,
    // What cloning passes.
    kCloneRemapFlags = kRemapUnused2 | kClearClearableReferences,
};

void RemapObjectReferences(Object& object, const InstanceIDRemap& remap, int flags);

// Adds the object's ID and, following owned references (meta flag 0x40) only, the IDs of
// everything it owns, loading objects as needed.
void CollectReferencedInstanceIDs(Object* object, std::set<SInt32>& instanceIDs);

// Collects the object and everything it owns and, for every collected ID the map does not
// hold yet, creates an empty object of the same class and enters (old ID, new ID).
void CollectOwnedAndCreateCopies(Object* object, InstanceIDRemap& remap);

// The object's positional bytes. References travel as raw instance IDs unless the flags
// say otherwise.
void SaveObjectToBytes(Object& object, std::vector<UInt8>& bytes, int transferFlags);
// The same bytes in the other byte order: what SwappedBinaryReadTransfer reads back with the
// same flags.
void SaveObjectToBytesSwapped(Object& object, std::vector<UInt8>& bytes, int transferFlags);
void LoadObjectFromBytes(Object& object, const std::vector<UInt8>& bytes, int transferFlags);
// Name-matched read of bytes laid out as 'storedTree' describes.
void LoadObjectFromBytesByName(Object& object, const std::vector<UInt8>& bytes, const TypeTree& storedTree,
                               int transferFlags);

// Makes the destination's serialized state equal to the source's; references keep their
// targets, hide flags are dropped.
void CloneObjectState(Object& source, Object& destination);

// ValidateAfterLoad, OnAfterLoad(0), SetDirty.
void RevalidateObject(Object& object);

// A field of the object addressed by a "."-separated path of field names below the root of
// its class tree ("m_LocalPosition.x"). Only a value whose bytes in the object are exactly
// its serialized bytes can be copied: fixed size, every member at its own place in order,
// no padding. References (an instance ID in memory, two words stored), strings,
// containers and matrices (stored row by row) are refused. The buffer's size must equal
// the value's. Setting a "bool" stores 0 or 1, then calls OnAfterLoad(0) and SetDirty.
bool GetFieldBytesByPath(Object& object, const std::string& path, void* destination, SInt32 destinationSize);
bool SetFieldBytesByPath(Object& object, const std::string& path, const void* source, SInt32 sourceSize);
// The field's type name, empty when the path names no field.
std::string GetFieldTypeByPath(Object& object, const std::string& path);

// The number of nodes the tree numbers: the index of the last numbered node of a pre-order
// walk plus one (0 when no node is numbered). -1, reported, when a stored index numbers more nodes than the
// tree holds, so that the result never sizes an allocation beyond the tree.
SInt32 CountIndexedNodes(const TypeTree& tree);

// Steps over one value that 'node' describes inside [buffer, buffer + bufferSize), from
// 'position'; the bytes stepped over are the value's stored size. Counts in front of
// arrays are read from the buffer (in the other byte order when 'swapEndian'). False,
// reported, when the value runs past the buffer or a count cannot fit in what remains;
// 'position' is then left as it was.
bool SkipBufferNode(const TypeTree& node, const UInt8* buffer, SInt32 bufferSize, SInt32& position,
                    bool swapEndian = false);

// Converts a buffer holding one value that 'tree' describes, stored in the other byte
// order, to the machine's order in place, node by node. The value must fill the buffer
// exactly; otherwise the buffer is left as it was and the damage reported.
bool ByteSwapBufferByTypeTree(const TypeTree& tree, UInt8* buffer, SInt32 bufferSize);

// The class name inside "PPtr<...>" (not a script reference), or inside "PPtr<$...>".
std::string PPtrClassName(const std::string& typeName);
std::string ScriptPPtrClassName(const std::string& typeName);
