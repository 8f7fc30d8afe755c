#pragma once
// What the GL implementation can do: read once from the master context when the device is
// created, then corrected for known drivers. Every renderer reads it; nothing changes it later.
#include <cstdint>
#include <string>
#include <vector>

// Everything the capability record is computed from. Read from the current context by
// ReadGLDriverInfo, or made up by a test to stand for another driver.
struct GLDriverInfo
{
    std::string renderer;
    std::string vendor;
    std::string version;
    std::string extensions;
    int maxLights = 0;
    int maxTextureUnits = 0;      // GL_MAX_TEXTURE_UNITS_ARB
    int maxTextureCoords = 0;     // GL_MAX_TEXTURE_COORDS_ARB
    int maxTextureSize = 0;
    int maxAnisotropy = 0;        // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
    int maxVertexAttribs = 0;     // GL_MAX_PROGRAM_ATTRIBS_ARB of vertex programs
    int vertexNativeInstructions = -1;   // GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, -1 when not read
    int fragmentNativeInstructions = 0;
    std::vector<int> compressedFormats;  // GL_COMPRESSED_TEXTURE_FORMATS
    // The GL table's groups found complete (GLFunctions::presentGroups): a capability whose
    // entry points are missing is off even when the driver names its extension.
    uint32_t presentGroups = ~0u;
    // The operating-system version some driver corrections depend on (hex, e.g. 0x1046 for
    // 10.4.6); the default stands for a current system that needs none of them.
    int systemVersion = 0x7fffffff;
};

// Reads the driver strings, limits and entry-point groups from the current context through
// the global GL table.
GLDriverInfo ReadGLDriverInfo();

struct GraphicsCaps
{
    std::string rendererString;
    std::string vendorString;
    std::string versionString;
    std::string fullVersionString;
    bool hasVertexPrograms = false;
    bool hasFragmentPrograms = false;
    int maxLights = 0;
    bool hasAnisoFilter = false;
    int maxAnisoLevel = 1;
    bool hasMipLevelBias = false;
    bool hasCombinerCapability = false;
    bool hasMultiSample = false;
    bool hasBlendColor = false;
    bool hasBlendSquare = false;
    bool hasBorderClamp = true;
    bool hasEdgeClamp = false;
    bool hasS3TCCompression = false;
    bool has2DTextures = true;
    bool hasAutoMipMapGeneration = false;
    int maxTexCoords = 1;
    float videoMemoryMB = 64.0f;
    bool hasMultiTexture = false;
    int maxTexUnits = 1;
    int maxTextureSize = 0;
    int maxRenderTextureSize = 0;
    bool hasDepthTextures = false;
    bool hasCubeMaps = false;
    bool has3DTextures = false;
    bool hasRectangleTextures = false;
    bool hasRenderTextures = false;
    bool hasScreenRenderTextures = false;
    bool hasRenderToCubemap = false;
    bool vertexPackingFlag = false;
    bool hasGLSL = false;
    bool hasTextFragmentShaders = false;
    int maxVertexAttributes = 0;
    bool hasCombine3 = false;
    bool hasCombine4 = false;
    bool hasDot3 = false;
    bool hasSeparateSpecular = false;
    bool hasVBO = false;
    bool hasCompiledVertexArrays = false;
    bool hasClientStorage = false;
    bool hasFence = false;
    bool hasPackedPixels = false;
    bool hasRescaleNormal = false;
    bool hasFBO = false;
    bool fullscreenToggleDisabled = false;
    bool isGeForceFX5200Class = false;
    bool isATIVendor = false;
    uint8_t fboDepthVariant = 0;
    bool isRadeon8500Class = false;
    float extraPolygonOffsetFactor = 0.0f;
    float extraPolygonOffsetUnits = 0.0f;
    bool isRadeon7500 = false;
    bool needsClearWorkaround = false;
    bool atiFragmentLimitQuirk = false;
    bool disableSoftShadows = false;
    // Rectangle textures are sampled without anisotropic filtering, whatever their settings ask
    // for: the driver works a rectangle texture's anisotropic footprint as if its coordinates
    // were 0..1 and filters about twice the whole texture for every lookup (llvmpipe).
    bool disableRectTextureAniso = false;
    bool forbidRenderToCubemap = false;
    bool skyboxClearQuirk = false;
    bool openGLBroken = false;
    // The shader keyword "INTEL_GMA_X3100_WORKAROUND" is to be enabled by the shader system.
    bool gmaX3100ShaderKeyword = false;

    // Fills the record from the current context.
    void Init();
    // Fills the record from driver information, corrections included.
    void InitFromDriver(const GLDriverInfo& driver);
    static int AdjustGLVersion(const std::string& renderer, const std::string& vendor, int version);
    void ApplyDriverWorkarounds(int version, const GLDriverInfo& driver);
};

GraphicsCaps& GetGraphicsCaps();

// The version number major * 10 + (minor mod 10) of a GL version string; major and minor
// (whole) go to the out-parameters when given.
int ParseGLVersion(const std::string& version, int* major = nullptr, int* minor = nullptr);

// Whether the space-separated extension list names the extension as a whole word.
bool IsGLExtensionInString(const std::string& extensions, const char* name);
// The same against the current driver's list, read once on first use and kept.
bool IsGLExtensionSupported(const char* name);
