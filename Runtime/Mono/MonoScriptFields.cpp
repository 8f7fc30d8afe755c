/*
 * Carries the fields of managed script objects through the engine's transfer functors, using one
 * walk for describing, writing, reading and remapping references. TransferScriptFields goes
 * through a class from its base down, filters the fields, and hands each one to a classifier whose
 * answer picks a typed transfer; nested objects lead back into the same walk. Positional streams
 * hold neither names nor types, so a field must be kept or skipped by the same rule in writer and
 * reader, or everything after it shifts. A target without an object describes the class alone,
 * using scratch values. The type name of references sits in one shared buffer that is set just
 * before each transfer.
 */
#include "Runtime/Mono/MonoScriptFields.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <mono/metadata/reflection.h>

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Node meta flags of every script field; bools also carry 0x100.
const int kScriptFieldFlags = kDebugPropertyMask;
const int kScriptBoolFieldFlags = kDebugPropertyMask | kDontAnimateMask;

// The type name of the reference being transferred, "PPtr<$" + declared class + ">",
// composed in one reusable buffer. Main thread only, like the whole walk.
std::string gReferenceTypeName;

// A reference to a class Texture2D gets the name "PPtr<$Texture2D>". GetTypeString returns a
// pointer into this buffer, so the name holds only until the next call; set it directly before the
// transfer that uses it.
void SetReferenceClass(MonoClass* klass)
{
    gReferenceTypeName.assign("PPtr<$");
    gReferenceTypeName.append(mono_class_get_name(klass));
    gReferenceTypeName.push_back('>');
}

// A reference as the functors see it: an instance ID, 0 for null.
struct ScriptReference
{
    SInt32 instanceID = 0;
};

// Managed Vector4: the type name of Vector3 with a fourth child.
struct ScriptVector4
{
    float x, y, z, w;
};

// Managed Rect: the engine's Rectf form at node version 2.
struct ScriptRect
{
    float x, y, width, height;
};

// Managed LayerMask: its 32-bit mask as a "BitField".
struct ScriptLayerMask
{
    UInt32 bits;
};
} // namespace

template <> struct SerializeTraits<ScriptReference>
{
    static const char* GetTypeString(const ScriptReference* = nullptr) { return gReferenceTypeName.c_str(); }
    // A stored reference takes at least 8 bytes while the struct has only the 4 of its ID, so
    // references go through Transfer one by one and not as a block of memory.
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 8;
    template <class TransferFunction> static void Transfer(ScriptReference& data, TransferFunction& transfer)
    {
        // A read starts from 0, so an old ID cannot survive a transfer that delivers none. Writing
        // and remapping start from the ID the field has now.
        SInt32 instanceID = transfer.IsReading() ? 0 : data.instanceID;
        transfer.TransferPPtrInstanceID(instanceID);
        // Reading and remapping are the two cases that can yield a different ID; the others leave
        // data untouched.
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            data.instanceID = instanceID;
    }
};

template <> struct SerializeTraits<ScriptVector4> : SerializeTraitsPlainRecord<ScriptVector4>
{
    // FieldValue lays this struct directly over the field's bytes in the managed object, so its
    // size and member order have to be those of the managed value.
    static_assert(sizeof(ScriptVector4) == 16, "managed Vector4 holds four floats");
    static const char* GetTypeString(const ScriptVector4* = nullptr) { return "Vector3f"; }
    template <class TransferFunction> static void Transfer(ScriptVector4& data, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kValueTypeNodeMask);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <> struct SerializeTraits<ScriptRect> : SerializeTraitsPlainRecord<ScriptRect>
{
    static_assert(sizeof(ScriptRect) == 16, "managed Rect holds four floats");
    static const char* GetTypeString(const ScriptRect* = nullptr) { return "Rectf"; }
    template <class TransferFunction> static void Transfer(ScriptRect& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.width, "width");
        transfer.Transfer(data.height, "height");
    }
};

template <> struct SerializeTraits<ScriptLayerMask> : SerializeTraitsPlainRecord<ScriptLayerMask>
{
    static const char* GetTypeString(const ScriptLayerMask* = nullptr) { return "BitField"; }
    template <class TransferFunction> static void Transfer(ScriptLayerMask& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.bits, "m_Bits", kHideInEditorMask);
    }
};

static_assert(sizeof(Matrix4x4f) == 64, "managed Matrix4x4 holds sixteen floats, column by column");

