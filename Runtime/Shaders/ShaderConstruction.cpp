/*
 * Builds a usable shader from the syntax tree of its text. ConstructShader runs a Builder, which
 * sets the name and properties and then walks the items, adding subshaders, passes and GPU
 * programs to the target. Render state is inherited by copying: base state, then Category,
 * SubShader and Pass, where a block starts as a copy of the one around it and applies its own
 * commands in order. Values that name a property are mostly kept as references for drawing; only
 * the property declarations are evaluated during the build.
 */
#include "Runtime/Shaders/ShaderConstruction.h"

#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ChannelBindings.h"
#include "Runtime/Shaders/GpuProgramShader.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/R2TPass.h"
#include "Runtime/Shaders/ScriptPass.h"
#include "Runtime/Utilities/StringUtility.h"

namespace Lumacraft
{
namespace
{
// Properties are stored by the index of their name, not by the text.
int PropertyID(const std::string& name)
{
    return FastPropertyName(name.c_str()).index;
}

FloatValue MakeFloat(const SyntaxFloat& value)
{
    // The written number is kept even when a property is named; the reference is added on top of
    // it.
    FloatValue result(value.value);
    if (value.IsReference())
        result.SetProperty(value.property.c_str());
    return result;
}

// A color is either one property for the whole vector, as in [_FogColor], or four components, and
// a component may itself name a property, as in (1,[_X],0,1). For the whole-vector form the
// components keep their defaults.
VectorValue MakeVector(const ColorValue& color)
{
    VectorValue result;
    if (color.IsReference())
    {
        result.SetPropertyName(color.property.c_str());
        return result;
    }
    for (int i = 0; i < 4; i++)
        result.components[i] = MakeFloat(color.components[i]);
    return result;
}

// Within one Tags block a later pair replaces an earlier one; against the block's inherited
// tags the earlier value stays.
void AddTagPairs(ShaderState& state, const std::vector<TagPair>& pairs)
{
    TagMap block;
    for (const TagPair& pair : pairs)
        block[pair.key] = pair.value;
    state.AddTags(block);
}

// Whether a SubProgram label names a platform this renderer does not run.
bool IsOtherRenderersProgram(const std::string& label, int renderer)
{
    // The words are looked for anywhere in the label, in lower case only. A label with neither of
    // them is kept for every renderer number.
    const bool d3d = label.find("d3d9") != std::string::npos;
    const bool gl = label.find("opengl") != std::string::npos;
    // True means the program is skipped. With renderer 0 a "d3d9" label is skipped and an "opengl"
    // one kept; with 1 it is the other way round; 2 skips both, and other numbers skip nothing.
    switch (renderer)
    {
        case 0: return d3d;
        case 1: return gl;
        case 2: return d3d || gl;
        default: return false;
    }
}

// Serves one build. The bottom of m_States is a copy of the base state, and an open Category adds
// one state on top, so the top is what the next SubShader or nested Category inherits.
class Builder
{
public:
    explicit Builder(Shader& target) : m_Target(target)
    {
        GfxDevice* device = GetGfxDevice();
        // Without a device the build goes on as renderer 0, so labels with "d3d9" are left out.
        m_Renderer = device != nullptr ? device->m_Renderer : 0;
        const ShaderState* base = GetBaseState();
        // There is no base state yet while LoadBuiltinShaders parses the base state text itself;
        // that shader starts from a plain ShaderState.
        m_States.push_back(base != nullptr ? std::make_unique<ShaderState>(*base) : std::make_unique<ShaderState>());
    }

    void Build(const ShaderText& text)
    {
        m_Target.SetName(text.name);
        if (text.hasProperties)
            BuildProperties(text);
        BuildItems(text.items);
    }

private:
    // The stack is not empty during a build: the constructor pushes one state, and BuildItems pops
    // only what it pushed.
    ShaderState& Top() { return *m_States.back(); }

