#include "Runtime/Camera/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneRenderer.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptPass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Utilities/LogAssert.h"

using Zorva::Material;

namespace
{
// ---- The scene's lights and render settings ----
void SceneSelectLights(const CullNode& node, int pixelLightBudget, bool pixelLighting, ObjectLightSelection& out)
{
    RenderSettings* settings = GetRenderSettings();
    // A scene without lights selects nothing: the list keeps its storage.
    if (settings == nullptr || node.sceneNode == nullptr || settings->GetLights().empty())
    {
        out.Clear();
        return;
    }
    out = SelectLightsForObject(*settings, *node.sceneNode, pixelLightBudget, pixelLighting);
}
void SceneAmbient(const CullNode&, const ObjectLightSelection& lights, const ColorRGBA& diffuse)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetupAmbient(lights, diffuse);
}
void SceneVertexLights(const ObjectLightSelection& lights)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetupVertexLights(lights);
}
int SceneLightTextures(const ObjectLightEntry& entry)
{
    return entry.light != nullptr ? entry.light->GetLightTextureCount() : 0;
}
void ScenePixelLight(const ObjectLightEntry& entry, const CullNode& node, const ColorRGBA& diffuse,
                     const ColorRGBA& specular, bool fixedFunctionLight)
{
    if (entry.light != nullptr && node.sceneNode != nullptr)
        entry.light->SetupPixelLight(*node.sceneNode, diffuse, specular, nullptr, nullptr, nullptr, 0.0f, entry.fade,
                                     fixedFunctionLight);
}
ColorRGBA SceneAmbientLight()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetAmbientLight() : ColorRGBA(0, 0, 0, 0);
}
ColorRGBA SceneFogColor()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetFogColor() : ColorRGBA(0, 0, 0, 0);
}

// What the driver offers for shadows, per light type (spot, directional, point). Read from
// the capabilities on every call: they are filled anew whenever a device is made, and an
// answer kept from before the first device would switch shadows off for good.
struct ShadowSupport
{
    bool available = false;
    bool type[3] = {false, false, false};
};
ShadowSupport GetShadowSupport()
{
    ShadowSupport support;
    const GraphicsCaps& caps = GetGraphicsCaps();
    support.available = caps.hasRenderTextures && caps.hasFragmentPrograms;
    support.type[0] = caps.hasDepthTextures;
    support.type[1] = caps.hasDepthTextures && caps.hasRectangleTextures;
    support.type[2] = caps.hasRenderToCubemap && caps.hasCubeMaps;
    return support;
}
bool SceneShadowsEnabled()
{
    QualitySettings* quality = GetQualitySettings();
    return GetShadowSupport().available && quality != nullptr && quality->GetCurrent().shadows != 0;
}
float ThirdRowTimesPoint(const Matrix4x4f& m, const Vector3f& p);
bool SceneLightCastsShadows(const ObjectLightEntry& entry, Shader& shader, const RenderLoopState& state,
                            float shadowDistance)
{
    const Light* light = entry.light;
    if (light == nullptr || light->GetShadows().m_Type == 0)
        return false;
    // The shader's shadow flags have one bit per light type.
    const int type = light->GetType();
    if (type < Light::kSpot || type > Light::kPoint || !GetShadowSupport().type[type] ||
        (shader.GetShadowFlags() & (1 << type)) == 0)
        return false;
    if (type != Light::kDirectional &&
        -ThirdRowTimesPoint(state.worldToCamera, light->GetWorldPosition()) - light->GetRange() > shadowDistance)
        return false;
    return true;
}

const FastPropertyName& ColorName()
{
    static const FastPropertyName name("_Color");
    return name;
}
const FastPropertyName& SpecColorName()
{
    static const FastPropertyName name("_SpecColor");
    return name;
}
const FastPropertyName& FirstPassName()
{
    static const FastPropertyName name("_FirstPass");
    return name;
}

} // namespace

namespace
{
float ThirdRowTimesPoint(const Matrix4x4f& m, const Vector3f& p)
{
    return m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
}

Transform* RendererTransform(BaseRenderer& renderer)
{
    GameObject* go = renderer.GetRendererComponent().GetGameObject();
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}

// A fresh light list that keeps its storage, filled by the light selection.
void SelectRecordLights(RenderObjectData& record, const CullNode& node, int pixelBudget, bool pixelLighting)
{
    record.lights.Clear();
    record.lightsKey.lightVersion = 0;
    SceneSelectLights(node, pixelBudget, pixelLighting, record.lights);
}

// Everything the scene's light selection reads, besides the lights themselves.
void FillLightsKey(RenderObjectData::LightsKey& key, const CullNode& node, BaseRenderer& renderer, UInt32 lightVersion,
                   int pixelBudget, bool pixelLighting)
{
    key.lightVersion = lightVersion;
    key.settings = GetRenderSettings();
    key.pixelBudget = pixelBudget;
    key.maxLights = GetGraphicsCaps().maxLights;
    key.pixelLighting = pixelLighting;
    const SceneNode* sceneNode = node.sceneNode;
    key.bounds = sceneNode->bounds;
    key.cullNode = sceneNode->cullNode;
    if (const CullNode* cull = sceneNode->cullNode)
    {
        key.scaledBounds = cull->scaledBounds;
        key.objectToWorld = cull->objectToWorld;
    }
    GameObject* go = renderer.GetRendererComponent().GetGameObject();
    key.layerMask = go != nullptr ? go->GetLayerMask() : 0;
}

bool SameLightsKey(const RenderObjectData::LightsKey& a, const RenderObjectData::LightsKey& b)
{
    // Bit for bit: a value that changed sign or became NaN selects again.
    return a.lightVersion == b.lightVersion && a.settings == b.settings && a.cullNode == b.cullNode &&
           a.pixelBudget == b.pixelBudget && a.maxLights == b.maxLights && a.pixelLighting == b.pixelLighting &&
           a.layerMask == b.layerMask && std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 &&
           std::memcmp(&a.scaledBounds, &b.scaledBounds, sizeof a.scaledBounds) == 0 &&
           std::memcmp(a.objectToWorld.GetPtr(), b.objectToWorld.GetPtr(), 16 * sizeof(float)) == 0;
}

// Which light modes run, and how, for P pixel and V vertex lights; -1 for not at all.
int ChoosePassKind(int lightMode, int P, int V)
{
    using namespace Lumacraft;
    switch (lightMode)
    {
    case kLightModeVertex:
        return V > 0 ? kPassLitByVertexLights : -1;
    case kLightModeVertexOrNone:
        return P == 0 ? kPassLitByVertexLights : -1;
    case kLightModeVertexOnly:
        return V > 0 && P == 0 ? kPassLitByVertexLights : -1;
    case kLightModePixelOnly:
        return P > 0 && V == 0 ? kPassPerPixelLight : -1;
    case kLightModePixel:
        return P > 0 ? kPassPerPixelLight : -1;
    case kLightModeVertexOrPixel:
        return P > 0 || V > 0 ? kPassLitByVertexLights : -1;
    case kLightModeVertexAndPixel:
        return P > 0 && V > 0 ? kPassLitByVertexLights : -1;
    case kLightModePixelOrNone:
        return V == 0 ? kPassUnlit : -1;
    case kLightModeNone:
        return P == 0 && V == 0 ? kPassUnlit : -1;
    case kLightModeAlways:
        return kPassLitByVertexLights;
    default:
        return -1;
    }
}

// Resolves the record's material and shader again after scripts may have run; false when
// either is gone or its renderer left the scene (a destroyed renderer leaves the scene first,
// so the node's renderer pointer is good while the node has a scene node).
bool RefreshRecord(RenderLoopState& state, RenderObjectData& record)
{
    if (record.node == nullptr || record.node->sceneNode == nullptr)
        return false;
    if (record.resolvedAt == state.scriptCalls)
        return record.material != nullptr && record.shader != nullptr;
    record.resolvedAt = state.scriptCalls;
    record.material = dynamic_cast<Material*>(ResolveInstanceID(record.materialInstanceID));
    record.shader = dynamic_cast<Shader*>(ResolveInstanceID(record.shaderInstanceID));
    if (record.material == nullptr || record.shader == nullptr)
        return false;
    // The light entries point at lights a script may have destroyed: choose them again; a
    // light still in the shadow receivers keeps being drawn by the shadow step.
    SceneSelectLights(*record.node, state.pixelLightBudget, record.shader->HasPixelLighting(), record.lights);
    record.lightsKey.lightVersion = 0;
    for (int l = 0; l < record.lights.pixelLightCount && l < (int)record.lights.entries.size(); l++)
    {
        ObjectLightEntry& entry = record.lights.entries[(size_t)l];
        if (entry.light != nullptr && state.shadowReceivers.count(entry.light->GetInstanceID()) != 0)
            entry.flags |= kObjectLightShadowed;
    }
    return true;
}

void LoadWorldToCamera(const RenderLoopState& state)
{
    if (GfxDevice* device = GetGfxDevice())
        device->LoadModelViewMatrix(state.worldToCamera.GetPtr());
}

// The view for the next object: loaded by whatever reads it first (a light, an eye plane), or
// together with the object's own matrix.
void SetViewForObject(const RenderLoopState& state)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewMatrix(state.worldToCamera.GetPtr());
}