namespace
{
// One entry per stored form. ClassifyField chooses it and TransferOneField maps it to a typed
// call, so a new kind needs a case in both.
enum ScriptFieldKind
{
    kFieldSkipped,
    kFieldBool,
    kFieldInt,
    kFieldEnum,
    kFieldFloat,
    kFieldDouble,
    kFieldString,
    kFieldVector2,
    kFieldVector3,
    kFieldVector4,
    kFieldRect,
    kFieldQuaternion,
    kFieldMatrix,
    kFieldColor,
    kFieldLayerMask,
    kFieldReference,
    kFieldNested,
    kFieldIntArray,
    kFieldFloatArray,
    kFieldStringArray,
    kFieldVector3Array,
    kFieldQuaternionArray,
    kFieldMatrixArray,
    kFieldColorArray,
    kFieldReferenceArray,
    kFieldNestedArray,
};

// What a field's declared type makes of it. 'klass' is the declared class, or the element
// class of an array.
ScriptFieldKind ClassifyField(MonoClassField* field, const CommonClassCache& common, MonoClass*& klass)
{
    MonoType* type = mono_field_get_type(field);
    klass = nullptr;
    // Primitive types without a case here, such as byte, short, long and char, reach the default
    // and are not stored.
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_BOOLEAN:
        return kFieldBool;
    case MONO_TYPE_I4:
        return kFieldInt;
    case MONO_TYPE_R4:
        return kFieldFloat;
    case MONO_TYPE_R8:
        return kFieldDouble;
    case MONO_TYPE_STRING:
        return kFieldString;
    case MONO_TYPE_VALUETYPE:
    {
        klass = mono_class_from_mono_type(type);
        if (klass == nullptr)
            return kFieldSkipped;
        // Engine structs are recognised by class identity, not by name, so a game struct that is
        // also called Vector3 is not mistaken for one. A struct that is neither in this list nor
        // an enum is skipped.
        if (klass == common.vector3)
            return kFieldVector3;
        if (klass == common.vector2)
            return kFieldVector2;
        if (klass == common.vector4)
            return kFieldVector4;
        if (klass == common.rect)
            return kFieldRect;
        if (klass == common.quaternion)
            return kFieldQuaternion;
        if (klass == common.matrix4x4)
            return kFieldMatrix;
        if (klass == common.color)
            return kFieldColor;
        if (klass == common.layerMask)
            return kFieldLayerMask;
        if (mono_class_is_enum(klass))
            return kFieldEnum;
        return kFieldSkipped;
    }
    case MONO_TYPE_CLASS:
        klass = mono_class_from_mono_type(type);
        if (klass == nullptr)
            return kFieldSkipped;
        // A class with an engine class ID, its own or that of its nearest engine base, is stored
        // as a reference; other classes count as nested data. Whether such a class may really be
        // nested is decided later by IsNestableScriptClass.
        return GetClassIDForScriptingClass(klass) != -1 ? kFieldReference : kFieldNested;
    case MONO_TYPE_SZARRAY:
    {
        MonoClass* arrayClass = mono_class_from_mono_type(type);
        klass = arrayClass != nullptr ? mono_class_get_element_class(arrayClass) : nullptr;
        if (klass == nullptr)
            return kFieldSkipped;
        // An enum element reports itself as a value type and not as its underlying integer, so
        // enum arrays do not land in the int case.
        switch (mono_type_get_type(mono_class_get_type(klass)))
        {
        case MONO_TYPE_I4:
            return kFieldIntArray;
        case MONO_TYPE_R4:
            return kFieldFloatArray;
        case MONO_TYPE_STRING:
            return kFieldStringArray;
        default:
            break;
        }
        if (klass == common.vector3)
            return kFieldVector3Array;
        if (klass == common.quaternion)
            return kFieldQuaternionArray;
        if (klass == common.matrix4x4)
            return kFieldMatrixArray;
        if (klass == common.color)
            return kFieldColorArray;
        // Reached by arrays of bool, double, enums, Vector2 and other value types without an array
        // form above; these are not stored.
        if (mono_class_is_valuetype(klass))
            return kFieldSkipped;
        return GetClassIDForScriptingClass(klass) != -1 ? kFieldReferenceArray : kFieldNestedArray;
    }
    default:
        return kFieldSkipped;
    }
}

// A class whose objects are stored inside the script's own data: marked Serializable, not
// abstract (no object of it could be made), from the game's assemblies, not the core library.
bool IsNestableScriptClass(MonoClass* klass)
{
    if (klass == nullptr)
        return false;
    const uint32_t flags = mono_class_get_flags(klass);
    if ((flags & MONO_TYPE_ATTR_SERIALIZABLE) == 0 || (flags & MONO_TYPE_ATTR_ABSTRACT) != 0)
        return false;
    MonoImage* image = mono_class_get_image(klass);
    if (image == nullptr || image == mono_get_corlib())
        return false;
    // Without a manager no class can be matched to a game assembly, so nothing nests.
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr && manager->GetAssemblyIndexOfImage(image) != -1;
}

