#pragma once
// The fixed-function side of a pass's texture stages: the combine words of the shader language
// turned into GL_COMBINE texture-environment state, and the services through which the device
// binds a stage's texture, loads its constant colour and programs its combiner. Main thread
// only, with the device's context current.
#include "Runtime/GfxDevice/TextureCombiners.h"

// Programs the active unit's combiner for each word that differs from the unit's cached one and
// caches it. A word the hardware cannot run leaves the unit as it is.
void ApplyTextureCombinerOps(SInt32& cachedColor, SInt32& cachedAlpha, SInt32 colorCombine, SInt32 alphaCombine);
// Whether the hardware runs a combine word: dot3 needs ARB_texture_env_dot3, the
// multiply-then-add forms ATI_texture_env_combine3.
bool CanRunCombineWord(SInt32 word);
// Points the device's texture-combiner services at the shader system: records whose texEnv is a
// Lumacraft::TextureStage and whose constant colour is a Lumacraft::VectorValue.
void InstallTextureCombinerServices();