// The pass set-up last applied for a run of objects: the next object of the same material,
// shader, pass and first-pass flag draws without applying it again while no script ran, no
// other pass was applied and the set-up read nothing the loop changes per object (built-in
// values: object matrices, lights, ambient; global textures: light textures).
struct PassRun
{
    const Material* material = nullptr;
    const Shader* shader = nullptr;
    const Lumacraft::Pass* applied = nullptr;
    long long scriptCalls = -1;
    int passIndex = -1;
    bool first = false;
    // The object drawn last under a shared set-up: its built-in values are written only when
    // something else may read them (a script, the shadow step, the end of the walk).
    const RenderObjectData* unwritten = nullptr;
};

void WriteObjectBuiltins(const RenderObjectData& record)
{
    SetObjectBuiltins(record.objectToWorld, record.worldToObject, record.cameraPositionInObject);
}

void WriteUnwrittenBuiltins(PassRun& run)
{
    if (run.unwritten != nullptr)
        WriteObjectBuiltins(*run.unwritten);
    run.unwritten = nullptr;
}

bool ContinuesRun(const PassRun& run, const RenderLoopState& state, const RenderObjectData& record,
                  const RenderPassData& pass, bool first)
{
    return run.applied != nullptr && run.material == record.material && run.shader == record.shader &&
           run.passIndex == pass.passIndex && run.first == first && run.scriptCalls == state.scriptCalls &&
           Lumacraft::GetCurrentPass() == run.applied;
}

// Whether the walk may go on after a call that may have run scripts: not once one destroyed
// the camera, nor once one rendered the same camera again, which built the state anew.
bool WalkStands(const RenderLoopState& state, unsigned build)
{
    return !state.cameraDestroyed && state.builds == build;
}

// Closes the pass last applied. A script pass's end step calls its script ("OnCleanup"), a
// script call of the walk like the others: false when the walk must stop (WalkStands).
bool FinishPass(RenderLoopState& state, unsigned build)
{
    if (Lumacraft::GetPendingScriptPass() == nullptr)
    {
        Lumacraft::FinishPreviousPass();
        return true;
    }
    state.scriptCalls++;
    Lumacraft::FinishPreviousPass();
    state.scriptCalls++;
    return WalkStands(state, build);
}

// `mayShare`: nothing but the object's transform and geometry is set between this draw and
// the pass set-up (no per-light set-up); without it the caller wrote the object's built-in
// values. False when the walk must stop: a script pass's script destroyed the camera or
// rendered it again.
bool DrawOnce(RenderLoopState& state, unsigned build, RenderObjectData& record, const RenderPassData& pass,
              PassRun& run, bool mayShare)
{
    const bool first = DrawsAsFirstPass(record, pass);
    if (mayShare && ContinuesRun(run, state, record, pass, first))
        run.unwritten = &record;
    else
    {
        run.applied = nullptr;
        run.unwritten = nullptr;
        if (mayShare)
            WriteObjectBuiltins(record);
        SetupPassBlendAndFog(first, record.diffuse);
        const unsigned long long builtinReads = Lumacraft::GetBuiltinReadCount();
        // A script pass calls its script ("OnApply") as it is applied, which may destroy
        // anything (the renderer, the material, its shader, a light, the camera): a script
        // call of the walk, after which the record is looked at again.
        const bool scripted = record.shader->HasScriptPass();
        if (scripted)
            state.scriptCalls++;
        const bool set = record.material->SetPassWithShader(pass.passIndex, record.shader);
        if (scripted)
        {
            state.scriptCalls++;
            if (!WalkStands(state, build))
                return false;
            if (!RefreshRecord(state, record))
                return FinishPass(state, build);
        }
        if (!set)
            return true;
        const Lumacraft::Pass* applied = Lumacraft::GetCurrentPass();
        // A grab pass copies the screen drawn so far and a pass with an end step undoes its
        // set-up after each draw: both are applied for every object.
        if (mayShare && applied != nullptr && !applied->IsGrabPass() && !Lumacraft::IsEndOfPassPending() &&
            Lumacraft::GetBuiltinReadCount() == builtinReads)
        {
            run.material = record.material;
            run.shader = record.shader;
            run.applied = applied;
            run.scriptCalls = state.scriptCalls;
            run.passIndex = pass.passIndex;
            run.first = first;
        }
    }
    ApplyObjectTransform(record.node->objectToWorld, record.node->mirrored, record.modelView);
    record.node->renderer->Render(record.materialIndex);
    record.firstPassDrawn |= first;

    return FinishPass(state, build);
}

// How far a draw walks the render-queue map: the last entry it reached. Scripts may add
// entries while the walk runs; one placed after that entry is still reached, even when the
// walk had already come to the map's end.
struct RenderableCursor
{
    RenderManager::RenderableMap::const_iterator last;
    bool started = false;
};

