#pragma once
// Small value types that exist for their serialized form: a 128-bit identifier and the
// 32-bit mask of culling and layer masks. Their bodies are templates over the functor.
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Utilities/BasicTypes.h"

// "GUID" { "data[0]" ... "data[3]" "UInt32" }.
struct GUID
{
    DECLARE_SERIALIZE(GUID)
    UInt32 data[4] = {0, 0, 0, 0};

    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }
    bool operator==(const GUID& other) const
    {
        return data[0] == other.data[0] && data[1] == other.data[1] && data[2] == other.data[2] &&
               data[3] == other.data[3];
    }
    bool operator!=(const GUID& other) const { return !(*this == other); }
    bool operator<(const GUID& other) const
    {
        for (int i = 0; i < 4; i++)
            if (data[i] != other.data[i])
                return data[i] < other.data[i];
        return false;
    }
};

template <class TransferFunction> void GUID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(data[0], "data[0]");
    transfer.Transfer(data[1], "data[1]");
    transfer.Transfer(data[2], "data[2]");
    transfer.Transfer(data[3], "data[3]");
}

// "BitField", version 2 { m_Bits "UInt32" [1] }. Version-1 masks had one bit (0x20) for
// what are now bits 16-31: reading such data by name widens it.
struct BitField
{
    DECLARE_SERIALIZE(BitField)
    UInt32 m_Bits = 0;

    BitField() = default;
    explicit BitField(UInt32 bits) : m_Bits(bits) {}
    operator UInt32() const { return m_Bits; }
    bool operator==(const BitField& other) const { return m_Bits == other.m_Bits; }
};

template <class TransferFunction> void BitField::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_Bits, "m_Bits", 1);
    if (transfer.IsOldVersion(1) && (m_Bits & 0x20) != 0)
        m_Bits |= 0xFFFF0000u;
}
