/*
 * Ranks the registered lights that reach an object and deals them out in order: first to passes,
 * then to fixed-function slots, and what is left to a summed colour. The scene-node overload
 * builds a LightSelectionObject and forwards to the other overload, which collects the sorted
 * candidates, divides them at the pixel budget and then runs the leftover list through the vertex
 * slots. The working lists and the result are file-level and reused, so two selections must not
 * run at the same time. The state version at the end stands apart: selecting lights neither reads
 * nor advances it.
 */
#include "Runtime/Camera/LightSelection.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Sphere.h"

namespace
{
// Kept between calls: a steady scene selects lights without allocating.
std::vector<ObjectLightEntry> gCandidates;
std::vector<ObjectLightEntry> gVertexList;
ObjectLightSelection gResult;

int ClassOfRenderMode(int renderMode)
{
    switch (renderMode)
    {
    case Light::kRenderForcePixel:
        return kLightClassForcedPixel;
    case Light::kRenderForceVertex:
        return kLightClassForcedVertex;
    default:
        return kLightClassAutomatic;
    }
}

float Luminance(const ColorRGBA& c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

bool SpotReaches(const Light& light, const LightSelectionObject& object)
{
    // With the object's matrix multiplied in, the extracted planes lie in the object's own frame,
    // so localBounds is tested as it stands instead of through a looser world-space box. The mask
    // 63 has six bits set, one for each plane.
    const Matrix4x4f objectToClip = light.GetWorldToSpotClipMatrix() * object.objectToWorld;
    Plane planes[6];
    ExtractFrustumPlanes(objectToClip, planes);
    return TestAABBAgainstPlanes(object.localBounds, planes, 63);
}

bool PointReaches(const Light& light, const LightSelectionObject& object)
{
    // The light's position in the object's frame: translation removed, rotation undone.
    const Matrix4x4f& t = object.objectToWorld;
    const Vector3f d = light.GetWorldPosition() - t.GetPosition();
    // Dotting with the axes undoes the rotation only while they are perpendicular and of unit
    // length, so the matrix must carry no scale; that also lets the range be used unchanged.
    // Example: if the object's x axis points along world z, an offset of (0, 0, 3) becomes a local
    // x of 3.
    const Vector3f local(Dot(t.GetAxisX(), d), Dot(t.GetAxisY(), d), Dot(t.GetAxisZ(), d));
    return TestAABBSphereOverlap(object.localBounds, Sphere(local, light.GetRange()));
}

// Class outranks brightness: a dim forced pixel light sorts before a bright automatic one. The
// selection relies on both keys, since its fades compare a light with its neighbours in this
// order.
bool CandidateOrder(const ObjectLightEntry& a, const ObjectLightEntry& b)
{
    if (a.lightClass != b.lightClass)
        return a.lightClass < b.lightClass;
    return a.importance > b.importance;
}

void AddScaled(ColorRGBA& sum, const ColorRGBA& c, float k)
{
    sum.r += k * c.r;
    sum.g += k * c.g;
    sum.b += k * c.b;
    sum.a += k * c.a;
}
} // namespace

const std::vector<ObjectLightEntry>& CollectLightCandidates(RenderSettings& settings,
                                                            const LightSelectionObject& object)
{
    gCandidates.clear();
    const Vector3f& center = object.worldBounds.GetCenter();
    for (const auto& registered : settings.GetLights())
    {
        Light& light = *registered.first;
        if ((light.GetCullingMask() & object.layerMask) == 0)
            continue;
        float brightness;
        switch (light.GetType())
        {
        case Light::kDirectional:
            brightness = Luminance(light.GetColorAtPosition(center));
            break;
        case Light::kPoint:
        {
            // The cheap box test runs first, and the sphere test then drops lights whose box
            // touches the object while their range does not. The continue moves on to the next
            // light, so no entry is made.
            if (!TestAABBOverlap(object.worldBounds, registered.second) || !PointReaches(light, object))
                continue;
            const ColorRGBA c = light.GetColorAtPosition(center);
            brightness = (c.r + c.g + c.b) / 3.0f;
            break;
        }
        case Light::kSpot:
            if (!TestAABBOverlap(object.worldBounds, registered.second) || !SpotReaches(light, object))
                continue;
            brightness = Luminance(light.GetColorAtPosition(center));
            break;
        default:
            continue;
        }
        ObjectLightEntry entry;
        entry.lightClass = ClassOfRenderMode(light.GetRenderMode());
        entry.importance = light.GetTypeWeight() * brightness;
        entry.light = &light;
        entry.flags = kObjectLightPixel;
        // Raw brightness, without the type weight; SelectLightsForObject overwrites it with a
        // share between 0 and 1.
        entry.fade = brightness;
        gCandidates.push_back(entry);
    }
    std::sort(gCandidates.begin(), gCandidates.end(), &CandidateOrder);
    return gCandidates;
}

const ObjectLightSelection& SelectLightsForObject(RenderSettings& settings, const SceneNode& node, int pixelBudget,
                                                  bool shaderHasPixelPasses)
{
    const CullNode* cull = node.cullNode;
    BaseRenderer* renderer = cull != nullptr ? cull->renderer : nullptr;
    GameObject* go = renderer != nullptr ? renderer->GetRendererComponent().GetGameObject() : nullptr;
    if (cull == nullptr || go == nullptr)
    {
        // The result still holds the previous object's lights, so each part of it must be reset
        // here.
        gResult.entries.clear();
        gResult.pixelLightCount = gResult.vertexLightCount = 0;
        gResult.accumulatedColor = ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
        return gResult;
    }
    LightSelectionObject object;
    object.worldBounds = node.bounds;
    object.localBounds = cull->scaledBounds;
    object.objectToWorld = cull->objectToWorld;
    object.layerMask = go->GetLayerMask();
    return SelectLightsForObject(settings, object, pixelBudget, shaderHasPixelPasses);
}

const ObjectLightSelection& SelectLightsForObject(RenderSettings& settings, const LightSelectionObject& object,
                                                  int pixelBudget, bool shaderHasPixelPasses)
{
    std::vector<ObjectLightEntry>& result = gResult.entries;
    result.clear();
    gVertexList.clear();
    ColorRGBA accumulated(0.0f, 0.0f, 0.0f, 0.0f);
    const std::vector<ObjectLightEntry>& candidates = CollectLightCandidates(settings, object);
    const Vector3f& center = object.worldBounds.GetCenter();

    const int n = (int)candidates.size();
    const int k = std::clamp(GetGraphicsCaps().maxLights, 0, 8);
    const int budget = shaderHasPixelPasses ? std::max(pixelBudget, 0) : 0;
    // With a budget of 0, p - 1 is -1: no light reaches the split below, and all but the forced
    // pixel lights go to the vertex list.
    const int p = std::min(budget, n);

    if (budget >= n)
    {
        // Entries are copied because the candidate list is const. Its order already puts forced
        // vertex lights last, which the counting below needs.
        for (ObjectLightEntry e : candidates)
        {
            e.flags = e.lightClass == kLightClassForcedVertex ? kObjectLightVertex : kObjectLightPixel;
            e.fade = 1.0f;
            result.push_back(e);
        }
    }
    else
    {
        for (int i = 0; i < n; i++)
        {
            ObjectLightEntry e = candidates[i];
            e.fade = 1.0f;
            if (e.lightClass == kLightClassForcedVertex)
            {
                e.flags = kObjectLightVertex;
                gVertexList.push_back(e);
            }
            else if (i < p - 1 || e.lightClass == kLightClassForcedPixel)
            {
                // A forced pixel light gets its pass even beyond the budget: with a budget of 1
                // and three such lights, all three land here.
                e.flags = kObjectLightPixel;
                result.push_back(e);
            }
            else if (i > p - 1)
            {
                e.flags = kObjectLightVertex;
                gVertexList.push_back(e);
            }
            else
            {
                // The last pixel slot: split between a pass and a vertex slot against the
                // first light past the budget, weighed by the light before it.
                const ObjectLightEntry& next = candidates[p];
                e.flags = kObjectLightPixel;
                // Classes are sorted, so no automatic light follows either. A forced vertex light
                // can't move up into this pass, so there is no swap to smooth and the light keeps
                // its full share.
                if (next.lightClass == kLightClassForcedVertex)
                {
                    result.push_back(e);
                    continue;
                }
                const float t = e.importance;
                const float u = next.importance;
                float v;
                if (i == 0 || candidates[p - 2].lightClass == kLightClassForcedPixel)
                    v = t + u;
                else
                {
                    // As t approaches h, a goes to 1 and v to h, so the fade nears 1 and the two
                    // lights can trade places unnoticed.
                    const float h = candidates[p - 2].importance;
                    const float g = h - t;
                    const float a = u < g ? u / (g + 0.001f) : 1.0f;
                    v = a * h + (1.0f - a) * (t + u);
                }
                // Equal t and u give 0, so a swap across the budget doesn't show. Example: h = 4,
                // t = 2, u = 1 gives a of about 0.5, v of about 3.5 and f of about 0.4.
                float f = (t - u) / (v - u + 0.001f);
                // NaN is tested separately because std::clamp would pass it through.
                f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
                e.fade = f;
                result.push_back(e);
                // The same light is now listed twice, and its two shares add up to 1.
                e.flags = kObjectLightVertex;
                e.fade = 1.0f - f;
                gVertexList.push_back(e);
            }
        }

        const int m = (int)gVertexList.size();
        for (int j = 0; j < m; j++)
        {
            ObjectLightEntry e = gVertexList[j];
            if (j < k - 1)
                result.push_back(e);
            else if (j == k - 1)
            {
                // The last fixed-function slot fades against its neighbours. With a single
                // slot there is no neighbour before it: the light keeps its full strength.
                float g = 1.0f;
                if (j >= 1)
                {
                    const float h = gVertexList[k - 2].importance;
                    // With no light after this one, the fade is measured against 0.
                    const float u = j < m - 1 ? gVertexList[k].importance : 0.0f;
                    g = (e.importance - u) / (h - u + 0.001f);
                    g = std::isnan(g) ? 0.0f : std::clamp(g, 0.0f, 1.0f);
                }
                e.fade = g;
                result.push_back(e);
                // The share the slot gives up moves to the ambient sum. Example: neighbours of 3
                // and 1 around an importance of 2 give g of about 0.5, so half the light's colour
                // is added here.
                AddScaled(accumulated, e.light->GetColorAtPosition(center), 1.0f - g);
            }
            else
                AddScaled(accumulated, e.light->GetColorAtPosition(center), e.fade);
        }
    }

    int pixelCount = 0;
    // Pixel entries were pushed before vertex entries on both paths, so the leading run is all of
    // them.
    while (pixelCount < (int)result.size() && result[pixelCount].flags == kObjectLightPixel)
        pixelCount++;
    int lastVertex = pixelCount - 1;
    for (int i = pixelCount; i < (int)result.size(); i++)
        if (result[i].flags & kObjectLightVertex)
            lastVertex = i;
    int vertexCount = lastVertex + 1 - pixelCount;

    if (!shaderHasPixelPasses)
    {
        for (int i = 0; i < pixelCount; i++)
            result[i].flags = kObjectLightVertex;
        // Former pixel lights come first and so take the slots first. Example: k = 4 with 2 of
        // them and 3 vertex entries counts 4. Entries past the count stay in the vector, so read
        // it by the counts.
        vertexCount = std::min(k, pixelCount + vertexCount);
        pixelCount = 0;
    }
    gResult.pixelLightCount = pixelCount;
    gResult.vertexLightCount = vertexCount;
    gResult.accumulatedColor = accumulated;
    return gResult;
}

namespace
{
// Never 0: a record that never kept a selection holds 0.
UInt32 gLightStateVersion = 1;
} // namespace

UInt32 GetLightStateVersion()
{
    return gLightStateVersion;
}

void NoteLightStateChanged()
{
    // Unsigned overflow wraps to 0, which is skipped.
    if (++gLightStateVersion == 0)
        gLightStateVersion = 1;
}
