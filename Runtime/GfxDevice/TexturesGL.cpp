/*
 * Moves texture levels from CPU memory into OpenGL, sets how textures are filtered and wrapped,
 * and reads framebuffer pixels back. A format number is looked up in one table for its GL formats.
 * For 2-D and cube textures a plan then decides whether the stored bytes can go as they are or
 * must first be decoded or converted in a scratch buffer. The uploads walk a source block in which
 * mip levels follow one another, so the step between levels is measured in the source format even
 * when GL gets another one. GL edits whatever texture is bound, so the bind comes before the calls
 * that change a texture.
 */
#include "Runtime/GfxDevice/TexturesGL.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kTexturesGLSource = "Runtime/GfxDevice/opengl/TexturesGL";

// One row per format number: what GL is told about the format, and which format its pixels become
// when packed pixel layouts are missing.
struct FormatRow
{
    GLTextureFormat gl;
    // A format that needs no conversion names itself here, which PlanUpload recognises by
    // comparing the two numbers.
    int fallback;
};

// Indexed directly by the format number, so rows must keep their order and a new format goes at
// its own index. Rows 0 and 6 are all zero and are refused by IsUploadableFormat. The compressed
// rows have no pixel format or type because the glCompressedTex calls take just the internal
// format.
const FormatRow kFormats[] = {
    {{0, 0, 0}, 0},
    {{GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE}, kTexFormatAlpha8},
    {{GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}, kTexFormatRGBA32},
    {{GL_RGB, GL_RGB, GL_UNSIGNED_BYTE}, kTexFormatRGB24},
    {{GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE}, kTexFormatRGBA32},
    {{GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8}, kTexFormatRGBA32},
    {{0, 0, 0}, 0},
    {{GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, kTexFormatRGBA32},
    {{GL_RGB, GL_BGR, GL_UNSIGNED_BYTE}, kTexFormatRGB24},
    {{GL_ALPHA16, GL_ALPHA, GL_UNSIGNED_SHORT}, kTexFormatAlpha16},
    {{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0}, kTexFormatDXT1},
    {{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}, kTexFormatDXT3},
    {{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}, kTexFormatDXT5},
};
// Thirteen rows, so the lookups accept 1 to 12.
const int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// The order in which faces lie in the source data of UploadTextureCube: face n of the data goes to
// entry n here.
const GLenum kCubeFaces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB};

// A zero internal format marks a gap in the table, so format 6 is refused although it is in range.
bool IsUploadableFormat(int format)
{
    return format > 0 && format < kFormatCount && kFormats[format].gl.internalFormat != 0;
}

// How a level is turned into what GL is given: as stored, decoded from DXT, or converted.
enum PrepareKind
{
    kPrepareNone,
    kPrepareDecodeDXT,
    kPrepareConvert,
};

// The decision for a whole texture, made once and then applied to its levels.
struct UploadPlan
{
    // The format of the pixels PrepareLevel hands back; it equals the source format when nothing
    // is prepared. GL's formats must be looked up from this one, not from the source's.
    int uploadFormat;
    PrepareKind prepare;
    // True when the blocks go to GL still compressed, through the glCompressedTex calls.
    bool compressed;
};

// DXT data stays compressed where the driver has S3TC and is decoded to RGBA32 elsewhere. Other
// formats are converted when packed pixels are missing and their fallback differs: a 5-6-5 texture
// then becomes RGBA32, while RGB24 is its own fallback and is left alone.
UploadPlan PlanUpload(int format)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (IsCompressedDXTTextureFormat(format))
    {
        if (caps.hasS3TCCompression)
            return {format, kPrepareNone, true};
        return {kTexFormatRGBA32, kPrepareDecodeDXT, false};
    }
    const int upload = caps.hasPackedPixels ? format : GetUploadFallbackFormat(format);
    return {upload, upload == format ? kPrepareNone : kPrepareConvert, false};
}

