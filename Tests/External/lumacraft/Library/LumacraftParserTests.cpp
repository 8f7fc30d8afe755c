/*
 * Parses shader texts and checks the tree that ParseShaderText fills, the errors it reports and
 * the limits it keeps. Fragments are wrapped by PassText, parsed by ParseClean and picked out by
 * OnlyPass; whole built-in shaders come through ReadFixture. ParseShaderText returns only a bool,
 * so the reason for a refusal is read from the log with LogCapture. The error flag is shared by
 * the whole process, so a test that reads it resets it first. ReadShaderName, which takes just the
 * name from the start of a text, is checked against the parser's own result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "External/lumacraft/Library/LumacraftParser.h"
#include "Tests/Common/LogCapture.h"

using namespace Lumacraft;

namespace
{
// Parses a text that must be accepted without any error.
ShaderText ParseClean(const std::string& source)
{
    // An earlier parse may have left the flag set. Both checks below are needed, since a parse can
    // return true and still have reported an error, as with a ScriptPass that has no ScriptName.
    LumacraftErrors::ResetErrorFlag();
    ShaderText text;
    EXPECT_TRUE(ParseShaderText(source, text)) << source;
    EXPECT_FALSE(LumacraftErrors::HasErrors()) << source;
    return text;
}

std::string PassText(const std::string& body)
{
    return "Shader \"S\" { SubShader { Pass { " + body + " } } }";
}

// Returns a reference into `text`, so the caller must keep the ShaderText in a variable for as
// long as the pass is used. If there is no pass, it records a failure and returns an empty static
// one, so that the caller's own checks fail without reading past the end of a vector.
const PassBlock& OnlyPass(const ShaderText& text)
{
    static const PassBlock none;
    // The order matters: items[0] exists only if items is not empty, and subShader is looked at
    // only for an item of that kind.
    if (text.items.empty() || text.items[0].kind != ShaderItem::kSubShader || text.items[0].subShader->passes.empty())
    {
        ADD_FAILURE() << "no pass";
        return none;
    }
    return text.items[0].subShader->passes[0];
}

std::string ReadFixture(const std::string& name)
{
    // The variable replaces the default root, which is relative to the working directory of the
    // test run.
    const char* root = std::getenv("ZORVA_TEST_DATA");
    std::ifstream in(std::string(root != nullptr ? root : "Tests/Data") + "/shaders/builtin/" + name,
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that cannot be opened has failbit set without eofbit, so both terms are false and the
    // name is printed. The copy above works on the buffer and does not change the state of `in`.
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return text.str();
}

TEST(LumacraftParser, BuiltinShaderTextsParse)
{
    const char* names[] = {
        "BaseState.shader",     "ClearColorWorkaroundZWriteOn.shader", "ClearColorWorkaroundZWriteOff.shader",
        "GrabTexture.shader",   "Flare.shader",                        "Halo.shader",
        "BlitCopy.shader",      "GUITexture2D.shader",                 "GUITextureRect.shader",
        "Default.shader",       "GUITextureClip.shader",               "GUITextClip.shader",
    };
    for (const char* name : names)
    {
        const std::string source = ReadFixture(name);
        ASSERT_FALSE(source.empty()) << name;
        const ShaderText text = ParseClean(source);
        EXPECT_FALSE(text.name.empty()) << name;
        EXPECT_FALSE(text.items.empty()) << name;
    }
}

TEST(LumacraftParser, DefaultShaderKeepsItsCommandsWhereWritten)
{
    const ShaderText text = ParseClean(ReadFixture("Default.shader"));
    EXPECT_EQ(text.name, "Default");
    ASSERT_EQ(text.items.size(), 1u);
    const SubShaderBlock& sub = *text.items[0].subShader;
    ASSERT_EQ(sub.state.size(), 2u);
    EXPECT_EQ(sub.state[0].kind, StateCommand::kLighting);
    EXPECT_EQ(sub.state[0].value, 1);
    ASSERT_EQ(sub.state[1].kind, StateCommand::kMaterial);
    ASSERT_EQ(sub.state[1].material.size(), 3u);
    const MaterialCommand& specular = sub.state[1].material[2];
    EXPECT_EQ(specular.kind, MaterialCommand::kSpecular);
    // Three components were written, so count is 3, and the fourth is filled in as 1.
    EXPECT_EQ(specular.color.count, 3);
    EXPECT_FLOAT_EQ(specular.color.components[0].value, 0.1f);
    EXPECT_EQ(specular.color.components[3].value, 1.0f);
    ASSERT_EQ(sub.passes.size(), 2u);
    // The SubShader's two commands are not copied down into its passes: this pass wrote none and
    // has none.
    EXPECT_TRUE(sub.passes[0].state.empty());
    const std::vector<StateCommand>& second = sub.passes[1].state;
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].kind, StateCommand::kMaterial);
    EXPECT_EQ(second[1].kind, StateCommand::kCull);
    EXPECT_EQ(second[1].value, 1);
    EXPECT_EQ(second[2].kind, StateCommand::kZWrite);
    EXPECT_EQ(second[2].value, 1);
}

TEST(LumacraftParser, BaseStateFogTakesItsValuesFromProperties)
{
    const ShaderText text = ParseClean(ReadFixture("BaseState.shader"));
    const SubShaderBlock& sub = *text.items[0].subShader;
    ASSERT_EQ(sub.state.size(), 4u);
    const std::vector<FogCommand>& fog = sub.state[0].fog;
    ASSERT_EQ(fog.size(), 4u);
    EXPECT_EQ(fog[0].kind, FogCommand::kMode);
    // -1 means that the mode was not given as a word and has to be taken from modeValue, which
    // holds a property name or a number.
    EXPECT_EQ(fog[0].mode, -1);
    EXPECT_EQ(fog[0].modeValue.property, "_FogMode");
    EXPECT_EQ(fog[1].kind, FogCommand::kRange);
    EXPECT_EQ(fog[1].value.property, "_FogStart");
    // Range is the fog command with two operands, start in value and end in value2.
    EXPECT_EQ(fog[1].value2.property, "_FogEnd");
    EXPECT_EQ(fog[2].value.property, "_FogDensity");
    EXPECT_EQ(fog[3].color.property, "_FogColor");
    EXPECT_EQ(sub.state[1].kind, StateCommand::kCull);
    EXPECT_EQ(sub.state[1].value, 2);
    EXPECT_EQ(sub.state[2].kind, StateCommand::kZTest);
    // The lexer gives 4 for LEqual and also for True.
    EXPECT_EQ(sub.state[2].value, 4);
    EXPECT_EQ(sub.state[3].kind, StateCommand::kLighting);
    EXPECT_EQ(sub.state[3].value, 0);
}

TEST(LumacraftParser, FlareAndHaloBindChannels)
{
    const ShaderText flare = ParseClean(ReadFixture("Flare.shader"));
    const SubShaderBlock& sub = *flare.items[0].subShader;
    // Looks the command up by kind, so the test does not depend on its place among the other state
    // commands. The pointer refers into `flare`, which lives to the end of the test.
    const StateCommand* bind = nullptr;
    for (const StateCommand& c : sub.state)
        if (c.kind == StateCommand::kBindChannels)
            bind = &c;
    ASSERT_NE(bind, nullptr);
    ASSERT_EQ(bind->bindings.size(), 3u);
    EXPECT_EQ(bind->bindings[0].source, "vertex");
    // Targets are the lexer's channel numbers, where vertex is 1 and Color is 2; the source stays
    // a string.
    EXPECT_EQ(bind->bindings[0].target, 1);
    EXPECT_EQ(bind->bindings[1].target, 2);
    EXPECT_EQ(bind->bindings[2].source, "texcoord");
    EXPECT_EQ(bind->bindings[2].target, 5);

    const ShaderText halo = ParseClean(ReadFixture("Halo.shader"));
    EXPECT_EQ(halo.name, "__Builtin/Halo");
    const PassBlock& pass = OnlyPass(halo);
    ASSERT_EQ(pass.state.size(), 1u);
    EXPECT_EQ(pass.state[0].bindings.size(), 3u);
    // Each binding keeps the line it was written on, not the line where the block starts.
    EXPECT_EQ(pass.state[0].bindings[2].line, 4);
    ASSERT_EQ(pass.stages.size(), 1u);
    // primary * texture alpha, texture alpha
    EXPECT_EQ(pass.stages[0].colorCombine, 0x01030105u);
    // The low byte is the second source, which is not written here. It is 0 with the alpha bit 4
    // added, the same bit that turns texture's 1 into 5.
    EXPECT_EQ(pass.stages[0].alphaCombine, 0x01050004u);
}

TEST(LumacraftParser, CombineWords)
{
    // A combine is packed into four bytes: scale, first source, operator, last source. Sources are
    // previous 0, texture 1, constant 2 and primary 3, with 4 added for alpha and 8 for "One -".
    // So "constant * texture" is 01 02 01 01: scale 1, constant, multiply, texture. In "texture *
    // One - primary alpha" the last byte is 3 + 4 + 8 = 0F.
    struct CombineCase
    {
        const char* expression;
        // With three operands the operator byte also holds the middle source in its low bits. The
        // high bits give the form: 80 for lerp, A0 for "* +", C0 for "* + -" and E0 for "* -".
        // "texture * primary + previous" thus has A0 + 3 = A3 there, with texture before it and
        // previous after it.
        unsigned color;
        // Without a part after the comma the alpha word equals the colour word. With one, its
        // sources get the alpha bit even when "alpha" is not written: "primary * texture DOUBLE"
        // becomes 02 07 01 05, with 3 + 4 and 1 + 4 as sources and DOUBLE as scale 2.
        unsigned alpha;
    } cases[] = {
        {"combine constant * texture, constant * texture alpha", 0x01020101u, 0x01060105u},
        {"combine primary * texture DOUBLE, primary * texture DOUBLE", 0x02030101u, 0x02070105u},
        {"combine texture", 0x01010000u, 0x01010000u},
        {"combine previous, previous * texture alpha", 0x01000000u, 0x01040105u},
        {"combine texture + previous", 0x01010200u, 0x01010200u},
        {"combine texture + - previous", 0x01010300u, 0x01010300u},
        {"combine texture - previous", 0x01010400u, 0x01010400u},
        {"combine texture dot3 primary", 0x01010603u, 0x01010603u},
        {"combine texture dot3rgba primary quad", 0x04010703u, 0x04010703u},
        {"combine texture lerp (texture alpha) previous", 0x01018500u, 0x01018500u},
        {"combine texture * primary + previous", 0x0101A300u, 0x0101A300u},
        {"combine texture * primary + - previous", 0x0101C300u, 0x0101C300u},
        {"combine texture * primary - previous", 0x0101E300u, 0x0101E300u},
        {"combine One - texture * previous Quad", 0x04090100u, 0x04090100u},
        {"combine texture * One - primary alpha", 0x0101010Fu, 0x0101010Fu},
    };
    for (const CombineCase& c : cases)
    {
        const ShaderText text = ParseClean(PassText(std::string("SetTexture [_A] { ") + c.expression + " }"));
        const PassBlock& pass = OnlyPass(text);
        ASSERT_EQ(pass.stages.size(), 1u) << c.expression;
        EXPECT_EQ(pass.stages[0].colorCombine, c.color) << c.expression;
        EXPECT_EQ(pass.stages[0].alphaCombine, c.alpha) << c.expression;
    }
}

TEST(LumacraftParser, TextureStages)
{
    // The first stage has no block at all, the second has all three kinds of entry, and the third
    // has a constant colour but no combine.
    const ShaderText text = ParseClean(
        PassText("SetTexture [_A] SetTexture [_B] { ConstantColor (1,0,0) Matrix [_M] combine texture } "
                 "SetTexture [_C] { ConstantColor [_Tint] }"));
    const PassBlock& pass = OnlyPass(text);
    ASSERT_EQ(pass.stages.size(), 3u);
    EXPECT_EQ(pass.stages[0].textureProperty, "_A");
    // A stage that writes no combine gets the default words, so code that reads the tree finds a
    // usable value in both.
    EXPECT_EQ(pass.stages[0].colorCombine, TextureStageBlock::kDefaultColorCombine);
    EXPECT_EQ(pass.stages[0].alphaCombine, TextureStageBlock::kDefaultAlphaCombine);
    EXPECT_FALSE(pass.stages[0].hasConstantColor);
    // An empty property name is how a stage without a Matrix entry is told apart.
    EXPECT_TRUE(pass.stages[0].matrixProperty.empty());
    EXPECT_TRUE(pass.stages[1].hasConstantColor);
    EXPECT_EQ(pass.stages[1].constantColor.count, 3);
    EXPECT_EQ(pass.stages[1].matrixProperty, "_M");
    EXPECT_EQ(pass.stages[2].constantColor.property, "_Tint");
}

TEST(LumacraftParser, StateCommandValues)
{
    struct StateCase
    {
        const char* command;
        StateCommand::Kind kind;
        // Holds the number that the word or operand stands for. ColorMask RGB is 14, which is 15
        // without the 1 for A; AlphaTest Greater is 5; and LOD -1.9 is cut towards zero to -1.
        int value;
        // Used by Blend for its second factor. Blend Off is stored as the pair 1, 0, where 1 is
        // also the number for One, so it is not all zeros as the other Off forms are.
        int value2;
    } cases[] = {
        {"ZTest True", StateCommand::kZTest, 4, 0},
        {"ZTest GEqual", StateCommand::kZTest, 7, 0},
        {"ZWrite App", StateCommand::kZWrite, 2, 0},
        {"ColorMask RGB", StateCommand::kColorMask, 14, 0},
        {"ColorMask 0", StateCommand::kColorMask, 0, 0},
        {"ColorMaterial Diffuse", StateCommand::kColorMaterial, 2, 0},
        {"AlphaTest Greater 0", StateCommand::kAlphaTest, 5, 0},
        {"AlphaTest Off", StateCommand::kAlphaTest, 0, 0},
        {"Cull Back", StateCommand::kCull, 2, 0},
        {"Cull False", StateCommand::kCull, 0, 0},
        {"Blend OneMinusDstColor One", StateCommand::kBlend, 4, 1},
        {"Blend Off", StateCommand::kBlend, 1, 0},
        {"ShadeModel Flat", StateCommand::kShadeModel, 1, 0},
        {"ShadeModel Smooth", StateCommand::kShadeModel, 0, 0},
        {"Lighting True", StateCommand::kLighting, 1, 0},
        {"AlphaToMask Off", StateCommand::kAlphaToMask, 0, 0},
        {"SeperateSpecular On", StateCommand::kSeparateSpecular, 1, 0},
        {"LOD -1.9", StateCommand::kLOD, -1, 0},
        {"TexCount 4", StateCommand::kTexCount, 4, 0},
    };
    for (const StateCase& c : cases)
    {
        const ShaderText text = ParseClean(PassText(c.command));
        const PassBlock& pass = OnlyPass(text);
        ASSERT_EQ(pass.state.size(), 1u) << c.command;
        EXPECT_EQ(pass.state[0].kind, c.kind) << c.command;
        EXPECT_EQ(pass.state[0].value, c.value) << c.command;
        EXPECT_EQ(pass.state[0].value2, c.value2) << c.command;
    }
    // Integers written beyond the int range saturate.
    const ShaderText huge = ParseClean(PassText("LOD " + std::string(40, '9')));
    EXPECT_EQ(OnlyPass(huge).state[0].value, 2147483647);

    const ShaderText text = ParseClean(PassText(
        "Offset -1, [_Units] Color (1,2,3,4) BlendColor [_B] Name \"Base\" Tags { \"A\" = \"1\" b = c } "
        "AlphaTest Less [_Cutoff] Fog { Mode Off } Fog { Mode 2.5 Density 0.1 }"));
    const std::vector<StateCommand>& state = OnlyPass(text).state;
    // Offset, Color, BlendColor, Name, Tags, AlphaTest and two Fog blocks, in the order written.
    // The second Fog is a command of its own and is not merged into the first.
    ASSERT_EQ(state.size(), 8u);
    EXPECT_EQ(state[0].number.value, -1.0f);
    EXPECT_EQ(state[0].number2.property, "_Units");
    EXPECT_EQ(state[1].color.count, 4);
    EXPECT_EQ(state[1].color.components[3].value, 4.0f);
    EXPECT_EQ(state[2].color.property, "_B");
    EXPECT_EQ(state[3].text, "Base");
    ASSERT_EQ(state[4].tags.size(), 2u);
    // A tag can be two quoted strings or two bare words. A bare key with a quoted value, as in a =
    // "b", is a syntax error.
    EXPECT_EQ(state[4].tags[1].key, "b");
    EXPECT_EQ(state[4].tags[1].value, "c");
    EXPECT_EQ(state[5].number.property, "_Cutoff");
    ASSERT_EQ(state[6].fog.size(), 1u);
    // Off is a mode word and has the number 0, unlike the -1 for a mode given as a number or
    // property, as in the next Fog block.
    EXPECT_EQ(state[6].fog[0].mode, 0);
    EXPECT_EQ(state[7].fog[0].mode, -1);
    EXPECT_EQ(state[7].fog[0].modeValue.value, 2.5f);
    EXPECT_FLOAT_EQ(state[7].fog[1].value.value, 0.1f);
}

TEST(LumacraftParser, Properties)
{
    const ShaderText text = ParseClean(
        "Shader \"P\" { Properties {\n"
        " _Color (\"Main\", Color) = (1,0.5,0,1)\n"
        " _V (\"V\", Vector) = [_Other]\n"
        " _F (\"F\", Float) = 2\n"
        " _FV (\"FV\", Float) = (1,2,3)\n"
        " _R (\"R\", Range (-1, 5)) = 7\n"
        " _S (\"S\", Static Float) = 3\n"
        " _T (\"T\", Cube) = \"white\" { TexGen CubeReflect Matrix { Scale (2,2,2) Translate (1,2,3) } 2D "
        "Matrix [_TexM] }\n"
        " _U (\"U\", RECT) = \"\" }\n"
        "Fallback \"Diffuse\", 100 Fallback Off }");
    // Eight properties are declared. _S is marked Static and goes to its own list, so the later
    // ones move up by one and _T is at index 5.
    ASSERT_EQ(text.properties.size(), 7u);
    ASSERT_EQ(text.staticProperties.size(), 1u);
    EXPECT_EQ(text.properties[0].kind, kDeclColor);
    EXPECT_EQ(text.properties[0].vector.components[1].value, 0.5f);
    EXPECT_EQ(text.properties[1].kind, kDeclVector);
    EXPECT_EQ(text.properties[1].vector.property, "_Other");
    EXPECT_EQ(text.properties[2].kind, kDeclFloat);
    EXPECT_EQ(text.properties[2].value, 2.0f);
    EXPECT_EQ(text.properties[3].kind, kDeclVector);
    // _FV is declared Float but given three components; the value written decides the kind, so it
    // ends up as a vector.
    EXPECT_EQ(text.properties[4].kind, kDeclRange);
    EXPECT_EQ(text.properties[4].minimum, -1.0f);
    EXPECT_EQ(text.properties[4].maximum, 5.0f);
    EXPECT_EQ(text.properties[4].value, 7.0f); // not clamped
    EXPECT_EQ(text.staticProperties[0].name, "_S");
    const PropertyDecl& cube = text.properties[5];
    EXPECT_EQ(cube.kind, kDeclTexture);
    // The Cube of the declaration. The "2D" inside the options block does not replace it but is
    // stored as an option, with value 2.
    EXPECT_EQ(cube.dimension, 4);
    EXPECT_EQ(cube.defaultTexture, "white");
    EXPECT_EQ(cube.line, 8);
    ASSERT_EQ(cube.textureOptions.size(), 4u);
    EXPECT_EQ(cube.textureOptions[0].kind, TextureOption::kTexGen);
    EXPECT_EQ(cube.textureOptions[0].value, 4);
    // A Matrix block is kept as a list of steps in the order written, here Scale and then
    // Translate; they are not multiplied into one matrix.
    ASSERT_EQ(cube.textureOptions[1].matrix.size(), 2u);
    EXPECT_TRUE(cube.textureOptions[1].matrix[1].translate);
    EXPECT_EQ(cube.textureOptions[1].matrix[1].z, 3.0f);
    EXPECT_EQ(cube.textureOptions[2].value, 2);
    EXPECT_EQ(cube.textureOptions[3].text, "_TexM");
    // Without an options block the scanner stays in the texture context until a "}".
    EXPECT_EQ(text.properties[6].dimension, 5);
    // Both Fallback commands are kept, each as an item of the shader. Off sets a flag and is not
    // treated as a name.
    ASSERT_EQ(text.items.size(), 2u);
    EXPECT_EQ(text.items[0].fallback.name, "Diffuse");
    EXPECT_EQ(text.items[0].fallback.lodOffset, 100);
    EXPECT_TRUE(text.items[1].fallback.off);
}

TEST(LumacraftParser, PassKinds)
{
    // One SubShader inside two Categories holds every kind of pass, so this covers nesting as well
    // as the contents of each pass.
    const ShaderText text = ParseClean(
        "Shader \"K\" { Category { ZWrite Off Category { Cull Off SubShader {\n"
        " GrabPass { TextureSize 256.7 Name \"g\" TextureName \"_Grab\" BorderScale [_B] }\n"
        " OffScreenPass { Tags { \"LightMode\" = \"Pixel\" } Name \"n\" ClearColor (0,0,0,0) ClearDepth TextureScale 0.5 "
        "ZWrite On SetTexture [_A] }\n"
        " ScriptPass { ScriptName \"a\" ScriptName \"b\" Lighting Off }\n"
        " UsePass \"Other/BASE\"\n"
        " Pass { }\n"
        "} } } }");
    ASSERT_EQ(text.items.size(), 1u);
    const CategoryBlock& outer = *text.items[0].category;
    // Each Category keeps only its own commands: ZWrite stays in the outer one and Cull in the
    // inner one.
    ASSERT_EQ(outer.state.size(), 1u);
    const CategoryBlock& inner = *outer.items[0].category;
    const SubShaderBlock& sub = *inner.items[0].subShader;
    // UsePass counts as an entry of the pass list, in its place among the others.
    ASSERT_EQ(sub.passes.size(), 5u);
    const PassBlock& grab = sub.passes[0];
    EXPECT_EQ(grab.kind, PassBlock::kGrabPass);
    ASSERT_EQ(grab.settings.size(), 4u);
    // A size is an integer, so 256.7 is cut to 256.
    EXPECT_EQ(grab.settings[0].value, 256);
    EXPECT_EQ(grab.settings[2].text, "_Grab");
    EXPECT_EQ(grab.settings[3].scale.property, "_B");
    const PassBlock& offscreen = sub.passes[1];
    EXPECT_EQ(offscreen.kind, PassBlock::kOffScreenPass);
    // Tags, Name, ClearColor, ClearDepth and TextureScale are settings. In a plain Pass, Tags and
    // Name are state commands instead. The ZWrite and SetTexture that follow go to state and
    // stages, and no setting may come after them.
    ASSERT_EQ(offscreen.settings.size(), 5u);
    EXPECT_EQ(offscreen.settings[0].kind, PassSetting::kTags);
    EXPECT_EQ(offscreen.settings[1].kind, PassSetting::kName);
    EXPECT_EQ(offscreen.settings[3].kind, PassSetting::kClearDepth);
    EXPECT_EQ(offscreen.settings[4].number, 0.5f);
    EXPECT_EQ(offscreen.state.size(), 1u);
    EXPECT_EQ(offscreen.stages.size(), 1u);
    // ScriptName may be repeated, and the last one wins.
    EXPECT_EQ(sub.passes[2].scriptName, "b");
    EXPECT_EQ(sub.passes[3].usePass, "Other/BASE");
    EXPECT_EQ(sub.passes[4].kind, PassBlock::kPass);
}

TEST(LumacraftParser, Programs)
{
    const ShaderText text = ParseClean(PassText(
        "Program \"vp\" { SubProgram \"opengl\" { \"!!ARBvp1.0\" \"END\" Bind \"vertex\", vertex "
        "Local 0, (1,2,3,4) Matrix 4, [_Obj] SetTexture [_Main] { 2D } Keywords { \"SPOT\" \"POINT\" } } "
        "SubProgram { } } Program \"fp\" { \"text\" }"));
    const std::vector<StateCommand>& state = OnlyPass(text).state;
    // A Program block is a state command of its pass, so it keeps its place among the other
    // commands.
    ASSERT_EQ(state.size(), 2u);
    const ProgramBlock& vp = *state[0].program;
    EXPECT_TRUE(vp.hasSubPrograms);
    ASSERT_EQ(vp.subPrograms.size(), 2u);
    const SubProgramBlock& sub = vp.subPrograms[0];
    EXPECT_EQ(sub.label, "opengl");
    // Strings written one after another are joined with nothing between them.
    EXPECT_EQ(sub.text, "!!ARBvp1.0END");
    EXPECT_EQ(sub.bindings[0].target, 1);
    EXPECT_EQ(sub.locals[0].value.components[2].value, 3.0f);
    EXPECT_EQ(sub.matrices[0].index, 4);
    EXPECT_EQ(sub.matrices[0].property, "_Obj");
    EXPECT_EQ(sub.textures[0].dimension, 2);
    ASSERT_EQ(sub.keywords.size(), 2u);
    EXPECT_EQ(sub.keywords[1], "POINT");
    // A SubProgram may leave out its label and its contents; hasLabel records that no label was
    // written.
    EXPECT_FALSE(vp.subPrograms[1].hasLabel);
    const ProgramBlock& fp = *state[1].program;
    EXPECT_FALSE(fp.hasSubPrograms);
    // Text placed directly in a Program is stored as a single entry in subPrograms. hasSubPrograms
    // is what tells this form from a written SubProgram.
    EXPECT_EQ(fp.subPrograms[0].text, "text");

    const ShaderText lone = ParseClean("Program \"x\" { \"body\" }");
    // A text may be one Program with no Shader around it. It is marked by this flag and adds no
    // item.
    EXPECT_TRUE(lone.isLoneProgram);
    EXPECT_TRUE(lone.items.empty());
}

TEST(LumacraftParser, EmptyShaderBodyParses)
{
    // Only the Shader itself may be empty: a SubShader without a pass is a syntax error, as the
    // table below has it.
    const ShaderText text = ParseClean("Shader \"Empty\" { }");
    EXPECT_EQ(text.name, "Empty");
    EXPECT_TRUE(text.items.empty());
}

TEST(LumacraftParser, SyntaxErrorsNameTheTokenAndLine)
{
    // Several of these texts break the order of a block: state commands come before texture stages
    // in a Pass, before the passes in a SubShader and before the SubShaders in a Category. The
    // error names the first token that does not fit, not the start of the command or block it
    // belongs to.
    struct ErrorCase
    {
        const char* source;
        // Until the name has been read it is empty in the message, and at the end of the text the
        // token is empty, which leaves two blanks before "at".
        const char* message;
    } cases[] = {
        {"Shader \"S\" {\nSubShader {\nPass {\nSetTexture [_A] { combine texture }\nZWrite Off\n}\n}\n}",
         "Syntax error in S: ZWrite at line 5"},
        {"Shader \"S\" { SubShader {\n}\n}", "Syntax error in S: } at line 2"},
        {"Shader \"S\" { SubShader { Pass { SetTexture [_A] {\n TexGen SphereMap } } } }",
         "Syntax error in S: TexGen at line 2"},
        {"Shader \"S\" { SubShader { Pass { Lighting [_L] } } }", "Syntax error in S: [_L] at line 1"},
        {"Shader \"S\" { SubShader { OffScreenPass { ZWrite Off TextureSize 4 } } }",
         "Syntax error in S: TextureSize at line 1"},
        {"Shader \"S\" { SubShader { GrabPass { ZWrite Off } } }", "Syntax error in S: ZWrite at line 1"},
        {"Shader \"S\" { SubShader { Pass { AlphaTest Always 0 } } }", "Syntax error in S: Always at line 1"},
        {"Shader \"S\" { SubShader { Pass { ColorMask Off } } }", "Syntax error in S: Off at line 1"},
        {"Shader \"S\" { SubShader { Pass { ZTest Off } } }", "Syntax error in S: Off at line 1"},
        {"Shader \"S\" { SubShader { Pass { Name \"open } } }", "Syntax error in S: \" at line 1"},
        {"Shader \"S\" { SubShader { Pass { Cull On } } }", "Syntax error in S: On at line 1"},
        {"Shader \"S\" { SubShader { Pass { BindChannels { } } } }", "Syntax error in S: } at line 1"},
        {"Shader \"S\" { SubShader { Pass { Tags { a = \"b\" } } } }", "Syntax error in S: \"b\" at line 1"},
        {"Shader \"S\" { SubShader { Pass { ZWrite [_X] Cull Front } } }", "Syntax error in S: t at line 1"},
        {"Shader \"S\" { SubShader { Pass { } ZWrite Off } }", "Syntax error in S: ZWrite at line 1"},
        {"Shader \"S\" { Category { SubShader { Pass { } } Cull Off } }", "Syntax error in S: Cull at line 1"},
        {"Shader \"S\" { ZWrite Off }", "Syntax error in S: ZWrite at line 1"},
        {"Shader \"S\" { Properties { _T (\"T\", 2D) = \"white\" _C (\"C\", Color) = (1,1,1,1) } }",
         "Syntax error in S: Color at line 1"},
        {"Shader \"S\" { Fallback \"A\", [_X] }", "Syntax error in S: [_X] at line 1"},
        {"Shader \"S\" { }\nextra", "Syntax error in S: extra at line 2"},
        {"Shader { }", "Syntax error in : { at line 1"},
        {"", "Syntax error in :  at line 1"},
        {"Shader \"S\" {\n\n", "Syntax error in S:  at line 3"},
        {"Shader \"S\" { SubShader { Pass { /* open\n", "Syntax error in S:  at line 2"},
    };
    for (const ErrorCase& c : cases)
    {
        LogCapture capture;
        LumacraftErrors::ResetErrorFlag();
        ShaderText text;
        EXPECT_FALSE(ParseShaderText(c.source, text)) << c.source;
        EXPECT_TRUE(LumacraftErrors::HasErrors()) << c.source;
        EXPECT_TRUE(capture.Contains(std::string("Lumacraft error: ") + c.message + " (Filename: ")) << c.source
                                                                                                   << "\n"
                                                                                                   << capture.Text();
        // A text error is reported once, as the parse stops there. An open comment gives two: the
        // scanner reports the comment and ends the stream, and then the parser reports the end of
        // the text that it did not expect.
        EXPECT_EQ(capture.Count("Lumacraft error: Syntax error"), std::string(c.source).find("/*") ==
                                                                          std::string::npos
                                                                      ? 1u
                                                                      : 2u)
            << c.source;
    }
}

TEST(LumacraftParser, ErrorsThatDoNotStopTheParse)
{
    // Here the parse returns true although the flag is set, so a caller that needs an error-free
    // text must look at HasErrors as well as the result. In the last case the scanner's error ends
    // the stream just where the parser expects the end.
    struct Case
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"Shader \"S\" { SubShader { ScriptPass {\n Lighting Off } } }",
         "Syntax error in S: No ScriptName given in ScriptPass at line 2"},
        {"Shader \"S\" { SubShader { ScriptPass { ScriptName \"\" } } }",
         "Syntax error in S: No ScriptName given in ScriptPass at line 1"},
        {"Shader \"S\" { SubShader { Pass { } } }\n/* not closed",
         "Syntax error in S: Block comment not closed (EOF in comment) at line 2"},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        LumacraftErrors::ResetErrorFlag();
        ShaderText text;
        EXPECT_TRUE(ParseShaderText(c.source, text)) << c.source;
        EXPECT_TRUE(LumacraftErrors::HasErrors()) << c.source;
        EXPECT_TRUE(capture.Contains(std::string("Lumacraft error: ") + c.message)) << capture.Text();
        // The error does not cost the tree its contents: the SubShader is still there.
        EXPECT_EQ(text.items.size(), 1u);
    }
}

TEST(LumacraftParser, CategoryNestingIsBounded)
{
    std::string deep = "Shader \"D\" { ";
    // Exactly the allowed depth, which must still parse without an error.
    for (int i = 0; i < kMaxCategoryDepth; i++)
        deep += "Category { ";
    deep += "SubShader { Pass { } } ";
    for (int i = 0; i < kMaxCategoryDepth; i++)
        deep += "} ";
    deep += "}";
    ParseClean(deep);

    std::string tooDeep = "Shader \"D\" { ";
    // One level more than allowed. No closing braces are needed, since the parse stops at the
    // Category that goes too deep and names it.
    for (int i = 0; i <= kMaxCategoryDepth; i++)
        tooDeep += "Category { ";
    LogCapture capture;
    ShaderText text;
    EXPECT_FALSE(ParseShaderText(tooDeep, text));
    EXPECT_TRUE(capture.Contains("Lumacraft error: Syntax error in D: Category at line 1"));
}

TEST(LumacraftParser, OversizedTextIsRefusedUnread)
{
    LogCapture capture;
    LumacraftErrors::ResetErrorFlag();
    ShaderText text;
    // One byte over the limit. Blanks alone would be refused as a syntax error anyway, so it is
    // the message checked below that shows the size was the reason.
    const std::string huge(kMaxShaderTextSize + 1, ' ');
    EXPECT_FALSE(ParseShaderText(huge, text));
    EXPECT_TRUE(LumacraftErrors::HasErrors());
    EXPECT_TRUE(capture.Contains("Shader text too large"));
}

TEST(LumacraftParser, TokenCountIsBounded)
{
    // Five bytes per state command: far more tree than text.
    std::string body;
    // Each command is two tokens, LOD and 1, and the next LOD may follow the digit without a
    // blank. The loop therefore gives about kMaxShaderTokens tokens, and those that PassText puts
    // around them take the total over the limit.
    for (int i = 0; i < kMaxShaderTokens / 2; i++)
        body += "LOD 1";
    LogCapture capture;
    LumacraftErrors::ResetErrorFlag();
    ShaderText text;
    EXPECT_FALSE(ParseShaderText(PassText(body), text));
    // The limit stops the parse with its own message, and no ordinary syntax error follows it.
    EXPECT_EQ(capture.Count("Lumacraft error: "), 1u);
    EXPECT_TRUE(capture.Contains("Lumacraft error: Syntax error in S: too many tokens at line 1"));
}

TEST(LumacraftParser, TextFromDataIsNeverAFormat)
{
    LogCapture capture;
    ShaderText text;
    // The name and the refused token both go into the message, which must show them unchanged. If
    // the text were used as a printf format, each % sequence in it would be taken as a conversion
    // with no argument behind it.
    EXPECT_FALSE(ParseShaderText("Shader \"%s%n%d\" { %x }", text));
    EXPECT_TRUE(capture.Contains("Syntax error in %s%n%d: % at line 1"));
}
} // namespace

TEST(LumacraftParser, ShaderNameIsReadWithoutParsingTheRest)
{
    struct Case
    {
        const char* text;
        // False when no quoted name follows the Shader keyword, and also for a lone Program, whose
        // string is not a shader name.
        bool named;
        const char* name;
    };
    const Case cases[] = {
        {"Shader \"Particles/Additive\" { SubShader { Pass { } } }", true, "Particles/Additive"},
        // Comments and the keyword's letter case, as the parser takes them.
        {"// built in\n/* two\nlines */ SHADER \"Lit\" { SubShader { Pass { } } }", true, "Lit"},
        // Only the start is read: what follows may be anything.
        {"Shader \"Half\" { SubShader { Pass {", true, "Half"},
        {"Program \"\" { SubProgram { \"!!ARBfp1.0\nEND\" } }", false, ""},
        {"Shader { SubShader { Pass { } } }", false, ""},
        {"Shader", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        // A value that no case uses as a name, so it shows that a failed read leaves the caller's
        // string as it was.
        std::string name = "unchanged";
        EXPECT_EQ(ReadShaderName(c.text, name), c.named) << c.text;
        EXPECT_EQ(name, c.named ? c.name : "unchanged") << c.text;
    }
    // The name the parser gives a whole text.
    for (const char* fixture : {"Flare.shader", "Default.shader", "GUITextClip.shader"})
    {
        const std::string source = ReadFixture(fixture);
        std::string name;
        ASSERT_TRUE(ReadShaderName(source, name)) << fixture;
        // The two ways to get the name must agree. ParseClean reads the whole text, so this also
        // checks that the short read stops at the right string.
        EXPECT_EQ(name, ParseClean(source).name) << fixture;
    }
}
