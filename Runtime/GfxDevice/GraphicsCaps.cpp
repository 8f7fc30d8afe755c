/*
 * Turns what a GL driver reports (strings, limits and loaded entry-point groups) into one global
 * capability record. Init reads a GLDriverInfo from the current context and hands it to
 * InitFromDriver, which derives the flags, lets ApplyDriverWorkarounds correct them by renderer,
 * vendor and version, and then switches off whatever depended on a flag that was cleared.
 * InitFromDriver makes no GL calls, so it also works on a made-up driver record. Beside the
 * record, the file keeps the extension list that IsGLExtensionSupported searches; Init replaces
 * that list so both describe the same driver.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
GraphicsCaps gGraphicsCaps;

// The flag is kept apart from the string because an empty list is a valid answer that must not be
// asked for again.
std::string gExtensionString;
bool gExtensionStringRead = false;

// glGetString returns null on an error, and building a std::string from null is undefined, so null
// becomes an empty string.
std::string GLString(GLenum name)
{
    const GLubyte* s = gGL.glGetString(name);
    return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// A failed query leaves the variable untouched, so an unknown limit reads as 0. Use it just for
// names that yield one value: GL writes as many integers as the name has, and there is room for
// one.
int GLInteger(GLenum name)
{
    GLint value = 0;
    gGL.glGetIntegerv(name, &value);
    return value;
}

// Calls through the ARB program entry points, so the caller must first have checked that
// kGLGroupArbProgram is present.
int ProgramInteger(GLenum target, GLenum name)
{
    GLint value = 0;
    gGL.glGetProgramivARB(target, name, &value);
    return value;
}

// The environment is read again at each call. Case does not matter, but the word must be "yes": a
// value such as "1" leaves the corrections on.
bool WorkaroundsDisabled()
{
    const char* value = getenv("ZORVA_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
    return value != nullptr && strcasecmp(value, "yes") == 0;
}

bool Contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// A string shorter than the prefix compares unequal, so it needs no length check.
bool BeginsWith(const std::string& s, const char* part)
{
    return s.compare(0, strlen(part), part) == 0;
}

// Leading decimal integer at position `at`, or 0.
int LeadingInteger(const std::string& s, size_t at)
{
    int value = 0;
    // The limit is tested before the next digit is added, so the largest result is 999999 and a
    // long digit run cannot overflow the int.
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && value < 100000)
        value = value * 10 + (s[at++] - '0');
    return value;
}
} // namespace

GraphicsCaps& GetGraphicsCaps()
{
    return gGraphicsCaps;
}

// The first dot splits the two numbers and text after the digits is ignored: "2.0 ATI-1.5.4" gives
// 20 and "3" gives 30. "1.10" gives 10, since only the last digit of the minor number enters the
// result, while *minor receives 10. A string that starts with no digit has major number 0.
int ParseGLVersion(const std::string& version, int* major, int* minor)
{
    const int majorNumber = LeadingInteger(version, 0);
    const size_t dot = version.find('.');
    const int minorNumber = dot == std::string::npos ? 0 : LeadingInteger(version, dot + 1);
    if (major != nullptr)
        *major = majorNumber;
    if (minor != nullptr)
        *minor = minorNumber;
    return majorNumber * 10 + minorNumber % 10;
}

bool IsGLExtensionInString(const std::string& extensions, const char* name)
{
    const size_t length = name != nullptr ? strlen(name) : 0;
    // An empty name would be found at the same place again and again and the loop below would not
    // advance. A name with a space could match across two list entries.
    if (length == 0 || strchr(name, ' ') != nullptr)
        return false;
    size_t start = 0;
    for (;;)
    {
        // A hit inside a longer name is rejected and the search goes on behind it. Looking for
        // "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture", the first hit ends at index 14 on
        // '3' and fails; the next starts at 17 after a space, ends at the string's end and
        // succeeds.
        const size_t at = extensions.find(name, start);
        if (at == std::string::npos)
            return false;
        const size_t end = at + length;
        const bool begins = at == start || extensions[at - 1] == ' ';
        const bool ends = end == extensions.size() || extensions[end] == ' ';
        if (begins && ends)
            return true;
        start = end;
    }
}

bool IsGLExtensionSupported(const char* name)
{
    // Before the GL table is loaded nothing is cached, so a call that comes too early gets false
    // but does not fix an empty list for later calls.
    if (!gExtensionStringRead && gGL.glGetString != nullptr)
    {
        gExtensionString = GLString(GL_EXTENSIONS);
        gExtensionStringRead = true;
    }
    return IsGLExtensionInString(gExtensionString, name);
}

// Needs a current context and a loaded GL table. systemVersion is not read here and keeps its
// default, which lies above the old-system limits tested in the corrections.
GLDriverInfo ReadGLDriverInfo()
{
    GLDriverInfo info;
    info.renderer = GLString(GL_RENDERER);
    info.vendor = GLString(GL_VENDOR);
    info.version = GLString(GL_VERSION);
    info.extensions = GLString(GL_EXTENSIONS);
    info.presentGroups = gGL.presentGroups;
    // Captures the record by reference, so the extension string must be filled before the first
    // use.
    auto has = [&](const char* name) { return IsGLExtensionInString(info.extensions, name); };

    info.maxLights = GLInteger(GL_MAX_LIGHTS);
    info.maxTextureSize = GLInteger(GL_MAX_TEXTURE_SIZE);
    // Limits of extensions are asked only where the extension exists: the others would only
    // raise GL errors.
    if (has("GL_ARB_multitexture"))
        info.maxTextureUnits = GLInteger(GL_MAX_TEXTURE_UNITS_ARB);
    if (has("GL_ARB_fragment_program") || has("GL_ARB_fragment_shader"))
        info.maxTextureCoords = GLInteger(GL_MAX_TEXTURE_COORDS_ARB);
    if (has("GL_EXT_texture_filter_anisotropic"))
        info.maxAnisotropy = GLInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    // Program limits are read through extension functions, so the name in the list is not enough.
    // When the vertex query is skipped, vertexNativeInstructions stays -1, which InitFromDriver
    // tells apart from a reported 0.
    const bool programs = gGL.HasGroup(kGLGroupArbProgram);
    if (programs && has("GL_ARB_vertex_program"))
    {
        info.maxVertexAttribs = ProgramInteger(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB);
        info.vertexNativeInstructions = ProgramInteger(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    }
    if (programs && has("GL_ARB_fragment_program"))
        info.fragmentNativeInstructions = ProgramInteger(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    const int formatCount = GLInteger(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    // GL writes as many integers as it reported, so the buffer is sized from that count. A count
    // outside 1..4095 leaves the list empty, and S3TC compression then counts as missing.
    if (formatCount > 0 && formatCount < 4096)
    {
        std::vector<GLint> formats(static_cast<size_t>(formatCount), 0);
        gGL.glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
        info.compressedFormats.assign(formats.begin(), formats.end());
    }
    return info;
}

// The context must be current. A second call is fine: the record is reset, and the list cached
// from an earlier context is replaced.
void GraphicsCaps::Init()
{
    const GLDriverInfo driver = ReadGLDriverInfo();
    // Extension queries from now on answer for the driver the record describes.
    gExtensionString = driver.extensions;
    gExtensionStringRead = true;
    InitFromDriver(driver);
}

int GraphicsCaps::AdjustGLVersion(const std::string& renderer, const std::string& vendor, int version)
{
    if (WorkaroundsDisabled())
    {
        ConsolePrintf("GL: disabling graphics workarounds\n");
        return version;
    }
    // A claim of 2.0 or higher from these chips is lowered to 1.1, so 21 becomes 11 and the
    // features InitFromDriver grants by version number alone stay off. A reported 15 passes
    // unchanged.
    if (BeginsWith(vendor, "SiS") && (Contains(renderer, "Compatible VGA") || Contains(renderer, "630/730")) &&
        version >= 20)
    {
        ConsolePrintf("GL: Wrong GL version reported, treating as GL 1.1\n");
        return 11;
    }
    return version;
}

// Starts from a default record, so nothing survives from an earlier driver. The order matters:
// flags first, then the corrections that clear some of them, then the checks at the end that carry
// those changes into dependent flags.
void GraphicsCaps::InitFromDriver(const GLDriverInfo& driver)
{
    *this = GraphicsCaps();
    auto has = [&](const char* name) { return IsGLExtensionInString(driver.extensions, name); };
    auto group = [&](GLFunctionGroup g) { return ((driver.presentGroups >> g) & 1u) != 0; };

    int major = 0;
    int minor = 0;
    const int parsed = ParseGLVersion(driver.version, &major, &minor);
    // Decisions use the adjusted number, while major and minor keep what the driver said for the
    // full version string.
    const int version = AdjustGLVersion(driver.renderer, driver.vendor, parsed);

    rendererString = driver.renderer;
    vendorString = driver.vendor;
    versionString = driver.version;
    // Both numbers have at most six digits, so this part fits in 64 bytes. The driver's own text
    // can have any length and is appended as a std::string, giving for example "OpenGL 2.1 [2.1
    // Mesa]".
    char full[64];
    snprintf(full, sizeof(full), "OpenGL %d.%d [", major, minor);
    fullVersionString = full + driver.version + "]";

    const bool arbPrograms = group(kGLGroupArbProgram);
    hasVertexPrograms = has("GL_ARB_vertex_program") && arbPrograms;
    hasFragmentPrograms = has("GL_ARB_fragment_program") && arbPrograms;
    maxLights = driver.maxLights < 0 ? 0 : driver.maxLights > 8 ? 8 : driver.maxLights;
    hasAnisoFilter = has("GL_EXT_texture_filter_anisotropic");
    maxAnisoLevel = hasAnisoFilter ? driver.maxAnisotropy : 1;
    // Version tests count from the GL release that took the feature into the core: above 13 means
    // 1.4 or later, above 11 means 1.2 or later. Older drivers must name the extension.
    hasMipLevelBias = version > 13 || has("GL_EXT_texture_lod_bias");
    hasMultiSample = has("GL_ARB_multisample");
    hasBlendColor = (has("GL_EXT_blend_color") || has("GL_ARB_imaging")) && group(kGLGroupBlendColor);
    hasBlendSquare = has("GL_NV_blend_square");
    hasBorderClamp = true;
    hasEdgeClamp = has("GL_SGIS_texture_edge_clamp") || version > 11;
    if (has("GL_EXT_texture_compression_s3tc") && group(kGLGroupCompressedTexture))
    {
        auto listed = [&](int format) {
            for (int f : driver.compressedFormats)
                if (f == format)
                    return true;
            return false;
        };
        // The extension name alone does not suffice: the driver must also list all three formats,
        // or compression is off as a whole.
        hasS3TCCompression = listed(GL_COMPRESSED_RGB_S3TC_DXT1_EXT) && listed(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) &&
                             listed(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    }
    has2DTextures = true;
    hasAutoMipMapGeneration = version > 13 || has("GL_SGIS_generate_mipmap");
    videoMemoryMB = 64.0f;
    hasMultiTexture = has("GL_ARB_multitexture") && group(kGLGroupMultitexture);
    // Texture units and coordinate sets are separate limits once fragment programs exist: a driver
    // with 4 units and 8 coordinate sets gets maxTexUnits 4 and maxTexCoords 8. Without fragment
    // programs each unit has its own set, and without multitexturing both are 1.
    const int units = hasMultiTexture ? driver.maxTextureUnits : 1;
    if (!hasMultiTexture)
        maxTexCoords = 1;
    else if (hasFragmentPrograms)
        maxTexCoords = driver.maxTextureCoords;
    else
        maxTexCoords = units;
    maxTexUnits = units < 1 ? 1 : units > 16 ? 16 : units;
    maxTextureSize = driver.maxTextureSize;
    maxRenderTextureSize = maxTextureSize;
    hasDepthTextures = has("GL_ARB_depth_texture");
    hasCubeMaps = has("GL_ARB_texture_cube_map");
    has3DTextures = (has("GL_EXT_texture3D") || version > 11) && group(kGLGroupTexture3D);
    hasRectangleTextures =
        has("GL_ARB_texture_rectangle") || has("GL_NV_texture_rectangle") || has("GL_EXT_texture_rectangle");
    hasGLSL = has("GL_ARB_shader_objects") && has("GL_ARB_vertex_shader") && has("GL_ARB_fragment_shader") &&
              group(kGLGroupShaderObjects);
    hasTextFragmentShaders = has("GL_ATI_text_fragment_shader");
    // Uses the clamped unit count, so it has to follow maxTexUnits.
    hasCombinerCapability = hasFragmentPrograms || hasTextFragmentShaders || maxTexUnits > 2;
    if (hasVertexPrograms)
        maxVertexAttributes = driver.maxVertexAttribs > 16 ? 16 : driver.maxVertexAttribs;
    hasCombine3 = has("GL_ATI_texture_env_combine3");
    hasCombine4 = has("GL_NV_texture_env_combine4");
    hasDot3 = has("GL_ARB_texture_env_dot3");
    hasSeparateSpecular = version > 11;
    hasVBO = has("GL_ARB_vertex_buffer_object") && group(kGLGroupBufferObject);
    hasCompiledVertexArrays = has("GL_EXT_compiled_vertex_array") && group(kGLGroupLockArrays);
    hasClientStorage = false;
    hasFence = has("GL_APPLE_fence");
    hasPackedPixels = version > 11;
    hasRescaleNormal = has("GL_EXT_rescale_normal") || version > 11;
    hasFBO = has("GL_EXT_framebuffer_object") && group(kGLGroupFramebufferObject);
    // Render textures are drawn through pixel buffers where the driver has them and through
    // framebuffer objects otherwise (the only way on drivers of this platform).
    const bool pixelBuffers = has("GL_APPLE_pixel_buffer");
    hasRenderTextures = pixelBuffers || hasFBO;
    hasScreenRenderTextures = hasRenderTextures;
    hasRenderToCubemap = hasRenderTextures;

    // Vertex programs that the driver can only run in software are slower than none.
    if (hasVertexPrograms && driver.vertexNativeInstructions == 0 && driver.systemVersion <= 0x103F)
    {
        ConsolePrintf("GL: Disabling software vertex programs\n");
        hasVertexPrograms = false;
    }

    // Must come after the flags it corrects and before the checks below, which rely on its result.
    ApplyDriverWorkarounds(version, driver);

    // hasRenderTextures was worked out before the corrections, which may since have cleared
    // hasFBO. Without pixel buffers no way to draw render textures is left then.
    if (!pixelBuffers && !hasFBO)
    {
        hasRenderTextures = false;
        hasScreenRenderTextures = false;
        hasRenderToCubemap = false;
    }
    if (fullscreenToggleDisabled)
    {
        hasRenderTextures = false;
        hasScreenRenderTextures = false;
        hasRenderToCubemap = false;
    }
    // Vertex programs may have been cleared above or by the corrections, and the attribute count
    // must follow.
    if (!hasVertexPrograms)
        maxVertexAttributes = 0;
}

// The correction fields are reset first, so the early return leaves them neutral. Some blocks read
// flags that earlier blocks may have changed, hasFBO above all, so their order is part of the
// result.
void GraphicsCaps::ApplyDriverWorkarounds(int version, const GLDriverInfo& driver)
{
    fullscreenToggleDisabled = false;
    isGeForceFX5200Class = false;
    isATIVendor = false;
    fboDepthVariant = 0;
    isRadeon8500Class = false;
    extraPolygonOffsetFactor = 0.0f;
    extraPolygonOffsetUnits = 0.0f;
    isRadeon7500 = false;
    atiFragmentLimitQuirk = false;
    disableSoftShadows = false;
    disableRectTextureAniso = false;
    gmaX3100ShaderKeyword = false;

    if (WorkaroundsDisabled())
    {
        ConsolePrintf("GL: disabling graphics workarounds\n");
        return;
    }
    const std::string& renderer = driver.renderer;
    const std::string& vendor = driver.vendor;

    if (renderer == "ATI Radeon 7000 OpenGL Engine" || renderer == "ATI Radeon 7500 OpenGL Engine")
    {
        ConsolePrintf("GL: disabling 3D textures due to Radeon7x00 quirkiness\n");
        has3DTextures = false;
    }
    if (renderer == "NVIDIA GeForce 8600M GT OpenGL Engine")
    {
        ConsolePrintf("GL: disabling mip map calculation on Render Textures due to memory leak on NVIDIA GeForce "
                      "8600 graphics drivers.\n");
        hasAutoMipMapGeneration = false;
    }
    if (Contains(renderer, "ATI Radeon HD") && driver.version == "2.0 ATI-1.5.4")
    {
        ConsolePrintf("GL: broken Radeon HD driver, disabling shadows, render to cubemap, mipmapped render textures, "
                      "FBOs.\n");
        hasFBO = false;
        hasDepthTextures = false;
        hasRenderToCubemap = false;
        hasAutoMipMapGeneration = false;
    }
    // Also reached when the Radeon HD block has just cleared hasFBO; the shadow correction inside
    // still concerns NVIDIA renderers alone.
    if (!hasFBO)
    {
        if (Contains(renderer, "NVIDIA"))
        {
            ConsolePrintf("GL: disabling shadows (no FBO support, too slow otherwise)\n");
            hasDepthTextures = false;
        }
    }
    else if (renderer == "Intel GMA 950 OpenGL Engine")
    {
        ConsolePrintf("GL: disabling FBO on GMA950\n");
        hasFBO = false;
    }
    if (renderer == "Intel GMA X3100 OpenGL Engine")
    {
        if (hasFBO)
            fboDepthVariant = 1;
        ConsolePrintf("GL: disabling shadows (buggy on GMA X3100)\n");
        hasDepthTextures = false;
        ConsolePrintf("GL: disabling render to cubemap (buggy on GMA X3100)\n");
        hasRenderToCubemap = false;
        ConsolePrintf("GL: disabling fragment programs (buggy on GMA X3100)\n");
        hasFragmentPrograms = false;
        gmaX3100ShaderKeyword = true;
    }
    if (Contains(renderer, "NVIDIA"))
        fboDepthVariant = 1;
    isRadeon7500 = renderer == "ATI Radeon 7500 OpenGL Engine";
    if (renderer == "ATI Radeon 8500 OpenGL Engine" || renderer == "ATI Radeon 9000 OpenGL Engine" ||
        renderer == "ATI Radeon 9200 OpenGL Engine")
        isRadeon8500Class = true;
    if (Contains(renderer, "NVIDIA NV34MAP OpenGL Engine") || Contains(renderer, "NVIDIA GeForce FX 5200"))
        isGeForceFX5200Class = true;
    if (renderer == "Intel GMA 950 OpenGL Engine")
    {
        // The system limit covers this block alone; the polygon offsets and the soft shadow
        // setting below apply to the GMA 950 on any system. Clearing hasVertexPrograms here also
        // makes InitFromDriver set maxVertexAttributes to 0.
        if (driver.systemVersion <= 0x1046)
        {
            ConsolePrintf("GL: Disabling VBO/VP due to macbook crashes\n");
            hasVBO = false;
            hasCompiledVertexArrays = false;
            has3DTextures = false;
            hasVertexPrograms = false;
        }
        extraPolygonOffsetFactor = -1.0f;
        extraPolygonOffsetUnits = -1.0f;
        ConsolePrintf("GL: Disabling soft shadows because of GMA950 driver bugs\n");
        disableSoftShadows = true;
    }
    if (Contains(vendor, "ATI Technologies"))
    {
        isATIVendor = true;
        // Without fragment programs the limit counts as 0, so the quirk is set for those cards
        // too. A limit of 4095 sets it and 4096 does not.
        const int limit = hasFragmentPrograms ? driver.fragmentNativeInstructions : 0;
        if (limit <= 4095)
            atiFragmentLimitQuirk = true;
    }
    if (version <= 11 && Contains(renderer, "Savage") && BeginsWith(vendor, "S3 "))
    {
        ConsolePrintf("GL: Disabling fullscreen toggle due to S3 Savage crashes\n");
        // InitFromDriver reads this flag afterwards and turns off screen render textures as well.
        fullscreenToggleDisabled = true;
        hasRenderTextures = false;
        hasRenderToCubemap = false;
    }
    // A version above 1.1 is enough for has3DTextures in InitFromDriver; for this vendor the
    // extension must be named too.
    if (BeginsWith(vendor, "S3 ") && !IsGLExtensionInString(driver.extensions, "GL_EXT_texture3D"))
    {
        ConsolePrintf("GL: Disabling 3D textures because the card does not actually have them\n");
        has3DTextures = false;
    }
    // Mesa's software rasterizer scales a rectangle texture's texel derivatives by the texture's
    // size before it works out the anisotropic footprint, which then spans about 2 x width by
    // 2 x height texels, centred in the wrong place: every lookup costs the whole texture and
    // reads the wrong texels. Camera-sized render textures are rectangle textures that image
    // filters, grab passes and soft shadows read one texel to a pixel, where anisotropic
    // filtering is plain bilinear filtering anyway; with anisotropy forced on (the higher
    // quality levels) a 640 x 480 frame took minutes.
    if (Contains(renderer, "llvmpipe"))
        disableRectTextureAniso = true;
}