// Makes one level ready for GL in the shared scratch buffer (grown only when a level needs
// more than the first prepared one did) and answers the pixels to hand over.
const UInt8* PrepareLevel(const UploadPlan& plan, int sourceFormat, const UInt8* source, int width, int height,
                          std::vector<UInt8>& scratch)
{
    // No copy is made: the answer points into the caller's data and the scratch buffer stays
    // untouched.
    if (plan.prepare == kPrepareNone)
        return source;
    if (plan.prepare == kPrepareDecodeDXT)
    {
        // DXT decodes whole 4x4 blocks, so both sides are rounded up to a multiple of 4: 5 gives
        // 8, and 2 gives 4. A level 2 pixels wide is decoded with rows 16 bytes apart and must end
        // up with rows 8 bytes apart.
        const int w4 = (width + 3) & ~3;
        const int h4 = (height + 3) & ~3;
        const size_t bytes = (size_t)w4 * (size_t)h4 * 4;
        if (scratch.size() < bytes)
            scratch.resize(bytes);
        DecompressDXTImage(sourceFormat, width, height, source, w4, h4, scratch.data());
        // GL gets the visible pixels only: rows of a level narrower than its blocks move
        // down onto each other (forward, so the copy never overtakes its source).
        if (w4 != width)
            for (int row = 1; row < height; row++)
                memmove(scratch.data() + (size_t)row * width * 4, scratch.data() + (size_t)row * w4 * 4,
                        (size_t)width * 4);
        // The first width * height * 4 bytes are now tightly packed; padding rows below the
        // visible height are left behind them unused.
        return scratch.data();
    }
    const int sourceBpp = GetBytesPerPixel(sourceFormat);
    const int destBpp = GetBytesPerPixel(plan.uploadFormat);
    // Room for the image and one spare pixel after it: a 4x4 level in RGBA32 asks for 64 + 4 = 68
    // bytes.
    const size_t bytes = (size_t)width * (size_t)height * (size_t)destBpp + (size_t)destBpp;
    if (scratch.size() < bytes)
        scratch.resize(bytes);
    // ImageReference wants a writable pointer, hence the cast; this image serves just as the
    // source of the blit. Both images have rows without padding, as SetUnpackState promises GL.
    ImageReference src(width, height, width * sourceBpp, sourceFormat, const_cast<UInt8*>(source));
    ImageReference dst(width, height, width * destBpp, plan.uploadFormat, scratch.data());
    dst.BlitFrom(src, ImageReference::kBlitCopy);
    return scratch.data();
}

// The size of a level as it lies in the caller's data. Pass the source format here: the upload
// format's size would put the next level's pointer in the wrong place after a conversion.
SInt64 LevelBytes(int width, int height, int format)
{
    return GetImageSize(width, height, format);
}

// Tells GL that rows follow each other without gaps. An RGB24 row of 3 pixels is 9 bytes; under
// GL's default alignment of 4 it would be read as 12, and the image would come out skewed.
void SetUnpackState()
{
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// Turns the wrap number into GL's enum; numbers outside 0 to 5 repeat.
GLenum WrapMode(int wrap)
{
    switch (wrap)
    {
        case 0: return GL_REPEAT;
        // GL_CLAMP is the older substitute: with linear filtering it can blend the border colour
        // into the edge texels, which GL_CLAMP_TO_EDGE does not.
        case 1: return GetGraphicsCaps().hasEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
        case 2: return GL_CLAMP;
        case 3: return GL_CLAMP_TO_BORDER;
        case 4: return GL_MIRROR_CLAMP_ATI;
        case 5: return GL_MIRROR_CLAMP_TO_EDGE_ATI;
        default: return GL_REPEAT;
    }
}

const char* UploadErrorName(GLenum error)
{
    switch (error)
    {
        case GL_INVALID_ENUM: return "invalid enumerant";
        case GL_INVALID_VALUE: return "invalid value";
        case GL_INVALID_OPERATION: return "invalid operation";
        case GL_OUT_OF_MEMORY: return "out of memory";
        default: return "unknown error";
    }
}

// Takes every pending GL error; the first one, if any, is answered.
GLenum DrainGLErrors()
{
    GLenum first = GL_NO_ERROR;
    // glGetError hands out one recorded error per call and clears it, so it is called until none
    // is left. The bound of 16 ends the loop even if GL keeps answering with errors.
    for (int i = 0; i < 16; i++)
    {
        const GLenum error = gGL.glGetError();
        if (error == GL_NO_ERROR)
            break;
        if (first == GL_NO_ERROR)
            first = error;
    }
    return first;
}
} // namespace

// Answers the zero triple instead of reading outside the table, so callers can test
// internalFormat.
GLTextureFormat GetGLTextureFormat(int format)
{
    return format > 0 && format < kFormatCount ? kFormats[format].gl : GLTextureFormat();
}

int GetUploadFallbackFormat(int format)
{
    return format > 0 && format < kFormatCount ? kFormats[format].fallback : 0;
}