    // Calls itself for the items inside a Category. Only the state is nested: subshaders and
    // fallbacks found there go to the same target as those outside.
    void BuildItems(const std::vector<ShaderItem>& items)
    {
        for (const ShaderItem& item : items)
        {
            switch (item.kind)
            {
                case ShaderItem::kSubShader: BuildSubShader(*item.subShader); break;
                case ShaderItem::kCategory:
                {
                    // Works on a copy, so the commands of a Category end with it. With "Category {
                    // Cull Off SubShader A } SubShader B", A is built with culling off, while B
                    // again sees the state below.
                    auto category = std::make_unique<ShaderState>(Top());
                    ApplyStateCommands(*category, item.category->state);
                    m_States.push_back(std::move(category));
                    BuildItems(item.category->items);
                    // Closes the Category before its next sibling is built; the subshaders inside
                    // have made their own copies by now.
                    m_States.pop_back();
                    break;
                }
                case ShaderItem::kFallback:
                    if (item.fallback.off)
                        m_Target.SetFallbackOff();
                    else
                        m_Target.SetFallback(item.fallback.name, item.fallback.lodOffset);
                    break;
            }
        }
    }

    void BuildSubShader(const SubShaderBlock& block)
    {
        SubShader* subShader = new SubShader(Top());
        // All state commands of the block are applied before the first pass is built, because a
        // pass copies the subshader's state and would miss later changes.
        ApplyStateCommands(*subShader, block.state);
        for (const PassBlock& pass : block.passes)
            subShader->AddPass(BuildPass(pass, *subShader));
        // Handed over only when complete, with its state and passes in place.
        m_Target.AddSubShader(subShader);
    }

    // The outer state is the subshader being built. The pass starts as a copy of it, then takes
    // its settings, its state commands and its texture stages.
    Pass* BuildPass(const PassBlock& block, const ShaderState& outer)
    {
        // A UsePass only names a pass defined elsewhere, so it returns early and takes no state,
        // settings or stages from here.
        if (block.kind == PassBlock::kUsePass)
            return new UsePass(block.usePass);
        Pass* pass = nullptr;
        switch (block.kind)
        {
            case PassBlock::kGrabPass: pass = new GrabPass(outer); break;
            case PassBlock::kOffScreenPass: pass = new OffScreenPass(outer); break;
            case PassBlock::kScriptPass:
            {
                ScriptPass* script = new ScriptPass(outer);
                script->SetScriptName(block.scriptName);
                pass = script;
                break;
            }
            default: pass = new Pass(outer); break;
        }
        // Settings exist only for passes derived from R2TPass; for others they are passed over.
        if (R2TPass* r2t = dynamic_cast<R2TPass*>(pass))
            ApplyPassSettings(*r2t, block.settings);
        ApplyStateCommands(*pass, block.state);
        std::vector<TextureStage*> stages;
        for (const TextureStageBlock& written : block.stages)
        {
            auto* stage = new TextureStage();
            stage->textureProperty = PropertyID(written.textureProperty);
            // A stage without a matrix property keeps the default of TextureStage, instead of an
            // index made from an empty name.
            if (!written.matrixProperty.empty())
                stage->matrixProperty = PropertyID(written.matrixProperty);
            stage->colorCombine = static_cast<SInt32>(written.colorCombine);
            stage->alphaCombine = static_cast<SInt32>(written.alphaCombine);
            if (written.hasConstantColor)
            {
                stage->constantColor = MakeVector(written.constantColor);
                // Tells a constant color that was written from the default value of the field.
                stage->hasConstantColor = true;
            }
            // The order of the text is kept, so the first stage written is the first in the list.
            stages.push_back(stage);
        }
        pass->SetTextureStages(stages);
        return pass;
    }

