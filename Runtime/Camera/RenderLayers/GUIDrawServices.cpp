/*
 * Keeps one shared table of the functions that draw GUI text and GUI textures, filled at first
 * with fixed-function versions. Callers reach it by reference and can replace its entries; the
 * reset puts the defaults back. Each default sets the GUI state first, because that step unbinds
 * all textures, then binds its own texture and combiner, draws the released chunk and restores
 * unit 0.
 */
#include "Runtime/Camera/RenderLayers/GUIDrawServices.h"

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
Lumacraft::ChannelAssigns PositionAndUV()
{
    Lumacraft::ChannelAssigns channels;
    channels.Bind(kVertexChannelVertex, kBindTargetVertex);
    channels.Bind(kVertexChannelTexCoord0, kBindTargetTexCoord0);
    return channels;
}

// The GUI's fixed render state: alpha blending, no culling, no depth, no fog, no lighting.
void SetGUIState(GfxDevice& device)
{
    device.SetBlendFunc(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    device.SetCullMode(kCullOff);
    device.SetDepthState(kFuncDisabled, kDepthWriteOff);
    device.DisableFog();
    device.SetLighting(false, false);
    device.DisableAllTexturesAndPrograms();
}

// Unit 0 combines with GL_COMBINE; colourOp and alphaOp are GL combine functions, scale the
// result scale of both. The device's cache of the unit's combiner is forgotten afterwards.
void CombineOnUnit0(GfxDevice& device, GLenum colorOp, GLenum alphaOp, float scale)
{
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, (GLint)colorOp);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, (GLint)alphaOp);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    gGL.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
    gGL.glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, scale);
    // The GL calls above bypass the device, so its record of the combiner no longer matches; -1
    // keeps a later setting from being taken as already in place.
    TextureUnitState& unit = device.GetState().textures[0];
    unit.combColor = -1;
    unit.combAlpha = -1;
}

void RestoreUnit0(GfxDevice& device)
{
    // The scales belong to the texture unit and would otherwise still double the next GL_COMBINE
    // draw.
    gGL.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    gGL.glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f);
    gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    device.DisableTextureUnit(0);
}

// The material argument is ignored. A font without a texture draws nothing and leaves the device
// state untouched.
void FixedFunctionText(GfxDevice& device, DynamicVBO& vbo, Object*, Font& font)
{
    Texture* texture = font.GetTexture();
    if (texture == nullptr)
        return;
    SetGUIState(device);
    device.SetTexture(0, texture->GetTextureID(), texture->GetDimension());
    // Colour comes from the primary colour alone, and alpha is primary times glyph: with the white
    // below, a glyph alpha of 0.4 stays 0.4.
    CombineOnUnit0(device, GL_REPLACE, GL_MODULATE, 1.0f);
    const float white[4] = {1, 1, 1, 1};
    device.SetColor(white);
    vbo.DrawChunk(PositionAndUV());
    RestoreUnit0(device);
}

void FixedFunctionTexture(GfxDevice& device, DynamicVBO& vbo, Texture& texture, const ColorRGBA& color,
                          const Vector2f& uvScale, Object*)
{
    SetGUIState(device);
    device.SetTexture(0, texture.GetTextureID(), texture.GetDimension());
    Matrix4x4f uv;
    // With a uvScale of 0.75, a coordinate of 1 reads at 0.75, where the image ends in a padded
    // texture.
    uv.SetScale(Vector3f(uvScale.x, uvScale.y, 1.0f));
    device.SetTextureMatrixAndTexGen(0, kTexGenDisabled, uv.GetPtr());
    // A tint of 0.5 on a texel of 0.8 gives 0.5 * 0.8 * 2 = 0.8; a tint of 1 would give 1.6, which
    // is clamped to 1.
    CombineOnUnit0(device, GL_MODULATE, GL_MODULATE, 2.0f);
    const float tint[4] = {color.r, color.g, color.b, color.a};
    device.SetColor(tint);
    vbo.DrawChunk(PositionAndUV());
    // Without this the uv scale would carry over to the next draw on unit 0.
    device.SetTextureMatrixAndTexGen(0, kTexGenDisabled, Matrix4x4f::identity.GetPtr());
    RestoreUnit0(device);
}
} // namespace

GUIDrawServices& GetGUIDrawServices()
{
    static GUIDrawServices services = {true, &FixedFunctionText, &FixedFunctionTexture};
    return services;
}

void ResetGUIDrawServices()
{
    // Assigns into the existing table, so references already handed out see the defaults too.
    GetGUIDrawServices() = {true, &FixedFunctionText, &FixedFunctionTexture};
}
