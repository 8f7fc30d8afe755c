/*
 * Draws a GUI chunk already released into the dynamic buffer, in one of two ways. With a material,
 * its passes supply the render state and the chunk is drawn once for each pass that can be set.
 * For a plain texture, the fixed GUI state, texture, uv scale and combiner are set in that order,
 * and unit 0 is put back after the draw.
 */
#include "Runtime/Camera/RenderLayers/GUIDrawing.h"

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TextureCombiners.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"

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

// Textures: primary colour times texture, doubled, in colour and alpha.
const SInt32 kTextureCombine = MakeCombineWord(2, kCombineSourcePrimary, kCombineModulate, kCombineSourceTexture);

} // namespace

Lumacraft::ChannelAssigns GUIPositionAndUVChannels()
{
    return PositionAndUV();
}

void SetGUIRenderState(GfxDevice& device)
{
    SetGUIState(device);
}

namespace
{
void RestoreUnit0(GfxDevice& device)
{
    // Goes through the device, so its own record of the combiner stays in step.
    device.ResetTextureCombiner(0);
    device.DisableTextureUnit(0);
}
} // namespace

void DrawGUIChunkWithMaterial(DynamicVBO& vbo, Zorva::Material& material)
{
    for (int i = 0; i < material.GetPassCount(); i++)
    {
        if (!material.SetPass(i))
            continue;
        // Read after SetPass, which makes the pass current.
        const Lumacraft::Pass* pass = Lumacraft::GetCurrentPass();
        // Without a bound position the pass's channels could not place the chunk, so the plain
        // position and texture coordinate pair is used instead.
        const bool bindsPosition = pass != nullptr && (pass->channels.GetTargetMask() & (1u << kBindTargetVertex)) != 0;
        vbo.DrawChunk(bindsPosition ? pass->channels : PositionAndUV());
    }
}

void DrawGUITextureChunk(GfxDevice& device, DynamicVBO& vbo, Texture& texture, const ColorRGBA& color,
                         const Vector2f& uvScale)
{
    SetGUIState(device);
    // Must follow SetGUIState, which unbinds all textures.
    device.SetTexture(0, texture.GetTextureID(), texture.GetDimension());
    Matrix4x4f uv;
    uv.SetScale(Vector3f(uvScale.x, uvScale.y, 1.0f));
    device.SetTextureMatrixAndTexGen(0, kTexGenDisabled, uv.GetPtr());
    device.SetTextureCombiner(0, kTextureCombine, kTextureCombine);
    const float tint[4] = {color.r, color.g, color.b, color.a};
    device.SetColor(tint);
    vbo.DrawChunk(PositionAndUV());
    // Resets the uv scale, so later draws on unit 0 start from plain coordinates.
    device.SetTextureMatrixAndTexGen(0, kTexGenDisabled, Matrix4x4f::identity.GetPtr());
    RestoreUnit0(device);
}
