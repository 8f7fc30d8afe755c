#pragma once
// Passes that produce a texture instead of drawing straight into the current target:
// "GrabPass" copies what has been drawn so far into a texture published as "_GrabTexture" (it
// draws nothing itself); "OffScreenPass" draws the object into a texture of its own, published
// as "_OffScreenTexture" once the pass is over. Textures come from the temporary buffer pool and
// stay in a process-wide slot (grab passes share one, off-screen passes another) while their
// size fits. Publishing projects the texture onto the screen position of the object being drawn,
// so it only happens while an object is drawn.
// Main thread only.
#include <string>

#include "Runtime/Shaders/Pass.h"

class RenderTexture;

namespace Lumacraft
{
class R2TPass : public Pass
{
public:
    explicit R2TPass(const ShaderState& state, int textureSlot);

    // The slot's temporary texture, sized for the current target.
    RenderTexture* GetRenderTexture();
    // The pixel size GetRenderTexture asks for with a target of that size.
    void ComputeTextureSize(int targetWidth, int targetHeight, int& width, int& height) const;
    // Makes the texture the global texture property projected onto the object being drawn, with
    // its pixel size in name_ST; nothing unless an object is being drawn.
    static void PublishTexture(RenderTexture* texture, const char* propertyName);
    // "_BorderSize" = border scale x texture width x 0.1, in global sheet 0.
    void SetBorderSize(RenderTexture* texture);
    // Forgets the slot textures (the buffer pool owns them); at shutdown.
    static void ClearTextureSlots();

    FloatValue borderScale;
    int textureSize = 0;
    float textureScale = 0.5f;
    std::string textureName;
    int textureSlot;

protected:
    // Copies the settings of this kind (used by the clones).
    void CopySettingsFrom(const R2TPass& other);
};

class GrabPass : public R2TPass
{
public:
    explicit GrabPass(const ShaderState& state) : R2TPass(state, 0) { textureName = "_GrabTexture"; }
    // Grabs at most once per frame and camera, publishes; never lets the caller draw.
    bool Apply() override;
    bool IsGrabPass() const override { return true; }
    bool Prepare() override;
    Pass* Clone() const override;

    // The grab memo: the next grab happens whatever was grabbed before.
    static void ForgetLastGrab();
};

class OffScreenPass : public R2TPass
{
public:
    explicit OffScreenPass(const ShaderState& state) : R2TPass(state, 1) {}
    // Redirects drawing into the slot texture until the end of the pass.
    bool Apply() override;
    bool Prepare() override;
    Pass* Clone() const override;

    VectorValue clearColor;
    bool clearColorFlag = false;
    bool clearDepthFlag = false;
};
} // namespace Lumacraft
