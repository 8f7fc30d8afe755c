#pragma once
// The one object through which every renderer reaches GL. It caches the GL state it has set
// and lets a request through only when it changes something, counts the frame's work, binds
// textures (engine texture IDs, mapped to GL names here) and clears and presents the frame.
// Matrices and fixed-function state, texture upload, render surfaces, GPU program objects and
// vertex buffers build on this class and its state record.
#include <memory>
#include <unordered_map>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class VBO;
class DynamicVBO;
class ImageReference;
struct RenderSurface;

// Per-frame counters, zeroed by the frame step after the frame's rendering.
struct GfxDeviceStats
{
    enum Counter
    {
        kVertexProgramChanges = 1,
        kFragmentProgramChanges = 2,
        kTextureChanges = 3,
        kLightChanges = 4,
        kRenderTargetChanges = 5,
        kVertexBufferUploads = 6,
        kVertexBufferUploadBytes = 7,
        kIndexBufferUploads = 8,
        kIndexBufferUploadBytes = 9,
        kRedundantVertexProgram = 11,
        kRedundantFragmentProgram = 12,
        kRedundantTexture = 13,
        kRedundantLight = 14,
        kDrawCalls = 20,
        kPrimitives = 21,
        kVertices = 22,
        kCounterCount = 23
    };
    SInt32 counters[kCounterCount] = {};

    void Reset();
    SInt32 Get(Counter c) const { return counters[c]; }
    void Add(Counter c, SInt32 amount = 1) { counters[c] += amount; }
    // One draw call of vertexCount vertices: triangles count vertices / 3, a strip vertices - 2,
    // quads vertices / 2, lines none.
    void AddDrawCall(GfxPrimitiveType primitive, int vertexCount);
};

// The texture units the device keeps state for.
inline bool IsValidTextureUnit(int unit)
{
    return unit >= 0 && unit < 16;
}

struct TextureUnitState
{
    TextureID texture;
    SInt32 dimension;      // -1 unknown, 0 disabled
    SInt32 combColor;
    SInt32 combAlpha;
    float envColor[4];
    SInt32 texGen;
    float lodBias;
    float matrix[16];
    bool matrixKnown;
};

struct LightState
{
    SInt32 enabled;
    float attenQuad;
    float spotAngle;
};

// The GL state of the current context as the device last set it. Invalidate() forgets it
// (every setter then reaches GL once) and puts GL into the state the record then describes.
struct GfxDeviceState
{
    SInt32 depthFunc;
    SInt32 depthWrite;
    SInt32 blending;
    SInt32 srcBlend;
    SInt32 dstBlend;
    SInt32 alphaFunc;
    float alphaValue;
    SInt32 alphaToMask;
    SInt32 culling;
    // The front-face parity flags describe what is drawn, not the context: kept by Invalidate.
    bool oddNegativeScale;
    bool revertBackfacing;
    bool invertProjection;
    SInt32 normalization;
    SInt32 scissor;
    // What a camera sets again every frame, mostly unchanged: the rectangles and the clear
    // values (a width of -1, a NaN depth: unknown).
    SInt32 scissorRect[4];
    SInt32 viewport[4];
    float clearColor[4];
    float clearDepth;
    // The projection as loaded (flipped already when the invert flag was on).
    float projection[16];
    bool projectionKnown;
    SInt32 lighting;
    float matDiffuse[4];
    float matAmbient[4];
    float matSpecular[4];
    float matEmissive[4];
    float ambient[4];
    float matShininess;
    SInt32 colorMaterial;
    SInt32 fogMode;
    float fogColor[4];
    float fogStart;
    float fogEnd;
    float fogDensity;
    float offsetFactor;
    float offsetUnits;
    SInt32 programKind[3];
    SInt32 programName[3];
    SInt32 separateSpecular;
    SInt32 colorWriteMask;
    float blendColor[4];
    // GL's current vertex colour; colorKnown false when something else may have changed it.
    float color[4];
    bool colorKnown;
    SInt32 activeTextureUnit;
    TextureUnitState textures[16];
    LightState lights[8];

    // GL_CW or GL_CCW as the three parity flags give it.
    unsigned int FrontFace() const;
    void Invalidate();
};

class GfxDevice
{
public:
    GfxDevice();
    ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // Frame.
    bool BeginFrame() { return true; }
    void EndFrame() {}
    // Swaps the buffers of the recorded current context; nothing without one.
    void PresentFrame();

