/*
 * Turns shader text into the syntax tree held by ShaderText, by recursive descent with one token
 * of lookahead and no backtracking. ParseShaderText cuts and size-checks the text, loads it into a
 * Scanner and runs a Parser over it, which accepts either a whole shader or a lone program block;
 * ReadShaderName bypasses the Parser and scans at most two tokens. A grammar method that fails has
 * had its error reported and returns false, and its callers pass that straight up, so the first
 * grammar error ends the parse. Line numbers come from the scanner, so they have to be read while
 * the token they belong to is the last one scanned.
 */
#include "External/lumacraft/Library/LumacraftParser.h"

#include <cmath>
#include <string>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "External/lumacraft/Library/LumacraftLexer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Lumacraft
{
// Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2. Casting a float that does not fit an int
// is undefined behaviour in C++, so such values are settled before the cast and end up at the
// nearest limit.
int TruncateToInt(float value)
{
    // NaN compares false with everything, so both range tests below would let it through to the
    // cast.
    if (std::isnan(value))
        return 0;
    // 2147483647 has no exact float and the literal becomes 2147483648.0f, so >= catches exactly
    // the values too large for an int. The next float down, 2147483520, still converts.
    if (value >= 2147483647.0f)
        return 2147483647;
    // This bound is exact as a float. The result is written as a subtraction because 2147483648 on
    // its own does not fit an int.
    if (value <= -2147483648.0f)
        return (int)-2147483647 - 1;
    return (int)value;
}

namespace
{
// Has to list the same tokens that ParseStateCommand handles. One listed only here would reach its
// default case and be a syntax error; one handled only there would end the command list early and
// fail in the caller.
bool IsStateCommandStart(int token)
{
    switch (token)
    {
        case kTokTexCount:
        case kTokLOD:
        case kTokName:
        case kTokTags:
        case kTokBindChannels:
        case kTokMaterial:
        case kTokFog:
        case kTokColor:
        case kTokBlendColor:
        case kTokLighting:
        case kTokAlphaToMask:
        case kTokZTest:
        case kTokZWrite:
        case kTokColorMaterial:
        case kTokColorMask:
        case kTokAlphaTest:
        case kTokCull:
        case kTokBlend:
        case kTokShadeModel:
        case kTokSeparateSpecular:
        case kTokOffset:
        case kTokProgram:
            return true;
        default:
            return false;
    }
}

// The clear settings count only with withClear, so in a GrabPass they end the list and fail at the
// closing brace. ParsePassSettings takes a token it has no case for as ClearDepth, so a token
// added here needs its own case there.
bool IsPassSettingStart(int token, bool withClear)
{
    switch (token)
    {
        case kTokTextureSize:
        case kTokTextureScale:
        case kTokBorderScale:
        case kTokTags:
        case kTokName:
        case kTokTextureName:
            return true;
        case kTokClearColor:
        case kTokClearDepth:
            return withClear;
        default:
            return false;
    }
}

// Packs one combine expression into a word, a byte each: scale in the top byte, then first source,
// operation and second source. Scale 1, first 0, operation 1 and second 7 give 0x01000107.
// Arguments are not masked, so each must fit in its byte.
unsigned CombineWord(int scale, int first, int operation, int second)
{
    return ((unsigned)scale << 24) | ((unsigned)first << 16) | ((unsigned)operation << 8) | (unsigned)second;
}

// Holds one lookahead token over a scanner it does not own and fills a ShaderText it does not own;
// both must outlive it. One instance serves one parse, since the token count and the limit flag
// are not reset.
class Parser
{
public:
    Parser(Scanner& scanner, ShaderText& out) : m_Scanner(scanner), m_Out(out) {}

    bool ParseText();

private:
    // The lookahead token, scanned on first use.
    int Peek()
    {
        // Repeated calls return the same token until Consume drops it, so conditions can call Peek
        // freely without advancing the text.
        if (!m_HasLook)
        {
            m_HasLook = true;
            // Once the limit is hit every further lookahead is the end token. No list loop
            // continues on that token, so they all stop without scanning any more of the text.
            if (m_LimitHit)
                return m_Look = kTokEnd;
            m_Look = m_Scanner.Lex();
            // The end token is not counted, so a text of exactly kMaxShaderTokens tokens still
            // passes and the next one trips the limit.
            if (m_Look != kTokEnd && ++m_Tokens > kMaxShaderTokens)
            {
                m_LimitHit = true;
                m_Scanner.SyntaxError("too many tokens");
                return m_Look = kTokEnd;
            }
            // The value is copied out of the scanner here, once per token. It must be used before
            // the next token is scanned, because that overwrites it.
            m_LookValue.integer = m_Scanner.Value().integer;
            m_LookValue.number = m_Scanner.Value().number;
            // Text is taken only from the tokens that carry it. Swapping avoids a copy and hands
            // the old buffer back to the scanner; after other tokens m_LookValue.text is left over
            // from earlier and means nothing.
            if (m_Look == kTokIdentifier || m_Look == kTokString || m_Look == kTokPropertyRef)
                m_LookValue.text.swap(m_Scanner.Value().text);
        }
        return m_Look;
    }
    // Only marks the lookahead as used; nothing is scanned until the next Peek. Until then the
    // scanner's line and token text still belong to the consumed token, which ParseBinding relies
    // on.
    void Consume() { m_HasLook = false; }
    // Consumes the token only on a match, so a failed Accept leaves it for the next alternative to
    // test.
    bool Accept(int token)
    {
        if (Peek() != token)
            return false;
        Consume();
        return true;
    }
    // Reports the syntax error at the lookahead; the parse stops.
    bool Fail()
    {
        // If the last token was already consumed, this scans the next one, so that the text and
        // line reported are those of the offending token.
        Peek();
        if (m_LimitHit) // reported already
            return false;
        // The token text is a view with no terminator of its own, and the %s below needs one,
        // hence the copy.
        const std::string text(m_Scanner.TokenText());
        LumacraftErrors::AddError(FormatToString("Syntax error in %s: %s at line %i",
                                                 m_Scanner.MessageName().c_str(), text.c_str(), m_Scanner.Line()),
                                  m_Scanner.Line(), 0);
        return false;
    }
    // A mismatch leaves the token unconsumed and reports it. Chains of Expect joined by || or &&
    // stop at the first failure, so one mistake gives one report.
    bool Expect(int token) { return Accept(token) || Fail(); }
    bool ExpectText(int token, std::string& text)
    {
        if (Peek() != token)
            return Fail();
        // Moved out before Consume, since the next scanned token may replace the text. This
        // empties the lookahead's text, so it can be taken only once per token.
        text = std::move(m_LookValue.text);
        Consume();
        return true;
    }
    // For tokens whose meaning is in their integer, such as comparisons or cull faces; the
    // numbering is noted beside each token in LumacraftLexer.h.
    bool ExpectInt(int token, int& value)
    {
        if (Peek() != token)
            return Fail();
        value = m_LookValue.integer;
        Consume();
        return true;
    }
    bool ExpectNumber(float& value)
    {
        if (Peek() != kTokNumber)
            return Fail();
        value = m_LookValue.number;
        Consume();
        return true;
    }
    // Integer settings are written as plain numbers and cut toward zero, so "LOD 200.7" is stored
    // as 200. The output stays untouched on failure.
    bool ExpectTruncated(int& value)
    {
        float number = 0.0f;
        if (!ExpectNumber(number))
            return false;
        value = TruncateToInt(number);
        return true;
    }

    bool ParseFloat(SyntaxFloat& out);
    bool ParseColor(ColorValue& out);
    bool ParseOnOff(int& out);
    bool ParseTags(std::vector<TagPair>& out);
    bool ParseBinding(std::vector<ChannelBinding>& out);

    bool ParseShader();
    bool ParseProperties();
    bool ParsePropertyDecl();
    bool ParseTextureOptions(std::vector<TextureOption>& out);
    bool ParseItems(std::vector<ShaderItem>& top);
    bool ParseSubShader(std::vector<ShaderItem>& items);
    bool ParseFallback(std::vector<ShaderItem>& items);
    bool ParseStateCommands(std::vector<StateCommand>& out);
    bool ParseStateCommand(std::vector<StateCommand>& out);
    bool ParseFog(StateCommand& command);
    bool ParseMaterial(StateCommand& command);
    bool ParseProgram(std::unique_ptr<ProgramBlock>& out);
    bool ParseProgramBody(SubProgramBlock& out);
    bool ParsePass(std::vector<PassBlock>& passes);
    bool ParsePassSettings(PassBlock& pass, bool withClear);
    bool ParseTextureStages(std::vector<TextureStageBlock>& out);
    bool ParseCombineSource(int& out);
    bool ParseCombine(unsigned& out);

    Scanner& m_Scanner;
    ShaderText& m_Out;
    // Valid only while m_HasLook is true; after Consume it still holds the old token.
    int m_Look = 0;
    bool m_HasLook = false;
    // The lookahead's value, kept apart from the scanner's so that its text can be moved into the
    // tree.
    TokenValue m_LookValue;
    int m_Tokens = 0;
    // Never cleared once set. It silences later reports from Fail, and ParseText checks it before
    // accepting the text.
    bool m_LimitHit = false;
};

// Picks the form by the first token: a program block standing alone, or a full shader. Either way
// nothing may follow it.
bool Parser::ParseText()
{
    if (Peek() == kTokProgram)
    {
        m_Out.isLoneProgram = true;
        if (!ParseProgram(m_Out.loneProgram))
            return false;
    }
    else if (!ParseShader())
        return false;
    // The token limit makes Peek return the end token, so Expect alone would accept a text cut off
    // just after its last brace; the flag turns that case into a failure.
    return Expect(kTokEnd) && !m_LimitHit;
}

// Order is fixed: name, opening brace, at most one Properties block, then the items. A second or
// later Properties block is not an item, so it fails at the closing brace.
bool Parser::ParseShader()
{
    if (!Expect(kTokShader) || !ExpectText(kTokString, m_Out.name))
        return false;
    // Set before the brace is scanned, so that an error from there on already quotes the shader's
    // name.
    m_Scanner.SetMessageName(m_Out.name);
    if (!Expect('{'))
        return false;
    if (Peek() == kTokProperties && !ParseProperties())
        return false;
    return ParseItems(m_Out.items) && Expect('}');
}

// Reads a literal number or a [property] reference. Only the matching field of out is written, so
// the caller must pass a fresh SyntaxFloat or an old property name may survive beside a new
// number.
bool Parser::ParseFloat(SyntaxFloat& out)
{
    if (Peek() == kTokNumber)
    {
        out.value = m_LookValue.number;
        Consume();
        return true;
    }
    return ExpectText(kTokPropertyRef, out.property);
}

// Takes a [property] or three or four components in parentheses, each a number or a property of
// its own. The count tells the forms apart: 0 for a whole-color property, otherwise 3 or 4.
bool Parser::ParseColor(ColorValue& out)
{
    if (Peek() == kTokPropertyRef)
    {
        out.count = 0;
        return ExpectText(kTokPropertyRef, out.property);
    }
    if (!Expect('(') || !ParseFloat(out.components[0]) || !Expect(',') || !ParseFloat(out.components[1]) ||
        !Expect(',') || !ParseFloat(out.components[2]))
        return false;
    if (Accept(')'))
    {
        out.count = 3;
        // A missing fourth component becomes 1, so (0.2, 0.4, 0.6) reads as (0.2, 0.4, 0.6, 1)
        // with count 3.
        out.components[3] = SyntaxFloat{1.0f, std::string()};
        return true;
    }
    out.count = 4;
    return Expect(',') && ParseFloat(out.components[3]) && Expect(')');
}

bool Parser::ParseOnOff(int& out)
{
    if (Accept(kTokOn))
        out = 1;
    else if (Accept(kTokOff))
        out = 0;
    else
        return Fail();
    return true;
}

// The braces may be empty. Repeated keys are all kept, in the order written.
bool Parser::ParseTags(std::vector<TagPair>& out)
{
    if (!Expect(kTokTags) || !Expect('{'))
        return false;
    for (;;)
    {
        const int token = Peek();
        if (token != kTokIdentifier && token != kTokString)
            break;
        TagPair pair;
        // The value must be the same kind of token as its key: both quoted or both bare
        // identifiers. A mixed pair is a syntax error.
        if (!ExpectText(token, pair.key) || !Expect('=') || !ExpectText(token, pair.value))
            return false;
        out.push_back(std::move(pair));
    }
    return Expect('}');
}

bool Parser::ParseBinding(std::vector<ChannelBinding>& out)
{
    ChannelBinding binding;
    if (!Expect(kTokBind) || !ExpectText(kTokString, binding.source) || !Expect(','))
        return false;
    if (!ExpectInt(kTokChannel, binding.target))
        return false;
    // Nothing has been scanned past the channel word yet, so this is the line of the binding's
    // end. A Peek before it could move the line on.
    binding.line = m_Scanner.Line();
    out.push_back(std::move(binding));
    return true;
}

bool Parser::ParseProperties()
{
    if (!Expect(kTokProperties) || !Expect('{'))
        return false;
    // Set before the declarations are read, so an empty block still differs from a missing one.
    m_Out.hasProperties = true;
    // Only an identifier starts a declaration. A name that the scanner takes for a keyword ends
    // the loop and fails at the closing brace.
    while (Peek() == kTokIdentifier)
        if (!ParsePropertyDecl())
            return false;
    return Expect('}');
}

// Reads one declaration, such as _X ("Text", Float) = 1. The type word decides both the kind and
// which form of default is accepted after the equals sign.
bool Parser::ParsePropertyDecl()
{
    PropertyDecl decl;
    // ParseProperties has already scanned the name as lookahead, so this is the line of the name.
    decl.line = m_Scanner.Line();
    if (!ExpectText(kTokIdentifier, decl.name) || !Expect('(') || !ExpectText(kTokString, decl.description) ||
        !Expect(','))
        return false;
    const bool isStatic = Accept(kTokStatic);
    switch (Peek())
    {
        case kTokColor:
        case kTokVector:
            // The kind has to be read before Consume, as the next Peek would return the closing
            // parenthesis.
            decl.kind = Peek() == kTokColor ? kDeclColor : kDeclVector;
            Consume();
            if (!Expect(')') || !Expect('=') || !ParseColor(decl.vector))
                return false;
            break;
        case kTokFloat:
            Consume();
            if (!Expect(')') || !Expect('='))
                return false;
            if (Peek() == kTokNumber)
            {
                decl.kind = kDeclFloat;
                decl.value = m_LookValue.number;
                Consume();
            }
            else
            {
                // A float declared with a parenthesised value is a vector.
                decl.kind = kDeclVector;
                // ParseColor also accepts a [property] here, so a Float with such a default
                // becomes a vector declaration too.
                if (!ParseColor(decl.vector))
                    return false;
            }
            break;
        case kTokRange:
            decl.kind = kDeclRange;
            Consume();
            // The first closing parenthesis ends the range and the second the type, as in Range
            // (0, 1)) = 0.5. All three numbers must be literals, and the default is stored as
            // read, without a check against the limits.
            if (!Expect('(') || !ExpectNumber(decl.minimum) || !Expect(',') || !ExpectNumber(decl.maximum) ||
                !Expect(')') || !Expect(')') || !Expect('=') || !ExpectNumber(decl.value))
                return false;
            break;
        case kTokTextureDimension:
            decl.kind = kDeclTexture;
            decl.dimension = m_LookValue.integer;
            Consume();
            if (!Expect(')') || !Expect('=') || !ExpectText(kTokString, decl.defaultTexture))
                return false;
            // The option block may be left out, but once opened it must be closed.
            if (Accept('{') && (!ParseTextureOptions(decl.textureOptions) || !Expect('}')))
                return false;
            break;
        default:
            return Fail();
    }
    (isStatic ? m_Out.staticProperties : m_Out.properties).push_back(std::move(decl));
    return true;
}

// Collects options until a token that starts none, and leaves that token for the caller, which
// expects the closing brace. Repeated options are all kept in order.
bool Parser::ParseTextureOptions(std::vector<TextureOption>& out)
{
    for (;;)
    {
        TextureOption option;
        switch (Peek())
        {
            case kTokTextureDimension:
                option.kind = TextureOption::kDimension;
                option.value = m_LookValue.integer;
                Consume();
                break;
            case kTokTexGen:
                Consume();
                option.kind = TextureOption::kTexGen;
                if (!ExpectInt(kTokTexGenMode, option.value))
                    return false;
                break;
            case kTokMatrix:
                Consume();
                // Matrix takes either a [property] or a block of commands. The break in this
                // branch leaves the switch, so the option is still appended below.
                if (Peek() == kTokPropertyRef)
                {
                    option.kind = TextureOption::kMatrixProperty;
                    option.text = std::move(m_LookValue.text);
                    Consume();
                    break;
                }
                option.kind = TextureOption::kMatrixBlock;
                if (!Expect('{'))
                    return false;
                // Scale and Translate commands keep their written order. Their three components
                // must be literal numbers, and an empty block is accepted.
                while (Peek() == kTokScale || Peek() == kTokTranslate)
                {
                    TextureOption::MatrixCommand command;
                    command.translate = Peek() == kTokTranslate;
                    Consume();
                    if (!Expect('(') || !ExpectNumber(command.x) || !Expect(',') || !ExpectNumber(command.y) ||
                        !Expect(',') || !ExpectNumber(command.z) || !Expect(')'))
                        return false;
                    option.matrix.push_back(command);
                }
                if (!Expect('}'))
                    return false;
                break;
            default:
                return true;
        }
        out.push_back(std::move(option));
    }
}

// Categories nest; an explicit stack keeps deep nesting off the call stack.
bool Parser::ParseItems(std::vector<ShaderItem>& top)
{
    // The last entry is the list that receives new items. The first is the caller's list and is
    // never popped, so a size of 1 means that no category is open.
    std::vector<std::vector<ShaderItem>*> open{&top};
    for (;;)
    {
        std::vector<ShaderItem>& items = *open.back();
        switch (Peek())
        {
            case kTokSubShader:
                if (!ParseSubShader(items))
                    return false;
                break;
            case kTokFallback:
                if (!ParseFallback(items))
                    return false;
                break;
            case kTokCategory:
            {
                // The stack also holds the top list, so its size is one more than the number of
                // open categories. With a maximum of 2, a third nested category finds size 3 and
                // fails.
                if ((int)open.size() > kMaxCategoryDepth)
                    return Fail();
                ShaderItem item;
                item.kind = ShaderItem::kCategory;
                item.category = std::make_unique<CategoryBlock>();
                item.category->line = m_Scanner.Line();
                Consume();
                // State commands are read only here, so they must come before the category's
                // items; a later one is a syntax error.
                if (!Expect('{') || !ParseStateCommands(item.category->state))
                    return false;
                // The block lives on the heap and is owned by the item's unique_ptr, so this
                // pointer stays valid when the item is moved and when the list holding it grows.
                std::vector<ShaderItem>* inner = &item.category->items;
                items.push_back(std::move(item));
                open.push_back(inner);
                break;
            }
            case '}':
                // The brace that closes the shader is left for ParseShader to consume; any other
                // one closes the innermost category, which may be empty.
                if (open.size() == 1)
                    return true;
                Consume();
                open.pop_back();
                break;
            default:
                // The enclosing construct reports what it expected here.
                if (open.size() == 1)
                    return true;
                return Fail();
        }
    }
}

// Accepts Off, or a quoted name with an optional number after a comma, which is cut to an integer.
// ParseItems has already seen the keyword, so it is consumed without a check.
bool Parser::ParseFallback(std::vector<ShaderItem>& items)
{
    ShaderItem item;
    item.kind = ShaderItem::kFallback;
    item.fallback.line = m_Scanner.Line();
    Consume();
    if (Accept(kTokOff))
        item.fallback.off = true;
    else
    {
        if (!ExpectText(kTokString, item.fallback.name))
            return false;
        if (Accept(',') && !ExpectTruncated(item.fallback.lodOffset))
            return false;
    }
    items.push_back(std::move(item));
    return true;
}

// State commands come first, then the passes. The block is added to the items only once its
// closing brace is read, so a failed one leaves no trace there.
bool Parser::ParseSubShader(std::vector<ShaderItem>& items)
{
    auto subShader = std::make_unique<SubShaderBlock>();
    subShader->line = m_Scanner.Line();
    Consume();
    if (!Expect('{') || !ParseStateCommands(subShader->state))
        return false;
    // The body runs at least once, so a subshader without a pass fails in ParsePass at the closing
    // brace.
    do
    {
        if (!ParsePass(subShader->passes))
            return false;
    } while (Peek() != '}');
    Consume();
    ShaderItem item;
    item.kind = ShaderItem::kSubShader;
    item.subShader = std::move(subShader);
    items.push_back(std::move(item));
    return true;
}

// Stops at the first token that starts no command and leaves it there; the caller decides whether
// that token may follow. An empty list is fine.
bool Parser::ParseStateCommands(std::vector<StateCommand>& out)
{
    while (IsStateCommandStart(Peek()))
        if (!ParseStateCommand(out))
            return false;
    return true;
}

// Reads one command whose keyword is already the lookahead. Each case sets the kind and only the
// fields that kind uses, and the command is appended only when it is complete.
bool Parser::ParseStateCommand(std::vector<StateCommand>& out)
{
    StateCommand command;
    command.line = m_Scanner.Line();
    const int token = Peek();
    // Tags and Program are dealt with before the shared Consume, because ParseTags and
    // ParseProgram expect to read their keyword themselves.
    if (token == kTokTags)
    {
        command.kind = StateCommand::kTags;
        if (!ParseTags(command.tags))
            return false;
        out.push_back(std::move(command));
        return true;
    }
    if (token == kTokProgram)
    {
        command.kind = StateCommand::kProgram;
        if (!ParseProgram(command.program))
            return false;
        out.push_back(std::move(command));
        return true;
    }
    Consume();
    bool ok = true;
    switch (token)
    {
        case kTokTexCount:
            command.kind = StateCommand::kTexCount;
            ok = ExpectTruncated(command.value);
            break;
        case kTokLOD:
            command.kind = StateCommand::kLOD;
            ok = ExpectTruncated(command.value);
            break;
        case kTokName:
            command.kind = StateCommand::kName;
            ok = ExpectText(kTokString, command.text);
            break;
        case kTokBindChannels:
            command.kind = StateCommand::kBindChannels;
            // At least one Bind is required, since the loop body runs before its test. The ok
            // checks keep a failure from being followed by more parsing and a second report.
            ok = Expect('{');
            do
                ok = ok && ParseBinding(command.bindings);
            while (ok && Peek() == kTokBind);
            ok = ok && Expect('}');
            break;
        case kTokMaterial:
            command.kind = StateCommand::kMaterial;
            ok = ParseMaterial(command);
            break;
        case kTokFog:
            command.kind = StateCommand::kFog;
            ok = ParseFog(command);
            break;
        case kTokColor:
            command.kind = StateCommand::kColor;
            ok = ParseColor(command.color);
            break;
        case kTokBlendColor:
            command.kind = StateCommand::kBlendColor;
            ok = ParseColor(command.color);
            break;
        case kTokLighting:
            command.kind = StateCommand::kLighting;
            ok = ParseOnOff(command.value);
            break;
        case kTokAlphaToMask:
            command.kind = StateCommand::kAlphaToMask;
            ok = ParseOnOff(command.value);
            break;
        case kTokSeparateSpecular:
            command.kind = StateCommand::kSeparateSpecular;
            ok = ParseOnOff(command.value);
            break;
        case kTokZTest:
            command.kind = StateCommand::kZTest;
            ok = ExpectInt(kTokComparison, command.value);
            break;
        case kTokZWrite:
            command.kind = StateCommand::kZWrite;
            // After ZWrite the scanner delivers Off as a mode token instead of kTokOff, so
            // ParseOnOff would reject it here.
            ok = ExpectInt(kTokZWriteMode, command.value);
            break;
        case kTokColorMaterial:
            command.kind = StateCommand::kColorMaterial;
            ok = ExpectInt(kTokColorMaterialMode, command.value);
            break;
        case kTokColorMask:
            command.kind = StateCommand::kColorMask;
            ok = ExpectInt(kTokColorMaskValue, command.value);
            break;
        case kTokAlphaTest:
            command.kind = StateCommand::kAlphaTest;
            // Off has no comparison of its own and is stored as 0. Otherwise a comparison and a
            // reference value, a number or a [property], are both required.
            if (Accept(kTokOff))
                command.value = 0;
            else
                ok = ExpectInt(kTokComparison, command.value) && ParseFloat(command.number);
            break;
        case kTokCull:
            command.kind = StateCommand::kCull;
            // 0 is free to mean Off because the face tokens carry 1 for Front and 2 for Back.
            if (Accept(kTokOff))
                command.value = 0;
            else
                ok = ExpectInt(kTokCullFace, command.value);
            break;
        case kTokBlend:
            command.kind = StateCommand::kBlend;
            // Off is stored as the factor pair 1 and 0 rather than as a flag, so the tree does not
            // tell it apart from writing those two factors.
            if (Accept(kTokOff))
            {
                command.value = 1;
                command.value2 = 0;
            }
            else
                ok = ExpectInt(kTokBlendFactor, command.value) && ExpectInt(kTokBlendFactor, command.value2);
            break;
        case kTokShadeModel:
            command.kind = StateCommand::kShadeModel;
            if (Accept(kTokFlat))
                command.value = 1;
            else if (Accept(kTokSmooth))
                command.value = 0;
            else
                ok = Fail();
            break;
        case kTokOffset:
            command.kind = StateCommand::kOffset;
            ok = ParseFloat(command.number) && Expect(',') && ParseFloat(command.number2);
            break;
        default:
            ok = Fail();
            break;
    }
    if (!ok)
        return false;
    out.push_back(std::move(command));
    return true;
}

// Settings may come in any order and repeat, and the block may be empty. A token that starts no
// setting has to be the closing brace, or it is the syntax error.
bool Parser::ParseFog(StateCommand& command)
{
    if (!Expect('{'))
        return false;
    for (;;)
    {
        FogCommand fog;
        switch (Peek())
        {
            case kTokColor:
                Consume();
                fog.kind = FogCommand::kColor;
                if (!ParseColor(fog.color))
                    return false;
                break;
            case kTokMode:
                Consume();
                fog.kind = FogCommand::kMode;
                // A mode word gives its number, 0 to 3. Anything else is read as a number or
                // [property] into modeValue, and -1 tells the reader of the tree to look there.
                if (Peek() == kTokFogMode)
                {
                    fog.mode = m_LookValue.integer;
                    Consume();
                }
                else
                {
                    fog.mode = -1;
                    if (!ParseFloat(fog.modeValue))
                        return false;
                }
                break;
            case kTokDensity:
                Consume();
                fog.kind = FogCommand::kDensity;
                if (!ParseFloat(fog.value))
                    return false;
                break;
            case kTokRange:
                Consume();
                fog.kind = FogCommand::kRange;
                if (!ParseFloat(fog.value) || !Expect(',') || !ParseFloat(fog.value2))
                    return false;
                break;
            default:
                return Expect('}');
        }
        command.fog.push_back(std::move(fog));
    }
}

// Works like ParseFog: entries are kept in order until the closing brace. The switch only picks
// the kind, so that the keyword is consumed in one place below.
bool Parser::ParseMaterial(StateCommand& command)
{
    if (!Expect('{'))
        return false;
    for (;;)
    {
        MaterialCommand material;
        switch (Peek())
        {
            case kTokAmbient: material.kind = MaterialCommand::kAmbient; break;
            case kTokDiffuse: material.kind = MaterialCommand::kDiffuse; break;
            case kTokSpecular: material.kind = MaterialCommand::kSpecular; break;
            case kTokEmission: material.kind = MaterialCommand::kEmission; break;
            case kTokShininess: material.kind = MaterialCommand::kShininess; break;
            default: return Expect('}');
        }
        Consume();
        // Shininess is a single value; the other four kinds are colors.
        const bool ok = material.kind == MaterialCommand::kShininess ? ParseFloat(material.shininess)
                                                                     : ParseColor(material.color);
        if (!ok)
            return false;
        command.material.push_back(std::move(material));
    }
}

// The first token after the brace decides the form: a list of SubProgram blocks, or one body
// written directly. The forms cannot be mixed. The caller must have the Program keyword as
// lookahead, since the line is read before it is checked.
bool Parser::ParseProgram(std::unique_ptr<ProgramBlock>& out)
{
    out = std::make_unique<ProgramBlock>();
    out->line = m_Scanner.Line();
    if (!Expect(kTokProgram) || !ExpectText(kTokString, out->label) || !Expect('{'))
        return false;
    if (Peek() == kTokSubProgram)
    {
        out->hasSubPrograms = true;
        while (Peek() == kTokSubProgram)
        {
            SubProgramBlock sub;
            sub.line = m_Scanner.Line();
            Consume();
            if (Peek() == kTokString)
            {
                // The flag keeps a SubProgram with an empty label distinct from one with no label.
                sub.hasLabel = true;
                sub.label = std::move(m_LookValue.text);
                Consume();
            }
            if (!Expect('{') || !ParseProgramBody(sub) || !Expect('}'))
                return false;
            out->subPrograms.push_back(std::move(sub));
        }
        return Expect('}');
    }
    // A direct body is stored as a single entry without a label, so after success subPrograms
    // holds at least one entry in both forms. hasSubPrograms tells them apart.
    SubProgramBlock body;
    body.line = out->line;
    if (!ParseProgramBody(body))
        return false;
    out->subPrograms.push_back(std::move(body));
    return Expect('}');
}

// Reads the parts of a body in any order until a token that starts none of them, which it leaves
// for the caller to check as the closing brace. An empty body is accepted.
bool Parser::ParseProgramBody(SubProgramBlock& out)
{
    for (;;)
    {
        switch (Peek())
        {
            case kTokString:
                // Strings are joined with nothing between them, so "ab" "cd" gives abcd, even when
                // other parts stand between the strings.
                out.text += m_LookValue.text;
                Consume();
                break;
            case kTokBind:
                if (!ParseBinding(out.bindings))
                    return false;
                break;
            case kTokLocal:
            {
                Consume();
                ProgramLocal local;
                if (!ExpectTruncated(local.index) || !Expect(',') || !ParseColor(local.value))
                    return false;
                out.locals.push_back(std::move(local));
                break;
            }
            case kTokMatrix:
            {
                Consume();
                ProgramMatrix matrix;
                if (!ExpectTruncated(matrix.index) || !Expect(',') || !ExpectText(kTokPropertyRef, matrix.property))
                    return false;
                out.matrices.push_back(std::move(matrix));
                break;
            }
            case kTokSetTexture:
            {
                Consume();
                ProgramTexture texture;
                // Inside a program SetTexture names a property and its dimension in braces; it
                // shares only its keyword with the stages read by ParseTextureStages.
                if (!ExpectText(kTokPropertyRef, texture.property) || !Expect('{') ||
                    !ExpectInt(kTokTextureDimension, texture.dimension) || !Expect('}'))
                    return false;
                out.textures.push_back(std::move(texture));
                break;
            }
            case kTokKeywords:
                Consume();
                if (!Expect('{'))
                    return false;
                while (Peek() == kTokString)
                {
                    out.keywords.push_back(std::move(m_LookValue.text));
                    Consume();
                }
                if (!Expect('}'))
                    return false;
                break;
            default:
                return true;
        }
    }
}

// Reads one pass of any kind. The kind fixes what the body may hold, and a token that starts no
// pass is a syntax error. The pass is appended only when complete.
bool Parser::ParsePass(std::vector<PassBlock>& passes)
{
    PassBlock pass;
    pass.line = m_Scanner.Line();
    const int token = Peek();
    switch (token)
    {
        // UsePass refers to another pass by its quoted name and has no body, so it returns before
        // the brace is expected.
        case kTokUsePass:
            Consume();
            pass.kind = PassBlock::kUsePass;
            if (!ExpectText(kTokString, pass.usePass))
                return false;
            passes.push_back(std::move(pass));
            return true;
        case kTokPass: pass.kind = PassBlock::kPass; break;
        case kTokGrabPass: pass.kind = PassBlock::kGrabPass; break;
        case kTokOffScreenPass: pass.kind = PassBlock::kOffScreenPass; break;
        case kTokScriptPass: pass.kind = PassBlock::kScriptPass; break;
        default: return Fail();
    }
    Consume();
    if (!Expect('{'))
        return false;
    // A GrabPass holds settings only; a state command or texture stage in it fails at the closing
    // brace.
    if (pass.kind == PassBlock::kGrabPass)
    {
        if (!ParsePassSettings(pass, false) || !Expect('}'))
            return false;
        passes.push_back(std::move(pass));
        return true;
    }
    // Settings must come before the state commands. Tags and Name belong to both sets, so leading
    // ones land in settings, while those after the first state command land in state.
    if (pass.kind == PassBlock::kOffScreenPass && !ParsePassSettings(pass, true))
        return false;
    if (pass.kind == PassBlock::kScriptPass)
    {
        // ScriptName may repeat and the last one wins. It is read before the state commands, so it
        // cannot follow one.
        while (Accept(kTokScriptName))
            if (!ExpectText(kTokString, pass.scriptName))
                return false;
        Peek();
        // A missing or empty name is reported, but the pass is still read and kept. The parse can
        // therefore succeed with an error in the list.
        if (pass.scriptName.empty())
            m_Scanner.SyntaxError("No ScriptName given in ScriptPass");
    }
    if (!ParseStateCommands(pass.state) || !ParseTextureStages(pass.stages) || !Expect('}'))
        return false;
    passes.push_back(std::move(pass));
    return true;
}

// Reads the leading settings of a GrabPass or OffScreenPass and stops at the first token that
// IsPassSettingStart rejects, leaving it to the caller.
bool Parser::ParsePassSettings(PassBlock& pass, bool withClear)
{
    while (IsPassSettingStart(Peek(), withClear))
    {
        PassSetting setting;
        setting.line = m_Scanner.Line();
        const int token = Peek();
        bool ok = true;
        // ParseTags reads its own keyword, so only the other settings have theirs consumed here.
        if (token == kTokTags)
        {
            setting.kind = PassSetting::kTags;
            ok = ParseTags(setting.tags);
        }
        else
        {
            Consume();
            switch (token)
            {
                case kTokTextureSize:
                    setting.kind = PassSetting::kTextureSize;
                    ok = ExpectTruncated(setting.value);
                    break;
                case kTokTextureScale:
                    setting.kind = PassSetting::kTextureScale;
                    // The texture scale must be a literal number, while the border scale below may
                    // also be a [property].
                    ok = ExpectNumber(setting.number);
                    break;
                case kTokBorderScale:
                    setting.kind = PassSetting::kBorderScale;
                    ok = ParseFloat(setting.scale);
                    break;
                case kTokName:
                    setting.kind = PassSetting::kName;
                    ok = ExpectText(kTokString, setting.text);
                    break;
                case kTokTextureName:
                    setting.kind = PassSetting::kTextureName;
                    ok = ExpectText(kTokString, setting.text);
                    break;
                case kTokClearColor:
                    setting.kind = PassSetting::kClearColor;
                    ok = ParseColor(setting.color);
                    break;
                // Only ClearDepth is left at this point. It takes no argument; its presence is all
                // that is recorded.
                default:
                    setting.kind = PassSetting::kClearDepth;
                    break;
            }
        }
        if (!ok)
            return false;
        pass.settings.push_back(std::move(setting));
    }
    return true;
}

// Reads the SetTexture stages that end a pass. The braces are optional, and inside them the
// commands may come in any order; when one repeats, the last one wins.
bool Parser::ParseTextureStages(std::vector<TextureStageBlock>& out)
{
    while (Peek() == kTokSetTexture)
    {
        TextureStageBlock stage;
        stage.line = m_Scanner.Line();
        Consume();
        if (!ExpectText(kTokPropertyRef, stage.textureProperty))
            return false;
        if (Accept('{'))
        {
            for (bool more = true; more;)
            {
                switch (Peek())
                {
                    case kTokConstantColor:
                        Consume();
                        stage.hasConstantColor = true;
                        // ParseFloat writes only one of a component's two fields, so without this
                        // reset a repeated ConstantColor could keep property names from the one
                        // before it.
                        stage.constantColor = ColorValue();
                        if (!ParseColor(stage.constantColor))
                            return false;
                        break;
                    case kTokCombine:
                    {
                        Consume();
                        unsigned color = 0;
                        if (!ParseCombine(color))
                            return false;
                        // Without a comma the alpha word is the color word unchanged, scale
                        // included. With one, the alpha expression has its own operation and
                        // scale, and setting bit 2 turns source 0 into 4 or 3 into 7.
                        unsigned alpha = color;
                        if (Accept(','))
                        {
                            if (!ParseCombine(alpha))
                                return false;
                            // The alpha expression names the alpha forms of its sources.
                            alpha |= (4u << 16) | 4u;
                        }
                        stage.colorCombine = color;
                        stage.alphaCombine = alpha;
                        break;
                    }
                    case kTokMatrix:
                        Consume();
                        if (!ExpectText(kTokPropertyRef, stage.matrixProperty))
                            return false;
                        break;
                    default:
                        more = false;
                        break;
                }
            }
            if (!Expect('}'))
                return false;
        }
        out.push_back(std::move(stage));
    }
    return true;
}

// A source is 0 to 7, and "one - source" adds 8 to it, so the result lies within 0 to 15 and fits
// in four bits. The inverse of source 7 is stored as 15.
bool Parser::ParseCombineSource(int& out)
{
    if (Accept(kTokOne))
    {
        if (!Expect('-') || !ExpectInt(kTokCombineSource, out))
            return false;
        out += 8;
        return true;
    }
    return ExpectInt(kTokCombineSource, out);
}

// Reads a source, an optional operation with its other sources, and an optional scale. Operations
// on two sources are small numbers; those on three carry the middle source in the low four bits of
// the operation byte.
bool Parser::ParseCombine(unsigned& out)
{
    int first = 0, second = 0, operation = 0;
    if (!ParseCombineSource(first))
        return false;
    switch (Peek())
    {
        case '*':
        {
            Consume();
            int factor = 0;
            if (!ParseCombineSource(factor))
                return false;
            if (Accept('+'))
            {
                // The factor moves into the operation byte because the second byte is needed for
                // the added source. First 0, factor 7 and second 3 give operation 0xA7 and, at
                // scale 1, the word 0x0100A703; "+-" gives 0xC7 instead.
                operation = (Accept('-') ? 0xC0 : 0xA0) + factor;
                if (!ParseCombineSource(second))
                    return false;
            }
            else if (Accept('-'))
            {
                operation = 0xE0 + factor;
                if (!ParseCombineSource(second))
                    return false;
            }
            else
            {
                // With nothing added or subtracted this is a plain product, and the factor becomes
                // the second source.
                operation = 1;
                second = factor;
            }
            break;
        }
        case '+':
            Consume();
            // "+-" is read as two tokens, a plus followed by a minus, and has its own operation
            // number.
            operation = Accept('-') ? 3 : 2;
            if (!ParseCombineSource(second))
                return false;
            break;
        case '-':
            Consume();
            operation = 4;
            if (!ParseCombineSource(second))
                return false;
            break;
        case kTokDot3:
        case kTokDot3Rgba:
            operation = Peek() == kTokDot3 ? 6 : 7;
            Consume();
            if (!ParseCombineSource(second))
                return false;
            break;
        case kTokLerp:
        {
            Consume();
            int by = 0;
            // The blend source in parentheses goes into the operation byte, so lerp by source 2 is
            // stored as 0x82.
            if (!Expect('(') || !ParseCombineSource(by) || !Expect(')') || !ParseCombineSource(second))
                return false;
            operation = 0x80 + by;
            break;
        }
        // A lone source is valid: operation and second stay 0, and the token is left for the scale
        // test or the caller.
        default:
            break;
    }
    // Double and Quad follow the whole expression, and the scale is 1 when neither is given.
    int scale = 1;
    if (Accept(kTokDouble))
        scale = 2;
    else if (Accept(kTokQuad))
        scale = 4;
    out = CombineWord(scale, first, operation, second);
    return true;
}
} // namespace

// Clears out first, so nothing from an earlier parse remains. When it returns false, out may hold
// the parts read before the error and should not be used as a tree.
bool ParseShaderText(std::string_view text, ShaderText& out)
{
    out = ShaderText();
    // The scanner reads only up to the first NUL, so the text is cut there before it is measured.
    // Bytes after the NUL cannot make a short shader too large.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.size() > kMaxShaderTextSize)
    {
        // Nothing has been scanned yet, so the report carries -1 in place of a line.
        LumacraftErrors::AddError(FormatToString("Shader text too large (%zu bytes; at most %zu are read)",
                                                 text.size(), kMaxShaderTextSize),
                                  -1, 0);
        return false;
    }
    Scanner scanner;
    if (!scanner.PushIncludeBuffer(text, false))
        return false;
    Parser parser(scanner, out);
    const bool accepted = parser.ParseText();
    scanner.PopIncludeBuffer();
    return accepted;
}

// Gets the name without parsing the shader, so it says nothing about whether the rest is valid. It
// applies the same cut and size limit as ParseShaderText, but an oversized text just returns false
// with no report from here.
bool ReadShaderName(std::string_view text, std::string& name)
{
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.size() > kMaxShaderTextSize)
        return false;
    Scanner scanner;
    if (!scanner.PushIncludeBuffer(text, false))
        return false;
    // The order matters: the second Lex runs only if the first token was Shader, and its value
    // must be copied before anything else is scanned. If either token differs, name keeps its old
    // content.
    const bool named = scanner.Lex() == kTokShader && scanner.Lex() == kTokString;
    if (named)
        name = scanner.Value().text;
    scanner.PopIncludeBuffer();
    return named;
}
} // namespace Lumacraft
