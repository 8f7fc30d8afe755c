#pragma once
// A texture whose pixels the engine keeps in memory: one or more images (a plain texture,
// cube faces, volume slices), each with its mip chain, in one buffer. Pixel access works
// on that buffer only; Apply uploads. A texture whose size is not a power of two is
// uploaded as two power-of-two copies made on the CPU: a scaled one under the instance ID
// and a padded one under the instance ID + 1.
#include <memory>
#include <vector>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

class ImageReference;

// A power-of-two copy as it is uploaded: aliases the stored data for a power-of-two texture.
struct UploadImage
{
    UInt8* data = nullptr;
    SInt32 width = 0;
    SInt32 height = 0;
    SInt32 format = 5;
    SInt32 imageSize = 0; // bytes of one image with all its levels
};

class Texture2D : public Texture
{
    DECLARE_OBJECT_CLASS(Texture2D, Texture, 28)
    DECLARE_OBJECT_SERIALIZE()
public:
    Texture2D();
    ~Texture2D() override;

    // ---- Texture ----
    int GetDimension() const override { return m_TextureDimension; }
    bool ExtractImage(ImageReference* destination, int imageIndex = 0) const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    // The padded copy's name for a non-power-of-two texture.
    SInt32 GetTextureID() const override;
    int GetGLWidth() const override { return m_ScaledImage.width; }
    int GetGLHeight() const override { return m_ScaledImage.height; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }
    void Reupload() override;

    // ---- Object ----
    void OnAfterLoad(int mode) override;
    void ResetToDefaults() override;

    // ---- Creation and upload ----
    // Sizes the texture (0..10000 each way, format 1..12) and discards old data and GL
    // textures; pixels are left as they were allocated. Nothing is uploaded.
    virtual bool InitTexture(int width, int height, int format, bool mipMap, int imageCount);
    // As InitTexture with one image, taking pixels made elsewhere (NewImageData of the same
    // size, format and mip choice) instead of allocating: a picture decoded beside the
    // texture replaces it only once it is complete.
    bool AdoptImageData(int width, int height, int format, bool mipMap, std::unique_ptr<UInt8[]> data,
                        size_t bytes);
    // The buffer of one image of that size with its mip chain and spare pixel; null (bytes 0)
    // when it cannot be made.
    static std::unique_ptr<UInt8[]> NewImageData(int width, int height, int format, bool mipMap, size_t& bytes);
    // What a texture of that size costs in memory: its pixels, and when it is uploaded
    // (there is a device) and not a power of two, the two power-of-two copies.
    static UInt64 MemoryForSize(int width, int height, int format, bool mipMap, bool withUploadCopies);
    virtual void UploadTexture(int imageIndex, bool fullUpload);
    // Rebuilds the mip maps, refreshes the upload copies, uploads, marks changed.
    void Apply();
    void ApplyKeepMipMaps();
    bool Resize(int width, int height, int format, bool mipMap);
    bool ResizeKeepFormat(int width, int height);
    void SetCurrentImage(int index);
    void RebuildMipMaps();

    // ---- Queries ----
    int GetTextureFormat() const { return m_TextureFormat; }
    int GetImageCount() const { return m_ImageCount; }
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    int GetCurrentImage() const { return m_CurrentImage; }
    bool IsNonPowerOfTwo() const { return m_IsNonPowerOfTwo; }
    // Stored levels per image (1 without mip maps).
    int CountMipmaps() const;
    // Levels of the upload chain: of the upload size with mip maps, else 1.
    int GetGLMipCount() const;
    UInt8* GetRawImageData() { return m_ImageData.get(); }
    const UInt8* GetRawImageData() const { return m_ImageData.get(); }
    // Bytes of the buffer, the spare pixel included.
    size_t GetRawImageDataSize() const { return m_ImageDataSize; }
    const UploadImage& GetScaledImage() const { return m_ScaledImage; }
    const UploadImage& GetPaddedImage() const { return m_PaddedImage; }

