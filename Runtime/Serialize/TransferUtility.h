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
void LoadObjectFromBytes(Object& object, const std::vector<UInt8>& bytes, int transferFlags);
// Name-matched read of bytes laid out as 'storedTree' describes.
void LoadObjectFromBytesByName(Object& object, const std::vector<UInt8>& bytes, const TypeTree& storedTree,
                               int transferFlags);

// Makes the destination's serialized state equal to the source's; references keep their
// targets, hide flags are dropped.
void CloneObjectState(Object& source, Object& destination);

// ValidateAfterLoad, OnAfterLoad(0), SetDirty.
void RevalidateObject(Object& object);

// The class name inside "PPtr<...>" (not a script reference), or inside "PPtr<$...>".
std::string PPtrClassName(const std::string& typeName);
std::string ScriptPPtrClassName(const std::string& typeName);