// Calls the render-queue map's entries up to the queue; each call may run scripts. False when
// the walk must stop (WalkStands).
bool RunRenderablesUpTo(RenderLoopState& state, unsigned build, RenderManager* manager, RenderableCursor& cursor,
                        long long upTo)
{
    if (manager == nullptr)
        return true;
    const RenderManager::RenderableMap& map = manager->GetRenderables();
    for (;;)
    {
        const RenderManager::RenderableMap::const_iterator next = cursor.started ? std::next(cursor.last) : map.begin();
        if (next == map.end() || next->first > upTo)
            return true;
        cursor.last = next;
        cursor.started = true;
        if (next->second == nullptr)
            continue;
        SetCurrentCullNode(nullptr);
        state.scriptCalls++;
        next->second->RenderObject(next->first);
        state.scriptCalls++;
        if (!WalkStands(state, build))
            return false;
    }
}
} // namespace

void ComputeSortDepth(const RenderLoopState& state, const CullNode& node, float& sortDepth, float& viewDistance)
{
    const Vector3f c = node.sceneNode != nullptr ? node.sceneNode->bounds.GetCenter() : node.scaledBounds.GetCenter();
    const float z = ThirdRowTimesPoint(state.worldToCamera, c);
    viewDistance = -z;
    if (state.orthographic)
        sortDepth = z;
    else
    {
        const Vector3f d = c - state.cameraPosition;
        sortDepth = -(d.x * d.x + d.y * d.y + d.z * d.z);
    }
}

void GetMaterialColors(Material& material, ColorRGBA& diffuse, ColorRGBA& specular)
{
    Lumacraft::PropertySheet& sheet = material.GetProperties();
    const Lumacraft::Vector4* d = sheet.FindVector(ColorName());
    const Lumacraft::Vector4* s = sheet.FindVector(SpecColorName());
    diffuse = d != nullptr ? ColorRGBA(d->x, d->y, d->z, d->w) : ColorRGBA(1, 1, 1, 1);
    specular = s != nullptr ? ColorRGBA(s->x, s->y, s->z, s->w) : ColorRGBA(1, 1, 1, 1);
}

bool CompareRenderPasses(const RenderLoopState& state, const RenderPassData& a, const RenderPassData& b)
{
    (void)state;
    if (&a == &b)
        return false;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (a.queue < kFirstMaterialSortedQueue || a.queue > kLastMaterialSortedQueue)
    {
        // A NaN depth (a renderer with broken bounds) would make the comparison inconsistent
        // and the sort undefined: such records go after every number, among themselves by
        // the keys below.
        const bool aNaN = std::isnan(a.sortDepth), bNaN = std::isnan(b.sortDepth);
        if (aNaN != bNaN)
            return bNaN;
        if (!aNaN && a.sortDepth != b.sortDepth)
            return a.sortDepth < b.sortDepth;
    }
    if (a.firstPass != b.firstPass)
        return a.firstPass;
    if (a.materialIndex != b.materialIndex)
        return a.materialIndex < b.materialIndex;
    if (a.materialInstanceID != b.materialInstanceID)
        return a.materialInstanceID < b.materialInstanceID;
    if (a.passIndex != b.passIndex)
        return a.passIndex < b.passIndex;
    return a.objectIndex < b.objectIndex;
}

namespace
{
// What every record of one build reads: the frame's shadow and light settings.
struct BuildSettings
{
    bool shadowsOn = false;
    float shadowDistance = 0.0f;
    int pixelLightBudget = 0;
    UInt32 destructionEpoch = 0;
    // Lights in the scene: only then is a selection worth keeping from frame to frame.
    bool sceneLights = false;
    UInt32 lightVersion = 0;
};

BuildSettings BeginBuild(RenderLoopState& state, Camera& camera)
{
    state.shadowReceivers.clear();
    state.scriptCalls = 0;
    state.cameraPosition = camera.GetPosition();
    state.worldToCamera = camera.GetWorldToCameraMatrix();
    state.orthographic = camera.GetOrthographic();

    BuildSettings settings;
    settings.shadowsOn = SceneShadowsEnabled();
    settings.shadowDistance = QualitySetting().shadowDistance;
    if (QualitySettings* quality = GetQualitySettings())
        settings.shadowDistance = quality->GetCurrent().shadowDistance;
    settings.pixelLightBudget = GetPixelLightCount();
    state.pixelLightBudget = settings.pixelLightBudget;
    settings.destructionEpoch = GetObjectDestructionEpoch();
    RenderSettings* renderSettings = GetRenderSettings();
    settings.sceneLights = renderSettings != nullptr && !renderSettings->GetLights().empty();
    settings.lightVersion = GetLightStateVersion();
    return settings;
}

// Whether the node's receiving renderer is within the shadow distance (by its bounds).
bool NodeReceivesShadows(const BuildSettings& settings, BaseRenderer& renderer, const AABB& worldBounds,
                         float viewDistance)
{
    if (!renderer.GetReceiveShadows())
        return false;
    if (!settings.shadowsOn || viewDistance <= settings.shadowDistance)
        return true;
    const Vector3f halfExtent = worldBounds.GetExtent();
    const float extentLength =
        std::sqrt(halfExtent.x * halfExtent.x + halfExtent.y * halfExtent.y + halfExtent.z * halfExtent.z);
    return !(viewDistance - extentLength > settings.shadowDistance);
}

// The slot's material: kept from the record while it is the same slot of the same material; a
// slot that fell back to the default material resolves again, as its own may have been loaded
// since. Null when not even the default material exists.
Material* ResolveSlotMaterial(const RenderObjectData& record, bool sameSlot, SInt32 slotMaterialID)
{
    Material* material = nullptr;
    if (sameSlot && record.material != nullptr && record.materialInstanceID == slotMaterialID)
        material = record.material;
    else
        material = dynamic_cast<Material*>(ResolveInstanceID(slotMaterialID));
    return material != nullptr ? material : Material::GetDefaultMaterial();
}

// The record's world matrix and inverse: the node's first record works them out (kept while
// the transform chain's version stands), the node's other slots copy them.
void UpdateRecordMatrices(RenderObjectData& record, const RenderObjectData* nodeFirst, BaseRenderer& renderer,
                          bool sameSlot)
{
    if (nodeFirst != nullptr)
    {
        record.transform = nodeFirst->transform;
        record.transformVersion = nodeFirst->transformVersion;
        record.objectToWorld = nodeFirst->objectToWorld;
        record.worldToObject = nodeFirst->worldToObject;
        return;
    }
    const Transform* transform = sameSlot ? record.transform : RendererTransform(renderer);
    const UInt64 version = transform != nullptr ? transform->GetChainChangeVersion() : 0;
    if (!sameSlot || version != record.transformVersion || transform == nullptr)
    {
        record.objectToWorld = Matrix4x4f::identity;
        record.worldToObject = Matrix4x4f::identity;
        if (transform != nullptr)
        {
            // One walk up the hierarchy for both matrices.
            Vector3f position;
            Quaternionf rotation;
            transform->GetWorldPositionAndRotation(position, rotation);
            record.objectToWorld.SetTR(position, rotation);
            record.worldToObject.SetInverseOfTR(position, rotation);
        }
    }
    record.transform = transform;
    record.transformVersion = version;
}

// The scene's selection is kept while neither the lights nor anything it reads of the object
// changed.
void UpdateRecordLights(const BuildSettings& settings, RenderObjectData& record, CullNode& node, BaseRenderer& renderer,
                        bool sameSlot, bool pixelLighting)
{
    if (!settings.sceneLights)
    {
        // Nothing to select from: the list is emptied and keeps its storage.
        record.lights.Clear();
        record.lightsKey.lightVersion = 0;
        return;
    }
    RenderObjectData::LightsKey key;
    FillLightsKey(key, node, renderer, settings.lightVersion, settings.pixelLightBudget, pixelLighting);
    if (sameSlot && SameLightsKey(key, record.lightsKey))
    {
        for (ObjectLightEntry& entry : record.lights.entries)
            entry.flags &= ~kObjectLightShadowed;
    }
    else
    {
        SelectRecordLights(record, node, settings.pixelLightBudget, pixelLighting);
        record.lightsKey = key;
    }
}

void GrowReceiverBounds(LightShadowReceivers& receivers, const AABB& bounds)
{
    const Vector3f lo = bounds.GetCenter() - bounds.GetExtent(), hi = bounds.GetCenter() + bounds.GetExtent();
    receivers.boundsMin = Vector3f(std::min(receivers.boundsMin.x, lo.x), std::min(receivers.boundsMin.y, lo.y),
                                   std::min(receivers.boundsMin.z, lo.z));
    receivers.boundsMax = Vector3f(std::max(receivers.boundsMax.x, hi.x), std::max(receivers.boundsMax.y, hi.y),
                                   std::max(receivers.boundsMax.z, hi.z));
}

// Shadow receivers: a pixel-lit pass whose every pixel light casts shadows is handed to the
// shadow step of each of those lights and left out of the main list (false).
bool ToMainList(RenderLoopState& state, const BuildSettings& settings, RenderObjectData& record,
                const RenderPassData& pass, int lightMode, bool receivesShadows, const AABB& worldBounds)
{
    if (!settings.shadowsOn || !receivesShadows ||
        !(lightMode == Lumacraft::kLightModePixelOnly || lightMode == Lumacraft::kLightModePixel) ||
        record.queue < kFirstMaterialSortedQueue || record.queue > kLastMaterialSortedQueue)
        return true;
    const int P = record.lights.pixelLightCount;
    bool allShadowed = P > 0;
    for (int l = 0; l < P && l < (int)record.lights.entries.size(); l++)
    {
        ObjectLightEntry& entry = record.lights.entries[(size_t)l];
        if (!SceneLightCastsShadows(entry, *record.shader, state, settings.shadowDistance))
        {
            allShadowed = false;
            continue;
        }
        entry.flags |= kObjectLightShadowed;
        LightShadowReceivers& receivers =
            state.shadowReceivers[entry.light != nullptr ? entry.light->GetInstanceID() : 0];
        receivers.passes.push_back(pass);
        GrowReceiverBounds(receivers, worldBounds);
    }
    return !allShadowed;
}

// The passes a shader runs for P pixel and V vertex lights, with their kinds and light modes:
// worked out once for a run of records of one material and light count, not for each record.
struct PassChoice
{
    int pass;
    int kind;
    int lightMode;
};
struct ShaderPassChoices
{
    static const int kKept = 8;
    const Shader* shader = nullptr;
    int P = -1, V = -1;
    int count = 0;
    // More passes than are kept here: chosen record by record.
    bool overflow = false;
    PassChoice choices[kKept];

