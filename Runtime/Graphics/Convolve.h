#pragma once
// Image filtering of the graphics layer: float convolution kernels (Kaiser-windowed sinc
// and Gaussian), a power curve, a kernel-driven 2:1 reduction of float images and an
// integer-kernel convolution (and blur) of byte images.
#include <vector>

#include "Runtime/Graphics/Image.h"

class ConvolutionKernel
{
public:
    explicit ConvolutionKernel(SInt32 size = 0) : m_Weights(size > 0 ? size : 0, 0.0f) {}

    SInt32 GetSize() const { return (SInt32)m_Weights.size(); }
    float GetWeight(SInt32 i) const { return m_Weights[i]; }
    void SetWeight(SInt32 i, float weight) { m_Weights[i] = weight; }

    // Divides every weight by their sum; an all-zero sum leaves them as they are.
    void Normalize();
    // Windowed sinc over an even number of taps, centred between the middle two; an odd
    // size is a caller's mistake, asserted, and leaves the weights unchanged.
    void SetKaiserSinc(float alpha, float scale);
    void SetGaussian(float sigma);

private:
    std::vector<float> m_Weights;
};

// Raises every channel of a float RGBA image (format 6) to `power`, through a 2048-entry
// table kept until another power is asked for.
void ApplyPowerCurve(const ImageReference& image, float power);
// Halves a float RGBA image (each side at least 1) with the kernel, first along rows, then
// along columns; taps outside the image mirror back in. `dest` becomes the result.
void DownsampleWithKernel(const ImageReference& source, Image& dest, const ConvolutionKernel& kernel);
// Convolves an RGBA32, RGB24 or Alpha8 image with an n x n integer kernel (row-major),
// divided by the kernel's sum (1 when the sum is 0) and clamped to 0..255. The outermost
// n / 2 rows and columns keep their values; other formats are left unchanged.
void ConvolveImage(const ImageReference& image, const int* values, int n);
// ConvolveImage with the built-in 7x7 blur kernel.
void BlurImage(const ImageReference& image);
