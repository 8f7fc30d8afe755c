#pragma once
// A cube map: six square power-of-two faces stored as images 0..5 of a Texture2D, in the
// face order +X, -X, +Y, -Y, +Z, -Z.
#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
    DECLARE_OBJECT_CLASS(Cubemap, Texture2D, 89)
public:
    Cubemap() = default;

    int GetDimension() const override { return kTexDimCube; }
    // The image count is always 6.
    bool InitTexture(int width, int height, int format, bool mipMap, int imageCount = 6) override;
    // All six faces; clamps the wrap mode. The master texture limit does not apply.
    void UploadTexture(int imageIndex = 0, bool fullUpload = false) override;
};
