#pragma once
// The texel data of the engine's built-in textures: the small procedural pictures made
// once when graphics start (light attenuation and ramps, the specular falloff, the
// normalisation cube map, solid colours, ramps and the grey defaults). Each is a function
// of the texel position, applied over an image record; making the textures themselves and
// publishing them to shaders is the texture side's work.
#include "Runtime/Graphics/Image.h"

// One texel: its bytes (in the format's memory order), its position and the image size.
typedef void (*BuiltinTexelFunction)(UInt8* texel, SInt32 x, SInt32 y, SInt32 width, SInt32 height);

// Calls `fill` for every texel, rows from 0 upward and columns from 0 upward in each.
void FillBuiltinImage(const ImageReference& image, BuiltinTexelFunction fill);

enum BuiltinTextureWrap
{
    kBuiltinWrapRepeat = 0,
    kBuiltinWrapClamp = 1,
};

// A built-in 2-D texture: the names its global shader property goes by (null where it is
// not published), its size, format, texel function and sampler settings.
struct BuiltinTexture2DInfo
{
    const char* name;
    const char* alias;
    SInt32 width;
    SInt32 height;
    int format;
    BuiltinTexelFunction fill;
    int wrapMode;
    bool pointFilter;
};

// The 2-D built-in textures in the order they are made: "_SpecFalloff", "bump", "white",
// "black", "red", "gray"/"grey", "greyscaleRamp"/"grayscaleRamp", "RainbowRG",
// "RainbowBA", attenuation 0, attenuation 1 ("_2DFalloff"), light ramps 0 and 1, and the
// grey default of 2-D textures.
const BuiltinTexture2DInfo* GetBuiltinTexture2DInfos(int& count);
enum
{
    kBuiltinAttenuation0 = 9,
    kBuiltinAttenuation1 = 10,
    kBuiltinLightRamp0 = 11,
    kBuiltinLightRamp1 = 12,
    kBuiltinDefault2D = 13,
};

// Faces in OpenGL's order: +X, -X, +Y, -Y, +Z, -Z.
// One face of the 256x256 RGB24 normalisation cube map: each texel the unit direction
// through its lower corner, encoded as 0.5 x component + 0.5.
void FillNormalizationCubeFace(const ImageReference& face, int faceIndex);
// The light falloff volume, one slice (size x size, Alpha16 in machine order when
// `sixteenBit`, else Alpha8) of a size^3 volume.
void FillLightFalloffSlice(UInt8* slice, SInt32 size, SInt32 z, bool sixteenBit);
