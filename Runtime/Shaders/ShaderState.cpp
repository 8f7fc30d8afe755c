/*
 * Holds a block of render state and sends it to the device. Values are literals or property
 * references, and a reference is looked up when it is evaluated, not when it is set, so one state
 * can give different results as properties change. Apply selects and uploads the GPU programs
 * first, then sends the fixed-function values, with fog and colour mask subject to a process-wide
 * mask. InitLumacraft creates the base state and global sheet 0 that the rest relies on, and
 * CleanupLumacraft releases them so that it can run again.
 */
#include "Runtime/Shaders/ShaderState.h"

#include <cctype>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace Lumacraft
{
namespace
{
ShaderState* gBaseState = nullptr;
// All bits start set, so fog and colour mask are sent until DisableStateApply clears their bits.
int gApplyMask = ~0;
EndOfPassCallback gEndOfPass = nullptr;
int gFirstFreeTextureUnit = 0;
bool gLumacraftInitialized = false;
float gSharedVector[4];
} // namespace

float FloatValue::Evaluate() const
{
    if (!isProperty)
        return value;
    return HasCurrentShader() ? LookupFloat(propertyID) : 0.0f;
}

// A whole-vector property wins over the four components, which are then not read. Without a
// current shader it gives four zeros, alpha included.
void VectorValue::Evaluate(float out[4]) const
{
    if (propertyID != -1)
    {
        if (!HasCurrentShader())
        {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        memcpy(out, LookupVector(propertyID).GetPtr(), sizeof(float) * 4);
        return;
    }
    for (int i = 0; i < 4; i++)
        out[i] = components[i].Evaluate();
}

const float* EvaluateVectorValue(const VectorValue& value)
{
    // Two results cannot be held at once: a second call overwrites the array the first one
    // returned.
    value.Evaluate(gSharedVector);
    return gSharedVector;
}

bool TagKeyLess::operator()(const std::string& a, const std::string& b) const
{
    // Compares the common length first; if that is equal, the shorter key sorts first. "Queue" and
    // "QUEUE" are the same key, while "Queue" comes before "QueueX".
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++)
    {
        // The cast matters because tolower is undefined for negative values other than EOF, which
        // a plain char above 127 may become.
        const int ca = tolower(static_cast<unsigned char>(a[i]));
        const int cb = tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

// SetDefaults leaves the unsupported flag alone, so it has to be initialised here.
ShaderState::ShaderState() : unsupported(false), vertexProgram(nullptr), fragmentProgram(nullptr)
{
    SetDefaults();
}

// A new member must be added to this list by hand, or nested blocks would not inherit it. Program
// pointers are copied as they are, so both states refer to the same programs, and neither deletes
// them.
ShaderState::ShaderState(const ShaderState& other)
    : zTest(other.zTest), alphaTest(other.alphaTest), alphaReference(other.alphaReference),
      shininess(other.shininess), cull(other.cull), zWrite(other.zWrite), lighting(other.lighting),
      alphaToMask(other.alphaToMask), srcBlend(other.srcBlend), dstBlend(other.dstBlend),
      colorMask(other.colorMask), color(other.color), blendColor(other.blendColor), diffuse(other.diffuse),
      ambient(other.ambient), specular(other.specular), emission(other.emission), shadeModel(other.shadeModel),
      separateSpecular(other.separateSpecular), fogStart(other.fogStart), fogEnd(other.fogEnd),
      fogDensity(other.fogDensity), fogModeValue(other.fogModeValue), fogColor(other.fogColor),
      fogMode(other.fogMode), offsetFactor(other.offsetFactor), offsetUnits(other.offsetUnits),
      unsupported(other.unsupported), lod(other.lod), colorMaterial(other.colorMaterial),
      vertexProgram(other.vertexProgram), fragmentProgram(other.fragmentProgram), channels(other.channels),
      m_Tags(other.m_Tags)
{
}

void ShaderState::SetDefaults()
{
    zTest = kFuncLEqual;
    alphaTest = kFuncDisabled;
    alphaReference.SetLiteral(0.0f);
    shininess.SetLiteral(0.0f);
    cull = kCullBack;
    zWrite = kDepthWriteVariable;
    lighting = false;
    alphaToMask = false;
    srcBlend = kBlendOne;
    dstBlend = kBlendZero;
    colorMask = 15;
    // Assigning a fresh VectorValue also resets its property id to -1, so an earlier property
    // reference does not survive.
    color = VectorValue(0, 0, 0, 1);
    blendColor = VectorValue(0, 0, 0, 1);
    diffuse = VectorValue(0, 0, 0, 1);
    ambient = VectorValue(0, 0, 0, 1);
    specular = VectorValue(0, 0, 0, 1);
    emission = VectorValue(0, 0, 0, 1);
    shadeModel = 0;
    separateSpecular = false;
    fogStart.SetLiteral(0.0f);
    fogEnd.SetLiteral(1.0f);
    fogDensity.SetLiteral(1.0f);
    fogColor = VectorValue(0, 0, 0, 0);
    // Mode 0 turns fog off without reading fogModeValue, which is why that value can stay as it
    // was.
    fogMode = 0;
    offsetFactor.SetLiteral(0.0f);
    offsetUnits.SetLiteral(0.0f);
    lod = 0;
    colorMaterial = 0;
    vertexProgram = nullptr;
    fragmentProgram = nullptr;
    channels.Clear();
}

void ShaderState::SetName(const std::string& name)
{
    m_Name = name;
    // Only a to z change, independent of the locale; other bytes stay as they are.
    for (char& c : m_Name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void ShaderState::AddTags(const TagMap& tags)
{
    for (const auto& tag : tags)
        m_Tags.insert(tag);
}

void ShaderState::SetProgram(Program* program)
{
    if (program == nullptr)
        return;
    // The flag is only ever raised here: a later supported program does not clear it, and copies
    // of this state inherit it.
    if (!program->IsSupported())
        unsupported = true;
    // A stage the program lacks keeps its present program. With stages 2, for example, only the
    // fragment slot changes and an inherited vertex program stays; with 3, both slots point to the
    // same program. With 0 the slots and channels are untouched, though the flag above may have
    // been set.
    const int stages = program->GetSupportedStages();
    if (stages & 1)
        vertexProgram = program;
    if (stages & 2)
        fragmentProgram = program;
    if (stages != 0)
        program->MergeChannelsInto(channels);
}

bool ShaderState::HasPrograms(int mask) const
{
    // Every requested stage must be filled: mask 3 needs both programs, mask 0 is true for any
    // state.
    if ((mask & 1) && vertexProgram == nullptr)
        return false;
    if ((mask & 2) && fragmentProgram == nullptr)
        return false;
    return true;
}

bool ShaderState::IsSupported() const
{
    if (unsupported)
        return false;
    if (vertexProgram != nullptr && !vertexProgram->IsSupported())
        return false;
    if (fragmentProgram != nullptr && !fragmentProgram->IsSupported())
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Relies on the constant-colour factors having consecutive values in the blend enumeration.
    auto isConstantFactor = [](int f) { return f >= kBlendConstantColor && f <= kBlendOneMinusConstantAlpha; };
    if ((isConstantFactor(srcBlend) || isConstantFactor(dstBlend)) && !caps.hasBlendColor)
        return false;
    const bool squareSource = srcBlend == kBlendDstColor || srcBlend == kBlendSrcColor;
    const bool squareDestination = dstBlend == kBlendOneMinusDstColor || dstBlend == kBlendOneMinusSrcColor;
    if ((squareSource || squareDestination) && !caps.hasBlendSquare)
        return false;
    return true;
}

int ShaderState::GetShadowFlags() const
{
    int flags = 0;
    // Flags are combined with OR, so a program sitting in both slots does no harm by being asked
    // twice.
    if (vertexProgram != nullptr)
        flags |= vertexProgram->GetShadowFlags();
    if (fragmentProgram != nullptr)
        flags |= fragmentProgram->GetShadowFlags();
    return flags;
}

void ShaderState::CopyFogFrom(const ShaderState& other)
{
    fogColor = other.fogColor;
    fogMode = other.fogMode;
    fogModeValue = other.fogModeValue;
    fogStart = other.fogStart;
    fogEnd = other.fogEnd;
    fogDensity = other.fogDensity;
}

void ShaderState::CopyMaterialFrom(const ShaderState& other)
{
    ambient = other.ambient;
    diffuse = other.diffuse;
    specular = other.specular;
    emission = other.emission;
    shininess = other.shininess;
}

bool ShaderState::Apply()
{
    GfxDevice& device = *GetGfxDevice();
    const int mask = gApplyMask;

    // Selection follows the keywords enabled at this moment, so the same state can run different
    // sub-programs from one call to the next. A null choice is sent as kind -1 and id 0, which
    // replaces the program of the previous pass.
    SubProgram* vertex = vertexProgram != nullptr ? vertexProgram->SelectSubProgram(1) : nullptr;
    SubProgram* fragment = fragmentProgram != nullptr ? fragmentProgram->SelectSubProgram(2) : nullptr;
    device.SetGpuPrograms(vertex ? vertex->GetDeviceKind() : -1, vertex ? vertex->GetDeviceID() : 0,
                          fragment ? fragment->GetDeviceKind() : -1, fragment ? fragment->GetDeviceID() : 0);
    if (vertex != nullptr)
        vertex->Apply();
    // A program of both stages sits in both slots: one upload.
    if (fragment != nullptr && fragment != vertex)
        fragment->Apply();

    if (mask & kApplyFog)
    {
        int mode = fogMode;
        bool off = mode == 0;
        // The mode comes from a property and is cut to an integer: 2.7 gives mode 2. Values
        // outside 1 to 3 turn fog off; the unsigned cast makes a negative mode a large number, so
        // one comparison catches both ends.
        if (mode == -1)
        {
            mode = static_cast<int>(fogModeValue.Evaluate());
            off = mode == 0 || static_cast<unsigned>(mode) > 3u;
        }
        if (off)
            device.DisableFog();
        else
        {
            float colorValue[4];
            fogColor.Evaluate(colorValue);
            device.SetFog(mode, fogStart.Evaluate(), fogEnd.Evaluate(), fogDensity.Evaluate(), colorValue);
        }
    }

    device.SetDepthState(zTest, zWrite);
    device.SetPolygonOffset(offsetFactor.Evaluate(), offsetUnits.Evaluate());
    if (mask & kApplyColorMask)
        device.SetColorMask(colorMask);
    device.SetAlphaTest(alphaTest, alphaReference.Evaluate(), alphaToMask);
    device.SetCullMode(cull);
    device.SetBlendFunc(srcBlend, dstBlend);
    device.SetLighting(lighting, separateSpecular);
    device.SetColorMaterial(colorMaterial);
    // Decided by the vertexProgram slot, not by the selected sub-program, so the material is also
    // sent when no vertex sub-program was chosen. With neither lighting nor a vertex program the
    // five values are not evaluated, and the device keeps its last material.
    if (lighting || vertexProgram != nullptr)
    {
        float a[4], d[4], s[4], e[4];
        ambient.Evaluate(a);
        diffuse.Evaluate(d);
        specular.Evaluate(s);
        emission.Evaluate(e);
        device.SetMaterial(a, d, s, e, shininess.Evaluate());
    }
    float value[4];
    color.Evaluate(value);
    device.SetColor(value);
    blendColor.Evaluate(value);
    device.SetBlendColor(value);
    return true;
}

// ---- Process-wide ----

void SetBaseState(const ShaderState* state)
{
    // The copy is made before the old state is deleted, so passing the current base state itself
    // works. Pointers obtained earlier from GetBaseState are invalid afterwards.
    ShaderState* replacement = state != nullptr ? new ShaderState(*state) : new ShaderState();
    delete gBaseState;
    gBaseState = replacement;
}

ShaderState* GetBaseState()
{
    return gBaseState;
}

int GetStateApplyMask()
{
    return gApplyMask;
}

void EnableStateApply(int bits)
{
    gApplyMask |= bits;
}

void DisableStateApply(int bits)
{
    gApplyMask &= ~bits;
}

void SetEndOfPassCallback(EndOfPassCallback callback)
{
    gEndOfPass = callback;
}

bool IsEndOfPassPending()
{
    return gEndOfPass != nullptr;
}

void FinishPreviousPass()
{
    // Cleared before the call, so a callback that installs a new one does not have it wiped, and
    // IsEndOfPassPending is already false while it runs.
    EndOfPassCallback callback = gEndOfPass;
    gEndOfPass = nullptr;
    if (callback != nullptr)
        callback();
}

int GetFirstFreeTextureUnit()
{
    return gFirstFreeTextureUnit;
}

void SetFirstFreeTextureUnit(int unit)
{
    gFirstFreeTextureUnit = unit;
}

void ClearBuffers(bool clearColor, bool clearDepth, const float color[4], float depth)
{
    // The drawn clear for drivers that need it waits for shaders parsed from text.
    GetGfxDevice()->Clear(clearColor, clearDepth, color, depth);
}

void InitLumacraft()
{
    if (gLumacraftInitialized)
        return;
    gLumacraftInitialized = true;
    // Comes before the sheet below is filled, since its entries are addressed by built-in index
    // and by name.
    InternBuiltinPropertyNames();
    SetBaseState(nullptr);

    PropertySheet* sheet = new PropertySheet();
    const int vectors[] = {kBuiltinSceneAmbient, kBuiltinMultiModelAmbient, kBuiltinPPLAmbient, kBuiltinModelAmbient,
                           kBuiltinMultiAmbient, kBuiltinAddFog,           kBuiltinMultiplyFog};
    for (int index : vectors)
        sheet->CreateBuiltinVector(index);
    sheet->CreateBuiltinMatrix(kBuiltinMatrixObject2World);
    sheet->CreateBuiltinMatrix(kBuiltinMatrixWorld2Object);
    sheet->CreateBuiltinVector(kBuiltinObjectSpaceCameraPos);

    sheet->SetVectorComponents(FastPropertyName("_RGBAEncodeDot"), 1.0f, 255.0f, 65025.0f, 160581376.0f);
    // Each component is the reciprocal of the one in the encode vector, for example 1 / 255 =
    // 0.003921569, so the two must change together.
    sheet->SetVectorComponents(FastPropertyName("_RGBADecodeDot"), 1.0f, 0.003921569f, 0.0000153787f, 6.2273724e-9f);
    // Normally half of 1 / 255, which is 0.00196; with the quirk it is negative, -0.55 / 255.
    const float bias = GetGraphicsCaps().atiFragmentLimitQuirk ? -0.0021568628f : 0.0019607844f;
    sheet->SetVectorComponents(FastPropertyName("_RGBAEncodeBias"), bias, bias, bias, bias);
    SetGlobalPropertySheet(0, sheet);
}

void CleanupLumacraft()
{
    // Slot 0 holds the sheet made by InitLumacraft, so it is deleted here; slot 1 is only emptied,
    // and its sheet is not freed. The slot is nulled straight after the delete so that it does not
    // keep a dangling pointer.
    delete GetGlobalPropertySheet(0);
    SetGlobalPropertySheet(0, nullptr);
    SetGlobalPropertySheet(1, nullptr);
    ClearCurrentShader();
    delete gBaseState;
    gBaseState = nullptr;
    ForgetDerivedPropertyNames();
    CleanupFastPropertyNames();
    CleanupShaderKeywords();
    // Lets InitLumacraft build everything anew instead of returning early.
    gLumacraftInitialized = false;
}
} // namespace Lumacraft
