#pragma once
// A rendering pass (a render-state block plus its SetTexture stages, which the device's texture
// units combine) and a sub-shader (an ordered list of passes). Passes are reference counted: the
// sub-shader holds one reference and every pass reference of another shader one more.
// Main thread only.
#include <memory>
#include <vector>

#include "Runtime/Shaders/ShaderState.h"

class GfxDevice;

namespace Lumacraft
{
// One SetTexture stage.
struct TextureStage
{
    int textureProperty = -1;
    int matrixProperty = -1;
    SInt32 colorCombine = 0x1010000;
    SInt32 alphaCombine = 0x1050004;
    VectorValue constantColor = VectorValue(0, 0, 0, 0);
    bool hasConstantColor = false;

    // The stage's environment through the current shader; a Matrix option makes the
    // environment follow that matrix property from now on.
    TexEnv& GetTexEnv() const;
};

class Pass : public ShaderState
{
public:
    Pass();
    // A copy of the enclosing state (not its name), no stages, one reference.
    explicit Pass(const ShaderState& state);
    // Passes are shared by reference count; Clone makes the copies.
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() override;

    bool Apply() override;
    virtual bool WantsVisibilityNotifications() const { return false; }
    virtual bool IsGrabPass() const { return false; }
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}
    // The support test (for the stages: whether the hardware runs them), once after parsing.
    virtual bool Prepare();
    // The inputs a pass without bindings reads: position, the normal when lit, the colour
    // with a colour material, texture coordinate 0 for each stage that generates none.
    virtual void SetupDefaultChannels();
    // Pass references replace themselves by the passes they name.
    virtual bool ResolveReference(std::vector<Pass*>& /*out*/) { return false; }
    virtual Pass* Clone() const;

    // Appends a copy of each stage and deletes the given ones.
    void SetTextureStages(std::vector<TextureStage*>& stages);
    const std::vector<TextureStage>& GetTextureStages() const { return m_Stages; }
    void AddRef() { m_RefCount++; }
    void Release();
    int GetRefCount() const { return m_RefCount; }
    // Whether Prepare found the stages runnable; until then a pass binds no stage.
    bool AreStagesPrepared() const { return m_StagesPrepared; }

protected:
    // Units enough, a texture of a dimension the hardware samples on every stage, and every
    // combine word runnable.
    bool CanRunTextureStages() const;
    // Each stage on its unit from `first` on, then every later unit off; under a fragment
    // program, which combines by itself, only the textures are bound.
    void ApplyTextureStages(GfxDevice& device, int first) const;

    std::vector<TextureStage> m_Stages;
    bool m_StagesPrepared = false;
    int m_RefCount = 1;
};

// The pass most recently applied (null once it is deleted).
Pass* GetCurrentPass();

class SubShader : public ShaderState
{
public:
    SubShader() = default;
    explicit SubShader(const ShaderState& state) : ShaderState(state) {}
    // A copy of the other's state with a clone of each of its passes.
    SubShader(const SubShader& other);
    ~SubShader() override;

    // Takes over the caller's reference.
    void AddPass(Pass* pass) { m_Passes.push_back(pass); }
    bool ApplyPass(int index) { return m_Passes[index]->Apply(); }
    // False when a pass cannot run; unsupported shadow caster and collector passes are dropped
    // instead.
    bool Prepare();
    void ResolvePassReferences();
    // Collects the vertex inputs its passes read into its own channels; a grab pass sets the flag.
    void MergeChannels(bool& usesGrabPass);
    void FindPassesByName(const std::string& name, std::vector<Pass*>& out) const;
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    Pass* GetPass(int index) const { return m_Passes[index]; }

private:
    std::vector<Pass*> m_Passes;
};
} // namespace Lumacraft