    void ApplyPassSettings(R2TPass& pass, const std::vector<PassSetting>& settings)
    {
        // Null for R2T passes of another kind, for which the two clear settings below have no
        // effect.
        OffScreenPass* offScreen = dynamic_cast<OffScreenPass*>(&pass);
        for (const PassSetting& setting : settings)
        {
            switch (setting.kind)
            {
                case PassSetting::kTags: AddTagPairs(pass, setting.tags); break;
                // Upper case as for the Name command among the state commands, so both ways of
                // naming a pass store the same form.
                case PassSetting::kName: pass.SetName(ToUpperString(setting.text)); break;
                case PassSetting::kTextureSize: pass.textureSize = setting.value; break;
                case PassSetting::kTextureScale:
                    // A scale cancels a size written before it. The reverse does not hold: a size
                    // written after a scale sets textureSize and leaves textureScale as it is.
                    pass.textureScale = setting.number;
                    pass.textureSize = 0;
                    break;
                case PassSetting::kBorderScale: pass.borderScale = MakeFloat(setting.scale); break;
                case PassSetting::kTextureName: pass.textureName = setting.text; break;
                case PassSetting::kClearColor:
                    if (offScreen != nullptr)
                    {
                        offScreen->clearColor = MakeVector(setting.color);
                        // The flags record that a clear was asked for; clearing the depth needs no
                        // value beside its flag.
                        offScreen->clearColorFlag = true;
                    }
                    break;
                case PassSetting::kClearDepth:
                    if (offScreen != nullptr)
                        offScreen->clearDepthFlag = true;
                    break;
            }
        }
    }

    void ApplyStateCommands(ShaderState& state, const std::vector<StateCommand>& commands)
    {
        // Commands run in the order written, so the later of two for the same state wins: Cull Off
        // followed by Cull Back leaves Cull Back.
        for (const StateCommand& command : commands)
            ApplyStateCommand(state, command);
    }

    void ApplyStateCommand(ShaderState& state, const StateCommand& command)
    {
        switch (command.kind)
        {
            // Accepted in the text but without effect on the state.
            case StateCommand::kTexCount: break;
            case StateCommand::kLOD: state.lod = command.value; break;
            case StateCommand::kName: state.SetName(ToUpperString(command.text)); break;
            case StateCommand::kTags: AddTagPairs(state, command.tags); break;
            case StateCommand::kBindChannels:
            {
                // The bindings of one block are gathered on their own first and then merged with
                // the inherited channels in a single step.
                ChannelAssigns bound;
                for (const ChannelBinding& binding : command.bindings)
                    BindChannel(bound, ToUpperString(binding.source), binding.target);
                MergeChannels(state.channels, bound);
                break;
            }
            case StateCommand::kMaterial:
            {
                // The copy starts with the inherited material, so colors the block does not name
                // keep their values. In the "Default" shader, Material { Diffuse (.5,0,0) }
                // changes the diffuse color and leaves Ambient at .5 and Specular at .1.
                ShaderState scratch(state);
                for (const MaterialCommand& material : command.material)
                    ApplyMaterialCommand(scratch, material);
                state.CopyMaterialFrom(scratch);
                break;
            }
            case StateCommand::kFog:
            {
                // Like Material: a block such as Fog { Color (1,0,0,1) } keeps the inherited mode,
                // density and range.
                ShaderState scratch(state);
                for (const FogCommand& fog : command.fog)
                    ApplyFogCommand(scratch, fog);
                state.CopyFogFrom(scratch);
                break;
            }
            case StateCommand::kColor: state.color = MakeVector(command.color); break;
            case StateCommand::kBlendColor: state.blendColor = MakeVector(command.color); break;
            case StateCommand::kLighting: state.lighting = command.value != 0; break;
            case StateCommand::kAlphaToMask: state.alphaToMask = command.value != 0; break;
            case StateCommand::kZTest: state.zTest = command.value; break;
            case StateCommand::kZWrite: state.zWrite = command.value; break;
            case StateCommand::kColorMaterial: state.colorMaterial = command.value; break;
            case StateCommand::kColorMask: state.colorMask = command.value; break;
            case StateCommand::kAlphaTest:
                state.alphaTest = command.value;
                // With 0 the command's number is not used, and the inherited reference value stays
                // in the state.
                if (command.value != 0)
                    state.alphaReference = MakeFloat(command.number);
                break;
            case StateCommand::kCull: state.cull = command.value; break;
            case StateCommand::kBlend:
                // Both factors are set together, so a Blend command leaves nothing of an inherited
                // pair.
                state.srcBlend = command.value;
                state.dstBlend = command.value2;
                break;
            case StateCommand::kShadeModel: state.shadeModel = command.value; break;
            case StateCommand::kSeparateSpecular: state.separateSpecular = command.value != 0; break;
            case StateCommand::kOffset:
                state.offsetFactor = MakeFloat(command.number);
                state.offsetUnits = MakeFloat(command.number2);
                break;
            case StateCommand::kProgram:
            {
                Program* program = BuildProgram(*command.program);
                state.SetProgram(program);
                // Given to the target as well as to the state: the state of a Category is
                // destroyed as soon as its items are built, so it cannot be the one to keep the
                // program.
                m_Target.AddProgram(program);
                break;
            }
        }
    }

