/*
 * Moves objects, strings, calls and errors between the native engine and the Mono runtime.
 * Wrapping reads the class ID table installed through SetClassIDVTableTable; before that, only
 * script behaviours have a managed object to return. A wrapper stores an instance ID, a cached
 * pointer and the destruction epoch in which the pointer was confirmed, and ManagedToObject needs
 * all three to decide whether to follow the pointer. Calls to methods report what they throw
 * through LogManagedException, which runs managed code to get the text and then picks a script
 * file and line out of it. The raising functions work the other way and leave native code without
 * returning.
 */
#include "Runtime/Mono/MonoUtility.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/RefCounted.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Indexed by class ID and only borrowed: the array must outlive its use here. An entry may be
// null, which means that no managed class stands for that ID.
MonoVTable* const* gClassIDToVTable = nullptr;
// While this is 0 each range check fails, so a null table is never indexed.
size_t gClassIDToVTableCount = 0;

// An unchecked cast: the object must be of a class whose fields are laid out as
// ManagedObjectWrapper.
ManagedObjectWrapper* AsWrapper(MonoObject* object)
{
    return reinterpret_cast<ManagedObjectWrapper*>(object);
}

// Except for script behaviours, each call allocates a fresh wrapper, so wrapping one object twice
// gives two managed objects that share an instance ID. The allocation runs no constructor; the
// fields set below are the whole initialization.
MonoObject* WrapLiveObject(Object& object)
{
    const int classID = object.GetClassID();
    // A script behaviour's wrapper is its managed instance.
    if (classID == ClassID_MonoBehaviour)
        return static_cast<MonoBehaviour&>(object).GetInstance();
    if (classID < 0 || (size_t)classID >= gClassIDToVTableCount)
        return nullptr;
    MonoVTable* vtable = gClassIDToVTable[classID];
    if (vtable == nullptr)
        return nullptr;
    MonoObject* wrapper = mono_object_new_alloc_specific(vtable);
    if (wrapper == nullptr)
        return nullptr;
    // The three fields belong together. Stamping the present epoch lets ManagedToObject return the
    // pointer without a map lookup until the next object is destroyed.
    AsWrapper(wrapper)->instanceID = object.GetInstanceID();
    AsWrapper(wrapper)->checkedEpoch = GetObjectDestructionEpoch();
    AsWrapper(wrapper)->cachedPtr = &object;
    return wrapper;
}

// Gives the MONO_TYPE code of a class, which is how the type of a boxed value is recognised.
int ElementTypeOfClass(MonoClass* klass)
{
    return mono_type_get_type(mono_class_get_type(klass));
}

// Answers null until the engine assembly is loaded as well, so that LogManagedException does not
// ask for engine classes too early.
MonoManager* ManagerWithEngineAssembly()
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr || manager->GetAssemblyImage(kEngineAssemblyIndex) == nullptr)
        return nullptr;
    return manager;
}

// Builds the exception in this frame and raises it from a frame that owns nothing.
[[noreturn]] void RaiseManagedException(MonoImage* image, const char* nameSpace, const char* name, const char* text)
{
    MonoException* exception = nullptr;
    // The class is looked up before the exception is built. A null image, or an image without that
    // class, falls through to a plain System.Exception with the same text.
    if (image != nullptr && mono_class_from_name(image, nameSpace, name) != nullptr)
        exception = mono_exception_from_name_msg(image, nameSpace, name, text != nullptr ? text : "");
    if (exception == nullptr)
        exception = mono_exception_from_name_msg(mono_get_corlib(), "System", "Exception", text != nullptr ? text : "");
    // Raising unwinds past native frames without running C++ destructors, so a std::string alive
    // in a calling frame would leak its buffer. The abort below only backs the noreturn promise.
    mono_raise_exception(exception);
    abort();
}

