#pragma once
// The block of render state a Shader, Category, SubShader or Pass sets: depth, alpha test,
// culling, blending, colour mask, fixed-function lighting and material, fog, polygon offset,
// constant colours, GPU programs, tags, name and level of detail. Each nested block starts as a
// copy of the one around it; the outermost is the process-wide base state. Applying sends every
// value to the device, whose state cache drops what would change nothing.
// Main thread only.
#include <map>
#include <string>

#include "Runtime/GfxDevice/ChannelAssigns.h"
#include "Runtime/Shaders/PropertySheet.h"

namespace Lumacraft
{

// A literal float, or the id of a float property evaluated at apply time.
struct FloatValue
{
    float value = 0.0f;
    int propertyID = -1;
    bool isProperty = false;

    FloatValue() = default;
    explicit FloatValue(float literal) : value(literal) {}
    void SetLiteral(float literal)
    {
        value = literal;
        propertyID = -1;
        isProperty = false;
    }
    void SetProperty(int id)
    {
        propertyID = id;
        isProperty = true;
    }
    void SetProperty(const char* name) { SetProperty(FastPropertyName(name).index); }
    // 0 for a reference while no shader is current or no sheet has the property.
    float Evaluate() const;
    friend bool operator==(const FloatValue& a, const FloatValue& b) { return a.Evaluate() == b.Evaluate(); }
    friend bool operator!=(const FloatValue& a, const FloatValue& b) { return !(a == b); }
};

// Four FloatValues, or (property id set) a whole vector property.
struct VectorValue
{
    FloatValue components[4];
    int propertyID = -1;

    VectorValue() = default;
    VectorValue(float x, float y, float z, float w)
    {
        components[0].SetLiteral(x);
        components[1].SetLiteral(y);
        components[2].SetLiteral(z);
        components[3].SetLiteral(w);
    }
    void SetPropertyName(const char* name) { propertyID = FastPropertyName(name).index; }
    void Evaluate(float out[4]) const;
};
// Evaluates into one process-wide result, valid until the next call.
const float* EvaluateVectorValue(const VectorValue& value);

// What the render state needs of a GPU program; the program classes implement it.
class SubProgram
{
public:
    virtual ~SubProgram() = default;
    // Device program kind (-1 none, 0 ARB vertex, 1 text fragment shader, 2 ARB fragment, 3 GLSL)
    // and id.
    virtual int GetDeviceKind() const = 0;
    virtual int GetDeviceID() const = 0;
    // Uploads parameters; fragment programs bind their texture parameters and raise the first
    // free texture unit past them.
    virtual void Apply() = 0;
};

class Program
{
public:
    virtual ~Program() = default;
    virtual bool IsSupported() const = 0;
    // Stage bits: 1 vertex, 2 fragment (a both-stage program has both), as GPU program stages.
    virtual int GetSupportedStages() const = 0;
    // The sub-program for the enabled keywords, null when none runs (stage 1 vertex, 2 fragment).
    virtual SubProgram* SelectSubProgram(int stage) = 0;
    virtual int GetShadowFlags() const = 0;
    // The vertex inputs the program reads (and its shadow flags, computed on the way).
    virtual void MergeChannelsInto(ChannelAssigns& /*channels*/) {}
    // Default texture-coordinate bindings for a program without a vertex stage.
    virtual void SetupFragmentTextureChannels(ChannelAssigns& /*channels*/) {}
    // Whether some sub-program reads the fixed-function lights' state.
    virtual bool ReadsFixedFunctionLights() const { return true; }
};

// Groups of the state that Apply sends only while their bit is set (the shadow-map pass
// keeps the colour mask to itself).
enum ApplyMaskBits
{
    kApplyFog = 1 << 1,
    kApplyColorMask = 1 << 2,
};

// Tag keys compare without regard to ASCII case.
struct TagKeyLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};
typedef std::map<std::string, std::string, TagKeyLess> TagMap;

class ShaderState
{
public:
    ShaderState();
    // Copies everything but the name.
    ShaderState(const ShaderState& other);
    ShaderState& operator=(const ShaderState&) = delete;
    virtual ~ShaderState() = default;

    virtual bool Apply();
    virtual TagMap& GetTags() { return m_Tags; }
    virtual const TagMap& GetTags() const { return m_Tags; }
    virtual int GetShadowFlags() const;

    // Every member back to its default but the name, the unsupported flag, the fog mode value
    // and the tags.
    void SetDefaults();
    void SetName(const std::string& name);
    const std::string& GetName() const { return m_Name; }
    // Keys already present keep their values.
    void AddTags(const TagMap& tags);
    void SetProgram(Program* program);
    // Mask of stage bits, as GetSupportedStages.
    bool HasPrograms(int mask) const;
    bool IsSupported() const;
    void CopyFogFrom(const ShaderState& other);
    void CopyMaterialFrom(const ShaderState& other);

    int zTest;
    int alphaTest;
    FloatValue alphaReference;
    FloatValue shininess;
    int cull;
    int zWrite;
    bool lighting;
    bool alphaToMask;
    int srcBlend;
    int dstBlend;
    int colorMask;
    VectorValue color;
    VectorValue blendColor;
    VectorValue diffuse;
    VectorValue ambient;
    VectorValue specular;
    VectorValue emission;
    int shadeModel;
    bool separateSpecular;
    FloatValue fogStart;
    FloatValue fogEnd;
    FloatValue fogDensity;
    FloatValue fogModeValue;
    VectorValue fogColor;
    int fogMode; // -1: from fogModeValue
    FloatValue offsetFactor;
    FloatValue offsetUnits;
    bool unsupported;
    int lod;
    int colorMaterial;
    Program* vertexProgram;
    Program* fragmentProgram;
    // Vertex inputs of the block: BindChannels commands and the programs' own bindings.
    ChannelAssigns channels;

protected:
    std::string m_Name;
    TagMap m_Tags;
};

// The base state every parse starts from: null until InitLumacraft. Null installs a default
// state; a state installs a copy of it.
void SetBaseState(const ShaderState* state);
ShaderState* GetBaseState();

int GetStateApplyMask();
void EnableStateApply(int bits);
void DisableStateApply(int bits);

typedef void (*EndOfPassCallback)();
// Replaces a pending callback without running it.
void SetEndOfPassCallback(EndOfPassCallback callback);
// Whether the last pass left something to undo after its draw.
bool IsEndOfPassPending();
// Runs and clears the pending callback.
void FinishPreviousPass();

// Texture units below this one belong to the GPU programs' own texture parameters.
int GetFirstFreeTextureUnit();
void SetFirstFreeTextureUnit(int unit);

void ClearBuffers(bool clearColor, bool clearDepth, const float color[4], float depth);

// Creates global sheet 0 and the base state, once per process.
void InitLumacraft();
// Deletes global sheet 0, empties both slots, releases the base state and the name table.
void CleanupLumacraft();
} // namespace Lumacraft
