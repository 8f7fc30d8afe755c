/*
 * Turns the text of a shader asset into a parsed shader, draws with it, and keeps the numbers the
 * scene drawing asks for. Text goes from OnAfterLoad or SetScriptText through ParseSource into
 * m_Parsed; ReadTags then copies the queue, light modes and shadow passes out of it, so it has to
 * follow ParseSource. A text that fails shares gDefaultParsed, and that pointer is also how
 * failure is recognised. Readers bring about a waiting parse through GetParsedShader or
 * ParseIfDeferred. UnloadAllParsedShaders and ReparseAllShaders bracket a change of graphics
 * context.
 */
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "External/lumacraft/Library/LumacraftParser.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/BuiltinTextures.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/R2TPass.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StartupTimeline.h"
#include "Runtime/Utilities/StringUtility.h"

IMPLEMENT_CLASS(Shader)
IMPLEMENT_OBJECT_SERIALIZE(Shader)

const char* const kBaseStateShaderText =
    "Shader \"__BaseState__\" { \n"
    "SubShader { \n"
    "  Fog { \n"
    "Mode [_FogMode] range [_FogStart], [_FogEnd] density [_FogDensity] Color [_FogColor] \n"
    "} \n"
    "  Cull Back ZTest Lequal Lighting Off \n"
    "  Pass {}}}";

// The first pass draws front faces with the grey material, since the base state culls back faces.
// The second culls front faces, so the inside of a surface shows with a dark red diffuse,
// (.5,0,0); its Material block names only Diffuse and keeps the Ambient and Specular of the
// subshader.
const char* const kDefaultShaderText = "Shader \"Default\" {\n"
                                       "\tSubShader {\n"
                                       "\t\tLighting on\n"
                                       "\t\tMaterial {\n"
                                       "\t\t\tAmbient (.5,.5,.5,1)\n"
                                       "\t\t\tDiffuse (.5,.5,.5,1)\n"
                                       "\t\t\tSpecular (.1,.1,.1)\n"
                                       "\t\t}\n"
                                       "\t\tPass { }\n"
                                       "\t\tPass {\n"
                                       "\t\t\tMaterial { Diffuse (.5,0,0) }\n"
                                       "\t\t\tCull Front\n"
                                       "\t\t\tZWrite On\n"
                                       "\t\t}\n"
                                       "\t}\n"
                                       "}\n";

namespace
{
const char* const kShaderSource = "Runtime/Shaders/Shader";

// Shared by the shaders without a usable text of their own. Code here compares m_Parsed with this
// pointer to tell failure, and only CleanupBuiltinShaders deletes it.
Lumacraft::Shader* gDefaultParsed = nullptr;
// While set, a loaded shader parses at its first use instead of now.
bool gDeferParsing = false;
// The property sheet made from gDefaultParsed; SetPass installs it whenever the shared parse is
// drawn with.
Lumacraft::PropertySheet* gDefaultSheet = nullptr;
// Made at the first GetDefaultShader; the destructor clears it, so a deleted one is made again.
Shader* gDefaultShader = nullptr;
// A plain pointer that does not keep the shader alive: the destructor has to clear it.
Shader* gCurrentShaderAsset = nullptr;

void ReportShaderError(const std::string& message, Object* context)
{
    ReportLogEntryString(message, 0, kShaderSource, 0, kLogError, context);
}

} // namespace

template <class TransferFunction> void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DefaultProperties, "m_DefaultProperties");
    transfer.Transfer(m_StaticProperties, "m_StaticProperties");
    // Compiled only for transfers that remap references, so other transfers see just the two saved
    // sheets.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // What the shader uses by name, visited as references so that whatever collects
        // dependencies keeps the shaders it names.
        ScriptMapper* mapper = GetScriptMapperPtr();
        std::vector<SInt32> usedIDs;
        if (mapper != nullptr)
            mapper->CollectShadersForNames(this, usedIDs);
        // A local list, filled for the visit and then dropped: references changed by the transfer
        // are not read back.
        std::vector<PPtr<Object>> usedScriptsPPtrHack;
        for (SInt32 id : usedIDs)
        {
            PPtr<Object> used;
            used.SetInstanceID(id);
            usedScriptsPPtrHack.push_back(used);
        }
        transfer.Transfer(usedScriptsPPtrHack, "usedScriptsPPtrHack");
        // Reads m_Parsed as it stands, so visiting the references does not start a parse.
        if (m_Parsed != nullptr && !m_Parsed->GetFallbackName().empty())
        {
            PPtr<Shader> fallback;
            if (mapper != nullptr)
                if (TextAsset* found = mapper->FindShader(m_Parsed->GetFallbackName()))
                    fallback.SetInstanceID(found->GetInstanceID());
            transfer.Transfer(fallback, "m_Fallback");
        }
    }
}

