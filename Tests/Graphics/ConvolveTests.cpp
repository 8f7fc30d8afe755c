#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Graphics/Convolve.h"
#include "Tests/Common/LogCapture.h"

namespace
{
using Bytes = std::vector<UInt8>;

Image Floats(SInt32 width, SInt32 height, const std::vector<float>& values)
{
    Image image(width, height, kTexFormatRGBAFloat);
    std::memcpy(image.GetImageData(), values.data(), values.size() * 4);
    return image;
}

std::vector<float> FloatsOf(const ImageReference& image)
{
    std::vector<float> out((size_t)image.GetWidth() * image.GetHeight() * 4);
    std::memcpy(out.data(), image.GetImageData(), out.size() * 4);
    return out;
}

Bytes BytesOf(const ImageReference& image)
{
    const size_t n = (size_t)image.GetWidth() * image.GetHeight() * GetBytesPerPixel(image.GetFormat());
    return Bytes(image.GetImageData(), image.GetImageData() + n);
}

// One value per pixel in every channel.
std::vector<float> Splat(const std::vector<float>& perPixel)
{
    std::vector<float> out;
    for (float v : perPixel)
        out.insert(out.end(), {v, v, v, v});
    return out;
}
} // namespace

TEST(ConvolutionKernel, NormalizeGaussianAndKaiser)
{
    ConvolutionKernel zero(4);
    zero.Normalize();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(zero.GetWeight(i), 0.0f);

    ConvolutionKernel gauss(4);
    gauss.SetGaussian(1.0f);
    // Taps at -1.5, -0.5, 0.5, 1.5: the ratio of outer to inner is exp(-1).
    EXPECT_FLOAT_EQ(gauss.GetWeight(0), gauss.GetWeight(3));
    EXPECT_FLOAT_EQ(gauss.GetWeight(1), gauss.GetWeight(2));
    EXPECT_NEAR(gauss.GetWeight(0) / gauss.GetWeight(1), std::exp(-1.0f), 1e-6);
    EXPECT_NEAR(gauss.GetWeight(0) + gauss.GetWeight(1) + gauss.GetWeight(2) + gauss.GetWeight(3), 1.0f, 1e-6);

    ConvolutionKernel kaiser(8);
    kaiser.SetKaiserSinc(4.0f, 0.5f);
    float sum = 0.0f;
    for (int i = 0; i < 8; i++)
    {
        sum += kaiser.GetWeight(i);
        EXPECT_FLOAT_EQ(kaiser.GetWeight(i), kaiser.GetWeight(7 - i));
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    EXPECT_GT(kaiser.GetWeight(3), kaiser.GetWeight(2));
    EXPECT_GT(kaiser.GetWeight(2), kaiser.GetWeight(1));

    LogCapture log;
    ConvolutionKernel odd(3);
    odd.SetGaussian(1.0f);
    odd.SetKaiserSinc(4.0f, 1.0f);
    EXPECT_EQ(log.Count("!(width & 1)"), 2u);
    EXPECT_EQ(odd.GetWeight(1), 0.0f);
}

TEST(Convolve, PowerCurve)
{
    Image image = Floats(2, 1, {0.5f, 0.25f, -0.3f, 2.0f, 1.0f, 0.0f, std::nanf(""), 0.9999f});
    ApplyPowerCurve(image, 1.0f);
    const std::vector<float> once = FloatsOf(image);
    EXPECT_FLOAT_EQ(once[0], 1024.0f / 2047.0f);
    EXPECT_FLOAT_EQ(once[1], 512.0f / 2047.0f);
    EXPECT_EQ(once[2], 0.0f);
    EXPECT_EQ(once[3], 1.0f);
    EXPECT_EQ(once[6], 0.0f);

    Image squared = Floats(1, 1, {0.5f, 0.25f, 0.0f, 1.0f});
    ApplyPowerCurve(squared, 2.0f);
    EXPECT_FLOAT_EQ(FloatsOf(squared)[0], std::pow(1024.0f / 2047.0f, 2.0f));
    EXPECT_FLOAT_EQ(FloatsOf(squared)[3], 1.0f);
}

TEST(Convolve, DownsampleWithKernel)
{
    ConvolutionKernel box(2);
    box.SetWeight(0, 0.5f);
    box.SetWeight(1, 0.5f);
    const Image source = Floats(4, 2, Splat({0, 2, 4, 6, 8, 10, 12, 14}));
    Image dest;
    DownsampleWithKernel(source, dest, box);
    ASSERT_EQ(dest.GetWidth(), 2);
    ASSERT_EQ(dest.GetHeight(), 1);
    EXPECT_EQ(FloatsOf(dest), Splat({5, 9}));

    // Four taps reach one pixel past each side: column -1 mirrors to 1, column 4 to 3, and
    // the single row mirrors onto itself.
    ConvolutionKernel wide(4);
    for (int i = 0; i < 4; i++)
        wide.SetWeight(i, 1.0f);
    const Image row = Floats(4, 1, Splat({1, 10, 100, 1000}));
    DownsampleWithKernel(row, dest, wide);
    ASSERT_EQ(dest.GetWidth(), 2);
    ASSERT_EQ(dest.GetHeight(), 1);
    // Horizontal: 10 + 1 + 10 + 100 and 10 + 100 + 1000 + 1000; vertical taps rows 1, 0, 0, 0.
    EXPECT_EQ(FloatsOf(dest), Splat({121 * 4, 2110 * 4}));
}

TEST(Convolve, ConvolveImage)
{
    // A 7x7 kernel on a 6x6 image touches nothing.
    Image small(6, 6, kTexFormatRGB24);
    for (int i = 0; i < 6 * 6 * 3; i++)
        small.GetImageData()[i] = (UInt8)(i * 13);
    const Bytes before = BytesOf(small);
    BlurImage(small);
    EXPECT_EQ(BytesOf(small), before);

    // A uniform picture stays uniform under the blur.
    Image grey(12, 10, kTexFormatRGBA32);
    grey.ClearImage(ColorRGBA32(90, 90, 90, 90));
    BlurImage(grey);
    EXPECT_EQ(BytesOf(grey), Bytes(12 * 10 * 4, 90));

    // 3x3 box on a 4x3 Alpha8 image: only the two middle pixels of the middle row change.
    Image alpha(4, 3, kTexFormatAlpha8);
    const Bytes values = {7, 0, 0, 7, 0, 90, 0, 7, 7, 0, 0, 7};
    std::memcpy(alpha.GetImageData(), values.data(), values.size());
    const int box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ConvolveImage(alpha, box, 3);
    EXPECT_EQ(BytesOf(alpha), (Bytes{7, 0, 0, 7, 0, 104 / 9, 111 / 9, 7, 7, 0, 0, 7}));

    // A kernel summing to 0 is applied undivided, its results clamped: a bright dot on dark
    // becomes full white, its neighbours black, not wrapped values.
    Image dot(5, 5, kTexFormatAlpha8);
    dot.ClearImage(ColorRGBA32(0, 0, 0, 50));
    dot.GetRowPtr(2)[2] = 200;
    const int laplace[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
    ConvolveImage(dot, laplace, 3);
    EXPECT_EQ(dot.GetRowPtr(2)[2], 255);
    EXPECT_EQ(dot.GetRowPtr(2)[1], 0);
    EXPECT_EQ(dot.GetRowPtr(1)[1], 0); // a flat area has no edge
    EXPECT_EQ(dot.GetRowPtr(0)[2], 50);

    // Other formats are left alone.
    Image argb(5, 5, kTexFormatARGB32);
    argb.ClearImage(ColorRGBA32(1, 2, 3, 4));
    argb.GetRowPtr(2)[8] = 200;
    const Bytes argbBefore = BytesOf(argb);
    ConvolveImage(argb, box, 3);
    EXPECT_EQ(BytesOf(argb), argbBefore);
}
