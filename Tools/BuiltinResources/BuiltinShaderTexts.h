#pragma once
// The texts of the built-in shaders, written in the engine's shader language in a simple
// fixed-function form: each does what its name says (vertex lighting, alpha blending, alpha
// testing, reflection, particle blend modes, skyboxes, text). Families share one generator.
#include <string>

// The text for a registry name ("Normal-Diffuse.shader", "Particle Add.shader", ...); empty
// for a name this builder has no text for. The shader is named after the file, without
// ".shader".
std::string BuiltinShaderText(const std::string& fileName);
