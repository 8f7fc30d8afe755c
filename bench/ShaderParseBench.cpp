// Parsing a 2,000-line shader text into its syntax tree, in bytes per second, against a scan
// of the same bytes that only counts the line breaks (memchr) as the baseline: the ratio says
// how far the scanner and parser are from touching each byte once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "External/lumacraft/Library/LumacraftParser.h"

namespace
{
// Builds one synthetic shader text of exactly 2,000 lines and times two passes over it: a bare
// search for line breaks and a full parse into a tree. MakeShaderText assembles the text, and
// ShaderText keeps the single copy that both benchmarks read, so their bytes per second compare
// directly. The parse benchmark also depends on a shared error flag, which it resets before its
// loop and reads after it.
constexpr int kLines = 2000;

// Every construct of the language in proportion to how shaders use them: properties, state
// blocks, fog and material, texture stages with combiners, programs, comments.
std::string MakeShaderText()
{
    // The running line count starts at 2 for the two breaks in this string and must be kept in
    // step with each append below, because the padding relies on it.
    std::string text = "Shader \"Bench/Generated\" {\n Properties {\n";
    int lines = 2;
    for (int i = 0; i < 40; i++, lines++)
    {
        switch (i % 4)
        {
            // Names carry the index, so i % 4 decides which numbers exist for each kind: _Color0,
            // _Shine1, _Tex2, _Cut3, _Tex6. The sub-shader text refers to exactly these, so
            // changing the order of the cases would leave it naming undeclared properties.
            case 0: text += "  _Color" + std::to_string(i) + " (\"Main Color\", Color) = (1,0.5,0.25,1)\n"; break;
            case 1: text += "  _Shine" + std::to_string(i) + " (\"Shininess\", Range (0.01, 1)) = 0.078125\n"; break;
            case 2: text += "  _Tex" + std::to_string(i) + " (\"Base (RGB)\", 2D) = \"white\" { TexGen SphereMap }\n"; break;
            default: text += "  _Cut" + std::to_string(i) + " (\"Cutoff\", Float) = 0.5\n"; break;
        }
    }
    text += " }\n";
    lines++;
    const char* subShader[] = {
        " SubShader {\n",
        "  // one sub-shader of the generated shader\n",
        "  Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Opaque\" }\n",
        "  LOD 200 Lighting On Cull Back ZWrite On ZTest LEqual\n",
        "  Material { Diffuse [_Color0] Ambient (0.2, 0.2, 0.2, 1) Shininess [_Shine1] }\n",
        "  Fog { Mode Exp2 Color (0.5,0.5,0.5,1) Density 0.01 Range 10, 100 }\n",
        "  Pass {\n",
        "   Name \"BASE\" Blend SrcAlpha OneMinusSrcAlpha AlphaTest Greater [_Cut3] ColorMask RGB\n",
        "   BindChannels { Bind \"vertex\", vertex Bind \"normal\", normal Bind \"texcoord\", texcoord0 }\n",
        "   Program \"vp\" { SubProgram \"opengl\" { \"!!ARBvp1.0\n",
        "PARAM c[4] = { program.local[0..3] };\n",
        "MOV result.position, vertex.position;\n",
        "END\n",
        "\" Local 0, (1,2,3,4) Matrix 4, [_Object2World] } }\n",
        "#LINE 200\n",
        "   SetTexture [_Tex2] { ConstantColor (1,1,1,1) combine texture * primary DOUBLE, texture * constant }\n",
        "   /* a block comment\n     over two lines */\n",
        "   SetTexture [_Tex6] { combine previous lerp (texture) constant, previous }\n",
        "  }\n",
        " }\n",
    };
    // One round of the array adds 21 lines, so stopping at 1,975 leaves room for the last round:
    // one begun at 1,974 would end at 1,995. Here 43 header lines plus 92 rounds of 21 give
    // exactly 1,975.
    while (lines < kLines - 25)
        for (const char* line : subShader)
        {
            text += line;
            // Breaks are counted, not entries, because the block comment entry holds two.
            lines += (int)std::count(line, line + std::strlen(line), '\n');
        }
    // Pads from 1,975 to 1,998; the closing string below supplies the final two breaks.
    while (lines < kLines - 2)
    {
        text += " // padding\n";
        lines++;
    }
    text += " Fallback \"VertexLit\", 100\n}\n";
    return text;
}

const std::string& ShaderText()
{
    // Built on the first call. Both benchmarks call this before their timed loop, so generating
    // the text is not measured.
    static const std::string text = MakeShaderText();
    return text;
}

void BM_LineScanBaseline(benchmark::State& state)
{
    const std::string& text = ShaderText();
    for (auto _ : state)
    {
        size_t lines = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        // The text ends in a line break, so after the last match p equals end and memchr is given
        // length 0, which returns null and ends the loop.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)))) != nullptr)
        {
            lines++;
            p++;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_LineScanBaseline);

void BM_ParseShaderText(benchmark::State& state)
{
    state.SetLabel("baseline BM_LineScanBaseline");
    const std::string& text = ShaderText();
    LumacraftErrors::ResetErrorFlag();
    for (auto _ : state)
    {
        // The tree is declared inside the loop, so building and destroying it are both part of the
        // measured time.
        Lumacraft::ShaderText tree;
        const bool accepted = Lumacraft::ParseShaderText(text, tree);
        benchmark::DoNotOptimize(accepted);
        benchmark::DoNotOptimize(tree.items.data());
    }
    // Checked once after the loop, which keeps the check out of the timing; a text that fails to
    // parse is reported as an error instead of a speed.
    if (LumacraftErrors::HasErrors())
        state.SkipWithError("the generated shader does not parse");
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_ParseShaderText);
} // namespace