// A new object of the class with its constructor run; a constructor exception is logged
// and the object kept.
MonoObject* NewConstructedObject(MonoClass* klass)
{
    MonoObject* object = mono_object_new(mono_domain_get(), klass);
    if (object == nullptr)
        return nullptr;
    MonoException* exception = nullptr;
    InvokeDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogManagedException(reinterpret_cast<MonoObject*>(exception), nullptr, "");
    return object;
}

// The nested object a field holds, made (constructed) and stored when it is null. Without a
// containing object a throwaway object stands in, made without a constructor.
bool PrepareNestedScriptObject(MonoClassField* field, MonoClass* klass, MonoObject* container,
                               const ScriptFieldsTarget& parent, ScriptFieldsTarget& nested)
{
    // The answer depends on the class alone, so a field refused here is left out when writing and
    // when reading alike.
    if (!IsNestableScriptClass(klass))
        return false;
    MonoObject* value = nullptr;
    if (container != nullptr)
    {
        mono_field_get_value(container, field, &value);
        if (value == nullptr)
        {
            // The stored form has no mark for a null nested object. A null field is therefore
            // filled with a constructed object, which stays in the container, even when the script
            // is only being written.
            value = NewConstructedObject(klass);
            if (value != nullptr)
                mono_field_set_value(container, field, value);
        }
    }
    else
        value = mono_object_new(mono_domain_get(), klass);
    // Rebuilt for the nested class, because the private-field attribute is a matter of that class
    // and not of the containing one. The depth rises by one per containing object and feeds the
    // limit in TransferOneField.
    nested = MakeScriptFieldsTarget(value, klass, parent.common);
    nested.depth = parent.depth + 1;
    return value != nullptr;
}

// The engine object behind an instance ID as a value of the declared class: null when it is
// gone, has no managed class, or is of a class the field cannot hold.
MonoObject* ReferenceToManaged(SInt32 instanceID, MonoClass* declared)
{
    MonoObject* value = InstanceIDToManaged(instanceID);
    // Storing into a field does not check the class, so an object of the wrong one must be stopped
    // here. An ID that leads to a texture, for a field declared as AudioClip, gives null.
    if (value != nullptr && declared != nullptr && !mono_class_is_assignable_from(declared, mono_object_get_class(value)))
        return nullptr;
    return value;
}

SInt32 ManagedToReferenceID(MonoObject* value)
{
    return value != nullptr ? GetWrapperInstanceID(value) : 0;
}

template <class T> constexpr bool IsSafeRead()
{
    return std::is_same_v<T, SafeBinaryRead>;
}
// Such a reader takes the next bytes of the stream whatever they are, so the old value is always
// replaced and need not be fetched first. SafeBinaryRead looks fields up by name and may not find
// one, in which case the old value has to be kept.
template <class T> constexpr bool IsPositionalRead()
{
    return T::IsReading() && !IsSafeRead<T>();
}

// A compound node (nested object): true when its body is to be transferred.
inline bool EnterCompound(ProxyTransfer& transfer, const char* name, const char* typeName, int metaFlags)
{
    transfer.OpenNode(name, typeName, nullptr, metaFlags);
    return true;
}
inline void LeaveCompound(ProxyTransfer& transfer)
{
    transfer.CloseNode();
}
// True leaves the field entered, and the caller must then call LeaveCompound. A field that was not
// found was never entered, so only the conversion result has to be left here.
inline bool EnterCompound(SafeBinaryRead& transfer, const char* name, const char* typeName, int)
{
    const int result = transfer.EnterField(name, typeName, nullptr);
    if (result == SafeBinaryRead::kMatchesType)
        return true;
    // A stored class of another name has no conversion: the object keeps its values.
    if (result == SafeBinaryRead::kNeedConversion)
        transfer.LeaveField();
    return false;
}
inline void LeaveCompound(SafeBinaryRead& transfer)
{
    transfer.LeaveField();
}
// The remapper has no use for names or nodes; it needs only the flags that hold for the references
// inside the object.
inline bool EnterCompound(PPtrRemapTransfer& transfer, const char*, const char*, int metaFlags)
{
    transfer.EnterFlagScope(metaFlags);
    return true;
}
inline void LeaveCompound(PPtrRemapTransfer& transfer)
{
    transfer.LeaveFlagScope();
}
// The remaining functors have no marker around a nested object: its fields simply follow in the
// stream. The non-template overloads above win over this template for their own functor.
template <class T> inline bool EnterCompound(T&, const char*, const char*, int)
{
    return true;
}
template <class T> inline void LeaveCompound(T&)
{
}

// Where a value-type field lives in the object, or a scratch value when describing a class
// without an object.
template <class V> V& FieldValue(const ScriptFieldsTarget& target, MonoClassField* field, V& scratch)
{
    if (target.object == nullptr)
        return scratch;
    // The offset counts from the start of the object, its header included, so it is added to the
    // object pointer itself. Writes through the result pass no write barrier, which limits this to
    // value types that contain no managed references.
    return *reinterpret_cast<V*>(reinterpret_cast<char*>(target.object) + mono_field_get_offset(field));
}

