/*
 * Builds one-dimensional filter weights and applies filters to images on the CPU. A
 * ConvolutionKernel is sized first, filled by SetKaiserSinc or SetGaussian, which both end in
 * Normalize, and then passed to DownsampleWithKernel, which uses it once along x and once along y.
 * ApplyPowerCurve works on the same float RGBA format and keeps a lookup table between calls.
 * ConvolveImage stands apart: it takes a square integer kernel and changes byte images in place.
 */
#include "Runtime/Graphics/Convolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x)
{
    // Each term is the previous one times (half / k) squared, so no factorial is needed. For x = 2
    // the sum runs 1 + 1 + 0.25 + 0.028 and on to about 2.28.
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k < 500; k++)
    {
        term *= (half / k) * (half / k);
        sum += term;
        if (term * term < 1e-16 * sum)
            break;
    }
    return sum;
}

// Zero counts as even: the callers then loop over no taps, and Normalize returns on a sum of 0.
bool RequireEvenSize(SInt32 width)
{
    if (width & 1)
    {
        ReportAssertion("!(width & 1)", "Runtime/Graphics/Convolve", __LINE__);
        return false;
    }
    return true;
}

// A negative index reflects about pixel 0, and one past the end about the outer edge of the last
// pixel: with size 8, -1 becomes 1 and 8 becomes 7. It loops because a reflection can overshoot
// the other end: with size 2, -3 becomes 3 and then 0. The size must be at least 1, or the loop
// would not end.
SInt32 Mirror(SInt32 c, SInt32 size)
{
    while (c < 0 || c >= size)
        c = c < 0 ? -c : 2 * size - c - 1;
    return c;
}

inline int RoundHalfAway(float v)
{
    return v >= 0.0f ? (int)(v + 0.5f) : -(int)(0.5f - v);
}

// Row-major weights that sum to 1068, which ConvolveImage works out as the divisor.
const int kBlurKernel[49] = {
    0, 0,  0,   5,   0,   0,  0, //
    0, 5,  18,  32,  18,  5,  0, //
    0, 18, 64,  100, 64,  18, 0, //
    5, 32, 100, 100, 100, 32, 5, //
    0, 18, 64,  100, 64,  18, 0, //
    0, 5,  18,  32,  18,  5,  0, //
    0, 0,  0,   5,   0,   0,  0,
};
} // namespace

void ConvolutionKernel::Normalize()
{
    float sum = 0.0f;
    for (float w : m_Weights)
        sum += w;
    if (sum == 0.0f)
        return;
    for (float& w : m_Weights)
        w /= sum;
}

void ConvolutionKernel::SetKaiserSinc(float alpha, float scale)
{
    const SInt32 width = GetSize();
    if (!RequireEvenSize(width))
        return;
    const double pi = 3.14159265358979323846;
    const double i0Alpha = BesselI0(alpha);
    for (SInt32 i = 0; i < width; i++)
    {
        // Taps lie half a step either side of the centre: with 8 taps and a scale of 0.5, taps 3
        // and 4 fall at -0.25 and 0.25.
        const double x = (i - width / 2 + 0.5) * scale;
        const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double t = x / (width / 2);
        // A scale above 1 can push t past 1, where the root would be NaN without the limit at 0.
        const double window = BesselI0(alpha * std::sqrt(std::max(0.0, 1.0 - t * t))) / i0Alpha;
        m_Weights[i] = (float)(sinc * window);
    }
    Normalize();
}

void ConvolutionKernel::SetGaussian(float sigma)
{
    const SInt32 width = GetSize();
    if (!RequireEvenSize(width))
        return;
    for (SInt32 i = 0; i < width; i++)
    {
        const float x = (float)(i - width / 2) + 0.5f;
        // The factor outside the exponential is equal for every tap, so Normalize cancels it.
        m_Weights[i] = std::exp(-x * x / (2.0f * sigma * sigma)) / (sigma * 2.5066283f);
    }
    Normalize();
}

void ApplyPowerCurve(const ImageReference& image, float power)
{
    if (image.GetImageData() == nullptr || image.GetFormat() != kTexFormatRGBAFloat)
        return;
    // The table is shared by all calls without a lock, so calls must not overlap. The built flag
    // is needed because a first power of 0 would match the initial tablePower.
    static float table[2048];
    static float tablePower = 0.0f;
    static bool built = false;
    if (!built || tablePower != power)
    {
        for (int i = 0; i < 2048; i++)
            table[i] = std::pow((float)i / 2047.0f, power);
        tablePower = power;
        built = true;
    }
    for (SInt32 y = 0; y < image.GetHeight(); y++)
    {
        UInt8* row = image.GetRowPtr(y);
        for (SInt32 i = 0; i < image.GetWidth() * 4; i++)
        {
            float v;
            std::memcpy(&v, row + 4 * (size_t)i, 4);
            // A NaN reads as 0.
            const float scaled = v * 2047.0f;
            // The limits are tested as floats, since converting an out-of-range float to int is
            // undefined. Values above 1 read the last entry, which is 1; 0.5 scales to 1023.5 and
            // reads entry 1024.
            const int index = scaled >= 0.0f ? (scaled >= 2047.0f ? 2047 : RoundHalfAway(scaled)) : 0;
            std::memcpy(row + 4 * (size_t)i, &table[std::min(index, 2047)], 4);
        }
    }
}

