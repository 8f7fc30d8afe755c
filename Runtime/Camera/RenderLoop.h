#pragma once
// The scene draw loop: what one camera sees, turned into one record per (renderer, material
// slot), the passes of each record chosen by their light mode, sorted by queue, depth and
// material, and drawn in that order with the render-queue map's objects (projectors, halos,
// script objects) called at their queue positions.
//
// Records keep instance IDs beside the pointers they cache: whenever a script may have run
// (a render-queue map entry), the pointers are resolved again before the next draw, so an
// object destroyed by a script is skipped instead of being drawn through a stale pointer.
#include <map>
#include <vector>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Shader;
namespace Zorva
{
class Material;
}

// Render queue numbers.
enum RenderQueue
{
    kQueueBackground = 1000,
    kQueueGeometry = 2000,
    kQueueTransparent = 3000,
    kQueueOverlay = 4000,
};
// Queues in this range are ordered by material; all others far to near.
const int kFirstMaterialSortedQueue = 1500;
const int kLastMaterialSortedQueue = 2500;

// The lights chosen for one object: the first pixelCount entries are pixel lights, the next
// vertexCount vertex lights. The light code fills it; the loop only counts and hands back.
struct RenderObjectLights
{
    struct Entry
    {
        SInt32 lightInstanceID = 0;
        float fade = 1.0f;
        bool drawnWithShadows = false;
    };
    int pixelCount = 0;
    int vertexCount = 0;
    ColorRGBA accumulated = ColorRGBA(0, 0, 0, 0);
    std::vector<Entry> entries;
};

// What the loop needs of lights, render settings and shadows, which live beside it and are
// installed by their own code. Every default does nothing: no lights, no ambient, no fog.
struct RenderLoopLighting
{
    void (*selectLights)(const CullNode& node, int pixelLightBudget, bool pixelLighting, RenderObjectLights& out);
    void (*setupAmbient)(const CullNode& node, const RenderObjectLights& lights, const ColorRGBA& diffuse);
    void (*setupVertexLights)(const RenderObjectLights& lights);
    void (*disableAllVertexLights)();
    int (*getLightTextureCount)(const RenderObjectLights::Entry& light);
    void (*setupPixelLight)(const RenderObjectLights::Entry& light, const CullNode& node, const ColorRGBA& diffuse,
                            const ColorRGBA& specular);
    int (*getPixelLightBudget)();
    // Render settings: ambient light and fog colour, for the per-pass values.
    ColorRGBA (*getAmbientLight)();
    ColorRGBA (*getFogColor)();
    // Shadows: whether any are drawn this frame, and drawing the shadowed lights.
    bool (*shadowsEnabled)();
    void (*renderShadowedLights)(struct RenderLoopState& state, Camera& camera);
};
void SetRenderLoopLighting(const RenderLoopLighting& lighting);
const RenderLoopLighting& GetRenderLoopLighting();
RenderLoopLighting GetDefaultRenderLoopLighting();

struct RenderObjectData
{
    Matrix4x4f worldToObject;
    Matrix4x4f objectToWorld;
    Vector3f cameraPositionInObject;
    RenderObjectLights lights;
    ColorRGBA diffuse;
    ColorRGBA specular;
    CullNode* node = nullptr;
    Zorva::Material* material = nullptr;
    Shader* shader = nullptr;
    SInt32 materialInstanceID = 0;
    SInt32 shaderInstanceID = 0;
    SInt32 rendererInstanceID = 0;
    int queue = kQueueGeometry;
    int materialIndex = 0;
    float sortDepth = 0.0f;
    // The script-call count the pointers above were resolved at.
    unsigned resolvedAt = 0;
};

enum RenderPassKind
{
    kPassLitByVertexLights = 0,
    kPassUnlit = 1,
    kPassPerPixelLight = 2,
};

struct RenderPassData
{
    int objectIndex = 0;
    int passIndex = 0;
    int kind = kPassUnlit;
    bool firstPass = false;
};

struct LightShadowReceivers
{
    Vector3f boundsMin = Vector3f(1e30f, 1e30f, 1e30f);
    Vector3f boundsMax = Vector3f(-1e30f, -1e30f, -1e30f);
    std::vector<RenderPassData> passes;
};

struct RenderLoopState
{
    std::vector<RenderObjectData> objects;
    std::vector<RenderPassData> passes;
    std::map<SInt32, LightShadowReceivers> shadowReceivers;
    Vector3f cameraPosition;
    Matrix4x4f worldToCamera;
    bool orthographic = false;
    // Counts the calls into objects that may run scripts during the walk.
    unsigned scriptCalls = 0;

    static RenderLoopState* Create() { return new RenderLoopState(); }
    static void Destroy(RenderLoopState* state) { delete state; }
};

// Ascending means farther first; NaN depths are ordered after every number.
bool CompareRenderPasses(const RenderLoopState& state, const RenderPassData& a, const RenderPassData& b);
void ComputeSortDepth(const RenderLoopState& state, const CullNode& node, float& sortDepth, float& viewDistance);
void GetMaterialColors(Zorva::Material& material, ColorRGBA& diffuse, ColorRGBA& specular);

// Builds the records and the sorted pass list for the current camera; no drawing.
void BuildRenderLoop(RenderLoopState& state, Camera& camera, const CullNodeList& visible);
// Sorts the built pass list.
void SortRenderLoop(RenderLoopState& state);
void DrawRenderQueue(RenderLoopState& state, Camera& camera, bool shadowsPending);
// Build, sort and draw for the render manager's current camera.
void RenderSceneObjects(RenderLoopState& state, const CullNodeList& visible);

// Object matrix into the modelview, normal scaling by flags 2 (uniform) / 4 (non-uniform),
// front-face winding by flag 8 (odd negative scale).
void ApplyObjectTransform(const Matrix4x4f& matrix, int transformFlags);
void SetupPassBlendAndFog(bool firstPass, const ColorRGBA& objectColor);
void SetupPassBlendAndFogForMaterial(int passIndex, Zorva::Material& material);