    // Runs on the scratch copy made for a Material block and sets one field for each command.
    static void ApplyMaterialCommand(ShaderState& state, const MaterialCommand& command)
    {
        switch (command.kind)
        {
            case MaterialCommand::kAmbient: state.ambient = MakeVector(command.color); break;
            case MaterialCommand::kDiffuse: state.diffuse = MakeVector(command.color); break;
            case MaterialCommand::kSpecular: state.specular = MakeVector(command.color); break;
            case MaterialCommand::kEmission: state.emission = MakeVector(command.color); break;
            case MaterialCommand::kShininess: state.shininess = MakeFloat(command.shininess); break;
        }
    }

    static void ApplyFogCommand(ShaderState& state, const FogCommand& command)
    {
        switch (command.kind)
        {
            case FogCommand::kColor: state.fogColor = MakeVector(command.color); break;
            case FogCommand::kMode:
                state.fogMode = command.mode;
                // With -1 the mode is taken from a separate value, as for Mode [_FogMode] in the
                // base state text; otherwise fogModeValue keeps its old content.
                if (command.mode == -1)
                    state.fogModeValue = MakeFloat(command.modeValue);
                break;
            case FogCommand::kDensity: state.fogDensity = MakeFloat(command.value); break;
            case FogCommand::kRange:
                // A range sets start and end together; neither can be changed alone.
                state.fogStart = MakeFloat(command.value);
                state.fogEnd = MakeFloat(command.value2);
                break;
        }
    }

    // Makes one sub-program for each body this renderer can use. When every body is skipped, the
    // result is a program without sub-programs, not null.
    Program* BuildProgram(const ProgramBlock& block)
    {
        auto* program = new ShaderProgram();
        for (const SubProgramBlock& body : block.subPrograms)
        {
            // A body without a label is kept whatever the renderer is.
            if (body.hasLabel && IsOtherRenderersProgram(body.label, m_Renderer))
                continue;
            auto* sub = new ShaderSubProgram();
            for (const ChannelBinding& binding : body.bindings)
                sub->BindChannel(ToUpperString(binding.source), binding.target);
            for (const ProgramLocal& local : body.locals)
                sub->AddVectorParam(local.index, MakeVector(local.value));
            for (const ProgramMatrix& matrix : body.matrices)
                sub->AddMatrixParam(matrix.index, PropertyID(matrix.property));
            // Texture units follow the order of the textures in the body: the first gets unit 0,
            // the second unit 1. The count starts again for the next body.
            int unit = 0;
            for (const ProgramTexture& texture : body.textures)
                sub->AddTextureParam(texture.property.c_str(), texture.dimension, unit++);
            sub->AddKeywords(body.keywords);
            sub->SetProgramText(body.text);
            // Added once its bindings, parameters, keywords and text are all set.
            program->AddSubProgram(sub);
        }
        return program;
    }

    // Values of declarations are evaluated at once, against the sheets of the shader so far.
    void EvaluateColor(const ColorValue& color, float out[4])
    {
        // One property supplies all four numbers. They are copied out, so the declaration does not
        // follow later changes of that property.
        if (color.IsReference())
        {
            const Vector4& value = m_Target.GetVectorProperty(PropertyID(color.property));
            for (int i = 0; i < 4; i++)
                out[i] = value.GetPtr()[i];
            return;
        }
        // Literal and named components can be mixed; each named one is looked up as a single
        // float.
        for (int i = 0; i < 4; i++)
            out[i] = color.components[i].IsReference() ? m_Target.GetFloatProperty(PropertyID(color.components[i].property))
                                                       : color.components[i].value;
    }