template <class V, class T>
void TransferInPlace(const ScriptFieldsTarget& target, MonoClassField* field, T& transfer, const char* typeName)
{
    V scratch{};
    transfer.TransferWithTypeString(FieldValue(target, field, scratch), mono_field_get_name(field), typeName,
                                    kScriptFieldFlags);
}

template <class V, class T> void TransferInPlace(const ScriptFieldsTarget& target, MonoClassField* field, T& transfer)
{
    V scratch{};
    transfer.Transfer(FieldValue(target, field, scratch), mono_field_get_name(field), kScriptFieldFlags);
}

template <class T> void TransferBool(const ScriptFieldsTarget& target, MonoClassField* field, T& transfer)
{
    UInt8 scratch = 0;
    UInt8& stored = FieldValue(target, field, scratch);
    // The transfer works on a copy, so a byte such as 5 never reaches the managed bool; it is
    // stored as 1. If a SafeBinaryRead does not find the field, the copy still holds the old value
    // and the write back changes nothing.
    UInt8 value = stored;
    transfer.TransferWithTypeString(value, mono_field_get_name(field), "UInt8", kScriptBoolFieldFlags);
    // A managed bool holds 0 or 1 only: any other stored byte means true.
    if constexpr (T::IsReading())
        stored = value != 0 ? 1 : 0;
}

// Enums travel as "int". A narrower underlying type is widened into the int and narrowed
// back, so bytes beside the field are never touched; 64-bit enums are left out.
int EnumByteSize(MonoClass* klass, bool& isSigned)
{
    MonoType* base = mono_class_enum_basetype(klass);
    isSigned = true;
    // An enum without a known base type, or with a 64-bit one, gives 0, which makes TransferEnum
    // leave the field out in every functor.
    switch (base != nullptr ? mono_type_get_type(base) : 0)
    {
    case MONO_TYPE_I1:
        return 1;
    case MONO_TYPE_U1:
    case MONO_TYPE_BOOLEAN:
        isSigned = false;
        return 1;
    case MONO_TYPE_I2:
        return 2;
    case MONO_TYPE_U2:
    case MONO_TYPE_CHAR:
        isSigned = false;
        return 2;
    // Both types pass as the same 32 bits, so the sign flag does not matter for them.
    case MONO_TYPE_I4:
    case MONO_TYPE_U4:
        return 4;
    default:
        return 0;
    }
}

template <class T>
void TransferEnum(const ScriptFieldsTarget& target, MonoClassField* field, MonoClass* klass, T& transfer)
{
    bool isSigned = true;
    const int size = EnumByteSize(klass, isSigned);
    if (size == 0)
        return;
    if (size == 4)
    {
        TransferInPlace<SInt32>(target, field, transfer, "int");
        return;
    }
    // Null when only the class is described; the value then stays 0 and is not written back.
    char* address = target.object != nullptr ? reinterpret_cast<char*>(target.object) + mono_field_get_offset(field)
                                             : nullptr;
    SInt32 value = 0;
    if (address != nullptr)
    {
        // The sign decides how a narrow value is widened: the byte 0xFF becomes -1 for a signed
        // enum and 255 for an unsigned one.
        if (size == 1)
            value = isSigned ? (SInt32) * reinterpret_cast<SInt8*>(address) : (SInt32) * reinterpret_cast<UInt8*>(address);
        else
        {
            UInt16 bits;
            std::memcpy(&bits, address, 2);
            value = isSigned ? (SInt32)(SInt16)bits : (SInt32)bits;
        }
    }
    transfer.TransferWithTypeString(value, mono_field_get_name(field), "int", kScriptFieldFlags);
    if constexpr (T::IsReading())
    {
        // Narrowing keeps the low bits: a stored 300 ends up as 44 in a one-byte enum. Values that
        // were written from the same enum type come back unchanged.
        if (address == nullptr)
            return;
        if (size == 1)
            *reinterpret_cast<UInt8*>(address) = (UInt8)value;
        else
        {
            const UInt16 bits = (UInt16)value;
            std::memcpy(address, &bits, 2);
        }
    }
}

template <class T> void TransferString(const ScriptFieldsTarget& target, MonoClassField* field, T& transfer)
{
    // A string contains no object references, so a remap has nothing to do here.
    if constexpr (T::IsRemapPPtrTransfer())
        return;
    std::string text;
    // The current text is needed for writing, and for SafeBinaryRead as the value that remains
    // when the field is absent. Positional reading replaces it and a type tree needs only its
    // shape, so both skip the conversion.
    if (target.object != nullptr && !IsPositionalRead<T>() && !T::IsBuildingTypeTree())
    {
        MonoString* current = nullptr;
        mono_field_get_value(target.object, field, &current);
        text = ManagedStringToString(current);
    }
    transfer.Transfer(text, mono_field_get_name(field), kScriptFieldFlags);
    // Also when the field was absent: a null string becomes the empty one.
    if constexpr (T::IsReading())
        if (target.object != nullptr)
            mono_field_set_value(target.object, field, StringToManaged(text));
}

