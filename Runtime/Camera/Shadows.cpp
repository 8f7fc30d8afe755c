/*
 * Draws the lit passes of receivers whose lights cast shadows, one light at a time.
 * RenderShadowedLights walks the lights with one ShadowCameraData that each of them refills in
 * part. For each light, RenderLightShadows sets the splits, has RenderShadowMap gather casters and
 * draw their depth, lets CollectScreenSpaceShadows turn a map of several splits into a
 * camera-sized texture, then draws the receivers with the result. Gathering casters can run
 * scripts, so objects are held by instance ID and looked up again afterwards. Shader keywords, the
 * current cull node and pooled textures are shared, and must be put back once used.
 */
#include "Runtime/Camera/Shadows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Camera/ShadowGeometry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateDrawing.h"
#include "Runtime/GfxDevice/RenderSurfaceGL.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderState.h"

using Zorva::Material;

namespace
{
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Default-constructed settings stand in when there is no quality settings object, so callers need
// no null test.
const QualitySetting& CurrentQuality()
{
    static const QualitySetting defaults;
    QualitySettings* quality = GetQualitySettings();
    return quality != nullptr ? quality->GetCurrent() : defaults;
}

const FastPropertyName& LightPositionRangeName()
{
    static const FastPropertyName name("_LightPositionRange");
    return name;
}
const FastPropertyName& LightDirectionBiasName()
{
    static const FastPropertyName name("_LightDirectionBias");
    return name;
}

// Point-light cube faces: the rows of each face's rotation.
const float kCubeFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// The eight taps of the screen-space blur.
const float kBlurOffsets[8][2] = {
    {-0.957152f, -0.387798f}, {-0.799006f, 0.953368f},   {0.940856f, 0.726248f}, {0.59923f, -0.8810998f},
    {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f},   {0.9541f, -0.130284f},  {-0.455428f, 0.317178f},
};

// Texture coordinates from clip space: [-1, 1] to [0, 1] on every axis.
Matrix4x4f ShadowBiasMatrix()
{
    // The offsets sit in the fourth column, so they are multiplied by w and survive a perspective
    // divide: x = -w gives 0, and x = w gives w, which divides to 1.
    Matrix4x4f bias(Matrix4x4f::identity);
    bias.Get(0, 0) = bias.Get(1, 1) = bias.Get(2, 2) = 0.5f;
    bias.Get(0, 3) = bias.Get(1, 3) = bias.Get(2, 3) = 0.5f;
    return bias;
}

// The record's material and shader again: a script run since the record was built may have
// destroyed either, or taken the renderer out of the scene.
bool ResolveReceiver(RenderObjectData& record)
{
    // The node outlives its scene node, so a renderer taken out of the scene shows here as a null
    // sceneNode.
    if (record.node == nullptr || record.node->sceneNode == nullptr || record.node->renderer == nullptr)
        return false;
    // A failed lookup writes null into the record, so a caller that gets false must skip the
    // record and not read its material or shader.
    record.material = dynamic_cast<Material*>(ResolveInstanceID(record.materialInstanceID));
    record.shader = dynamic_cast<Shader*>(ResolveInstanceID(record.shaderInstanceID));
    return record.material != nullptr && record.shader != nullptr;
}

// Rewrites the culled flag of each caster for one view, so the list is gathered once per light and
// narrowed again for every cube face or split. Mask 15 has four bits set where the other tests use
// 63, so two of the six planes are left out.
void MarkCulledOutside(std::vector<ShadowCaster>& casters, const Matrix4x4f& worldToClip)
{
    Plane planes[6];
    ExtractFrustumPlanes(worldToClip, planes);
    for (ShadowCaster& caster : casters)
        caster.culled = !TestAABBAgainstPlanes(caster.worldBounds, planes, 15);
}

Material* GetBlurMaterial()
{
    // Keeping the ID instead of a pointer means that a material destroyed elsewhere resolves to
    // null and is made again.
    static SInt32 materialID = 0;
    // The material outlives everything but its shader: when the built-in resources are
    // unloaded under it (tests do, between players), it is made again with the reloaded one.
    if (Material* material = dynamic_cast<Material*>(ResolveInstanceID(materialID)))
    {
        if (material->GetShaderReference().Resolve() != nullptr)
            return material;
        UnpersistAndDeleteObject(material);
        materialID = 0;
    }
    Shader* shader = static_cast<Shader*>(
        GetBuiltinResources().GetResource(Shader::kClassID, "Shadow-ScreenBlur.shader", 15));
    if (shader == nullptr)
        return nullptr;
    // A failed creation stores 0, so the next call tries again. Callers must accept null:
    // CollectScreenSpaceShadows then returns its texture unblurred.
    Material* material = Material::CreateMaterial(shader, 13);
    materialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// Carries the arguments of one search through the scene walk's void pointer. It lives on the stack
// of FindShadowCasters and owns nothing it points to.
struct CasterSearch
{
    Light* light;
    const ShadowCameraData* data;
    // The light's mask and the camera's mask combined: a renderer must be in a layer that both
    // accept.
    UInt32 mask;
    // Used for directional lights only, to decide which casters may enlarge the bounds.
    Plane cameraPlanes[6];
    Vector3f lightPosition;
    MinMaxAABB* bounds;
    std::vector<ShadowCaster>* casters;
};

// Decides for one scene node whether its renderer can cast a shadow from this light, by a test
// that depends on the light's type. What passes goes to AddShadowCaster, which still checks the
// renderer and its materials.
void VisitCasterCandidate(void* userData, SceneNode& sceneNode)
{
    CasterSearch& search = *static_cast<CasterSearch*>(userData);
    BaseRenderer* renderer = InstanceIDToRenderer(sceneNode.renderer);
    if (renderer == nullptr)
        return;
    CullNode* node = sceneNode.cullNode;
    if (node != nullptr)
        node->UpdateIfDirty();
    else
        node = CullNode::Create(sceneNode, *renderer);
    if (node == nullptr)
        return;
    // Taken before anything can return early. From here on each path must either hand this
    // reference to AddShadowCaster, which keeps or drops it, or release it, and never both.
    node->referenceCount++;
    // Creating the node told the renderer it became visible; a script answering that may
    // have taken it out of the scene (the scene node is gone then, the cull node is not).
    if (node->sceneNode == nullptr)
    {
        node->Release();
        return;
    }
    GameObject* go = renderer->GetRendererComponent().GetGameObject();
    // A renderer without a game object is treated as being in the layer of the lowest bit.
    const UInt32 layerMask = go != nullptr ? go->GetLayerMask() : 1u;
    if ((search.mask & layerMask) == 0)
    {
        node->Release();
        return;
    }
    const AABB worldBounds = node->sceneNode->bounds;
    switch (search.light->GetType())
    {
    case Light::kDirectional:
        // The camera test does not reject the caster, since an object outside the view can still
        // throw a shadow into it. It only decides whether the object's box extends the caster
        // bounds.
        AddShadowCaster(*node, MinMaxAABB(worldBounds), *search.bounds, *search.casters,
                        TestAABBAgainstPlanes(worldBounds, search.cameraPlanes, 63));
        break;
    case Light::kPoint:
        if (TestAABBSphereOverlap(worldBounds, Sphere(search.lightPosition, search.light->GetRange())))
            AddShadowCaster(*node, MinMaxAABB(worldBounds), *search.bounds, *search.casters, true);
        else
            node->Release();
        break;
    default:
    {
        // Multiplying by objectToWorld brings the cone's planes into the node's own space. A
        // rotated object is then tested by its own box, not by the larger world box around it.
        Plane planes[6];
        ExtractFrustumPlanes(search.light->GetWorldToSpotClipMatrix() * node->objectToWorld, planes);
        if (TestAABBAgainstPlanes(node->scaledBounds, planes, 63))
            AddShadowCaster(*node, MinMaxAABB(worldBounds), *search.bounds, *search.casters, true);
        else
            node->Release();
        break;
    }
    }
}

// Gives back the reference each entry has held since it was visited. The list is emptied as well,
// so a second call releases nothing twice.
void ReleaseCasters(std::vector<ShadowCaster>& casters)
{
    for (ShadowCaster& caster : casters)
        caster.node->Release();
    casters.clear();
}
} // namespace

int ClampShadowResolutionLevel(int level)
{
    return std::clamp(level, 0, 2);
}

// Only 1, 2 and 4 come out, matching the cell layouts RenderShadowMap can draw: 3 becomes 2, and
// zero or a negative count becomes 1.
int ClampShadowCascadeCount(int count)
{
    if (count >= 4)
        return 4;
    return count >= 2 ? 2 : 1;
}

// Writes no entry past count and leaves the rest to SetupShadowSplits. A count outside 1 to 4
// writes nothing at all.
void CalculateShadowSplits(float nearClip, float farClip, int count, float distances[5], float fractions[5])
{
    if (count < 1 || count > 4)
        return;
    distances[0] = nearClip;
    distances[count] = farClip;
    fractions[0] = 0.0f;
    fractions[count] = 1.0f;
    // Each split is twice as deep as the one before it: 1 and 2 thirds, or 1, 2, 4 and 8
    // fifteenths. With a near distance of 0.3, a far one of 15.3 and four splits, the inner bounds
    // are 1.3, 3.3 and 7.3.
    if (count == 2)
        fractions[1] = 1.0f / 3.0f;
    else if (count == 4)
    {
        fractions[1] = 1.0f / 15.0f;
        fractions[2] = 3.0f / 15.0f;
        fractions[3] = 7.0f / 15.0f;
    }
    else if (count != 1)
        return;
    for (int i = 1; i < count; i++)
        distances[i] = nearClip + (farClip - nearClip) * fractions[i];
}

// Only a directional light seen by a perspective camera gets more than one split. Every other case
// gets a single split, whatever the quality settings ask for.
void SetupShadowSplits(ShadowCameraData& data, int lightType, bool orthographicCamera, int cascades)
{
    const int count = (lightType == Light::kDirectional && !orthographicCamera) ? ClampShadowCascadeCount(cascades) : 1;
    data.splitCount = count;
    // The last split ends at the shadow distance and not at the camera's far plane, so no texels
    // are spent on depths beyond it.
    CalculateShadowSplits(data.nearClip, data.shadowDistance, count, data.splitDistances, data.splitFractions);
    // The entries past the count reach shaders as split bounds too: they lie beyond the last
    // split, so nothing falls into them.
    for (int i = count + 1; i < 5; i++)
    {
        // Each entry builds on the one before, so the loop must run upwards. With one split ending
        // at 50 the rest become 55, 60.5 and 66.55; with four splits there is nothing left to
        // fill.
        data.splitDistances[i] = 1.1f * data.splitDistances[i - 1];
        data.splitFractions[i] = 1.1f * data.splitFractions[i - 1];
    }
}

// Returns the one split that covers the receivers' whole depth range, or -1 when they span
// several, lie beyond the last or have unusable bounds. The caller takes -1 to mean that every
// split must be drawn.
int FindSplitHoldingReceivers(const ShadowCameraData& data, const Matrix4x4f& worldToCamera,
                              const MinMaxAABB& receiverBounds)
{
    const int count = data.splitCount;
    const Vector3f& lo = receiverBounds.m_Min;
    const Vector3f& hi = receiverBounds.m_Max;
    // The comparisons are negated as a whole so that a NaN in the bounds is refused along with an
    // inverted box.
    if (count < 1 || count > 4 || !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        return -1;
    float nearest = std::numeric_limits<float>::infinity(), farthest = -nearest;
    // The three bits of the counter pick low or high on each axis: corner 5, binary 101, is hi.x,
    // lo.y, hi.z.
    for (int corner = 0; corner < 8; corner++)
    {
        const Vector3f p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        // View space looks down negative z, so the sign is turned to make depths in front of the
        // camera positive.
        const float depth = -worldToCamera.MultiplyPoint3(p).z;
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
    }
    // std::min and std::max keep their first argument when the depth is NaN. If that happens at
    // every corner, the range stays inverted and is refused here.
    if (!(nearest <= farthest))
        return -1;
    // Receivers may reach behind the near plane, where nothing is seen. Without this clamp, a box
    // around the camera would start before the first split and match none.
    nearest = std::max(nearest, data.splitDistances[0]);
    // With bounds 0.3, 1.3, 3.3, 7.3 and 15.3, receivers from 1.5 to 3 give split 1 and receivers
    // from 1.5 to 4 give -1. The last split accepts any far end, as no split follows it: 8 to 40
    // gives split 3.
    for (int split = 0; split < count; split++)
        if (nearest >= data.splitDistances[split] && nearest < data.splitDistances[split + 1])
            return split == count - 1 || farthest < data.splitDistances[split + 1] ? split : -1;
    return -1;
}

// Leaves exactly one of the screen, native and cube keywords on. Keywords are global and persist
// from light to light, so the other two are switched off explicitly each time. The soft filter
// keyword is set independently of that choice.
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed)
{
    DisableShaderKeyword(kKeywordShadowsOff);
    if (shadowType == 2 && softAllowed)
        EnableShaderKeyword(kKeywordShadowsPCF4);
    else
        DisableShaderKeyword(kKeywordShadowsPCF4);
    if (screenSpace)
    {
        EnableShaderKeyword(kKeywordShadowsScreen);
        DisableShaderKeyword(kKeywordShadowsNative);
        DisableShaderKeyword(kKeywordShadowsCube);
        return;
    }
    if (lightType == Light::kPoint)
    {
        EnableShaderKeyword(kKeywordShadowsCube);
        DisableShaderKeyword(kKeywordShadowsNative);
    }
    else
    {
        EnableShaderKeyword(kKeywordShadowsNative);
        DisableShaderKeyword(kKeywordShadowsCube);
    }
    DisableShaderKeyword(kKeywordShadowsScreen);
}

// The state for drawing without shadows. It is needed wherever a map could not be made, or
// receivers would be drawn with a shader variant that expects one.
void ResetShadowKeywords()
{
    EnableShaderKeyword(kKeywordShadowsOff);
    DisableShaderKeyword(kKeywordShadowsNative);
    DisableShaderKeyword(kKeywordShadowsScreen);
    DisableShaderKeyword(kKeywordShadowsCube);
    DisableShaderKeyword(kKeywordShadowsPCF4);
}

// Drops the fraction before rounding up, so 1024.9 gives 1024 while 1025 gives 2048. Anything
// below 1, and NaN, gives 0.
UInt32 NextPowerOfTwoOfFloat(float value)
{
    if (!(value >= 1.0f))
        return 0;
    // The highest power that fits in 32 bits. For a larger input the doubling below would overflow
    // to 0 and never end.
    if (value > 2147483648.0f)
        return 0x80000000u;
    const UInt32 x = (UInt32)value;
    UInt32 p = 1;
    while (p < x)
        p <<= 1;
    return p;
}

// Each step of resolutionShift halves the side before the limits apply, so at the limits two
// levels can give the same size. A spot or point light whose larger side comes out negative or NaN
// gets the smallest map, 16.
int CalculateShadowMapSize(const ShadowCameraData& data, int lightType, float screenWidth, float screenHeight)
{
    const int shift = std::clamp(data.resolutionShift, 0, 2);
    const float largest = std::max(screenWidth, screenHeight);
    switch (lightType)
    {
    case Light::kDirectional:
    {
        // Always from the whole view: a map sized by what its receivers cover of the screen
        // would change the picture (coarser shadow edges).
        const float x = (float)(int)std::max(data.viewWidth, data.viewHeight) * 1.9f;
        // A view 1920 pixels wide gives 3648, rounded up to 4096. With shift 0 that is cut to
        // 2048, shift 1 gives 2048 as well, and shift 2 gives 1024.
        return std::clamp((int)(NextPowerOfTwoOfFloat(x) >> shift), 32, 2048);
    }
    // With 600 pixels covered and no shift, a spot light gets 1024, while a point light, sized
    // from half of that, gets 512 for each of its six faces.
    case Light::kSpot: return std::clamp((int)(NextPowerOfTwoOfFloat(largest) >> shift), 16, 1024);
    case Light::kPoint: return std::clamp((int)(NextPowerOfTwoOfFloat(0.5f * largest) >> shift), 16, 512);
    default: return 128;
    }
}

// The bias grows with half the diagonal of the caster's box. A half extent of (3, 4, 0) has length
// 5, so a size bias of 0.01 and a constant of 0.05 give 0.1. Negative settings end at 0.
float CalculateShadowCasterBias(const Vector3f& halfExtent, float objectSizeBias, float constantBias)
{
    return std::clamp(Magnitude(halfExtent) * objectSizeBias + constantBias, 0.0f, 10.0f);
}

// Takes over the caller's reference to the node: it either moves into the list, to be dropped by
// ReleaseCasters, or is released here. The caller must not release the node after this call.
void AddShadowCaster(CullNode& node, const MinMaxAABB& nodeBounds, MinMaxAABB& casterBounds,
                     std::vector<ShadowCaster>& casters, bool extendBounds)
{
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || !renderer->GetCastShadows())
    {
        node.Release();
        return;
    }
    ShadowCaster caster;
    caster.node = &node;
    caster.renderer = renderer;
    caster.worldBounds = nodeBounds.ToAABB();
    const int slots = renderer->GetMaterialCount();
    // Only slots whose shader has a shadow caster pass become parts. A renderer left with no part
    // is dropped, so it neither counts as a caster nor enlarges the bounds.
    for (int i = 0; i < slots; i++)
    {
        Material* material = dynamic_cast<Material*>(ResolveInstanceID(renderer->GetMaterialInstanceID(i)));
        if (material == nullptr)
            continue;
        Shader* shader = material->GetShader();
        if (shader == nullptr || shader->GetParsedShader() == nullptr || shader->GetShadowCasterPass() == nullptr)
            continue;
        material->GetProperties();
        ShadowCasterPart part;
        part.materialIndex = i;
        // The ID is stored and not the pointer, because visiting later nodes can run scripts that
        // destroy this material. DrawShadowCasters looks it up again.
        part.materialInstanceID = material->GetInstanceID();
        caster.parts.push_back(part);
    }
    if (caster.parts.empty())
    {
        node.Release();
        return;
    }
    casters.push_back(std::move(caster));
    if (extendBounds)
        casterBounds = CombineMinMaxAABB(casterBounds, nodeBounds);
}