// Reports a failure of CallMethodWithOptionalArgument: "Failed to call function %s of class
// %s" and the reason on a second line.
void ReportCallFailure(MonoMethod* method, MonoClass* klass, const std::string& reason, int line, Object* context)
{
    // The reason is already finished text and is appended after formatting, so a percent sign in
    // it is not read as a format specifier.
    const std::string message = FormatToString("Failed to call function %s of class %s\n", mono_method_get_name(method),
                                               klass != nullptr ? mono_class_get_name(klass) : "") +
                                reason;
    ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", line, kLogError, context);
}

// The argument as the runtime expects it for a parameter of the given type, or null when
// it cannot be passed directly and the late-bound invokers must convert it.
void* ArgumentForParameter(MonoType* parameterType, MonoObject* argument)
{
    MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
    MonoClass* argumentClass = mono_object_get_class(argument);
    const int parameterElement = mono_type_get_type(parameterType);
    const int argumentElement = ElementTypeOfClass(argumentClass);
    // The element codes from BOOLEAN to R8 are consecutive and cover bool, char, the sized
    // integers and both floats. The match must be exact because the callee reads the raw bytes: a
    // boxed int for a float parameter gives I4 against R4, hence null, and goes to the late-bound
    // path.
    if (parameterElement >= MONO_TYPE_BOOLEAN && parameterElement <= MONO_TYPE_R8)
        return argumentElement == parameterElement ? mono_object_unbox(argument) : nullptr;
    switch (parameterElement)
    {
    case MONO_TYPE_VALUETYPE:
        // Value types travel as a pointer to the data inside the box, so only the identical class
        // will do; another struct's bytes would be misread.
        return argumentClass == parameterClass ? mono_object_unbox(argument) : nullptr;
    case MONO_TYPE_CLASS:
        // Reference types travel as the object itself. Interfaces are left out of this test (the
        // false argument), so an argument for an interface parameter yields null and is passed on
        // late-bound.
        return mono_class_is_subclass_of(argumentClass, parameterClass, false) ? argument : nullptr;
    case MONO_TYPE_STRING:
        return argumentElement == MONO_TYPE_STRING ? argument : nullptr;
    case MONO_TYPE_OBJECT:
        return argument;
    default:
        // Arrays, generic instances and other kinds end here, and InvokeLateBound deals with them.
        return nullptr;
    }
}

// Hands the call to a managed helper that takes target, name and argument. Only the name goes
// over, not the MonoMethod, so the managed side chooses the method itself. A missing manager or
// helper gives null without a log entry.
MonoObject* InvokeLateBound(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                            bool isInstance, Object* context)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return nullptr;
    const CommonClassCache& cache = manager->GetCommonClasses();
    MonoString* name = CStringToManaged(mono_method_get_name(method));
    if (isInstance)
    {
        if (cache.invokeMember == nullptr)
            return nullptr;
        // The helper is static: the target is its first argument, and the invoke below gets a null
        // instance.
        void* arguments[3] = {instance, name, argument};
        return InvokeMethodLoggingException(cache.invokeMember, nullptr, arguments, context);
    }
    if (cache.invokeStatic == nullptr)
        return nullptr;
    // A static method has no instance to name its class, so the reflection type object takes the
    // first slot.
    MonoReflectionType* type = mono_type_get_object(mono_domain_get(), mono_class_get_type(klass));
    void* arguments[3] = {type, name, argument};
    return InvokeMethodLoggingException(cache.invokeStatic, nullptr, arguments, context);
}

} // namespace

// ---- Wrapping ----

void SetClassIDVTableTable(MonoVTable* const* table, size_t count)
{
    gClassIDToVTable = table;
    // Forcing the count to 0 for a null table keeps the range checks sufficient on their own.
    gClassIDToVTableCount = table != nullptr ? count : 0;
}

MonoVTable* const* GetClassIDVTableTable()
{
    return gClassIDToVTable;
}

MonoObject* ObjectToManaged(Object* object)
{
    if (object == nullptr)
        return nullptr;
    return WrapLiveObject(*object);
}

MonoObject* ComponentToManaged(Object* component)
{
    return ObjectToManaged(component);
}

