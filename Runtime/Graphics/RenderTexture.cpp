/*
 * Manages the description of a render texture and the device surface made from it. Setters and
 * loading only fill in the description; the surface appears when Create runs, normally from the
 * first SetActive, and from then on the setters refuse changes, except SetIsPowerOfTwo, which
 * makes the surface again. SetActive switches the device's target, viewport and projection flip,
 * and records the texture in gActive. Release drops the surface but keeps the object and its
 * description, so it can be created again later. The set of living textures lets ReleaseAll reach
 * them all.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include <algorithm>
#include <set>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurfaceGL.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(RenderTexture)
IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)

namespace
{
const char* const kRenderTextureSource = "Runtime/Graphics/RenderTexture";
const char* const kReleasingActive = "Releasing render texture that is set to be RenderTexture.active!";

bool gEnabled = true;
RenderTexture* gActive = nullptr;
// Every render texture alive; walked by ReleaseAll.
std::set<RenderTexture*> gRenderTextures;

// The largest power of two a size can round to: a stored size near the top of the range
// must not round past what an SInt32 holds.
const SInt32 kLargestPowerOfTwo = 1 << 30;

// The nearer of the two powers of two around the value; a tie goes to the larger.
SInt32 NearestPowerOfTwo(SInt32 value)
{
    // Counted in 64 bits, since an SInt32 above 2^30 needs an upper bound of 2^31. For 5 the
    // bounds are 4 and 8 and the result is 4; 6 is a tie and gives 8; 1 stays 1.
    SInt64 upper = 1;
    while (upper < value)
        upper <<= 1;
    const SInt64 lower = upper / 2;
    const SInt64 nearest = value - lower < upper - value ? lower : upper;
    return (SInt32)std::min<SInt64>(nearest, kLargestPowerOfTwo);
}

void Error(const char* message, int line, Object* context)
{
    ReportLogEntry(message, 0, kRenderTextureSource, line, kLogError, context);
}
} // namespace

RenderTexture::RenderTexture()
{
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    gRenderTextures.insert(this);
}

// The surface goes first, while the object is still complete. The last call takes the ID out of
// the temporary buffer lists, so they do not keep the ID of a dead texture.
RenderTexture::~RenderTexture()
{
    Release();
    gRenderTextures.erase(this);
    RenderBufferManager::ForgetTexture(GetInstanceID());
}

template <class TransferFunction> void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_IsPowerOfTwo, "m_IsPowerOfTwo", kNotEditableMask);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    transfer.Transfer(m_IsCubemap, "m_IsCubemap");
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

// The cube flag is tested first, so a cube map never reports itself as a rectangle texture.
int RenderTexture::GetDimension() const
{
    if (m_IsCubemap)
        return kTexDimCube;
    return m_IsPowerOfTwo ? kTexDim2D : kTexDimRect;
}

void RenderTexture::ApplySettings()
{
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), HasMipMap(), m_ColorFormat == kRTFormatDepth);
    NotifyUsers();
}

void RenderTexture::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Stored sizes are repaired rather than rejected, in a fixed order: at least 1, then rounded,
    // then squared for cube maps. A power-of-two texture stored as 300 by 200 loads as 256 by 256.
    m_Width = std::max<SInt32>(m_Width, 1);
    m_Height = std::max<SInt32>(m_Height, 1);
    if (m_IsPowerOfTwo)
    {
        m_Width = NearestPowerOfTwo(m_Width);
        m_Height = NearestPowerOfTwo(m_Height);
    }
    if (m_ColorFormat == kRTFormatDepth)
        m_MipMap = false;
    // The width decides, and it is copied after rounding so both sides stay equal.
    if (m_IsCubemap)
        m_Height = m_Width;
    m_GLWidth = m_Width;
    m_GLHeight = m_Height;
    // OpenGL rectangle textures do not support repeat wrapping.
    if ((!m_IsPowerOfTwo && m_TextureSettings.m_WrapMode == kTexWrapRepeat) || m_ColorFormat == kRTFormatDepth)
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
}

bool RenderTexture::IsEnabled()
{
    return gEnabled && GetGraphicsCaps().hasRenderTextures;
}

void RenderTexture::SetEnabled(bool enabled)
{
    // Switching off frees the surfaces at once. Switching on makes none; each texture gets its
    // surface back at its next SetActive.
    if (!enabled)
        ReleaseAll();
    gEnabled = enabled;
}

void RenderTexture::DestroySurface()
{
    if (m_Surface == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DestroyRenderSurface(m_Surface);
    else
    {
        // The device and its context went first; their GL objects went with them.
        delete m_Surface;
        // A later call then returns at the null check instead of deleting twice.
        m_Surface = nullptr;
    }
}

bool RenderTexture::Create()
{
    GfxDevice* device = GetGfxDevice();
    // Fails without a log entry, unlike the description errors below, because disabled render
    // textures are an expected state.
    if (!IsEnabled() || device == nullptr)
        return false;
    // The old surface goes before the checks, so a call that fails further down does not bring it
    // back.
    DestroySurface();

    // The setters store any size, and only OnAfterLoad rounds, so sizes set from code are first
    // tested here.
    if (m_IsPowerOfTwo && (!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height)))
    {
        Error("RenderTexture.Create failed: width or height is not a power of two", 121, this);
        return false;
    }
    if (m_Width < 1 || m_Height < 1 || m_GLWidth < 1 || m_GLHeight < 1)
    {
        Error("RenderTexture.Create failed: width & height must be larger than 0", 126, this);
        return false;
    }
    if (m_IsCubemap && (!m_IsPowerOfTwo || m_Width != m_Height))
    {
        Error("RenderTexture.Create failed: cube maps must be power of two and width must match height", 131, this);
        return false;
    }

    const int limit = GetGraphicsCaps().maxRenderTextureSize;
    // A limit of 0 or less turns the size check off.
    if (limit > 0 && (m_GLWidth > limit || m_GLHeight > limit))
    {
        if (!m_IsPowerOfTwo)
        {
            Error("RenderTexture.Create failed: width and height must be smaller than max Render Texture Size", 141,
                  this);
            return false;
        }
        // Both sides are halved together to keep the proportions until one reaches 4, which it
        // does not go below. With a limit of 1024, 8192 by 8 becomes 4096 by 4, then 2048 by 4,
        // then 1024 by 4. Halving keeps powers of two intact, which is why only those are shrunk.
        while ((m_GLWidth > limit || m_GLHeight > limit) && (m_GLWidth > 4 || m_GLHeight > 4))
        {
            if (m_GLWidth > 4)
                m_GLWidth = std::max<SInt32>(m_GLWidth / 2, 4);
            if (m_GLHeight > 4)
                m_GLHeight = std::max<SInt32>(m_GLHeight / 2, 4);
        }
        // The reduced size becomes the texture's own size, so the original request is lost even if
        // the surface is made again.
        m_Width = m_GLWidth;
        m_Height = m_GLHeight;
    }

    m_Surface = device->CreateRenderSurface(GetInstanceID(), m_GLWidth, m_GLHeight, m_DepthFormat, m_IsPowerOfTwo,
                                            m_IsCubemap, m_MipMap, m_ColorFormat);
    if (m_Surface == nullptr)
    {
        Error("RenderTexture.Create failed", 158, this);
        return false;
    }
    // The settings are addressed by instance ID, the one just given to the device for the new
    // surface, so they follow its creation.
    ApplySettings();

    if (m_IsPowerOfTwo || !device->m_RectRenderTexturesUsePixelCoords)
    {
        // Coordinates run from 0 to 1 here. Equal sizes give a scale of 1, and a texture 256 wide
        // has a texel width of 1/256.
        m_TexelScale = Vector2f((float)(m_GLWidth / m_Width), (float)(m_GLHeight / m_Height));
        SetTexelSize(1.0f / (float)m_GLWidth, 1.0f / (float)m_GLHeight);
    }
    else
    {
        // Coordinates count pixels here: for 640 by 480 the scale turns 0..1 into 0..640 and
        // 0..480, and one texel is one unit.
        m_TexelScale = Vector2f((float)m_GLWidth, (float)m_GLHeight);
        SetTexelSize(1.0f, 1.0f);
    }
    return true;
}

void RenderTexture::Release()
{
    // Releasing the active texture is reported but still carried out; gActive is cleared so that
    // GetActive does not return a texture without a surface.
    if (gActive == this)
    {
        Error(kReleasingActive, 190, this);
        gActive = nullptr;
    }
    DestroySurface();
}

// True tells the setter to leave its field alone. The description has to keep matching the surface
// that was built from it.
bool RenderTexture::RefuseWhileCreated(const char* message, int line)
{
    if (m_Surface == nullptr)
        return false;
    Error(message, line, this);
    return true;
}

void RenderTexture::SetWidth(int width)
{
    if (RefuseWhileCreated("Resizing of render texture that is loaded not supported!", 205))
        return;
    // Both sizes are set together, which also undoes a reduction made by an earlier Create.
    m_Width = m_GLWidth = width;
}

void RenderTexture::SetHeight(int height)
{
    if (RefuseWhileCreated("Resizing of render texture that is loaded not supported!", 212))
        return;
    m_Height = m_GLHeight = height;
}

void RenderTexture::SetDepthFormat(int format)
{
    if (RefuseWhileCreated("Setting depth of render texture that is loaded not supported!", 219))
        return;
    m_DepthFormat = format;
}

void RenderTexture::SetColorFormat(int format)
{
    if (RefuseWhileCreated("Changing format of render texture that is loaded not supported!", 226))
        return;
    m_ColorFormat = format;
}

void RenderTexture::SetIsCubemap(bool cubeMap)
{
    if (RefuseWhileCreated("Setting cubemap mode of render texture that is loaded not supported!", 233))
        return;
    m_IsCubemap = cubeMap;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (RefuseWhileCreated("Setting mipmap mode of render texture that is loaded not supported!", 240))
        return;
    // The request is dropped without a message where the hardware cannot generate mip maps itself.
    m_MipMap = mipMap && GetGraphicsCaps().hasAutoMipMapGeneration;
}

void RenderTexture::SetIsPowerOfTwo(bool powerOfTwo)
{
    if (powerOfTwo == m_IsPowerOfTwo)
        return;
    m_IsPowerOfTwo = powerOfTwo;
    SetDirty();
    if (m_Surface == nullptr)
        return;
    if (gActive == this)
    {
        Error(kReleasingActive, 254, this);
        gActive = nullptr;
    }
    DestroySurface();
    // The result is not needed: if creation fails the texture has no surface, and the next
    // SetActive tries again.
    Create();
}

void RenderTexture::SetActive(RenderTexture* texture, int cubeFace)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // A texture that is disabled or cannot be created is replaced by null, so drawing goes to the
    // screen.
    if (!IsEnabled())
        texture = nullptr;
    else if (texture != nullptr && texture->m_Surface == nullptr && !texture->Create())
        texture = nullptr;
    RenderSurface* surface = texture != nullptr ? texture->m_Surface : nullptr;

    // Read before the switch, because afterwards the device would report the new surface.
    RenderSurface* remembered = device->GetActiveRenderSurface();
    // Called even when the surface stays the same, since the cube face may differ; viewport and
    // projection are then left as they are.
    device->SetRenderSurface(surface, cubeFace);
    if (surface == remembered)
        return;

    if (texture != nullptr)
    {
        device->SetViewport(0, 0, texture->m_GLWidth, texture->m_GLHeight);
        device->SetInvertProjectionMatrix(!device->m_RenderTexturesAreUpright);
    }
    else
    {
        int width = 0, height = 0;
        GetPlayerLoopServices().getScreenSize(width, height);
        device->SetViewport(0, 0, width, height);
        device->SetInvertProjectionMatrix(false);
    }
    // gActive follows only if the device really took the surface, so a refused switch leaves the
    // former texture recorded.
    if (device->GetActiveRenderSurface() == surface)
        gActive = texture;
}

RenderTexture* RenderTexture::GetActive()
{
    return gActive;
}

int RenderTexture::GetActiveCubemapFace()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetActiveCubemapFace() : -1;
}

void RenderTexture::ReleaseAll()
{
    // Going back to the screen first keeps Release from reporting the active texture as an error.
    SetActive(nullptr, -1);
    // A copy is walked, so the loop does not depend on the set staying unchanged. Release does not
    // remove textures from the set; only their destructor does.
    const std::vector<RenderTexture*> textures(gRenderTextures.begin(), gRenderTextures.end());
    for (RenderTexture* texture : textures)
        texture->Release();
}

