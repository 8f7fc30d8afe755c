#pragma once
// Four-byte integers stored least significant byte first, whatever the machine's own order.
#include "Runtime/Utilities/BasicTypes.h"

inline UInt32 ReadLittleEndian32(const UInt8* p)
{
    return (UInt32)p[0] | ((UInt32)p[1] << 8) | ((UInt32)p[2] << 16) | ((UInt32)p[3] << 24);
}

inline void WriteLittleEndian32(UInt8* p, UInt32 value)
{
    p[0] = (UInt8)value;
    p[1] = (UInt8)(value >> 8);
    p[2] = (UInt8)(value >> 16);
    p[3] = (UInt8)(value >> 24);
}
