#pragma once
// How each TextureFormat reaches GL: its internal format, pixel format and pixel type, the
// plainer format it is converted to where GL lacks packed pixel layouts, and the number of
// top mip levels a 2-D upload skips for a master texture limit.
#include "Runtime/Utilities/BasicTypes.h"

struct GLTextureFormat
{
    unsigned int internalFormat = 0;
    unsigned int pixelFormat = 0;   // 0 for the compressed formats
    unsigned int pixelType = 0;
};

// The GL triple of a format; all zero for format 6 and anything out of range.
GLTextureFormat GetGLTextureFormat(int format);
// The format to convert to when packed pixel formats are missing (itself for the formats GL
// 1.1 takes as they are, and for the compressed ones); 0 when there is none.
int GetUploadFallbackFormat(int format);
// Bytes of one compressed level: ((w + 3) / 4) x ((h + 3) / 4) blocks; 0 for other formats.
SInt64 GetCompressedLevelSize(int width, int height, int format);
// Top levels a 2-D upload of a width x height texture with mipCount levels skips.
int GetUploadMipSkip(int width, int height, int format, int mipCount, int masterTextureLimit, bool s3tcSupported);