    void Choose(Shader& s, int pixelLights, int vertexLights)
    {
        if (&s == shader && pixelLights == P && vertexLights == V)
            return;
        shader = &s;
        P = pixelLights;
        V = vertexLights;
        count = 0;
        overflow = false;
        const int passCount = s.GetPassCount();
        for (int p = 0; p < passCount; p++)
        {
            const int lightMode = s.GetPassLightMode(p);
            const int kind = ChoosePassKind(lightMode, P, V);
            if (kind < 0)
                continue;
            if (count == kKept)
            {
                overflow = true;
                return;
            }
            choices[count++] = {p, kind, lightMode};
        }
    }
};

// The record's passes that its light modes run with its pixel and vertex lights.
void AddRecordPasses(RenderLoopState& state, const BuildSettings& settings, RenderObjectData& record, int objectIndex,
                     bool receivesShadows, const AABB& worldBounds, ShaderPassChoices& choices)
{
    Shader& shader = *record.shader;
    const int P = record.lights.pixelLightCount, V = record.lights.vertexLightCount;
    choices.Choose(shader, P, V);
    RenderPassData pass;
    pass.objectIndex = objectIndex;
    pass.queue = record.queue;
    pass.sortDepth = record.sortDepth;
    pass.materialIndex = record.materialIndex;
    pass.materialInstanceID = record.materialInstanceID;
    bool first = true;
    auto add = [&](int p, int kind, int lightMode) {
        pass.passIndex = p;
        pass.kind = kind;
        pass.firstPass = first;
        first = false;
        if ((!settings.shadowsOn || !receivesShadows) ||
            ToMainList(state, settings, record, pass, lightMode, receivesShadows, worldBounds))
            state.passes.push_back(pass);
    };
    if (!choices.overflow)
    {
        for (int c = 0; c < choices.count; c++)
            add(choices.choices[c].pass, choices.choices[c].kind, choices.choices[c].lightMode);
        return;
    }
    const int passCount = shader.GetPassCount();
    for (int p = 0; p < passCount; p++)
    {
        const int lightMode = shader.GetPassLightMode(p);
        const int kind = ChoosePassKind(lightMode, P, V);
        if (kind >= 0)
            add(p, kind, lightMode);
    }
}
bool SameBits(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// Whether the kept run still describes its material and shader as a build would read them now.
bool RunStands(const RenderLoopState::KeptBuild::Run& run)
{
    Shader* shader = run.material->GetShader();
    if (shader != run.shader || shader == nullptr || shader->GetRenderQueue() != run.queue)
        return false;
    ColorRGBA diffuse, specular;
    GetMaterialColors(*run.material, diffuse, specular);
    if (!SameBits(&diffuse, &run.diffuse, sizeof diffuse) || !SameBits(&specular, &run.specular, sizeof specular) ||
        shader->HasPixelLighting() != run.pixelLighting || shader->GetShadowFlags() != run.shadowFlags ||
        shader->GetPassCount() != run.passCount)
        return false;
    for (int p = 0; p < run.passCount; p++)
        if (shader->GetPassLightMode(p) != run.lightModes[p])
            return false;
    return true;
}

// Whether the record's kept light selection is what the build would keep: everything the
// selection reads of the object is as it was (the lights themselves are checked by version).
bool LightsKeyStands(const RenderObjectData& record, const CullNode& node, BaseRenderer& renderer)
{
    const RenderObjectData::LightsKey& key = record.lightsKey;
    const SceneNode& sceneNode = *node.sceneNode;
    if (key.cullNode != sceneNode.cullNode || !SameBits(&key.bounds, &sceneNode.bounds, sizeof key.bounds))
        return false;
    if (const CullNode* cull = sceneNode.cullNode)
        if (!SameBits(&key.scaledBounds, &cull->scaledBounds, sizeof key.scaledBounds) ||
            !SameBits(key.objectToWorld.GetPtr(), cull->objectToWorld.GetPtr(), 16 * sizeof(float)))
            return false;
    GameObject* go = renderer.GetRendererComponent().GetGameObject();
    return key.layerMask == (go != nullptr ? go->GetLayerMask() : 0);
}

// The last build's records and pass list taken as they are: true when nothing the build read
// changed (the camera, the frame's settings, the visible list, any transform, any destroyed
// object, and record by record its renderer, slot, material, bounds centre and what its light
// selection read; material run by run its shader, queue, colours and passes' light modes).
// Not after a build that handed passes to the shadow step: its receiver lists are made anew.
bool ReplayBuild(RenderLoopState& state, const BuildSettings& settings, const CullNodeList& visible)
{
    const RenderLoopState::KeptBuild& kept = state.kept;
    if (!kept.valid || settings.sceneLights != kept.sceneLights ||
        (settings.sceneLights &&
         (kept.renderSettings != GetRenderSettings() || kept.maxLights != GetGraphicsCaps().maxLights)) ||
        settings.destructionEpoch != kept.destructionEpoch ||
        settings.lightVersion != kept.lightVersion || settings.shadowsOn != kept.shadowsOn ||
        !SameBits(&settings.shadowDistance, &kept.shadowDistance, sizeof(float)) ||
        settings.pixelLightBudget != kept.pixelLightBudget || state.orthographic != kept.orthographic ||
        Transform::GetLatestChangeVersion() != kept.transformChanges ||
        !SameBits(state.worldToCamera.GetPtr(), kept.worldToCamera.GetPtr(), 16 * sizeof(float)) ||
        !SameBits(&state.cameraPosition, &kept.cameraPosition, sizeof(Vector3f)) ||
        visible.size() != kept.visible.size() ||
        (!visible.empty() && !SameBits(visible.data(), kept.visible.data(), visible.size() * sizeof(CullNode*))))
        return false;
    size_t used = 0, run = 0;
    for (CullNode* node : visible)
    {
        if (node == nullptr || node->sceneNode == nullptr || node->renderer == nullptr)
            return false;
        BaseRenderer& renderer = *node->renderer;
        const Vector3f& center = node->sceneNode->bounds.GetCenter();
        const int slots = renderer.GetMaterialCount();
        for (int i = 0; i < slots; i++, used++)
        {
            if (used == state.objects.size())
                return false;
            RenderObjectData& record = state.objects[used];
            if (record.node != node || record.renderer != &renderer || record.materialIndex != i ||
                record.materialInstanceID != renderer.GetMaterialInstanceID(i) ||
                !SameBits(&record.sortCenter, &center, sizeof center) ||
                record.rendererReceivesShadows != renderer.GetReceiveShadows())
                return false;
            if (run < kept.runs.size() && used == kept.runs[run].end)
                run++;
            if (run == kept.runs.size() || record.material != kept.runs[run].material)
                return false;
            if (used == (run == 0 ? 0 : kept.runs[run - 1].end) && !RunStands(kept.runs[run]))
                return false;
            if (settings.sceneLights &&
                (record.lightsKey.lightVersion != settings.lightVersion || !LightsKeyStands(record, *node, renderer)))
                return false;
            record.resolvedAt = 0;
            record.firstPassDrawn = false;
        }
    }
    return used == state.objects.size();
}

// What the next build compares to take this one's records as they are.
void KeepBuild(RenderLoopState& state, const BuildSettings& settings, const CullNodeList& visible)
{
    RenderLoopState::KeptBuild& kept = state.kept;
    kept.valid = state.shadowReceivers.empty();
    kept.sceneLights = settings.sceneLights;
    kept.renderSettings = GetRenderSettings();
    kept.maxLights = GetGraphicsCaps().maxLights;
    kept.visible.assign(visible.begin(), visible.end());
    kept.worldToCamera = state.worldToCamera;
    kept.cameraPosition = state.cameraPosition;
    kept.orthographic = state.orthographic;
    kept.shadowsOn = settings.shadowsOn;
    kept.shadowDistance = settings.shadowDistance;
    kept.pixelLightBudget = settings.pixelLightBudget;
    kept.destructionEpoch = settings.destructionEpoch;
    kept.lightVersion = settings.lightVersion;
    kept.transformChanges = Transform::GetLatestChangeVersion();
    for (size_t r = 0; r < kept.runs.size() && kept.valid; r++)
    {
        RenderLoopState::KeptBuild::Run& run = kept.runs[r];
        run.end = r + 1 < kept.runs.size() ? kept.runs[r + 1].end : state.objects.size();
        run.passCount = run.shader->GetPassCount();
        if (run.passCount > (int)(sizeof run.lightModes / sizeof run.lightModes[0]))
            kept.valid = false;
        for (int p = 0; p < run.passCount && kept.valid; p++)
            run.lightModes[p] = run.shader->GetPassLightMode(p);
    }
}

// Debug builds, the tests' among them, build every replayed frame's list afresh as well and
// compare the two: a replay kept past a change it does not watch would otherwise draw a stale
// frame that nothing notices. Release builds take the replay as it is.
#ifdef NDEBUG
constexpr bool kCheckReplays = false;
#else
constexpr bool kCheckReplays = true;
#endif

// Bit for bit, as the replay's own checks compare: a build from the same inputs makes the same
// bits.
template <class T>
bool SameValue(const T& a, const T& b)
{
    return SameBits(&a, &b, sizeof(T));
}

bool SameLightEntries(const std::vector<ObjectLightEntry>& a, const std::vector<ObjectLightEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].lightClass != b[i].lightClass || !SameValue(a[i].importance, b[i].importance) ||
            a[i].light != b[i].light || a[i].flags != b[i].flags || !SameValue(a[i].fade, b[i].fade))
            return false;
    return true;
}

