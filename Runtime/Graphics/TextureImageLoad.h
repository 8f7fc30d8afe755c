#pragma once
// PNG and JPEG bytes into a texture, as scripts load pictures. A picture is decoded beside
// the texture and replaces its pixels only once it is complete, so a refused or damaged
// picture leaves the texture as it was. What one picture may cost is bounded by the device
// and a memory budget.
#include <cstddef>
#include <memory>

#include "Runtime/Graphics/ImageCodec.h"

class Texture2D;

// The memory budget of one picture loaded by a script: its pixels with their mip chain,
// and with a device the power-of-two copies that are uploaded.
const UInt64 kScriptPictureBudgetBytes = 256ull << 20;

// The limits for pictures loaded by scripts: no side longer than the device's largest
// texture (or the stored-texture limit without a device), and no more than the budget.
ImageDecodeLimits GetScriptPictureLimits();

// Decodes into a buffer of the texture's own layout; Commit hands the last prepared picture
// to the texture (at the picture's size and format, with the texture's mip-map choice).
class TextureDecodeTarget : public ImageDecodeTarget
{
public:
    explicit TextureDecodeTarget(Texture2D& texture);
    ImageReference PrepareImage(SInt32 width, SInt32 height, int format) override;
    UInt64 BytesFor(SInt32 width, SInt32 height, int format) const override;
    bool Commit();

private:
    Texture2D& m_Texture;
    bool m_MipMap;
    std::unique_ptr<UInt8[]> m_Pending;
    size_t m_PendingBytes = 0;
    SInt32 m_Width = 0;
    SInt32 m_Height = 0;
    int m_Format = 0;
};

// Each false, with the texture unchanged, when the bytes are not a picture of that kind
// within the limits.
bool LoadJPEGIntoTexture(Texture2D& texture, const UInt8* data, size_t size, const ImageDecodeLimits& limits);
bool LoadPNGIntoTexture(Texture2D& texture, const UInt8* data, size_t size, const ImageDecodeLimits& limits);
// JPEG, else PNG, else the 8x8 placeholder; then the texture is applied. Always true.
bool LoadImageIntoTexture(Texture2D& texture, const UInt8* data, size_t size, const ImageDecodeLimits& limits);
