#pragma once
// Which lights light one drawn object, and how: a pass of their own (pixel lights, up to the
// pixel light budget), a fixed-function slot (vertex lights, up to the device's slots), or
// folded into the object's ambient colour. The light at each boundary is split between both
// sides by a fade, so lights do not pop as their importance changes from frame to frame.
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/BasicTypes.h"

class Light;
class RenderSettings;
struct SceneNode;

enum ObjectLightClass
{
    kLightClassForcedPixel = 0,
    kLightClassAutomatic = 1,
    kLightClassForcedVertex = 2,
};

enum ObjectLightFlags
{
    kObjectLightPixel = 0,
    kObjectLightVertex = 1,
    // Set by the draw loop on a pixel light it draws with shadows.
    kObjectLightShadowed = 0x100,
};

struct ObjectLightEntry
{
    SInt32 lightClass;
    float importance;
    Light* light;
    SInt32 flags;
    // The share of the light this side gets: 1 for a full light.
    float fade;
};

struct ObjectLightSelection
{
    SInt32 pixelLightCount = 0;
    SInt32 vertexLightCount = 0;
    // What the lights without a pass or a slot add, scaled by their fades.
    ColorRGBA accumulatedColor;
    // The pixel lights first, then the vertex lights.
    std::vector<ObjectLightEntry> entries;

    // No lights, keeping the entries' storage.
    void Clear()
    {
        pixelLightCount = vertexLightCount = 0;
        accumulatedColor = ColorRGBA();
        entries.clear();
    }
};

// The object as the selection sees it: world bounds, bounds in its own (scaled) frame, its
// position-and-rotation matrix and the layer mask of its game object.
struct LightSelectionObject
{
    AABB worldBounds;
    AABB localBounds;
    Matrix4x4f objectToWorld;
    UInt32 layerMask;
};

// The lights of one object. The result is shared and valid until the next call: copy it.
// `pixelBudget` counts only when the shader has pixel passes.
const ObjectLightSelection& SelectLightsForObject(RenderSettings& settings, const LightSelectionObject& object,
                                                  int pixelBudget, bool shaderHasPixelPasses);
// The same for a scene node: bounds from the node, matrix and local bounds from its culling
// record, layer from its renderer. A node without a culling record gets no lights.
const ObjectLightSelection& SelectLightsForObject(RenderSettings& settings, const SceneNode& node, int pixelBudget,
                                                  bool shaderHasPixelPasses);

// The registered lights that reach the object, lower class first, brighter first within a
// class. The list is shared and valid until the next call.
const std::vector<ObjectLightEntry>& CollectLightCandidates(RenderSettings& settings,
                                                            const LightSelectionObject& object);

// Moves on with every change to a light (its values, its pose, its registration) and to the
// scene's light registry: a selection kept beside the version it was made at is still the
// selection for an object whose own inputs did not change.
UInt32 GetLightStateVersion();
void NoteLightStateChanged();
