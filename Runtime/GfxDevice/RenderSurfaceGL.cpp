/*
 * Builds, switches and destroys the framebuffer objects through which the device renders into
 * textures. Creation fills a RenderSurface record, lets BuildFramebuffer try attachment formats
 * until the driver gives an answer other than "unsupported", then makes the earlier target current
 * again. m_ActiveSurface and m_ActiveCubeFace record what is bound; SetRenderSurface compares
 * against them to skip redundant switches, so they have to agree with the real GL binding. Leaving
 * a mip-mapped surface is what refreshes its smaller levels, and destroying the active surface
 * first switches to the window.
 */
#include "Runtime/GfxDevice/RenderSurfaceGL.h"

#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

// Dropped from later revisions of the extension, so current headers lack it; older drivers
// still answer it.
#ifndef GL_FRAMEBUFFER_INCOMPLETE_DUPLICATE_ATTACHMENT_EXT
#define GL_FRAMEBUFFER_INCOMPLETE_DUPLICATE_ATTACHMENT_EXT 0x8CD8
#endif

namespace
{
// The source label given to the log entry in DestroyRenderSurface; it is reported text, not a path
// that gets opened.
const char* const kRenderSurfaceGLSource = "Runtime/GfxDevice/opengl/RenderTextureGL";

// The target to name when attaching the texture. Cube faces are consecutive GL enums, so face 2
// gives POSITIVE_X + 2, which is POSITIVE_Y. A negative face, as CreateRenderSurface records for a
// new surface, becomes face 0; values above 5 are not clamped. Other surfaces ignore the face.
GLenum ColorAttachmentTarget(const RenderSurface& surface, int face)
{
    if (surface.cubeMap)
        return GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + (GLenum)(face < 0 ? 0 : face);
    return surface.powerOfTwo ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
}

// Leaves the texture to the caller. Zeroing the names makes a second call do nothing.
void DeleteFramebufferObjects(RenderSurface& surface)
{
    if (surface.framebuffer != 0)
        gGL.glDeleteFramebuffersEXT(1, &surface.framebuffer);
    if (surface.extraRenderbuffer != 0)
        gGL.glDeleteRenderbuffersEXT(1, &surface.extraRenderbuffer);
    surface.framebuffer = 0;
    surface.extraRenderbuffer = 0;
}
} // namespace

// Tests the cube flag before the size flag, in the same order as ColorAttachmentTarget, so that
// the bound target and the attached target agree.
int RenderSurface::GetDimension() const
{
    if (cubeMap)
        return kTexDimCUBE;
    return powerOfTwo ? kTexDim2D : kTexDimRect;
}

// Returns string literals, so the caller frees nothing. A complete status has no case of its own
// and would also read "unknown error".
const char* GetFramebufferStatusName(unsigned int status)
{
    switch (status)
    {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT: return "INCOMPLETE_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT: return "INCOMPLETE_MISSING_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_DUPLICATE_ATTACHMENT_EXT: return "INCOMPLETE_DUPLICATE_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT: return "INCOMPLETE_DIMENSIONS";
        case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT: return "INCOMPLETE_FORMATS";
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "INCOMPLETE_DRAW_BUFFER";
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT: return "INCOMPLETE_READ_BUFFER";
        case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "UNSUPPORTED";
        default: return "unknown error";
    }
}