// What of the object record the draw reads differs, in words; null when nothing does.
const char* FirstDifferentField(const RenderObjectData& a, const RenderObjectData& b)
{
    if (a.node != b.node)
        return "cull node";
    if (a.materialIndex != b.materialIndex)
        return "material slot";
    if (a.material != b.material || a.materialInstanceID != b.materialInstanceID)
        return "material";
    if (a.shader != b.shader || a.shaderInstanceID != b.shaderInstanceID)
        return "shader";
    if (a.queue != b.queue)
        return "render queue";
    if (!SameValue(a.sortDepth, b.sortDepth))
        return "sort depth";
    if (!SameBits(a.objectToWorld.GetPtr(), b.objectToWorld.GetPtr(), 16 * sizeof(float)) ||
        !SameBits(a.worldToObject.GetPtr(), b.worldToObject.GetPtr(), 16 * sizeof(float)))
        return "object matrices";
    if (!SameValue(a.cameraPositionInObject, b.cameraPositionInObject))
        return "camera position in object space";
    if (!SameValue(a.diffuse, b.diffuse))
        return "diffuse colour";
    if (!SameValue(a.specular, b.specular))
        return "specular colour";
    if (a.lights.pixelLightCount != b.lights.pixelLightCount || a.lights.vertexLightCount != b.lights.vertexLightCount)
        return "light counts";
    if (!SameLightEntries(a.lights.entries, b.lights.entries))
        return "lights";
    if (!SameValue(a.lights.accumulatedColor, b.lights.accumulatedColor))
        return "ambient share of its lights";
    return nullptr;
}

