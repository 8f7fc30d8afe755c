#pragma once
// The scanner of the shader language. It is context-dependent: a few keywords switch the set
// of words it recognises next ("Off" after "ZWrite" is a depth-write mode, after "AlphaTest"
// the off token, inside a Fog block a fog mode). The contexts are switched by the scanner
// itself, never by the parser, so the token stream of a text is the same whatever reads it.
#include <string>
#include <string_view>
#include <vector>

namespace Lumacraft
{
// Character tokens ("{", "}", "(", ...) are the character's own code; the rest follow.
enum Token
{
    kTokEnd = 0,
    kTokShader = 258,
    kTokProperties,
    kTokSubShader,
    kTokCategory,
    kTokFallback,
    kTokTags,
    kTokLOD,
    kTokName,
    kTokPass,
    kTokGrabPass,
    kTokOffScreenPass,
    kTokScriptPass,
    kTokScriptName,
    kTokUsePass,
    kTokFloat,
    kTokRange,
    kTokVector,
    kTokStatic,
    kTokColor,
    kTokTextureDimension, // value: 2 2D, 3 3D, 4 Cube, 5 RECT, 6 Any
    kTokOn,
    kTokOff,
    kTokZWrite,
    kTokZTest,
    kTokFog,
    kTokColorMask,
    kTokAlphaTest,
    kTokColorMaterial,
    kTokSetTexture,
    kTokMatrix,
    kTokBind,
    kTokBindChannels,
    kTokTexCount,
    kTokCull,
    kTokBlend,
    kTokBlendColor,
    kTokLighting,
    kTokAlphaToMask,
    kTokShadeModel,
    kTokOffset,
    kTokMaterial,
    kTokAmbient,
    kTokDiffuse,
    kTokSpecular,
    kTokEmission,
    kTokShininess,
    kTokSeparateSpecular,
    kTokFlat,
    kTokSmooth,
    kTokCullFace,    // value: 1 Front, 2 Back
    kTokBlendFactor, // value: 0 Zero ... 16 AppDstAdd
    kTokTextureSize,
    kTokTextureScale,
    kTokBorderScale,
    kTokTextureName,
    kTokClearColor,
    kTokClearDepth,
    kTokProgram,
    kTokSubProgram,
    kTokLocal,
    kTokKeywords,
    // Context words.
    kTokComparison,     // value: 1 Never ... 8 Always; ZTest True 4, False 0
    kTokColorMaskValue, // value: R 8 + G 4 + B 2 + A 1
    kTokConstantColor,
    kTokCombine,
    kTokOne,
    kTokQuad,
    kTokDouble,
    kTokLerp,
    kTokDot3,
    kTokDot3Rgba,
    kTokTexGen,
    kTokCombineSource, // value: 0 previous ... 7 primary alpha
    kTokMode,
    kTokDensity,
    kTokFogMode, // value: 0 Off, 1 Linear, 2 Exp, 3 Exp2
    kTokScale,
    kTokTranslate,
    kTokZWriteMode,        // value: 0 Off, 1 On, 2 App
    kTokColorMaterialMode, // value: 1 Ambient ... 5 AmbientAndDiffuse
    kTokTexGenMode,        // value: 1 SphereMap ... 5 CubeNormal
    kTokChannel,           // value: a vertex channel target, 1 Vertex ... 28 Attr15
    // Generic patterns.
    kTokPropertyRef, // text: the name without brackets
    kTokNumber,
    kTokIdentifier,
    kTokString, // text: the characters between the quotes
};

enum ScannerContext
{
    kCtxMain,
    kCtxAlphaTest,
    kCtxZTest,
    kCtxColorMask,
    kCtxTexture,
    kCtxFog,
    kCtxMatrix,
    kCtxMatrixBlock,
    kCtxZWrite,
    kCtxColorMaterial,
    kCtxTexGen,
    kCtxBindChannels,
    kCtxCount
};

struct TokenValue
{
    int integer = 0;
    float number = 0.0f;
    std::string text;
};

class Scanner
{
public:
    static constexpr int kMaxIncludeDepth = 20;

    // Makes a copy of the text (up to its first NUL) the current input, saving the current
    // input, context and line. Fails, with the console message and nothing changed, when
    // kMaxIncludeDepth inputs are saved already.
    bool PushIncludeBuffer(std::string_view text, bool keepContext);
    void PopIncludeBuffer();
    int IncludeDepth() const { return (int)m_Saved.size(); }

    // The next token, 0 at the end of the text. Sets Value(), TokenText() and Line().
    int Lex();

    const TokenValue& Value() const { return m_Value; }
    TokenValue& Value() { return m_Value; }
    std::string_view TokenText() const { return m_TokenText; }
    int Line() const { return m_Line; }
    ScannerContext Context() const { return m_Context; }

    // The shader name quoted in error messages: empty until the parser has read it.
    void SetMessageName(const std::string& name) { m_MessageName = name; }
    const std::string& MessageName() const { return m_MessageName; }

    // A scanner error: "Syntax error in <name>: <message> at line <line>" to the error list.
    void SyntaxError(const char* message);

private:
    struct Input
    {
        std::string text; // followed by two NULs: the string's own and one more
        size_t position = 0;
        // Saved with the input when another one is pushed.
        ScannerContext context = kCtxMain;
        int line = 1;
        bool active = false;
    };

    int LexSkipping(); // the ZWrite and ColorMaterial contexts
    int LexGeneric();
    // A word or a number at position p of the input; LexWord gives kKeepScanning for a
    // "#line" directive it read.
    int LexWord(size_t p);
    int LexNumber(size_t p);
    static constexpr int kKeepScanning = -1;
    bool SkipBlockComment();
    bool ReadLineDirective();
    void NewLine();
    int Emit(int token, size_t length);

    Input m_Input;
    std::vector<Input> m_Saved;
    ScannerContext m_Context = kCtxMain;
    ScannerContext m_ReturnContext = kCtxMain; // where the Matrix contexts go back to
    int m_Line = 1;
    TokenValue m_Value;
    std::string_view m_TokenText;
    std::string m_MessageName;
};
} // namespace Lumacraft
