/*
 * Drives OpenGL through the gGL function table and keeps, in GfxDeviceState, a record of what GL
 * was last given, so that a request matching the record can return without a GL call. The record
 * is only right while state changes go through these setters; after anything else has touched GL,
 * InvalidateState or InvalidateGpuProgramSlot must mark it unknown. Unknown fields mostly hold
 * values no ordinary request equals, such as -1 or NaN, which makes the next request reach GL. The
 * end of the code owns the one global device: creating it needs a current context, then loaded
 * functions, then filled caps, in that order. Fetching the device through GetGfxDevice first sends
 * the draws the calling thread has held back.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <cstring>
#include <limits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GLContext.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GpuProgramsGL.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Owned here: DestroyGfxDevice and SetGfxDevice delete it. Null before initialization and again
// after destruction.
GfxDevice* gDevice = nullptr;

// Indexed by the kFunc values, so the order of the entries must follow that enum.
// GLCompareFunction never reads entry 0, because it answers GL_ALWAYS for that index itself.
const GLenum kCompareFunctions[kFuncCount] = {GL_ALWAYS, GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                              GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Holds the fixed factors only; its size is kBlendVariableSource, so the variable indices lie
// outside it and BlendFactor has to handle them before indexing. The order must match the blend
// enum.
const GLenum kBlendFactors[kBlendVariableSource] = {
    GL_ZERO,           GL_ONE,                 GL_DST_COLOR,           GL_SRC_COLOR,      GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA,      GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,           GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_COLOR,  GL_ONE_MINUS_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA};

// Out-of-range indices, including 0 and negatives, give GL_ALWAYS, so a bad value lets fragments
// pass rather than reading outside the table. Index 2 gives GL_LESS.
GLenum GLCompareFunction(int index)
{
    return index > 0 && index < kFuncCount ? kCompareFunctions[index] : GL_ALWAYS;
}

// Gives the GL target that is enabled and bound for the assembly-style program kinds. The 0 for
// other kinds is relied on by BindGpuProgram: GLSL has no such target and is switched with
// glUseProgramObjectARB instead.
GLenum ProgramTarget(int kind)
{
    switch (kind)
    {
        case kGpuProgramArbVertex: return GL_VERTEX_PROGRAM_ARB;
        case kGpuProgramAtiFragment: return GL_TEXT_FRAGMENT_SHADER_ATI;
        case kGpuProgramArbFragment: return GL_FRAGMENT_PROGRAM_ARB;
        default: return 0;
    }
}

const char* GLErrorName(GLenum error)
{
    switch (error)
    {
        case GL_INVALID_ENUM: return "invalid enumerant";
        case GL_INVALID_VALUE: return "invalid value";
        case GL_INVALID_OPERATION: return "invalid operation";
        case GL_STACK_OVERFLOW: return "stack overflow";
        case GL_STACK_UNDERFLOW: return "stack underflow";
        case GL_OUT_OF_MEMORY: return "out of memory";
        case GL_INVALID_FRAMEBUFFER_OPERATION_EXT: return "invalid framebuffer operation";
        default: return "unknown error";
    }
}

// Forgets what the unit was last given: its texture, combiners, constant colour, texture
// coordinate generation and bias (the next request for each reaches GL).
void ForgetTextureUnitState(TextureUnitState& unit)
{
    unit.texture = kInvalidTextureID;
    // -1 means the enabled target is unknown, which differs from kTexDimNone, where the unit is
    // known to be off. SetTexture and DisableTextureUnit switch off the possible targets one by
    // one when they see -1.
    unit.dimension = -1;
    unit.combColor = -1;
    unit.combAlpha = -1;
    for (float& c : unit.envColor)
        c = -1.0f;
    unit.texGen = -1;
    unit.lodBias = 1000000.0f;
}
} // namespace

// ---- Statistics ----

void GfxDeviceStats::Reset()
{
    memset(counters, 0, sizeof(counters));
}

// Counts primitives as triangles: 7 vertices as a triangle list give 2, 5 as a strip give 3, and 8
// as quads give 4, two for each quad. Lines add to the draw call and vertex counts but add no
// primitives.
void GfxDeviceStats::AddDrawCall(GfxPrimitiveType primitive, int vertexCount)
{
    int primitives = 0;
    switch (primitive)
    {
        case kPrimitiveTriangles: primitives = vertexCount / 3; break;
        case kPrimitiveTriangleStrip: primitives = vertexCount > 2 ? vertexCount - 2 : 0; break;
        case kPrimitiveQuads: primitives = vertexCount / 2; break;
        case kPrimitiveLines: break;
    }
    counters[kDrawCalls]++;
    counters[kPrimitives] += primitives;
    counters[kVertices] += vertexCount;
}

// ---- State record ----

unsigned int GfxDeviceState::FrontFace() const
{
    const bool odd = oddNegativeScale != revertBackfacing;
    return odd != invertProjection ? GL_CCW : GL_CW;
}

// Marks the record unknown and puts a few GL states into a known setting. The three winding flags
// are kept, not reset, since they describe what is being drawn; glFrontFace is sent again from
// them below. Needs gGL loaded and the caps filled in.
void GfxDeviceState::Invalidate()
{
    depthFunc = -1;
    depthWrite = -1;
    blending = -1;
    srcBlend = -1;
    dstBlend = -1;
    alphaFunc = -1;
    alphaValue = -1.0f;
    alphaToMask = -1;
    culling = -1;
    normalization = -1;
    scissor = -1;
    // Spoiling the width alone is enough: ChangeRect compares all four numbers, so any real
    // rectangle, whose width is not negative, counts as different.
    scissorRect[2] = -1;
    viewport[2] = -1;
    for (float& c : clearColor)
        c = -1.0f;
    // NaN compares unequal to every depth, so the next depth clear always sends its value. A plain
    // number here could match a requested depth and suppress the call.
    clearDepth = std::numeric_limits<float>::quiet_NaN();
    projectionKnown = false;
    lighting = -1;
    for (int i = 0; i < 4; i++)
    {
        matDiffuse[i] = matAmbient[i] = matSpecular[i] = matEmissive[i] = -1.0f;
        ambient[i] = -1.0f;
        fogColor[i] = -1.0f;
        blendColor[i] = -1.0f;
    }
    matShininess = -1.0f;
    colorMaterial = -1;
    // Fog mode and density get real values instead of unknown markers, because the GL calls
    // further down switch fog off and set the density to 0 to match.
    fogMode = 0;
    fogStart = -1.0f;
    fogEnd = -1.0f;
    fogDensity = 0.0f;
    offsetFactor = -1000.0f;
    offsetUnits = -1000.0f;
    for (int i = 0; i < 3; i++)
    {
        // Stays unknown although the program targets are disabled below, so the next
        // BindGpuProgram for the slot is not taken as redundant.
        programKind[i] = -1;
        programName[i] = -1;
    }
    separateSpecular = -1;
    colorWriteMask = -1;
    colorKnown = false;
    activeTextureUnit = -1;
    for (TextureUnitState& unit : textures)
    {
        ForgetTextureUnitState(unit);
        unit.matrixKnown = false;
    }
    for (LightState& light : lights)
    {
        light.enabled = -1;
        light.attenQuad = -1.0f;
        light.spotAngle = -1000.0f;
    }

    InvalidateArbEnvParameterCache();

    // Program targets may only be touched where the driver has them; disabling a target it does
    // not know would raise a GL error.
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.hasGLSL)
        gGL.glUseProgramObjectARB(0);
    if (caps.hasVertexPrograms)
        gGL.glDisable(GL_VERTEX_PROGRAM_ARB);
    if (caps.hasTextFragmentShaders)
        gGL.glDisable(GL_TEXT_FRAGMENT_SHADER_ATI);
    if (caps.hasFragmentPrograms)
        gGL.glDisable(GL_FRAGMENT_PROGRAM_ARB);

    gGL.glHint(GL_FOG_HINT, GL_NICEST);
    gGL.glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
    gGL.glFogf(GL_FOG_DENSITY, 0.0f);
    gGL.glDisable(GL_FOG);

    gGL.glFrontFace(FrontFace());

    ::UnbindVertexBuffers();
    InvalidateVertexArrays();
}

// ---- Device ----

GfxDevice::GfxDevice() : m_State(new GfxDeviceState())
{
    m_VariableBlendSource = GL_ONE;
    m_VariableBlendDestination = GL_ZERO;
    m_State->oddNegativeScale = false;
    m_State->revertBackfacing = false;
    m_State->invertProjection = false;
    m_State->Invalidate();
    m_Stats.Reset();
}

GfxDevice::~GfxDevice() = default;

// The caller gets a raw pointer and hands it back through DeleteVBO. Without buffer object support
// a NullVBO takes the place of the ARBVBO, so callers need not check the caps.
VBO* GfxDevice::CreateVBO()
{
    if (GetGraphicsCaps().hasVBO)
        return new ARBVBO(*this);
    return new NullVBO(*this);
}

void GfxDevice::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

// Built on the first call and kept by the device, so callers must not delete the result.
DynamicVBO& GfxDevice::GetDynamicVBO()
{
    if (!m_DynamicVBO)
        m_DynamicVBO.reset(new DynamicNullVBO(*this));
    return *m_DynamicVBO;
}

void GfxDevice::InvalidateState()
{
    m_State->Invalidate();
    // GL may hold anything now; a view set for the next object is still to be loaded.
    if (m_ModelView == kModelViewIsView)
        m_ModelView = kModelViewPending;
    else if (m_ModelView == kModelViewLoaded)
        m_ModelView = kModelViewOther;
}

// Does nothing when no GL context is current.
void GfxDevice::PresentFrame()
{
    if (GLContextHandle* context = GetCurrentGLContext())
        PresentGLContext(context);
}

// kFuncDisabled turns the whole depth test off, and with it GL also stops writing depth, whatever
// ApplyDepthWrite has set.
void GfxDevice::ApplyDepthFunction(int function)
{
    if (function == m_State->depthFunc)
        return;
    if (function == kFuncDisabled)
        gGL.glDisable(GL_DEPTH_TEST);
    else
    {
        gGL.glDepthFunc(GLCompareFunction(function));
        gGL.glEnable(GL_DEPTH_TEST);
    }
    m_State->depthFunc = function;
}

void GfxDevice::ApplyDepthWrite(int glBoolean)
{
    if (glBoolean == m_State->depthWrite)
        return;
    gGL.glDepthMask(static_cast<GLboolean>(glBoolean));
    m_State->depthWrite = glBoolean;
}

// kDepthWriteVariable takes the answer from m_VariableDepthWrite at the moment of the call;
// changing that member later has no effect until this runs again. Other modes write depth unless
// they are kDepthWriteOff.
void GfxDevice::SetDepthState(int function, int writeMode)
{
    ApplyDepthFunction(function);
    const bool write = writeMode == kDepthWriteVariable ? m_VariableDepthWrite : writeMode != kDepthWriteOff;
    ApplyDepthWrite(write ? GL_TRUE : GL_FALSE);
}

// Resolves the two variable indices to the factors passed in and the rest through the table. An
// index outside the known range becomes GL_ONE.
static GLenum BlendFactor(int index, GLenum variableSource, GLenum variableDestination)
{
    if (index == kBlendVariableSource)
        return variableSource;
    if (index == kBlendVariableDestination)
        return variableDestination;
    return index >= 0 && index < kBlendVariableSource ? kBlendFactors[index] : GL_ONE;
}

void GfxDevice::SetBlendFunc(int source, int destination)
{
    const GLenum src = BlendFactor(source, m_VariableBlendSource, m_VariableBlendDestination);
    const GLenum dst = BlendFactor(destination, m_VariableBlendSource, m_VariableBlendDestination);
    // One and zero simply replace the target colour, so blending is switched off instead. The
    // recorded factors stay, as GL keeps them too: going from alpha blending to one and zero and
    // back costs one glDisable and one glEnable, with no second glBlendFunc.
    if (src == GL_ONE && dst == GL_ZERO)
    {
        if (m_State->blending != 0)
        {
            gGL.glDisable(GL_BLEND);
            m_State->blending = 0;
        }
        return;
    }
    if (static_cast<SInt32>(src) != m_State->srcBlend || static_cast<SInt32>(dst) != m_State->dstBlend)
    {
        gGL.glBlendFunc(src, dst);
        m_State->srcBlend = static_cast<SInt32>(src);
        m_State->dstBlend = static_cast<SInt32>(dst);
    }
    if (m_State->blending != 1)
    {
        gGL.glEnable(GL_BLEND);
        m_State->blending = 1;
    }
}

void GfxDevice::SetVariableBlendFactors(int source, int destination)
{
    // Through the table, so a variable index may name the other's current meaning.
    const GLenum src = BlendFactor(source, m_VariableBlendSource, m_VariableBlendDestination);
    const GLenum dst = BlendFactor(destination, m_VariableBlendSource, m_VariableBlendDestination);
    // Stored only after both lookups. Passing the variable destination as source and the variable
    // source as destination therefore swaps the two; storing the first one early would make both
    // equal. GL sees the change at the next SetBlendFunc that names a variable index.
    m_VariableBlendSource = src;
    m_VariableBlendDestination = dst;
}

void GfxDevice::SetBlendColor(const float color[4])
{
    if (!GetGraphicsCaps().hasBlendColor)
        return;
    float* cached = m_State->blendColor;
    if (color[0] == cached[0] && color[1] == cached[1] && color[2] == cached[2] && color[3] == cached[3])
        return;
    gGL.glBlendColor(color[0], color[1], color[2], color[3]);
    memcpy(cached, color, sizeof(float) * 4);
}

void GfxDevice::SetAlphaTest(int function, float reference, bool alphaToCoverage)
{
    // Function and reference travel in one GL call, so a change of either sends both.
    if (function != m_State->alphaFunc || reference != m_State->alphaValue)
    {
        if (function == kFuncDisabled)
            gGL.glDisable(GL_ALPHA_TEST);
        else
        {
            gGL.glAlphaFunc(GLCompareFunction(function), reference);
            gGL.glEnable(GL_ALPHA_TEST);
        }
        m_State->alphaFunc = function;
        m_State->alphaValue = reference;
    }
    const SInt32 coverage = alphaToCoverage ? 1 : 0;
    // Without multisampling the request is dropped and not recorded, leaving the record as it was.
    if (coverage != m_State->alphaToMask && GetGraphicsCaps().hasMultiSample)
    {
        if (alphaToCoverage)
            gGL.glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE_ARB);
        else
            gGL.glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE_ARB);
        m_State->alphaToMask = coverage;
    }
}

void GfxDevice::SetCullMode(int mode)
{
    if (mode == m_State->culling)
        return;
    switch (mode)
    {
        case kCullFront:
            gGL.glCullFace(GL_FRONT);
            gGL.glEnable(GL_CULL_FACE);
            break;
        case kCullBack:
            gGL.glCullFace(GL_BACK);
            gGL.glEnable(GL_CULL_FACE);
            break;
        case kCullOff: gGL.glDisable(GL_CULL_FACE); break;
        default: break;
    }
    m_State->culling = mode;
}

// Sends the winding without comparing, so callers first check that their flag really changed.
// Which side SetCullMode removes depends on this winding.
void GfxDevice::ApplyFrontFace()
{
    gGL.glFrontFace(m_State->FrontFace());
}

void GfxDevice::SetOddNegativeScale(bool on)
{
    if (m_State->oddNegativeScale == on)
        return;
    m_State->oddNegativeScale = on;
    ApplyFrontFace();
}

void GfxDevice::SetRevertBackfacing(bool on)
{
    if (m_State->revertBackfacing == on)
        return;
    m_State->revertBackfacing = on;
    ApplyFrontFace();
}

void GfxDevice::SetInvertProjectionMatrix(bool on)
{
    if (m_State->invertProjection == on)
        return;
    m_State->invertProjection = on;
    ApplyFrontFace();
}

void GfxDevice::SetColorMask(int mask)
{
    if (mask == m_State->colorWriteMask)
        return;
    gGL.glColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0,
                    (mask & kColorWriteA) != 0);
    m_State->colorWriteMask = mask;
}

// The biases are added before the comparison, so a changed bias takes effect on the next call even
// with the same arguments. The offset is switched off only when both sums are 0: a factor of -1
// with a factor bias of 1 and units summing to 0 disables it.
void GfxDevice::SetPolygonOffset(float factor, float units)
{
    const float f = factor + m_PolygonOffsetFactorBias;
    const float u = units + m_PolygonOffsetUnitsBias;
    if (f == m_State->offsetFactor && u == m_State->offsetUnits)
        return;
    gGL.glPolygonOffset(f, u);
    if (f == 0.0f && u == 0.0f)
        gGL.glDisable(GL_POLYGON_OFFSET_FILL);
    else
        gGL.glEnable(GL_POLYGON_OFFSET_FILL);
    m_State->offsetFactor = f;
    m_State->offsetUnits = u;
}

void GfxDevice::SetScissorEnabled(bool on)
{
    const SInt32 value = on ? 1 : 0;
    if (value == m_State->scissor)
        return;
    if (on)
        gGL.glEnable(GL_SCISSOR_TEST);
    else
        gGL.glDisable(GL_SCISSOR_TEST);
    m_State->scissor = value;
}

namespace
{
// Stores the rectangle and says whether it differs from the one stored before.
bool ChangeRect(SInt32 rect[4], int x, int y, int width, int height)
{
    if (rect[0] == x && rect[1] == y && rect[2] == width && rect[3] == height)
        return false;
    rect[0] = x;
    rect[1] = y;
    rect[2] = width;
    rect[3] = height;
    return true;
}
} // namespace

// The rectangle is recorded and sent whether or not scissoring is enabled, so it can be set before
// SetScissorEnabled.
void GfxDevice::SetScissorRect(int x, int y, int width, int height)
{
    if (ChangeRect(m_State->scissorRect, x, y, width, height))
        gGL.glScissor(x, y, width, height);
}

void GfxDevice::SetViewport(int x, int y, int width, int height)
{
    if (ChangeRect(m_State->viewport, x, y, width, height))
        gGL.glViewport(x, y, width, height);
}

// The color array is read only when clearColor is set. An enabled scissor test still limits the
// cleared area, since nothing here changes it.
void GfxDevice::Clear(bool clearColor, bool clearDepth, const float color[4], float depth)
{
    GLbitfield bits = 0;
    if (clearColor)
    {
        // glClear obeys the colour and depth write masks, so they must be opened first or a mask
        // left by an earlier draw would hold back the clear. Going through the setters keeps the
        // record true; the open masks stay in force afterwards.
        SetColorMask(kColorWriteAll);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth)
    {
        ApplyDepthFunction(kFuncLEqual);
        ApplyDepthWrite(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    // Compared byte by byte, so 0.0 and -0.0 count as different; that costs one extra call and
    // nothing else.
    if (clearColor && memcmp(color, m_State->clearColor, sizeof m_State->clearColor) != 0)
    {
        gGL.glClearColor(color[0], color[1], color[2], color[3]);
        memcpy(m_State->clearColor, color, sizeof m_State->clearColor);
    }
    // A NaN depth never compares equal, so it always reaches GL, as an unknown one does.
    if (clearDepth && depth != m_State->clearDepth)
    {
        gGL.glClearDepth(depth);
        m_State->clearDepth = depth;
    }
    gGL.glClear(bits);
}

// ---- Textures ----

unsigned int GetGLTextureTarget(int dimension)
{
    switch (dimension)
    {
        case kTexDim1D: return GL_TEXTURE_1D;
        case kTexDim2D: return GL_TEXTURE_2D;
        case kTexDim3D: return GL_TEXTURE_3D;
        case kTexDimCUBE: return GL_TEXTURE_CUBE_MAP_ARB;
        case kTexDimRect: return GL_TEXTURE_RECTANGLE_ARB;
        default: return 0;
    }
}

// Texture ID 0 means no texture and maps to GL name 0 without getting an entry in the name map.
unsigned int GfxDevice::MapTexture(TextureID texture)
{
    return texture == 0 ? 0u : GetGLTextureName(texture);
}

// Reserves a GL name the first time an ID is seen and returns the same one until DeleteTexture.
// Use FindGLTextureName for a lookup that must not create an entry.
unsigned int GfxDevice::GetGLTextureName(TextureID texture)
{
    auto it = m_GLTextureNames.find(texture);
    if (it != m_GLTextureNames.end())
        return it->second;
    GLuint name = 0;
    gGL.glGenTextures(1, &name);
    m_GLTextureNames.emplace(texture, name);
    return name;
}

unsigned int GfxDevice::FindGLTextureName(TextureID texture) const
{
    auto it = m_GLTextureNames.find(texture);
    return it == m_GLTextureNames.end() ? 0u : it->second;
}

// With a single unit there is nothing to select, and the entry point for it is not called.
void GfxDevice::SelectTextureUnit(int unit)
{
    if (GetGraphicsCaps().maxTexUnits <= 1 || unit == m_State->activeTextureUnit)
        return;
    gGL.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    m_State->activeTextureUnit = unit;
}

// Brings the enabled target and the binding of the unit up to date separately, so a unit that was
// only switched off gets its target enabled again without a new bind. Expects a real dimension;
// DisableTextureUnit is the way to switch a unit off.
void GfxDevice::SetTexture(int unit, TextureID texture, int dimension)
{
    if (!IsValidTextureUnit(unit))
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    TextureUnitState& state = m_State->textures[unit];
    // Returns before SelectTextureUnit, so after a redundant request the active unit may be a
    // different one.
    if (state.dimension == dimension && texture == state.texture)
    {
        m_Stats.Add(GfxDeviceStats::kRedundantTexture);
        return;
    }
    SelectTextureUnit(unit);
    const GLenum target = GetGLTextureTarget(dimension);
    // When several targets are enabled on one unit, fixed-function GL picks one by its own
    // precedence, not the latest. With the old target unknown, all others the driver has must go
    // off or a leftover cube map could hide a 2D texture.
    if (state.dimension == -1)
    {
        if (dimension != kTexDim1D)
            gGL.glDisable(GL_TEXTURE_1D);
        if (dimension != kTexDim2D)
            gGL.glDisable(GL_TEXTURE_2D);
        if (dimension != kTexDim3D && caps.has3DTextures)
            gGL.glDisable(GL_TEXTURE_3D);
        if (dimension != kTexDimCUBE && caps.hasCubeMaps)
            gGL.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        if (dimension != kTexDimRect && caps.hasRectangleTextures)
            gGL.glDisable(GL_TEXTURE_RECTANGLE_ARB);
        gGL.glEnable(target);
    }
    else if (state.dimension == kTexDimNone)
        gGL.glEnable(target);
    else if (state.dimension != dimension)
    {
        gGL.glDisable(GetGLTextureTarget(state.dimension));
        gGL.glEnable(target);
    }
    state.dimension = dimension;

    if (texture == state.texture)
    {
        m_Stats.Add(GfxDeviceStats::kRedundantTexture);
        return;
    }
    gGL.glBindTexture(target, MapTexture(texture));
    state.texture = texture;
    m_Stats.Add(GfxDeviceStats::kTextureChanges);
}

void GfxDevice::BindTextureForEditing(TextureID texture, int dimension)
{
    SetTexture(0, texture, dimension);
    // Needed although SetTexture was given unit 0: it returns early when the texture is already
    // there, and the upload that follows would then go to whatever unit was active.
    SelectTextureUnit(0);
}

// Only the enabled target is dropped. The recorded texture stays because GL keeps the binding,
// which lets SetTexture bring the same texture back with just an enable.
void GfxDevice::DisableTextureUnit(int unit)
{
    if (!IsValidTextureUnit(unit))
        return;
    TextureUnitState& state = m_State->textures[unit];
    if (state.dimension == kTexDimNone)
    {
        m_Stats.Add(GfxDeviceStats::kRedundantTexture);
        return;
    }
    SelectTextureUnit(unit);
    if (state.dimension == -1)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        gGL.glDisable(GL_TEXTURE_2D);
        gGL.glDisable(GL_TEXTURE_1D);
        if (caps.has3DTextures)
            gGL.glDisable(GL_TEXTURE_3D);
        if (caps.hasCubeMaps)
            gGL.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        if (caps.hasRectangleTextures)
            gGL.glDisable(GL_TEXTURE_RECTANGLE_ARB);
    }
    else
        gGL.glDisable(GetGLTextureTarget(state.dimension));
    state.dimension = kTexDimNone;
    m_Stats.Add(GfxDeviceStats::kTextureChanges);
}

void GfxDevice::DeleteTexture(TextureID texture)
{
    auto it = m_GLTextureNames.find(texture);
    if (it != m_GLTextureNames.end())
    {
        const GLuint name = it->second;
        gGL.glDeleteTextures(1, &name);
        m_GLTextureNames.erase(it);
    }
    // GL drops a deleted texture from the units of the current context and may hand its name out
    // again. Forgetting the unit makes the next SetTexture bind anew rather than trust the old
    // record.
    for (TextureUnitState& unit : m_State->textures)
        if (unit.texture == texture)
            ForgetTextureUnitState(unit);
}

// A name that was reserved but never bound is not yet a texture to GL, so this returns false for
// it. An ID without a name returns false and does not get one.
bool GfxDevice::IsTexture(TextureID texture)
{
    const GLuint name = FindGLTextureName(texture);
    return name != 0 && gGL.glIsTexture(name) == GL_TRUE;
}

void GfxDevice::DisableAllTexturesAndPrograms()
{
    const int units = GetGraphicsCaps().maxTexUnits;
    for (int unit = 0; unit < units && unit < 16; unit++)
        DisableTextureUnit(unit);
    // Neither call skips the GLSL switch, so a program object is released whichever of the two
    // slots had installed it.
    BindGpuProgram(kProgramSlotVertex, kGpuProgramNone, 0, false);
    BindGpuProgram(kProgramSlotFragment, kGpuProgramNone, 0, false);
    UnbindVertexBuffers();
}

// A negative first starts at unit 0. Units known to be off are counted together: with first 2 and
// 8 units all off, 6 redundant requests are added in one step.
void GfxDevice::DisableTextureUnitsFrom(int first)
{
    const int units = GetGraphicsCaps().maxTexUnits < 16 ? GetGraphicsCaps().maxTexUnits : 16;
    // Every object's pass switches off the units past its own, which are mostly off already.
    int alreadyOff = 0;
    for (int unit = first < 0 ? 0 : first; unit < units; unit++)
    {
        if (m_State->textures[unit].dimension == kTexDimNone)
            alreadyOff++;
        else
            DisableTextureUnit(unit);
    }
    if (alreadyOff > 0)
        m_Stats.Add(GfxDeviceStats::kRedundantTexture, alreadyOff);
    // Leaves unit 0 active on every path, also when no unit had to be switched off.
    SelectTextureUnit(0);
}

// The leading :: is needed: without it the call would find this method and recurse without end.
void GfxDevice::UnbindVertexBuffers()
{
    ::UnbindVertexBuffers();
}

// ---- GPU program slots ----

void GfxDevice::InvalidateGpuProgramSlot(int slot)
{
    if (slot < 0 || slot > 2)
        return;
    m_State->programKind[slot] = -1;
    m_State->programName[slot] = -1;
}

// With GLSL in both stages the vertex call installs the program and the fragment call only updates
// its record. If the vertex stage leaves GLSL while the fragment stage keeps it, the vertex call
// must not install program 0: the fragment call would find its record unchanged and not put the
// program back.
void GfxDevice::SetGpuPrograms(int vertexKind, int vertexName, int fragmentKind, int fragmentName)
{
    // One GLSL program object holds both stages: only one of the two bindings switches it.
    BindGpuProgram(kProgramSlotVertex, vertexKind, vertexName,
                   fragmentKind == kGpuProgramGLSL && vertexKind != kGpuProgramGLSL);
    BindGpuProgram(kProgramSlotFragment, fragmentKind, fragmentName, vertexKind == kGpuProgramGLSL);
}

// Moves one slot from its recorded program to the requested one. skipGLSLSwitch suppresses the
// glUseProgramObjectARB calls only; the record and the statistics are still updated, because the
// other slot takes care of the switch. A recorded name of 0 means nothing is bound and -1 means
// unknown.
void GfxDevice::BindGpuProgram(int slot, int kind, int name, bool skipGLSLSwitch)
{
    if (slot != kProgramSlotVertex && slot != kProgramSlotFragment)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    SInt32& cachedKind = m_State->programKind[slot];
    SInt32& cachedName = m_State->programName[slot];
    const GfxDeviceStats::Counter changed =
        slot == kProgramSlotVertex ? GfxDeviceStats::kVertexProgramChanges : GfxDeviceStats::kFragmentProgramChanges;
    const GfxDeviceStats::Counter redundant = slot == kProgramSlotVertex ? GfxDeviceStats::kRedundantVertexProgram
                                                                         : GfxDeviceStats::kRedundantFragmentProgram;
    // Switches off the mechanism of the old kind. An unknown or empty kind has no target, so
    // nothing is called for it.
    auto undo = [&](int oldKind) {
        if (oldKind == kGpuProgramGLSL)
        {
            if (!skipGLSLSwitch)
                gGL.glUseProgramObjectARB(0);
        }
        else if (const GLenum target = ProgramTarget(oldKind))
            gGL.glDisable(target);
    };

    if (kind == kGpuProgramNone)
    {
        if (cachedName == 0)
        {
            m_Stats.Add(redundant);
            return;
        }
        // The old kind is unknown, so every mechanism this slot could have used is switched off
        // where the driver supports it.
        if (cachedName == -1)
        {
            if (caps.hasGLSL && !skipGLSLSwitch)
                gGL.glUseProgramObjectARB(0);
            if (slot == kProgramSlotVertex)
            {
                if (caps.hasVertexPrograms)
                    gGL.glDisable(GL_VERTEX_PROGRAM_ARB);
            }
            else
            {
                if (caps.hasTextFragmentShaders)
                    gGL.glDisable(GL_TEXT_FRAGMENT_SHADER_ATI);
                if (caps.hasFragmentPrograms)
                    gGL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
            }
        }
        else
        {
            undo(cachedKind);
            cachedKind = kGpuProgramNone;
        }
        cachedName = 0;
        m_Stats.Add(changed);
        return;
    }

    // A new kind uses a different GL mechanism, so the old one is switched off first; otherwise
    // two fragment program targets could be enabled together. Within the same kind, the branch
    // below only needs to bind the new name.
    if (kind != cachedKind)
    {
        undo(cachedKind);
        if (const GLenum target = ProgramTarget(kind))
        {
            gGL.glEnable(target);
            gGL.glBindProgramARB(target, static_cast<GLuint>(name));
        }
        else if (kind == kGpuProgramGLSL && !skipGLSLSwitch)
            gGL.glUseProgramObjectARB(static_cast<GLhandleARB>(name));
        cachedKind = kind;
        cachedName = name;
        m_Stats.Add(changed);
        return;
    }
    if (name != cachedName)
    {
        if (const GLenum target = ProgramTarget(kind))
            gGL.glBindProgramARB(target, static_cast<GLuint>(name));
        else if (kind == kGpuProgramGLSL && !skipGLSLSwitch)
            gGL.glUseProgramObjectARB(static_cast<GLhandleARB>(name));
        cachedName = name;
        m_Stats.Add(changed);
        return;
    }
    m_Stats.Add(redundant);
}

// ---- Global device ----

GfxDevice* CreateGfxDevice()
{
    GLContextHandle* master = MasterGraphicsContext();
    if (master == nullptr)
        return nullptr;
    SetCurrentGLContextHandle(master);
    SetCurrentGLContext(master, kGLContextKeepDevice);

    gGL = LoadGLFunctions(GetGLContextProcLoader(master));
    if (!gGL.HasGroup(kGLGroupCore))
    {
        ConsolePrintf("GL: the driver lacks OpenGL 1.1 entry points\n");
        return nullptr;
    }
    GetGraphicsCaps().Init();
    if (GetGraphicsCaps().openGLBroken)
        return nullptr;
    return new GfxDevice();
}

// Fills the caps from a driver description carrying only the function groups of the null table,
// before the constructor reads them. No context is needed.
GfxDevice* CreateNullGfxDevice()
{
    gGL = MakeNullGLFunctions();
    GLDriverInfo none;
    none.presentGroups = gGL.presentGroups;
    GetGraphicsCaps().InitFromDriver(none);
    return new GfxDevice();
}

// Does nothing and reports success if a device exists. False means no device could be made and
// batch mode is not on.
bool InitializeGfxDeviceGlobal()
{
    if (gDevice != nullptr)
        return true;
    gDevice = CreateGfxDevice();
    // A batch player renders nothing: without any context it still runs, on a device whose
    // GL calls go nowhere.
    if (gDevice == nullptr && GetGLContextBatchMode())
        gDevice = CreateNullGfxDevice();
    return gDevice != nullptr;
}

namespace
{
// Per thread: a thread that uses no device never sends another's draws.
thread_local void (*tDeferredDraws)() = nullptr;

void SendDeferredDraws()
{
    // Forgotten before sending: the sender itself reaches the device through GetGfxDevice.
    if (void (*send)() = tDeferredDraws)
    {
        tDeferredDraws = nullptr;
        send();
    }
}
} // namespace

// Sending first keeps the order of drawing: state the caller is about to change must not affect
// draws held back earlier. Returns null if no device was created.
GfxDevice* GetGfxDevice()
{
    SendDeferredDraws();
    return gDevice;
}

// Leaves held-back draws waiting, so it suits a look at the device but not changes to its state.
GfxDevice* PeekGfxDevice()
{
    return gDevice;
}

// Holds one function per thread. A new one replaces the last without sending it, and null cancels.
// It is called once and must be set again for later draws.
void SetGfxDeviceDeferredDraws(void (*send)())
{
    tDeferredDraws = send;
}

bool IsGfxDeviceCreated()
{
    return gDevice != nullptr;
}

void DestroyGfxDevice()
{
    // Draws kept back were made for this device.
    SendDeferredDraws();
    delete gDevice;
    gDevice = nullptr;
}

// The device goes first, while its contexts still exist, and the master context is made current
// again before it is destroyed.
void DestroyGfxDeviceAndContexts()
{
    DestroyGfxDevice();
    if (HasMasterGraphicsContext())
    {
        RestoreMasterGraphicsContext();
        DestroyMasterGraphicsContext();
    }
}

// Takes ownership of the device and deletes the old one, so earlier pointers to it become invalid.
// Passing the current device returns early, which keeps it from being deleted and then stored.
// Null leaves no device.
void SetGfxDevice(GfxDevice* device)
{
    if (device == gDevice)
        return;
    SendDeferredDraws();
    delete gDevice;
    gDevice = device;
}

void CheckGLErrors(const char* prefix, const char* file, int line, int instanceID)
{
    const int kMaxReports = 10;
    int reported = 0;
    // glGetError returns and clears one recorded error at a time, so it is called until none is
    // left.
    for (;;)
    {
        const GLenum error = gGL.glGetError();
        if (error == GL_NO_ERROR)
            return;
        std::string message = prefix != nullptr && prefix[0] != '\0' ? std::string(prefix) + ": " : std::string();
        message += GLErrorName(error);
        ReportLogEntryString(message, 0, file, line, kLogAssert, InstanceIDToObject(instanceID));
        // Some failures, such as having no current context, can make glGetError report errors
        // forever, so the loop needs a limit. The test comes after logging: the 11th error is
        // still logged, then reporting stops.
        if (++reported > kMaxReports)
        {
            ConsolePrintf("GL: error count exceeds %i, stop reporting errors\n", kMaxReports);
            return;
        }
    }
}