template <class T>
void TransferReference(const ScriptFieldsTarget& target, MonoClassField* field, MonoClass* klass, T& transfer)
{
    ScriptReference reference;
    // Converting the current object to its ID first means that a field which SafeBinaryRead does
    // not find goes back in with the ID it had, not with 0.
    if (target.object != nullptr && !IsPositionalRead<T>())
    {
        MonoObject* current = nullptr;
        mono_field_get_value(target.object, field, &current);
        reference.instanceID = ManagedToReferenceID(current);
    }
    // Has to come directly before the transfer, because the reference's type name is read from the
    // shared buffer.
    SetReferenceClass(klass);
    transfer.Transfer(reference, mono_field_get_name(field), kScriptFieldFlags);
    // A remap changes the ID as a read does, so it too must look up the object behind the new ID
    // and store it in the field.
    if constexpr (T::IsReading() || T::IsRemapPPtrTransfer())
        if (target.object != nullptr)
            mono_field_set_value(target.object, field, ReferenceToManaged(reference.instanceID, klass));
}

// ---- arrays of values and references ----

template <class E> struct ArrayElementAccess
{
    // The general form copies raw bytes, which is right only for elements without managed
    // references. TransferArray checks the element width before it uses this form.
    static void Get(MonoArray* array, size_t index, E& value)
    {
        std::memcpy(&value, mono_array_addr_with_size(array, (int)sizeof(E), index), sizeof(E));
    }
    static void Set(MonoArray* array, size_t index, const E& value, MonoClass*)
    {
        std::memcpy(mono_array_addr_with_size(array, (int)sizeof(E), index), &value, sizeof(E));
    }
};
template <> struct ArrayElementAccess<std::string>
{
    static void Get(MonoArray* array, size_t index, std::string& value)
    {
        value = ManagedStringToString(mono_array_get(array, MonoString*, index));
    }
    static void Set(MonoArray* array, size_t index, const std::string& value, MonoClass*)
    {
        // Strings are managed references, so the element is set through the runtime's reference
        // store, which tells the garbage collector about it; a plain byte copy would not.
        mono_array_setref(array, index, StringToManaged(value));
    }
};
template <> struct ArrayElementAccess<ScriptReference>
{
    static void Get(MonoArray* array, size_t index, ScriptReference& value)
    {
        value.instanceID = ManagedToReferenceID(mono_array_get(array, MonoObject*, index));
    }
    static void Set(MonoArray* array, size_t index, const ScriptReference& value, MonoClass* elementClass)
    {
        mono_array_setref(array, index, ReferenceToManaged(value.instanceID, elementClass));
    }
};

template <class E, class T>
void TransferArray(const ScriptFieldsTarget& target, MonoClassField* field, MonoClass* elementClass, T& transfer)
{
    constexpr bool kIsReference = std::is_same_v<E, ScriptReference>;
    // Only references matter to a remap. The rest sits in the else branch so that it is not
    // compiled for the other element types with that functor.
    if constexpr (T::IsRemapPPtrTransfer() && !kIsReference)
        return;
    else
    {
        if constexpr (!std::is_same_v<E, std::string> && !kIsReference)
        {
            // Elements are copied as the engine type: the managed element must be as wide.
            if (mono_class_array_element_size(elementClass) != (int)sizeof(E))
                return;
        }
        MonoArray* array = nullptr;
        std::vector<E> values;
        if (target.object != nullptr)
        {
            // A null array is handled as an empty one: it is written with no elements, and after a
            // read the field holds an array of length 0.
            mono_field_get_value(target.object, field, &array);
            if (array != nullptr && !IsPositionalRead<T>() && !T::IsBuildingTypeTree())
            {
                values.resize(mono_array_length(array));
                for (size_t i = 0; i < values.size(); i++)
                    ArrayElementAccess<E>::Get(array, i, values[i]);
            }
        }
        if constexpr (kIsReference)
            SetReferenceClass(elementClass);
        transfer.Transfer(values, mono_field_get_name(field), kScriptFieldFlags);
        if constexpr (T::IsReading() || T::IsRemapPPtrTransfer())
        {
            if (target.object == nullptr)
                return;
            // Positional reading always installs a new array; the others keep one of the same length.
            if (IsPositionalRead<T>() || array == nullptr || mono_array_length(array) != values.size())
                array = mono_array_new(mono_domain_get(), elementClass, values.size());
            if (array == nullptr)
                return;
            // When the array was kept, its elements are overwritten in place, so other holders of
            // the same array see the new values. Three values read into an array of three reuse
            // it; four need a new one.
            for (size_t i = 0; i < values.size(); i++)
                ArrayElementAccess<E>::Set(array, i, values[i], elementClass);
            mono_field_set_value(target.object, field, array);
        }
    }
}