    // ---- Pixels (CPU copy only) ----
    // A record of one level; false without data or for DXT. Image and level are the
    // caller's to check.
    bool GetImageReference(ImageReference* image, int imageIndex, int mipLevel) const;
    // The image resized (scale) or copied with its edges repeated into the destination.
    bool ExtractImage(ImageReference* destination, bool scale, int imageIndex) const;
    // Level `mipLevel` of image 0 as RGBA32; DXT levels are decoded whole blocks, so the
    // buffer holds max(4, w) x max(4, h) pixels.
    bool ExtractMipRGBA32(int mipLevel, UInt8* destination) const;
    void SetPixel(int imageIndex, int x, int y, const ColorRGBA& color);
    ColorRGBA GetPixel(int imageIndex, int x, int y) const;
    ColorRGBA GetPixelBilinear(int imageIndex, float u, float v) const;
    void SetPixels(int x, int y, int width, int height, const ColorRGBA* colors, int colorCount, int mipLevel);
    bool GetPixels(int x, int y, int width, int height, int mipLevel, ColorRGBA* colors) const;
    // Reads a frame-buffer rectangle (origin bottom left) into level 0 of the image at
    // (destX, destY), clipped to the texture.
    void ReadPixels(int imageIndex, int x, int y, int width, int height, int destX, int destY, bool flip,
                    bool rebuildMipMaps);
    bool EncodeToPNG(std::vector<UInt8>& buffer) const;
    // Packs the textures into the atlas (no larger than maxSize, nor than the device allows)
    // and gives one rectangle per entry in 0..1 atlas coordinates, in entry order; a null
    // entry gets the empty rectangle, an entry listed twice shares its rectangle.
    static bool PackTextures(Texture2D& atlas, const std::vector<Texture2D*>& textures, int padding, int maxSize,
                             std::vector<Rectf>& rects);

protected:
    // A non-power-of-two texture keeps its padded copy under a second texture name: the odd
    // number after its instance ID, which no object has (instance IDs step by two).
    SInt32 GetPaddedTextureID() const { return GetInstanceID() + 1; }
    void DestroyTexture();
    void DestroyUploadImages();
    bool CheckInitArguments(int width, int height, int format, int imageCount);
    bool ReplaceImageData(int width, int height, int format, bool mipMap, int imageCount,
                          std::unique_ptr<UInt8[]> data);
    static size_t ImageDataBytes(int width, int height, int format, bool mipMap, int imageCount);
    // Sizes the power-of-two copies; their buffers wait for a device (MakeUploadBuffers).
    void SetupUploadImages();
    bool MakeUploadBuffers();
    // Fills the power-of-two copies, making them first; nothing without a device.
    void UpdateUploadImages();
    void CopyPaddedCompressedLevel(UInt8* destination, int width, int height, int imageIndex) const;
    // Byte offset of a level inside one image of `format` laid out from width x height.
    static SInt64 LevelOffset(int width, int height, int format, int level);
    // Checks the stored fields and block size before any pixels are read.
    bool ValidateStoredLayout(SInt64 blockBytes) const;
    void AllocateImageData(size_t bytes);
    UInt8* ImageAt(int imageIndex) const { return m_ImageData.get() + (size_t)imageIndex * m_CompleteImageSize; }

    std::unique_ptr<UInt8[]> m_ImageData;
    size_t m_ImageDataSize = 0;
    SInt32 m_Width = 0;
    SInt32 m_Height = 0;
    SInt32 m_TextureFormat = 5;
    SInt32 m_CompleteImageSize = 0;
    UploadImage m_ScaledImage;
    UploadImage m_PaddedImage;
    std::unique_ptr<UInt8[]> m_ScaledBuffer;
    std::unique_ptr<UInt8[]> m_PaddedBuffer;
    SInt32 m_ImageCount = 0;
    SInt32 m_TextureDimension = 0;
    SInt32 m_CurrentImage = 0;
    bool m_MipMap = false;
    bool m_IsNonPowerOfTwo = false;
};