    // The options come first and the declared dimension last, so the latter wins over a dimension
    // option. The caller owns the result.
    TexEnv* BuildTexEnv(const PropertyDecl& decl)
    {
        auto* env = new TexEnv();
        for (const TextureOption& option : decl.textureOptions)
        {
            switch (option.kind)
            {
                case TextureOption::kDimension: env->SetDimension(option.value); break;
                case TextureOption::kTexGen: env->SetTexGen(option.value); break;
                case TextureOption::kMatrixBlock:
                {
                    // Steps write cells and are not multiplied: a translation sets the last
                    // column, a scale the diagonal. The order of the two kinds does not matter,
                    // and a later step of the same kind replaces the earlier. Scale (2,2,1) with
                    // translation (.5,0,0) takes x = .25 to 2 * .25 + .5 = 1.
                    Matrix4x4f matrix(Matrix4x4f::kIdentity);
                    for (const TextureOption::MatrixCommand& step : option.matrix)
                    {
                        if (step.translate)
                        {
                            matrix.Get(0, 3) = step.x;
                            matrix.Get(1, 3) = step.y;
                            matrix.Get(2, 3) = step.z;
                        }
                        else
                        {
                            matrix.Get(0, 0) = step.x;
                            matrix.Get(1, 1) = step.y;
                            matrix.Get(2, 2) = step.z;
                        }
                    }
                    env->SetMatrix(matrix);
                    break;
                }
                case TextureOption::kMatrixProperty: env->SetMatrixName(PropertyID(option.text)); break;
            }
        }
        env->SetDimension(decl.dimension);
        env->SetDeclaredDimension(decl.dimension);
        env->SetDefaultTextureName(decl.defaultTexture.c_str());
        return env;
    }

    // Serves both the ordinary and the static list; the caller chooses which one the entry goes
    // to.
    void AddDeclaration(PropertyInfos& list, const PropertyDecl& decl)
    {
        FastPropertyName name(decl.name.c_str());
        switch (decl.kind)
        {
            case kDeclColor:
            case kDeclVector:
            {
                float value[4];
                EvaluateColor(decl.vector, value);
                // Colors and vectors are evaluated alike and differ only in the kind of entry
                // recorded.
                if (decl.kind == kDeclColor)
                    AddColorPropertyInfo(list, name, decl.description, value);
                else
                    AddVectorPropertyInfo(list, name, decl.description, value);
                break;
            }
            case kDeclFloat: AddFloatPropertyInfo(list, name, decl.description, decl.value); break;
            case kDeclRange:
                AddRangePropertyInfo(list, name, decl.description, decl.value, decl.minimum, decl.maximum);
                break;
            case kDeclTexture:
            {
                std::unique_ptr<TexEnv> env(BuildTexEnv(decl));
                // release() passes the TexEnv on to the list, so it is not deleted at the end of
                // this block.
                AddTexturePropertyInfo(list, name, decl.description, env.release());
                break;
            }
            // An unknown kind adds no entry.
            default: break;
        }
    }

    void BuildProperties(const ShaderText& text)
    {
        PropertyInfos properties;
        PropertyInfos statics;
        for (const PropertyDecl& decl : text.properties)
            AddDeclaration(properties, decl);
        for (const PropertyDecl& decl : text.staticProperties)
            AddDeclaration(statics, decl);
        // The target receives both lists in one call, after all declarations have been evaluated.
        m_Target.SetProperties(properties, statics);
        // The lists are needed only during this function and are freed here, after SetProperties
        // has run.
        DeletePropertyInfos(properties);
        DeletePropertyInfos(statics);
    }

    // Not owned, and must outlive the builder.
    Shader& m_Target;
    int m_Renderer = 0;
    // Held by pointer, so a state reference from Top() stays valid when a nested Category makes
    // the vector grow.
    std::vector<std::unique_ptr<ShaderState>> m_States;
};
} // namespace

// Expects a fresh target: the build adds subshaders and programs and does not remove what is
// already there.
void ConstructShader(const ShaderText& text, Shader& target)
{
    Builder builder(target);
    builder.Build(text);
}
} // namespace Lumacraft
