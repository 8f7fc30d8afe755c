/*
 * Computes the pixels of small procedural textures on the CPU and writes them into memory the
 * caller supplies. A table pairs each 2-D texture's size, format and sampler settings with a texel
 * function, and FillBuiltinImage runs such a function over an image made to that size and format.
 * The normalisation cube faces and the light falloff volume have their own fill functions, because
 * their texels also depend on a face or slice index. Nothing is kept between calls.
 */
#include "Runtime/Graphics/BuiltinTextureData.h"

#include <cmath>
#include <cstring>

namespace
{
// Adds a half before truncating, which rounds to nearest; v must lie in 0..255, since the cast
// does no clamping.
inline UInt8 RoundToByte(float v)
{
    return (UInt8)(int)(v + 0.5f);
}

void Set4(UInt8* t, UInt8 r, UInt8 g, UInt8 b, UInt8 a)
{
    t[0] = r, t[1] = g, t[2] = b, t[3] = a;
}

// Raises x / 127 to an exponent that grows with the row, from 0.5 at y = 0 to 64.5 at y = 63. The
// divisors are the last column and row of the 128x64 table entry, so they must change together
// with that size.
void SpecularFalloff(UInt8* t, SInt32 x, SInt32 y, SInt32, SInt32)
{
    const float p = (float)x / 127.0f;
    const float e = (((float)y / 63.0f) * 128.0f + 1.0f) / 2.0f;
    t[0] = RoundToByte(255.0f * std::pow(p, e));
}
void Bump(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    Set4(t, 127, 127, 255, 0);
}
void White(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    Set4(t, 255, 255, 255, 255);
}
void Black(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    Set4(t, 0, 0, 0, 0);
}
void Red(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    Set4(t, 255, 0, 0, 0);
}
void Gray(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    Set4(t, 127, 127, 127, 127);
}
void GreyscaleRamp(UInt8* t, SInt32 x, SInt32, SInt32, SInt32)
{
    Set4(t, (UInt8)x, (UInt8)x, (UInt8)x, (UInt8)x);
}
// Splits x into two five-bit parts: x = 100 gives red 4 and green 3, and x = 1023 gives 31 and 31.
void RainbowRG(UInt8* t, SInt32 x, SInt32, SInt32, SInt32)
{
    Set4(t, (UInt8)(x % 32), (UInt8)(x / 32), 0, 0);
}
void RainbowBA(UInt8* t, SInt32 x, SInt32, SInt32, SInt32)
{
    Set4(t, 0, 0, (UInt8)(x % 32), (UInt8)(x / 32));
}
// A tent along x: 255 at x = 32, 64 at x = 8 and 0 at x = 0. The peak sits on a texel, so the last
// column, 63, still holds 8.
void Attenuation0(UInt8* t, SInt32 x, SInt32, SInt32, SInt32)
{
    float v = 1.0f - std::fabs((float)(x - 32)) / 32.0f;
    const float root = std::sqrt(v);
    v = root * root;
    t[0] = RoundToByte(255.0f * v);
}
// Falls with the squared distance from texel (32, 32): x = 48, y = 32 gives d = 0.25 and a value
// of 191. The corners, where d exceeds 1, are cut to 0.
void Attenuation1(UInt8* t, SInt32 x, SInt32 y, SInt32, SInt32)
{
    const float dx = (float)(x - 32) / 32.0f, dy = (float)(y - 32) / 32.0f;
    const float d = dx * dx + dy * dy;
    t[0] = d <= 1.0f ? RoundToByte(255.0f * (1.0f - d)) : 0;
}
// Inverts a rising ramp: x = 1 gives 251 and x = 63 gives 0. Column 0 is forced to 0, where the
// inversion alone would give 255.
void LightRamp0(UInt8* t, SInt32 x, SInt32, SInt32, SInt32)
{
    t[0] = x == 0 ? 0 : (UInt8)~(UInt8)(int)((float)x / 63.0f * 255.0f);
}
void LightRamp1(UInt8* t, SInt32 x, SInt32, SInt32, SInt32)
{
    t[0] = x == 0 ? 0 : 255;
}
void DefaultGrey(UInt8* t, SInt32, SInt32, SInt32, SInt32)
{
    Set4(t, 128, 128, 128, 128);
}

// The order must match the index constants in the header, where attenuation 0 is 9. Functions that
// write one byte go with Alpha8 and those that use Set4 with RGBA32; Set4 on Alpha8 would write
// past the texel.
const BuiltinTexture2DInfo kTextures[] = {
    {"_SpecFalloff", nullptr, 128, 64, kTexFormatAlpha8, SpecularFalloff, kBuiltinWrapClamp, false},
    {"bump", nullptr, 4, 4, kTexFormatRGBA32, Bump, kBuiltinWrapRepeat, false},
    {"white", nullptr, 4, 4, kTexFormatRGBA32, White, kBuiltinWrapRepeat, false},
    {"black", nullptr, 4, 4, kTexFormatRGBA32, Black, kBuiltinWrapRepeat, false},
    {"red", nullptr, 4, 4, kTexFormatRGBA32, Red, kBuiltinWrapRepeat, false},
    {"gray", "grey", 4, 4, kTexFormatRGBA32, Gray, kBuiltinWrapRepeat, false},
    {"greyscaleRamp", "grayscaleRamp", 256, 2, kTexFormatRGBA32, GreyscaleRamp, kBuiltinWrapClamp, false},
    {"RainbowRG", nullptr, 1024, 1, kTexFormatRGBA32, RainbowRG, kBuiltinWrapRepeat, true},
    {"RainbowBA", nullptr, 1024, 1, kTexFormatRGBA32, RainbowBA, kBuiltinWrapRepeat, true},
    {nullptr, nullptr, 64, 16, kTexFormatAlpha8, Attenuation0, kBuiltinWrapClamp, false},
    {"_2DFalloff", nullptr, 64, 64, kTexFormatAlpha8, Attenuation1, kBuiltinWrapClamp, false},
    {nullptr, nullptr, 64, 8, kTexFormatAlpha8, LightRamp0, kBuiltinWrapClamp, false},
    {nullptr, nullptr, 64, 8, kTexFormatAlpha8, LightRamp1, kBuiltinWrapClamp, false},
    {nullptr, nullptr, 16, 16, kTexFormatRGBA32, DefaultGrey, kBuiltinWrapRepeat, false},
};

// Maps -0.5..0.5 to 0..255, so the caller passes components already halved; 0 becomes 128.
inline UInt8 Encode(float component)
{
    return (UInt8)(int)((component + 0.5f) * 255.0f + 0.5f);
}
} // namespace