const char* FirstDifferentField(const RenderPassData& a, const RenderPassData& b)
{
    if (a.objectIndex != b.objectIndex)
        return "object record";
    if (a.passIndex != b.passIndex)
        return "shader pass";
    if (a.kind != b.kind)
        return "kind";
    if (a.firstPass != b.firstPass)
        return "first-pass flag";
    if (a.queue != b.queue || !SameValue(a.sortDepth, b.sortDepth) || a.materialIndex != b.materialIndex ||
        a.materialInstanceID != b.materialInstanceID)
        return "sort keys";
    return nullptr;
}

GameObject* RecordGameObject(const RenderObjectData& record)
{
    return record.node != nullptr && record.node->renderer != nullptr
               ? record.node->renderer->GetRendererComponent().GetGameObject()
               : nullptr;
}

std::string DescribeRecord(const std::vector<RenderObjectData>& objects, size_t index)
{
    const RenderObjectData& record = objects[index];
    const GameObject* go = RecordGameObject(record);
    return "object record " + std::to_string(index) + " (\"" + (go != nullptr ? go->GetName() : std::string()) +
           "\", material slot " + std::to_string(record.materialIndex) + ")";
}

struct ReplayDifference
{
    std::string text;
    Object* context = nullptr;
};

const char* const kDiffersIn = " differs from a fresh build's in its ";

// How a list that ends early or goes on past the other's end differs.
const char* LengthDifference(bool freshHasMore)
{
    return freshHasMore ? " is missing from the replay" : " is no longer built";
}

std::string DescribePass(const RenderLoopState& fresh, size_t index, const RenderPassData& pass)
{
    // The object records agree by now: the fresh list's record names the pass's object.
    const bool named = pass.objectIndex >= 0 && (size_t)pass.objectIndex < fresh.objects.size();
    return "pass record " + std::to_string(index) + " (" +
           (named ? DescribeRecord(fresh.objects, (size_t)pass.objectIndex)
                  : "object record " + std::to_string(pass.objectIndex)) +
           ", shader pass " + std::to_string(pass.passIndex) + ")";
}

GameObject* PassGameObject(const RenderLoopState& fresh, const RenderPassData& pass)
{
    return pass.objectIndex >= 0 && (size_t)pass.objectIndex < fresh.objects.size()
               ? RecordGameObject(fresh.objects[(size_t)pass.objectIndex])
               : nullptr;
}

// The first record in which the replayed list and a fresh build's differ; empty text when
// they agree.
ReplayDifference FindReplayDifference(const RenderLoopState& replay, const RenderLoopState& fresh)
{
    const size_t objects = std::min(replay.objects.size(), fresh.objects.size());
    for (size_t i = 0; i < objects; i++)
        if (const char* field = FirstDifferentField(replay.objects[i], fresh.objects[i]))
            return {DescribeRecord(replay.objects, i) + kDiffersIn + field, RecordGameObject(replay.objects[i])};
    if (replay.objects.size() != fresh.objects.size())
    {
        const bool freshHasMore = fresh.objects.size() > replay.objects.size();
        const std::vector<RenderObjectData>& longer = freshHasMore ? fresh.objects : replay.objects;
        return {DescribeRecord(longer, objects) + LengthDifference(freshHasMore), RecordGameObject(longer[objects])};
    }
    const size_t passes = std::min(replay.passes.size(), fresh.passes.size());
    for (size_t i = 0; i < passes; i++)
        if (const char* field = FirstDifferentField(replay.passes[i], fresh.passes[i]))
            return {DescribePass(fresh, i, replay.passes[i]) + kDiffersIn + field,
                    PassGameObject(fresh, replay.passes[i])};
    if (replay.passes.size() != fresh.passes.size())
    {
        const bool freshHasMore = fresh.passes.size() > replay.passes.size();
        const RenderPassData& pass = (freshHasMore ? fresh.passes : replay.passes)[passes];
        return {DescribePass(fresh, passes, pass) + LengthDifference(freshHasMore), PassGameObject(fresh, pass)};
    }
    if (!fresh.shadowReceivers.empty())
        return {"a fresh build hands passes to the shadow step of " + std::to_string(fresh.shadowReceivers.size()) +
                    " light(s), the replay none",
                nullptr};
    return {};
}

// Builds the frame from nothing beside the replay and reports the first record in which they
// differ; false when they do.
bool ReplayMatchesFreshBuild(const RenderLoopState& state, Camera& camera, const CullNodeList& visible)
{
    RenderLoopState fresh;
    BuildRenderLoop(fresh, camera, visible);
    // The replayed list is in drawing order when its build was sorted since.
    if (state.skipNextSort)
        SortRenderLoop(fresh);
    const ReplayDifference difference = FindReplayDifference(state, fresh);
    if (difference.text.empty())
        return true;
    ErrorStringObject("Stale render loop replay: " + difference.text, difference.context);
    return false;
}
} // namespace

void BuildRenderLoop(RenderLoopState& state, Camera& camera, const CullNodeList& visible)
{
    state.builds++;
    const BuildSettings settings = BeginBuild(state, camera);
    state.skipNextSort = false;
    if (ReplayBuild(state, settings, visible))
    {
        state.skipNextSort = state.builtPassesSorted;
        if (!kCheckReplays || ReplayMatchesFreshBuild(state, camera, visible))
        {
            state.keptBuilds++;
            return;
        }
        // Reported: the frame is drawn from a build of its own.
        state.skipNextSort = false;
    }
    state.passes.clear();
    state.builtPassesSorted = false;
    state.kept.valid = false;
    state.kept.runs.clear();
    // What a record reads of its material, kept for the next record of the same material: no
    // script runs while the records are built, so the material and its shader stay as they are.
    struct SameMaterial
    {
        Material* material = nullptr;
        Shader* shader = nullptr;
        SInt32 materialInstanceID = 0;
        SInt32 shaderInstanceID = 0;
        int queue = kQueueGeometry;
        bool pixelLighting = false;
        ColorRGBA diffuse;
        ColorRGBA specular;
        void Fill(Material& m)
        {
            material = &m;
            shader = m.GetShader();
            materialInstanceID = m.GetInstanceID();
            shaderInstanceID = shader->GetInstanceID();
            queue = shader->GetRenderQueue();
            pixelLighting = shader->HasPixelLighting();
            GetMaterialColors(m, diffuse, specular);
        }
    } same;
    ShaderPassChoices choices;
    // The records of the last frame are filled again in place: their light lists keep their
    // storage, so a steady scene allocates nothing per object.
    size_t used = 0;
    for (CullNode* node : visible)
    {
        if (node == nullptr || node->sceneNode == nullptr || node->renderer == nullptr)
            continue;
        float sortDepth = 0.0f, viewDistance = 0.0f;
        ComputeSortDepth(state, *node, sortDepth, viewDistance);
        BaseRenderer& renderer = *node->renderer;
        const AABB& worldBounds = node->sceneNode->bounds;
        const bool receivesShadows = NodeReceivesShadows(settings, renderer, worldBounds, viewDistance);

        // The node's first record this frame: the others of its slots take its matrices.
        const size_t nodeFirst = used;
        const int slots = renderer.GetMaterialCount();
        for (int i = 0; i < slots; i++)
        {
            if (used == state.objects.size())
                state.objects.emplace_back();
            RenderObjectData& record = state.objects[used];
            // The record at this place last frame was this renderer's slot: what it kept is
            // still good where the versions it was filled at stand.
            const bool sameSlot = record.node == node && record.renderer == &renderer && record.materialIndex == i &&
                                  record.destructionEpoch == settings.destructionEpoch;
            Material* material = ResolveSlotMaterial(record, sameSlot, renderer.GetMaterialInstanceID(i));
            if (material == nullptr)
                continue;
            if (material != same.material)
            {
                same.Fill(*material);
                // Where the run starts; KeepBuild turns the starts into ends.
                RenderLoopState::KeptBuild::Run run;
                run.material = material;
                run.shader = same.shader;
                run.queue = same.queue;
                run.diffuse = same.diffuse;
                run.specular = same.specular;
                run.pixelLighting = same.pixelLighting;
                run.shadowFlags = same.shader->GetShadowFlags();
                run.end = used;
                state.kept.runs.push_back(run);
            }
            Shader* shader = same.shader;
            const int objectIndex = (int)used++;
            UpdateRecordMatrices(record, used - 1 > nodeFirst ? &state.objects[nodeFirst] : nullptr, renderer,
                                 sameSlot);
            record.renderer = &renderer;
            record.destructionEpoch = settings.destructionEpoch;
            record.node = node;
            record.material = material;
            record.shader = shader;
            record.materialInstanceID = same.materialInstanceID;
            record.shaderInstanceID = same.shaderInstanceID;
            record.queue = same.queue;
            record.sortDepth = sortDepth;
            record.sortCenter = node->sceneNode->bounds.GetCenter();
            record.rendererReceivesShadows = renderer.GetReceiveShadows();
            record.materialIndex = i;
            record.resolvedAt = 0;
            record.firstPassDrawn = false;
            record.diffuse = same.diffuse;
            record.specular = same.specular;
            UpdateRecordLights(settings, record, *node, renderer, sameSlot, same.pixelLighting);
            record.cameraPositionInObject = record.worldToObject.MultiplyPoint3(state.cameraPosition);
            AddRecordPasses(state, settings, record, objectIndex, receivesShadows, worldBounds, choices);
        }
    }
    state.objects.resize(used);
    KeepBuild(state, settings, visible);
}