    // Render state.
    void SetDepthState(int function, int writeMode);
    void SetVariableDepthWrite(bool on) { m_VariableDepthWrite = on; }
    void SetBlendFunc(int source, int destination);
    void SetVariableBlendFactors(int source, int destination);
    void SetBlendColor(const float color[4]);
    void SetAlphaTest(int function, float reference, bool alphaToCoverage);
    void SetCullMode(int mode);
    void SetOddNegativeScale(bool on);
    void SetRevertBackfacing(bool on);
    void SetInvertProjectionMatrix(bool on);
    bool GetInvertProjectionMatrix() const { return m_State->invertProjection; }
    void SetColorMask(int mask);
    void SetPolygonOffset(float factor, float units);
    // Added to every later SetPolygonOffset (later lighting passes win the depth test against
    // the first); 0, 0 for none.
    void SetPolygonOffsetBias(float factor, float units)
    {
        m_PolygonOffsetFactorBias = factor;
        m_PolygonOffsetUnitsBias = units;
    }
    void SetScissorEnabled(bool on);
    void SetScissorRect(int x, int y, int width, int height);
    void SetViewport(int x, int y, int width, int height);
    void Clear(bool clearColor, bool clearDepth, const float color[4], float depth);

    // Texture units. Names are engine texture IDs.
    // Binds `texture` to `unit`. The unit is selected only when something of it changes: a
    // drawing pass that finds its textures bound already leaves GL's active unit alone (each
    // selection makes the driver revalidate its texture state at the next draw). Per-unit
    // state below selects its unit itself when it has something to send.
    void SetTexture(int unit, TextureID texture, int dimension);
    void DisableTextureUnit(int unit);
    void DeleteTexture(TextureID texture);
    bool IsTexture(TextureID texture);
    void DisableAllTexturesAndPrograms();
    // Switches off every unit from `first` on and makes unit 0 the active one.
    void DisableTextureUnitsFrom(int first);
    // The GL name of an engine texture, made on first request (texture upload binds it).
    unsigned int GetGLTextureName(TextureID texture);
    // The GL name when one was made, else 0.
    unsigned int FindGLTextureName(TextureID texture) const;

    // Texture upload and sampler state (TexturesGL.cpp). Each call binds the texture on unit 0
    // first, so unit 0 is the active unit afterwards. Pixels are in TextureFormat layouts,
    // mip levels one after another.
    void UploadTexture2D(TextureID texture, int dimension, const UInt8* data, int width, int height, int format,
                         int mipCount, bool fullUpload, int masterTextureLimit);
    void UploadTextureSubData2D(TextureID texture, const UInt8* data, int mipLevel, int x, int y, int width,
                                int height, int format);
    void UploadTextureRect(TextureID texture, const UInt8* data, int width, int height, int format);
    void UploadTextureCube(TextureID texture, const UInt8* data, int bytesPerFace, int faceSize, int format,
                           int mipCount);
    void UploadTexture3D(TextureID texture, const UInt8* data, int width, int height, int depth, int format,
                         int mipCount);
    void SetTextureParams(TextureID texture, int dimension, int filter, int wrap, int anisotropy, bool hasMipMap);
    void SetTextureBorderClamp(TextureID texture, int dimension, const float borderColor[4]);
    // Frame-buffer reads (origin bottom left): RGBA32 rows tightly packed.
    bool ReadPixels(int x, int y, int width, int height, UInt8* destination);
    // Into an Alpha8, RGB24 or ARGB32 record at (destX, destY); false for other formats.
    bool ReadPixelsToImage(const ImageReference& image, int x, int y, int width, int height, int destX, int destY);

    // GPU program slots (kGpuProgram* kinds; names are GL program names or GLSL objects).
    void SetGpuPrograms(int vertexKind, int vertexName, int fragmentKind, int fragmentName);
    void BindGpuProgram(int slot, int kind, int name, bool skipGLSLSwitch);
    void InvalidateGpuProgramSlot(int slot);
    bool IsProgramSlotBound(int slot) const { return m_State->programKind[slot] != -1; }
    // The kind bound in the slot; kGpuProgramNone also while the slot is not known.
    int GetBoundProgramKind(int slot) const { return m_State->programKind[slot]; }
    // Unbinds the vertex and index buffer objects where the driver has them.
    void UnbindVertexBuffers();

