#pragma once
// The parser of the shader language: recursive descent over the scanner's tokens with one
// token of lookahead, building the syntax tree of LumacraftSyntax.h. The first syntax error is
// reported ("Syntax error in <shader>: <token text> at line <line>") and ends the parse.
#include <cstddef>
#include <string_view>

#include "External/lumacraft/Library/LumacraftSyntax.h"

namespace Lumacraft
{
// Shader text comes from scripts and downloads; longer texts are refused before scanning.
constexpr size_t kMaxShaderTextSize = 4u << 20;
// A syntax node costs far more memory than the few characters that write it ("LOD 1" makes a
// whole state command), so the tokens of one text are bounded too. A 2,000-line shader has
// about 15,000; GPU program texts are one token per string whatever their length.
constexpr int kMaxShaderTokens = 1 << 18;
// Categories nest; deeper nesting is a syntax error at the Category that goes too deep.
constexpr int kMaxCategoryDepth = 2000;

// Parses the text (up to its first NUL). Returns true when the grammar accepted the whole text.
// Every error also goes to LumacraftErrors, including errors that do not stop the parse (a
// block comment left open after a complete shader, a ScriptPass without a script name): a
// caller that must know whether the text is usable resets the error flag before and checks
// LumacraftErrors::HasErrors after.
bool ParseShaderText(std::string_view text, ShaderText& out);

// The name a shader text declares ('Shader "<name>"' at its start), read without parsing the
// rest; false when the text does not start so (a lone program, or one the parser would refuse
// there).
bool ReadShaderName(std::string_view text, std::string& name);

// Truncates toward zero, saturating at the int range (the language writes integers as floats).
int TruncateToInt(float value);
} // namespace Lumacraft
