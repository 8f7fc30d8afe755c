#pragma once
// GPU programs inside shaders. A Program block of a shader yields a ShaderProgram: one or more
// ShaderSubPrograms, each a compiled GpuProgram with the parameters, vertex channel bindings
// and shader keywords written beside its text. When a pass is applied, each program picks the
// sub-program whose keywords best match the enabled ones, and that sub-program uploads its
// parameters. Programs are made through a process-wide cache keyed by the whole program text,
// so identical texts share one reference-counted GpuProgram.
// Main thread only.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelAssigns.h"
#include "Runtime/GfxDevice/GpuProgramsGL.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderState.h"

namespace Lumacraft
{
class ShaderSubProgram;

// Stage mask of a device program kind: 1 vertex, 2 fragment, 3 both, 0 none.
int GetGpuProgramStages(int kind);

// The program for a text, from the cache when the text was seen before. A non-null result
// holds one reference for the caller (ReleaseGpuProgram). A new GLSL program adds the
// parameters of its active uniforms to the sub-program and binds its vertex attributes into
// `channels`; a cached one gives a later sub-program the same parameters and bindings.
// Texts that make no program (other renderers' texts, errors, unknown headers) are remembered
// as null and reported once.
GpuProgram* CreateGpuProgram(const std::string& text, ShaderSubProgram& subProgram, ChannelAssigns& channels);
// Drops one reference; the last one deletes the program and its cache entry.
void ReleaseGpuProgram(GpuProgram* program);
// References held on a cached program, 0 for one the cache does not hold.
int GetGpuProgramReferenceCount(const GpuProgram* program);
// Stages the program's text was written for (a program that failed to compile keeps them).
int GetGpuProgramTextStages(const GpuProgram* program);
bool IsGpuProgramSupported(const GpuProgram* program);
// Entries of the cache, live programs and remembered failures together.
size_t GetGpuProgramCacheSize();
bool IsGpuProgramTextCached(const std::string& text);
// Failed texts are forgotten oldest first beyond this many; they are then reported again if
// they come back.
const size_t kMaxRememberedFailedPrograms = 256;
// Forgets the remembered failures (shutdown); live programs stay with their holders.
void CleanupGpuProgramCache();

class ShaderSubProgram : public SubProgram
{
public:
    ShaderSubProgram();
    ~ShaderSubProgram() override;
    ShaderSubProgram(const ShaderSubProgram&) = delete;
    ShaderSubProgram& operator=(const ShaderSubProgram&) = delete;

    // Makes (or shares) the program; true when there is one.
    bool SetProgramText(const std::string& text);
    void AddVectorParam(int index, const VectorValue& value, int componentCount = 4);
    // A parameter the device fills from a property by id (GLSL uniforms).
    void AddPropertyVectorParam(int index, int propertyID, int componentCount);
    void AddMatrixParam(int index, int matrixPropertyID);
    void AddTextureParam(const char* propertyName, int dimension, int location);
    void AddKeywords(const std::vector<std::string>& names);
    bool BindChannel(int source, int target);
    bool BindChannel(const std::string& sourceName, int target);
    void MergeChannelsInto(ChannelAssigns& destination) const;
    bool HasKeyword(int index) const;
    // Enabled keywords of the set among this sub-program's own.
    int CountEnabledKeywords(const ShaderKeywordSet& set) const;

    int GetDeviceKind() const override;
    int GetDeviceID() const override;
    // Uploads the parameters to the bound program; a fragment program's texture parameters take
    // units 0, 1, ... and the first free unit moves past them.
    void Apply() override;

    GpuProgram* GetGpuProgram() const { return m_Program; }
    // Whether the program's text reads the fixed-function lights (GLSL's gl_LightSource and
    // light products, the assembly languages' state.light...).
    bool ReadsFixedFunctionLights() const { return m_ReadsLights; }
    const GpuProgramParameters& GetParameters() const { return m_Params; }
    const ChannelAssigns& GetChannels() const { return m_Channels; }
    const std::vector<int>& GetKeywords() const { return m_Keywords; }

private:
    friend GpuProgram* CreateGpuProgram(const std::string&, ShaderSubProgram&, ChannelAssigns&);
    void AppendParameters(const GpuProgramParameters& params);

    GpuProgramParameters m_Params;
    // The values of the vector parameters that have their own, by the parameters' value number.
    std::vector<VectorValue> m_VectorValues;
    ChannelAssigns m_Channels;
    std::vector<int> m_Keywords;
    GpuProgram* m_Program = nullptr;
    bool m_ReadsLights = true;
};

class ShaderProgram : public Program
{
public:
    ShaderProgram() = default;
    ~ShaderProgram() override;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Takes ownership. A sub-program without a program is deleted; one whose program cannot
    // run here is deleted but its stages count as requested.
    void AddSubProgram(ShaderSubProgram* subProgram);

    // Every requested stage has a runnable sub-program, and there is at least one.
    bool IsSupported() const override { return m_SupportedStages != 0 && m_SupportedStages == m_RequestedStages; }
    int GetSupportedStages() const override { return m_SupportedStages; }
    int GetRequestedStages() const { return m_RequestedStages; }
    // Among the both-stage sub-programs and those of the stage (1 vertex, 2 fragment), the first
    // with the most enabled keywords; cached until the enabled keywords change.
    SubProgram* SelectSubProgram(int stage) override;
    // 1 native shadows, 2 screen-space shadows (only with native ones), 4 cube shadows.
    int GetShadowFlags() const override { return m_ShadowFlags; }
    void ComputeShadowFlags();
    // Shadow flags, then the channels of the both-stage and vertex sub-programs.
    void MergeChannelsInto(ChannelAssigns& channels) override;
    // For a program of fragment sub-programs only: texture coordinates (or the normal, for
    // environments generating from it) for each texture parameter's unit.
    void SetupFragmentTextureChannels(ChannelAssigns& channels) override;
    bool ReadsFixedFunctionLights() const override;
    bool HasOnlyFragmentSubPrograms() const { return m_Both.empty() && m_Vertex.empty() && !m_Fragment.empty(); }

    const std::vector<std::unique_ptr<ShaderSubProgram>>& GetBothStageSubPrograms() const { return m_Both; }
    const std::vector<std::unique_ptr<ShaderSubProgram>>& GetVertexSubPrograms() const { return m_Vertex; }
    const std::vector<std::unique_ptr<ShaderSubProgram>>& GetFragmentSubPrograms() const { return m_Fragment; }

private:
    std::vector<std::unique_ptr<ShaderSubProgram>> m_Both;
    std::vector<std::unique_ptr<ShaderSubProgram>> m_Vertex;
    std::vector<std::unique_ptr<ShaderSubProgram>> m_Fragment;
    ShaderKeywordSet m_SelectionKeywords;
    ShaderSubProgram* m_Selected[2] = {nullptr, nullptr};
    int m_SupportedStages = 0;
    int m_RequestedStages = 0;
    int m_ShadowFlags = 0;
};
} // namespace Lumacraft
