/*
 * Carries script method calls between a managed argument array and a bit stream, and calls network
 * callbacks on scripts. PackRPCParameters looks the method up in each script of a game object and
 * packs the arguments; InvokeRPC does the same lookup on arrival and lets UnpackAndInvoke read the
 * values and run the method. This code writes no parameter types to the stream, so the method's
 * declaration, sorted into kinds by KindOf, is what gives both ends the same layout. Scripts can
 * destroy objects while they run, so the loops that invoke them hold instance IDs and look each
 * object up again.
 */
#include "Runtime/Network/PackMonoRPC.h"

#include <cstring>
#include <string>
#include <vector>

#include "External/NetworkKit/BitStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkReports.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* kPackMonoRPCSourceFile = "Runtime/Network/PackMonoRPC";

void Error(const std::string& text, Object* context)
{
    ReportNetworkLine(text.c_str(), kPackMonoRPCSourceFile, kLogError, context);
}

// The managed NetworkViewID: level prefix, ID, type.
struct ManagedViewID
{
    SInt32 levelPrefix;
    SInt32 id;
    SInt32 type;
};

// The managed NetworkMessageInfo: time stamp in seconds, sender player, view ID.
struct ManagedMessageInfo
{
    double timestamp;
    SInt32 sender;
    ManagedViewID viewID;
};
// 8 + 4 + 12 bytes, with no padding. The runtime is given the address of this struct as a value
// type argument, so a different layout would hand the script shifted fields.
static_assert(sizeof(ManagedMessageInfo) == 24, "the managed NetworkMessageInfo is a double, an int and a view ID");

// The casts keep the bits, so an ID above 2147483647 looks negative here and comes back unchanged
// when PackParameters casts it to unsigned again.
ManagedViewID ToManaged(const NetworkViewID& viewID)
{
    return ManagedViewID{(SInt32)viewID.m_LevelPrefix, (SInt32)viewID.m_ID, (SInt32)viewID.m_Type};
}

// The kinds that sender and receiver switch on. A new kind needs a case in KindOf, in
// PackParameters and in UnpackAndInvoke, with the same serializer calls in the same order.
// kKindMessageInfo is never packed: the receiver fills it in by itself.
enum ValueKind
{
    kKindNone,
    kKindBool,
    kKindInt,
    kKindFloat,
    kKindString,
    kKindPlayer,
    kKindViewID,
    kKindVector3,
    kKindQuaternion,
    kKindByteArray,
    kKindMessageInfo,
};

// The kind of a declared parameter; kKindNone when it cannot travel.
ValueKind KindOf(MonoType* type)
{
    const CommonClassCache& common = GetMonoManager().GetCommonClasses();
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_BOOLEAN:
        return kKindBool;
    case MONO_TYPE_I4:
        return kKindInt;
    case MONO_TYPE_R4:
        return kKindFloat;
    case MONO_TYPE_STRING:
        return kKindString;
    // All structs share this one type code, so they are told apart by class. An enum parameter
    // also arrives here, matches none of the classes and is refused.
    case MONO_TYPE_VALUETYPE:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (klass == common.networkPlayer)
            return kKindPlayer;
        if (klass == common.networkViewID)
            return kKindViewID;
        if (klass == common.vector3)
            return kKindVector3;
        if (klass == common.quaternion)
            return kKindQuaternion;
        if (klass == common.networkMessageInfo)
            return kKindMessageInfo;
        return kKindNone;
    }
    case MONO_TYPE_SZARRAY:
    {
        // The block carries a count and that many bytes: exact for byte arrays only.
        MonoClass* element = mono_class_get_element_class(mono_class_from_mono_type(type));
        return element == common.systemByte ? kKindByteArray : kKindNone;
    }
    default:
        return kKindNone;
    }
}

// The declared parameters in order, without the instance the method is called on. A method without
// a readable signature gives an empty list, just like one that takes no parameters.
std::vector<MonoType*> ParameterTypes(MonoMethod* method)
{
    std::vector<MonoType*> types;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return types;
    // The iterator starts as null and is moved on by each call; a null type ends the list.
    void* iterator = nullptr;
    while (MonoType* type = mono_signature_get_params(signature, &iterator))
        types.push_back(type);
    return types;
}

