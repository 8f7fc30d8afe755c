#pragma once
// GPU programs on the GL side: ARB assembly vertex and fragment programs (and ATI text
// fragment shaders, which load through the same entry points) and GLSL program objects.
// A program compiles when it is made; one that cannot run here is marked not supported so
// the shader code falls back to another sub-shader. Applying a program sends its parameters
// to the bound program and binds its textures. Binding itself goes through the device's
// program slots (GfxDevice::SetGpuPrograms), which cache kind and name per slot.
//
// The shader system sits above this library: what a parameter's value is and what a matrix or
// texture property holds it answers when a program is applied (GpuProgramParameterSource), what
// the names in a program's text mean when the program is made (GpuProgramNaming).
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// What a program reads: built by the shader code for assembly programs, filled from the
// active uniforms for GLSL ones.
struct GpuProgramParameters
{
    struct VectorParam
    {
        int index;            // ARB parameter index or GLSL uniform location
        int componentCount;   // 1..4 (GLSL); ARB programs always send four
        int property;         // shader property the value comes from, -1 when none
        int value;            // the shader system's own value of the parameter, -1 when none
    };
    struct MatrixParam
    {
        int index;            // first of four ARB parameters, or the GLSL uniform location
        int property;         // matrix property
    };
    struct TextureParam
    {
        int property;         // texture property
        int dimension;        // TextureDimension
        int location;         // GLSL sampler uniform, -1 for assembly programs
    };

    std::vector<VectorParam> vectorParams;
    std::vector<MatrixParam> matrixParams;
    std::vector<TextureParam> textureParams;

    void AddVectorParam(int index, int componentCount, int property, int value = -1)
    {
        vectorParams.push_back({index, componentCount, property, value});
    }
    void AddMatrixParam(int index, int property) { matrixParams.push_back({index, property}); }
    void AddTextureParam(int property, int dimension, int location)
    {
        textureParams.push_back({property, dimension, location});
    }
};

// A vertex input a GLSL program reads: shader channel (0..5) to binding target (1 vertex,
// 2 colour, 3 normal, 4 unspecified texture coordinate, 5..12 texture sets, 13..28 generic
// attributes). The shader code binds these into its channel record.
struct GpuChannelBinding
{
    int source;
    int target;
};

// What an applied program asks of the shader system: the values its parameters receive now.
class GpuProgramParameterSource
{
public:
    // The four floats a vector parameter receives.
    virtual void EvaluateVector(const GpuProgramParameters::VectorParam& param, float out[4]) const = 0;
    // A matrix property, column-major.
    virtual void GetMatrix(int property, float out[16]) const = 0;
    // Binds a texture property's texture environment to a texture unit.
    virtual void ApplyTexture(int property, int unit) const = 0;

protected:
    ~GpuProgramParameterSource() = default;
};

// What making a program asks of the shader system: what the names in its text mean, and where
// its errors go.
class GpuProgramNaming
{
public:
    // Interned ID of a shader property name.
    virtual int PropertyID(const char* name) const = 0;
    // Shader channel index of a channel name (case-insensitive), -1 when none.
    virtual int ChannelFromName(const char* name) const = 0;
    // A shader-language error (the shader code's error list).
    virtual void AddShaderError(const char* message, int line) const = 0;

protected:
    ~GpuProgramNaming() = default;
};

class GpuProgram
{
public:
    GpuProgram() = default;
    virtual ~GpuProgram() = default;
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    // Sends the parameters to this program, which must be the bound one, and binds its
    // textures to units 0, 1, ...
    virtual void ApplyGpuProgram(const GpuProgramParameters& params, const GpuProgramParameterSource& source) = 0;

    int GetKind() const { return m_Kind; }
    // ARB program name or GLSL program object; 0 when none.
    int GetGLName() const { return m_GLName; }
    bool IsNotSupported() const { return m_NotSupported; }

protected:
    int m_Kind = kGpuProgramNone;
    int m_GLName = 0;
    bool m_NotSupported = false;
};

class ArbGpuProgram : public GpuProgram
{
public:
    // kind 0 (ARB vertex), 1 (ATI text fragment) or 2 (ARB fragment); slot is the device
    // program slot the compile binds through. A failed compile leaves kind -2 and no name.
    ArbGpuProgram(const std::string& text, int slot, int kind, const GpuProgramNaming& naming);
    ~ArbGpuProgram() override;
    void ApplyGpuProgram(const GpuProgramParameters& params, const GpuProgramParameterSource& source) override;
};

class GlslGpuProgram : public GpuProgram
{
public:
    // text follows the program's "!!GLSL" header; the uniforms become parameters and the
    // vertex attributes channel bindings.
    GlslGpuProgram(const std::string& text, const GpuProgramNaming& naming, GpuProgramParameters& params,
                   std::vector<GpuChannelBinding>& channels);
    ~GlslGpuProgram() override;
    void ApplyGpuProgram(const GpuProgramParameters& params, const GpuProgramParameterSource& source) override;

    unsigned int GetVertexShader() const { return m_VertexShader; }
    unsigned int GetFragmentShader() const { return m_FragmentShader; }

private:
    // A program object keeps its uniforms' values while other programs are bound: a value equal
    // to the one last sent to a location need not be sent again.
    struct UploadedUniform
    {
        bool known = false;
        float value[16];
    };
    // False when the location already holds the value; otherwise records it.
    bool NeedsUpload(int location, const float* value, int count);

    unsigned int m_VertexShader = 0;
    unsigned int m_FragmentShader = 0;
    std::vector<UploadedUniform> m_Uploaded; // by uniform location
};

// Texture units the last applied program used (the first free unit after it).
int GetGpuProgramTextureUnitCount();

// ARB fragment-program parameters on ATI drivers go through environment parameters, which
// are cached; the cache is forgotten with the device state.
void InvalidateArbEnvParameterCache();

// The text as the driver gets it: precision hints stripped on drivers that need it, local
// parameters turned into environment parameters for ATI fragment programs.
std::string PrepareArbProgramText(const std::string& text, int kind, bool stripPrecisionHints, bool atiWorkaround);

// Logs every error line of a GLSL info log as "GLSL <line> at line <n>". Both the marker
// form ("ERROR: 0:12: ...") and Mesa's form ("0:12(5): error: ...") are understood; the
// result is how many lines were logged. Whether compiling failed is never decided from this.
int LogGLSLErrors(const std::string& log);