// ---- arrays of nested objects ----

// A stored element count that cannot fit in what remains of the stream is refused.
bool ElementCountFits(TransferReadCursor& cursor, SInt32 count)
{
    // Each element is taken to need at least one byte: with 100 bytes left a count of 100 passes
    // and 101 is refused, as is a negative one. This bounds the allocation made from a damaged
    // count; the callers carry on with a count of 0.
    const SInt64 remaining = (SInt64)cursor.GetStreamSize() - cursor.GetPosition();
    if (count >= 0 && (SInt64)count <= remaining)
        return true;
    ReportTransferCountOutOfBounds(cursor, count);
    return false;
}

template <class T>
void TransferNestedElements(MonoArray* array, const ScriptFieldsTarget& element, T& transfer, bool createMissing)
{
    // A null array has no elements to visit, which agrees with the count of 0 that the writer
    // stores for it.
    const size_t count = array != nullptr ? mono_array_length(array) : 0;
    for (size_t i = 0; i < count; i++)
    {
        MonoObject* value = mono_array_get(array, MonoObject*, i);
        // As with single nested fields there is no stored form for null, so writing and remapping
        // fill the gaps in the live array. The positional reader passes false because it has
        // already constructed its elements.
        if (value == nullptr && createMissing)
        {
            value = NewConstructedObject(element.klass);
            mono_array_setref(array, i, value);
        }
        if (value == nullptr)
            continue;
        // A copy for each element keeps the shared description free of an object, while class,
        // private-field rule and depth carry over.
        ScriptFieldsTarget target = element;
        target.object = value;
        TransferScriptFields(target, transfer);
    }
}

template <class T>
void TransferNestedArray(const ScriptFieldsTarget& target, MonoClassField* field, MonoClass* elementClass, T& transfer)
{
    if (!IsNestableScriptClass(elementClass))
        return;
    const char* name = mono_field_get_name(field);
    const char* typeName = mono_class_get_name(elementClass);
    // Made once for the whole array, so the attribute lookup on the element class is not repeated
    // per element.
    ScriptFieldsTarget element = MakeScriptFieldsTarget(nullptr, elementClass, target.common);
    element.depth = target.depth + 1;
    MonoArray* array = nullptr;
    if (target.object != nullptr)
        mono_field_get_value(target.object, field, &array);

    if constexpr (T::IsBuildingTypeTree())
    {
        // Described from the element class alone.
        transfer.OpenNode(name, typeName, nullptr, kScriptFieldFlags);
        SInt32 count = 0;
        transfer.OpenArrayNode("Array", "Array", &count, kNoTransferFlags);
        // SafeBinaryRead asks below for this same name and type when it enters an element, so both
        // places have to change together.
        transfer.OpenNode("data", "Generic Mono", nullptr, kNoTransferFlags);
        TransferScriptFields(element, transfer);
        transfer.CloseNode();
        transfer.CloseArrayNode();
        transfer.CloseNode();
    }
    else if constexpr (T::IsWriting())
    {
        // The count comes first and the elements follow without markers; the positional branch at
        // the end reads them in exactly this order.
        SInt32 count = array != nullptr ? (SInt32)mono_array_length(array) : 0;
        transfer.TransferBasicData(count);
        TransferNestedElements(array, element, transfer, true);
    }
    else if constexpr (T::IsRemapPPtrTransfer())
    {
        transfer.EnterFlagScope(kScriptFieldFlags);
        TransferNestedElements(array, element, transfer, true);
        transfer.LeaveFlagScope();
    }
    else if constexpr (IsSafeRead<T>())
    {
        // When the field is not found nothing was entered, and the object keeps the array it had.
        // It also keeps it when the stored type differs, but then the field was entered and is
        // left at the end of the branch.
        const int result = transfer.EnterField(name, typeName, nullptr);
        if (result == SafeBinaryRead::kNotFound)
            return;
        if (result == SafeBinaryRead::kMatchesType)
        {
            SInt32 count = 0;
            if (transfer.EnterArray("Array", "Array", count))
            {
                if (!ElementCountFits(transfer.GetCursor(), count))
                    count = 0;
                // Always rebuilt: the old elements are dropped.
                array = mono_array_new(mono_domain_get(), elementClass, (uintptr_t)count);
                for (SInt32 i = 0; array != nullptr && i < count; i++)
                {
                    // Running the constructor gives fields that are absent from the stored data
                    // their usual starting values.
                    MonoObject* value = NewConstructedObject(elementClass);
                    mono_array_setref(array, i, value);
                    const int elementResult = transfer.EnterField("data", "Generic Mono", nullptr);
                    // No element was entered, so the loop must end without the LeaveField below.
                    if (elementResult == SafeBinaryRead::kNotFound)
                        break;
                    if (elementResult == SafeBinaryRead::kMatchesType && value != nullptr)
                    {
                        ScriptFieldsTarget elementTarget = element;
                        elementTarget.object = value;
                        TransferScriptFields(elementTarget, transfer);
                    }
                    transfer.LeaveField();
                }
                transfer.LeaveArray();
                // The field gets the array only after the elements have been read.
                if (target.object != nullptr && array != nullptr)
                    mono_field_set_value(target.object, field, array);
            }
        }
        transfer.LeaveField();
    }
    else
    {
        // Runs for the positional readers. The elements are read even without a target object,
        // because the stream has to advance past them for the next field to start at the right
        // byte.
        SInt32 count = 0;
        transfer.TransferBasicData(count);
        if (!ElementCountFits(transfer.GetCursor(), count))
            count = 0;
        array = mono_array_new(mono_domain_get(), elementClass, (uintptr_t)count);
        if (array == nullptr)
            return;
        // All elements exist before the first is read, so TransferNestedElements finds no gaps and
        // consumes data for each one.
        for (SInt32 i = 0; i < count; i++)
            mono_array_setref(array, i, NewConstructedObject(elementClass));
        TransferNestedElements(array, element, transfer, false);
        if (target.object != nullptr)
            mono_field_set_value(target.object, field, array);
    }
}

