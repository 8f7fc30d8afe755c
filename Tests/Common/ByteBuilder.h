#pragma once
// Serialized bytes assembled by hand, as an independent check of readers: values in the
// machine's byte order, or swapped (the other order, as a file from a machine of the other
// endianness holds them).
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class ByteBuilder
{
public:
    explicit ByteBuilder(bool swapped = false) : m_Swapped(swapped) {}

    ByteBuilder& U8(UInt8 v)
    {
        bytes.push_back(v);
        return *this;
    }
    ByteBuilder& U16(UInt16 v) { return Value(v); }
    ByteBuilder& U32(UInt32 v) { return Value(v); }
    ByteBuilder& S32(SInt32 v) { return Value(v); }
    ByteBuilder& F32(float v) { return Value(v); }
    ByteBuilder& F64(double v) { return Value(v); }
    // Bytes as they stand, never swapped.
    ByteBuilder& Raw(std::initializer_list<UInt8> raw)
    {
        bytes.insert(bytes.end(), raw);
        return *this;
    }
    // A string as the positional form stores it: a 32-bit count, then the bytes unterminated.
    ByteBuilder& String(const std::string& s)
    {
        S32((SInt32)s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A zero-terminated string (the form of names in type trees).
    ByteBuilder& CString(const std::string& s)
    {
        bytes.insert(bytes.end(), s.c_str(), s.c_str() + s.size() + 1);
        return *this;
    }

    std::vector<UInt8> bytes;

private:
    template <class T> ByteBuilder& Value(T v)
    {
        UInt8 b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (m_Swapped)
            for (size_t i = 0; i < sizeof(T) / 2; i++)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        bytes.insert(bytes.end(), b, b + sizeof(T));
        return *this;
    }

    bool m_Swapped;
};
