#pragma once
// The pixel layouts every texture, image record and upload names with one small integer,
// the kinds of texture, and the CPU decoder of the S3TC block formats for places that need
// plain pixels from compressed data (pixel reads, power-of-two copies, uploads to GL
// without S3TC).
#include "Runtime/Utilities/BasicTypes.h"

// Stored in data files and image records as a plain integer: functions take `int` so that
// an out-of-range value from a file is answered, not undefined.
enum TextureFormat
{
    kTexFormatNone = 0,
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    // Four 32-bit float channels; GL has no upload format for it.
    kTexFormatRGBAFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatAlpha16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
};

enum TextureDimension
{
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDimRect = 5,
    kTexDimAny = 6,
};

// 0 for no format, the compressed formats and anything out of range.
SInt32 GetBytesPerPixel(int format);
bool IsValidTextureFormat(int format);
inline bool IsCompressedDXTTextureFormat(int format)
{
    return format >= kTexFormatDXT1 && format <= kTexFormatDXT5;
}
// Bytes of one 4x4 block: 8 for DXT1, 16 for DXT3 and DXT5, 0 otherwise.
SInt32 GetDXTBlockBytes(int format);
SInt32 GetRowBytesFromWidthAndFormat(SInt32 width, int format);

// Decodes ((width + 3) / 4) x ((height + 3) / 4) tightly packed DXT1, DXT3 or DXT5 blocks,
// read row by row, into RGBA32 pixels (bytes R, G, B, A). Block (bx, by) lands at pixel
// (4 bx, 4 by) of a destination whose rows are `destWidth` pixels apart; the destination
// must hold 4 x ((height + 3) / 4) rows of at least 4 x ((width + 3) / 4) pixels, so
// callers round sizes up to multiples of 4. `destHeight` is not used. Another format, or a
// width or height below 1, writes nothing. The source must hold every block.
void DecompressDXTImage(int format, SInt32 width, SInt32 height, const UInt8* sourceBlocks, SInt32 destWidth,
                        SInt32 destHeight, UInt8* destRGBA32);