// Leaves the new framebuffer bound. On failure deletes the texture, the framebuffer and the
// renderbuffer, and `status` holds the last answer of the driver.
bool GfxDevice::BuildFramebuffer(RenderSurface& surface, unsigned int& status)
{
    const int dimension = surface.GetDimension();
    const GLenum target = GetGLTextureTarget(dimension);
    gGL.glGenFramebuffersEXT(1, &surface.framebuffer);
    gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, surface.framebuffer);
    BindTextureForEditing(surface.textureName, dimension);
    const GLuint textureName = GetGLTextureName(surface.textureName);
    status = GL_FRAMEBUFFER_UNSUPPORTED_EXT;

    if (surface.colorFormat != kRTFormatDepth)
    {
        if (surface.cubeMap)
        {
            // A cube map needs all six faces at the same size and format to be usable. The null
            // pointer allocates storage without uploading, so the contents are undefined until
            // something is drawn.
            for (int face = 0; face < 6; face++)
                gGL.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + (GLenum)face, 0, GL_RGBA, surface.width,
                                 surface.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
        else
        {
            gGL.glTexImage2D(target, 0, GL_RGBA, surface.width, surface.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            // Creates the smaller levels up front; SetRenderSurface refills them after rendering.
            // Cube maps get level 0 only, here and there.
            if (surface.mipMap)
                gGL.glGenerateMipmapEXT(target);
        }
        // For a cube map face 0 stands in while completeness is checked; SetRenderSurface attaches
        // the face actually wanted.
        gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, ColorAttachmentTarget(surface, 0),
                                      textureName, 0);
        if (surface.depthFormat == kDepthFormatNone)
            status = gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        else
        {
            gGL.glGenRenderbuffersEXT(1, &surface.extraRenderbuffer);
            gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface.extraRenderbuffer);
            // The requested depth first, then every size as a fallback. A 24-bit request tries 24,
            // 16, 24, 32, so it can end up with 16 bits while surface.depthFormat still says 24.
            const GLenum formats[] = {
                surface.depthFormat == kDepthFormat16 ? (GLenum)GL_DEPTH_COMPONENT16 : (GLenum)GL_DEPTH_COMPONENT24,
                GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32};
            for (GLenum format : formats)
            {
                gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, surface.width, surface.height);
                gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                                 surface.extraRenderbuffer);
                status = gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
                // Only "unsupported" depends on the format combination and is worth another try.
                // Any other answer, complete or an error, ends the search and is judged after the
                // loops.
                if (status != GL_FRAMEBUFFER_UNSUPPORTED_EXT)
                    break;
            }
        }
    }
    else
    {
        // A depth texture: some drivers refuse a framebuffer without a colour buffer, others
        // only some colour formats beside depth; cheapest first.
        const GLenum colorFormats[] = {GL_NONE, GL_RGBA4, GL_RGB5, GL_RGBA8};
        const GLenum depthFormats[] = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32};
        // A non-zero variant skips the attempt without a colour buffer and starts at GL_RGBA4,
        // leaving 9 of the 12 colour and depth pairs.
        const int first = GetGraphicsCaps().fboDepthVariant != 0 ? 1 : 0;
        bool decided = false;
        for (int c = first; c < 4 && !decided; c++)
        {
            if (colorFormats[c] == GL_NONE)
            {
                // With no colour attachment, a draw or read buffer that still names one would make
                // the framebuffer incomplete.
                gGL.glDrawBuffer(GL_NONE);
                gGL.glReadBuffer(GL_NONE);
            }
            else
            {
                // One renderbuffer serves all the colour formats; later rounds only give it new
                // storage.
                if (surface.extraRenderbuffer == 0)
                    gGL.glGenRenderbuffersEXT(1, &surface.extraRenderbuffer);
                gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface.extraRenderbuffer);
                gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, colorFormats[c], surface.width, surface.height);
                gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                                 surface.extraRenderbuffer);
                // Undoes the GL_NONE setting of an earlier round, which would otherwise stay with
                // this framebuffer.
                gGL.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
                gGL.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
            }
            for (GLenum format : depthFormats)
            {
                gGL.glTexImage2D(target, 0, (GLint)format, surface.width, surface.height, 0, GL_DEPTH_COMPONENT,
                                 GL_UNSIGNED_BYTE, nullptr);
                gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, target, textureName, 0);
                status = gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
                if (status != GL_FRAMEBUFFER_UNSUPPORTED_EXT)
                {
                    // Stops the outer loop too, so the accepted pair stays attached.
                    decided = true;
                    break;
                }
            }
        }
    }

    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    DeleteTexture(surface.textureName);
    DeleteFramebufferObjects(surface);
    return false;
}

