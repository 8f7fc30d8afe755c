#pragma once
// A bit stream's written bits as text ("0110..."), first bit first: golden bit layouts
// read as the layouts are written down.
#include <string>

#include "External/NetworkKit/BitStream.h"

inline std::string BitString(const BitStream& stream, UInt32 from = 0)
{
    std::string bits;
    for (UInt32 i = from; i < stream.GetNumberOfBitsUsed(); i++)
        bits += ((stream.GetData()[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
    return bits;
}

// Drops the spaces a golden layout is written with.
inline std::string Bits(const std::string& spaced)
{
    std::string bits;
    for (char c : spaced)
        if (c == '0' || c == '1')
            bits += c;
    return bits;
}