void DownsampleWithKernel(const ImageReference& source, Image& dest, const ConvolutionKernel& kernel)
{
    if (source.GetImageData() == nullptr || source.GetFormat() != kTexFormatRGBAFloat)
        return;
    const SInt32 width = source.GetWidth(), height = source.GetHeight();
    const SInt32 halfWidth = std::max(width / 2, 1), halfHeight = std::max(height / 2, 1);
    // With 8 taps the offset is 3, so output column j reads columns 2j - 3 to 2j + 4, centred
    // between 2j and 2j + 1.
    const SInt32 taps = kernel.GetSize(), offset = taps / 2 - 1;
    auto at = [](const ImageReference& image, SInt32 x, SInt32 y, int c) {
        float v;
        std::memcpy(&v, image.GetRowPtr(y) + ((size_t)x * 4 + c) * 4, 4);
        return v;
    };
    auto put = [](const ImageReference& image, SInt32 x, SInt32 y, int c, float v) {
        std::memcpy(image.GetRowPtr(y) + ((size_t)x * 4 + c) * 4, &v, 4);
    };

    // The result is built apart from dest, so dest may own the source pixels, and a failed
    // allocation leaves it untouched.
    Image temp(halfWidth, height, kTexFormatRGBAFloat);
    Image result(halfWidth, halfHeight, kTexFormatRGBAFloat);
    if (!temp.IsValid() || !result.IsValid())
        return;
    // After this pass temp is half as wide but still full height, because the column pass reads
    // from all the rows.
    for (SInt32 y = 0; y < height; y++)
        for (SInt32 j = 0; j < halfWidth; j++)
            for (int c = 0; c < 4; c++)
            {
                float sum = 0.0f;
                for (SInt32 k = 0; k < taps; k++)
                    sum += kernel.GetWeight(k) * at(source, Mirror(2 * j + k - offset, width), y, c);
                put(temp, j, y, c, sum);
            }
    for (SInt32 j = 0; j < halfHeight; j++)
        for (SInt32 x = 0; x < halfWidth; x++)
            for (int c = 0; c < 4; c++)
            {
                float sum = 0.0f;
                for (SInt32 k = 0; k < taps; k++)
                    sum += kernel.GetWeight(k) * at(temp, x, Mirror(2 * j + k - offset, height), c);
                put(result, x, j, c, sum);
            }
    dest = std::move(result);
}

void ConvolveImage(const ImageReference& image, const int* values, int n)
{
    int channels = 0;
    switch (image.GetFormat())
    {
    case kTexFormatRGBA32: channels = 4; break;
    case kTexFormatRGB24: channels = 3; break;
    case kTexFormatAlpha8: channels = 1; break;
    default: return;
    }
    if (image.GetImageData() == nullptr || values == nullptr || n <= 0)
        return;
    SInt64 divisor = 0;
    for (int i = 0; i < n * n; i++)
        divisor += values[i];
    // A kernel that sums to 0 (an edge detector) is applied undivided.
    if (divisor == 0)
        divisor = 1;
    // The output overwrites pixels that later sums still need, so the sums read from a copy.
    Image source;
    source.SetImage(image);
    if (!source.IsValid())
        return;
    const SInt32 h = n / 2;
    // An image smaller than the kernel in either direction makes one of these ranges empty and
    // stays unchanged.
    for (SInt32 r = h; r < image.GetHeight() - h; r++)
    {
        UInt8* out = image.GetRowPtr(r);
        for (SInt32 c = h; c < image.GetWidth() - h; c++)
            for (int ch = 0; ch < channels; ch++)
            {
                SInt64 sum = 0;
                for (int kr = 0; kr < n; kr++)
                {
                    const UInt8* row = source.GetRowPtr(r - h + kr);
                    for (int kc = 0; kc < n; kc++)
                        sum += (SInt64)values[kr * n + kc] * row[(size_t)(c - h + kc) * channels + ch];
                }
                out[(size_t)c * channels + ch] = (UInt8)std::clamp<SInt64>(sum / divisor, 0, 255);
            }
    }
}

void BlurImage(const ImageReference& image)
{
    ConvolveImage(image, kBlurKernel, 7);
}
