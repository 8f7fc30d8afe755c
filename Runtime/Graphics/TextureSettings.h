#pragma once
// The sampler settings every texture carries (filtering, anisotropy, mip bias, wrap mode)
// and the engine-wide bounds on anisotropy that the quality level sets.
#include "Runtime/Serialize/SerializationMacros.h"
#include "Runtime/Utilities/BasicTypes.h"

enum TextureFilterMode
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

struct GLTextureSettings
{
    DECLARE_SERIALIZE(GLTextureSettings)

    SInt32 m_FilterMode = kTexFilterBilinear;
    SInt32 m_Aniso = 1;
    float m_MipBias = 0.0f;
    SInt32 m_WrapMode = kTexWrapRepeat;

    void Reset() { *this = GLTextureSettings(); }
    // Sends the settings to the GL texture `texture` when it exists (a texture never uploaded
    // keeps no GL state). The anisotropy is 1 for point sampling or when skipped, else
    // m_Aniso within the engine-wide bounds.
    void Apply(SInt32 texture, int dimension, bool hasMipMap, bool skipAniso) const;
    // The anisotropy Apply sends.
    int EffectiveAniso(bool skipAniso) const;
};

template <class TransferFunction> void GLTextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
}

namespace TextureSettings
{
// Bounds of the anisotropy sent to GL. Values outside 1..16 are reported and kept.
void SetAnisoLimits(int minimum, int maximum);
int GetMinAniso();
int GetMaxAniso();
} // namespace TextureSettings
