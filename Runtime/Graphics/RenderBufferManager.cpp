/*
 * Keeps temporary render textures in two states, lent and pooled, and moves their instance IDs
 * between gLent and gPool. GetTempBuffer takes a match from the pool or makes a texture, and
 * ReleaseTempBuffer puts it back with the current frame stamp. GarbageCollect advances the frame
 * counter and destroys what has waited too long, so it has to run once per frame for the ages to
 * mean frames. Destroying a texture calls back into ForgetTexture, which is why the destroying
 * loops walk separate lists of IDs.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include <map>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/FloatMath.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
SInt32 gFrameCounter = 0;
SInt32 gNameCounter = 0;
std::set<SInt32> gLent;
// Frame stamp of the return -> instance ID, oldest first.
std::multimap<SInt32, SInt32> gPool;

// Each side is resolved on its own, so pixels and codes can be mixed: 256 by kRenderBufferHalfSize
// with a 768 pixel high camera gives 256 by 384.
int ResolveSize(int value, int cameraSize)
{
    switch (value)
    {
        case kRenderBufferCameraSize: return cameraSize;
        case kRenderBufferHalfSize: return cameraSize >> 1;
        case kRenderBufferThirdSize:
        {
            // A third is rounded to the nearest pixel, 800 giving 267, while half and quarter cut
            // the fraction off: 1023 gives 511 and 255.
            const float third = (float)cameraSize * 0.33333334f;
            return (int)(third + 0.5f);
        }
        case kRenderBufferQuarterSize: return cameraSize >> 2;
        default: return value;
    }
}

void DestroyBuffer(SInt32 instanceID)
{
    if (Object* object = InstanceIDToObject(instanceID))
        UnpersistAndDeleteObject(object);
}
} // namespace

RenderBufferCameraQueries GetDefaultRenderBufferCameraQueries()
{
    RenderBufferCameraQueries table;
    ZORVA_RENDER_BUFFER_CAMERA_QUERIES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(RenderBufferCameraQueries)

namespace RenderBufferManager
{
RenderTexture* GetTempBuffer(int width, int height, int depthFormat, int colorFormat, bool cubeMap)
{
    if (width <= 0 || height <= 0)
    {
        // Size codes are not accepted for cube maps, whatever the shape of the camera.
        if (cubeMap)
            return nullptr;
        int cameraWidth = 0, cameraHeight = 0;
        if (!GetRenderBufferCameraQueries().getCurrentCameraPixelSize(cameraWidth, cameraHeight))
            return nullptr;
        width = ResolveSize(width, cameraWidth);
        height = ResolveSize(height, cameraHeight);
    }
    else if (cubeMap && (!IsPowerOfTwo(width) || width != height))
        return nullptr;

    // Iteration follows the frame stamps, so the buffer returned longest ago is tried first. An ID
    // whose object is gone is passed over here and removed by GarbageCollect.
    for (auto it = gPool.begin(); it != gPool.end(); ++it)
    {
        RenderTexture* texture = dynamic_object_cast<RenderTexture>(InstanceIDToObject(it->second));
        if (texture == nullptr)
            continue;
        if (texture->GetDepthFormat() != depthFormat || texture->GetColorFormat() != colorFormat ||
            texture->GetIsCubemap() != cubeMap || texture->GetWidth() != width || texture->GetHeight() != height)
            continue;
        texture->SetSurfaceSize(width, height);
        // The ID is copied into the lent set before the erase, which invalidates the iterator.
        gLent.insert(it->second);
        gPool.erase(it);
        return texture;
    }

    gNameCounter++;
    RenderTexture* texture = new RenderTexture();
    texture->SetIsPowerOfTwo(false);
    texture->SetHideFlags(Object::kDontUnloadHideFlag);
    texture->SetName(FormatToString("TempBuffer %d", (int)gNameCounter));
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetIsCubemap(cubeMap);
    // RenderTexture::Create refuses a cube map without this flag; the size was already checked
    // above.
    if (cubeMap)
        texture->SetIsPowerOfTwo(true);
    gLent.insert(texture->GetInstanceID());
    return texture;
}

void ReleaseTempBuffer(RenderTexture* texture)
{
    const SInt32 id = texture != nullptr ? texture->GetInstanceID() : 0;
    auto it = gLent.find(id);
    // A second release of the same texture also ends here, because the first one took its ID out
    // of the lent set.
    if (it == gLent.end())
    {
        ReportLogEntry("Attempting to release RenderTexture that were not gotten as a temp buffer", 0,
                       "Runtime/Graphics/RenderBufferManager", 110, kLogError, nullptr, id);
        return;
    }
    gLent.erase(it);
    gPool.emplace(gFrameCounter, id);
}

void GarbageCollect()
{
    // Added as unsigned because signed overflow is undefined behaviour in C++.
    gFrameCounter = (SInt32)((UInt32)gFrameCounter + 1u);
    // Taken out of the pool first: each destruction calls back into ForgetTexture.
    std::vector<SInt32> expired;
    for (auto it = gPool.begin(); it != gPool.end();)
    {
        // A buffer returned at frame 10 has age 5 at frame 15 and stays, and age 6 at frame 16 and
        // goes. Once the counter has wrapped, older stamps give a negative age; those buffers are
        // destroyed as well instead of waiting almost forever.
        const SInt64 age = (SInt64)gFrameCounter - it->first;
        if (age > kMaxUnusedFrames || age < 0 || InstanceIDToObject(it->second) == nullptr)
        {
            expired.push_back(it->second);
            it = gPool.erase(it);
        }
        else
            ++it;
    }
    for (SInt32 id : expired)
        DestroyBuffer(id);
}

void Cleanup()
{
    // Both containers are emptied before the first destruction, so ForgetTexture finds nothing to
    // erase while the copy is walked.
    std::vector<SInt32> buffers(gLent.begin(), gLent.end());
    for (const auto& entry : gPool)
        buffers.push_back(entry.second);
    gLent.clear();
    gPool.clear();
    for (SInt32 id : buffers)
        DestroyBuffer(id);
}

void ForgetTexture(SInt32 instanceID)
{
    gLent.erase(instanceID);
    // The pool is keyed by frame stamp, so finding an ID means walking all of it.
    for (auto it = gPool.begin(); it != gPool.end();)
        it = it->second == instanceID ? gPool.erase(it) : std::next(it);
}

bool IsLent(SInt32 instanceID)
{
    return gLent.count(instanceID) != 0;
}

bool IsPooled(SInt32 instanceID)
{
    for (const auto& entry : gPool)
        if (entry.second == instanceID)
            return true;
    return false;
}

int GetPooledCount()
{
    return (int)gPool.size();
}

SInt32 GetFrameCounter()
{
    return gFrameCounter;
}
} // namespace RenderBufferManager
