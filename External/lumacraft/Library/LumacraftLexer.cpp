/*
 * Cuts shader text into tokens for a parser, one for each call of Lex. The same word can mean
 * different things in different places, so the scanner keeps a current context, looks words up in
 * that context's keyword table, and lets keywords and braces switch to the next context. A token's
 * number is the return value, its source text is a view into the current input, and its meaning
 * goes to m_Value. Inputs nest: pushing a text saves the current one with its context and line,
 * and popping brings them back. Errors go to LumacraftErrors, while the caller just sees the end
 * of the text.
 */
#include "External/lumacraft/Library/LumacraftLexer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Lumacraft
{
namespace
{
// What a keyword does to the context besides giving its token.
enum : int
{
    kStay = -1,
    kToReturn = -2, // the return context of the Matrix contexts
};

// One table entry: the word, the token it gives, the number handed over in m_Value.integer, and
// the context to scan in afterwards.
struct Keyword
{
    const char* word; // lower case
    int token;
    int value;
    int next; // a ScannerContext, kStay or kToReturn
};

// The general keywords. Dimension words and "SetTexture" are marked: the contexts that share
// the general keywords leave them out.
const Keyword kMainKeywords[] = {
    {"shader", kTokShader, 0, kStay},
    {"properties", kTokProperties, 0, kStay},
    {"subshader", kTokSubShader, 0, kStay},
    {"category", kTokCategory, 0, kStay},
    {"fallback", kTokFallback, 0, kStay},
    {"tags", kTokTags, 0, kStay},
    {"lod", kTokLOD, 0, kStay},
    {"name", kTokName, 0, kStay},
    {"pass", kTokPass, 0, kStay},
    {"grabpass", kTokGrabPass, 0, kStay},
    {"offscreenpass", kTokOffScreenPass, 0, kStay},
    {"scriptpass", kTokScriptPass, 0, kStay},
    {"scriptname", kTokScriptName, 0, kStay},
    {"usepass", kTokUsePass, 0, kStay},
    {"float", kTokFloat, 0, kStay},
    {"range", kTokRange, 0, kStay},
    {"vector", kTokVector, 0, kStay},
    {"static", kTokStatic, 0, kStay},
    {"color", kTokColor, 0, kStay},
    {"2d", kTokTextureDimension, 2, kCtxTexture},
    {"3d", kTokTextureDimension, 3, kCtxTexture},
    {"cube", kTokTextureDimension, 4, kCtxTexture},
    {"rect", kTokTextureDimension, 5, kCtxTexture},
    {"any", kTokTextureDimension, 6, kCtxTexture},
    {"on", kTokOn, 0, kStay},
    {"true", kTokOn, 0, kStay},
    {"off", kTokOff, 0, kStay},
    {"false", kTokOff, 0, kStay},
    {"zwrite", kTokZWrite, 0, kCtxZWrite},
    {"ztest", kTokZTest, 0, kCtxZTest},
    {"fog", kTokFog, 0, kCtxFog},
    {"colormask", kTokColorMask, 0, kCtxColorMask},
    {"alphatest", kTokAlphaTest, 0, kCtxAlphaTest},
    {"colormaterial", kTokColorMaterial, 0, kCtxColorMaterial},
    {"settexture", kTokSetTexture, 0, kCtxTexture},
    {"matrix", kTokMatrix, 0, kCtxMatrix},
    {"bind", kTokBind, 0, kCtxBindChannels},
    {"bindchannels", kTokBindChannels, 0, kStay},
    {"texcount", kTokTexCount, 0, kStay},
    {"cull", kTokCull, 0, kStay},
    {"blend", kTokBlend, 0, kStay},
    {"blendcolor", kTokBlendColor, 0, kStay},
    {"lighting", kTokLighting, 0, kStay},
    {"alphatomask", kTokAlphaToMask, 0, kStay},
    {"shademodel", kTokShadeModel, 0, kStay},
    {"offset", kTokOffset, 0, kStay},
    {"material", kTokMaterial, 0, kStay},
    {"ambient", kTokAmbient, 0, kStay},
    {"diffuse", kTokDiffuse, 0, kStay},
    {"specular", kTokSpecular, 0, kStay},
    {"emission", kTokEmission, 0, kStay},
    {"shininess", kTokShininess, 0, kStay},
    {"seperatespecular", kTokSeparateSpecular, 0, kStay},
    {"separatespecular", kTokSeparateSpecular, 0, kStay},
    {"flat", kTokFlat, 0, kStay},
    {"smooth", kTokSmooth, 0, kStay},
    {"front", kTokCullFace, 1, kStay},
    {"back", kTokCullFace, 2, kStay},
    {"zero", kTokBlendFactor, 0, kStay},
    {"one", kTokBlendFactor, 1, kStay},
    {"dstcolor", kTokBlendFactor, 2, kStay},
    {"srccolor", kTokBlendFactor, 3, kStay},
    {"oneminusdstcolor", kTokBlendFactor, 4, kStay},
    {"srcalpha", kTokBlendFactor, 5, kStay},
    {"oneminussrccolor", kTokBlendFactor, 6, kStay},
    {"dstalpha", kTokBlendFactor, 7, kStay},
    {"oneminusdstalpha", kTokBlendFactor, 8, kStay},
    {"srcalphasaturate", kTokBlendFactor, 9, kStay},
    {"oneminussrcalpha", kTokBlendFactor, 10, kStay},
    {"constantcolor", kTokBlendFactor, 11, kStay},
    {"oneminusconstantcolor", kTokBlendFactor, 12, kStay},
    {"constantalpha", kTokBlendFactor, 13, kStay},
    {"oneminusconstantalpha", kTokBlendFactor, 14, kStay},
    {"appsrcadd", kTokBlendFactor, 15, kStay},
    {"appdstadd", kTokBlendFactor, 16, kStay},
    {"texturesize", kTokTextureSize, 0, kStay},
    {"texturescale", kTokTextureScale, 0, kStay},
    {"borderscale", kTokBorderScale, 0, kStay},
    {"texturename", kTokTextureName, 0, kStay},
    {"clearcolor", kTokClearColor, 0, kStay},
    {"cleardepth", kTokClearDepth, 0, kStay},
    {"program", kTokProgram, 0, kStay},
    {"subprogram", kTokSubProgram, 0, kStay},
    {"local", kTokLocal, 0, kStay},
    {"keywords", kTokKeywords, 0, kStay},
};

// A comparison ends its own context: after "Greater" the following number is scanned with the main
// words again. "off" gives the general kTokOff here, not a comparison.
const Keyword kAlphaTestWords[] = {
    {"never", kTokComparison, 1, kCtxMain},   {"less", kTokComparison, 2, kCtxMain},
    {"equal", kTokComparison, 3, kCtxMain},   {"lequal", kTokComparison, 4, kCtxMain},
    {"greater", kTokComparison, 5, kCtxMain}, {"notequal", kTokComparison, 6, kCtxMain},
    {"gequal", kTokComparison, 7, kCtxMain},  {"allways", kTokComparison, 8, kCtxMain},
    {"off", kTokOff, 0, kCtxMain},
};

// "true" is the same comparison as "lequal" (4), and "false" is comparison 0, so the parser gets
// one kind of token for both styles.
const Keyword kZTestWords[] = {
    {"never", kTokComparison, 1, kCtxMain},   {"less", kTokComparison, 2, kCtxMain},
    {"equal", kTokComparison, 3, kCtxMain},   {"lequal", kTokComparison, 4, kCtxMain},
    {"greater", kTokComparison, 5, kCtxMain}, {"notequal", kTokComparison, 6, kCtxMain},
    {"gequal", kTokComparison, 7, kCtxMain},  {"always", kTokComparison, 8, kCtxMain},
    {"false", kTokComparison, 0, kCtxMain},   {"true", kTokComparison, 4, kCtxMain},
};

// These words stay in the texture context until its closing brace, apart from those that open a
// matrix, texgen or bind. "one" and "constantcolor" have tokens of their own here, whereas in the
// main context they are blend factors.
const Keyword kTextureWords[] = {
    {"settexture", kTokSetTexture, 0, kStay},
    {"constantcolor", kTokConstantColor, 0, kStay},
    {"combine", kTokCombine, 0, kStay},
    {"one", kTokOne, 0, kStay},
    {"quad", kTokQuad, 0, kStay},
    {"double", kTokDouble, 0, kStay},
    {"lerp", kTokLerp, 0, kStay},
    {"dot3", kTokDot3, 0, kStay},
    {"dot3rgba", kTokDot3Rgba, 0, kStay},
    {"matrix", kTokMatrix, 0, kCtxMatrix},
    {"texgen", kTokTexGen, 0, kCtxTexGen},
    {"bind", kTokBind, 0, kCtxBindChannels},
    {"previous", kTokCombineSource, 0, kStay},
    {"texture", kTokCombineSource, 1, kStay},
    {"constant", kTokCombineSource, 2, kStay},
    {"primary", kTokCombineSource, 3, kStay},
    {"2d", kTokTextureDimension, 2, kStay},
    {"3d", kTokTextureDimension, 3, kStay},
    {"cube", kTokTextureDimension, 4, kStay},
    {"rect", kTokTextureDimension, 5, kStay},
    {"any", kTokTextureDimension, 6, kStay},
};

// "off" is a fog mode here (0), not kTokOff. No word leaves the context; the closing brace does.
const Keyword kFogWords[] = {
    {"color", kTokColor, 0, kStay},    {"mode", kTokMode, 0, kStay},       {"density", kTokDensity, 0, kStay},
    {"range", kTokRange, 0, kStay},    {"off", kTokFogMode, 0, kStay},     {"linear", kTokFogMode, 1, kStay},
    {"exp", kTokFogMode, 2, kStay},    {"exp2", kTokFogMode, 3, kStay},
};

// The words particular to a matrix block; the shared general keywords are added to the same table
// in Tables().
const Keyword kMatrixBlockWords[] = {
    {"scale", kTokScale, 0, kStay},
    {"translate", kTokTranslate, 0, kStay},
};

// Texgen is entered from the texture words, so a mode leads back to the texture context and not to
// the main one.
const Keyword kTexGenWords[] = {
    {"spheremap", kTokTexGenMode, 1, kCtxTexture},   {"objectlinear", kTokTexGenMode, 2, kCtxTexture},
    {"eyelinear", kTokTexGenMode, 3, kCtxTexture},   {"cubereflect", kTokTexGenMode, 4, kCtxTexture},
    {"cubenormal", kTokTexGenMode, 5, kCtxTexture},
};

// Read by LexSkipping, which tries each word at the current position, so this list has no lookup
// table.
const Keyword kZWriteWords[] = {
    {"off", kTokZWriteMode, 0, kCtxMain},
    {"on", kTokZWriteMode, 1, kCtxMain},
    {"app", kTokZWriteMode, 2, kCtxMain},
};

// Also read by LexSkipping. "ambient" begins "ambientanddiffuse", which is why the search there
// takes the longest match.
const Keyword kColorMaterialWords[] = {
    {"ambient", kTokColorMaterialMode, 1, kCtxMain},  {"diffuse", kTokColorMaterialMode, 2, kCtxMain},
    {"specular", kTokColorMaterialMode, 3, kCtxMain}, {"emission", kTokColorMaterialMode, 4, kCtxMain},
    {"ambientanddiffuse", kTokColorMaterialMode, 5, kCtxMain},
};

// Size of the buffer in which LexWord lowers a word. A longer word is never looked up and becomes
// an identifier, so a new keyword above 24 characters needs a larger value here. The longest at
// present, "oneminusconstantcolor", has 21.
constexpr size_t kLongestKeyword = 24;

using KeywordTable = std::unordered_map<std::string_view, const Keyword*>;

// The lookup tables by context. The maps hold pointers into the keyword arrays and into channels,
// and views of the words, so channels and channelNames must not change once the constructor is
// done.
struct Tables
{
    // Contexts that get no entries here, such as the colour mask and the matrix context before its
    // brace, have an empty table; LexWord then finds no keyword in them.
    KeywordTable byContext[kCtxCount];
    std::vector<Keyword> channels;
    std::vector<std::string> channelNames;

    Tables()
    {
        auto add = [](KeywordTable& table, const Keyword* begin, const Keyword* end) {
            for (const Keyword* k = begin; k != end; ++k)
                table.emplace(k->word, k); // the first entry of a word wins
        };
        // Adds the general keywords a context shares. Called after the context's own words,
        // because an entry already present is kept.
        auto addShared = [](KeywordTable& table, bool withColor) {
            for (const Keyword& k : kMainKeywords)
            {
                if (k.token == kTokTextureDimension || k.token == kTokSetTexture)
                    continue;
                // Among the channel names "color" is a vertex channel (value 2), so the general
                // colour token must not take its place.
                if (!withColor && k.token == kTokColor)
                    continue;
                table.emplace(k.word, &k);
            }
        };
        add(byContext[kCtxMain], std::begin(kMainKeywords), std::end(kMainKeywords));
        add(byContext[kCtxAlphaTest], std::begin(kAlphaTestWords), std::end(kAlphaTestWords));
        add(byContext[kCtxZTest], std::begin(kZTestWords), std::end(kZTestWords));
        add(byContext[kCtxTexture], std::begin(kTextureWords), std::end(kTextureWords));
        add(byContext[kCtxFog], std::begin(kFogWords), std::end(kFogWords));
        add(byContext[kCtxMatrixBlock], std::begin(kMatrixBlockWords), std::end(kMatrixBlockWords));
        addShared(byContext[kCtxMatrixBlock], true);
        add(byContext[kCtxTexGen], std::begin(kTexGenWords), std::end(kTexGenWords));
        addShared(byContext[kCtxTexGen], true);

        // Channel names: "Vertex", "Color", "Color0", "Normal", "TexCoord", "TexCoord0".."7",
        // "Attr0".."15". The names are kept here so the table's views stay valid.
        channelNames.reserve(32);
        // Only collects the name and the value. The word stays null until both vectors have their
        // final size, since growing channels would move the entries that the table points to.
        auto channel = [&](std::string name, int value) {
            channelNames.push_back(std::move(name));
            channels.push_back(Keyword{nullptr, kTokChannel, value, kCtxMain});
        };
        channel("vertex", 1);
        channel("color", 2);
        channel("color0", 2);
        channel("normal", 3);
        channel("texcoord", 4);
        // The numbered sets follow each other: texcoord0 to texcoord7 are 5 to 12, attr0 to attr15
        // are 13 to 28. Plain "texcoord" has its own value, 4.
        for (int i = 0; i < 8; i++)
            channel("texcoord" + std::to_string(i), 5 + i);
        for (int i = 0; i < 16; i++)
            channel("attr" + std::to_string(i), 13 + i);
        // The 29 names fit the 32 reserved and no more are added, so pointers and views taken from
        // here on stay good.
        for (size_t i = 0; i < channels.size(); i++)
        {
            channels[i].word = channelNames[i].c_str();
            byContext[kCtxBindChannels].emplace(channelNames[i], &channels[i]);
        }
        addShared(byContext[kCtxBindChannels], false);
    }
};

// Builds the tables at the first call and shares them read-only between all scanners afterwards.
const Tables& GetTables()
{
    static const Tables tables;
    return tables;
}

// '#' starts a word so that "#LINE" arrives in LexWord as one word. Bytes outside ASCII are not
// word characters and come out as single-character tokens.
inline bool IsWordStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsWordChar(char c)
{
    return IsWordStart(c) || IsDigit(c);
}

inline char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// Tells whether s begins with word, which must be in lower case. What follows the match is not
// looked at. The terminating zero of s matches no letter, so the comparison stops there and does
// not read past the text.
bool StartsWithNoCase(const char* s, const char* word)
{
    for (; *word != '\0'; ++s, ++word)
        if (Lower(*s) != *word)
            return false;
    return true;
}

// '0' is accepted as a mask character although it sets no bit, so that "0" can stand for an empty
// mask.
inline bool IsMaskChar(char c)
{
    char l = Lower(c);
    return l == '0' || l == 'r' || l == 'g' || l == 'b' || l == 'a';
}

// The bit a colour mask letter sets: r 8, g 4, b 2, a 1 (a digit sets none).
inline int ColorMaskBit(char c)
{
    // The bits are combined with OR, so order and repetition do not matter: "RGB" and "BGR" both
    // give 14, "RGBA" gives 15.
    switch (Lower(c))
    {
        case 'r': return 8;
        case 'g': return 4;
        case 'b': return 2;
        case 'a': return 1;
        default: return 0;
    }
}

// Length of the number pattern at s: -?[0-9]+(\.[0-9]*)? or -?\.[0-9]+; 0 when none.
size_t NumberLength(const char* s)
{
    // Examples: "-.5" gives 3, "1." gives 2, and a lone "-" or "." gives 0. Exponents are not part
    // of the pattern, so "1e5" is the number 1 followed by the word "e5".
    size_t q = 0;
    if (s[q] == '-')
        q++;
    if (IsDigit(s[q]))
    {
        while (IsDigit(s[q]))
            q++;
        if (s[q] == '.')
        {
            q++;
            while (IsDigit(s[q]))
                q++;
        }
        return q;
    }
    if (s[q] == '.' && IsDigit(s[q + 1]))
    {
        q++;
        while (IsDigit(s[q]))
            q++;
        return q;
    }
    return 0;
}

// Expects exactly the characters NumberLength measured. from_chars ignores the locale, so the
// decimal separator is a point on every machine.
float ConvertNumber(const char* s, size_t length)
{
    // from_chars leaves this untouched when the number is out of range, hence the separate case
    // below.
    float value = 0.0f;
    std::from_chars_result result = std::from_chars(s, s + length, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large is infinite, too small is zero, as the C conversion gives.
        const bool negative = s[0] == '-';
        bool large = false;
        // A number out of range with a nonzero digit before the point can only be too large; with
        // zeros alone there it can only be too small. The sign is put back afterwards, giving
        // minus infinity or minus zero.
        for (size_t i = negative ? 1 : 0; i < length && s[i] != '.'; i++)
            large |= s[i] != '0';
        value = large ? INFINITY : 0.0f;
        if (negative)
            value = -value;
    }
    return value;
}

bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

bool Scanner::PushIncludeBuffer(std::string_view text, bool keepContext)
{
    if ((int)m_Saved.size() >= kMaxIncludeDepth)
    {
        ConsolePrintf("Unable to open new include file... Maximum include depth level is %d\n", kMaxIncludeDepth);
        return false;
    }
    // The input before the first push (none) is saved like any other: one entry per parse.
    m_Input.context = m_Context;
    // Context and line are stored in the input before it is moved, because PopIncludeBuffer
    // restores them from there.
    m_Input.line = m_Line;
    m_Saved.push_back(std::move(m_Input));
    // A zero byte marks the end of the text for every scanning loop, so the text is cut at the
    // first one.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    m_Input = Input();
    m_Input.text.reserve(text.size() + 1);
    m_Input.text.assign(text);
    // The loops rely on this terminator instead of a length. It also lets them look one character
    // ahead of any character that is not itself zero.
    m_Input.text.push_back('\0');
    m_Input.active = true;
    m_Line = 1;
    if (!keepContext)
        m_Context = kCtxMain;
    // The old view pointed into the buffer that has just been moved away.
    m_TokenText = std::string_view();
    return true;
}

// Goes back to the input saved by the last push, at the place, line and context where it stopped.
// The scanner does not do this itself at the end of a text: Lex keeps returning kTokEnd until the
// caller pops. With nothing saved, only the token text is cleared.
void Scanner::PopIncludeBuffer()
{
    m_TokenText = std::string_view();
    if (m_Saved.empty())
        return;
    m_Input = std::move(m_Saved.back());
    m_Saved.pop_back();
    m_Context = m_Input.context;
    m_Line = m_Input.line;
}

// Reports at the scanner's current line. AddError raises the error flag, which is how a caller can
// tell a broken text from one that simply ended.
void Scanner::SyntaxError(const char* message)
{
    LumacraftErrors::AddError(
        FormatToString("Syntax error in %s: %s at line %i", m_MessageName.c_str(), message, m_Line), m_Line, 0);
}

void Scanner::NewLine()
{
    // Signed 32-bit line numbers; a "#LINE" near the top of the range wraps rather than overflows.
    m_Line = (int)((unsigned)m_Line + 1u);
}

// Ends a token: points the token text at the next length characters and moves past them. The text
// is a view, good only until the input is pushed or popped. m_Value is left alone, so callers fill
// it themselves.
int Scanner::Emit(int token, size_t length)
{
    m_TokenText = std::string_view(m_Input.text.data() + m_Input.position, length);
    m_Input.position += length;
    return token;
}

// Without an active input, which is the state before the first push and after the last pop, this
// gives the end token. Two contexts want a single mode word and ignore everything else, so they
// have a scanner of their own.
int Scanner::Lex()
{
    if (!m_Input.active)
    {
        m_TokenText = std::string_view();
        return kTokEnd;
    }
    if (m_Context == kCtxZWrite || m_Context == kCtxColorMaterial)
        return LexSkipping();
    return LexGeneric();
}

// Moves forward to the next mode word of the context, returns it and goes back to the main
// context. Everything before it is dropped one character at a time, except that line ends are
// still counted. A word is recognised at any position, without regard to the characters around it.
int Scanner::LexSkipping()
{
    const Keyword* begin = m_Context == kCtxZWrite ? std::begin(kZWriteWords) : std::begin(kColorMaterialWords);
    const Keyword* end = m_Context == kCtxZWrite ? std::end(kZWriteWords) : std::end(kColorMaterialWords);
    const char* s = m_Input.text.data();
    for (;;)
    {
        size_t& p = m_Input.position;
        const char c = s[p];
        if (c == '\0')
        {
            m_TokenText = std::string_view();
            return kTokEnd;
        }
        if (c == '\r' || c == '\n')
        {
            // "\r\n" and "\n\r" count as one line end; two equal characters count as two.
            const char other = c == '\r' ? '\n' : '\r';
            p += s[p + 1] == other ? 2 : 1;
            NewLine();
            continue;
        }
        const Keyword* best = nullptr;
        size_t bestLength = 0;
        // Takes the longest word that matches here. At "AmbientAndDiffuse" both "ambient" (7) and
        // "ambientanddiffuse" (17) match, and the longer gives mode 5 rather than 1.
        for (const Keyword* k = begin; k != end; ++k)
        {
            const size_t length = std::strlen(k->word);
            if (length > bestLength && StartsWithNoCase(s + p, k->word))
            {
                best = k;
                bestLength = length;
            }
        }
        if (best == nullptr)
        {
            p++;
            continue;
        }
        m_Value.integer = best->value;
        m_Context = kCtxMain;
        return Emit(best->token, bestLength);
    }
}

bool Scanner::SkipBlockComment()
{
    const char* s = m_Input.text.data();
    size_t p = m_Input.position + 2;
    for (;;)
    {
        const char c = s[p];
        if (c == '\0')
        {
            // Stays on the terminator, so later calls of Lex give the end token again.
            m_Input.position = p;
            SyntaxError("Block comment not closed (EOF in comment)");
            return false;
        }
        if (c == '*' && s[p + 1] == '/')
        {
            m_Input.position = p + 2;
            return true;
        }
        if (c == '\r')
        {
            p += s[p + 1] == '\n' ? 2 : 1;
            NewLine();
        }
        else
        {
            if (c == '\n')
                NewLine();
            p++;
        }
    }
}

// Called with the position on "#LINE" and sets the line number from the digits behind it. Blanks
// and tabs are skipped even between digits, so "1 2" reads as 12. Without digits the line becomes
// 0. Reaching the end of the text is an error, even after digits.
bool Scanner::ReadLineDirective()
{
    const char* s = m_Input.text.data();
    size_t p = m_Input.position + 5;
    int digits = 0;
    long long value = 0;
    for (;;)
    {
        const char c = s[p];
        if (c == '\0')
        {
            m_Input.position = p;
            SyntaxError("EOF in #LINE directive");
            return false;
        }
        p++;
        if (IsBlankOrTab(c))
            continue;
        if (IsDigit(c))
        {
            // At most 255 digits are kept; the value saturates at the largest line number.
            if (digits < 255)
            {
                digits++;
                value = value * 10 + (c - '0');
                // Clamped after every digit, so the next multiplication by ten stays far inside
                // long long and the cast to int below keeps its value.
                if (value > 0x7FFFFFFF)
                    value = 0x7FFFFFFF;
            }
            continue;
        }
        break;
    }
    m_Input.position = p;
    m_Line = (int)value;
    return true;
}

// Scans in all contexts but the two of LexSkipping. Blanks, comments, line ends and "#LINE" give
// no token: each moves the position on and starts the loop again. The order of the tests matters,
// since braces that change the context must be seen before the plain character case at the end.
int Scanner::LexGeneric()
{
    const char* s = m_Input.text.data();
    for (;;)
    {
        const size_t p = m_Input.position;
        const char c = s[p];
        if (c == '\0')
        {
            m_TokenText = std::string_view();
            return kTokEnd;
        }

        // Characters with a meaning of their own in a context.
        if (c == '}' && (m_Context == kCtxTexture || m_Context == kCtxFog))
        {
            // Texture and fog blocks do not nest, so their brace leads straight to the main
            // context. The same brace ends the context a dimension word opens: in "2D) = "white"
            // {}" it is the final one.
            m_Context = kCtxMain;
            return Emit('}', 1);
        }
        if (c == '}' && m_Context == kCtxMatrixBlock)
        {
            // A matrix can stand inside a texture block or outside one; LexWord noted which when
            // it met the keyword.
            m_Context = m_ReturnContext;
            return Emit('}', 1);
        }
        if (c == '{' && m_Context == kCtxMatrix)
        {
            m_Context = kCtxMatrixBlock;
            return Emit('{', 1);
        }

        // "[_Color]" is one token with "_Color" as its value. This needs a plain word directly
        // between the brackets; for anything else, such as "[ _Color ]", only the bracket is
        // returned and the rest is scanned normally.
        if (c == '[')
        {
            size_t q = p + 1;
            if (IsWordStart(s[q]))
            {
                while (IsWordChar(s[q]))
                    q++;
                if (s[q] == ']')
                {
                    m_Value.text.assign(s + p + 1, q - p - 1);
                    // A property in place of a braced block completes the matrix, and no closing
                    // brace will come to leave the context.
                    if (m_Context == kCtxMatrix)
                        m_Context = m_ReturnContext;
                    return Emit(kTokPropertyRef, q + 1 - p);
                }
            }
            return Emit('[', 1);
        }

        if (IsWordStart(c))
        {
            // kKeepScanning means the word was a line directive, already consumed.
            const int token = LexWord(p);
            if (token == kKeepScanning)
                continue;
            return token;
        }
        if (IsDigit(c) || c == '-' || c == '.')
            return LexNumber(p);

        switch (c)
        {
            case '"':
            {
                // The string runs to the next quote, across line ends if need be, and a backslash
                // has no special meaning. For "ab" the token is 4 characters long and the value 2.
                // Without a closing quote, the quote itself becomes the token.
                const char* close = std::strchr(s + p + 1, '"');
                if (close == nullptr)
                    return Emit('"', 1);
                const size_t length = (size_t)(close - (s + p)) + 1;
                m_Value.text.assign(s + p + 1, length - 2);
                return Emit(kTokString, length);
            }
            case ' ':
            case '\t':
            {
                size_t q = p;
                while (IsBlankOrTab(s[q]))
                    q++;
                m_Input.position = q;
                continue;
            }
            case '/':
                if (s[p + 1] == '/')
                {
                    // Stops before the line end, so the next round counts the line.
                    size_t q = p + 2;
                    while (s[q] != '\0' && s[q] != '\r' && s[q] != '\n')
                        q++;
                    m_Input.position = q;
                    continue;
                }
                if (s[p + 1] == '*')
                {
                    if (!SkipBlockComment())
                    {
                        m_TokenText = std::string_view();
                        return kTokEnd;
                    }
                    continue;
                }
                return Emit('/', 1);
            case '\r':
            case '\n':
            {
                const char other = c == '\r' ? '\n' : '\r';
                m_Input.position = p + (s[p + 1] == other ? 2 : 1);
                NewLine();
                continue;
            }
            default:
                // Through unsigned char, so that bytes above 127 do not turn into negative token
                // numbers.
                return Emit((unsigned char)c, 1);
        }
    }
}

// Reads the word at p. It is tried as a colour mask, then as a keyword of the current context,
// then as "#LINE"; whatever is left is an identifier. A word that is no keyword leaves the context
// as it is.
int Scanner::LexWord(size_t p)
{
    const char* s = m_Input.text.data();
    size_t length = 1;
    while (IsWordChar(s[p + length]))
        length++;
    if (m_Context == kCtxColorMask)
    {
        size_t mask = 0;
        int value = 0;
        for (; IsMaskChar(s[p + mask]); mask++)
            value |= ColorMaskBit(s[p + mask]);
        // The whole word has to consist of mask characters. "RGB" gives 14, but "Red" stops after
        // one letter and goes on as an ordinary word.
        if (mask == length)
        {
            m_Value.integer = value;
            m_Context = kCtxMain;
            return Emit(kTokColorMaskValue, length);
        }
    }
    const Keyword* keyword = nullptr;
    const KeywordTable& table = GetTables().byContext[m_Context];
    if (length <= kLongestKeyword && !table.empty())
    {
        char lower[kLongestKeyword];
        for (size_t i = 0; i < length; i++)
            lower[i] = Lower(s[p + i]);
        auto found = table.find(std::string_view(lower, length));
        if (found != table.end())
            keyword = found->second;
    }
    if (keyword != nullptr)
    {
        size_t tokenLength = length;
        int value = keyword->value;
        // "texture alpha" and the other alpha sources: two words, one blank between.
        if (keyword->token == kTokCombineSource && s[p + length] == ' ' && StartsWithNoCase(s + p + length + 1, "alpha"))
        {
            // Adds the blank and the five letters of "alpha": "texture alpha" becomes one token of
            // 13 characters with value 1 + 4 = 5. The alpha sources are thus 4 to 7, next to 0 to
            // 3 for the plain ones.
            tokenLength += 6;
            value += 4;
        }
        m_Value.integer = value;
        if (keyword->next == kToReturn)
            m_Context = m_ReturnContext;
        else if (keyword->next != kStay)
        {
            // Remembered before the context changes, because both the closing brace of the matrix
            // block and a property reference go back to it.
            if (keyword->next == kCtxMatrix)
                m_ReturnContext = m_Context == kCtxTexture ? kCtxTexture : kCtxMain;
            m_Context = (ScannerContext)keyword->next;
        }
        return Emit(keyword->token, tokenLength);
    }
    if (length == 5 && StartsWithNoCase(s + p, "#line"))
    {
        if (!ReadLineDirective())
        {
            m_TokenText = std::string_view();
            return kTokEnd;
        }
        return kKeepScanning;
    }
    // Identifiers keep their spelling; only the keyword lookup ignores case.
    m_Value.text.assign(s + p, length);
    return Emit(kTokIdentifier, length);
}

// Called at a digit, '-' or '.'. A minus directly before digits belongs to the number, so "1-2"
// gives the numbers 1 and -2.
int Scanner::LexNumber(size_t p)
{
    const char* s = m_Input.text.data();
    const char c = s[p];
    // "2D" and "3D" begin with a digit and so never reach LexWord. They have to be tested before
    // the number, or "2D" would come out as the number 2 and the word "D".
    if ((m_Context == kCtxMain || m_Context == kCtxTexture) && (c == '2' || c == '3') && Lower(s[p + 1]) == 'd')
    {
        m_Value.integer = c == '2' ? 2 : 3;
        m_Context = kCtxTexture;
        return Emit(kTokTextureDimension, 2);
    }
    const size_t length = NumberLength(s + p);
    // Of the digits only '0' can start a mask, which is why this case is here and the letters are
    // in LexWord.
    if (m_Context == kCtxColorMask && c == '0')
    {
        size_t mask = 0;
        int value = 0;
        for (; IsMaskChar(s[p + mask]); mask++)
            value |= ColorMaskBit(s[p + mask]);
        // The mask must cover at least what the number would: "0" gives an empty mask and "0RGB"
        // gives 14, while "0.5" has a mask part of 1 against a number of 3 and stays a number.
        if (mask >= length)
        {
            m_Value.integer = value;
            m_Context = kCtxMain;
            return Emit(kTokColorMaskValue, mask);
        }
    }
    if (length > 0)
    {
        m_Value.number = ConvertNumber(s + p, length);
        return Emit(kTokNumber, length);
    }
    // A '-' or '.' without digits behind it is returned as itself.
    return Emit((unsigned char)c, 1);
}
} // namespace Lumacraft
