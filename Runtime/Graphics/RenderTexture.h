#pragma once
// A texture that cameras and scripts render into. The object keeps the description (size,
// formats, cube map, mip map, power of two); the device surface behind it is made on demand
// and released when the description changes, on level loads and on display-mode changes.
// The render texture that is the current render target is the active one (null: the screen).
#include "Runtime/Graphics/Texture.h"

struct RenderSurface;

class RenderTexture : public Texture
{
    DECLARE_OBJECT_CLASS(RenderTexture, Texture, 84)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderTexture();
    ~RenderTexture() override;

    // ---- Texture ----
    int GetDimension() const override;
    bool ExtractImage(ImageReference*, int = 0) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }

    // ---- Object ----
    // Normalises the description: sizes at least 1, rounded to the nearer power of two when
    // power of two, no mip maps for depth, square cube maps, clamping where repeat cannot work.
    void OnAfterLoad(int mode) override;

    // ---- Surface ----
    // Makes the device surface (false, reported, when the description cannot be made).
    bool Create();
    // Destroys the surface; the screen becomes the active target record when this was it.
    void Release();
    bool IsCreated() const { return m_Surface != nullptr; }
    RenderSurface* GetSurface() const { return m_Surface; }

    // ---- Description (refused with a message while a surface exists) ----
    void SetWidth(int width);
    void SetHeight(int height);
    void SetDepthFormat(int format);
    void SetColorFormat(int format);
    void SetIsCubemap(bool cubeMap);
    void SetMipMap(bool mipMap);
    // Rebuilds an existing surface.
    void SetIsPowerOfTwo(bool powerOfTwo);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetDepthFormat() const { return m_DepthFormat; }
    int GetColorFormat() const { return m_ColorFormat; }
    bool GetIsCubemap() const { return m_IsCubemap; }
    bool GetMipMap() const { return m_MipMap; }
    bool GetIsPowerOfTwo() const { return m_IsPowerOfTwo; }
    // The size the surface was made with.
    int GetSurfaceWidth() const { return m_GLWidth; }
    int GetSurfaceHeight() const { return m_GLHeight; }
    // Requests a surface size for the next creation (the temporary buffer pool).
    void SetSurfaceSize(int width, int height)
    {
        m_GLWidth = width;
        m_GLHeight = height;
    }

    // ---- Render target ----
    // Makes the texture (null: the screen) the render target, creating its surface first;
    // the screen when render textures cannot be used or creation fails.
    static void SetActive(RenderTexture* texture, int cubeFace = -1);
    static RenderTexture* GetActive();
    static int GetActiveCubemapFace();
    // The driver has render textures and the global switch is on.
    static bool IsEnabled();
    // Off: the screen becomes the target and every surface is released.
    static void SetEnabled(bool enabled);
    // The screen becomes the target and every render texture loses its surface (a level's
    // file was loaded, the display mode changed).
    static void ReleaseAll();

private:
    void DestroySurface();
    bool RefuseWhileCreated(const char* message, int line);

    bool m_IsPowerOfTwo = false;
    SInt32 m_Width = 256;
    SInt32 m_Height = 256;
    SInt32 m_ColorFormat = 0;
    SInt32 m_DepthFormat = 2;
    bool m_IsCubemap = false;
    bool m_MipMap = false;
    SInt32 m_GLWidth = 256;
    SInt32 m_GLHeight = 256;
    RenderSurface* m_Surface = nullptr;
};

