#pragma once
// The syntax tree of one shader text: what the parser read, in the order it was written, with
// every value as the scanner gave it. Building the run-time shader (render states, passes,
// property sheets, programs) walks this tree; nothing here depends on a graphics device.
//
// Conversions the parser does itself, because they need no outside knowledge: numbers that
// the language truncates to integers are stored truncated (saturating), combine expressions
// are stored as their finished combine words. Everything that needs the property table,
// channel sources, the renderer or other shaders is left as written, for the builder:
// - channel sources ("Bind" strings) are matched by name there, and a bad one is its error;
// - "Name" values are upper-cased, property and texture names interned, "Tags" blocks merged
//   into the enclosing tags (a key already present keeps its value);
// - a SubProgram's label decides there whether the current renderer runs it;
// - property references are resolved when the state is applied, never here.
#include <memory>
#include <string>
#include <vector>

namespace Lumacraft
{
// A literal, or a reference to a float property by name ("[_Cutoff]").
struct SyntaxFloat
{
    float value = 0.0f;
    std::string property; // empty: the literal

    bool IsReference() const { return !property.empty(); }
};

// "(r, g, b, a)", "(r, g, b)" (alpha the literal 1) or one vector property reference.
struct ColorValue
{
    SyntaxFloat components[4];
    int count = 4;        // components written: 3 or 4; 0 for a property reference
    std::string property; // the vector property, when count is 0

    bool IsReference() const { return !property.empty(); }
};

struct TagPair
{
    std::string key;
    std::string value;
};

// "Bind <source>, <channel>": the source as written; the target channel as the scanner gave it
// (1 vertex, 2 colour, 3 normal, 4 texcoord, 5-12 texcoord0-7, 13-28 attr0-15).
struct ChannelBinding
{
    std::string source;
    int target = 0;
    int line = 0;
};

// One "Fog { ... }" command.
struct FogCommand
{
    enum Kind
    {
        kColor,
        kMode,    // mode 0 Off, 1 Linear, 2 Exp, 3 Exp2; -1: the mode comes from modeValue
        kDensity, // value
        kRange,   // value (start), value2 (end)
    };
    Kind kind = kColor;
    ColorValue color;
    int mode = 0;
    SyntaxFloat modeValue;
    SyntaxFloat value;
    SyntaxFloat value2;
};

// One "Material { ... }" command.
struct MaterialCommand
{
    enum Kind
    {
        kAmbient,
        kDiffuse,
        kSpecular,
        kEmission,
        kShininess,
    };
    Kind kind = kAmbient;
    ColorValue color;     // the four colour kinds
    SyntaxFloat shininess; // kShininess
};

struct ProgramLocal
{
    int index = 0;
    ColorValue value;
};

struct ProgramMatrix
{
    int index = 0;
    std::string property;
};

struct ProgramTexture
{
    std::string property;
    int dimension = 0; // 2 2D, 3 3D, 4 Cube, 5 RECT, 6 Any
};

// One body of a GPU program: "SubProgram [label] { body }" or the body of a Program itself.
struct SubProgramBlock
{
    bool hasLabel = false;
    std::string label; // the platform label; whether it runs here is decided when building
    std::string text;  // the body's strings, concatenated in order
    std::vector<ChannelBinding> bindings;
    std::vector<ProgramLocal> locals;
    std::vector<ProgramMatrix> matrices;
    std::vector<ProgramTexture> textures;
    std::vector<std::string> keywords;
    int line = 0;
};

struct ProgramBlock
{
    std::string label;            // not used by the language, kept for messages
    bool hasSubPrograms = false;  // false: one body, the only entry of subPrograms
    std::vector<SubProgramBlock> subPrograms;
    int line = 0;
};

// One render-state command of a Category, SubShader or pass, in the order written.
struct StateCommand
{
    enum Kind
    {
        kTexCount,         // value
        kLOD,              // value
        kName,             // text, as written
        kTags,             // tags, in order
        kBindChannels,     // bindings
        kMaterial,         // material
        kFog,              // fog
        kColor,            // color
        kBlendColor,       // color
        kLighting,         // value 0/1
        kAlphaToMask,      // value 0/1
        kZTest,            // value: comparison 0-8
        kZWrite,           // value: 0 Off, 1 On, 2 App
        kColorMaterial,    // value: 1-5
        kColorMask,        // value: 0-15
        kAlphaTest,        // value: comparison 1-8, or 0 for "Off"; number: the reference
        kCull,             // value: 0 off, 1 front, 2 back
        kBlend,            // value, value2: source and destination factors ("Off": 1, 0)
        kShadeModel,       // value: 1 flat, 0 smooth
        kSeparateSpecular, // value 0/1
        kOffset,           // number (factor), number2 (units)
        kProgram,          // program
    };
    Kind kind = kTexCount;
    int line = 0;
    int value = 0;
    int value2 = 0;
    SyntaxFloat number;
    SyntaxFloat number2;
    ColorValue color;
    std::string text;
    std::vector<TagPair> tags;
    std::vector<ChannelBinding> bindings;
    std::vector<FogCommand> fog;
    std::vector<MaterialCommand> material;
    std::unique_ptr<ProgramBlock> program;
};

// One "SetTexture [_Prop] { ... }", with its commands applied (a later command replaces an
// earlier one of the same kind).
struct TextureStageBlock
{
    // scale 1, first source texture (1), replace
    static constexpr unsigned kDefaultColorCombine = 0x01010000u;
    // scale 1, first source texture alpha (5), replace, second source previous alpha (4)
    static constexpr unsigned kDefaultAlphaCombine = 0x01050004u;