// Appends to the list, and adds nothing when the light's type is unknown or there is no scene.
// RenderShadowMap then finds the list empty and gives up the map.
void FindShadowCasters(Light& light, MinMaxAABB& casterBounds, std::vector<ShadowCaster>& casters,
                       const ShadowCameraData& data)
{
    const int type = light.GetType();
    Zorva::Scene* scene = GetScene();
    if (type < 0 || type > 2 || scene == nullptr)
        return;
    CasterSearch search;
    search.light = &light;
    search.data = &data;
    search.mask = light.GetCullingMask() & data.cullingMask;
    ExtractFrustumPlanes(data.worldToClip, search.cameraPlanes);
    search.lightPosition = GetShadowLightFrame(light).position;
    search.bounds = &casterBounds;
    search.casters = &casters;
    // Every node, in scene order; the scene's walk survives nodes removed by the messages that
    // creating cull nodes sends.
    scene->VisitNodesInFrustum(&VisitCasterCandidate, &search, nullptr, 0);
}

// The view is left pending for whatever reads the modelview next.
void DrawShadowCasters(Light& light, const Vector3f& d, const Vector3f& cameraPosition, const Matrix4x4f& view,
                       std::vector<ShadowCaster>& casters)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->SetVariableBlendFactors(kBlendOne, kBlendZero);
    device->SetVariableDepthWrite(true);
    // The bias reaches the caster passes through the _LightDirectionBias vector below, so the
    // device's own offset is kept at zero and does not add to it.
    device->SetPolygonOffsetBias(0.0f, 0.0f);
    const ShadowSettings& settings = light.GetShadows();
    Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0);
    for (ShadowCaster& caster : casters)
    {
        CullNode& node = *caster.node;
        // A caster gathered early may have left the scene through a script run for a later one.
        // Its node is then alive only through our reference and must not be drawn.
        if (caster.culled || node.sceneNode == nullptr)
            continue;
        SetCurrentCullNode(&node);
        const Matrix4x4f& objectToWorld = node.objectToWorld;
        Matrix4x4f worldToObject;
        InvertMatrix4x4(objectToWorld, worldToObject);
        SetObjectBuiltins(objectToWorld, worldToObject, worldToObject.MultiplyPoint3(cameraPosition));
        // The columns are the object's axes in world space, so the dot products below carry d into
        // object space. If the x column is (0, 0, 1), a d of (0, 0, 1) gets the x component 1.
        const Vector3f x(objectToWorld.Get(0, 0), objectToWorld.Get(1, 0), objectToWorld.Get(2, 0));
        const Vector3f y(objectToWorld.Get(0, 1), objectToWorld.Get(1, 1), objectToWorld.Get(2, 1));
        const Vector3f z(objectToWorld.Get(0, 2), objectToWorld.Get(1, 2), objectToWorld.Get(2, 2));
        const float bias =
            CalculateShadowCasterBias(caster.worldBounds.GetExtent(), settings.m_ObjectSizeBias, settings.m_ConstantBias);
        if (globals != nullptr)
            globals->SetVectorComponents(LightDirectionBiasName(), Dot(d, x), Dot(d, y), Dot(d, z), bias);
        // Set again for each caster, so that its transform goes on top of the plain view and not
        // on top of the previous object's.
        device->SetViewMatrix(view.GetPtr());
        ApplyObjectTransform(objectToWorld, node.mirrored);
        for (const ShadowCasterPart& part : caster.parts)
        {
            Material* material = dynamic_cast<Material*>(ResolveInstanceID(part.materialInstanceID));
            Shader* shader = material != nullptr ? material->GetShader() : nullptr;
            if (shader == nullptr || !shader->SetShadowCasterPass(&material->GetProperties()))
                continue;
            caster.renderer->Render(part.materialIndex);
        }
        // Ends the caster's last pass before the matrices and bias of the next one are set.
        Lumacraft::FinishPreviousPass();
    }
    device->SetViewMatrix(view.GetPtr());
    SetCurrentCullNode(nullptr);
}

