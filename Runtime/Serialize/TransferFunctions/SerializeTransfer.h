#pragma once
// Everything a class's source file needs to serialize: every functor's definition and
// IMPLEMENT_OBJECT_SERIALIZE. A serializable class has, in its body,
//     DECLARE_OBJECT_SERIALIZE()
// and in its source file, after including this header,
//     IMPLEMENT_OBJECT_SERIALIZE(Klass)
//     template<class TransferFunction> void Klass::Transfer(TransferFunction& transfer)
//     {
//         Super::Transfer(transfer);
//         TRANSFER(m_Enabled);
//         transfer.Transfer(m_LocalRotation, "m_LocalRotation", 0x800);
//         transfer.TransferWithTypeString(m_Layer, "m_Layer", "UInt32");
//     }
// The macro writes one TransferFields entry per functor and instantiates the body for
// every functor, so that derived classes in other files can call Super::Transfer.
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeMathTypes.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryWrite.h"

// The tree builder wraps the body in the root node "Base", typed with the registry name
// of the most derived class.
template <class Klass> void TransferObjectEntry(Klass& object, ProxyTransfer& transfer)
{
    transfer.OpenNode("Base", StoredRootType<Klass>::Get(object), &object, kNoTransferFlags);
    object.Transfer(transfer);
    transfer.CloseNode();
}

// Positional data has no root node: the body runs directly.
template <class Klass> void TransferObjectEntry(Klass& object, BinaryReadTransfer& transfer)
{
    object.Transfer(transfer);
}
template <class Klass> void TransferObjectEntry(Klass& object, SwappedBinaryReadTransfer& transfer)
{
    object.Transfer(transfer);
}
template <class Klass> void TransferObjectEntry(Klass& object, BinaryWriteTransfer& transfer)
{
    object.Transfer(transfer);
}

#define ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, Functor)                                                                 \
    void Klass::TransferFields(Functor& transfer) { TransferObjectEntry(*this, transfer); }                           \
    template void Klass::Transfer<Functor>(Functor & transfer);

#define IMPLEMENT_OBJECT_SERIALIZE(Klass)                                                                             \
    ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, ProxyTransfer)                                                                \
    ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, SafeBinaryRead)                                                               \
    ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, BinaryWriteTransfer)                                                          \
    ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, SwappedBinaryReadTransfer)                                                    \
    ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, BinaryReadTransfer)                                                           \
    ZORVA_OBJECT_SERIALIZE_ENTRY(Klass, PPtrRemapTransfer)
