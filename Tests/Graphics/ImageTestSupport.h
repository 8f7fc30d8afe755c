#pragma once
// What the image tests share: the bytes of one pixel of an image record.
#include <vector>

#include "Runtime/Graphics/Image.h"

namespace imagetest
{
inline std::vector<UInt8> PixelBytes(const ImageReference& image, SInt32 x, SInt32 y)
{
    const SInt32 bpp = GetBytesPerPixel(image.GetFormat());
    const UInt8* p = image.GetRowPtr(y) + (size_t)x * bpp;
    return std::vector<UInt8>(p, p + bpp);
}
} // namespace imagetest