// Partial blocks count as whole ones: a 5x5 DXT1 level has 2 x 2 blocks of 8 bytes, 32 in all, and
// a 1x1 level still takes one block.
SInt64 GetCompressedLevelSize(int width, int height, int format)
{
    const SInt64 block = GetDXTBlockBytes(format);
    if (block == 0 || width < 0 || height < 0)
        return 0;
    return (SInt64)((width + 3) / 4) * (SInt64)((height + 3) / 4) * block;
}

// Starts from the master limit and lowers it until the result is usable. For a 16x16 DXT texture
// with limit 3, 16 >> 3 is 2 and too small, 16 >> 2 is 4 and fits, so 2 levels are skipped; if the
// chain has just 2 levels, the last line lowers that to 1.
int GetUploadMipSkip(int width, int height, int format, int mipCount, int masterTextureLimit, bool s3tcSupported)
{
    int skip = masterTextureLimit > 0 ? masterTextureLimit : 0;
    // Without S3TC the blocks are decoded to plain pixels before the upload, so the whole-block
    // rule does not apply.
    if (IsCompressedDXTTextureFormat(format) && s3tcSupported)
    {
        // A compressed top level must stay at least one whole block in both directions.
        int chosen = 0;
        // Tries the largest skip first, so the first hit is the closest to the limit; with no hit,
        // nothing is skipped.
        for (int s = skip; s >= 1; s--)
            if ((width >> s) > 3 && (height >> s) > 3)
            {
                chosen = s;
                break;
            }
        skip = chosen;
    }
    // At least the last level is kept, and a mip count of 0 cannot make the answer negative.
    return std::max(0, std::min(skip, mipCount - 1));
}

