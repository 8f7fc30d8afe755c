#pragma once
// CPU skinning: deforms the vertices of one skinned mesh by a palette of bone matrices. The
// skinned mesh renderer fills a request per skinning; one specialised kernel per combination
// of bone count, deformed channels, vertex layout and bounds runs over all vertices, so the
// vertex loop itself tests none of those settings.
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/BasicTypes.h"

struct SkinningRequest
{
    // World space into the renderer frame: the inverse of the renderer transform's world
    // position-and-rotation matrix.
    Matrix4x4f rendererFrame;
    // One per palette entry each: the bones' local-to-world matrices and their bind poses.
    const Matrix4x4f* currentPoses = nullptr;
    const Matrix4x4f* bindPoses = nullptr;
    // 1, 2 or 4: selects the skin record (SInt32 index, BoneInfluence2, BoneInfluence) and the
    // kernel. Any other value skins nothing.
    SInt32 bonesPerVertex = 0;
    const void* skin = nullptr;
    // Palette entries; every bone index of `skin` must be below it (the caller checks).
    SInt32 paletteSize = 0;
    // Source and destination share one layout: the position (3 floats) at byte 0, the normal
    // and tangent at their offsets, and a block copied unchanged.
    const void* source = nullptr;
    void* destination = nullptr;
    SInt32 sourceStride = 0;
    SInt32 destinationStride = 0;
    SInt32 copyOffset = 0;
    // Copied as copySize / 4 words.
    SInt32 copySize = 0;
    SInt32 normalOffset = 0;
    // Four floats: direction and handedness (copied, never negated).
    SInt32 tangentOffset = 0;
    bool skinNormals = false;
    // Only together with skinNormals.
    bool skinTangents = false;
    // The deformed positions' bounds (centre and half extent) in the renderer frame; null for none.
    AABB* bounds = nullptr;
    SInt32 vertexCount = 0;
    // Filled by SkinVertices itself.
    Matrix4x4f* palette = nullptr;
};

// Palettes of this many entries or fewer (64 bytes each, under 2000 bytes) live on the stack of
// the call; larger ones are allocated for the call.
const int kMaxStackPaletteSize = 31;

// Builds the palette (renderer frame x current pose x bind pose per entry) and writes
// vertexCount destination vertices, and the bounds when asked. Checks nothing beyond the
// choice of kernel.
void SkinVertices(SkinningRequest request);