    std::string textureProperty;
    std::string matrixProperty; // empty: none
    unsigned colorCombine = kDefaultColorCombine;
    unsigned alphaCombine = kDefaultAlphaCombine;
    ColorValue constantColor;
    bool hasConstantColor = false;
    int line = 0;
};

// Render-to-texture pass settings of GrabPass and OffScreenPass.
struct PassSetting
{
    enum Kind
    {
        kTextureSize,  // value
        kTextureScale, // number
        kBorderScale,  // scale
        kTags,         // tags
        kName,         // text, as written
        kTextureName,  // text
        kClearColor,   // color (OffScreenPass only)
        kClearDepth,   // (OffScreenPass only)
    };
    Kind kind = kTextureSize;
    int line = 0;
    int value = 0;
    float number = 0.0f;
    SyntaxFloat scale;
    std::vector<TagPair> tags;
    std::string text;
    ColorValue color;
};

struct PassBlock
{
    enum Kind
    {
        kPass,
        kGrabPass,
        kOffScreenPass,
        kScriptPass,
        kUsePass,
    };
    Kind kind = kPass;
    int line = 0;
    std::vector<PassSetting> settings; // GrabPass, OffScreenPass
    std::string scriptName;            // ScriptPass: the last "ScriptName"
    std::vector<StateCommand> state;
    std::vector<TextureStageBlock> stages;
    std::string usePass; // UsePass: "shader name/pass name" as written
};

struct SubShaderBlock
{
    int line = 0;
    std::vector<StateCommand> state;
    std::vector<PassBlock> passes; // at least one
};

struct FallbackDecl
{
    bool off = false; // "Fallback Off"
    std::string name;
    int lodOffset = 0;
    int line = 0;
};

struct CategoryBlock;

// An entry of a shader's or Category's body, in the order written.
struct ShaderItem
{
    enum Kind
    {
        kSubShader,
        kCategory,
        kFallback,
    };
    Kind kind = kSubShader;
    std::unique_ptr<SubShaderBlock> subShader;
    std::unique_ptr<CategoryBlock> category;
    FallbackDecl fallback;
};

struct CategoryBlock
{
    int line = 0;
    std::vector<StateCommand> state;
    std::vector<ShaderItem> items;
};

// Options after a texture property's default ("{ TexGen SphereMap Matrix [_M] }"), in order.
struct TextureOption
{
    enum Kind
    {
        kDimension,      // value
        kTexGen,         // value: 1 SphereMap ... 5 CubeNormal
        kMatrixBlock,    // matrix: the commands
        kMatrixProperty, // text
    };
    struct MatrixCommand
    {
        bool translate = false; // false: Scale
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    Kind kind = kDimension;
    int value = 0;
    std::vector<MatrixCommand> matrix;
    std::string text;
};

// PropertyKind numbering.
enum PropertyDeclKind
{
    kDeclColor = 0,
    kDeclVector = 1,
    kDeclFloat = 2,
    kDeclRange = 3,
    kDeclTexture = 4,
};

struct PropertyDecl
{
    std::string name;
    std::string description;
    int kind = kDeclColor;
    ColorValue vector;                            // colour and vector
    float value = 0.0f, minimum = 0.0f, maximum = 0.0f; // float (value) and range
    int dimension = 0;                            // texture
    std::string defaultTexture;                   // texture: the default texture's name
    std::vector<TextureOption> textureOptions;    // texture
    int line = 0;
};

struct ShaderText
{
    // A text that is a lone Program block builds nothing that lasts.
    bool isLoneProgram = false;
    std::string name;
    bool hasProperties = false;
    std::vector<PropertyDecl> properties;
    std::vector<PropertyDecl> staticProperties;
    std::vector<ShaderItem> items;
    std::unique_ptr<ProgramBlock> loneProgram;
};
} // namespace Lumacraft
