#pragma once
// How GUI elements draw the chunk they released into the device's dynamic buffer, on the
// device's fixed-function state: a GUI texture as primary colour x texture, doubled (0.5 grey
// leaves the texture as it is); GUI text draws with its material.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Texture;
class DynamicVBO;
class GfxDevice;
namespace Lumacraft
{
struct ChannelAssigns;
}

// The channels of GUI geometry (position and one set of texture coordinates), and the GUI's
// fixed render state: alpha blending, no culling, no depth, no fog, no lighting, no textures.
Lumacraft::ChannelAssigns GUIPositionAndUVChannels();
void SetGUIRenderState(GfxDevice& device);

namespace Zorva
{
class Material;
}

// Draws the released chunk once per pass of the material, each with the channels its pass
// binds (position and first texture coordinates for a fixed-function pass).
void DrawGUIChunkWithMaterial(DynamicVBO& vbo, Zorva::Material& material);

// Draws the released chunk of a GUI texture with its tint; texture coordinates are multiplied
// by uvScale (the image part of a padded device texture). Rectangle textures address texels.
void DrawGUITextureChunk(GfxDevice& device, DynamicVBO& vbo, Texture& texture, const ColorRGBA& color,
                         const Vector2f& uvScale);