    // Matrices, 16 floats column-major. The matrix mode is GL_MODELVIEW between any two device
    // calls: what switches it switches back.
    // With the invert projection flag the matrix is loaded flipped in Y (render targets are
    // drawn upside down, so their pixels come out in the window's row order).
    void SetProjectionMatrix(const float matrix[16]);
    void LoadModelViewMatrix(const float matrix[16]);
    void GetModelViewMatrix(float matrix[16]) const;
    void MultModelViewMatrix(const float matrix[16]);
    void PushModelViewMatrix();
    void PopModelViewMatrix();
    // Both the projection and the modelview.
    void PushMatrices();
    void PopMatrices();
    void LoadIdentityModelView();
    // The camera's view as the modelview, loaded only when something reads it: an object's
    // SetWorldMatrix right after it loads view x world in one go (a modelview change makes the
    // driver revalidate its derived matrices at the next draw, so one load beats load and
    // multiply). Lights, eye planes, draws and the other modelview calls load the view first.
    void SetViewMatrix(const float matrix[16]);
    // The modelview times `matrix`: one load of view x matrix after SetViewMatrix, otherwise
    // a multiply onto whatever GL holds.
    void SetWorldMatrix(const float matrix[16]);
    // A caller's copy of view x world, kept from one draw to the next while the device's view
    // and the world matrix stand bit for bit: the same object drawn by the same camera frame
    // after frame loads the same product without working it out again.
    struct KeptModelView
    {
        float world[16];
        float product[16];
        // The view's version the product was made with; 0: nothing kept.
        UInt32 viewVersion = 0;
    };
    // SetWorldMatrix, taking the product from `kept` where it is still view x matrix (and
    // keeping it there where it was not).
    void SetWorldMatrix(const float matrix[16], KeptModelView& kept);
    // Loads the view SetViewMatrix left pending (what reads the modelview calls it first).
    void ApplyPendingModelView()
    {
        if (m_ModelView == kModelViewPending)
            LoadPendingView();
    }

    // Fixed-function state (NormalizationMode, ColorMaterialMode, FogMode, TexGenMode).
    void SetNormalizationMode(int mode);
    void SetLighting(bool on, bool separateSpecular);
    // Shininess 0..1 (clamped for GL, cached as given).
    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emission[4],
                     float shininess);
    void SetColorMaterial(int mode);
    void SetAmbient(const float color[4]);
    // The current vertex colour; never cached.
    // The current vertex colour; the same colour again is not sent.
    void SetColor(const float color[4]);
    // The current colour was changed behind the device's back.
    void ForgetColor();
    void EnableLight(int light);
    void DisableLight(int light);
    void SetLight(int light, const GfxLight& description);
    // Mode 1..3; only DisableFog switches fog off.
    void SetFog(int mode, float start, float end, float density, const float color[4]);
    void DisableFog();
    // Act on the active unit: the caller binds the unit's texture first (SetTexture).
    void SetTextureMatrixAndTexGen(int unit, int texGen, const float matrix[16]);
    void SetTextureLodBias(int unit, float bias);
    // The unit's texture environment colour (the combiners' constant); never cached.
    void SetTextureConstantColor(int unit, const float color[4]);
    // Combines the unit's texture with what came before it as the two combine words say
    // (TextureCombiners.h); only the halves whose word changed reach GL.
    void SetTextureCombiner(int unit, SInt32 colorCombine, SInt32 alphaCombine);
    // Leaves the combiners for the plain modulating environment at scale 1.
    void ResetTextureCombiner(int unit);

    // Immediate mode (GfxPrimitiveType). Begin switches vertex buffer objects and every client
    // array off, since a glBegin block reads neither.
    void ImmediateBegin(int primitive);
    void ImmediateVertex(float x, float y, float z);
    void ImmediateNormal(float x, float y, float z);
    void ImmediateColor(float r, float g, float b, float a);
    // Nothing without multitexturing.
    void ImmediateTexCoord(int unit, float x, float y, float z);
    // The same coordinate on every set whose unit does not generate its own.
    void ImmediateTexCoordAll(float x, float y, float z);
    void ImmediateEnd();

    // Vertex buffers. A mesh's buffer is the caller's, deleted through DeleteVBO (null allowed):
    // buffer objects where the driver has them, else client memory. Per-frame geometry goes
    // through the one dynamic buffer of the device, made on first use and deleted with it.
    VBO* CreateVBO();
    void DeleteVBO(VBO* vbo);
    DynamicVBO& GetDynamicVBO();

    // Forgets the GL state, the client arrays' included (every context switch).
    void InvalidateState();
    // Render surfaces (RenderSurfaceGL.cpp). A surface renders into the texture `texture`;
    // null when the driver cannot make this kind of surface or the framebuffer stays
    // incomplete (then the texture is deleted). Creation leaves the active target as it was.
    RenderSurface* CreateRenderSurface(TextureID texture, int width, int height, int depthFormat, bool powerOfTwo,
                                       bool cubeMap, bool mipMap, int colorFormat);
    // Makes the surface (null: the window) and cube face (-1: none) the render target.
    void SetRenderSurface(RenderSurface* surface, int cubeFace);
    RenderSurface* GetActiveRenderSurface() const { return m_ActiveSurface; }
    int GetActiveCubemapFace() const { return m_ActiveCubeFace; }
    // Destroys the surface and its texture and clears the pointer; the window becomes the
    // target when it was the active one. Nothing for a null surface.
    void DestroyRenderSurface(RenderSurface*& surface);

    GfxDeviceState& GetState() { return *m_State; }
    GfxDeviceStats& GetStats() { return m_Stats; }

    SInt32 m_Renderer = 0;
    bool m_RenderTexturesAreUpright = true;
    bool m_UsesHalfTexelOffset = false;
    bool m_RectRenderTexturesUsePixelCoords = true;

