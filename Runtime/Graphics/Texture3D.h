#pragma once
// Volume and rectangle textures: Texture2D storage with their own size rules and uploads.
#include "Runtime/Graphics/Texture2D.h"

// A volume whose slices are the images; width, height and depth are powers of two.
class Texture3D : public Texture2D
{
    DECLARE_OBJECT_CLASS(Texture3D, Texture2D, 117)
public:
    Texture3D() = default;

    int GetDimension() const override { return kTexDim3D; }
    // The last argument is the depth.
    bool InitTexture(int width, int height, int format, bool mipMap, int depth) override;
    void UploadTexture(int imageIndex = 0, bool fullUpload = false) override;
    void ApplySettings() override;

private:
    // Each slice keeps its own 2-D mip chain, which a volume upload cannot take: the volume
    // is uploaded from level 0 of every slice, without mip levels.
    std::vector<UInt8> m_VolumeLevel;
};

// A rectangle texture (level 0 only, the rectangle target); power-of-two sizes.
class TextureRect : public Texture2D
{
    DECLARE_OBJECT_CLASS(TextureRect, Texture2D, 93)
public:
    TextureRect() = default;

    int GetDimension() const override { return kTexDimRect; }
    bool InitTexture(int width, int height, int format, bool mipMap, int imageCount) override;
    void UploadTexture(int imageIndex = 0, bool fullUpload = false) override;
    // Rectangle textures have no mip levels in GL, whatever the stored flag says.
    void ApplySettings() override;
};
