/*
 * Runs a camera's picture through its filters by alternating between two temporary textures.
 * Prepare copies the filter list into a chain and takes the textures, GetTargetForStep decides
 * which texture a step writes, and Run hands each filter the texture of its own step and of the
 * next. Prepare has to come before Run, and ReleaseTemporaries gives the textures back. When
 * render textures are unavailable the chain stays empty and nothing runs.
 */
#include "Runtime/Camera/ImageFilters.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"

namespace
{
const char* const kCopyShaderText = "Shader \"Hidden/BlitCopy\" {\n\tSubShader { Pass {\n \t\tZTest Always Cull Off "
                                    "ZWrite Off\n\t\tSetTexture [_CopyTex] { combine texture }\t}}\n}";

class CopyFilter : public ImageFilter
{
public:
    void RenderImage(RenderTexture* source, RenderTexture* destination) override
    {
        const FastPropertyName copyTex("_CopyTex");
        static Zorva::Material* material = nullptr;
        if (material == nullptr)
            material = Zorva::Material::CreateMaterialFromShaderText(kCopyShaderText, 13);
        GfxDevice* device = GetGfxDevice();
        if (material == nullptr || device == nullptr)
            return;
        RenderTexture::SetActive(destination, -1);
        // The shader text declares no property for the texture, so it is supplied by name through
        // the global sheet, before the pass is set.
        if (Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0))
            globals->SetTexture(copyTex, source);
        device->PushMatrices();
        LoadOrthoMatrix(*device);
        material->SetPass(0);
        DrawUnitQuad(*device);
        device->PopMatrices();
    }
    // The high key places the copy after filters with lower keys.
    int GetImageFilterOrder() override { return 100000; }
};

bool gShadersNeedScreenTexture = false;

bool RenderTexturesAvailable()
{
    return RenderTexture::IsEnabled() && GetGraphicsCaps().hasScreenRenderTextures;
}

bool IsRectangle(const RenderTexture* texture)
{
    return texture != nullptr && texture->GetDimension() == kTexDimRect;
}

SInt32 TemporaryID(RenderTexture* texture)
{
    return texture != nullptr ? texture->GetInstanceID() : 0;
}

RenderTexture* ResolveTexture(SInt32 instanceID)
{
    return instanceID != 0 ? dynamic_object_cast<RenderTexture>(InstanceIDToObject(instanceID)) : nullptr;
}
} // namespace

ImageFilter* GetCameraCopyFilter()
{
    // One shared instance, never deleted, so Prepare can recognise it in a list by comparing
    // pointers.
    static CopyFilter* filter = new CopyFilter();
    return filter;
}

void SetShadersNeedScreenTexture(bool need)
{
    gShadersNeedScreenTexture = need;
}

bool GetShadersNeedScreenTexture()
{
    return gShadersNeedScreenTexture;
}

void ImageFilterList::AddImageFilter(ImageFilter* filter)
{
    const int key = filter->GetImageFilterOrder();
    size_t at = 0;
    // Searching from the back finds the last filter whose key is not greater, so equal keys keep
    // the order they were added in. Adding 5 to 1, 5, 5, 9 inserts at index 3; a key below all
    // others leaves the index at 0.
    for (size_t i = m_Filters.size(); i > 0; i--)
        if (m_Filters[i - 1]->GetImageFilterOrder() <= key)
        {
            at = i;
            break;
        }
    m_Filters.insert(m_Filters.begin() + (std::ptrdiff_t)at, filter);
}

void ImageFilterList::RemoveImageFilter(ImageFilter* filter)
{
    std::vector<ImageFilter*>::iterator i = std::find(m_Filters.begin(), m_Filters.end(), filter);
    if (i != m_Filters.end())
        m_Filters.erase(i);
    // A filter leaving during its camera's render (a destroyed script) is skipped by the chain
    // of that render; the steps keep their textures.
    for (ImageFilter*& entry : m_Chain)
        if (entry == filter)
            entry = nullptr;
}

void ImageFilterList::Prepare(RenderTexture* finalTarget)
{
    // Cleared before the early returns, so that Run cannot repeat the previous render's filters.
    m_Chain.clear();
    if (!RenderTexturesAvailable())
        return;
    ReleaseTemporaries();
    ImageFilter* copy = GetCameraCopyFilter();
    if (!gShadersNeedScreenTexture || finalTarget != nullptr)
    {
        // The copy is dropped only when it is alone: a texture target, or a screen nobody reads,
        // can take the scene directly.
        if (m_Filters.size() == 1 && m_Filters[0] == copy)
            m_Filters.clear();
        if (m_Filters.empty())
            return;
    }
    else if (m_Filters.empty())
        AddImageFilter(copy);
    m_Chain = m_Filters;
    const size_t n = m_Chain.size();
    // With one filter, only the scene needs a temporary. A rectangle target serves as the second
    // texture itself, so one temporary is enough for any length.
    if (n == 1 || IsRectangle(finalTarget))
    {
        m_Temporary[0] = TemporaryID(
            RenderBufferManager::GetTempBuffer(kRenderBufferCameraSize, kRenderBufferCameraSize, 2, 0, false));
        return;
    }
    // The scene, step 0, lands in slot 0 for an odd chain and slot 1 for an even one, which is
    // slot 1 - b. That slot gets the same third argument as the single temporary above.
    const size_t b = n & 1;
    m_Temporary[b] =
        TemporaryID(RenderBufferManager::GetTempBuffer(kRenderBufferCameraSize, kRenderBufferCameraSize, 0, 0, false));
    m_Temporary[1 - b] =
        TemporaryID(RenderBufferManager::GetTempBuffer(kRenderBufferCameraSize, kRenderBufferCameraSize, 2, 0, false));
}

RenderTexture* ImageFilterList::GetTemporary(int index) const
{
    return ResolveTexture(m_Temporary[index]);
}

RenderTexture* ImageFilterList::GetTargetForStep(int step, RenderTexture* finalTarget) const
{
    // Counting from the end makes the last step hit the final target. Three filters give slot 0,
    // slot 1, slot 0, target, so no filter reads the texture it writes. An empty chain sends the
    // scene straight to the target.
    const int k = (int)m_Chain.size() - step;
    if (k <= 0)
        return finalTarget;
    if ((k & 1) != 0)
        return GetTemporary(0);
    return IsRectangle(finalTarget) ? finalTarget : GetTemporary(1);
}

void ImageFilterList::Run(RenderTexture* finalTarget)
{
    if (!RenderTexturesAvailable())
        return;
    // The target is looked up again before each filter: the last one's script may have
    // destroyed it.
    const SInt32 targetID = TemporaryID(finalTarget);
    for (size_t i = 0; i < m_Chain.size() && !m_Stopped; i++)
        if (ImageFilter* filter = m_Chain[i])
        {
            RenderTexture* target = ResolveTexture(targetID);
            filter->RenderImage(GetTargetForStep((int)i, target), GetTargetForStep((int)i + 1, target));
        }
}

void ImageFilterList::ReleaseTemporaries()
{
    // One a filter's script destroyed has already left the pool.
    for (SInt32& t : m_Temporary)
    {
        if (RenderTexture* texture = ResolveTexture(t))
            RenderBufferManager::ReleaseTempBuffer(texture);
        // Clearing the ID makes a second release harmless.
        t = 0;
    }
}