// Chooses the first level to send, then walks the whole chain and sends the levels from there on.
// With fullUpload the storage is defined anew; without it, the pixels overwrite existing levels,
// which must already have the same sizes and format.
void GfxDevice::UploadTexture2D(TextureID texture, int dimension, const UInt8* data, int width, int height,
                                int format, int mipCount, bool fullUpload, int masterTextureLimit)
{
    if (dimension != kTexDim2D)
    {
        ReportLogEntry("Incorrect texture dimension!", 0, kTexturesGLSource, 0, kLogError);
        return;
    }
    // Unusable input is dropped silently, before any GL state is touched.
    if (data == nullptr || width <= 0 || height <= 0 || mipCount <= 0 || !IsUploadableFormat(format))
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const UploadPlan plan = PlanUpload(format);
    int skip = GetUploadMipSkip(width, height, format, mipCount, masterTextureLimit, caps.hasS3TCCompression);

    // A level larger than GL takes would leave the texture undefined (black): drop top
    // levels until one fits, when the chain has them.
    const int maxSize = caps.maxTextureSize;
    // A maximum of 0 or less turns the size checks off.
    if (maxSize > 0)
    {
        const int fitting = skip;
        // A full 4096x4096 chain with a maximum of 2048 goes from skip 0 to 1. The loop stops at
        // the last level even if that is still too large; the shrinking below deals with that
        // case.
        while (skip < mipCount - 1 && ((width >> skip) > maxSize || (height >> skip) > maxSize))
            skip++;
        if (skip != fitting)
            ReportLogEntryString("Texture of " + std::to_string(width) + "x" + std::to_string(height) +
                                     " exceeds the maximum texture size " + std::to_string(maxSize) +
                                     "; uploading from mip level " + std::to_string(skip),
                                 0, kTexturesGLSource, 0, kLogError);
    }

    // Without a level that fits, the only level is shrunk on the CPU (uncompressed formats).
    int shrunkWidth = 0, shrunkHeight = 0;
    // True just when skip has reached the last level and it still does not fit, so at most one
    // level is shrunk.
    if (maxSize > 0 && ((width >> skip) > maxSize || (height >> skip) > maxSize))
    {
        shrunkWidth = std::max(1, width >> skip);
        shrunkHeight = std::max(1, height >> skip);
        // Both sides are halved together to keep the proportions: 5000x300 with a maximum of 2048
        // becomes 2500x150, then 1250x75.
        while (shrunkWidth > maxSize || shrunkHeight > maxSize)
        {
            shrunkWidth = std::max(1, shrunkWidth / 2);
            shrunkHeight = std::max(1, shrunkHeight / 2);
        }
        // Compressed blocks cannot be resampled by the blit. Zero sizes switch the shrinking
        // branch off, and the level goes to GL at its own size.
        if (plan.compressed)
            shrunkWidth = shrunkHeight = 0;
        ReportLogEntryString("Texture of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " exceeds the maximum texture size " + std::to_string(maxSize) +
                                 (plan.compressed ? std::string() : "; uploading it at " + std::to_string(shrunkWidth) +
                                                                        "x" + std::to_string(shrunkHeight)),
                             0, kTexturesGLSource, 0, kLogError);
        // The shrinking branch defines its level in any case; this makes an oversized compressed
        // level take the defining call too.
        fullUpload = true;
    }

    // A sub-image call needs existing storage, which a new texture lacks. This must be asked
    // before the bind below, because binding an unused name creates its texture object in GL.
    if (!IsTexture(texture))
        fullUpload = true;

    BindTextureForEditing(texture, kTexDim2D);
    SetUnpackState();

    // Taken from the upload format, so it describes the pixels after decoding or conversion.
    const GLTextureFormat gl = GetGLTextureFormat(plan.uploadFormat);
    std::vector<UInt8> scratch;
    const UInt8* source = data;
    int w = width, h = height;
    // Skipped levels are walked too, because their bytes must be stepped over to find the later
    // ones.
    for (int level = 0; level < mipCount; level++)
    {
        if (level >= skip)
        {
            const UInt8* pixels = PrepareLevel(plan, format, source, w, h, scratch);
            // GL's numbering starts at the first level sent: with skip 2, source level 2 becomes
            // GL level 0.
            const int glLevel = level - skip;
            std::vector<UInt8> shrunk;
            if (shrunkWidth > 0 && level == skip)
            {
                const int bpp = GetBytesPerPixel(plan.uploadFormat);
                shrunk.resize((size_t)shrunkWidth * shrunkHeight * bpp + bpp);
                ImageReference from(w, h, w * bpp, plan.uploadFormat, const_cast<UInt8*>(pixels));
                ImageReference to(shrunkWidth, shrunkHeight, shrunkWidth * bpp, plan.uploadFormat, shrunk.data());
                // Resamples the already prepared pixels, which are in the upload format, so both
                // images share one pixel size.
                to.BlitFrom(from, ImageReference::kBlitBilinear);
                pixels = shrunk.data();
                gGL.glTexImage2D(GL_TEXTURE_2D, glLevel, (GLint)gl.internalFormat, shrunkWidth, shrunkHeight, 0,
                                 gl.pixelFormat, gl.pixelType, pixels);
                // The continue below bypasses the common step at the end of the loop, so the
                // position and size are advanced here as well.
                source += LevelBytes(w, h, format);
                w = std::max(w / 2, 1);
                h = std::max(h / 2, 1);
                continue;
            }
            if (plan.compressed)
            {
                const GLsizei bytes = (GLsizei)GetCompressedLevelSize(w, h, format);
                // Levels less than one block wide or high are defined anew even in a partial
                // upload; larger ones are overwritten in place.
                if (fullUpload || w <= 3 || h <= 3)
                    gGL.glCompressedTexImage2DARB(GL_TEXTURE_2D, glLevel, gl.internalFormat, w, h, 0, bytes, pixels);
                else
                    gGL.glCompressedTexSubImage2DARB(GL_TEXTURE_2D, glLevel, 0, 0, w, h, gl.internalFormat, bytes,
                                                     pixels);
            }
            else if (fullUpload)
                gGL.glTexImage2D(GL_TEXTURE_2D, glLevel, (GLint)gl.internalFormat, w, h, 0, gl.pixelFormat,
                                 gl.pixelType, pixels);
            else
                gGL.glTexSubImage2D(GL_TEXTURE_2D, glLevel, 0, 0, w, h, gl.pixelFormat, gl.pixelType, pixels);
        }
        source += LevelBytes(w, h, format);
        // A side that reaches 1 stays there while the other goes on: 8x2, 4x1, 2x1, 1x1.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }

    // What GL refused (an oversized or out-of-memory level) is reported here, once, and
    // cleared so that it does not surface in an unrelated later check.
    const GLenum error = DrainGLErrors();
    if (error != GL_NO_ERROR)
        ReportLogEntryString(std::string("Texture upload failed: ") + UploadErrorName(error) + " (" +
                                 std::to_string(width) + "x" + std::to_string(height) + ", format " +
                                 std::to_string(format) + ")",
                             0, kTexturesGLSource, 0, kLogError);
}

// Overwrites a rectangle of one level that already has storage. The level number goes to GL
// unchanged, so it counts from the level GL holds as 0, not from the source chain's top.
void GfxDevice::UploadTextureSubData2D(TextureID texture, const UInt8* data, int mipLevel, int x, int y, int width,
                                       int height, int format)
{
    // Compressed formats are refused because the data is handled as plain rows of pixels.
    if (data == nullptr || width <= 0 || height <= 0 || !IsUploadableFormat(format) ||
        IsCompressedDXTTextureFormat(format))
        return;
    BindTextureForEditing(texture, kTexDim2D);
    const int fallback = GetUploadFallbackFormat(format);
    int uploadFormat = format;
    std::vector<UInt8> scratch;
    const UInt8* pixels = data;
    if (!GetGraphicsCaps().hasPackedPixels && fallback != format)
    {
        // Builds by hand the plan PlanUpload would choose for this case, so that the shared
        // conversion can be used.
        UploadPlan plan = {fallback, kPrepareConvert, false};
        pixels = PrepareLevel(plan, format, data, width, height, scratch);
        uploadFormat = fallback;
    }
    const GLTextureFormat gl = GetGLTextureFormat(uploadFormat);
    gGL.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.pixelFormat, gl.pixelType, pixels);
}

