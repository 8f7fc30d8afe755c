#pragma once
// Small value types of the graphics device, shared by its users without pulling in GL.
#include <climits>

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/BasicTypes.h"

// Texture names seen by the engine: the instance ID of the texture object (or the ID next to
// it, for a padded copy). 0 is no texture. The device maps them to GL names itself.
typedef SInt32 TextureID;
// Never a texture: what a texture unit's cache holds when nothing is known about it.
const TextureID kInvalidTextureID = INT_MIN;

// The texture dimensions are the image library's (TextureFormat.h); the device spells the
// cube map in capitals.
constexpr TextureDimension kTexDimCUBE = kTexDimCube;

// Depth and alpha test functions share one numbering; 0 switches the test off.
enum CompareFunction
{
    kFuncDisabled = 0,
    kFuncNever,
    kFuncLess,
    kFuncEqual,
    kFuncLEqual,
    kFuncGreater,
    kFuncNotEqual,
    kFuncGEqual,
    kFuncAlways,
    kFuncCount
};

enum DepthWriteMode
{
    kDepthWriteOff = 0,
    kDepthWriteOn = 1,
    kDepthWriteVariable = 2,
};

enum BlendMode
{
    kBlendZero = 0,
    kBlendOne,
    kBlendDstColor,
    kBlendSrcColor,
    kBlendOneMinusDstColor,
    kBlendSrcAlpha,
    kBlendOneMinusSrcColor,
    kBlendDstAlpha,
    kBlendOneMinusDstAlpha,
    kBlendSrcAlphaSaturate,
    kBlendOneMinusSrcAlpha,
    kBlendConstantColor,
    kBlendOneMinusConstantColor,
    kBlendConstantAlpha,
    kBlendOneMinusConstantAlpha,
    kBlendVariableSource,
    kBlendVariableDestination,
    kBlendCount
};

enum CullMode
{
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
};

enum ColorWriteMask
{
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15,
};

enum GfxPrimitiveType
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
};

// GPU program kinds held in the device's program slots.
enum GpuProgramKind
{
    kGpuProgramFailed = -2,
    kGpuProgramNone = -1,
    kGpuProgramArbVertex = 0,
    kGpuProgramAtiFragment = 1,
    kGpuProgramArbFragment = 2,
    kGpuProgramGLSL = 3,
};

enum GpuProgramSlot
{
    kProgramSlotVertex = 1,
    kProgramSlotFragment = 2,
};

enum NormalizationMode
{
    kNormalizationDisabled = 0,
    kNormalizationScale = 1,
    kNormalizationFull = 2,
};

// What colour material tracks of the vertex colour (on front and back faces).
enum ColorMaterialMode
{
    kColorMatDisabled = 0,
    kColorMatAmbient = 1,
    kColorMatDiffuse = 2,
    kColorMatSpecular = 3,
    kColorMatEmission = 4,
    kColorMatAmbientAndDiffuse = 5,
};

enum FogMode
{
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExp = 2,
    kFogExp2 = 3,
};

enum TexGenMode
{
    kTexGenDisabled = 0,
    kTexGenSphereMap = 1,
    kTexGenObject = 2,
    kTexGenEyeLinear = 3,
    kTexGenCubeReflect = 4,
    kTexGenCubeNormal = 5,
};

// A fixed-function light as the light code fills it for one draw.
struct GfxLight
{
    // w = 0: a directional light, and (x, y, z) is the direction it shines in; else a position.
    float position[4];
    // Read only for spot lights.
    float spotDirection[4];
    // Diffuse and specular colour.
    float color[4];
    float range;
    float attenuationQuadratic;
    // Full cone angle in degrees; -1 for a light that is no spot light.
    float spotAngle;
};