template <class T>
void TransferNested(const ScriptFieldsTarget& target, MonoClassField* field, MonoClass* klass, T& transfer)
{
    // A plain field of the walked class's own type would nest without end.
    if (klass == target.klass)
        return;
    // Only direct self-nesting is stopped above. A cycle through a second class, such as Node
    // holding Edge holding Node, passes and ends at the depth limit in TransferOneField.
    ScriptFieldsTarget nested;
    // Runs before the data is consulted, so a null field receives a constructed object even when
    // SafeBinaryRead then finds nothing stored for it.
    if (!PrepareNestedScriptObject(field, klass, target.object, target, nested))
        return;
    if (!EnterCompound(transfer, mono_field_get_name(field), mono_class_get_name(klass), kScriptFieldFlags))
        return;
    TransferScriptFields(nested, transfer);
    LeaveCompound(transfer);
}

template <class T> void TransferOneField(const ScriptFieldsTarget& target, MonoClassField* field, T& transfer)
{
    MonoClass* klass = nullptr;
    // Also sets klass: the declared class for value types, references and nested objects, the
    // element class for arrays, and null for primitives and strings.
    const ScriptFieldKind kind = ClassifyField(field, *target.common, klass);
    // Nesting is bounded: deeper objects are left out in every functor alike.
    if ((kind == kFieldNested || kind == kFieldNestedArray) && target.depth >= kMaxScriptFieldNesting)
        return;
    switch (kind)
    {
    case kFieldSkipped:
        return;
    case kFieldBool:
        return TransferBool(target, field, transfer);
    case kFieldInt:
        return TransferInPlace<SInt32>(target, field, transfer, "int");
    case kFieldEnum:
        return TransferEnum(target, field, klass, transfer);
    case kFieldFloat:
        return TransferInPlace<float>(target, field, transfer);
    case kFieldDouble:
        return TransferInPlace<double>(target, field, transfer);
    case kFieldString:
        return TransferString(target, field, transfer);
    case kFieldVector2:
        return TransferInPlace<Vector2f>(target, field, transfer);
    case kFieldVector3:
        return TransferInPlace<Vector3f>(target, field, transfer);
    case kFieldVector4:
        return TransferInPlace<ScriptVector4>(target, field, transfer);
    case kFieldRect:
        return TransferInPlace<ScriptRect>(target, field, transfer);
    case kFieldQuaternion:
        return TransferInPlace<Quaternionf>(target, field, transfer);
    case kFieldMatrix:
        return TransferInPlace<Matrix4x4f>(target, field, transfer);
    case kFieldColor:
        return TransferInPlace<ColorRGBA>(target, field, transfer);
    case kFieldLayerMask:
        return TransferInPlace<ScriptLayerMask>(target, field, transfer);
    case kFieldReference:
        return TransferReference(target, field, klass, transfer);
    case kFieldNested:
        return TransferNested(target, field, klass, transfer);
    case kFieldIntArray:
        return TransferArray<SInt32>(target, field, klass, transfer);
    case kFieldFloatArray:
        return TransferArray<float>(target, field, klass, transfer);
    case kFieldStringArray:
        return TransferArray<std::string>(target, field, klass, transfer);
    case kFieldVector3Array:
        return TransferArray<Vector3f>(target, field, klass, transfer);
    case kFieldQuaternionArray:
        return TransferArray<Quaternionf>(target, field, klass, transfer);
    case kFieldMatrixArray:
        return TransferArray<Matrix4x4f>(target, field, klass, transfer);
    case kFieldColorArray:
        return TransferArray<ColorRGBA>(target, field, klass, transfer);
    case kFieldReferenceArray:
        return TransferArray<ScriptReference>(target, field, klass, transfer);
    case kFieldNestedArray:
        return TransferNestedArray(target, field, klass, transfer);
    }
}