MonoObject* InstanceIDToManaged(SInt32 instanceID)
{
    // Instance ID 0 stands for no object, so the lookup is skipped.
    if (instanceID == 0)
        return nullptr;
    return ObjectToManaged(ResolveInstanceID(instanceID));
}

// AnimationStateToManaged writes through this struct straight into a managed object. A field or
// padding before the pointer would make it write to the wrong place, so the build stops instead.
static_assert(offsetof(ManagedPointerWrapper, pointer) == sizeof(MonoObject), "the pointer follows the header");

// Each call makes a new wrapper, and each wrapper accounts for one managed reference to the state.
MonoObject* AnimationStateToManaged(RefCounted* state, MonoClass* klass)
{
    if (state == nullptr || klass == nullptr)
        return nullptr;
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    if (wrapper == nullptr)
        return nullptr;
    // A plain pointer field: no write barrier is needed.
    reinterpret_cast<ManagedPointerWrapper*>(wrapper)->pointer = state;
    // Counted only once the wrapper exists, so the early returns above leave the count untouched.
    state->AddManagedReference();
    return wrapper;
}

// Reads the stored ID without asking whether the object still lives; ManagedToObject answers that.
SInt32 GetWrapperInstanceID(MonoObject* wrapper)
{
    return wrapper != nullptr ? AsWrapper(wrapper)->instanceID : 0;
}

// Returns the native object behind a wrapper, or null once it is gone. Say the pointer was
// confirmed in epoch 5 and a destruction moves the epoch to 6: the next call asks the map and
// stamps 6. If that lookup itself moves the epoch to 7, it stamps 0 and the following call asks
// again.
Object* ManagedToObject(MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    ManagedObjectWrapper* fields = AsWrapper(wrapper);
    // The cached pointer is trusted only while no object has been destroyed since the map
    // last confirmed it; otherwise the map says whether an object with this instance ID
    // still lives and where, and the pointer is not followed before that.
    const UInt32 epoch = GetObjectDestructionEpoch();
    if (fields->cachedPtr != nullptr && fields->checkedEpoch == epoch)
        return fields->cachedPtr;
    Object* object = ResolveInstanceID(fields->instanceID);
    // A destroyed object resolves to null, which clears the cache and keeps the fast path above
    // closed for this wrapper.
    if (object != fields->cachedPtr)
        fields->cachedPtr = object;
    // Loading on demand may itself have destroyed objects: stamp only what the map
    // confirmed in the epoch that holds now.
    fields->checkedEpoch = object != nullptr && GetObjectDestructionEpoch() == epoch ? epoch : 0;
    return object;
}

// True means that the wrapper, even a null one, is the final answer. False means the caller has to
// take the ordinary route: for script behaviours, and when the allocation failed.
bool TryWrapWithoutManagedCode(Object* object, MonoObject** wrapper)
{
    *wrapper = nullptr;
    if (object == nullptr)
        return true;
    const int classID = object->GetClassID();
    if (classID == ClassID_MonoBehaviour)
        return false;
    // No managed class stands for it: null, as ObjectToManaged answers.
    if (classID < 0 || (size_t)classID >= gClassIDToVTableCount || gClassIDToVTable[classID] == nullptr)
        return true;
    *wrapper = WrapLiveObject(*object);
    return *wrapper != nullptr;
}

// Computes the values WrapLiveObject would store in a new wrapper, but allocates nothing. True
// with a null pointer means the managed result is null; false means the caller cannot fill in the
// fields itself and must wrap normally. The outputs are zeroed first, so they are defined on every
// return.
bool PeekNewWrapperFields(Object* object, int expectedClassID, Object** cachedPtr, SInt32* instanceID,
                          UInt32* checkedEpoch)
{
    *cachedPtr = nullptr;
    *instanceID = 0;
    *checkedEpoch = 0;
    if (object == nullptr)
        return true;
    const int classID = object->GetClassID();
    if (classID == ClassID_MonoBehaviour)
        return false;
    if (classID < 0 || (size_t)classID >= gClassIDToVTableCount || gClassIDToVTable[classID] == nullptr)
        return true;
    // The table entries are compared, not the IDs: two class IDs that share one vtable produce the
    // same managed class and pass. An expected ID outside the table cannot match.
    if (expectedClassID < 0 || (size_t)expectedClassID >= gClassIDToVTableCount ||
        gClassIDToVTable[classID] != gClassIDToVTable[expectedClassID])
        return false;
    *cachedPtr = object;
    *instanceID = object->GetInstanceID();
    *checkedEpoch = GetObjectDestructionEpoch();
    return true;
}

