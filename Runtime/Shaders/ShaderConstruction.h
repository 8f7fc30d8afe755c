#pragma once
// Turns the syntax tree of one shader text into the parsed shader: property declarations and
// sheets, sub-shaders with their passes, render states and texture stages, GPU programs, the
// fallback. Errors of the text that the grammar cannot see (a channel source that does not
// exist, a program the device rejects) go to the shader error list; the caller decides from
// that list whether the result is used.
// Main thread only.
#include "External/lumacraft/Library/LumacraftSyntax.h"

namespace Lumacraft
{
class Shader;

// Nested blocks start from the base state (or the default state when there is none).
void ConstructShader(const ShaderText& text, Shader& target);
} // namespace Lumacraft
