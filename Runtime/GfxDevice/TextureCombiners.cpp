#include "Runtime/GfxDevice/TextureCombiners.h"

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
struct CombineWord
{
    int scale, first, op, second;
};

CombineWord Decode(SInt32 word)
{
    const UInt32 bits = static_cast<UInt32>(word);
    return {static_cast<int>(bits >> 24), static_cast<int>((bits >> 16) & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
            static_cast<int>(bits & 0xFF)};
}

bool IsThreeSourceForm(int op)
{
    return op >= kCombineLerp;
}

bool IsKnownOperation(int op)
{
    // Lerp and the three multiply forms take a source of 0..15 in their low bits.
    if (IsThreeSourceForm(op))
        return (op & 0x1F) < 16;
    return op <= kCombineSubtract || op == kCombineDot3 || op == kCombineDot3Rgba;
}

bool IsDot3(int op)
{
    return op == kCombineDot3 || op == kCombineDot3Rgba;
}

// The multiply forms without ATI_texture_env_combine3 run on NV_texture_env_combine4 as
// A x C + B x 1; it has no subtracting form.
bool UsesCombine4(int op)
{
    return IsThreeSourceForm(op) && (op & 0xE0) != kCombineLerp && !GetGraphicsCaps().hasCombine3;
}

// The parameter names of each argument of one half (colour or alpha) of the combiner.
struct CombinerHalf
{
    GLenum combine, scale;
    GLenum source[4], operand[4];
    bool alpha;
};
const CombinerHalf kColorHalf = {GL_COMBINE_RGB,
                                 GL_RGB_SCALE,
                                 {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB, GL_SOURCE3_RGB_NV},
                                 {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB, GL_OPERAND3_RGB_NV},
                                 false};
const CombinerHalf kAlphaHalf = {GL_COMBINE_ALPHA,
                                 GL_ALPHA_SCALE,
                                 {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA, GL_SOURCE3_ALPHA_NV},
                                 {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA, GL_OPERAND3_ALPHA_NV},
                                 true};

// One argument; the alpha half reads alphas only, and the third argument of the three-source
// forms (a lerp's weight, the multiply forms' factor) is always an alpha: "texture * primary +
// constant" multiplies by the primary colour's alpha, as the stored shaders expect.
void SetArgument(const CombinerHalf& half, int index, int source, bool forceAlpha)
{
    static const GLenum kSources[4] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
    const bool alpha = half.alpha || forceAlpha || (source & kCombineSourceAlpha) != 0;
    const bool oneMinus = (source & kCombineSourceOneMinus) != 0;
    const GLenum operand =
        alpha ? (oneMinus ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA) : (oneMinus ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
    gGL.glTexEnvi(GL_TEXTURE_ENV, half.source[index], static_cast<GLint>(kSources[source & 3]));
    gGL.glTexEnvi(GL_TEXTURE_ENV, half.operand[index], static_cast<GLint>(operand));
}

void SetScale(const CombinerHalf& half, const CombineWord& w)
{
    const float scale = w.scale == 2 || w.scale == 4 ? static_cast<float>(w.scale) : 1.0f;
    gGL.glTexEnvf(GL_TEXTURE_ENV, half.scale, scale);
}

// A x C + B (- 0.5) as A x C + B x (one minus zero): the fourth argument is a constant 1.
void ProgramCombine4Half(const CombinerHalf& half, const CombineWord& w)
{
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
    SetArgument(half, 0, w.first, false);
    SetArgument(half, 2, w.second, false);
    const GLenum function = (w.op & 0xE0) == kCombineMultiplyAdd ? GL_ADD : GL_ADD_SIGNED;
    gGL.glTexEnvi(GL_TEXTURE_ENV, half.combine, static_cast<GLint>(function));
    SetArgument(half, 1, w.op & 0x1F, true);
    gGL.glTexEnvi(GL_TEXTURE_ENV, half.source[3], GL_ZERO);
    gGL.glTexEnvi(GL_TEXTURE_ENV, half.operand[3],
                  static_cast<GLint>(half.alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR));
    SetScale(half, w);
}

void ProgramHalf(const CombinerHalf& half, SInt32 word)
{
    const CombineWord w = Decode(word);
    if (UsesCombine4(w.op))
    {
        ProgramCombine4Half(half, w);
        return;
    }
    GLenum function = GL_REPLACE;
    int arguments = 1;
    switch (IsThreeSourceForm(w.op) ? (w.op & 0xE0) : w.op)
    {
    case kCombineModulate:
        function = GL_MODULATE;
        arguments = 2;
        break;
    case kCombineAdd:
        function = GL_ADD;
        arguments = 2;
        break;
    case kCombineAddSigned:
        function = GL_ADD_SIGNED;
        arguments = 2;
        break;
    case kCombineSubtract:
        function = GL_SUBTRACT;
        arguments = 2;
        break;
    // The alpha half has no dot product: it keeps the first source's alpha (with dot3rgba
    // the colour half writes alpha anyway).
    case kCombineDot3:
    case kCombineDot3Rgba:
        if (!half.alpha)
        {
            function = w.op == kCombineDot3 ? GL_DOT3_RGB : GL_DOT3_RGBA;
            arguments = 2;
        }
        break;
    // src1 lerp(src3) src2: src1 where src3's alpha is one, src2 where it is zero.
    case kCombineLerp:
        function = GL_INTERPOLATE;
        arguments = 3;
        break;
    // src1 * src3 (+, +-, -) src2, in ATI_texture_env_combine3's argument order 0 * 2 (op) 1.
    case kCombineMultiplyAdd:
        function = GL_MODULATE_ADD_ATI;
        arguments = 3;
        break;
    case kCombineMultiplySignedAdd:
        function = GL_MODULATE_SIGNED_ADD_ATI;
        arguments = 3;
        break;
    case kCombineMultiplySubtract:
        function = GL_MODULATE_SUBTRACT_ATI;
        arguments = 3;
        break;
    default:
        break;
    }
    gGL.glTexEnvi(GL_TEXTURE_ENV, half.combine, static_cast<GLint>(function));
    SetArgument(half, 0, w.first, false);
    if (arguments > 1)
        SetArgument(half, 1, w.second, false);
    if (arguments > 2)
        SetArgument(half, 2, w.op & 0x1F, true);
    SetScale(half, w);
}

} // namespace

namespace
{
// Whether this hardware has a translation of the word for one half; the alpha half takes a dot
// product as its first source's alpha, which needs no extension.
bool CanProgramHalf(SInt32 word, bool alpha)
{
    const CombineWord w = Decode(word);
    if (!IsKnownOperation(w.op) || w.first > 15 || w.second > 15)
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (IsDot3(w.op))
        return alpha || caps.hasDot3;
    if (IsThreeSourceForm(w.op) && (w.op & 0xE0) != kCombineLerp)
        return caps.hasCombine3 || (caps.hasCombine4 && (w.op & 0xE0) != kCombineMultiplySubtract);
    return true;
}
} // namespace

bool CanRunTextureCombineWord(SInt32 word)
{
    return CanProgramHalf(word, false);
}

void ProgramTextureCombineWords(SInt32& cachedColor, SInt32& cachedAlpha, SInt32 colorCombine, SInt32 alphaCombine)
{
    if (colorCombine != cachedColor)
    {
        if (CanRunTextureCombineWord(colorCombine))
        {
            // Whoever leaves the combiner mode forgets the unit's cached words, so a differing
            // colour word is the moment to (re)enter it; the combine4 path enters its own mode.
            if (!UsesCombine4(Decode(colorCombine).op))
                gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            ProgramHalf(kColorHalf, colorCombine);
            cachedColor = colorCombine;
        }
        // A changed dot product stops here: the alpha word waits for the next application.
        if (IsDot3(Decode(colorCombine).op))
            return;
    }
    // Passes judge their stages by the colour word alone, so an alpha word this hardware has
    // no translation for can arrive here: its half is left as it is rather than sent wrong.
    if (alphaCombine != cachedAlpha && CanProgramHalf(alphaCombine, true))
    {
        ProgramHalf(kAlphaHalf, alphaCombine);
        cachedAlpha = alphaCombine;
    }
}
