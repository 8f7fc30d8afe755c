#pragma once
// Real-time shadows of spot, directional and point lights. The draw loop collects, per light,
// the pixel passes of the objects that receive its shadows; after the opaque queues this code
// renders each light's shadow map from the light (a depth texture for spot and directional
// lights, a colour cube map for point lights), turns a cascaded directional map into a
// screen-space shadow texture (blurred for soft shadows), and draws the receiver passes again
// with the light and its shadows set up.
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BasicTypes.h"

class Camera;
class Light;
class RenderTexture;
class Shader;
class Texture;
class BaseRenderer;
struct CullNode;
struct RenderLoopState;
struct RenderPassData;

// What every shadowed light of one camera render shares; the split fields, the resolution
// shift and the culling mask are filled per light.
struct ShadowCameraData
{
    Matrix4x4f clipToWorld;
    Matrix4x4f worldToClip;
    Vector3f cameraPosition;
    Vector3f cameraForward;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float shadowDistance = 0.0f;
    int splitCount = 1;
    float splitDistances[5] = {0, 0, 0, 0, 0};
    float splitFractions[5] = {0, 0, 0, 0, 0};
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    int resolutionShift = 0;
    UInt32 cullingMask = 0xFFFFFFFFu;
    // With several splits, the one every receiver lies in: only its casters are drawn, as no
    // pixel reads another cell; -1 draws them all.
    int onlySplit = -1;
};

struct ShadowCasterPart
{
    int materialIndex = 0;
    // Held by ID: the visibility messages sent while casters are gathered may run scripts.
    SInt32 materialInstanceID = 0;
};

struct ShadowCaster
{
    CullNode* node = nullptr;
    BaseRenderer* renderer = nullptr;
    std::vector<ShadowCasterPart> parts;
    // World bounds at the time it was found: per face and split it is culled against them.
    AABB worldBounds;
    bool culled = false;
};

// Resolution levels index a table of three (0 lowest, 2 highest); a level outside it would
// shift the map size the wrong way or by too much.
int ClampShadowResolutionLevel(int level);
// The cascade grid is laid out for 1, 2 and 4 splits only; other counts take the nearest
// of those not above them (at least 1).
int ClampShadowCascadeCount(int count);

// Split boundaries over [near, far] for 1, 2 or 4 splits: distances and their fractions of the
// range. Entries past the count are not written.
void CalculateShadowSplits(float nearClip, float farClip, int count, float distances[5], float fractions[5]);
// The splits of one light: cascades for a directional light seen by a perspective camera,
// else one split; every entry past the count grows by a tenth over the one before it, so all
// five always hold values.
void SetupShadowSplits(ShadowCameraData& data, int lightType, bool orthographicCamera, int cascades);

// The split whose depth range holds every pixel of the receivers (their world bounds seen from
// the camera); -1 when they reach over a split boundary. Depths in front of the near plane are
// clipped, and those past the last split are unshadowed whichever cell they read.
int FindSplitHoldingReceivers(const ShadowCameraData& data, const Matrix4x4f& worldToCamera,
                              const MinMaxAABB& receiverBounds);

void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed);
// Shadow keywords back at rest: "SHADOWS_OFF" only.
void ResetShadowKeywords();

// The smallest power of two not below the value converted to an unsigned integer (0 for 0).
UInt32 NextPowerOfTwoOfFloat(float value);
// Edge length of the light's shadow map for its on-screen size (pixels; NaN or negative
// counts as 0), reduced by the data's resolution shift and clamped per light type. A
// directional light's size is that of the view; the screen size is not read for it.
int CalculateShadowMapSize(const ShadowCameraData& data, int lightType, float screenWidth, float screenHeight);
// The caster's depth bias from its world half-extent.
float CalculateShadowCasterBias(const Vector3f& halfExtent, float objectSizeBias, float constantBias);

// The draw loop's step for the shadowed lights of the camera render.
void RenderShadowedLights(RenderLoopState& state, Camera& camera);
void RenderLightShadows(RenderLoopState& state, Camera& camera, ShadowCameraData& data, Light& light, float fade,
                        const MinMaxAABB& receiverBounds, const std::vector<RenderPassData>& receivers,
                        bool softAllowed);
// The light's shadow map (a temporary texture, the caller releases it) and its four
// world-to-shadow matrices; null when no map can be made or nothing casts.
RenderTexture* RenderShadowMap(ShadowCameraData& data, const MinMaxAABB& receiverBounds, Light& light,
                               Matrix4x4f matrices[4]);
// Every caster takes a reference on its cull node; the caller releases them.
void FindShadowCasters(Light& light, MinMaxAABB& casterBounds, std::vector<ShadowCaster>& casters,
                       const ShadowCameraData& data);
void AddShadowCaster(CullNode& node, const MinMaxAABB& nodeBounds, MinMaxAABB& casterBounds,
                     std::vector<ShadowCaster>& casters, bool extendBounds);
// `view` is the light's view of the map being drawn; each caster loads view x object in one go.
void DrawShadowCasters(Light& light, const Vector3f& lightDirection, const Vector3f& cameraPosition,
                       const Matrix4x4f& view, std::vector<ShadowCaster>& casters);
// Releases the shadow map; the result is a temporary texture of the camera's size.
RenderTexture* CollectScreenSpaceShadows(RenderLoopState& state, Camera& camera, RenderTexture* shadowMap,
                                         Light& light, const Matrix4x4f matrices[4], const float splitDistances[5],
                                         float shadowDistance, const std::vector<RenderPassData>& receivers,
                                         bool softAllowed);
