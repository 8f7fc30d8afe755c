#pragma once
// The small procedural textures made once when graphics start: solid colours, ramps, the
// specular and light falloffs, the normalisation cube map and the grey defaults each texture
// dimension falls back to. Most are published on global sheet 0 so shaders can name them
// without an asset; the lights fetch theirs through the getters. They carry hide flags 13,
// so level switches keep them.
#include "Runtime/Graphics/Texture2D.h"

// Makes every built-in texture once per process; later calls do nothing. Needs the device
// and its capabilities.
void InitializeBuiltinTextures();

// Null before InitializeBuiltinTextures.
Texture2D* GetBuiltinWhiteTexture();
// 0 and 1: the 2-D attenuations; 2: the falloff volume (null without 3-D textures).
Texture2D* GetBuiltinAttenuationTexture(int index);
// 0 or 1.
Texture2D* GetBuiltinLightRampTexture(int index);
