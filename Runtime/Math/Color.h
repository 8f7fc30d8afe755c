/*
 * Holds colours as four floats for arithmetic and as four bytes for compact storage, with
 * conversions between them. Float arithmetic does not clamp, so channels may leave the range 0 to
 * 1 until the conversion to bytes limits them. Going from bytes to floats and back restores the
 * same bytes.
 */
#pragma once
// Float and packed byte colours.
#include "Runtime/Utilities/BasicTypes.h"

struct ColorRGBA
{
    // The order matters: pointer and index access step through the channels from r.
    float r, g, b, a;

    // The default colour has alpha 0, whereas the constructor below defaults alpha to 1 when given
    // three channels.
    constexpr ColorRGBA() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBA(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }
    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }
    // The index must be 0 to 3; it is not checked.
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }

    ColorRGBA& operator+=(const ColorRGBA& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    ColorRGBA& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }
    // Exact comparison without tolerance; a colour holding NaN is unequal even to itself.
    bool operator==(const ColorRGBA& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA& c) const { return !(*this == c); }
};

inline ColorRGBA operator+(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBA operator-(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
inline ColorRGBA operator*(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
inline ColorRGBA operator*(const ColorRGBA& c, float s) { return ColorRGBA(c.r * s, c.g * s, c.b * s, c.a * s); }
inline ColorRGBA operator*(float s, const ColorRGBA& c) { return ColorRGBA(c.r * s, c.g * s, c.b * s, c.a * s); }
inline ColorRGBA Lerp(const ColorRGBA& x, const ColorRGBA& y, float t)
{
    // t is not clamped, so values outside 0 to 1 extrapolate. A channel going from 0.2 to 0.6 at t
    // = 0.25 gives 0.3.
    return ColorRGBA(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t);
}

// Converts one float channel to a byte: clamped to [0, 1], times 255, plus 0.5, truncated.
// NaN becomes 0.
inline UInt8 NormalizedToByte(float v)
{
    // NaN fails the first comparison and takes the 0 branch, so the cast below only sees values
    // from 0.5 to 255.5.
    float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    // Adding 0.5 makes the truncation round to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
    // 255.5, cut to 255.
    return (UInt8)(c * 255.0f + 0.5f);
}

// Bytes r, g, b, a in this order; as a 32-bit little-endian value r is the lowest byte.
struct ColorRGBA32
{
    UInt8 r, g, b, a;

    constexpr ColorRGBA32() : r(0), g(0), b(0), a(0) {}
    constexpr ColorRGBA32(UInt8 inR, UInt8 inG, UInt8 inB, UInt8 inA) : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBA32(const ColorRGBA& c)
        : r(NormalizedToByte(c.r)), g(NormalizedToByte(c.g)), b(NormalizedToByte(c.b)), a(NormalizedToByte(c.a))
    {
    }
    // The explicit constructor does the conversion, then the ordinary byte copy assigns it, so
    // this does not call itself.
    ColorRGBA32& operator=(const ColorRGBA& c) { *this = ColorRGBA32(c); return *this; }

    void Set(UInt8 inR, UInt8 inG, UInt8 inB, UInt8 inA) { r = inR; g = inG; b = inB; a = inA; }
    // The packed value: r | g << 8 | b << 16 | a << 24, independent of the machine's byte order.
    UInt32 GetUInt32() const { return (UInt32)r | ((UInt32)g << 8) | ((UInt32)b << 16) | ((UInt32)a << 24); }
    // Inverse of GetUInt32; each cast keeps the low 8 bits. 0xFF804020 gives r 0x20, g 0x40, b
    // 0x80 and a 0xFF.
    void SetUInt32(UInt32 v) { r = (UInt8)v; g = (UInt8)(v >> 8); b = (UInt8)(v >> 16); a = (UInt8)(v >> 24); }
    ColorRGBA ToColorRGBA() const { return ColorRGBA(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
    UInt8& operator[](int i) { return (&r)[i]; }
    const UInt8& operator[](int i) const { return (&r)[i]; }
    bool operator==(const ColorRGBA32& c) const { return GetUInt32() == c.GetUInt32(); }
    bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }
};

// Padding would break the index operators, which treat the channels as an array.
static_assert(sizeof(ColorRGBA) == 16, "ColorRGBA is four packed floats");
static_assert(sizeof(ColorRGBA32) == 4, "ColorRGBA32 is four bytes");
