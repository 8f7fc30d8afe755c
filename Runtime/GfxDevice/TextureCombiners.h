#pragma once
// Texture combine words: how a texture stage mixes its texture with what came before it, in the
// encoding the shader language writes, and the device's fixed-function texture environment
// they are programmed into (GfxDevice::SetTextureCombiner).
//
// Word fields: scale << 24 | first source << 16 | operation << 8 | second source. A source is
// one of kCombineSource*, plus kCombineSourceAlpha to take its alpha and kCombineSourceOneMinus
// for one minus it. The three-source forms keep their form in the operation's high three bits
// and their third source in the low five.
#include "Runtime/Utilities/BasicTypes.h"

enum CombineSource
{
    kCombineSourcePrevious = 0,
    kCombineSourceTexture = 1,
    kCombineSourceConstant = 2,
    kCombineSourcePrimary = 3,
    kCombineSourceAlpha = 4,
    kCombineSourceOneMinus = 8,
};

enum CombineOperation
{
    kCombineReplace = 0,
    kCombineModulate = 1,
    kCombineAdd = 2,
    kCombineAddSigned = 3,
    kCombineSubtract = 4,
    kCombineDot3 = 6,
    kCombineDot3Rgba = 7,
    kCombineLerp = 0x80,
    kCombineMultiplyAdd = 0xA0,
    kCombineMultiplySignedAdd = 0xC0,
    kCombineMultiplySubtract = 0xE0,
};

// The word of a one- or two-source operation; scale 1, 2 or 4.
constexpr SInt32 MakeCombineWord(int scale, int first, int operation, int second)
{
    return static_cast<SInt32>((static_cast<UInt32>(scale) << 24) | (static_cast<UInt32>(first) << 16) |
                               (static_cast<UInt32>(operation) << 8) | static_cast<UInt32>(second));
}

// Whether the hardware runs a colour combine word: dot3 needs ARB_texture_env_dot3, the
// multiply-then-add forms ATI_texture_env_combine3 or, all but the subtracting one,
// NV_texture_env_combine4; unknown operations and sources never run. A stage is judged by its
// colour word alone.
bool CanRunTextureCombineWord(SInt32 word);

// The device's part: programs the active unit's combiner for each word that differs from the
// unit's cached one and caches it; a changed colour word (re)enters the combine mode. A changed
// dot3 colour word is sent alone: the alpha word is compared and sent at the next call. A word
// the hardware cannot run leaves its half as it is. The third argument of the three-source
// forms is always taken as an alpha (or one minus it).
void ProgramTextureCombineWords(SInt32& cachedColor, SInt32& cachedAlpha, SInt32 colorCombine, SInt32 alphaCombine);
