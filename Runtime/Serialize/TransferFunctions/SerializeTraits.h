#pragma once
// The serialized form of every basic type, as seen by the transfer functors.
//
// A functor's field visit, transfer.Transfer(value, name, metaFlags), asks
// SerializeTraits<T> for the value's type name and runs its body. The body of a basic
// value calls transfer.TransferBasicData, a container calls one of the functor's
// container operations, a reference calls transfer.TransferPPtrInstanceID, and a
// compound value (math types, records) runs its own member Transfer template.
//
// Type names of 32-bit integers: C++ cannot tell int from SInt32, so a 32-bit signed
// field is described as "int" and a 32-bit unsigned one as "UInt32" unless the body names
// the type itself: transfer.TransferWithTypeString(m_Count, "m_Count", "SInt32").
// The same call stores a bool under another spelling ("UInt8"), or names a lazy
// reference's target class ("PPtr<GameObject>").
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

// The type name of an object's root node "Base": the class's registry name, unless the class
// adds no field and is stored as its base (specialised beside that class's transfer body).
template <class Klass> struct StoredRootType
{
    static const char* Get(const Klass& object) { return object.GetOwnClassName().c_str(); }
};

template <class T, class Enable = void> struct SerializeTraits
{
    static const char* GetTypeString(const T* = nullptr) { return T::GetTypeString(); }
    // The element may be copied from or into memory in one block (same bytes, no padding).
    static constexpr bool kIsContinousMemory = false;
    // The fewest bytes one value can take in a stream: bounds stored element counts.
    static constexpr int kMinByteSize = 1;
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <class T> struct SerializeTraitsBasic
{
    static constexpr bool kIsContinousMemory = true;
    static constexpr int kMinByteSize = (int)sizeof(T);
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data);
    }
};

#define ZORVA_BASIC_SERIALIZE_TRAITS(T, typeName)                                                                     \
    template <> struct SerializeTraits<T> : SerializeTraitsBasic<T>                                                   \
    {                                                                                                                 \
        static const char* GetTypeString(const T* = nullptr) { return typeName; }                                     \
    };

ZORVA_BASIC_SERIALIZE_TRAITS(bool, "bool")
ZORVA_BASIC_SERIALIZE_TRAITS(char, "char")
ZORVA_BASIC_SERIALIZE_TRAITS(signed char, "SInt8")
ZORVA_BASIC_SERIALIZE_TRAITS(unsigned char, "UInt8")
ZORVA_BASIC_SERIALIZE_TRAITS(short, "SInt16")
ZORVA_BASIC_SERIALIZE_TRAITS(unsigned short, "UInt16")
ZORVA_BASIC_SERIALIZE_TRAITS(int, "int")
ZORVA_BASIC_SERIALIZE_TRAITS(unsigned int, "UInt32")
ZORVA_BASIC_SERIALIZE_TRAITS(long long, "SInt64")
ZORVA_BASIC_SERIALIZE_TRAITS(unsigned long long, "UInt64")
ZORVA_BASIC_SERIALIZE_TRAITS(long, "SInt64")
ZORVA_BASIC_SERIALIZE_TRAITS(unsigned long, "UInt64")
ZORVA_BASIC_SERIALIZE_TRAITS(float, "float")
ZORVA_BASIC_SERIALIZE_TRAITS(double, "double")
#undef ZORVA_BASIC_SERIALIZE_TRAITS

// Enumerations travel as their underlying integer, described as "int" when it has 32 bits.
template <class T> struct SerializeTraits<T, std::enable_if_t<std::is_enum_v<T>>>
{
    typedef std::underlying_type_t<T> Underlying;
    // Stored values come from files and may be anything: only an enumeration with a fixed
    // underlying type can hold every value of it without undefined behaviour.
    static_assert(requires { T{Underlying(0)}; },
                  "a transferred enumeration needs a fixed underlying type (enum X : int)");
    static const char* GetTypeString(const T* = nullptr)
    {
        return sizeof(Underlying) == 4 ? "int" : SerializeTraits<Underlying>::GetTypeString();
    }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = (int)sizeof(Underlying);
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer)
    {
        Underlying value = static_cast<Underlying>(data);
        transfer.TransferBasicData(value);
        data = static_cast<T>(value);
    }
};