Shader::Shader()
{
    // Has to come first: it makes gDefaultParsed, which a new object shares until a text is
    // loaded, so that it can already draw.
    LoadBuiltinShaders();
    m_Parsed = gDefaultParsed;
    ReadTags();
}

Shader::~Shader()
{
    if (gCurrentShaderAsset == this)
        gCurrentShaderAsset = nullptr;
    if (gDefaultShader == this)
        gDefaultShader = nullptr;
    // The mapper is told while m_Parsed still stands, as GetShaderName takes the name from it.
    if (ScriptMapper* mapper = GetScriptMapperPtr())
        mapper->RemoveShader(this);
    DropParsedShader();
    // The nodes were handed in through AddMaterial and are not the shader's own, so the list is
    // emptied, not deleted.
    m_Materials.Clear();
}

// Deletes the shader's own parse but leaves the shared one alone. The shadow passes point into the
// parse and go with it. The numbers ReadTags stored stay, so the render queue and light modes can
// still be read until the next parse.
void Shader::DropParsedShader()
{
    if (m_Parsed != gDefaultParsed)
        delete m_Parsed;
    m_Parsed = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
}

void Shader::OnAfterLoad(int mode)
{
    TextAsset::OnAfterLoad(mode);
    DropParsedShader();
    // A text whose name cannot be read without the parser parses now: its parse decides the
    // name it is registered under.
    if (gDeferParsing && Lumacraft::ReadShaderName(m_Script, m_PendingName))
    {
        // The first flag makes GetParsedShader parse. The second lets the const readers do so too,
        // through ParseIfDeferred, and makes UnloadAllParsedShaders pass this shader over. Until
        // then m_Parsed is null and GetShaderName answers with m_PendingName.
        m_ParsePending = true;
        m_ParseDeferred = true;
        return;
    }
    ParseSource(m_Script);
    ReadTags();
}

bool Shader::SetScriptText(const std::string& text)
{
    // The text is kept even when it cannot be parsed, so a later ReparseAllShaders tries it again.
    m_Script = text;
    SetDirty();
    // Until the new parse is done a fallback lookup that reaches this shader finds nothing.
    DropParsedShader();
    ParseSource(text);
    ReadTags();
    return m_Parsed != gDefaultParsed;
}

// Overwrites m_Parsed without deleting it: callers must have dropped the shader's own parse
// before. ReadTags has to follow, or the pass records stay those of the old parse and both shadow
// passes stay null.
void Shader::ParseSource(const std::string& text)
{
    // Cleared before the parse, not after it: when a fallback lookup comes back to this shader
    // meanwhile, GetParsedShader must return the null m_Parsed instead of starting the same parse
    // again.
    m_ParsePending = false;
    m_ParseDeferred = false;
    m_PendingName.clear();
    StartupTimeline::ScopedWork timing("shaders parsed (with their GPU programs)");
    Lumacraft::Shader* parsed = Lumacraft::ParseShader(text);
    m_Parsed = parsed != nullptr ? parsed : gDefaultParsed;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
}

// Makes up for either kind of waiting parse: the first use of a built-in shader, and one dropped
// by UnloadAllParsedShaders. ParseIfDeferred handles only the former.
Lumacraft::Shader* Shader::GetParsedShader()
{
    if (m_ParsePending)
    {
        ParseSource(m_Script);
        ReadTags();
    }
    return m_Parsed;
}

void Shader::ParseIfDeferred() const
{
    // Shaders are never const objects: only the parse they wait for changes.
    if (m_ParseDeferred)
        const_cast<Shader*>(this)->GetParsedShader();
}

