#pragma once
// The run-time form of one shader text: sub-shaders of passes, the declared properties with the
// sheets made from them, the GPU programs the text created and the fallback. ParseShader reads a
// text into it, appends the fallback's sub-shaders and keeps only sub-shaders this card can run.
// While a pass is applied the shader is current: every property reference is looked up in its
// current sheet, then in the global sheets.
// Main thread only.
#include <string>
#include <vector>

#include "Runtime/Shaders/Pass.h"

namespace Lumacraft
{
// Light modes a pass's "LIGHTMODE" tag names, in the order the names are matched.
enum LightMode
{
    kLightModeVertex = 0,
    kLightModeVertexOrNone,
    kLightModeVertexOnly,
    kLightModePixelOnly,
    kLightModePixel,
    kLightModeVertexOrPixel,
    kLightModeVertexAndPixel,
    kLightModePixelOrNone,
    kLightModeNone,
    kLightModeAlways,
    kLightModeShadowCaster,
    kLightModeShadowCollector,
    kLightModeCount
};
const char* GetLightModeName(int mode);

class Shader
{
public:
    Shader();
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // ---- Construction ----
    // Takes ownership.
    void AddSubShader(SubShader* subShader) { m_SubShaders.push_back(subShader); }
    void AddProgram(Program* program) { m_Programs.push_back(program); }
    // Takes the declarations (appended to those of earlier blocks) and rebuilds both sheets.
    void SetProperties(PropertyInfos& properties, PropertyInfos& staticProperties);
    void SetName(const std::string& name) { m_Name = name; }
    void SetFallback(const std::string& name, int lodOffset)
    {
        m_FallbackName = name;
        m_FallbackLODOffset = lodOffset;
    }
    void SetFallbackOff() { m_FallbackOff = true; }
    // Fallback sub-shaders, pass references, sheets, the sub-shaders that cannot run.
    bool AppendFallback();

    // ---- Drawing ----
    // Makes this shader current and applies pass `index` of the active sub-shader.
    bool SetPass(int index);
    // The same with any pass (shadow passes) and a sheet (null: the default sheet).
    bool ApplyPass(Pass* pass, PropertySheet* sheet);
    // The sheet lookups start with (null: the default sheet).
    void SetCurrentSheet(PropertySheet* sheet);
    PropertySheet* GetCurrentSheet() const { return m_CurrentSheet; }
    int GetPassCount() const;
    Pass* GetActivePass(int index) const;
    // The tag of the active sub-shader, or of the first sub-shader that has it.
    std::string GetTag(const std::string& name, bool activeOnly, const std::string& defaultValue) const;
    Pass* FindPassByLightMode(int mode) const;
    PropertySheet* CreatePropertySheet() const { return new PropertySheet(*m_DefaultSheet); }

    // Lookups through this shader's current sheet, then global sheets 1 and 0.
    float GetFloatProperty(int id) const;
    const Vector4& GetVectorProperty(int id) const;
    const Matrix4x4f& GetMatrixProperty(int id) const;
    TexEnv& GetTexEnv(int id) const;
    // Dimension and texture generation of the environment; -1, -1 when none has the name.
    void GetTextureInfo(int id, int& dimension, int& texGen) const;

    const std::string& GetName() const { return m_Name; }
    const std::string& GetFallbackName() const { return m_FallbackName; }
    int GetFallbackLODOffset() const { return m_FallbackLODOffset; }
    bool IsFallbackOff() const { return m_FallbackOff; }
    bool UsesGrabPass() const { return m_UsesGrabPass; }
    int GetActiveSubShaderIndex() const { return m_ActiveSubShader; }
    SubShader* GetActiveSubShader() const
    {
        return m_SubShaders.empty() ? nullptr : m_SubShaders[static_cast<size_t>(m_ActiveSubShader)];
    }
    const std::vector<SubShader*>& GetSubShaders() const { return m_SubShaders; }
    const std::vector<Program*>& GetPrograms() const { return m_Programs; }
    const PropertyInfos& GetPropertyInfos() const { return m_Properties; }
    const PropertyInfos& GetStaticPropertyInfos() const { return m_StaticProperties; }
    PropertySheet* GetDefaultSheet() const { return m_DefaultSheet; }
    PropertySheet* GetStaticSheet() const { return m_StaticSheet; }

private:
    void RebuildSheets();

    PropertySheet* m_DefaultSheet;
    PropertySheet* m_StaticSheet;
    PropertySheet* m_CurrentSheet;
    PropertyInfos m_Properties;
    PropertyInfos m_StaticProperties;
    std::vector<SubShader*> m_SubShaders;
    std::vector<Program*> m_Programs;
    std::string m_Name;
    std::string m_FallbackName;
    int m_FallbackLODOffset = 0;
    bool m_FallbackOff = false;
    bool m_UsesGrabPass = false;
    int m_ActiveSubShader = 0;
};

// A new parsed shader, or null (the reasons go to the shader error list). Not re-entrant: a
// parse started while one runs (a fallback whose lookup parses) fails.
Shader* ParseShader(const std::string& text);

// The shader whose pass was applied last; its current sheet is the one lookups start with.
Shader* GetCurrentParsedShader();
void SetCurrentParsedShader(Shader* shader);

// Finds the parsed shader a fallback or UsePass names among the shader assets the script
// mapper knows (parsing it when its parse is pending); without a mapper no name is found.
Shader* FindParsedShaderByName(const std::string& name);

// "UsePass": stands for the passes of another shader's first sub-shader that bear a name, and
// is replaced by references to them once the shaders are parsed.
class UsePass : public Pass
{
public:
    // "shader name/PASS NAME"; the shader-name part is at most this long.
    static constexpr size_t kMaxShaderNameLength = 255;
    explicit UsePass(const std::string& reference) : m_Reference(reference) {}

    bool Apply() override { return false; }
    bool Prepare() override { return false; }
    bool ResolveReference(std::vector<Pass*>& out) override;
    Pass* Clone() const override { return new UsePass(m_Reference); }
    const std::string& GetReference() const { return m_Reference; }

    class PassReference;

private:
    std::string m_Reference;
};

class UsePass::PassReference : public Pass
{
public:
    explicit PassReference(Pass* referenced);
    ~PassReference() override;

    bool Apply() override { return m_Referenced->Apply(); }
    TagMap& GetTags() override { return m_Referenced->GetTags(); }
    const TagMap& GetTags() const override { return m_Referenced->GetTags(); }
    int GetShadowFlags() const override { return m_Referenced->GetShadowFlags(); }
    bool IsGrabPass() const override { return m_Referenced->IsGrabPass(); }
    // The inputs are the referenced pass's.
    void SetupDefaultChannels() override
    {
        if (m_Referenced->channels.GetTargetMask() == 0)
            m_Referenced->SetupDefaultChannels();
        channels = m_Referenced->channels;
    }
    Pass* Clone() const override { return new PassReference(m_Referenced); }
    Pass* GetReferenced() const { return m_Referenced; }

private:
    Pass* m_Referenced;
};
} // namespace Lumacraft