void SortRenderLoop(RenderLoopState& state)
{
    if (state.skipNextSort)
    {
        state.skipNextSort = false;
        return;
    }
    const auto before = [&state](const RenderPassData& a, const RenderPassData& b)
    { return CompareRenderPasses(state, a, b); };
    // Records are built in the culler's order, which for a steady scene of one material is
    // already the drawing order: one pass over it is cheaper than sorting it again.
    if (!std::is_sorted(state.passes.begin(), state.passes.end(), before))
        std::sort(state.passes.begin(), state.passes.end(), before);
    state.builtPassesSorted = true;
}

void DrawRenderQueue(RenderLoopState& state, Camera& camera, bool shadowsPending)
{
    RenderManager* manager = GetRenderManager();
    RenderableCursor cursor;
    // Entries that scripts remove while the walk runs are only emptied until its end.
    if (manager != nullptr)
        manager->BeginRenderableWalk();
    long long lastQueue = -2147483648LL;
    PassRun run;
    // The scene's ambient as last set up for an object, while nothing but draws that continued
    // a shared pass set-up came after it: the next object with the same light sum and colour
    // needs no set-up of its own.
    struct AmbientSet
    {
        bool current = false;
        unsigned scriptCalls = 0;
        ColorRGBA accumulated;
        ColorRGBA diffuse;
    } ambient;
    const unsigned build = state.builds;
    // The camera may be gone, or its state built anew, after any step that runs scripts: the
    // walk then ends without another look at the records.
    bool stands = true;

    for (size_t i = 0; i < state.passes.size(); i++)
    {
        const RenderPassData pass = state.passes[i];
        RenderObjectData& record = state.objects[(size_t)pass.objectIndex];
        const long long q = record.queue;
        if (q > lastQueue)
        {
            WriteUnwrittenBuiltins(run);
            if (shadowsPending && lastQueue <= kLastMaterialSortedQueue && q > kLastMaterialSortedQueue)
            {
                state.scriptCalls++;
                RenderShadowedLights(state, camera);
                stands = WalkStands(state, build);
            }
            SetCurrentCullNode(nullptr);
            if (!stands)
                break;
            LoadWorldToCamera(state);
            stands = RunRenderablesUpTo(state, build, manager, cursor, q);
            if (!stands)
                break;
            lastQueue = q;
            ambient.current = false;
        }
        if (!RefreshRecord(state, record))
            continue;
        SetCurrentCullNode(record.node);
        if (!(ambient.current && ambient.scriptCalls == state.scriptCalls &&
              ambient.accumulated == record.lights.accumulatedColor && ambient.diffuse == record.diffuse))
        {
            SceneAmbient(*record.node, record.lights, record.diffuse);
            ambient.current = true;
            ambient.scriptCalls = state.scriptCalls;
            ambient.accumulated = record.lights.accumulatedColor;
            ambient.diffuse = record.diffuse;
        }
        SetViewForObject(state);
        switch (pass.kind)
        {
        case kPassUnlit:
            DisableAllVertexLights();
            stands = DrawOnce(state, build, record, pass, run, true);
            break;
        case kPassPerPixelLight:
            DisableAllVertexLights();
            // The light set-up reads the object's values.
            run.unwritten = nullptr;
            WriteObjectBuiltins(record);
            for (int l = 0; l < record.lights.pixelLightCount && l < (int)record.lights.entries.size(); l++)
            {
                const ObjectLightEntry& entry = record.lights.entries[(size_t)l];
                if ((entry.flags & kObjectLightShadowed) != 0)
                    continue;
                SetViewForObject(state);
                const int textures = SceneLightTextures(entry);
                if (!record.shader->PassAcceptsLightTextureCount(pass.passIndex, textures))
                    continue;
                ScenePixelLight(entry, *record.node, record.diffuse, record.specular,
                                record.shader->PassReadsLights(pass.passIndex));
                // A script pass may have taken the record out (the walk goes on without it).
                stands = DrawOnce(state, build, record, pass, run, false);
                if (!stands || record.material == nullptr || record.shader == nullptr ||
                    record.node->sceneNode == nullptr)
                    break;
            }
            break;
        default:
            // An unlit pass under a vertex-lit light mode (the default) would upload every light
            // of every object for nothing.
            if (record.shader->PassReadsLights(pass.passIndex))
                SceneVertexLights(record.lights);
            stands = DrawOnce(state, build, record, pass, run, true);
            break;
        }
        if (!stands || !FinishPass(state, build))
        {
            stands = false;
            break;
        }
        // Anything but a draw under the shared set-up may have written the ambient values.
        if (run.unwritten != &record)
            ambient.current = false;
    }

    if (stands)
    {
        WriteUnwrittenBuiltins(run);
        LoadWorldToCamera(state);
        SetCurrentCullNode(nullptr);
        if (shadowsPending && lastQueue <= kLastMaterialSortedQueue)
        {
            state.scriptCalls++;
            RenderShadowedLights(state, camera);
            stands = WalkStands(state, build);
        }
        if (stands)
            RunRenderablesUpTo(state, build, manager, cursor, 0x7FFFFFFFLL);
    }
    else
    {
        // A script pass whose draw was cut short still has its end step to run.
        Lumacraft::FinishPreviousPass();
    }
    SetCurrentCullNode(nullptr);
    if (manager != nullptr)
        manager->EndRenderableWalk();
}

