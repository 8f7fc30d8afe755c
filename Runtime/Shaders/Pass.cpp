/*
 * Applies passes to the device and readies sub-shaders for drawing. Apply sets the render state
 * first and then binds the texture stages, starting at whichever unit a fragment program leaves
 * free. Stages are bound only after Prepare has found them runnable, so a new or cloned pass needs
 * Prepare before it draws with textures. For a sub-shader the order is ResolvePassReferences,
 * Prepare, MergeChannels, with the owning shader current because texture environments are looked
 * up through it. Passes are freed through Release when the last reference goes.
 */
#include "Runtime/Shaders/Pass.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureCombiners.h"
#include "Runtime/Shaders/TexEnv.h"

namespace Lumacraft
{
namespace
{
Pass* gCurrentPass = nullptr;

bool EqualsIgnoreCase(const std::string& a, const char* b)
{
    // Two strings that sort neither before nor after each other under TagKeyLess are equal to it,
    // so tag values compare by the same rule as tag keys.
    return a.size() == strlen(b) && !TagKeyLess()(a, b) && !TagKeyLess()(b, a);
}
} // namespace

Pass* GetCurrentPass()
{
    return gCurrentPass;
}

TexEnv& TextureStage::GetTexEnv() const
{
    TexEnv& env = LookupTexEnv(textureProperty);
    if (matrixProperty != -1)
        env.SetMatrixName(matrixProperty);
    return env;
}

// ---- Pass ----

Pass::Pass() = default;

Pass::Pass(const ShaderState& state) : ShaderState(state) {}

Pass::~Pass()
{
    // Keeps GetCurrentPass from returning a deleted pass.
    if (gCurrentPass == this)
        gCurrentPass = nullptr;
}

bool Pass::Apply()
{
    gCurrentPass = this;
    // The count is reset before the state is applied and read back after it. With a fragment
    // program bound and the first free unit at 2, three stages go on units 2, 3 and 4; without a
    // program they start at 0.
    SetFirstFreeTextureUnit(0);
    const bool result = ShaderState::Apply();
    GfxDevice& device = *GetGfxDevice();
    const int firstUnit = device.IsProgramSlotBound(kProgramSlotFragment) ? GetFirstFreeTextureUnit() : 0;
    ApplyTextureStages(device, firstUnit);
    return result;
}

void Pass::ApplyTextureStages(GfxDevice& device, int first) const
{
    // Units past the hardware limit are skipped. With 8 units, a start of 6 and three stages, only
    // units 6 and 7 are bound and the third stage is left out.
    const int units = GetGraphicsCaps().maxTexUnits < 16 ? GetGraphicsCaps().maxTexUnits : 16;
    const int start = first < 0 ? 0 : first;
    // Unprepared stages are not bound: every unit from the first is off.
    const int end = start + (m_StagesPrepared ? static_cast<int>(m_Stages.size()) : 0);
    const bool fixedFunction = device.GetBoundProgramKind(kProgramSlotFragment) == kGpuProgramNone;
    int unit = start;
    for (; unit < units && unit < end; unit++)
    {
        const TextureStage& stage = m_Stages[static_cast<size_t>(unit - start)];
        stage.GetTexEnv().Apply(unit);
        if (!fixedFunction)
            continue;
        float color[4];
        stage.constantColor.Evaluate(color);
        device.SetTextureConstantColor(unit, color);
        device.SetTextureCombiner(unit, stage.colorCombine, stage.alphaCombine);
    }
    // Turns off what an earlier pass may have left on; unit is now one past the last stage bound.
    device.DisableTextureUnitsFrom(unit);
}

bool Pass::CanRunTextureStages() const
{
    if (static_cast<int>(m_Stages.size()) > GetGraphicsCaps().maxTexUnits)
        return false;
    for (const TextureStage& stage : m_Stages)
    {
        const TexEnv& env = LookupTexEnv(stage.textureProperty);
        // A texture property may have no texture assigned yet; the dimension it was declared with
        // is then judged instead.
        const int dimension = env.GetDimension() != kTexDimNone ? env.GetDimension() : env.GetDeclaredDimension();
        if (!IsTexEnvSupported(stage.textureProperty, dimension))
            return false;
        // The alpha word is not judged: the device leaves an alpha half it cannot program alone.
        if (!CanRunTextureCombineWord(stage.colorCombine))
            return false;
    }
    return true;
}

bool Pass::Prepare()
{
    if (!IsSupported())
        return false;
    m_StagesPrepared = CanRunTextureStages();
    return m_StagesPrepared;
}

Pass* Pass::Clone() const
{
    // The prepared flag is not carried over, so the clone binds no stage until its own Prepare has
    // run.
    Pass* pass = new Pass(static_cast<const ShaderState&>(*this));
    pass->m_Stages = m_Stages;
    return pass;
}

void Pass::SetTextureStages(std::vector<TextureStage*>& stages)
{
    // New stages are judged again by Prepare.
    m_StagesPrepared = false;
    for (TextureStage* stage : stages)
    {
        m_Stages.push_back(*stage);
        delete stage;
    }
    // The pointers were deleted above; emptying the list keeps the caller from using them again.
    stages.clear();
}

void Pass::Release()
{
    // The last holder deletes the pass, so a caller must not touch it after giving its reference
    // back.
    if (m_RefCount == 1)
        delete this;
    else
        m_RefCount--;
}

// ---- SubShader ----

SubShader::SubShader(const SubShader& other) : ShaderState(other)
{
    // Clone is virtual, so a pass reference is copied as another reference to the same pass, while
    // a plain pass becomes a separate object.
    for (Pass* pass : other.m_Passes)
        m_Passes.push_back(pass->Clone());
}

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

bool SubShader::Prepare()
{
    // The index advances only past a pass that is kept; after an erase the next pass already sits
    // at i. Returning false leaves later passes unprepared, and AppendFallback then deletes the
    // whole sub-shader.
    for (size_t i = 0; i < m_Passes.size();)
    {
        Pass* pass = m_Passes[i];
        if (pass->Prepare())
        {
            i++;
            continue;
        }
        const TagMap& tags = pass->GetTags();
        auto mode = tags.find("LIGHTMODE");
        if (mode == tags.end() ||
            (!EqualsIgnoreCase(mode->second, "SHADOWCASTER") && !EqualsIgnoreCase(mode->second, "SHADOWCOLLECTOR")))
            return false;
        // Shadows are optional: the shadow drawing then finds no such pass.
        m_Passes.erase(m_Passes.begin() + static_cast<std::ptrdiff_t>(i));
        pass->Release();
    }
    return true;
}

void SubShader::ResolvePassReferences()
{
    for (size_t i = 0; i < m_Passes.size(); i++)
    {
        std::vector<Pass*> replacement;
        // An ordinary pass reports false here and stays. An unresolved reference stays too, and
        // makes Prepare fail later.
        if (!m_Passes[i]->ResolveReference(replacement) || replacement.empty())
            continue;
        m_Passes[i]->Release();
        m_Passes.erase(m_Passes.begin() + static_cast<std::ptrdiff_t>(i));
        // Replacements take the place of the reference in order: A, Use, B with two matches
        // becomes A, R1, R2, B. The loop goes on with R2, which resolves to nothing and is kept.
        m_Passes.insert(m_Passes.begin() + static_cast<std::ptrdiff_t>(i), replacement.begin(), replacement.end());
    }
}

void Pass::SetupDefaultChannels()
{
    channels.Bind(0, kBindTargetVertex);
    if (lighting)
        channels.Bind(1, kBindTargetNormal);
    if (colorMaterial != 0)
        channels.Bind(2, kBindTargetColor);
    for (size_t i = 0; i < m_Stages.size() && i < 8; i++)
    {
        const TextureStage& stage = m_Stages[i];
        const int texGen = stage.textureProperty >= 0 ? LookupTexEnv(stage.textureProperty).GetTexGen() : 0;
        // Coordinates generated from the object position need no further input, as the position is
        // already bound above.
        if (texGen == kTexGenObject)
            continue;
        if (texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal)
            channels.Bind(1, kBindTargetNormal);
        else
            channels.Bind(3, kBindTargetTexCoord0 + (int)i);
    }
}

void SubShader::MergeChannels(bool& usesGrabPass)
{
    for (Pass* pass : m_Passes)
    {
        // An empty target mask means that the pass declared no bindings; defaults must be filled
        // in before its sources are merged.
        if (pass->channels.GetTargetMask() == 0)
            pass->SetupDefaultChannels();
        channels.m_SourceMask |= pass->channels.GetSourceMask();
        // Only ever raised here, so the caller clears it once before going through its
        // sub-shaders.
        if (pass->IsGrabPass())
            usesGrabPass = true;
    }
}

void SubShader::FindPassesByName(const std::string& name, std::vector<Pass*>& out) const
{
    out.clear();
    for (Pass* pass : m_Passes)
        if (pass->GetName() == name)
            out.push_back(pass);
}
} // namespace Lumacraft