std::string TypeName(MonoType* type)
{
    // The runtime allocates this name for the caller, so it is copied into the string before it is
    // freed.
    char* name = mono_type_get_name(type);
    std::string text = name != nullptr ? name : "";
    mono_free(name);
    return text;
}

// Goes through the class's type so that the expected and the supplied type are spelled the same
// way in one error text.
std::string ClassName(MonoClass* klass)
{
    return TypeName(mono_class_get_type(klass));
}

MonoClass* DeclaringClass(MonoMethod* method)
{
    return mono_method_get_class(method);
}
} // namespace

// Returns 1 with the method set, 0 when this script simply has no such method, and -1 when an
// error was already reported. Callers go on to the next script on 0 and give up the whole call on
// -1, without reporting it a second time.
int FindRPCMethod(Object* script, const char* name, MonoMethod*& method, NetworkView* view)
{
    method = nullptr;
    MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(script);
    if (behaviour == nullptr)
    {
        Error("RPC call failed because the observed object is not a script.", view);
        return -1;
    }
    MonoMethod* found = behaviour->FindMethod(name);
    if (found != nullptr)
    {
        MonoClass* rpc = GetMonoManager().GetCommonClasses().rpc;
        // The attribute list belongs to the caller, so the answer is taken from it first and the
        // list is then freed on both outcomes. A method without any attributes gives null and
        // counts as not being an RPC.
        MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(found);
        const bool isRPC = attributes != nullptr && rpc != nullptr && mono_custom_attrs_has_attr(attributes, rpc);
        if (attributes != nullptr)
            mono_custom_attrs_free(attributes);
        if (!isRPC)
        {
            Error(FormatToString("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. "
                                 "You need to add the RPC attribute in front of the function declaration",
                                 name, mono_class_get_name(DeclaringClass(found))),
                  view);
            return -1;
        }
        method = found;
        return 1;
    }
    // With a live instance the name is just absent, and another script of the object may have it.
    // Without one nothing can be said about the script's methods, so the lookup fails.
    if (behaviour->GetInstance() != nullptr)
        return 0;
    Error(FormatToString("RPC call failed because the script couldn't be loaded. The function was '%s'.", name), view);
    return -1;
}

