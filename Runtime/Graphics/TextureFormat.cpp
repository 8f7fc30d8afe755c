/*
 * Answers size and validity questions about pixel and DXT block formats given as plain integers,
 * with 0 or false for values outside the known range.
 */
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
const SInt32 kBytesPerPixel[16] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 0, 0, 0};
} // namespace

SInt32 GetBytesPerPixel(int format)
{
    // Keeps the index inside the 16-entry table.
    if (format < 0 || format >= 16)
        return 0;
    return kBytesPerPixel[format];
}

bool IsValidTextureFormat(int format)
{
    return format >= kTexFormatAlpha8 && format <= kTexFormatDXT5;
}

SInt32 GetDXTBlockBytes(int format)
{
    if (format == kTexFormatDXT1)
        return 8;
    if (format == kTexFormatDXT3 || format == kTexFormatDXT5)
        return 16;
    return 0;
}

SInt32 GetRowBytesFromWidthAndFormat(SInt32 width, int format)
{
    return width * GetBytesPerPixel(format);
}