// Returns a surface to be released with DestroyRenderSurface, or null. A refusal by the capability
// checks leaves the texture alone, but a failed framebuffer build has already deleted it.
RenderSurface* GfxDevice::CreateRenderSurface(TextureID texture, int width, int height, int depthFormat,
                                              bool powerOfTwo, bool cubeMap, bool mipMap, int colorFormat)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasRenderTextures)
        return nullptr;
    if (!powerOfTwo && !caps.hasRectangleTextures)
        return nullptr;
    if (cubeMap && (!caps.hasRenderToCubemap || !caps.hasCubeMaps || colorFormat == kRTFormatDepth))
        return nullptr;
    if (colorFormat == kRTFormatDepth && !caps.hasDepthTextures)
        return nullptr;
    // The only kind of surface this platform has.
    if (!caps.hasFBO)
        return nullptr;

    RenderSurface* surface = new RenderSurface();
    surface->width = width;
    surface->height = height;
    surface->depthFormat = depthFormat;
    surface->textureName = texture;
    surface->colorFormat = colorFormat;
    surface->cubeMap = cubeMap;
    surface->powerOfTwo = powerOfTwo;
    // Dropped silently when the driver cannot generate levels; the surface is still created.
    surface->mipMap = mipMap && caps.hasAutoMipMapGeneration;

    RenderSurface* previous = m_ActiveSurface;
    const int previousFace = m_ActiveCubeFace;
    unsigned int status = 0;
    if (!BuildFramebuffer(*surface, status))
    {
        ConsolePrintf("Failed creating FBO [%s]!\n", GetFramebufferStatusName(status));
        delete surface;
        // Deleting the bound framebuffer fell back to the window: bind what was the target.
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, previous != nullptr ? previous->framebuffer : 0);
        // A cube map's framebuffer holds one face at a time, so the active face is attached again.
        // The active fields were not touched by the build and still describe this target.
        if (previous != nullptr && previous->cubeMap)
            gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                          ColorAttachmentTarget(*previous, previousFace),
                                          GetGLTextureName(previous->textureName), 0);
        return nullptr;
    }
    // The build left the new framebuffer bound. Recording that first keeps SetRenderSurface from
    // seeing the previous target as already active and returning without binding it.
    m_ActiveSurface = surface;
    m_ActiveCubeFace = -1;
    SetRenderSurface(previous, previousFace);
    return surface;
}

// A null surface selects the window.
void GfxDevice::SetRenderSurface(RenderSurface* surface, int cubeFace)
{
    // Framebuffer objects belong to the context that renders the window.
    GLContextHandle* current = GetCurrentGLContext();
    if (current != nullptr && GetActiveGLContext() == MasterGraphicsContext() && current != GetActiveGLContext())
        SetCurrentGLContext(current, 0);
    // Both must match: going from face 2 to face 3 of one cube map still has to change the
    // attachment.
    if (surface == m_ActiveSurface && cubeFace == m_ActiveCubeFace)
        return;
    m_Stats.Add(GfxDeviceStats::kRenderTargetChanges);

    RenderSurface* previous = m_ActiveSurface;
    // Without framebuffer functions nothing is bound, but the active fields below are still
    // updated.
    if (gGL.glBindFramebufferEXT != nullptr)
    {
        if (surface != nullptr)
        {
            gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, surface->framebuffer);
            if (surface->cubeMap)
                gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                              ColorAttachmentTarget(*surface, cubeFace),
                                              GetGLTextureName(surface->textureName), 0);
        }
        else
            gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        // Done after the new target is bound, so the texture being read for its levels is no
        // longer the one being drawn to.
        if (previous != nullptr && previous->mipMap && previous->powerOfTwo && !previous->cubeMap)
        {
            BindTextureForEditing(previous->textureName, kTexDim2D);
            gGL.glGenerateMipmapEXT(GL_TEXTURE_2D);
        }
    }
    m_ActiveSurface = surface;
    m_ActiveCubeFace = cubeFace;
}

// Takes the caller's pointer by reference and clears it; other copies of the pointer are left
// dangling. A null surface is ignored.
void GfxDevice::DestroyRenderSurface(RenderSurface*& surface)
{
    if (surface == nullptr)
        return;
    DeleteTexture(surface->textureName);
    if (surface == m_ActiveSurface)
    {
        ReportLogEntry("RenderTexture warning: Destroying active render texture. Switching to main context.", 0,
                       kRenderSurfaceGLSource, 0, kLogError);
        // Leaving it must not regenerate the mip levels of the texture just deleted.
        surface->mipMap = false;
        SetRenderSurface(nullptr, -1);
    }
    // Comes after the switch above, so an active surface's framebuffer is no longer bound when it
    // is deleted.
    DeleteFramebufferObjects(*surface);
    delete surface;
    surface = nullptr;
    RestoreCurrentGLContext();
    InvalidateState();
}