// Case does not matter, and text after the digits is ignored. "Transparent+1" gives 3000 + 1 =
// 3001, "Overlay-10" gives 4000 - 10 = 3990 and "Geometry" alone 2000. On false the queue is left
// untouched, which ReadTags relies on.
bool Shader::ParseRenderQueue(const std::string& text, int& queue)
{
    static const struct
    {
        const char* name;
        int base;
    } kQueues[] = {{"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};
    const std::string upper = ToUpperString(text);
    for (const auto& entry : kQueues)
    {
        if (!StringStartsWith(upper, entry.name))
            continue;
        const size_t length = std::char_traits<char>::length(entry.name);
        if (upper.size() == length)
        {
            queue = entry.base;
            return true;
        }
        // Blanks may stand before the sign but not after it: "Geometry +5" gives 2005, while
        // "Geometry + 5" finds no digit and fails.
        size_t at = length;
        while (at < upper.size() && (upper[at] == ' ' || upper[at] == '\t'))
            at++;
        bool negative = false;
        // The sign is optional, and reading it also steps past it: "Geometry5" counts as plus 5.
        if (at < upper.size() && (upper[at] == '+' || upper[at] == '-'))
            negative = upper[at++] == '-';
        long long value = 0;
        bool digits = false;
        // Long digit runs saturate (far past any queue) instead of overflowing.
        const long long kLimit = 1000000000;
        while (at < upper.size() && std::isdigit(static_cast<unsigned char>(upper[at])))
        {
            // Capped at every digit, so the product stays far inside long long.
            // "Overlay+99999999999" ends as 4000 + 1000000000 = 1000004000, which still fits an
            // int.
            value = value * 10 + (upper[at] - '0');
            if (value > kLimit)
                value = kLimit;
            digits = true;
            at++;
        }
        // A queue name followed by something other than a number, such as "Geometryx" or
        // "Geometry+", is no queue; no other name matches it either, and the result is false.
        if (!digits)
            continue;
        queue = entry.base + static_cast<int>(negative ? -value : value);
        return true;
    }
    return false;
}

// Rebuilds what is kept from the parse. Everything is reset first, so a null parse leaves queue
// 2000, no passes and no flags.
void Shader::ReadTags()
{
    m_RenderQueue = 2000;
    m_Passes.clear();
    m_ShadowFlags = 0;
    m_PixelLighting = false;
    m_HasScriptPass = false;
    Lumacraft::Shader* parsed = m_Parsed;
    if (parsed == nullptr)
        return;
    Lumacraft::SubShader* active = parsed->GetActiveSubShader();
    if (active != nullptr)
    {
        const Lumacraft::TagMap& tags = active->GetTags();
        auto queue = tags.find("QUEUE");
        // An unknown queue is only reported: m_RenderQueue keeps the 2000 set above.
        if (queue != tags.end() && !ParseRenderQueue(queue->second, m_RenderQueue))
            ReportShaderError("Undefined Queue: '" + queue->second + "'", this);
    }

    // Merging the parse into the saved sheets makes the entries the static setters look for, as
    // those write a saved value only where an entry exists.
    m_DefaultProperties.AddFromPropertySheet(*parsed->GetDefaultSheet());
    m_StaticProperties.AddFromPropertySheet(*parsed->GetStaticSheet());
    m_StaticProperties.RemoveTexEnvsNotIn(*parsed->GetStaticSheet());

    const int passCount = parsed->GetPassCount();
    // The list was cleared above, so the records start from the defaults of PassRecord and not
    // from an earlier parse.
    m_Passes.resize(static_cast<size_t>(passCount));
    for (int i = 0; i < passCount; i++)
    {
        Lumacraft::Pass* pass = parsed->GetActivePass(i);
        PassRecord& record = m_Passes[static_cast<size_t>(i)];
        const Lumacraft::TagMap& tags = pass->GetTags();
        auto mode = tags.find("LIGHTMODE");
        // A pass without the tag counts as vertex-or-none. One with a tag that matches no known
        // name is reported and counts as vertex-only.
        record.lightMode = Lumacraft::kLightModeVertexOrNone;
        if (mode != tags.end())
        {
            record.lightMode = Lumacraft::kLightModeVertexOnly;
            bool matched = false;
            for (int m = 0; m < Lumacraft::kLightModeCount && !matched; m++)
                if (CompareStringsIgnoreCase(mode->second.c_str(), Lumacraft::GetLightModeName(m)) == 0)
                {
                    record.lightMode = m;
                    matched = true;
                }
            if (!matched)
                ReportShaderError("Invalid lightMode:" + mode->second, this);
        }
        auto counts = tags.find("LIGHTTEXCOUNT");
        // One bit for each accepted number of light textures: 7 is binary 111 and accepts 0, 1 and
        // 2. The tag "02" gives 1 + 4 = 5, which accepts 0 and 2 but not 1; an empty tag accepts
        // none.
        record.lightTextureCounts = 7;
        if (counts != tags.end())
        {
            record.lightTextureCounts = 0;
            for (char c : counts->second)
            {
                if (c >= '0' && c <= '2')
                    record.lightTextureCounts |= static_cast<UInt8>(1 << (c - '0'));
                else
                    ReportShaderError("Invalid character in LightTexCount - must be 0, 1, or 2", this);
            }
        }
        record.readsLights = pass->lighting ||
                             (pass->vertexProgram != nullptr && pass->vertexProgram->ReadsFixedFunctionLights()) ||
                             (pass->fragmentProgram != nullptr && pass->fragmentProgram->ReadsFixedFunctionLights());
        // ScriptPass answers true here, so HasScriptPass learns of one without a cast.
        if (pass->WantsVisibilityNotifications())
            m_HasScriptPass = true;
        // The flags of all passes are joined, so one pass is enough to set a flag for the shader.
        m_ShadowFlags |= pass->GetShadowFlags();
        if (record.lightMode == Lumacraft::kLightModePixelOnly || record.lightMode == Lumacraft::kLightModePixel)
            m_PixelLighting = true;
    }
    // Both pointers lead into m_Parsed and hold only as long as it does; DropParsedShader clears
    // them.
    m_ShadowCasterPass = parsed->FindPassByLightMode(Lumacraft::kLightModeShadowCaster);
    m_ShadowCollectorPass = parsed->FindPassByLightMode(Lumacraft::kLightModeShadowCollector);
}

// Does not parse: a built-in shader waiting for its first use answers with the name read from its
// text. A shader on the shared parse answers with the name of that parse.
std::string Shader::GetShaderName() const
{
    return m_Parsed != nullptr ? m_Parsed->GetName() : m_PendingName;
}

bool Shader::IsSupported() const
{
    ParseIfDeferred();
    // Only sharing the "Default" parse means unsupported; a shader whose parse was dropped for a
    // change of context still answers true.
    return m_Parsed != gDefaultParsed;
}

// The sheet belongs to the parse, so it has to be set before SetPass. For a shader on the shared
// parse SetPass replaces it with gDefaultSheet.
void Shader::SetActiveProperties(Lumacraft::PropertySheet* sheet)
{
    if (Lumacraft::Shader* parsed = GetParsedShader())
        parsed->SetCurrentSheet(sheet);
}

bool Shader::SetPass(int index)
{
    // Set before the parse is asked for, so GetCurrent names this shader even when the pass cannot
    // be applied.
    gCurrentShaderAsset = this;
    Lumacraft::Shader* parsed = GetParsedShader();
    if (parsed == nullptr)
        return false;
    // A shader that fell back to "Default" draws with the defaults of "Default".
    if (parsed == gDefaultParsed)
        parsed->SetCurrentSheet(gDefaultSheet);
    return parsed->SetPass(index);
}

bool Shader::SetShadowCasterPass(Lumacraft::PropertySheet* sheet)
{
    gCurrentShaderAsset = this;
    // Must come before m_ShadowCasterPass is read: a waiting parse fills that pointer. The sheet
    // goes straight to ApplyPass, without SetActiveProperties.
    Lumacraft::Shader* parsed = GetParsedShader();
    return parsed != nullptr && parsed->ApplyPass(m_ShadowCasterPass, sheet);
}

bool Shader::SetShadowCollectorPass(Lumacraft::PropertySheet* sheet)
{
    gCurrentShaderAsset = this;
    // As for the caster pass, the parse comes first because it sets m_ShadowCollectorPass.
    Lumacraft::Shader* parsed = GetParsedShader();
    return parsed != nullptr && parsed->ApplyPass(m_ShadowCollectorPass, sheet);
}

int Shader::GetPassCount()
{
    Lumacraft::Shader* parsed = GetParsedShader();
    return parsed != nullptr ? parsed->GetPassCount() : 0;
}

Shader* Shader::GetCurrent()
{
    return gCurrentShaderAsset;
}

// Covers the active subshader only; without one no channel is asked for.
UInt32 Shader::GetRequiredChannels()
{
    Lumacraft::Shader* parsed = GetParsedShader();
    const Lumacraft::SubShader* active = parsed != nullptr ? parsed->GetActiveSubShader() : nullptr;
    return active != nullptr ? active->channels.GetSourceMask() : 0;
}

// An index out of range gets the same answer as a pass without a light mode tag.
int Shader::GetPassLightMode(int pass) const
{
    ParseIfDeferred();
    return pass >= 0 && static_cast<size_t>(pass) < m_Passes.size() ? m_Passes[static_cast<size_t>(pass)].lightMode
                                                                      : Lumacraft::kLightModeVertexOrNone;
}

bool Shader::PassReadsLights(int pass) const
{
    // An unknown pass is taken to read the lights, so they are set up rather than left out.
    return pass < 0 || static_cast<size_t>(pass) >= m_Passes.size() || m_Passes[static_cast<size_t>(pass)].readsLights;
}

bool Shader::PassAcceptsLightTextureCount(int pass, int count) const
{
    ParseIfDeferred();
    if (pass < 0 || static_cast<size_t>(pass) >= m_Passes.size() || count < 0 || count > 2)
        return false;
    // Shifts the bit for this count to the bottom: with counts 5, asking for 1 gives 5 >> 1 = 2,
    // whose low bit is 0, so false. The range check above keeps the count within the three bits.
    return (m_Passes[static_cast<size_t>(pass)].lightTextureCounts >> count) & 1;
}

std::string Shader::GetTag(const std::string& name, bool activeOnly, const std::string& defaultValue)
{
    Lumacraft::Shader* parsed = GetParsedShader();
    return parsed != nullptr ? parsed->GetTag(name, activeOnly, defaultValue) : defaultValue;
}

// The caller owns the returned sheet.
Lumacraft::PropertySheet* Shader::CreatePropertySheet()
{
    Lumacraft::Shader* parsed = GetParsedShader();
    return parsed != nullptr ? parsed->CreatePropertySheet() : new Lumacraft::PropertySheet();
}

void Shader::AddMaterial(Zorva::Material& material, IntrusiveListNode& node)
{
    if (Lumacraft::Shader* parsed = GetParsedShader())
        material.GetProperties().AssignFrom(*parsed->GetStaticSheet(), true);
    // Linked even when there is no parse, so that later static changes still reach the material.
    m_Materials.PushFront(node);
}

// A script pass's script may destroy the shader, and its passes with it: the walk ends then.
void Shader::NotifyBecameVisible()
{
    const ObjectWatch self(*this);
    Lumacraft::Shader* parsed = GetParsedShader();
    for (int i = 0; parsed != nullptr && i < parsed->GetPassCount(); i++)
    {
        parsed->GetActivePass(i)->OnBecameVisible();
        if (!self.IsLive())
            return;
        // Asked for anew at each step: the script may have replaced the shader's text, which
        // deletes the old parse with its passes. The loop then goes on with the pass count of the
        // new one.
        parsed = GetParsedShader();
    }
}

// The same walk as NotifyBecameVisible, with the same watch on the shader and fresh look at the
// parse.
void Shader::NotifyBecameInvisible()
{
    const ObjectWatch self(*this);
    Lumacraft::Shader* parsed = GetParsedShader();
    for (int i = 0; parsed != nullptr && i < parsed->GetPassCount(); i++)
    {
        parsed->GetActivePass(i)->OnBecameInvisible();
        if (!self.IsLive())
            return;
        parsed = GetParsedShader();
    }
}

// ---- Static properties ----

namespace
{
template <class Visit> void ForEachMaterial(IntrusiveList& materials, Visit visit)
{
    // Collect first: building a material's sheet re-links it at the front of this list.
    std::vector<Zorva::Material*> list;
    for (IntrusiveListNode* node = materials.First(); node != materials.End(); node = node->GetNext())
        list.push_back(node->GetOwner<Zorva::Material>());
    for (Zorva::Material* material : list)
        visit(*material);
}
} // namespace

// The parse comes first because ReadTags fills the saved values. Only a name already saved is
// stored and marks the asset dirty, but the materials get the value either way.
void Shader::SetStaticFloat(FastPropertyName name, float value)
{
    ParseIfDeferred();
    auto saved = m_StaticProperties.m_Floats.find(name);
    if (saved != m_StaticProperties.m_Floats.end())
    {
        saved->second = value;
        SetDirty();
    }
    ForEachMaterial(m_Materials, [&](Zorva::Material& material) { material.GetProperties().SetFloat(name, value); });
}

void Shader::SetStaticColor(FastPropertyName name, const ColorRGBA& color)
{
    ParseIfDeferred();
    auto saved = m_StaticProperties.m_Colors.find(name);
    // A color without a saved entry goes no further, while SetStaticFloat and SetStaticTexture
    // still pass such a value to the materials.
    if (saved == m_StaticProperties.m_Colors.end())
        return;
    saved->second = color;
    SetDirty();
    ForEachMaterial(m_Materials,
                    [&](Zorva::Material& material) { material.GetProperties().SetVector(name, color.GetPtr()); });
}

void Shader::SetStaticTexture(FastPropertyName name, Texture* texture)
{
    ParseIfDeferred();
    auto saved = m_StaticProperties.m_TexEnvs.find(name);
    if (saved != m_StaticProperties.m_TexEnvs.end())
    {
        saved->second.m_Texture = PPtr<Texture>(texture);
        SetDirty();
    }
    ForEachMaterial(m_Materials,
                    [&](Zorva::Material& material) { material.GetProperties().SetTexture(name, texture); });
}

float Shader::GetStaticFloat(FastPropertyName name)
{
    Lumacraft::Shader* parsed = GetParsedShader();
    const float* value = parsed != nullptr ? parsed->GetStaticSheet()->FindFloat(name) : nullptr;
    // A name the static sheet does not have, or a missing parse, reads as 0.
    return value != nullptr ? *value : 0.0f;
}

ColorRGBA Shader::GetStaticColor(FastPropertyName name)
{
    Lumacraft::Shader* parsed = GetParsedShader();
    const Lumacraft::Vector4* value = parsed != nullptr ? parsed->GetStaticSheet()->FindVector(name) : nullptr;
    // Unknown names read as zero in all four components, alpha included.
    return value != nullptr ? ColorRGBA(value->x, value->y, value->z, value->w) : ColorRGBA(0, 0, 0, 0);
}

Texture* Shader::GetStaticTexture(FastPropertyName name) const
{
    ParseIfDeferred();
    // Taken from the saved values, where SetStaticTexture writes, and not from the sheet of the
    // parse; null for a name without an entry.
    auto saved = m_StaticProperties.m_TexEnvs.find(name);
    return saved != m_StaticProperties.m_TexEnvs.end() ? static_cast<Texture*>(saved->second.m_Texture) : nullptr;
}

// ---- Built-in shaders ----

void Shader::LoadBuiltinShaders()
{
    // Later calls do nothing, so the constructor and others may call this freely. The order below
    // matters: the library starts first, then the base state is set, as building a shader copies
    // it, and only then is "Default" parsed on top of it.
    if (gDefaultParsed != nullptr)
        return;
    Lumacraft::InitLumacraft();
    if (Lumacraft::Shader* base = Lumacraft::ParseShader(kBaseStateShaderText))
    {
        Lumacraft::SetBaseState(base->GetActiveSubShader());
        delete base;
    }
    gDefaultParsed = Lumacraft::ParseShader(kDefaultShaderText);
    if (gDefaultParsed == nullptr)
    {
        // Only a broken shader library gets here; an empty shader keeps every user drawing nothing
        // instead of failing on null.
        gDefaultParsed = new Lumacraft::Shader();
    }
    gDefaultSheet = gDefaultParsed->CreatePropertySheet();
}

Lumacraft::Shader* Shader::GetDefaultParsedShader()
{
    LoadBuiltinShaders();
    return gDefaultParsed;
}

Lumacraft::Shader* Shader::GetDefaultParsedShaderIfLoaded()
{
    return gDefaultParsed;
}

Shader* Shader::GetDefaultShader()
{
    if (gDefaultShader == nullptr)
    {
        // No text is given to it: the constructor already puts it on the shared "Default" parse.
        gDefaultShader = static_cast<Shader*>(Object::CreateInstanceOfClass(ClassID_Shader));
        gDefaultShader->SetHideFlags(13);
    }
    return gDefaultShader;
}

void Shader::UnloadAllParsedShaders(std::vector<SInt32>& shaders)
{
    shaders.clear();
    Object::FindAllDerivedObjects(ClassID_Shader, &shaders);
    // Done before any parse is deleted, while the passes that the current shader and the previous
    // pass refer to still exist.
    Lumacraft::SetCurrentParsedShader(nullptr);
    Lumacraft::FinishPreviousPass();
    // A shader still waiting for its first use has nothing to drop and is left to parse then.
    shaders.erase(std::remove_if(shaders.begin(), shaders.end(),
                                 [](SInt32 id) {
                                     // An ID whose object is gone stays listed here; the loops
                                     // over the list skip it.
                                     auto* shader = static_cast<Shader*>(InstanceIDToObject(id));
                                     return shader != nullptr && shader->m_ParseDeferred;
                                 }),
                  shaders.end());
    for (SInt32 id : shaders)
    {
        auto* shader = static_cast<Shader*>(InstanceIDToObject(id));
        // A shader on the shared parse has nothing of its own to drop. It stays in the list, so
        // ReparseAllShaders gives its text another try.
        if (shader == nullptr || shader->m_Parsed == gDefaultParsed)
            continue;
        shader->DropParsedShader();
        // Only this flag and not m_ParseDeferred: the plain getters then answer from the stored
        // numbers instead of parsing before the new context is there.
        shader->m_ParsePending = true;
    }
}

void Shader::ReparseAllShaders(const std::vector<SInt32>& shaders)
{
    for (SInt32 id : shaders)
    {
        auto* shader = static_cast<Shader*>(InstanceIDToObject(id));
        // The default shader keeps the shared parse it got from its constructor.
        if (shader == nullptr || shader == gDefaultShader)
            continue;
        // A shader that a fallback lookup already parsed again keeps that parse.
        if (shader->m_ParsePending || shader->m_Parsed == nullptr || shader->m_Parsed == gDefaultParsed)
        {
            // The condition lets through only a null or shared m_Parsed, so ParseSource overwrites
            // nothing the shader owns.
            shader->ParseSource(shader->m_Script);
            shader->ReadTags();
        }
    }
}

void Shader::ReloadAllShaders()
{
    std::vector<SInt32> shaders;
    UnloadAllParsedShaders(shaders);
    ReparseAllShaders(shaders);
}

// Call it once no Shader object is left: DropParsedShader knows the shared parse by comparing with
// gDefaultParsed, which is null from here on. The library goes last, after the sheet and the parse
// made with it.
void Shader::CleanupBuiltinShaders()
{
    delete gDefaultSheet;
    gDefaultSheet = nullptr;
    delete gDefaultParsed;
    gDefaultParsed = nullptr;
    Lumacraft::CleanupLumacraft();
}

void RegisterBuiltinShaders()
{
    ScriptMapper* mapper = GetScriptMapperPtr();
    BuiltinResources& resources = GetBuiltinResources();
    // Registering needs only their names; most games draw with few of them.
    gDeferParsing = true;
    for (const std::string& name : resources.GetResourceNames(ClassID_Shader))
    {
        auto* shader = static_cast<Shader*>(resources.GetResource(ClassID_Shader, name, 15));
        if (shader != nullptr && mapper != nullptr)
            mapper->AddShader(shader);
    }
    // Off again at once, so shaders loaded later parse in OnAfterLoad.
    gDeferParsing = false;
}

void InitializeShaderGlobals()
{
    Shader::LoadBuiltinShaders();
    InitializeBuiltinTextures();
}

