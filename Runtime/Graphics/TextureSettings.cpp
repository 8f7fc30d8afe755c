/*
 * Turns a texture's stored sampler settings into a device call and holds the engine-wide
 * anisotropy bounds. SetAnisoLimits stores the shared pair that EffectiveAniso reads when Apply
 * sends the parameters, so a changed bound reaches a texture at its next Apply.
 */
#include "Runtime/Graphics/TextureSettings.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int gUserMinAniso = 1;
int gUserMaxAniso = 16;
} // namespace

void TextureSettings::SetAnisoLimits(int minimum, int maximum)
{
    gUserMinAniso = minimum;
    gUserMaxAniso = maximum;
    if (minimum < 1)
        ReportLogEntry("gUserMinAniso < 1", 0, "Runtime/Graphics/TextureSettings", 14, kLogError);
    if (maximum > 16)
        ReportLogEntry("gUserMaxAniso > 16", 0, "Runtime/Graphics/TextureSettings", 15, kLogError);
}

int TextureSettings::GetMinAniso()
{
    return gUserMinAniso;
}

int TextureSettings::GetMaxAniso()
{
    return gUserMaxAniso;
}

int GLTextureSettings::EffectiveAniso(bool skipAniso) const
{
    if (skipAniso || m_FilterMode == kTexFilterNearest)
        return 1;
    // With bounds 2 and 8, a stored 1 gives 2 and a stored 16 gives 8; m_Aniso itself is left as
    // it was.
    if (m_Aniso < gUserMinAniso)
        return gUserMinAniso;
    if (m_Aniso > gUserMaxAniso)
        return gUserMaxAniso;
    return m_Aniso;
}

void GLTextureSettings::Apply(SInt32 texture, int dimension, bool hasMipMap, bool skipAniso) const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !device->IsTexture(texture))
        return;
    device->SetTextureParams(texture, dimension, m_FilterMode, m_WrapMode, EffectiveAniso(skipAniso), hasMipMap);
}