// Strings: "string" { "Array" "Array" [1] { "size" "SInt32", "data" "char" } }.
template <> struct SerializeTraits<std::string>
{
    static const char* GetTypeString(const std::string* = nullptr) { return "string"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    template <class TransferFunction> static void Transfer(std::string& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, kHideInEditorMask);
    }
};

template <class T, class A> struct SerializeTraits<std::vector<T, A>>
{
    static const char* GetTypeString(const std::vector<T, A>* = nullptr) { return "vector"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    template <class TransferFunction> static void Transfer(std::vector<T, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, kNoTransferFlags);
    }
};

template <class T, class C, class A> struct SerializeTraits<std::set<T, C, A>>
{
    static const char* GetTypeString(const std::set<T, C, A>* = nullptr) { return "set"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    template <class TransferFunction> static void Transfer(std::set<T, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleSet(data, kNoTransferFlags);
    }
};

template <class K, class V, class C, class A> struct SerializeTraits<std::map<K, V, C, A>>
{
    static const char* GetTypeString(const std::map<K, V, C, A>* = nullptr) { return "map"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    template <class TransferFunction> static void Transfer(std::map<K, V, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, kNoTransferFlags);
    }
};

// A multimap has the stored form of a map; reading keeps the stored order of equal keys.
template <class K, class V, class C, class A> struct SerializeTraits<std::multimap<K, V, C, A>>
{
    static const char* GetTypeString(const std::multimap<K, V, C, A>* = nullptr) { return "map"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 4;
    template <class TransferFunction>
    static void Transfer(std::multimap<K, V, C, A>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, kNoTransferFlags);
    }
};

template <class F, class S> struct SerializeTraits<std::pair<F, S>>
{
    static const char* GetTypeString(const std::pair<F, S>* = nullptr) { return "pair"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = SerializeTraits<F>::kMinByteSize + SerializeTraits<S>::kMinByteSize;
    template <class TransferFunction> static void Transfer(std::pair<F, S>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

// References: "PPtr<Class>" { m_FileID "SInt32" [1], m_PathID "SInt32" [1] }, two words.
template <class T> struct SerializeTraits<PPtr<T>>
{
    static const char* GetTypeString(const PPtr<T>* = nullptr) { return PPtr<T>::GetTypeString(); }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 8;
    template <class TransferFunction> static void Transfer(PPtr<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <class T> template <class TransferFunction> void PPtr<T>::Transfer(TransferFunction& transfer)
{
    SInt32 instanceID = transfer.IsReading() ? 0 : m_InstanceID;
    transfer.TransferPPtrInstanceID(instanceID);
    if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        m_InstanceID = instanceID;
}

// A lazy reference is untyped: the body names its type, for example
//     transfer.TransferWithTypeString(m_GameObject, "m_GameObject", "PPtr<GameObject>", 0x61);
// It is read back as the instance ID with bit 0 set, resolved on first use.
template <> struct SerializeTraits<LazyObjectRef>
{
    static const char* GetTypeString(const LazyObjectRef* = nullptr) { return "PPtr<Object>"; }
    static constexpr bool kIsContinousMemory = false;
    static constexpr int kMinByteSize = 8;
    template <class TransferFunction> static void Transfer(LazyObjectRef& data, TransferFunction& transfer)
    {
        SInt32 instanceID = 0;
        if (transfer.IsWriting() || transfer.IsRemapPPtrTransfer())
            instanceID = data.GetInstanceID();
        transfer.TransferPPtrInstanceID(instanceID);
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            data.SetInstanceID(instanceID);
    }
};

// The element a container holds, writable (a map's pair without the const key).
template <class C> struct ContainerElement
{
    typedef typename C::value_type type;
};
template <class K, class V, class Cmp, class A> struct ContainerElement<std::map<K, V, Cmp, A>>
{
    typedef std::pair<K, V> type;
};
template <class K, class V, class Cmp, class A> struct ContainerElement<std::multimap<K, V, Cmp, A>>
{
    typedef std::pair<K, V> type;
};