void FillBuiltinImage(const ImageReference& image, BuiltinTexelFunction fill)
{
    if (image.GetImageData() == nullptr || fill == nullptr)
        return;
    const SInt32 bpp = GetBytesPerPixel(image.GetFormat());
    for (SInt32 y = 0; y < image.GetHeight(); y++)
    {
        UInt8* row = image.GetRowPtr(y);
        for (SInt32 x = 0; x < image.GetWidth(); x++)
            fill(row + (size_t)x * bpp, x, y, image.GetWidth(), image.GetHeight());
    }
}

const BuiltinTexture2DInfo* GetBuiltinTexture2DInfos(int& count)
{
    count = (int)(sizeof(kTextures) / sizeof(kTextures[0]));
    return kTextures;
}

void FillNormalizationCubeFace(const ImageReference& face, int faceIndex)
{
    if (face.GetImageData() == nullptr || face.GetFormat() != kTexFormatRGB24 || faceIndex < 0 || faceIndex > 5)
        return;
    for (SInt32 r = 0; r < face.GetHeight(); r++)
    {
        UInt8* row = face.GetRowPtr(r);
        for (SInt32 c = 0; c < face.GetWidth(); c++)
        {
            // There is no half-texel offset: column 0 gives s = -1 and column 128 gives exactly 0,
            // while column 255 stops at about 0.992.
            const float s = -1.0f + (float)c / 128.0f, t = -1.0f + (float)r / 128.0f;
            // Combines the factor 0.5 with the division by the length of (s, t, 1), so k * s, k *
            // t and k are the halved unit vector.
            const float k = 0.5f / std::sqrt(s * s + t * t + 1.0f);
            const UInt8 S = Encode(k * s), T = Encode(k * t), Z = Encode(k);
            UInt8 rgb[3];
            // 255 minus an encoded value encodes the negated component to within one step: 0
            // encodes to 128, and its complement is 127.
            switch (faceIndex)
            {
            case 0: rgb[0] = Z, rgb[1] = 255 - T, rgb[2] = 255 - S; break;
            case 1: rgb[0] = 255 - Z, rgb[1] = 255 - T, rgb[2] = S; break;
            case 2: rgb[0] = S, rgb[1] = Z, rgb[2] = T; break;
            case 3: rgb[0] = S, rgb[1] = 255 - Z, rgb[2] = 255 - T; break;
            case 4: rgb[0] = S, rgb[1] = 255 - T, rgb[2] = Z; break;
            default: rgb[0] = 255 - S, rgb[1] = 255 - T, rgb[2] = 255 - Z; break;
            }
            std::memcpy(row + 3 * (size_t)c, rgb, 3);
        }
    }
}

void FillLightFalloffSlice(UInt8* slice, SInt32 size, SInt32 z, bool sixteenBit)
{
    if (slice == nullptr || size < 1 || z < 0 || z >= size)
        return;
    // The divisor is one more than half the size, which keeps texel centres inside -1..1: at size
    // 32, x = 0 maps to -15.5 / 17, about -0.91.
    const float half = (float)size / 2.0f, scale = half + 1.0f;
    const float maxValue = sixteenBit ? 65535.0f : 255.0f;
    const SInt32 last = (size & ~1) - 1;
    const float w = ((float)z + 0.5f - half) / scale;
    for (SInt32 y = 0; y < size; y++)
        for (SInt32 x = 0; x < size; x++)
        {
            const float u = ((float)x + 0.5f - half) / scale, v = ((float)y + 0.5f - half) / scale;
            const float d = u * u + v * v + w * w;
            const float a = 1.0f / (25.0f * d + 1.0f);
            float value;
            const bool edge = x == 0 || y == 0 || z == 0 || x == last || y == last || z == last;
            // The plain falloff holds below d = 0.64, then a linear fade takes it to 0 at d = 1.
            // At d = 0.82 the fade is 0.5 and the 8-bit result is 6. Border texels in the fade
            // zone become 0.
            if (d < 0.64f)
                value = a * maxValue;
            else if (d > 1.0f || edge)
                value = 0.0f;
            else
                value = (1.0f - (d - 0.64f) / 0.36f) * a * maxValue;
            const int rounded = (int)(value + 0.5f);
            if (sixteenBit)
            {
                const UInt16 v16 = (UInt16)rounded;
                std::memcpy(slice + 2 * ((size_t)y * size + x), &v16, 2);
            }
            else
                slice[(size_t)y * size + x] = (UInt8)rounded;
        }
}
