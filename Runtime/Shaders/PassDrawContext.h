#pragma once
// What passes that work beyond their render state (render-to-texture and script passes) need
// of the scene being drawn: the object being drawn, the camera drawing it and its matrices.
// Cameras and culling live above the shader library; the player's wiring fills this with the
// camera library's answers. Until then nothing is being drawn.
// Main thread only.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class Object;

namespace Lumacraft
{
#define ZORVA_PASS_DRAW_CONTEXT(ENTRY)                                                          \
    /* True while an object of the scene is being drawn (a current cull node). */               \
    ENTRY(bool, isDrawingObject, ())                                                            \
    /* The renderer component being drawn, null when none. */                                   \
    ENTRY(Object*, getDrawnRenderer, ())                                                        \
    /* The world position-and-rotation matrix of the drawn renderer's transform (no scale); */  \
    /* false when nothing is drawn. */                                                          \
    ENTRY(bool, getDrawnObjectMatrix, (Matrix4x4f& matrix))                                     \
    /* The instance ID of the current camera (the render manager's), 0 when none. */            \
    ENTRY(SInt32, getCurrentCameraID, ())                                                       \
    /* The current camera's projection and world-to-camera matrices; false without a camera. */ \
    ENTRY(bool, getCameraMatrices, (Matrix4x4f& projection, Matrix4x4f& view))

struct PassDrawContext
{
    ZORVA_PASS_DRAW_CONTEXT(ZORVA_SEAM_FIELD)
};

const PassDrawContext& GetPassDrawContext();
PassDrawContext GetDefaultPassDrawContext();
} // namespace Lumacraft
ZORVA_SEAM_DECLARE(Lumacraft::PassDrawContext)