// Returns a pooled texture that the caller must release, or null when there is nothing to draw or
// no texture could be made. The matrices take world space to map coordinates: one for each drawn
// split, only the first for a spot light, and all identity for a point light. The render target is
// left on the map, so the caller must set its own again.
RenderTexture* RenderShadowMap(ShadowCameraData& data, const MinMaxAABB& receiverBounds, Light& light,
                               Matrix4x4f matrices[4])
{
    for (int i = 0; i < 4; i++)
        matrices[i].SetIdentity();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    const int type = light.GetType();
    float screenWidth = 0.0f, screenHeight = 0.0f;
    if (type == Light::kSpot || type == Light::kPoint)
        CalculateLightScreenSize(data, light, screenWidth, screenHeight);
    const int size = CalculateShadowMapSize(data, type, screenWidth, screenHeight);
    const bool point = type == Light::kPoint;
    // Two splits lie side by side, so halving the height keeps their cells square: a size of 2048
    // gives a 2048 by 1024 map with two cells of 1024.
    const int height = (type == Light::kDirectional && data.splitCount == 2) ? size / 2 : size;
    RenderTexture* texture =
        RenderBufferManager::GetTempBuffer(size, height, kDepthFormat16, point ? kRTFormatARGB32 : kRTFormatDepth, point);
    if (texture == nullptr)
        return nullptr;
    texture->SetFilterMode(kTexFilterNearest);
    texture->SetIsPowerOfTwo(true);
    if (!texture->IsCreated() && !texture->Create())
    {
        RenderBufferManager::ReleaseTempBuffer(texture);
        return nullptr;
    }

    MinMaxAABB casterBounds;
    std::vector<ShadowCaster> casters;
    // Read before the search. Afterwards the light may be gone, and must not be touched until its
    // ID is seen to give the same address.
    const SInt32 lightID = light.GetInstanceID();
    FindShadowCasters(light, casterBounds, casters, data);
    // The visibility messages sent while casters were gathered may have run a script that
    // destroyed the light itself.
    if (casters.empty() || InstanceIDToObject(lightID) != &light)
    {
        // Even with the light gone, the gathered nodes still hold our references and the texture
        // still belongs to the pool.
        ReleaseCasters(casters);
        RenderBufferManager::ReleaseTempBuffer(texture);
        return nullptr;
    }

    const ShadowLightFrame frame = GetShadowLightFrame(light);
    const Vector3f p = frame.position, direction = frame.axisZ;
    // Depth maps need no colour: passes must not switch colour writes back on.
    const bool depthOnly = device->m_Renderer == 0 && !point;
    // Paired with EnableStateApply at the end of the method. A return added between the two would
    // leave later passes unable to set their colour mask.
    if (depthOnly)
        Lumacraft::DisableStateApply(Lumacraft::kApplyColorMask);
    auto clear = [&]() {
        Lumacraft::ClearBuffers(!depthOnly, true, kWhite, 1.0f);
        // Since passes can no longer change the colour mask, this zero holds until the mask is
        // restored after the last caster.
        if (depthOnly)
            device->SetColorMask(0);
    };
    const int textureWidth = texture->GetWidth(), textureHeight = texture->GetHeight();
    const Matrix4x4f bias = ShadowBiasMatrix();

    if (point)
    {
        const float range = light.GetRange();
        if (Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0))
            globals->SetVectorComponents(LightPositionRangeName(), p.x, p.y, p.z, 1.0f / range);
        Matrix4x4f projection, translate;
        // A 90 degree view for each of six faces covers every direction without gaps. The far
        // plane lies 1% past the range, so surfaces right at the range are not clipped. The near
        // plane is 0.01 for a range of 10 and shrinks to 0.005 for a range of 0.5.
        projection.SetPerspective(90.0f, 1.0f, std::min(0.01f * range, 0.01f), 1.01f * range);
        translate.SetTranslate(-p);
        for (int face = 0; face < 6; face++)
        {
            RenderTexture::SetActive(texture, face);
            device->SetViewport(0, 0, textureWidth, textureHeight);
            clear();
            const float(*rows)[3] = kCubeFaceRows[face];
            Matrix4x4f rotation;
            // The translation is applied first, putting the light at the origin, then the face's
            // rows turn the world. On face 0 the third row is (-1, 0, 0), so a point 3 units along
            // x from the light gets view z -3, in front of the view.
            rotation.SetRowsFromAxes(Vector3f(rows[0]), Vector3f(rows[1]), Vector3f(rows[2]));
            const Matrix4x4f view = rotation * translate;
            device->SetProjectionMatrix(projection.GetPtr());
            device->SetViewMatrix(view.GetPtr());
            MarkCulledOutside(casters, projection * view);
            DrawShadowCasters(light, direction, data.cameraPosition, view, casters);
        }
    }
    else if (type == Light::kDirectional)
    {
        RenderTexture::SetActive(texture);
        device->SetViewport(0, 0, textureWidth, textureHeight);
        clear();
        // Cells are filled row by row: one split takes the whole map, two take a row of two, and
        // four take a two by two grid in which split 2 is row 1, column 0.
        const int cols = data.splitCount == 1 ? 1 : 2;
        const int rows = data.splitCount == 4 ? 2 : 1;
        const int cellWidth = textureWidth / cols, cellHeight = textureHeight / rows;
        for (int i = 0; i < rows; i++)
            for (int j = 0; j < cols; j++)
            {
                const int split = i * cols + j;
                // A negative onlySplit draws all splits. Cells skipped here stay cleared and keep
                // their identity matrices, so onlySplit may be set only when no receiver reads
                // them.
                if (data.onlySplit >= 0 && split != data.onlySplit)
                    continue;
                Matrix4x4f lightFrame, projection;
                if (!CalculateDirectionalShadowMatrices(data, frame, split, cellWidth, cellHeight, casterBounds,
                                                        receiverBounds, lightFrame, projection))
                {
                    matrices[split].SetIdentity();
                    continue;
                }
                // The frame's z axis points the way the light shines, while a view looks down
                // negative z. The column is turned before the inversion, so that casters land in
                // front of the view.
                for (int r = 0; r < 3; r++)
                    lightFrame.Get(r, 2) = -lightFrame.Get(r, 2);
                Matrix4x4f view;
                InvertMatrix4x4(lightFrame, view);
                device->SetProjectionMatrix(projection.GetPtr());
                device->SetViewMatrix(view.GetPtr());
                // Applied last, it squeezes the 0 to 1 map coordinates into this split's cell. For
                // split 3 of four, scale and offset are both 0.5, so 0.25 becomes 0.625.
                Matrix4x4f cell(Matrix4x4f::identity);
                cell.Get(0, 0) = 1.0f / (float)cols;
                cell.Get(1, 1) = 1.0f / (float)rows;
                cell.Get(0, 3) = (float)j / (float)cols;
                cell.Get(1, 3) = (float)i / (float)rows;
                matrices[split] = cell * bias * projection * view;
                // One split keeps a one-pixel border so that lookups past the map's edge clamp
                // to the cleared (unshadowed) depth.
                if (data.splitCount == 1)
                    device->SetViewport(j * cellWidth + 1, i * cellHeight + 1, cellWidth - 2, cellHeight - 2);
                else
                    device->SetViewport(j * cellWidth, i * cellHeight, cellWidth, cellHeight);
                MarkCulledOutside(casters, projection * view);
                DrawShadowCasters(light, direction, data.cameraPosition, view, casters);
            }
    }
    else
    {
        RenderTexture::SetActive(texture);
        device->SetViewport(0, 0, textureWidth, textureHeight);
        clear();
        Matrix4x4f flip, projection;
        // As with splits, the light shines along its positive z and the view looks down negative
        // z: a point 5 units ahead of the light gets view z -5.
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Matrix4x4f view = flip * light.GetWorldToLightMatrix();
        // Casters nearer than 4% of the range are cut off, which is 0.4 for a range of 10. Tying
        // the near plane to the range keeps far to near at 25 to 1, so depth precision is spread
        // the same way for every light.
        projection.SetPerspective(light.GetSpotAngle(), 1.0f, 0.04f * light.GetRange(), light.GetRange());
        device->SetProjectionMatrix(projection.GetPtr());
        device->SetViewMatrix(view.GetPtr());
        matrices[0] = bias * projection * view;
        // MarkCulledOutside is not needed here: VisitCasterCandidate has already tested each
        // caster against all six planes of the spot light's clip matrix.
        DrawShadowCasters(light, direction, data.cameraPosition, view, casters);
    }

    if (depthOnly)
    {
        Lumacraft::EnableStateApply(Lumacraft::kApplyColorMask);
        device->SetColorMask(kColorWriteAll);
    }
    ReleaseCasters(casters);
    return texture;
}

