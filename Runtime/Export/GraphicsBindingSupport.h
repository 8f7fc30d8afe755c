#pragma once
// What the graphics handlers share: managed arrays of plain values and of engine objects,
// and the classes of the engine assembly that the common class cache does not hold.
#include <cstddef>
#include <vector>

#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"

class FastPropertyName;
class Object;

// A class of the engine namespace by name; null while the engine assembly is not loaded.
MonoClass* GetEngineClass(const char* name);

// A new managed array of `count` values of `elementClass`, copied from `source` one element
// every `stride` bytes (0: packed); a null source gives an empty array. Null when the class
// is missing.
MonoArray* CreateValueArray(MonoClass* elementClass, const void* source, size_t count, size_t elementSize,
                            size_t stride = 0);
// The first element of a managed array of values; never null for a non-empty array.
void* GetValueArrayElements(MonoArray* array, size_t elementSize);

// An array of `elementClass` holding one wrapper per instance ID (null for 0 or gone).
MonoArray* CreateObjectArrayFromInstanceIDs(MonoClass* elementClass, const std::vector<SInt32>& ids);
// Element i of a managed object array, resolved without raising.
Object* GetObjectArrayElement(MonoArray* array, int index);
// The wrapper of element i of a managed object array (may be null).
MonoObject* GetObjectArrayWrapper(MonoArray* array, int index);
// Writes the new engine object's instance ID and address into the managed object being
// constructed, so that it becomes that object's wrapper.
void BindWrapperToObject(MonoObject* wrapper, Object* object);

// The interned shader property of a managed name, used exactly as given (case-sensitive); a
// null name is the empty one.
FastPropertyName ManagedStringToPropertyName(MonoString* name);