bool IsFieldSerialized(MonoClassField* field, bool serializePrivate)
{
    const uint32_t flags = mono_field_get_flags(field);
    // These exclusions come before the access check, so static, readonly and NonSerialized fields
    // stay out even in a class that stores its private ones.
    if ((flags & (MONO_FIELD_ATTR_STATIC | MONO_FIELD_ATTR_INIT_ONLY | MONO_FIELD_ATTR_NOT_SERIALIZED)) != 0)
        return false;
    // Internal, protected and protected internal fields are treated like private ones: they are
    // stored only when the class asks for it.
    switch (flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK)
    {
    case MONO_FIELD_ATTR_PRIVATE:
    case MONO_FIELD_ATTR_ASSEMBLY:
    case MONO_FIELD_ATTR_FAMILY:
    case MONO_FIELD_ATTR_FAM_OR_ASSEM:
        return serializePrivate;
    default:
        return true;
    }
}
} // namespace

// Expects the class separately because the object may be null, and because the walk visits base
// classes of the object's own class. The depth keeps its default; code that descends into a nested
// object sets it afterwards.
ScriptFieldsTarget MakeScriptFieldsTarget(MonoObject* object, MonoClass* klass, const CommonClassCache* common)
{
    ScriptFieldsTarget target;
    target.object = object;
    target.klass = klass;
    target.serializePrivate = HasSerializePrivateVariablesAttribute(klass, common);
    target.common = common;
    return target;
}

bool HasSerializePrivateVariablesAttribute(MonoClass* klass, const CommonClassCache* common)
{
    // Without the attribute's class there is nothing to compare with, so private fields stay
    // unstored.
    if (klass == nullptr || common == nullptr || common->serializePrivateVariables == nullptr)
        return false;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_class(klass);
    if (attributes == nullptr)
        return false;
    // The answer is taken before the attribute list is released, as the list belongs to this
    // function.
    const bool has = mono_custom_attrs_has_attr(attributes, common->serializePrivateVariables) != 0;
    mono_custom_attrs_free(attributes);
    return has;
}

template <class TransferFunction> void TransferScriptFields(ScriptFieldsTarget& target, TransferFunction& transfer)
{
    if (target.klass == nullptr || target.common == nullptr)
        return;
    // Base classes first, up to the engine's own script bases.
    MonoClass* parent = mono_class_get_parent(target.klass);
    // For Enemy deriving from Character deriving from MonoBehaviour, the fields of Character come
    // first, then those of Enemy. The engine's script bases are not walked. A plain nested class
    // goes up to the root class, which has no parent and ends the recursion.
    if (parent != nullptr && parent != target.common->monoBehaviour && parent != target.common->scriptableObject)
    {
        ScriptFieldsTarget base = target;
        base.klass = parent;
        // Asked anew for each class of the chain: the attribute on a derived class does not cause
        // the private fields of its base to be stored.
        base.serializePrivate = HasSerializePrivateVariablesAttribute(parent, target.common);
        TransferScriptFields(base, transfer);
    }
    // Must start as null; the runtime keeps its position in it and returns the fields that this
    // class itself declares, then null. Inherited fields are not among them, which is why the
    // bases are walked separately.
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(target.klass, &iterator))
        if (IsFieldSerialized(field, target.serializePrivate))
            TransferOneField(target, field, transfer);
}

// The template's body is visible in this file only, so each functor that other files use needs an
// instantiation here or the program will not link.
template void TransferScriptFields<ProxyTransfer>(ScriptFieldsTarget&, ProxyTransfer&);
template void TransferScriptFields<SafeBinaryRead>(ScriptFieldsTarget&, SafeBinaryRead&);
template void TransferScriptFields<BinaryWriteTransfer>(ScriptFieldsTarget&, BinaryWriteTransfer&);
template void TransferScriptFields<BinaryReadTransfer>(ScriptFieldsTarget&, BinaryReadTransfer&);
template void TransferScriptFields<SwappedBinaryReadTransfer>(ScriptFieldsTarget&, SwappedBinaryReadTransfer&);
template void TransferScriptFields<PPtrRemapTransfer>(ScriptFieldsTarget&, PPtrRemapTransfer&);