// Takes over shadowMap and returns it to the pool on every path. The result is another pooled
// texture for the caller to release, or null on failure. It holds the shadow term at each screen
// pixel, so the receivers' own passes need not choose a split.
RenderTexture* CollectScreenSpaceShadows(RenderLoopState& state, Camera& camera, RenderTexture* shadowMap,
                                         Light& light, const Matrix4x4f matrices[4], const float splitDistances[5],
                                         float shadowDistance, const std::vector<RenderPassData>& receivers,
                                         bool softAllowed)
{
    GfxDevice* device = GetGfxDevice();
    RenderTexture* target = RenderBufferManager::GetTempBuffer(kRenderBufferCameraSize, kRenderBufferCameraSize,
                                                               kDepthFormat24, kRTFormatARGB32, false);
    if (device == nullptr || target == nullptr)
    {
        if (target != nullptr)
            RenderBufferManager::ReleaseTempBuffer(target);
        RenderBufferManager::ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    RenderTexture::SetActive(target);
    if (RenderTexture::GetActive() != target)
    {
        // No surface could be made: the screen is the target now and must not be cleared.
        RenderBufferManager::ReleaseTempBuffer(target);
        RenderBufferManager::ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    const float clearColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    Lumacraft::ClearBuffers(true, true, clearColor, 1.0f);
    // No flag is passed, so the camera's matrices are set up while the collecting texture stays
    // the target. RenderLightShadows passes kRenderFlagSetTarget later to go back to the camera's
    // own.
    camera.SetupRender(0);
    light.SetupShadowProperties(shadowMap, matrices, splitDistances, shadowDistance);

    device->SetPolygonOffsetBias(0.0f, 0.0f);
    device->SetVariableBlendFactors(kBlendOne, kBlendZero);
    device->SetVariableDepthWrite(true);
    DisableAllVertexLights();

    std::set<int> collected;
    for (const RenderPassData& pass : receivers)
    {
        // An object with several lit passes appears several times among the receivers but needs
        // collecting once: passes of objects 4, 4 and 7 collect 4 and 7.
        if (!collected.insert(pass.objectIndex).second)
            continue;
        RenderObjectData& record = state.objects[(size_t)pass.objectIndex];
        if (!ResolveReceiver(record) || record.shader->GetShadowCollectorPass() == nullptr)
            continue;
        SetCurrentCullNode(record.node);
        SetObjectBuiltins(record.objectToWorld, record.worldToObject, record.cameraPositionInObject);
        device->SetViewMatrix(state.worldToCamera.GetPtr());
        if (!record.shader->SetShadowCollectorPass(&record.material->GetProperties()))
            continue;
        ApplyObjectTransform(record.node->objectToWorld, record.node->mirrored);
        record.node->renderer->Render(record.materialIndex);
    }
    Lumacraft::FinishPreviousPass();
    SetCurrentCullNode(nullptr);
    // The collector passes read the map, so it goes back to the pool only after the last of them
    // is finished.
    RenderBufferManager::ReleaseTempBuffer(shadowMap);

    // From here on a failure costs only the blur: the unblurred target is a complete result and is
    // returned instead of null.
    Material* blur = (light.GetShadows().m_Type == 2 && softAllowed) ? GetBlurMaterial() : nullptr;
    if (blur == nullptr)
        return target;
    RenderTexture* result = RenderBufferManager::GetTempBuffer(kRenderBufferCameraSize, kRenderBufferCameraSize,
                                                               kDepthFormatNone, kRTFormatARGB32, false);
    if (result == nullptr)
        return target;
    RenderTexture::SetActive(result);
    if (RenderTexture::GetActive() != result)
    {
        RenderBufferManager::ReleaseTempBuffer(result);
        return target;
    }
    // The blur covers the whole texture. Keeping it to the pixels where a receiver left a
    // depth nearer than the cleared one would skip receivers at the far plane, whose depth
    // is the cleared one: they would come out unshadowed.
    static const FastPropertyName offsetNames[8] = {
        FastPropertyName("_BlurOffsets0"), FastPropertyName("_BlurOffsets1"), FastPropertyName("_BlurOffsets2"),
        FastPropertyName("_BlurOffsets3"), FastPropertyName("_BlurOffsets4"), FastPropertyName("_BlurOffsets5"),
        FastPropertyName("_BlurOffsets6"), FastPropertyName("_BlurOffsets7")};
    static const FastPropertyName mainTex("_MainTex");
    const Vector2f texel = target->GetTexelSize();
    // The table's values are all below 1 in size, so the taps stay within 4 texels of the pixel on
    // each axis. The first lies about 3.8 texels away in x, whatever the texture's size.
    for (int i = 0; i < 8; i++)
        blur->SetColor(offsetNames[i],
                       ColorRGBA(kBlurOffsets[i][0] * 4.0f * texel.x, kBlurOffsets[i][1] * 4.0f * texel.y, 0, 0));
    blur->SetTexture(mainTex, target);

    // The full-screen quad needs its own matrices. Saving and restoring around it keeps them from
    // reaching whatever is drawn next.
    device->PushMatrices();
    LoadOrthoMatrix(*device);
    if (blur->SetPass(0))
    {
        DrawUnitQuad(*device);
    }
    Lumacraft::FinishPreviousPass();
    device->PopMatrices();
    // Released only after the quad has read it; releasing it earlier would let the pool hand it
    // out while still in use.
    RenderBufferManager::ReleaseTempBuffer(target);
    return result;
}

// Overwrites the mask, the splits and onlySplit in data, which all lights share, so these must be
// set before the map is drawn. If no map can be made the receivers are still drawn, lit without
// shadows.
void RenderLightShadows(RenderLoopState& state, Camera& camera, ShadowCameraData& data, Light& light, float fade,
                        const MinMaxAABB& receiverBounds, const std::vector<RenderPassData>& receivers,
                        bool softAllowed)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    data.cullingMask = camera.GetCullingMask();
    SetupShadowSplits(data, light.GetType(), camera.GetOrthographic(), CurrentQuality().shadowCascades);
    const int shadowType = light.GetShadows().m_Type;
    // When the receivers all lie in one split, no pixel the screen-space pass collects reads
    // another split's cell: only that split's casters are drawn. Hard shadows still go through
    // the pass; receivers reading the map themselves would see the shadow term unrounded (and
    // shadows on receivers that have no collector pass), a slightly different picture.
    data.onlySplit = data.splitCount != 1 ? FindSplitHoldingReceivers(data, state.worldToCamera, receiverBounds) : -1;
    // The casters are drawn with the native or cube keyword. The screen-space keyword is switched
    // on only afterwards, and only when there are several splits.
    SetShadowKeywords(light.GetType(), shadowType, false, softAllowed);
    device->LoadModelViewMatrix(state.worldToCamera.GetPtr());

    Matrix4x4f matrices[4];
    const SInt32 lightID = light.GetInstanceID();
    // Like the light's ID, this is copied before the map is drawn, since only an earlier value can
    // reveal that a script had the receiver lists rebuilt.
    const unsigned build = state.builds;
    RenderTexture* shadowMap = RenderShadowMap(data, receiverBounds, light, matrices);
    if (InstanceIDToObject(lightID) != &light || state.cameraDestroyed || state.builds != build)
    {
        // The light, or the camera, gone while the casters were gathered (or the camera
        // rendered anew from there, its receivers with it): nothing of it is left to draw.
        if (shadowMap != nullptr)
            RenderBufferManager::ReleaseTempBuffer(shadowMap);
        ResetShadowKeywords();
        return;
    }
    RenderTexture* shadowTexture = shadowMap;
    // The receivers read a screen-space texture at their own pixel centres, where filtering
    // adds nothing but its cost; the pooled texture gets its filter back before it returns.
    int screenFilter = -1;
    if (shadowMap == nullptr)
        ResetShadowKeywords();
    else if (data.splitCount != 1)
    {
        SetShadowKeywords(light.GetType(), shadowType, true, softAllowed);
        // The map belongs to the callee from here on, so only shadowTexture may be released below.
        shadowTexture = CollectScreenSpaceShadows(state, camera, shadowMap, light, matrices, data.splitDistances,
                                                  data.shadowDistance, receivers, softAllowed);
        if (shadowTexture == nullptr)
            ResetShadowKeywords();
        else
        {
            screenFilter = shadowTexture->GetFilterMode();
            shadowTexture->SetFilterMode(kTexFilterNearest);
        }
    }
    // Drawing the map, and collecting from it, changed the render target and matrices, so the
    // camera's own are restored before any receiver is drawn.
    camera.SetupRender(kRenderFlagSetTarget);

    for (const RenderPassData& pass : receivers)
    {
        RenderObjectData& record = state.objects[(size_t)pass.objectIndex];
        if (!ResolveReceiver(record))
            continue;
        SetCurrentCullNode(record.node);
        if (RenderSettings* settings = GetRenderSettings())
            settings->SetupAmbient(record.lights, record.diffuse);
        SetObjectBuiltins(record.objectToWorld, record.worldToObject, record.cameraPositionInObject);
        device->SetViewMatrix(state.worldToCamera.GetPtr());
        DisableAllVertexLights();
        light.SetupPixelLight(record.node->objectToWorld, record.diffuse, record.specular, shadowTexture,
                              shadowTexture != nullptr ? matrices : nullptr, data.splitDistances, data.shadowDistance,
                              fade, record.shader->PassReadsLights(pass.passIndex));
        const bool first = DrawsAsFirstPass(record, pass);
        SetupPassBlendAndFog(first, record.diffuse);
        if (record.material->SetPassWithShader(pass.passIndex, record.shader))
        {
            ApplyObjectTransform(record.node->objectToWorld, record.node->mirrored);
            record.node->renderer->Render(record.materialIndex);
            // Set only when the pass was really drawn. If SetPassWithShader refuses, the object
            // does not count as having had its first pass.
            record.firstPassDrawn |= first;
            Lumacraft::FinishPreviousPass();
        }
        Lumacraft::FinishPreviousPass();
    }

    if (shadowTexture != nullptr)
    {
        if (screenFilter >= 0)
            shadowTexture->SetFilterMode(screenFilter);
        RenderBufferManager::ReleaseTempBuffer(shadowTexture);
    }
    // The last receiver left its own transform in the modelview, so the plain camera view is
    // loaded again.
    device->LoadModelViewMatrix(state.worldToCamera.GetPtr());
    SetCurrentCullNode(nullptr);
}

void RenderShadowedLights(RenderLoopState& state, Camera& camera)
{
    if (state.shadowReceivers.empty() || GetGfxDevice() == nullptr)
        return;
    const QualitySetting& quality = CurrentQuality();
    // Soft shadows need both a device that does not rule them out and a quality setting of at
    // least 2. Otherwise a light of type 2 is drawn with hard shadows.
    const bool softAllowed = !GetGraphicsCaps().disableSoftShadows && quality.shadows >= 2;

    ShadowCameraData data;
    data.worldToClip = camera.GetWorldToClipMatrix();
    InvertMatrix4x4(data.worldToClip, data.clipToWorld);
    data.cameraPosition = state.cameraPosition;
    // Stays in force when the camera has no game object or no transform.
    data.cameraForward = Vector3f(0.0f, 0.0f, 1.0f);
    if (GameObject* go = camera.GetGameObject())
        if (const Transform* t = go->QueryComponent<Transform>())
            data.cameraForward = t->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
    data.nearClip = camera.GetNear();
    data.farClip = camera.GetFar();
    data.shadowDistance = quality.shadowDistance;
    const Rectf viewport = camera.GetScreenViewportRect();
    data.viewWidth = viewport.width;
    data.viewHeight = viewport.height;

    // If this number moves, shadowReceivers was refilled during the walk, and the loop must stop
    // before it uses its iterator again.
    const unsigned build = state.builds;
    for (auto& entry : state.shadowReceivers)
    {
        // Held by ID: a script run earlier in the walk may have destroyed the light.
        Light* light = dynamic_cast<Light*>(ResolveInstanceID(entry.first));
        if (light == nullptr)
            continue;
        LightShadowReceivers& receivers = entry.second;
        const int level = light->GetShadows().m_Resolution == -1 ? quality.shadowResolution
                                                                  : light->GetShadows().m_Resolution;
        // Level 2 gives shift 0, the full size, and level 0 gives shift 2, a quarter of it on each
        // side. A light whose own level is -1 takes the quality setting's.
        data.resolutionShift = 2 - ClampShadowResolutionLevel(level);
        // Sorting works on a copy, which also stays valid if a script rebuilds the lists in state
        // while this light is being drawn.
        std::vector<RenderPassData> passes = receivers.passes;
        std::sort(passes.begin(), passes.end(),
                  [&state](const RenderPassData& a, const RenderPassData& b) { return CompareRenderPasses(state, a, b); });
        // A flat receiver has a box with no thickness. Growing it turns a floor at y = 0 into a
        // slab from -0.01 to 0.01, which still has a volume to clip against.
        const Vector3f grow(0.01f, 0.01f, 0.01f);
        const MinMaxAABB bounds(receivers.boundsMin - grow, receivers.boundsMax + grow);
        RenderLightShadows(state, camera, data, *light, 1.0f, bounds, passes, softAllowed);
        // A script run while the light's casters were gathered destroyed the camera, or
        // rendered it again, which made the receiver lists anew.
        if (state.cameraDestroyed || state.builds != build)
            break;
    }
    // Reached after an early break too, so whatever draws next starts with the shadow keywords
    // off.
    ResetShadowKeywords();
}
