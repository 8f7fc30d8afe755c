/*
 * Shares device programs between sub-programs by their text and picks the sub-program to draw
 * with. SetProgramText asks CreateGpuProgram, which finds or makes a cached program, counts a
 * reference and hands over the parameters and channels that came with it. ShaderProgram sorts
 * sub-programs by stage and selects the one that matches the most enabled keywords. Apply then
 * sets the program with values from the sub-program or the property sheets. References must
 * balance, as the last release deletes the program.
 */
#include "Runtime/Shaders/GpuProgramShader.h"

#include <cstring>
#include <map>

#include "External/lumacraft/Library/LumacraftErrors.h"
#include "Runtime/Shaders/ChannelBindings.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StartupTimeline.h"
#include "Runtime/Utilities/StringUtility.h"

namespace Lumacraft
{
namespace
{
struct CacheEntry
{
    std::unique_ptr<GpuProgram> program;
    int references = 0;
    int textStages = 0;
    // What making the program added to its first sub-program (a GLSL program's uniforms and
    // attributes), given again to every sub-program that shares it.
    GpuProgramParameters addedParameters;
    std::vector<GpuChannelBinding> addedChannels;
};
// An ordered map keeps its iterators valid while other entries come and go, which the program
// index and the failure queue below rely on, as both store iterators.
typedef std::map<std::string, CacheEntry> ProgramCache;

ProgramCache gCache;
std::map<const GpuProgram*, ProgramCache::iterator> gEntryOfProgram;
// Entries without a program, oldest first.
std::deque<ProgramCache::iterator> gFailedEntries;

void RememberFailure(ProgramCache::iterator entry)
{
    gFailedEntries.push_back(entry);
    // The cache entry goes before its iterator is popped, since that iterator is the way to find
    // it. The text is then unknown again and would be tried afresh.
    while (gFailedEntries.size() > kMaxRememberedFailedPrograms)
    {
        gCache.erase(gFailedEntries.front());
        gFailedEntries.pop_front();
    }
}

// Property names are interned as shader properties, channel names are the shader language's,
// and errors join the shader error list.
class ShaderProgramNaming : public GpuProgramNaming
{
public:
    int PropertyID(const char* name) const override { return FastPropertyName(name).index; }
    int ChannelFromName(const char* name) const override { return ParseChannelSourceName(name); }
    void AddShaderError(const char* message, int line) const override { LumacraftErrors::AddError(message, line, 0); }
};
const ShaderProgramNaming kNaming;

// Makes the program a text asks for, null for texts that make none (reported here).
GpuProgram* MakeProgram(const std::string& text, CacheEntry& entry)
{
    struct Header
    {
        const char* prefix;
        int kind;
    };
    static const Header kArbHeaders[] = {
        {"!!ARBvp1.0", kGpuProgramArbVertex},
        {"!!ARBfp1.0", kGpuProgramArbFragment},
        {"!!ATIfs1.0", kGpuProgramAtiFragment},
    };
    for (const Header& header : kArbHeaders)
        if (StringStartsWith(text, header.prefix))
        {
            // Recorded from the header of the text, so the requested stages are known later even
            // if the program turns out to be unsupported.
            entry.textStages = GetGpuProgramStages(header.kind);
            const int slot = header.kind == kGpuProgramArbVertex ? kProgramSlotVertex : kProgramSlotFragment;
            return new ArbGpuProgram(text, slot, header.kind, kNaming);
        }
    if (StringStartsWith(text, "!!GLSL"))
    {
        entry.textStages = GetGpuProgramStages(kGpuProgramGLSL);
        // Drops the 6 characters of the "!!GLSL" marker. The constructor fills the entry's
        // parameters and channels, which CreateGpuProgram then passes to the first user and later
        // ones alike.
        return new GlslGpuProgram(text.substr(6), kNaming, entry.addedParameters, entry.addedChannels);
    }

    // Programs for other renderers are skipped without a word.
    static const char* const kOtherRenderers[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0", "!!TS1.0", "!!RC1.0"};
    for (const char* prefix : kOtherRenderers)
        if (StringStartsWith(text, prefix))
            return nullptr;
    if (text == "!!error")
        ConsolePrintf("Shader had programs with errors, disabling subshader\n");
    else if (text.empty())
        LumacraftErrors::AddError("Empty program string", -1, 0);
    else
        LumacraftErrors::AddError("Unrecognized program string: " + text.substr(0, 10) + " ...", -1, 0);
    return nullptr;
}

// ---- The shader system's answers to the device programs ----

const float* FindFloatProperty(int id)
{
    FastPropertyName name;
    name.index = id;
    // The first sheet that has the float wins: the current shader's, then global sheet 1, then
    // global sheet 0. Without a current shader its sheet is not asked for.
    PropertySheet* sheets[3] = {HasCurrentShader() ? GetCurrentShaderSheet() : nullptr, GetGlobalPropertySheet(1),
                                GetGlobalPropertySheet(0)};
    for (PropertySheet* sheet : sheets)
        if (sheet != nullptr)
            if (const float* value = sheet->FindFloat(name))
                return value;
    return nullptr;
}

// Values through the current shader's sheet and the global sheets; a parameter with a value of
// its own reads the sub-program's value.
class SubProgramParameterSource : public GpuProgramParameterSource
{
public:
    // Holds a reference to the values, so it must not outlive the sub-program; Apply makes one for
    // the length of a call.
    explicit SubProgramParameterSource(const std::vector<VectorValue>& values) : m_Values(values) {}

    void EvaluateVector(const GpuProgramParameters::VectorParam& param, float out[4]) const override
    {
        // An index outside the stored values is treated like none, and the property is looked up
        // instead.
        if (param.value >= 0 && static_cast<size_t>(param.value) < m_Values.size())
        {
            m_Values[static_cast<size_t>(param.value)].Evaluate(out);
            return;
        }
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        if (param.property < 0)
            return;
        // A float uniform reads a float property when there is one.
        if (param.componentCount == 1)
            if (const float* value = FindFloatProperty(param.property))
            {
                // The other components keep the zeros set above: a float of 0.5 gives (0.5, 0, 0,
                // 0).
                out[0] = *value;
                return;
            }
        memcpy(out, LookupVector(param.property).GetPtr(), 4 * sizeof(float));
    }
    void GetMatrix(int property, float out[16]) const override
    {
        memcpy(out, LookupMatrix(property).GetPtr(), 16 * sizeof(float));
    }
    void ApplyTexture(int property, int unit) const override { LookupTexEnv(property).Apply(unit); }

private:
    const std::vector<VectorValue>& m_Values;
};
} // namespace

// Returns a bit mask: 1 for the vertex stage, 2 for the fragment stage, and 3 for a program that
// covers both. An unknown kind covers nothing and gives 0.
int GetGpuProgramStages(int kind)
{
    switch (kind)
    {
        case 0:
        case 4: return 1;
        case 1:
        case 2:
        case 5: return 2;
        case 3: return 3;
        default: return 0;
    }
}

GpuProgram* CreateGpuProgram(const std::string& text, ShaderSubProgram& subProgram, ChannelAssigns& channels)
{
    ProgramCache::iterator entry = gCache.find(text);
    if (entry == gCache.end())
    {
        // Inserted before the program is made because MakeProgram writes into the entry. If
        // nothing comes of it, the entry stays as a remembered failure.
        entry = gCache.emplace(text, CacheEntry()).first;
        GpuProgram* program;
        {
            StartupTimeline::ScopedWork timing("GPU programs made");
            program = MakeProgram(text, entry->second);
        }
        if (program == nullptr)
        {
            RememberFailure(entry);
            return nullptr;
        }
        entry->second.program.reset(program);
        gEntryOfProgram[program] = entry;
    }
    CacheEntry& cached = entry->second;
    // A text that failed before returns null here without being tried or reported again.
    if (!cached.program)
        return nullptr;
    // Each successful call adds one reference, to be given back through ReleaseGpuProgram.
    cached.references++;
    subProgram.AppendParameters(cached.addedParameters);
    for (const GpuChannelBinding& binding : cached.addedChannels)
        Lumacraft::BindChannel(channels, binding.source, binding.target);
    return cached.program.get();
}

void ReleaseGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    auto found = gEntryOfProgram.find(program);
    // A program that did not come from the cache is left alone.
    if (found == gEntryOfProgram.end())
        return;
    ProgramCache::iterator entry = found->second;
    if (--entry->second.references > 0)
        return;
    // The entry's iterator was copied out above, as erasing here ends the life of found. Erasing
    // the cache entry then deletes the program, so the caller's pointer is dead afterwards.
    gEntryOfProgram.erase(found);
    gCache.erase(entry);
}

int GetGpuProgramReferenceCount(const GpuProgram* program)
{
    auto found = gEntryOfProgram.find(program);
    return found == gEntryOfProgram.end() ? 0 : found->second->second.references;
}

int GetGpuProgramTextStages(const GpuProgram* program)
{
    auto found = gEntryOfProgram.find(program);
    if (found != gEntryOfProgram.end())
        return found->second->second.textStages;
    // A program outside the cache has no recorded text, so its own kind decides; null gives 0.
    return program != nullptr ? GetGpuProgramStages(program->GetKind()) : 0;
}

bool IsGpuProgramSupported(const GpuProgram* program)
{
    return program != nullptr && !program->IsNotSupported();
}

size_t GetGpuProgramCacheSize()
{
    // Remembered failures are counted too.
    return gCache.size();
}

bool IsGpuProgramTextCached(const std::string& text)
{
    return gCache.count(text) != 0;
}

void CleanupGpuProgramCache()
{
    // Programs in use are untouched, as they are not in this list. Failed texts will be tried and
    // reported again when next asked for.
    for (ProgramCache::iterator entry : gFailedEntries)
        gCache.erase(entry);
    gFailedEntries.clear();
}

// ---- ShaderSubProgram ----

ShaderSubProgram::ShaderSubProgram() = default;

ShaderSubProgram::~ShaderSubProgram()
{
    ReleaseGpuProgram(m_Program);
}

bool ShaderSubProgram::SetProgramText(const std::string& text)
{
    // Releasing first means that setting the same text again destroys and remakes the program if
    // this was its last user. The pointer is cleared before the new program is made, so it does
    // not dangle meanwhile.
    ReleaseGpuProgram(m_Program);
    m_Program = nullptr;
    m_Program = CreateGpuProgram(text, *this, m_Channels);
    m_ReadsLights = false;
    // A plain text search, so a mention in a comment counts as well. The short forms catch longer
    // names: "gl_Light" also finds gl_LightSource.
    for (const char* name : {"gl_Light", "LightProduct", "LightModelProduct", "state.light"})
        m_ReadsLights = m_ReadsLights || text.find(name) != std::string::npos;
    return m_Program != nullptr;
}

void ShaderSubProgram::AddVectorParam(int index, const VectorValue& value, int componentCount)
{
    // The current size is the position the value is about to take, so this must come before the
    // push: the first value gets 0, the next 1.
    m_Params.AddVectorParam(index, componentCount, value.propertyID, static_cast<int>(m_VectorValues.size()));
    m_VectorValues.push_back(value);
}

void ShaderSubProgram::AddPropertyVectorParam(int index, int propertyID, int componentCount)
{
    m_Params.AddVectorParam(index, componentCount, propertyID);
}

void ShaderSubProgram::AddMatrixParam(int index, int matrixPropertyID)
{
    m_Params.AddMatrixParam(index, matrixPropertyID);
}

void ShaderSubProgram::AddTextureParam(const char* propertyName, int dimension, int location)
{
    m_Params.AddTextureParam(FastPropertyName(propertyName).index, dimension, location);
}

void ShaderSubProgram::AppendParameters(const GpuProgramParameters& params)
{
    // Only property-fed vector parameters can be shared: a value of its own belongs to the
    // sub-program that stored it.
    for (const GpuProgramParameters::VectorParam& param : params.vectorParams)
        if (param.value < 0)
            m_Params.vectorParams.push_back(param);
    m_Params.matrixParams.insert(m_Params.matrixParams.end(), params.matrixParams.begin(), params.matrixParams.end());
    m_Params.textureParams.insert(m_Params.textureParams.end(), params.textureParams.begin(),
                                  params.textureParams.end());
}

void ShaderSubProgram::AddKeywords(const std::vector<std::string>& names)
{
    // Stored as indices, so the later tests against a keyword set compare numbers and not names.
    for (const std::string& name : names)
        m_Keywords.push_back(GetShaderKeywordIndex(name));
}

bool ShaderSubProgram::BindChannel(int source, int target)
{
    return Lumacraft::BindChannel(m_Channels, source, target);
}

bool ShaderSubProgram::BindChannel(const std::string& sourceName, int target)
{
    return Lumacraft::BindChannel(m_Channels, sourceName, target);
}

void ShaderSubProgram::MergeChannelsInto(ChannelAssigns& destination) const
{
    MergeChannels(destination, m_Channels);
}

bool ShaderSubProgram::HasKeyword(int index) const
{
    for (int keyword : m_Keywords)
        if (keyword == index)
            return true;
    return false;
}

int ShaderSubProgram::CountEnabledKeywords(const ShaderKeywordSet& set) const
{
    int count = 0;
    for (int keyword : m_Keywords)
        if (set.IsEnabled(keyword))
            count++;
    return count;
}

int ShaderSubProgram::GetDeviceKind() const
{
    return m_Program != nullptr ? m_Program->GetKind() : kGpuProgramNone;
}

int ShaderSubProgram::GetDeviceID() const
{
    return m_Program != nullptr ? m_Program->GetGLName() : 0;
}

void ShaderSubProgram::Apply()
{
    if (m_Program == nullptr)
        return;
    m_Program->ApplyGpuProgram(m_Params, SubProgramParameterSource(m_VectorValues));
    // Texture parameters count from unit 0, so a fragment program with 3 of them leaves unit 3 as
    // the first free one. A pure vertex program does not change the mark.
    if (GetGpuProgramStages(m_Program->GetKind()) & 2)
        SetFirstFreeTextureUnit(static_cast<int>(m_Params.textureParams.size()));
}

// ---- ShaderProgram ----

ShaderProgram::~ShaderProgram() = default;

void ShaderProgram::AddSubProgram(ShaderSubProgram* subProgram)
{
    if (subProgram == nullptr)
        return;
    // Ownership is taken at once, so the early returns below delete a sub-program that is not
    // kept.
    std::unique_ptr<ShaderSubProgram> owned(subProgram);
    const GpuProgram* program = owned->GetGpuProgram();
    if (program == nullptr)
        return;
    const int stages = GetGpuProgramTextStages(program);
    if (!IsGpuProgramSupported(program))
    {
        // The stage counts as requested but not as supported, so comparing the two masks shows a
        // stage for which no usable program was found.
        m_RequestedStages |= stages;
        return;
    }
    switch (stages)
    {
        case 3: m_Both.push_back(std::move(owned)); break;
        case 1: m_Vertex.push_back(std::move(owned)); break;
        case 2: m_Fragment.push_back(std::move(owned)); break;
        default: return;
    }
    m_RequestedStages |= stages;
    m_SupportedStages |= stages;
}

bool ShaderProgram::ReadsFixedFunctionLights() const
{
    for (const auto* list : {&m_Both, &m_Vertex, &m_Fragment})
        for (const std::unique_ptr<ShaderSubProgram>& sub : *list)
            if (sub->ReadsFixedFunctionLights())
                return true;
    return false;
}

SubProgram* ShaderProgram::SelectSubProgram(int stage)
{
    if (stage != 1 && stage != 2)
        return nullptr;
    const ShaderKeywordSet& enabled = GetShaderKeywordSet();
    // One selection per stage for each keyword set: the vertex and fragment slot of one program
    // (a GLSL program fills both) keep their picks side by side.
    if (enabled != m_SelectionKeywords)
    {
        // A changed keyword set invalidates both stages' picks, including the one not asked for
        // now, or it would later be returned for the wrong keywords.
        m_SelectionKeywords = enabled;
        m_Selected[0] = m_Selected[1] = nullptr;
    }
    else if (m_Selected[stage - 1] != nullptr)
        return m_Selected[stage - 1];

    ShaderSubProgram* best = nullptr;
    // Starting at -1 lets the first candidate win even with no enabled keyword. The strict
    // comparison keeps the earlier one on a tie: counts of 1, 2 and 2 pick the second. Programs
    // for both stages are listed first and so win ties against single-stage ones.
    int bestCount = -1;
    const std::vector<std::unique_ptr<ShaderSubProgram>>* lists[2] = {&m_Both, stage == 1 ? &m_Vertex : &m_Fragment};
    for (const auto* list : lists)
        for (const std::unique_ptr<ShaderSubProgram>& candidate : *list)
        {
            const int count = candidate->CountEnabledKeywords(enabled);
            if (count > bestCount)
            {
                best = candidate.get();
                bestCount = count;
            }
        }
    m_Selected[stage - 1] = best;
    return best;
}

void ShaderProgram::ComputeShadowFlags()
{
    // Bit 1 marks native shadows, 2 screen-space and 4 cube. With screen-space and cube but no
    // native variant, 6 is cut down to 4. Vertex sub-programs are not looked at.
    int flags = 0;
    for (const auto* list : {&m_Both, &m_Fragment})
        for (const std::unique_ptr<ShaderSubProgram>& sub : *list)
        {
            if (sub->HasKeyword(kKeywordShadowsNative))
                flags |= 1;
            if (sub->HasKeyword(kKeywordShadowsScreen))
                flags |= 2;
            if (sub->HasKeyword(kKeywordShadowsCube))
                flags |= 4;
        }
    // Screen-space shadows are collected from native ones.
    if (!(flags & 1))
        flags &= ~2;
    m_ShadowFlags = flags;
}

void ShaderProgram::MergeChannelsInto(ChannelAssigns& channels)
{
    ComputeShadowFlags();
    // Fragment sub-programs are left out here; SetupFragmentTextureChannels derives their inputs
    // from the textures they use.
    for (const auto* list : {&m_Both, &m_Vertex})
        for (const std::unique_ptr<ShaderSubProgram>& sub : *list)
            sub->MergeChannelsInto(channels);
}

void ShaderProgram::SetupFragmentTextureChannels(ChannelAssigns& channels)
{
    if (!HasOnlyFragmentSubPrograms())
        return;
    // The number of texture coordinate targets, taken from the gap between two target constants.
    // Textures beyond it bind nothing.
    const int kTexCoordUnits = kBindTargetAttrib0 - kBindTargetTexCoord0;
    for (const std::unique_ptr<ShaderSubProgram>& sub : m_Fragment)
    {
        const std::vector<GpuProgramParameters::TextureParam>& textures = sub->GetParameters().textureParams;
        for (int i = 0; i < static_cast<int>(textures.size()) && i < kTexCoordUnits; i++)
        {
            // The texture's generation mode decides the vertex data it needs. Sphere and cube
            // modes need the normal (source 1), object mode needs nothing bound here, and others
            // take the first texture coordinate (source 3) on the target with the texture's own
            // position.
            switch (LookupTexEnv(textures[i].property).GetTexGen())
            {
                case kTexGenSphereMap:
                case kTexGenCubeReflect:
                case kTexGenCubeNormal: Lumacraft::BindChannel(channels, 1, kBindTargetNormal); break;
                case kTexGenObject: break;
                default: Lumacraft::BindChannel(channels, 3, kBindTargetTexCoord0 + i); break;
            }
        }
    }
}
} // namespace Lumacraft