void RenderSceneObjects(RenderLoopState& state, const CullNodeList& visible)
{
    RenderManager* manager = GetRenderManager();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    BuildRenderLoop(state, *camera, visible);
    SortRenderLoop(state);

    static const int shadowsOff = GetShaderKeywordIndex("SHADOWS_OFF");
    static const int shadowKeywords[] = {GetShaderKeywordIndex("SHADOWS_NATIVE"),
                                         GetShaderKeywordIndex("SHADOWS_SCREEN"), GetShaderKeywordIndex("SHADOWS_CUBE"),
                                         GetShaderKeywordIndex("SHADOWS_PCF4")};
    EnableShaderKeyword(shadowsOff);
    for (int keyword : shadowKeywords)
        DisableShaderKeyword(keyword);

    const bool shadowsPending = SceneShadowsEnabled() && !state.shadowReceivers.empty();
    DrawRenderQueue(state, *camera, shadowsPending);
}

namespace
{
void ApplyObjectScaleFlags(GfxDevice& device, int transformFlags)
{
    int mode = kNormalizationDisabled;
    if ((transformFlags & Transform::kUniformScaleTransform) != 0)
        mode = kNormalizationScale;
    else if ((transformFlags & Transform::kNonUniformScaleTransform) != 0)
        mode = kNormalizationFull;
    device.SetNormalizationMode(mode);
    device.SetOddNegativeScale((transformFlags & Transform::kOddNegativeScaleTransform) != 0);
}
} // namespace

void ApplyObjectTransform(const Matrix4x4f& matrix, int transformFlags, GfxDevice::KeptModelView& kept)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->SetWorldMatrix(matrix.GetPtr(), kept);
    ApplyObjectScaleFlags(*device, transformFlags);
}

void ApplyObjectTransform(const Matrix4x4f& matrix, int transformFlags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->SetWorldMatrix(matrix.GetPtr());
    ApplyObjectScaleFlags(*device, transformFlags);
}

void SetObjectBuiltins(const Matrix4x4f& objectToWorld, const Matrix4x4f& worldToObject, const Vector3f& cameraInObject)
{
    Lumacraft::PropertySheet* globals = Lumacraft::GetGlobalPropertySheet(0);
    if (globals == nullptr)
        return;
    globals->SetBuiltinMatrix(Lumacraft::kBuiltinMatrixObject2World, objectToWorld);
    globals->SetBuiltinMatrix(Lumacraft::kBuiltinMatrixWorld2Object, worldToObject);
    globals->GetBuiltinVector(Lumacraft::kBuiltinObjectSpaceCameraPos) = {cameraInObject.x, cameraInObject.y,
                                                                          cameraInObject.z, 1.0f};
}

bool DrawsAsFirstPass(const RenderObjectData& record, const RenderPassData& pass)
{
    return pass.firstPass && !record.firstPassDrawn;
}

void SetupPassBlendAndFog(bool firstPass, const ColorRGBA& objectColor)
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
    {
        if (firstPass)
            device->SetVariableBlendFactors(1, 0);
        else
            device->SetVariableBlendFactors(1, 1);
        device->SetVariableDepthWrite(firstPass);
        const GraphicsCaps& caps = GetGraphicsCaps();
        // Added to every pass's own offset, so later passes win the depth test against the first.
        device->SetPolygonOffsetBias(firstPass ? 0.0f : caps.extraPolygonOffsetFactor,
                                     firstPass ? 0.0f : caps.extraPolygonOffsetUnits);
    }
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return;
    const ColorRGBA ambient = SceneAmbientLight();
    const ColorRGBA fog = SceneFogColor();
    auto set = [sheet](int index, float r, float g, float b, float a) {
        sheet->GetBuiltinVector(index) = {r, g, b, a};
    };
    if (firstPass)
    {
        set(Lumacraft::kBuiltinMultiAmbient, ambient.r, ambient.g, ambient.b, ambient.a);
        set(Lumacraft::kBuiltinModelAmbient, objectColor.r * ambient.r, objectColor.g * ambient.g,
            objectColor.b * ambient.b, objectColor.a * ambient.a);
        set(Lumacraft::kBuiltinAddFog, fog.r, fog.g, fog.b, fog.a);
        set(Lumacraft::kBuiltinMultiplyFog, fog.r, fog.g, fog.b, fog.a);
        sheet->SetFloat(FirstPassName(), 1.0f);
    }
    else
    {
        set(Lumacraft::kBuiltinMultiAmbient, 0, 0, 0, 0);
        set(Lumacraft::kBuiltinAddFog, 0, 0, 0, 0);
        set(Lumacraft::kBuiltinMultiplyFog, 1, 1, 1, 1);
        set(Lumacraft::kBuiltinPPLAmbient, 0, 0, 0, 0);
        set(Lumacraft::kBuiltinMultiModelAmbient, 0, 0, 0, 0);
        sheet->SetFloat(FirstPassName(), 0.0f);
    }
}

void SetupScriptPassLighting(int passIndex, Material& material)
{
    const Lumacraft::Vector4* c = material.GetProperties().FindVector(ColorName());
    const ColorRGBA color = c != nullptr ? ColorRGBA(c->x, c->y, c->z, c->w) : ColorRGBA(1, 1, 1, 1);
    const bool basePass = passIndex == 0;
    if (GfxDevice* device = GetGfxDevice())
    {
        device->SetVariableBlendFactors(1, basePass ? 0 : 1);
        device->SetVariableDepthWrite(basePass);
    }
    Lumacraft::PropertySheet* sheet = Lumacraft::GetGlobalPropertySheet(0);
    if (sheet == nullptr)
        return;
    auto set = [sheet](int index, const ColorRGBA& v) { sheet->GetBuiltinVector(index) = {v.r, v.g, v.b, v.a}; };
    if (basePass)
    {
        const ColorRGBA ambient = SceneAmbientLight();
        set(Lumacraft::kBuiltinMultiAmbient, ambient);
        set(Lumacraft::kBuiltinModelAmbient,
            ColorRGBA(ambient.r * color.r, ambient.g * color.g, ambient.b * color.b, ambient.a * color.a));
        sheet->SetFloat(FirstPassName(), 1.0f);
    }
    else
    {
        // An added pass brings its light only: the ambient was the base pass's.
        set(Lumacraft::kBuiltinMultiAmbient, ColorRGBA(0, 0, 0, 0));
        set(Lumacraft::kBuiltinModelAmbient, ColorRGBA(0, 0, 0, 0));
        set(Lumacraft::kBuiltinLightColor0, ColorRGBA(1, 1, 1, 1));
        sheet->SetFloat(FirstPassName(), 0.0f);
    }
}

void SetupPassBlendAndFogForMaterial(int passIndex, Material& material)
{
    const Lumacraft::Vector4* c = material.GetProperties().FindVector(ColorName());
    const ColorRGBA color = c != nullptr ? ColorRGBA(c->x, c->y, c->z, c->w) : ColorRGBA(1, 1, 1, 1);
    SetupPassBlendAndFog(passIndex == 0, color);
}