// ---- Strings ----

MonoString* CStringToManaged(const char* text)
{
    // Null text, and text for which the runtime returns no string, both become an empty managed
    // string, so callers need no null handling of their own.
    MonoString* result = text != nullptr ? mono_string_new_wrapper(text) : nullptr;
    return result != nullptr ? result : mono_string_new_wrapper("");
}

MonoString* StringToManaged(const std::string& text)
{
    // Passed as a C string, so the managed text ends at the first zero byte.
    return CStringToManaged(text.c_str());
}

std::string ManagedStringToString(MonoString* text)
{
    // Null becomes an empty string, so a caller that must tell null from empty has to check before
    // converting.
    if (text == nullptr)
        return std::string();
    char* utf8 = mono_string_to_utf8(text);
    if (utf8 == nullptr)
        return std::string();
    std::string result(utf8);
    // The buffer comes from the runtime's allocator and must go back through mono_free, after the
    // text has been copied out.
    mono_free(utf8);
    return result;
}

// ---- Arrays and types ----

int GetManagedArrayLength(MonoArray* array)
{
    // The array must not be null; GetManagedArrayLengthOrZero is the variant that accepts null.
    return (int)mono_array_length(array);
}

int GetManagedArrayLengthOrZero(MonoArray* array)
{
    return array != nullptr ? GetManagedArrayLength(array) : 0;
}

bool IsBoxedTrue(MonoObject* object)
{
    // The type is tested before unboxing, so null or a boxed int 1 counts as false and is not read
    // as a bool.
    if (object == nullptr || ElementTypeOfClass(mono_object_get_class(object)) != MONO_TYPE_BOOLEAN)
        return false;
    // Managed bool is one byte.
    return *static_cast<UInt8*>(mono_object_unbox(object)) != 0;
}

MonoClass* ManagedTypeToClass(MonoReflectionType* type)
{
    if (type == nullptr)
        return nullptr;
    MonoType* runtimeType = mono_reflection_type_get_type(type);
    return runtimeType != nullptr ? mono_class_from_mono_type(runtimeType) : nullptr;
}

// ---- Raising ----

void RaiseNullException()
{
    RaiseManagedException(mono_get_corlib(), "System", "NullReferenceException", "");
}

void RaiseNullExceptionWithMessage(const char* text)
{
    RaiseManagedException(mono_get_corlib(), "System", "NullReferenceException", text);
}

void RaiseIndexOutOfRangeException(const char* text)
{
    RaiseManagedException(mono_get_corlib(), "System", "IndexOutOfRangeException", text);
}

void RaiseZorvaException(const char* text)
{
    MonoManager* manager = GetMonoManagerPtr();
    // Without a manager the image is null, and RaiseManagedException falls back to
    // System.Exception.
    MonoImage* engine = manager != nullptr ? manager->GetAssemblyImage(kEngineAssemblyIndex) : nullptr;
    RaiseManagedException(engine, "ZorvaEngine", "ZorvaException", text);
}

// ---- Finding methods ----

