#pragma once
// What every internal-call handler shares: the argument kinds of the generated handler
// declarations, the step that turns a wrapper into its live engine object, and the limits
// that the internal-call table holds each script class to.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/BasicTypes.h"

class Component;
class GameObject;
struct Vector2f;
struct Vector3f;
struct Quaternionf;
struct ColorRGBA;
struct Rectf;
class Matrix4x4f;
struct CommonClassCache;

// The script runtime's cached classes; null while no script runtime is bound.
const CommonClassCache* CommonClassesOrNull();

// The source names the handlers' log entries carry.
inline constexpr const char* kBaseClassFile = "Runtime/Export/Generated/BaseClass";
inline constexpr const char* kGraphicsFile = "Runtime/Export/Generated/Graphics";
inline constexpr const char* kExportUtilityFile = "Runtime/Mono/MonoExportUtility";

// A managed bool crossing the boundary: one byte, non-zero for true.
typedef UInt8 ScriptingBool;

inline ScriptingBool ToScriptingBool(bool value)
{
    return value ? 1 : 0;
}

// The wrapper of an object, null for none.
inline MonoObject* WrapOrNull(Object* object)
{
    return object != nullptr ? ObjectToManaged(object) : nullptr;
}

// The live engine object a wrapper stands for. A null wrapper, instance ID 0 or an object
// that is gone (and cannot be loaded) raises NullReferenceException in the calling script
// and does not return. Call it only where no C++ object with a destructor is alive in the
// handler: the raise unwinds straight into managed code.
Object* ResolveManagedWrapper(MonoObject* wrapper);

// The same, requiring the object to be of class T (or derived); anything else raises.
template <class T> T* ResolveWrapperAs(MonoObject* wrapper);

// Null instead of raising: for arguments that may stand for nothing.
Object* ResolveManagedWrapperOrNull(MonoObject* wrapper);

// For the fast handlers of raw internal calls, which must neither raise nor load: the live
// object of class T a wrapper stands for where that needs no instance-ID lookup; null where
// the ordinary handler has to decide (and may raise).
template <class T> T* PeekWrapperAs(MonoObject* wrapper);

// The instance ID stored in a wrapper, unresolved; 0 for a null reference.
SInt32 GetWrapperInstanceIDOrZero(MonoObject* wrapper);

// ZorvaEngine.Resolution: a display mode as scripts see it.
struct ScriptResolution
{
    SInt32 width;
    SInt32 height;
    SInt32 refreshRate;
};

// ZorvaEngine.Keyframe: one key of a float curve, word for word the engine's Keyframe<float>.
struct ScriptKeyframe
{
    float time;
    float value;
    float inSlope;
    float outSlope;
};

// One row per script class of the internal-call table; the list ends with a null file.
struct InternalCallClassLimit
{
    const char* file;
    const char* className;
    int most;     // calls the class may have at most
    int declared; // calls the table declares now
};
const InternalCallClassLimit* GetInternalCallClassLimits();

// Defined with the handlers.
[[noreturn]] void RaiseNullExceptionForBinding();
bool IsObjectOfClass(Object* object, int classID);
// The first component of the game object of that managed type (engine class or script);
// null when there is none.
Component* GetComponentOfTypeForScript(GameObject& gameObject, MonoReflectionType* type);

// Inline, as every fast handler starts with it.
template <class T> T* PeekWrapperAs(MonoObject* wrapper)
{
    Object* object = nullptr;
    if (!PeekConfirmedObject(wrapper, &object) || object == nullptr || !object->IsDerivedFrom(T::kClassID))
        return nullptr;
    return static_cast<T*>(object);
}

template <class T> T* ResolveWrapperAs(MonoObject* wrapper)
{
    Object* object = ResolveManagedWrapper(wrapper);
    if (!IsObjectOfClass(object, T::kClassID))
        RaiseNullExceptionForBinding();
    return static_cast<T*>(object);
}
