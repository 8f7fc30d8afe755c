#pragma once
// The texture environments of a shader pass as the device applies them. The environments'
// textures, constant colours and combine operations belong to the shader system, which sits
// above the device: the device reaches them through TextureCombinerServices.
#include "Runtime/Utilities/BasicTypes.h"

struct TextureEnvironmentRecord
{
    // The shader system's stage, through which it finds the texture environment to bind.
    const void* texEnv;
    // Encoded combine operations, handed on to the shader system with the unit's cache.
    SInt32 colorCombine;
    SInt32 alphaCombine;
    // The shader value of the constant colour.
    const void* constantColor;
};

// A pass's environments: count records of the pass's own array (not copied).
struct TextureCombiners
{
    int count;
    const TextureEnvironmentRecord* environments;
};

struct TextureCombinerServices
{
    // Binds the environment's texture on the unit with its matrix and coordinate generation
    // (GfxDevice::SetTexture, GfxDevice::SetTextureMatrixAndTexGen).
    void (*bindTexture)(const void* texEnv, int unit);
    void (*evaluateConstantColor)(const void* value, float color[4]);
    // Programs the active unit's combine state where it differs from the unit's two cached
    // operations, and updates them.
    void (*applyCombinerOps)(SInt32& cachedColor, SInt32& cachedAlpha, SInt32 colorCombine, SInt32 alphaCombine);
    // Whether the hardware runs the environments (units enough, every combine operation).
    bool (*canRunCombiners)(int count, const TextureEnvironmentRecord* environments);
};
// Until the shader system installs its own: nothing is bound, colours are black, combine
// state is left alone, and environments run when there are units enough.
TextureCombinerServices& GetTextureCombinerServices();
void ResetTextureCombinerServices();