MonoMethod* FindMethodByName(MonoClass* klass, const char* name, bool isStatic)
{
    // Walks from the class towards its bases, so a method declared in a derived class wins over
    // one of the same name below it. Parameters are not compared: among overloads in one class,
    // the first one enumerated is returned.
    for (; klass != nullptr; klass = mono_class_get_parent(klass))
    {
        // The iterator is the runtime's cursor within one class and has to start from null again
        // for each base.
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            MonoMethodSignature* signature = mono_method_signature(method);
            // Skips methods of the wrong kind. With isStatic true, an instance method gives true
            // == true and is skipped, while a static one gives false == true and stays.
            if (signature == nullptr || (mono_signature_is_instance(signature) != 0) == isStatic)
                continue;
            if (strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

MonoMethod* FindInstanceMethodWithoutArguments(MonoClass* klass, const char* name)
{
    for (; klass != nullptr; klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            MonoMethodSignature* signature = mono_method_signature(method);
            // Overloads with parameters are passed over, so a derived Name(int) does not hide a
            // parameterless Name() in a base class.
            if (signature == nullptr || !mono_signature_is_instance(signature) ||
                mono_signature_get_param_count(signature) != 0)
                continue;
            if (strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

// ---- Calls ----

MonoObject* InvokeMethodLoggingException(MonoMethod* method, MonoObject* instance, void** arguments,
                                         Object* context)
{
    // The method may destroy its context (a script that destroys itself, then throws): the
    // exception is logged against what is left of it.
    const SInt32 contextID = context != nullptr ? context->GetInstanceID() : 0;
    MonoObject* exception = nullptr;
    // Passing the exception slot makes the runtime hand back what was thrown instead of unwinding
    // through this frame.
    MonoObject* result = mono_runtime_invoke(method, instance, arguments, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, contextID != 0 ? InstanceIDToObject(contextID) : nullptr);
        // Null also comes back from void methods and from methods that return null, so the result
        // alone does not show that the call failed.
        return nullptr;
    }
    return result;
}

MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = nullptr;
    if (manager != nullptr)
    {
        // The engine namespace is tried first, so a class name present in both resolves to the
        // engine's.
        klass = manager->FindClassInAssemblies(className, "ZorvaEngine");
        if (klass == nullptr)
            klass = manager->FindClassInAssemblies(className, "ZorvaEditor");
    }
    if (klass == nullptr)
    {
        const std::string message =
            FormatToString("Couldn't call method %s because the class %s couldn't be found.", methodName, className);
        ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 2082, kLogPlain);
        return nullptr;
    }
    // The -1 accepts any parameter count. The arguments are not checked against the method found,
    // so they must fit it.
    MonoMethod* method = mono_class_get_method_from_name(klass, methodName, -1);
    if (method == nullptr)
    {
        const std::string message =
            FormatToString("Couldn't call method %s in class %s because it wasn't found.", methodName, className);
        ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 2078, kLogPlain);
        return nullptr;
    }
    return InvokeMethodLoggingException(method, nullptr, arguments, nullptr);
}

// The method must be static and the arguments must match its signature; only a null method is
// caught here.
MonoObject* CallStaticMethodWithArgs(MonoMethod* method, void** arguments)
{
    if (method == nullptr)
    {
        ReportLogEntry("Couldn't call method  because it wasn't found.", 0, "Runtime/Mono/MonoManager", 2099,
                       kLogPlain);
        return nullptr;
    }
    return InvokeMethodLoggingException(method, nullptr, arguments, nullptr);
}

// Calls a method with no argument or one, after checking instance, class and parameter count
// against its signature. An argument that fits is passed directly; one that needs converting goes
// through InvokeLateBound. Null is returned both for failures and for calls without a result.
MonoObject* CallMethodWithOptionalArgument(MonoClass* klass, MonoObject* instance, MonoMethod* method,
                                           MonoObject* argument, Object* context)
{
    if (method == nullptr)
    {
        ReportLogEntry("Failed to call function because it was null", 0, "Runtime/Mono/MonoManager", 2110, kLogError);
        return nullptr;
    }
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return nullptr;
    const bool isInstance = mono_signature_is_instance(signature) != 0;
    if (isInstance)
    {
        if (instance == nullptr)
        {
            const std::string message =
                FormatToString("Failed to call function %s because the instance was null", mono_method_get_name(method));
            ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 2119, kLogError, context);
            return nullptr;
        }
        // For instance methods the class passed in is ignored; the object's real class is used in
        // messages from here on.
        klass = mono_object_get_class(instance);
    }
    else
    {
        if (klass == nullptr)
        {
            const std::string message =
                FormatToString("Failed to call function %s because the class was null", mono_method_get_name(method));
            ReportLogEntry(message.c_str(), 0, "Runtime/Mono/MonoManager", 2129, kLogError, context);
            return nullptr;
        }
        // A static method takes no instance, so one supplied by the caller is dropped.
        instance = nullptr;
    }

    const int parameterCount = (int)mono_signature_get_param_count(signature);
    // A supplied argument is ignored when the method takes none, so a handler may leave out a
    // parameter it does not need.
    if (parameterCount == 0)
        return InvokeMethodLoggingException(method, instance, nullptr, context);
    if (argument == nullptr)
    {
        ReportCallFailure(method, klass,
                          FormatToString("Calling function %s with no parameters but the function requires %d.",
                                         mono_method_get_name(method), parameterCount),
                          2222, context);
        return nullptr;
    }
    // Only one argument can be supplied, so a method with two or more parameters is reported and
    // not run.
    if (parameterCount >= 2)
    {
        ReportCallFailure(method, klass,
                          FormatToString("Calling function %s with 1 parameter but the function requires %d.",
                                         mono_method_get_name(method), parameterCount),
                          2226, context);
        return nullptr;
    }

    void* iterator = nullptr;
    // Exactly one parameter is left after the checks above, so the first step of the iterator
    // yields it.
    MonoType* parameterType = mono_signature_get_params(signature, &iterator);
    void* direct = parameterType != nullptr ? ArgumentForParameter(parameterType, argument) : nullptr;
    // Null means that the argument does not fit as it stands, not that it is absent; absence was
    // handled above.
    if (direct == nullptr)
        return InvokeLateBound(klass, instance, method, argument, isInstance, context);
    void* arguments[1] = {direct};
    return InvokeMethodLoggingException(method, instance, arguments, context);
}

InstanceMethodThunk GetInstanceMethodThunk(MonoMethod* method)
{
    if (method == nullptr)
        return nullptr;
    // The cast is unchecked. The thunk is later called with just an instance and an exception
    // slot, so the method must be an instance method without parameters.
    return reinterpret_cast<InstanceMethodThunk>(mono_method_get_unmanaged_thunk(method));
}

// A quicker route than mono_runtime_invoke for repeated calls. Here the bool does tell success
// from an exception, and the exception has already been logged when false is returned.
bool CallInstanceMethodThunk(InstanceMethodThunk thunk, MonoObject* instance, Object* context)
{
    // As in InvokeMethodLoggingException: the context is looked up again after the call.
    const SInt32 contextID = context != nullptr ? context->GetInstanceID() : 0;
    MonoException* exception = nullptr;
    thunk(instance, &exception);
    if (exception != nullptr)
    {
        LogManagedException(reinterpret_cast<MonoObject*>(exception),
                            contextID != 0 ? InstanceIDToObject(contextID) : nullptr);
        return false;
    }
    return true;
}

// ---- Script exceptions and locations ----

void ExtractManagedFileAndLine(const std::string& trace, int& line, std::string& file)
{
    static const char kMarker[] = "(at ";
    const size_t markerLength = sizeof(kMarker) - 1;
    size_t at = trace.find(kMarker);
    if (at == std::string::npos)
        return;
    size_t colon = trace.find(':', at + markerLength);
    if (colon == std::string::npos)
        return;
    file = trace.substr(at + markerLength, colon - at - markerLength);
    // atoi stops at the first character that is not a digit, so the closing parenthesis needs no
    // handling.
    line = atoi(trace.c_str() + colon + 1);

    // The game's own sources, or a path relative to the project, name the script frame.
    const std::string& dataFolder = GetPlayerDataFolder();
    if (!dataFolder.empty() && StringStartsWith(file, dataFolder))
        return;
    if (!file.empty() && file[0] != '/')
        return;
    // An absolute path elsewhere is engine or library code: prefer a later relative frame.
    size_t search = colon;
    // Looks on from the last colon. With "(at /lib/X.cs:5)" followed by "(at Assets/A.cs:12)" the
    // second frame replaces the first; if no relative frame follows, the first absolute one stays.
    while ((at = trace.find(kMarker, search)) != std::string::npos)
    {
        colon = trace.find(':', at + markerLength);
        if (colon == std::string::npos)
            return;
        const std::string frameFile = trace.substr(at + markerLength, colon - at - markerLength);
        if (frameFile.empty() || frameFile[0] != '/')
        {
            file = frameFile;
            line = atoi(trace.c_str() + colon + 1);
            return;
        }
        search = colon;
    }
}

// Turns an exception into one log entry, with the location taken from its own text. The optional
// prefix goes in front of that text.
void LogManagedException(MonoObject* exception, Object* context, const char* prefix)
{
    MonoManager* manager = ManagerWithEngineAssembly();
    MonoMethod* extract = manager != nullptr ? manager->GetCommonClasses().extractStringFromException : nullptr;
    MonoObject* thrown = nullptr;
    MonoObject* result = nullptr;
    if (extract != nullptr)
    {
        void* arguments[1] = {exception};
        // Invoked directly and not through InvokeMethodLoggingException: an extractor that throws
        // would otherwise be logged by this same function and could recurse without end.
        result = mono_runtime_invoke(extract, nullptr, arguments, &thrown);
    }
    if (extract == nullptr || thrown != nullptr)
    {
        ReportLogEntry("Couldn't extract exception string from exception", 0, "Runtime/Mono/MonoUtility", 209,
                       kLogPlain, context);
        return;
    }
    std::string text = ManagedStringToString(reinterpret_cast<MonoString*>(result));
    if (prefix != nullptr && prefix[0] != 0)
        text = prefix + text;
    // These defaults are what gets logged when the text names no source location.
    std::string file;
    int line = 0;
    ExtractManagedFileAndLine(text, line, file);
    ReportLogEntry(text.c_str(), 0, file.c_str(), line, 0x124, context);
}

// Appends the managed stack to a message and replaces file and line with those of the script
// frame. The arguments stay as they were whenever no stack can be obtained.
void AppendManagedStackTrace(std::string& message, int /*errorNum*/, std::string& file, int& line, int mode,
                             Object* /*context*/)
{
    // Threads the runtime does not know have no managed stack (and no domain).
    if (!IsMonoRuntimeStarted() || mono_domain_get() == nullptr || mono_thread_current() == nullptr ||
        mono_method_get_last_managed() == nullptr)
        return;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* utility = manager != nullptr ? manager->FindClassInAssemblies("StackTraceUtility", "ZorvaEngine") : nullptr;
    if (utility == nullptr)
        return;
    MonoMethod* extract = nullptr;
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(utility, &iterator))
    {
        // The first method of this name is taken whatever its signature, and it is called below
        // without instance or arguments.
        if (strcmp(mono_method_get_name(method), "ExtractStackTrace") == 0)
        {
            extract = method;
            break;
        }
    }
    if (extract == nullptr)
        return;

    MonoObject* thrown = nullptr;
    MonoObject* result = mono_runtime_invoke(extract, nullptr, nullptr, &thrown);
    if (thrown != nullptr)
    {
        ConsolePrintf("Failed to extract mono stacktrace from Log message\n");
        return;
    }
    const std::string trace = ManagedStringToString(reinterpret_cast<MonoString*>(result));
    if (trace.empty())
        return;

    // Saved before the next call overwrites them, because the suffix at the end still has to name
    // the native location.
    const std::string nativeFile = file;
    const int nativeLine = line;
    ExtractManagedFileAndLine(trace, line, file);
    // Joined directly rather than formatted: a long message and trace must not be cut.
    message += "\n";
    message += trace;
    if ((mode & kLogFromScript) == 0)
        message += FormatToString("\n[%s line %d]", nativeFile.c_str(), nativeLine);
}