// Checks the arguments against the declaration and, with write set, packs each one straight after
// its check. With write clear the stream is left untouched. A failure at a later parameter leaves
// the earlier ones in the stream, so the caller must not send it after a false result.
bool PackParameters(MonoMethod* method, BitStream& stream, MonoArray* arguments, NetworkView* view, bool write)
{
    const char* methodName = mono_method_get_name(method);
    const std::vector<MonoType*> parameters = ParameterTypes(method);
    const int n = arguments != nullptr ? (int)mono_array_length(arguments) : 0;
    const int m = (int)parameters.size();
    // One declared parameter more than supplied is let through for now. For a method taking an int
    // and a NetworkMessageInfo, one argument gives m = 2 and n = 1: the int is packed at i = 0,
    // and i = 1 accepts the message info without writing it.
    if (m != n && m != n + 1)
    {
        Error(FormatToString("Sending RPC '%s' failed because the number of supplied parameters doesn't match the rpc "
                             "declaration. Expected %d but got %d parameters.",
                             methodName, m, n),
              view);
        return false;
    }
    DeltaStateSerializer serializer;
    // false sets the serializer up for writing; UnpackAndInvoke passes true to read.
    serializer.InitPlain(&stream, false);
    for (int i = 0; i < m; i++)
    {
        MonoType* parameter = parameters[(size_t)i];
        const ValueKind kind = KindOf(parameter);
        // Reached only when m is n + 1. It must come before the array access below, because there
        // is no argument at index n.
        if (i == n)
        {
            if (kind == kKindMessageInfo)
                return true;
            Error(FormatToString("Sending RPC '%s' failed because the number of supplied parameters doesn't match the "
                                 "RPC declaration. Expected %d but got %d parameters.",
                                 methodName, m, n),
                  view);
            return false;
        }
        MonoObject* argument = mono_array_get(arguments, MonoObject*, i);
        // Null is refused for strings and arrays too: the checks below need the argument's class,
        // and the stream has no mark for a null value.
        if (argument == nullptr)
        {
            Error(FormatToString("Sending RPC failed because '%s' parameter %d was null", methodName, i), view);
            return false;
        }
        MonoClass* argumentClass = mono_object_get_class(argument);
        MonoType* argumentType = mono_class_get_type(argumentClass);
        const int parameterCode = mono_type_get_type(parameter);
        // The type code alone settles bool, int, float and string, with no conversion: a boxed
        // float does not pass for an int parameter. Structs share one code, and so do arrays, so
        // those must also be of the very same class; otherwise a Vector3 would pass for a
        // Quaternion.
        if (mono_type_get_type(argumentType) != parameterCode ||
            (parameterCode == MONO_TYPE_VALUETYPE && argumentClass != mono_class_from_mono_type(parameter)) ||
            (parameterCode == MONO_TYPE_SZARRAY && argumentClass != mono_class_from_mono_type(parameter)))
        {
            Error(FormatToString("Sending RPC failed because '%s' parameter %d didn't match the RPC declaration. "
                                 "Expected '%s' but got '%s'",
                                 methodName, i, TypeName(parameter).c_str(), ClassName(argumentClass).c_str()),
                  view);
            return false;
        }
        // The types match by now, but the kind cannot travel. A message info supplied by the
        // caller is refused as well, since the receiver builds its own and would read nothing for
        // it.
        if (kind == kKindNone || kind == kKindMessageInfo)
        {
            Error(FormatToString("Sending RPC failed because '%s' parameter %d (%s) is not supported.", methodName, i,
                                 ClassName(argumentClass).c_str()),
                  view);
            return false;
        }
        if (!write)
            continue;
        // Only boxed value types can be unboxed. Strings and arrays are reference objects and are
        // used through the argument itself.
        void* data = kind == kKindString || kind == kKindByteArray ? nullptr : mono_object_unbox(argument);
        switch (kind)
        {
        case kKindBool:
        {
            bool value = *static_cast<MonoBoolean*>(data) != 0;
            serializer.SerializeBool(value);
            break;
        }
        case kKindInt:
        // A player is packed as the single 32-bit integer at the start of its struct, exactly like
        // an int.
        case kKindPlayer:
        {
            SInt32 value;
            memcpy(&value, data, 4);
            serializer.SerializeInt(value);
            break;
        }
        case kKindFloat:
        {
            float value;
            memcpy(&value, data, 4);
            serializer.SerializeFloat(value, 0.0f);
            break;
        }
        case kKindString:
        {
            std::string text = ManagedStringToString(reinterpret_cast<MonoString*>(argument));
            if (text.size() > DeltaStateSerializer::kStringLimit - 1)
                Error("Strings sent via RPC calls may not be larger than 4096 UTF8 characters", view);
            serializer.SerializeString(text);
            break;
        }
        case kKindViewID:
        {
            ManagedViewID managed;
            memcpy(&managed, data, sizeof(managed));
            NetworkViewID id;
            // The reverse of ToManaged: the same three fields, cast back to unsigned.
            id.m_LevelPrefix = (UInt32)managed.levelPrefix;
            id.m_ID = (UInt32)managed.id;
            id.m_Type = (UInt32)managed.type;
            serializer.SerializeViewID(id);
            break;
        }
        case kKindVector3:
        {
            Vector3f value;
            memcpy(&value, data, sizeof(value));
            serializer.SerializeVector3(value, 0.0f);
            break;
        }
        case kKindQuaternion:
        {
            Quaternionf value;
            memcpy(&value, data, sizeof(value));
            serializer.SerializeQuaternion(value, 0.0f);
            break;
        }
        case kKindByteArray:
        {
            MonoArray* array = reinterpret_cast<MonoArray*>(argument);
            SInt32 length = (SInt32)mono_array_length(array);
            // The count goes first so that the receiver knows how many bytes follow. An empty
            // array travels as the count 0 alone.
            serializer.SerializeInt(length);
            if (length > 0)
                serializer.SerializeBytes(mono_array_addr_with_size(array, 1, 0), (UInt32)length);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// Packs the arguments once, however many scripts have the method. The first match decides the
// layout in the stream; any false result means that the stream is not fit to send.
bool PackRPCParameters(GameObject& gameObject, const char* name, BitStream& stream, MonoArray* arguments,
                       NetworkView* view)
{
    bool found = false;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        // Checked by class ID first, because FindRPCMethod treats a component that is not a script
        // as an error and would end the call.
        if (gameObject.GetComponentClassIDAtIndex(i) != ClassID_MonoBehaviour)
            continue;
        MonoMethod* method = nullptr;
        const int result = FindRPCMethod(gameObject.GetComponentAtIndex(i), name, method, view);
        if (result == -1)
            return false;
        if (result == 0)
            continue;
        // Only the first match writes. Later scripts with a method of this name are still checked
        // against the arguments, so one with a different declaration stops the call even though
        // the values are already packed.
        if (!PackParameters(method, stream, arguments, view, !found))
            return false;
        found = true;
    }
    if (!found)
        Error(FormatToString("RPC call failed because the function '%s' does not exist in the any script attached "
                             "to'%s'",
                             name, gameObject.GetName().c_str()),
              view);
    return found;
}

// Reads one value for each declared parameter, in order, then runs the method. The stream's read
// cursor must stand at the first parameter. True means that the method ran without an exception;
// false covers unreadable values, a missing instance and a method that threw.
bool UnpackAndInvoke(MonoBehaviour& script, MonoMethod* method, BitStream& stream, const SystemAddress& sender,
                     const NetworkViewID& viewID, NetworkTime timestamp, NetworkView* view)
{
    const std::vector<MonoType*> parameters = ParameterTypes(method);
    DeltaStateSerializer serializer;
    serializer.InitPlain(&stream, true);
    // Storage for the values handed to the method; sized up front so pointers stay valid.
    struct Slot
    {
        union
        {
            // One member is in use per parameter, chosen by its kind. The runtime takes value
            // types by address, so arguments points into the slot; strings and arrays are passed
            // as the object itself and leave the slot unused.
            MonoBoolean boolean;
            SInt32 integer;
            float real;
            ManagedViewID viewID;
            Vector3f vector;
            Quaternionf quaternion;
            ManagedMessageInfo info;
        };
        Slot() : info() {}
    };
    std::vector<Slot> slots(parameters.size());
    std::vector<void*> arguments(parameters.size(), nullptr);
    // Set for a kind that cannot travel or a bad array length, and ends the loop at once. Failed
    // reads are instead noticed through the serializer's IsOk after the loop, so the method is not
    // run with half-read values.
    bool mismatch = false;
    NetworkManager* manager = GetNetworkManagerIfPresent();
    for (size_t i = 0; i < parameters.size() && !mismatch; i++)
    {
        Slot& slot = slots[i];
        switch (KindOf(parameters[i]))
        {
        case kKindBool:
        {
            bool value = false;
            serializer.SerializeBool(value);
            // Converted rather than read in place, as the runtime has its own boolean type.
            slot.boolean = value ? 1 : 0;
            arguments[i] = &slot.boolean;
            break;
        }
        case kKindInt:
        case kKindPlayer:
            slot.integer = 0;
            serializer.SerializeInt(slot.integer);
            arguments[i] = &slot.integer;
            break;
        case kKindFloat:
            slot.real = 0.0f;
            serializer.SerializeFloat(slot.real, 0.0f);
            arguments[i] = &slot.real;
            break;
        case kKindString:
        {
            std::string text;
            serializer.SerializeString(text);
            // No managed string is made from a failed read. The null left here never reaches the
            // method, because the check after the loop fails.
            arguments[i] = serializer.IsOk() ? StringToManaged(text) : nullptr;
            break;
        }
        case kKindViewID:
        {
            NetworkViewID id;
            serializer.SerializeViewID(id);
            slot.viewID = {(SInt32)id.m_LevelPrefix, (SInt32)id.m_ID, (SInt32)id.m_Type};
            arguments[i] = &slot.viewID;
            break;
        }
        case kKindVector3:
            slot.vector = Vector3f::zero;
            serializer.SerializeVector3(slot.vector, 0.0f);
            arguments[i] = &slot.vector;
            break;
        case kKindQuaternion:
            slot.quaternion = Quaternionf::identity;
            serializer.SerializeQuaternion(slot.quaternion, 0.0f);
            arguments[i] = &slot.quaternion;
            break;
        case kKindByteArray:
        {
            // The length check below multiplies in 64 bits: a length of 536870912 times 8 is
            // 4294967296, which no longer fits in 32 and would wrap to 0.
            SInt32 length = 0;
            serializer.SerializeInt(length);
            // A length from the wire is checked against what the message still holds
            // before anything is allocated for it.
            if (!serializer.IsOk() || length < 0 || (UInt64)length * 8 > stream.GetNumberOfUnreadBits())
            {
                mismatch = true;
                break;
            }
            MonoArray* array = mono_array_new(mono_domain_get(), GetMonoManager().GetCommonClasses().systemByte,
                                              (uintptr_t)length);
            if (length > 0)
                serializer.SerializeBytes(mono_array_addr_with_size(array, 1, 0), (UInt32)length);
            arguments[i] = array;
            break;
        }
        case kKindMessageInfo:
            // Milliseconds become seconds: 2500 gives 2.5. None of the message info is read from
            // the stream, so this parameter takes no bits wherever it stands in the declaration.
            slot.info.timestamp = timestamp / 1000.0;
            // The script sees a player number instead of an address; it is -1 when there is no
            // network manager.
            slot.info.sender = manager != nullptr ? manager->GetPlayerIDForAddress(sender) : -1;
            slot.info.viewID = ToManaged(viewID);
            arguments[i] = &slot.info;
            break;
        default:
            mismatch = true;
            break;
        }
    }
    if (serializer.IsOk() && !mismatch)
    {
        MonoObject* instance = script.GetInstance();
        if (instance == nullptr)
            return false;
        // The invoked method may destroy its own script.
        const SInt32 scriptID = script.GetInstanceID();
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, instance, arguments.empty() ? nullptr : arguments.data(),
                                                 &exception);
        // Looked up again after the call, since the script reference may no longer be valid. From
        // here on only this pointer may be used, and it can be null.
        MonoBehaviour* still = dynamic_object_cast<MonoBehaviour>(InstanceIDToObject(scriptID));
        if (exception != nullptr)
        {
            LogManagedException(exception, still);
            return false;
        }
        // The method's result is handed on only if the script survived the call, as the coroutine
        // would belong to it.
        if (still != nullptr)
            still->TryCreateCoroutine(method, result);
        return true;
    }
    Error(FormatToString("Failed to invoke arriving RPC method because the parameters didn't match the function "
                         "declaration. '%s' of '%s'.",
                         mono_method_get_name(method), mono_class_get_name(DeclaringClass(method))),
          view);
    return false;
}

// Runs the method on the first script that takes the call. If a script's parameters don't fit or
// its method throws, the next script with a method of that name gets its turn; one success ends
// the loop.
void InvokeRPC(GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
               const NetworkViewID& viewID, NetworkTime timestamp, NetworkView* view)
{
    // Remembers where the parameters begin, because each attempt moves the cursor.
    const UInt32 readOffset = stream.GetReadOffset();
    // By instance ID: an invoked method may remove or destroy the other scripts.
    std::vector<SInt32> scripts;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
        if (gameObject.GetComponentClassIDAtIndex(i) == ClassID_MonoBehaviour)
            scripts.push_back(gameObject.GetComponentAtIndex(i)->GetInstanceID());
    // Copied now for the error text at the end: the game object itself may be gone by then.
    const std::string gameObjectName = gameObject.GetName();
    const SInt32 viewInstanceID = view != nullptr ? view->GetInstanceID() : 0;
    bool found = false;
    for (SInt32 id : scripts)
    {
        MonoBehaviour* script = dynamic_object_cast<MonoBehaviour>(InstanceIDToObject(id));
        if (script == nullptr)
            continue;
        // Looked up afresh in every round, as a method run in an earlier round may have destroyed
        // the view.
        NetworkView* context = dynamic_object_cast<NetworkView>(InstanceIDToObject(viewInstanceID));
        MonoMethod* method = nullptr;
        const int result = FindRPCMethod(script, name, method, context);
        if (result == -1)
            return;
        if (result == 0)
            continue;
        // Set before the call, so a method that was found but failed is not also reported as
        // missing.
        found = true;
        // Back to the first parameter. Without this a second script would start reading where the
        // failed attempt stopped.
        stream.SetReadOffset(readOffset);
        if (UnpackAndInvoke(*script, method, stream, sender, viewID, timestamp, context))
            return;
    }
    if (!found)
        Error(FormatToString("RPC call failed because the function '%s' does not exist in any script attached to'%s'",
                             name, gameObjectName.c_str()),
              dynamic_object_cast<NetworkView>(InstanceIDToObject(viewInstanceID)));
}

// Hands the script a managed stream object that forwards to the serializer, and returns true only
// if the callback ran without an exception. The serializer stays the caller's and is reachable
// from the script only during the call.
bool InvokeSerializeNetworkView(MonoBehaviour& script, DeltaStateSerializer& serializer,
                                const NetworkMessageInfo& info)
{
    GameObject* gameObject = script.GetGameObject();
    MonoObject* instance = script.GetInstance();
    MonoMethod* method = script.GetMethod(kSlotSerializeNetworkView);
    MonoClass* streamClass = GetMonoManager().GetCommonClasses().bitStream;
    // An inactive game object, a script without an instance and one without the callback all give
    // false with nothing logged and the serializer unused.
    if (gameObject == nullptr || !gameObject->IsActive() || instance == nullptr || method == nullptr ||
        streamClass == nullptr)
        return false;
    MonoObject* stream = mono_object_new(mono_domain_get(), streamClass);
    if (stream == nullptr)
        return false;
    // Held by a handle while the script runs: the stream must not move or go away before its
    // pointer is cleared, whatever the script keeps of it.
    const uint32_t handle = mono_gchandle_new(stream, true);
    // Links the managed object to the serializer, which must be done before the script gets to see
    // it.
    reinterpret_cast<ManagedPointerWrapper*>(stream)->pointer = &serializer;
    ManagedMessageInfo managedInfo{info.timestamp, info.sender, ToManaged(info.viewID)};
    // The stream is a class and is passed as the object; the message info is a struct and is
    // passed by address.
    void* arguments[] = {stream, &managedInfo};
    // The script may destroy itself before it throws.
    const SInt32 scriptID = script.GetInstanceID();
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, arguments, &exception);
    // Cleared before the exception is looked at, so it happens on both outcomes. A script that
    // kept the stream object then holds a null pointer and not one to a serializer that is gone.
    reinterpret_cast<ManagedPointerWrapper*>(stream)->pointer = nullptr;
    mono_gchandle_free(handle);
    if (exception != nullptr)
    {
        LogManagedException(exception, InstanceIDToObject(scriptID));
        return false;
    }
    return true;
}

// Calls the callback on the scripts of this game object first and then works down through the
// children, so a parent's scripts run before those below it.
void SendNetworkInstantiateMessage(Transform& transform, NetworkTime timestamp, const SystemAddress& sender)
{
    // A script may destroy this game object (the transform with it): its children then went too.
    const ObjectWatch self(transform);
    GameObject* gameObject = transform.GetGameObject();
    if (gameObject != nullptr)
    {
        // By instance ID: a script may destroy the others.
        std::vector<SInt32> scripts;
        for (int i = 0; i < gameObject->GetComponentCount(); i++)
            if (gameObject->GetComponentClassIDAtIndex(i) == ClassID_MonoBehaviour)
                scripts.push_back(gameObject->GetComponentAtIndex(i)->GetInstanceID());
        for (SInt32 id : scripts)
        {
            MonoBehaviour* script = dynamic_object_cast<MonoBehaviour>(InstanceIDToObject(id));
            // Scripts that are gone by now or lack the callback are passed over without an error.
            MonoMethod* method = script != nullptr ? script->GetMethod(kSlotNetworkInstantiate) : nullptr;
            if (method == nullptr)
                continue;
            // There are no values to read, so the stream is empty. That suits a callback with no
            // parameters or with just a message info, which is filled from the sender and time
            // stamp; the view ID in it is unassigned.
            BitStream empty;
            UnpackAndInvoke(*script, method, empty, sender, NetworkViewID::Unassigned(), timestamp, nullptr);
        }
    }
    // Must come before the transform is used again: after the callbacks the reference may point to
    // a destroyed object.
    if (!self.IsLive())
        return;
    // Children by instance ID too: a script may have destroyed one.
    std::vector<SInt32> children;
    for (int i = 0; i < transform.GetChildrenCount(); i++)
        children.push_back(transform.GetChild(i)->GetInstanceID());
    // A child destroyed by a sibling's scripts is no longer found by its ID and is skipped.
    for (SInt32 id : children)
        if (Transform* child = dynamic_object_cast<Transform>(InstanceIDToObject(id)))
            SendNetworkInstantiateMessage(*child, timestamp, sender);
}
