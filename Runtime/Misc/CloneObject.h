#pragma once
// Run-time duplication of objects: a game object with its components and child hierarchy,
// a component (which brings its game object along) or an asset. References between the
// copied objects point at the copies; references to anything else stay shared. Also the
// delayed destruction of an object.
#include <map>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class Object;
struct Vector3f;
struct Quaternionf;

// Source instance ID -> copy instance ID, in ascending order of the source's ID. Lives
// for one cloning operation.
typedef std::map<SInt32, SInt32> CloneMap;

// Copies the roots and everything they own, remaps the references among the copies and
// leaves every copied game object inactive; each non-null root is replaced by its copy. A
// copy's script constructor that destroys a source gives up the whole clone: nothing is left
// of it, the map is empty and every root null.
void CloneObjectsAndRemap(std::vector<Object*>& roots, CloneMap& map);

// Activates the copied game objects in map order, then finishes every copy as a fresh
// run-time object (hide flags cleared, after-load call, marked dirty).
void FinishClonedObjects(CloneMap& map);

// The copy of the object, named after the source with "(Clone)"; null for null.
Object* CloneSingleObject(Object* object);

// Clones the object and places the copy's transform at a world position and rotation. The
// copies stay inactive until FinishClonedObjects, so that a caller can work on them first.
Object* CloneAndPlace(Object* object, const Vector3f& position, const Quaternionf& rotation, CloneMap& map);

// CloneAndPlace, then FinishClonedObjects.
Object* InstantiateSingleObject(Object* object, const Vector3f& position, const Quaternionf& rotation);

// Destroys the object in the first fixed-step or Update/LateUpdate pass of the delayed-call
// manager at which the delay has passed. Nothing happens for an object gone by then.
void DestroyObjectAfterDelay(Object* object, float delay);
void DelayedDestroyCallback(Object* object, void* userData);