// Rectangle textures have no mip levels, so the image is defined as level 0 and nothing else.
void GfxDevice::UploadTextureRect(TextureID texture, const UInt8* data, int width, int height, int format)
{
    if (data == nullptr || width <= 0 || height <= 0 || !IsUploadableFormat(format) ||
        IsCompressedDXTTextureFormat(format))
        return;
    BindTextureForEditing(texture, kTexDimRect);
    SetUnpackState();
    const GLTextureFormat gl = GetGLTextureFormat(format);
    gGL.glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, (GLint)gl.internalFormat, width, height, 0, gl.pixelFormat,
                     gl.pixelType, data);
}

// The faces start bytesPerFace apart and each holds its own chain of mipCount levels, so
// bytesPerFace must cover a whole chain. No level is skipped here.
void GfxDevice::UploadTextureCube(TextureID texture, const UInt8* data, int bytesPerFace, int faceSize, int format,
                                  int mipCount)
{
    if (data == nullptr || faceSize <= 0 || mipCount <= 0 || !IsUploadableFormat(format))
        return;
    BindTextureForEditing(texture, kTexDimCUBE);
    SetUnpackState();
    const UploadPlan plan = PlanUpload(format);
    const GLTextureFormat gl = GetGLTextureFormat(plan.uploadFormat);
    std::vector<UInt8> scratch;
    for (int face = 0; face < 6; face++)
    {
        const UInt8* source = data + (size_t)face * (size_t)bytesPerFace;
        int size = faceSize;
        for (int level = 0; level < mipCount; level++)
        {
            // One scratch buffer serves all faces and levels: GL has copied the pixels when the
            // upload call returns, so the next level may overwrite them.
            const UInt8* pixels = PrepareLevel(plan, format, source, size, size, scratch);
            if (plan.compressed)
                gGL.glCompressedTexImage2DARB(kCubeFaces[face], level, gl.internalFormat, size, size, 0,
                                              (GLsizei)GetCompressedLevelSize(size, size, format), pixels);
            else
                gGL.glTexImage2D(kCubeFaces[face], level, (GLint)gl.internalFormat, size, size, 0, gl.pixelFormat,
                                 gl.pixelType, pixels);
            source += LevelBytes(size, size, format);
            size = std::max(size / 2, 1);
        }
    }
}