private:
    void ApplyFrontFace();
    void ApplyDepthFunction(int function);
    void ApplyDepthWrite(int glBoolean);
    void SelectTextureUnit(int unit);
    // Binds `texture` on unit 0 and makes that unit active, for calls that edit the bound texture.
    void BindTextureForEditing(TextureID texture, int dimension);
    unsigned int MapTexture(TextureID texture);
    bool BuildFramebuffer(RenderSurface& surface, unsigned int& status);
    void LoadPendingView();
    // Whether GL's modelview is `matrix`, loaded by LoadModelViewMatrix or SetViewMatrix.
    bool HoldsViewMatrix(const float matrix[16]) const;

    // What GL's modelview holds as far as the matrix calls know: the view still to be loaded,
    // the view, a matrix LoadModelViewMatrix loaded (m_ViewMatrix holds it too; SetWorldMatrix
    // multiplies onto it), or anything else (other calls, or view x world).
    enum ModelViewContents
    {
        kModelViewOther,
        kModelViewPending,
        kModelViewIsView,
        kModelViewLoaded
    };
    ModelViewContents m_ModelView = kModelViewOther;
    float m_ViewMatrix[16] = {};
    // Moves on whenever m_ViewMatrix takes other bits; from a process-wide count, so that no
    // two devices' views share a version.
    UInt32 m_ViewVersion = 0;
    void NoteViewMatrix(const float matrix[16]);

    std::unique_ptr<GfxDeviceState> m_State;
    GfxDeviceStats m_Stats;
    float m_PolygonOffsetUnitsBias = 0.0f;
    float m_PolygonOffsetFactorBias = 0.0f;
    bool m_VariableDepthWrite = true;
    unsigned int m_VariableBlendSource;
    unsigned int m_VariableBlendDestination;
    std::unordered_map<TextureID, unsigned int> m_GLTextureNames;
    std::unique_ptr<DynamicVBO> m_DynamicVBO;
    RenderSurface* m_ActiveSurface = nullptr;
    int m_ActiveCubeFace = -1;
};

// The Y-flipped copy of a projection that the invert projection flag loads.
void FlipProjectionMatrixY(const float in[16], float out[16]);

// The GL target of a texture dimension (0 for none).
unsigned int GetGLTextureTarget(int dimension);

// The global device.
bool InitializeGfxDeviceGlobal();
// Makes the device on the master context: null when there is no context.
GfxDevice* CreateGfxDevice();
// A device whose GL table does nothing: what a batch player without any context runs on.
GfxDevice* CreateNullGfxDevice();
// Sends the draws a deferring user keeps back (below) first, so that the caller finds the frame
// and the device as if they had been drawn where they were made.
GfxDevice* GetGfxDevice();
// The device without sending deferred draws: the deferring user's own access while it records.
GfxDevice* PeekGfxDevice();
// A user that keeps draws back to send them together (the GUI) registers how to send them; the
// next GetGfxDevice call on this thread, from anyone, sends them and forgets the registration.
// Null forgets it unsent.
void SetGfxDeviceDeferredDraws(void (*send)());
bool IsGfxDeviceCreated();
void DestroyGfxDevice();
// Shutdown: the device, then the master context (made current first) when there is one.
void DestroyGfxDeviceAndContexts();
// Makes `device` the global one (tests: a device over a recording table); takes ownership.
void SetGfxDevice(GfxDevice* device);

// Reports every pending GL error (at most eleven, then one line saying it stops).
void CheckGLErrors(const char* prefix, const char* file, int line, int instanceID = 0);
