#pragma once
// Values crossing between engine and scripts: wrappers of engine objects, strings, arrays,
// managed exceptions, and calls into managed code that never let an exception escape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoForward.h"
#include "Runtime/Utilities/BasicTypes.h"

// The managed object standing for an engine Object: the runtime's object header, then the
// fields of ZorvaEngine.Object (m_InstanceID, m_CachedPtr). Tests check the managed offsets.
struct ManagedObjectWrapper
{
    void* vtable;
    void* monitor;
    SInt32 instanceID;
    // The object-destruction epoch at which cachedPtr was last confirmed through the
    // instance-ID map; 0 for never. While no object has been destroyed since, the pointer
    // is still the live object.
    UInt32 checkedEpoch;
    Object* cachedPtr;
};
static_assert(sizeof(void*) == 8, "wrapper layout assumes 64-bit pointers");
static_assert(offsetof(ManagedObjectWrapper, instanceID) == 16, "instance ID follows the object header");
static_assert(offsetof(ManagedObjectWrapper, checkedEpoch) == 20, "the check epoch follows the instance ID");
static_assert(offsetof(ManagedObjectWrapper, cachedPtr) == 24, "cached pointer follows the check epoch");

// A managed object that stands for a native record that is not an engine object: after the
// object header comes the record's address (null for a record the wrapper no longer holds).
struct ManagedPointerWrapper
{
    void* vtable;
    void* monitor;
    void* pointer;
};
static_assert(offsetof(ManagedPointerWrapper, pointer) == 16, "the pointer follows the object header");

class RefCounted;

// ---- Wrapping engine objects ----

// A new wrapper of the object's nearest managed class (a script behaviour gives its own
// instance); null for null or when no managed class stands for the object.
MonoObject* ObjectToManaged(Object* object);
MonoObject* ComponentToManaged(Object* component);
// 0 gives null; objects not in memory are loaded first.
MonoObject* InstanceIDToManaged(SInt32 instanceID);
// A new wrapper of the class (constructor not run) holding an animation state, which counts it
// among its script holders until the wrapper's finaliser lets go; null for null.
MonoObject* AnimationStateToManaged(RefCounted* state, MonoClass* klass);

// The engine object a wrapper stands for, or null when it no longer exists. Validated
// through the instance-ID map, so a wrapper whose object was destroyed never touches the
// freed memory its cached pointer still names; the cached pointer is refreshed.
Object* ManagedToObject(MonoObject* wrapper);
// Answers only what needs no instance-ID lookup: a null reference (null) and a wrapper whose
// cached pointer is confirmed for the present destruction epoch (that pointer). False for
// anything else, which ManagedToObject must settle. Calls nothing in the script runtime.
// Inline: the fast paths of raw internal calls ask it on every call.
inline bool PeekConfirmedObject(MonoObject* wrapper, Object** object)
{
    if (wrapper == nullptr)
    {
        *object = nullptr;
        return true;
    }
    const ManagedObjectWrapper* fields = reinterpret_cast<const ManagedObjectWrapper*>(wrapper);
    if (fields->cachedPtr == nullptr || fields->checkedEpoch != GetObjectDestructionEpoch())
        return false;
    *object = fields->cachedPtr;
    return true;
}
// A new wrapper as ObjectToManaged makes it, for the fast paths of raw internal calls: false,
// leaving the work to ObjectToManaged, where making it could run managed code (a script
// behaviour's instance) or the allocation failed.
bool TryWrapWithoutManagedCode(Object* object, MonoObject** wrapper);
// The fields of a new wrapper of the object, for managed code to allocate it: true with a
// null cachedPtr where ObjectToManaged answers null, true with the fields where the object's
// wrapper would be of exactly the managed class that stands for expectedClassID; false
// (leave it to ObjectToManaged) for anything else.
bool PeekNewWrapperFields(Object* object, int expectedClassID, Object** cachedPtr, SInt32* instanceID,
                          UInt32* checkedEpoch);
SInt32 GetWrapperInstanceID(MonoObject* wrapper);

// The class-ID-indexed vtable table that wrapping reads; the MonoManager publishes its own
// table whenever it rebuilds it, and clears it when it goes away.
void SetClassIDVTableTable(MonoVTable* const* table, size_t count);
MonoVTable* const* GetClassIDVTableTable();

// ---- Strings (UTF-8 both ways) ----

MonoString* CStringToManaged(const char* text);
MonoString* StringToManaged(const std::string& text);
std::string ManagedStringToString(MonoString* text);

// ---- Arrays and types ----

int GetManagedArrayLength(MonoArray* array);
int GetManagedArrayLengthOrZero(MonoArray* array);
bool IsBoxedTrue(MonoObject* object);
MonoClass* ManagedTypeToClass(MonoReflectionType* type);

// ---- Raising managed exceptions ----
// Only from internal calls, and only from a frame that owns nothing: the runtime unwinds
// straight into the calling managed code without running C++ destructors. None returns.
[[noreturn]] void RaiseNullException();
[[noreturn]] void RaiseNullExceptionWithMessage(const char* text);
[[noreturn]] void RaiseIndexOutOfRangeException(const char* text);
[[noreturn]] void RaiseZorvaException(const char* text);

// ---- Finding and calling managed methods ----

// Searched in the class and then its base classes.
MonoMethod* FindMethodByName(MonoClass* klass, const char* name, bool isStatic);
MonoMethod* FindInstanceMethodWithoutArguments(MonoClass* klass, const char* name);

// Each returns the managed result, or null on any failure; a managed exception is logged
// with its script location and never escapes.
MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments);
MonoObject* CallStaticMethodWithArgs(MonoMethod* method, void** arguments);
MonoObject* CallMethodWithOptionalArgument(MonoClass* klass, MonoObject* instance, MonoMethod* method,
                                           MonoObject* argument, Object* context);

// mono_runtime_invoke that logs a thrown exception (with the context object, or null once the
// call destroyed it) and gives null.
MonoObject* InvokeMethodLoggingException(MonoMethod* method, MonoObject* instance, void** arguments,
                                         Object* context);

// Per-frame calls: an unmanaged thunk of an instance method without parameters returning
// void. The exception out-parameter keeps managed exceptions from unwinding native frames.
typedef void (*InstanceMethodThunk)(MonoObject* instance, MonoException** exception);
InstanceMethodThunk GetInstanceMethodThunk(MonoMethod* method);
// Calls the thunk; a thrown exception is logged against the context (null once the call
// destroyed it) and false returned.
bool CallInstanceMethodThunk(InstanceMethodThunk thunk, MonoObject* instance, Object* context);

// ---- Script exceptions and locations ----

void LogManagedException(MonoObject* exception, Object* context, const char* prefix = "");
// Sets file and line from the first usable "(at file:line)" frame of a managed trace.
void ExtractManagedFileAndLine(const std::string& trace, int& line, std::string& file);
// The log pre-processor: while managed code is on the stack, appends the managed stack
// trace to the entry and points it at the script frame.
void AppendManagedStackTrace(std::string& message, int errorNum, std::string& file, int& line, int mode,
                             Object* context);
