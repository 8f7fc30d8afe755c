/*
 * Turns shader text into a run-time shader, then serves its passes, tags and property values.
 * ParseShader fills a new Shader from the parsed tree. AppendFallback then adds the fallback's
 * sub-shaders, swaps each resolvable UsePass for references to real passes and removes sub-shaders
 * that cannot run; a shader left with none is deleted. Drawing enters through SetPass or
 * ApplyPass, which first make the shader current, because passes look properties up through global
 * state. That state has two halves, gCurrentShader and the current sheet, and
 * SetCurrentParsedShader and SetCurrentSheet keep them in step.
 */
#include "Runtime/Shaders/ParsedShader.h"

#include <cstdio>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "External/lumacraft/Library/LumacraftParser.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderConstruction.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace Lumacraft
{
namespace
{
// Not owned; ~Shader clears it when the shader being deleted is the current one.
Shader* gCurrentShader = nullptr;
// Set only while ParseShaderText and ConstructShader run, and lowered before the fallback is
// looked up.
bool gParsing = false;

// Indexed by LightMode, so the order must follow the enum: kLightModePixel is 4, and entry 4 is
// "PIXEL".
const char* const kLightModeNames[kLightModeCount] = {
    "VERTEX", "VERTEXORNONE", "VERTEXONLY", "PIXELONLY",  "PIXEL",        "VERTEXORPIXEL",
    "VERTEXANDPIXEL", "PIXELORNONE", "NONE", "ALWAYS", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

// Makes `shader` current for the duration of a lookup, so lookups of a shader that is not
// the one being drawn still start with its own sheet.
class ScopedLookupShader
{
public:
    explicit ScopedLookupShader(const Shader& shader)
        : m_PreviousSheet(GetCurrentShaderSheet()), m_HadShader(HasCurrentShader())
    {
        // Only the sheet is switched; gCurrentShader still names the shader being drawn.
        SetCurrentShaderSheet(shader.GetCurrentSheet());
    }
    ~ScopedLookupShader()
    {
        // Having no current shader is a state of its own, so it is restored by clearing and not by
        // setting the saved sheet.
        if (m_HadShader)
            SetCurrentShaderSheet(m_PreviousSheet);
        else
            ClearCurrentShader();
    }
    ScopedLookupShader(const ScopedLookupShader&) = delete;
    ScopedLookupShader& operator=(const ScopedLookupShader&) = delete;

private:
    PropertySheet* m_PreviousSheet;
    bool m_HadShader;
};
} // namespace

const char* GetLightModeName(int mode)
{
    return mode >= 0 && mode < kLightModeCount ? kLightModeNames[mode] : nullptr;
}

Shader::Shader() : m_DefaultSheet(new PropertySheet()), m_StaticSheet(new PropertySheet())
{
    m_CurrentSheet = m_DefaultSheet;
}

Shader::~Shader()
{
    // Comes before the deletes, so that the global lookup state does not keep pointing at a sheet
    // freed below.
    if (gCurrentShader == this)
        SetCurrentParsedShader(nullptr);
    DeletePropertyInfos(m_Properties);
    DeletePropertyInfos(m_StaticProperties);
    delete m_DefaultSheet;
    delete m_StaticSheet;
    for (SubShader* subShader : m_SubShaders)
        delete subShader;
    for (Program* program : m_Programs)
        delete program;
}

void Shader::RebuildSheets()
{
    // Compared before the deletes, while both pointers are still valid. A shader on its default
    // sheet must be moved to the new one; a sheet set from outside, such as a material's, stays
    // current.
    const bool wasDefault = m_CurrentSheet == m_DefaultSheet;
    delete m_DefaultSheet;
    delete m_StaticSheet;
    m_DefaultSheet = PropertySheet::CreateFromPropertyInfos(m_Properties);
    m_StaticSheet = PropertySheet::CreateFromPropertyInfos(m_StaticProperties);
    if (wasDefault)
        SetCurrentSheet(nullptr);
}

void Shader::SetProperties(PropertyInfos& properties, PropertyInfos& staticProperties)
{
    MergeGlobalPropertyInfos(m_Properties, properties);
    MergeGlobalPropertyInfos(m_StaticProperties, staticProperties);
    RebuildSheets();
}

void Shader::SetCurrentSheet(PropertySheet* sheet)
{
    // m_CurrentSheet is never set to null here. If this shader is current, the global sheet
    // follows at once, so the next lookup already sees the change.
    m_CurrentSheet = sheet != nullptr ? sheet : m_DefaultSheet;
    if (gCurrentShader == this)
        SetCurrentShaderSheet(m_CurrentSheet);
}

bool Shader::AppendFallback()
{
    if (!m_FallbackName.empty())
    {
        if (Shader* fallback = FindParsedShaderByName(m_FallbackName))
        {
            // The clones are gathered in a list of their own, so m_SubShaders does not grow while
            // a sub-shader list is being walked. The fallback keeps its own sub-shaders.
            std::vector<SubShader*> copies;
            for (const SubShader* subShader : fallback->m_SubShaders)
            {
                SubShader* copy = new SubShader(*subShader);
                // The offset shifts the copy only: a fallback sub-shader of lod 200 with offset
                // 100 is appended with lod 300.
                copy->lod += m_FallbackLODOffset;
                copies.push_back(copy);
            }
            m_SubShaders.insert(m_SubShaders.end(), copies.begin(), copies.end());
        }
        else
            ConsolePrintf("Unable to load fallback shader '%s'\n", m_FallbackName.c_str());
    }
    // Has to precede Prepare below: UsePass::Prepare returns false, so a reference still
    // unresolved there makes its sub-shader fail.
    for (SubShader* subShader : m_SubShaders)
        subShader->ResolvePassReferences();

    // Prepare and MergeChannels look texture environments up through the current sheet, so this
    // shader must be current and on its freshly built default sheet before they run.
    SetCurrentParsedShader(this);
    RebuildSheets();
    SetCurrentSheet(nullptr);

    // Walks backwards so that erasing entry i does not shift the entries still to be visited. The
    // order of the survivors is kept, own sub-shaders before those of the fallback.
    for (size_t i = m_SubShaders.size(); i-- > 0;)
    {
        if (m_SubShaders[i]->Prepare())
            continue;
        delete m_SubShaders[i];
        m_SubShaders.erase(m_SubShaders.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Runs on the survivors only, so a removed sub-shader cannot raise the grab flag. The flag
    // covers every remaining sub-shader, not just the active one.
    m_UsesGrabPass = false;
    for (SubShader* subShader : m_SubShaders)
        subShader->MergeChannels(m_UsesGrabPass);
    m_ActiveSubShader = 0;
    return true;
}

bool Shader::SetPass(int index)
{
    SetCurrentParsedShader(this);
    // Done before the index is checked: even when this returns false, the shader is current and
    // the previous pass has been finished.
    FinishPreviousPass();
    SubShader* active = GetActiveSubShader();
    if (active == nullptr || index < 0 || index >= active->GetPassCount())
        return false;
    return active->ApplyPass(index);
}

bool Shader::ApplyPass(Pass* pass, PropertySheet* sheet)
{
    // The sheet stays set after the call, so later lookups through this shader use it until
    // SetCurrentSheet is called again.
    SetCurrentSheet(sheet);
    SetCurrentParsedShader(this);
    FinishPreviousPass();
    return pass != nullptr && pass->Apply();
}

int Shader::GetPassCount() const
{
    const SubShader* active = GetActiveSubShader();
    return active != nullptr ? active->GetPassCount() : 0;
}

Pass* Shader::GetActivePass(int index) const
{
    const SubShader* active = GetActiveSubShader();
    if (active == nullptr || index < 0 || index >= active->GetPassCount())
        return nullptr;
    return active->GetPass(index);
}

std::string Shader::GetTag(const std::string& name, bool activeOnly, const std::string& defaultValue) const
{
    if (activeOnly)
    {
        const SubShader* active = GetActiveSubShader();
        if (active == nullptr)
            return defaultValue;
        const TagMap& tags = active->GetTags();
        auto found = tags.find(name);
        return found != tags.end() ? found->second : defaultValue;
    }
    for (const SubShader* subShader : m_SubShaders)
    {
        const TagMap& tags = subShader->GetTags();
        auto found = tags.find(name);
        if (found != tags.end())
            return found->second;
    }
    return defaultValue;
}

Pass* Shader::FindPassByLightMode(int mode) const
{
    const char* name = GetLightModeName(mode);
    if (name == nullptr)
        return nullptr;
    // Searches every sub-shader, not only the active one, and returns the first match in list
    // order. The pass stays owned by its sub-shader.
    for (const SubShader* subShader : m_SubShaders)
        for (int i = 0; i < subShader->GetPassCount(); i++)
        {
            Pass* pass = subShader->GetPass(i);
            const TagMap& tags = pass->GetTags();
            auto found = tags.find("LIGHTMODE");
            if (found != tags.end() && CompareStringsIgnoreCase(found->second.c_str(), name) == 0)
                return pass;
        }
    return nullptr;
}

float Shader::GetFloatProperty(int id) const
{
    // The scope lets a shader that is not being drawn be queried without disturbing the lookups of
    // the one that is.
    ScopedLookupShader scope(*this);
    return LookupFloat(id);
}

const Vector4& Shader::GetVectorProperty(int id) const
{
    ScopedLookupShader scope(*this);
    return LookupVector(id);
}

const Matrix4x4f& Shader::GetMatrixProperty(int id) const
{
    ScopedLookupShader scope(*this);
    return LookupMatrix(id);
}

TexEnv& Shader::GetTexEnv(int id) const
{
    ScopedLookupShader scope(*this);
    return LookupTexEnv(id);
}

void Shader::GetTextureInfo(int id, int& dimension, int& texGen) const
{
    FastPropertyName name;
    name.index = id;
    // Searches the sheets directly, leaving the global lookup state untouched. The first sheet
    // with the name wins, so the shader's own value hides a global one.
    const PropertySheet* chain[3] = {m_CurrentSheet, GetGlobalPropertySheet(1), GetGlobalPropertySheet(0)};
    for (const PropertySheet* sheet : chain)
        if (sheet != nullptr)
            if (const TexEnv* env = sheet->FindTexEnv(name))
            {
                dimension = env->GetDimension();
                texGen = env->GetTexGen();
                return;
            }
    dimension = -1;
    texGen = -1;
}

Shader* GetCurrentParsedShader()
{
    return gCurrentShader;
}

void SetCurrentParsedShader(Shader* shader)
{
    gCurrentShader = shader;
    if (shader != nullptr)
        SetCurrentShaderSheet(shader->GetCurrentSheet());
    else
        ClearCurrentShader();
}

Shader* FindParsedShaderByName(const std::string& name)
{
    ScriptMapper* mapper = GetScriptMapperPtr();
    if (mapper == nullptr)
        return nullptr;
    // The mapper's table holds text assets; only real shader assets have a parsed form.
    ::Shader* asset = dynamic_cast<::Shader*>(mapper->FindShader(name));
    return asset != nullptr ? asset->GetParsedShader() : nullptr;
}

Shader* ParseShader(const std::string& text)
{
    if (gParsing)
    {
        LumacraftErrors::AddError("Already parsing (parser is not re-entrant)", -1, 0);
        return nullptr;
    }
    gParsing = true;
    // Clears errors of earlier parses, which would otherwise make the HasErrors test below reject
    // this text.
    LumacraftErrors::ResetErrorFlag();
    Shader* const previous = gCurrentShader;

    Shader* shader = new Shader();
    // Made current before construction, so lookups made meanwhile start with the new shader's
    // sheet.
    SetCurrentParsedShader(shader);
    ShaderText tree;
    bool accepted = ParseShaderText(text, tree);
    if (accepted && !tree.isLoneProgram)
        ConstructShader(tree, *shader);
    // Lowered before AppendFallback, whose name lookups may themselves start a parse; with the
    // flag still up, that parse would be refused.
    gParsing = false;

    // Judged before AppendFallback, because a nested parse there resets the error flag. A text can
    // be accepted by the parser and still fail here through errors added during construction.
    if (!accepted || LumacraftErrors::HasErrors())
    {
        // Deleting the current shader clears the lookup state, so the previous shader is restored
        // after the delete, not before.
        delete shader;
        SetCurrentParsedShader(previous);
        return nullptr;
    }
    shader->AppendFallback();
    if (!shader->GetSubShaders().empty())
    {
        SetCurrentParsedShader(previous);
        return shader;
    }
    // With the fallback turned off, ending up without sub-shaders is an accepted outcome: null is
    // returned but no error is added.
    if (!shader->IsFallbackOff())
    {
        char message[512];
        std::snprintf(message, sizeof(message), "Shader '%s': no subshaders can run on this graphics card",
                      shader->GetName().c_str());
        LumacraftErrors::AddError(message, -1, 6);
    }
    delete shader;
    SetCurrentParsedShader(previous);
    return nullptr;
}

// ---- UsePass ----

bool UsePass::ResolveReference(std::vector<Pass*>& out)
{
    // Splits at the last slash, since shader names may contain slashes: "A/B/NAME" means pass
    // "NAME" of shader "A/B".
    const size_t slash = m_Reference.rfind('/');
    // A reference without a shader part, or with one longer than any shader name, names nothing.
    if (slash == std::string::npos || slash > kMaxShaderNameLength)
        return false;
    Shader* shader = FindParsedShaderByName(m_Reference.substr(0, slash));
    if (shader == nullptr)
        return false;
    out.clear();
    // Succeeds with an empty list, which ResolvePassReferences treats like a failure and leaves
    // the UsePass in place.
    if (shader->GetSubShaders().empty())
        return true;
    std::vector<Pass*> named;
    shader->GetSubShaders().front()->FindPassesByName(m_Reference.substr(slash + 1), named);
    // Each reference starts with a count of one, which passes to the caller along with the
    // pointer.
    for (Pass* pass : named)
        out.push_back(new PassReference(pass));
    return true;
}

UsePass::PassReference::PassReference(Pass* referenced) : m_Referenced(referenced)
{
    // Keeps the referenced pass alive even if the sub-shader that owns it is deleted first; the
    // destructor gives this reference back.
    m_Referenced->AddRef();
    // The name is copied so that FindPassesByName also finds the pass through this reference.
    SetName(m_Referenced->GetName());
    channels = m_Referenced->channels;
}

UsePass::PassReference::~PassReference()
{
    m_Referenced->Release();
}
} // namespace Lumacraft
