/*
 * Runs two kinds of shader pass that work through pooled textures: one copies the current target,
 * the other redirects an object's drawing. Both get their texture from GetRenderTexture, which
 * reads the active target's size and so has to run before the target is switched. A grab switches
 * to the texture, copies, switches back and publishes, all inside Apply. An off-screen pass leaves
 * the switch in place when Apply returns and relies on the end-of-pass callback to restore the
 * target and publish. The slots, the grab memo and the off-screen state are globals here, not
 * members of a pass.
 */
#include "Runtime/Shaders/R2TPass.h"

#include <cmath>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PassDrawContext.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Lumacraft
{
namespace
{
// The depth test passes everywhere because the grab clears colour but not depth: depth left in the
// texture must not reject the quad.
const char* const kCopyShaderText = "Shader \"_GrabTexture\" {\n  SubShader {\n    Pass {\n\t   ZWrite Off Cull Off "
                                    "ZTest Always\n      SetTexture [_GrabTexture] { combine texture }\n    }\n  }\n}\n";

// Temporary buffers by texture slot, by instance ID: the buffer pool owns them, and one it has
// destroyed since (a level load, its ageing) simply drops out.
std::vector<SInt32> gSlots;
// The frame and camera of the last grab: one grab serves every grab pass of that render.
int gGrabFrame = -1;
SInt32 gGrabCamera = 0;
// Lives for the process once made.
Shader* gCopyShader = nullptr;

// Between an off-screen pass's apply and its end-of-pass step.
// Scripts may run while the object is drawn: the textures are held by instance ID.
struct OffScreenState
{
    SInt32 previousTarget = 0;
    int previousFace = -1;
    SInt32 texture = 0;
};

// Null for ID 0, for an object that no longer resolves and for one that is not a RenderTexture.
RenderTexture* ResolveRenderTexture(SInt32 instanceID)
{
    return instanceID != 0 ? dynamic_object_cast<RenderTexture>(ResolveInstanceID(instanceID)) : nullptr;
}

SInt32 InstanceIDOf(const RenderTexture* texture)
{
    return texture != nullptr ? texture->GetInstanceID() : 0;
}
OffScreenState gOffScreen;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAwayFromZero(float value)
{
    return static_cast<int>(std::lround(value));
}

// The active render texture decides the size, otherwise the screen does. With neither, both stay 0
// and GetRenderTexture raises them to 1.
void GetCurrentTargetSize(int& width, int& height)
{
    width = height = 0;
    if (RenderTexture* active = RenderTexture::GetActive())
    {
        width = active->GetSurfaceWidth();
        height = active->GetSurfaceHeight();
        return;
    }
    if (GetPlayerLoopServices().getScreenSize != nullptr)
        GetPlayerLoopServices().getScreenSize(width, height);
}

bool CanRenderToTextures()
{
    return RenderTexture::IsEnabled() && GetGraphicsCaps().hasScreenRenderTextures;
}

void FinishOffScreenPass()
{
    OffScreenState state = gOffScreen;
    gOffScreen = OffScreenState();
    // The old target returns before the slot texture is published, so the texture is no longer the
    // target once shaders can sample it. A previous target that no longer resolves gives null, the
    // same value that stands for the screen.
    RenderTexture::SetActive(ResolveRenderTexture(state.previousTarget), state.previousFace);
    R2TPass::PublishTexture(ResolveRenderTexture(state.texture), "_OffScreenTexture");
}
} // namespace

// ---- R2TPass ----

R2TPass::R2TPass(const ShaderState& state, int slot) : Pass(state), borderScale(0.0f), textureSlot(slot) {}

// The constructor takes only the shader state and slot, so stages and texture settings are carried
// over here. A setting added to R2TPass needs a line here, or clones lose it.
void R2TPass::CopySettingsFrom(const R2TPass& other)
{
    m_Stages = other.m_Stages;
    borderScale = other.borderScale;
    textureSize = other.textureSize;
    textureScale = other.textureScale;
    textureName = other.textureName;
    textureSlot = other.textureSlot;
}

// A nonzero textureSize gives a square whatever the target; otherwise each side is scaled on its
// own. At scale 0.5, 1920 by 1080 gives 960 by 540, and 5 by 3 gives 3 by 2.
void R2TPass::ComputeTextureSize(int targetWidth, int targetHeight, int& width, int& height) const
{
    if (textureSize != 0)
    {
        width = height = textureSize;
        return;
    }
    width = RoundHalfAwayFromZero(static_cast<float>(targetWidth) * textureScale);
    height = RoundHalfAwayFromZero(static_cast<float>(targetHeight) * textureScale);
}

// Keeps the slot's buffer while its size matches exactly, otherwise swaps it through the pool.
// Null for a negative slot or when the pool supplies nothing.
RenderTexture* R2TPass::GetRenderTexture()
{
    if (textureSlot < 0)
        return nullptr;
    // Slots grow on demand and 0 marks an empty one: using slot 1 first creates entries 0 and 1.
    if (gSlots.size() <= static_cast<size_t>(textureSlot))
        gSlots.resize(static_cast<size_t>(textureSlot) + 1, 0);
    int targetWidth = 0, targetHeight = 0;
    GetCurrentTargetSize(targetWidth, targetHeight);
    int width = 0, height = 0;
    ComputeTextureSize(targetWidth, targetHeight, width, height);
    // A degenerate size would be taken by the pool as a size code of the camera.
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;

    SInt32& slotID = gSlots[static_cast<size_t>(textureSlot)];
    RenderTexture* slot = dynamic_object_cast<RenderTexture>(ResolveInstanceID(slotID));
    // At scale 0.5, a target going from 1920 to 1280 wide makes the 960 wide buffer go back and a
    // 640 wide one be requested.
    if (slot != nullptr && (slot->GetWidth() != width || slot->GetHeight() != height))
    {
        RenderBufferManager::ReleaseTempBuffer(slot);
        slot = nullptr;
    }
    if (slot == nullptr)
        slot = RenderBufferManager::GetTempBuffer(width, height, 2, 0, false);
    // Written on success and failure alike, so a failed request leaves 0 and the next call asks
    // again.
    slotID = slot != nullptr ? slot->GetInstanceID() : 0;
    return slot;
}

void R2TPass::PublishTexture(RenderTexture* texture, const char* propertyName)
{
    const PassDrawContext& context = GetPassDrawContext();
    PropertySheet* globals = GetGlobalPropertySheet(0);
    if (texture == nullptr || globals == nullptr || !context.isDrawingObject())
        return;
    TexEnv* env = globals->SetTexture(FastPropertyName(propertyName), texture);

    Matrix4x4f projection, view, object;
    if (!context.getCameraMatrices(projection, view))
    {
        projection.SetIdentity();
        view.SetIdentity();
    }
    if (!context.getDrawnObjectMatrix(object))
        object.SetIdentity();
    // Clip space -1..1 to texture space 0..1 on x, y and z.
    Matrix4x4f bias;
    // With 0.5 on the diagonal and in the last column, x = -w becomes 0 and x = w becomes w, so
    // dividing by w gives 0 and 1.
    bias.SetIdentity();
    for (int i = 0; i < 3; i++)
    {
        bias.Get(i, i) = 0.5f;
        bias.Get(i, 3) = 0.5f;
    }
    if (env != nullptr)
    {
        // Read right to left: the object's matrix, then view, projection and bias. The result fits
        // only the object being drawn, so the next object needs its own publish.
        env->SetMatrix(bias * projection * view * object);
        env->SetTexGen(kTexGenObject);
    }
    const std::string st = FormatToString("%s_ST", propertyName);
    globals->SetVectorComponents(FastPropertyName(st.c_str()), static_cast<float>(texture->GetWidth()),
                                 static_cast<float>(texture->GetHeight()), 0.0f, 0.0f);
}

// A border scale of 2 on a 512 wide texture gives 2 x 512 x 0.1 = 102.4; the height plays no part.
void R2TPass::SetBorderSize(RenderTexture* texture)
{
    PropertySheet* globals = GetGlobalPropertySheet(0);
    if (globals == nullptr || texture == nullptr)
        return;
    globals->SetFloat(FastPropertyName("_BorderSize"),
                      borderScale.Evaluate() * static_cast<float>(texture->GetWidth()) * 0.1f);
}

void R2TPass::ClearTextureSlots()
{
    gSlots.clear();
}

// ---- GrabPass ----

void GrabPass::ForgetLastGrab()
{
    // -1 also differs from the frame 0 that Apply uses without a time manager, so the comparison
    // there must fail.
    gGrabFrame = -1;
    gGrabCamera = 0;
}

bool GrabPass::Apply()
{
    const PassDrawContext& context = GetPassDrawContext();
    GfxDevice* device = GetGfxDevice();
    if (!context.isDrawingObject() || device == nullptr)
        return false;
    // Parsed on first use. If this yields null, the grab still clears the texture but copies
    // nothing into it.
    if (gCopyShader == nullptr)
        gCopyShader = ParseShader(kCopyShaderText);
    RenderTexture* texture = GetRenderTexture();
    if (texture == nullptr)
        return false;

    TimeManager* time = GetTimeManager();
    const int frame = time != nullptr ? time->GetFrameCount() : 0;
    const SInt32 camera = context.getCurrentCameraID();
    // Only the copy is skipped on a repeat. The border size and the publish below run each time,
    // since the projection follows the object being drawn.
    if (frame != gGrabFrame || camera != gGrabCamera)
    {
        // The orthographic matrix for the quad replaces the device matrices, so they are pushed
        // here and popped once the target is back.
        device->PushMatrices();
        RenderTexture* previous = RenderTexture::GetActive();
        const int previousFace = RenderTexture::GetActiveCubemapFace();
        RenderTexture::SetActive(texture, -1);
        const float green[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        ClearBuffers(true, false, green, 1.0f);
        // The screen as the source binds no texture: the copy then draws the default texture.
        if (PropertySheet* globals = GetGlobalPropertySheet(0))
            globals->SetTexture(FastPropertyName("_GrabTexture"), previous);
        LoadOrthoMatrix(*device);
        if (Pass* copy = gCopyShader != nullptr ? gCopyShader->GetActivePass(0) : nullptr)
        {
            copy->Apply();
            // The device programs the stage's "combine texture" as it stands: the copy is the
            // texture alone, and the current colour (white) does not tint it.
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            device->SetColor(white);
            DrawUnitQuad(*device);
        }
        RenderTexture::SetActive(previous, previousFace);
        device->PopMatrices();
        gGrabFrame = frame;
        gGrabCamera = camera;
    }
    SetBorderSize(texture);
    // Also replaces the source texture that the copy bound under the same property name.
    PublishTexture(texture, "_GrabTexture");
    return false;
}

bool GrabPass::Prepare()
{
    if (!CanRenderToTextures())
        return false;
    return Pass::Prepare();
}

Pass* GrabPass::Clone() const
{
    GrabPass* pass = new GrabPass(static_cast<const ShaderState&>(*this));
    pass->CopySettingsFrom(*this);
    return pass;
}

// ---- OffScreenPass ----

bool OffScreenPass::Apply()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    // Target and face are recorded before SetActive below changes them; the end-of-pass step has
    // no other record of what to restore.
    gOffScreen.previousTarget = InstanceIDOf(RenderTexture::GetActive());
    gOffScreen.previousFace = RenderTexture::GetActiveCubemapFace();
    RenderTexture* texture = GetRenderTexture();
    gOffScreen.texture = InstanceIDOf(texture);
    RenderTexture::SetActive(texture, -1);

    const float first[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    device->Clear(true, true, first, 1.0f);
    Matrix4x4f projection, view;
    // The view matrix alone is loaded as model-view, without the object's matrix. If no camera
    // matrices are available, the device keeps those it has.
    if (GetPassDrawContext().getCameraMatrices(projection, view))
    {
        device->SetProjectionMatrix(projection.GetPtr());
        device->LoadModelViewMatrix(view.GetPtr());
    }
    // The clear above covers colour and depth regardless; this one follows the pass's flags. With
    // both false, the first colour and depth 1 remain.
    ClearBuffers(clearColorFlag, clearDepthFlag, EvaluateVectorValue(clearColor), 1.0f);
    SetEndOfPassCallback(&FinishOffScreenPass);
    return Pass::Apply();
}

bool OffScreenPass::Prepare()
{
    if (!CanRenderToTextures())
        return false;
    return Pass::Prepare();
}

// CopySettingsFrom covers only the base settings, so the clear colour and its flags are copied
// separately.
Pass* OffScreenPass::Clone() const
{
    OffScreenPass* pass = new OffScreenPass(static_cast<const ShaderState&>(*this));
    pass->CopySettingsFrom(*this);
    pass->clearColor = clearColor;
    pass->clearColorFlag = clearColorFlag;
    pass->clearDepthFlag = clearDepthFlag;
    return pass;
}
} // namespace Lumacraft