// Sends the levels straight from the caller's data, without a plan or scratch buffer; compressed
// formats are refused.
void GfxDevice::UploadTexture3D(TextureID texture, const UInt8* data, int width, int height, int depth, int format,
                                int mipCount)
{
    if (data == nullptr || width <= 0 || height <= 0 || depth <= 0 || mipCount <= 0 || !IsUploadableFormat(format) ||
        IsCompressedDXTTextureFormat(format))
        return;
    BindTextureForEditing(texture, kTexDim3D);
    SetUnpackState();
    const GLTextureFormat gl = GetGLTextureFormat(format);
    const UInt8* source = data;
    int w = width, h = height;
    for (int level = 0; level < mipCount; level++)
    {
        gGL.glTexImage3D(GL_TEXTURE_3D, level, (GLint)gl.internalFormat, w, h, depth, 0, gl.pixelFormat,
                         gl.pixelType, source);
        source += GetImageSize(w, h, format, depth);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
}

// Sets anisotropy, wrapping and filtering on one texture. Filter 0 takes the nearest texel, 1 is
// linear within one mip level, and 2 also blends between two levels.
void GfxDevice::SetTextureParams(TextureID texture, int dimension, int filter, int wrap, int anisotropy,
                                 bool hasMipMap)
{
    BindTextureForEditing(texture, dimension);
    const GLenum target = GetGLTextureTarget(dimension);
    if (target == 0)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.hasAnisoFilter && target != GL_TEXTURE_3D)
    {
        // Where the driver cannot filter a rectangle texture anisotropically, the texture
        // gets level 1 (plain filtering; it has no mip levels), replacing any level set before.
        if (target == GL_TEXTURE_RECTANGLE_ARB && caps.disableRectTextureAniso)
            anisotropy = 1;
        // Capped at what the driver offers: asking for 16 where the maximum is 8 sets 8.
        gGL.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisotropy, caps.maxAnisoLevel));
    }

    const GLint glWrap = (GLint)WrapMode(wrap);
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_S, glWrap);
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_T, glWrap);
    // Just volume and cube textures are addressed with a third coordinate.
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP_ARB)
        gGL.glTexParameteri(target, GL_TEXTURE_WRAP_R, glWrap);

    if (!hasMipMap && filter == 2)
        filter = 1;
    const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
    GLint min = mag;
    // Mipmapped filters are chosen only with a mip chain: in GL a texture that lacks the levels
    // its filter needs is incomplete and does not sample as expected. Magnification has no
    // mipmapped modes, so it keeps the plain one.
    if (hasMipMap)
        min = filter == 0 ? GL_NEAREST_MIPMAP_NEAREST : filter == 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    gGL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    gGL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
}

// Replaces the S and T wrap modes SetTextureParams sets, so the later of the two calls wins.
// Without border clamp support the texture keeps its modes.
void GfxDevice::SetTextureBorderClamp(TextureID texture, int dimension, const float borderColor[4])
{
    if (!GetGraphicsCaps().hasBorderClamp)
        return;
    BindTextureForEditing(texture, dimension);
    const GLenum target = GetGLTextureTarget(dimension);
    if (target == 0)
        return;
    gGL.glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, borderColor);
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
}

// Fills destination with rows of 4-byte RGBA pixels without padding, so it must hold width *
// height * 4 bytes: 16 for a 2x2 area. False means the GL entry point is missing.
bool GfxDevice::ReadPixels(int x, int y, int width, int height, UInt8* destination)
{
    if (gGL.glReadPixels == nullptr)
        return false;
    gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    return true;
}

// Reads into a rectangle inside a larger image. The answer tells whether the image's format can be
// read into; it stays true when the rectangle is rejected and no pixel is read.
bool GfxDevice::ReadPixelsToImage(const ImageReference& image, int x, int y, int width, int height, int destX,
                                  int destY)
{
    const int format = image.GetFormat();
    const int bpp = GetBytesPerPixel(format);
    bool ok = format == kTexFormatAlpha8 || format == kTexFormatRGB24 || format == kTexFormatARGB32;
    if (ok && bpp > 0)
    {
        // GL counts the row length in pixels, not bytes: 300-byte rows of RGB24 give 100. This
        // makes GL step over the parts of each row that lie outside the rectangle.
        gGL.glPixelStorei(GL_PACK_ROW_LENGTH, image.GetRowBytes() / bpp);
        gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Callers clip the rectangle to the image; a destination outside it reads nothing.
        if (image.IsValid() && width > 0 && height > 0 && destX >= 0 && destY >= 0 &&
            destX + width <= image.GetWidth() && destY + height <= image.GetHeight())
        {
            const GLTextureFormat gl = GetGLTextureFormat(format);
            // The address of the rectangle's first pixel: destY 2 and destX 3 in RGB24 with
            // 300-byte rows give 600 + 9 = 609 bytes from the start.
            UInt8* target = image.GetImageData() + (size_t)destY * (size_t)image.GetRowBytes() + (size_t)destX * bpp;
            gGL.glReadPixels(x, y, width, height, gl.pixelFormat, gl.pixelType, target);
        }
    }
    else
        ok = false;
    // The row length is state of the GL context and would spread the rows of a later read, so it
    // is put back to 0.
    gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return ok;
}
