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
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class BaseRenderer;
class Camera;
class Shader;
class Transform;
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

struct RenderLoopState;

struct RenderObjectData
{
    Matrix4x4f worldToObject;
    Matrix4x4f objectToWorld;
    Vector3f cameraPositionInObject;
    ObjectLightSelection lights;
    ColorRGBA diffuse;
    ColorRGBA specular;
    CullNode* node = nullptr;
    Zorva::Material* material = nullptr;
    Shader* shader = nullptr;
    SInt32 materialInstanceID = 0;
    SInt32 shaderInstanceID = 0;
    int queue = kQueueGeometry;
    int materialIndex = 0;
    float sortDepth = 0.0f;
    // The bounds centre the sort depth was worked out from, and the renderer's shadow
    // receiving flag as the build read it.
    Vector3f sortCenter;
    bool rendererReceivesShadows = false;
    // The script-call count the pointers above were resolved at.
    unsigned resolvedAt = 0;
    // What the record was filled from, kept from frame to frame: while the renderer, its
    // transform chain and the slot's material are the ones of the last frame and no object was
    // destroyed since, the matrices above and the material pointer are still current.
    const BaseRenderer* renderer = nullptr;
    const Transform* transform = nullptr;
    UInt64 transformVersion = 0;
    UInt32 destructionEpoch = 0;
    // What the scene's light selection in `lights` was made from: the light state's version
    // (0: nothing kept), the selection's settings and what it read of the object.
    struct LightsKey
    {
        UInt32 lightVersion = 0;
        const void* settings = nullptr;
        const CullNode* cullNode = nullptr;
        int pixelBudget = 0;
        int maxLights = 0;
        bool pixelLighting = false;
        UInt32 layerMask = 0;
        AABB bounds;
        AABB scaledBounds;
        Matrix4x4f objectToWorld;
    } lightsKey;
    // View x world as the device last loaded it for this record.
    GfxDevice::KeptModelView modelView;
    // Set once the record's first pass has been drawn: a first pass drawn once per pixel light
    // is the first pass for one light only, and the others add onto it.
    bool firstPassDrawn = false;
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
    // Copies of the record's sort keys: the sort compares within the pass array instead of
    // reaching into the (much larger) records for every comparison.
    int queue = kQueueGeometry;
    float sortDepth = 0.0f;
    int materialIndex = 0;
    SInt32 materialInstanceID = 0;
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
    // By the light's instance ID: a stable order from run to run.
    std::map<SInt32, LightShadowReceivers> shadowReceivers;
    Vector3f cameraPosition;
    Matrix4x4f worldToCamera;
    bool orthographic = false;
    int pixelLightBudget = 0;
    // Counts the calls into objects that may run scripts during the walk.
    unsigned scriptCalls = 0;
    // Set when the camera the state belongs to is destroyed: a script may do that from inside
    // the camera's draw, which then stops at its next step.
    bool cameraDestroyed = false;
    // Counts the builds: a script that renders the same camera again from inside its draw
    // builds the state anew, and the outer walk stops, its records gone.
    unsigned builds = 0;

    // What the last full build read besides what its records keep: the next build takes the
    // records and the pass list as they are while none of it changed and every record's
    // renderer, slot, material, bounds and light selection key still are what it was built
    // from (a steady scene under a steady camera, with no shadow receivers).
    struct KeptBuild
    {
        // One material's run of records: what the build read of the material and its shader.
        struct Run
        {
            size_t end = 0;
            Zorva::Material* material = nullptr;
            Shader* shader = nullptr;
            int queue = 0;
            ColorRGBA diffuse;
            ColorRGBA specular;
            bool pixelLighting = false;
            int shadowFlags = 0;
            // The light mode of each of the shader's passes: which passes run for any light count.
            int passCount = 0;
            int lightModes[8] = {};
        };
        bool valid = false;
        std::vector<CullNode*> visible;
        std::vector<Run> runs;
        Matrix4x4f worldToCamera;
        Vector3f cameraPosition;
        bool orthographic = false;
        bool shadowsOn = false;
        float shadowDistance = 0.0f;
        int pixelLightBudget = 0;
        UInt32 destructionEpoch = 0;
        UInt32 lightVersion = 0;
        UInt64 transformChanges = 0;
        bool sceneLights = false;
        const void* renderSettings = nullptr;
        int maxLights = 0;
    } kept;
    // The pass list the last full build made has been sorted since; and the build just made
    // took that list as it was, so the sort has nothing to do.
    bool builtPassesSorted = false;
    bool skipNextSort = false;
    // Builds that took the last one's records as they were.
    unsigned keptBuilds = 0;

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
// The same, with the product of the view and the matrix kept in `kept` between draws.
void ApplyObjectTransform(const Matrix4x4f& matrix, int transformFlags, GfxDevice::KeptModelView& kept);
// The object's built-in values on the global sheet: its matrices and the camera's position in
// its space.
void SetObjectBuiltins(const Matrix4x4f& objectToWorld, const Matrix4x4f& worldToObject,
                       const Vector3f& cameraInObject);
// Whether drawing the pass now draws the record's first pass: a first pass that is drawn once
// per pixel light is so for the first light drawn only.
bool DrawsAsFirstPass(const RenderObjectData& record, const RenderPassData& pass);
void SetupPassBlendAndFog(bool firstPass, const ColorRGBA& objectColor);
void SetupPassBlendAndFogForMaterial(int passIndex, Zorva::Material& material);
// A script about to draw with a material's pass: pass 0 as a base pass (the scene's ambient,
// opaque blending, depth written), every other pass as an additive one.
void SetupScriptPassLighting(int passIndex, Zorva::Material& material);
