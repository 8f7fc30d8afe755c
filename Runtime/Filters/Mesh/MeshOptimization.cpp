/*
 * Turns triangle lists into single strips: Optimize feeds each non-empty list sub-mesh through
 * Stripify and stores the result over the list, which stays as it was when no single strip comes
 * out.
 */
#include "Runtime/Filters/Mesh/MeshOptimization.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/TriangleStrips/TriangleStripBuilder.h"

bool Stripify(const SInt32* triangles, int indexCount, std::vector<UInt32>& out)
{
    if (triangles == nullptr || indexCount < 3)
        return false;
    StripBuilderOptions options;
    // Integer division drops an incomplete last triangle, so 7 indices give 2 triangles.
    options.triangleCount = (UInt32)(indexCount / 3);
    options.indices32 = reinterpret_cast<const UInt32*>(triangles);
    options.oneSided = true;
    options.fewestNeighboursFirst = true;
    options.connectAllStrips = true;
    TriangleStripBuilder builder;
    StripBuilderResult result;
    if (!builder.Init(options) || !builder.Compute(result) || result.stripCount != 1)
        return false;
    const UInt32* strip = static_cast<const UInt32*>(result.stripIndices);
    out.assign(strip, strip + result.stripLengths[0]);
    return true;
}

void Mesh::Optimize()
{
    RecalculateBounds();
    std::vector<SInt32> triangles;
    std::vector<UInt32> strip;
    for (int i = 0; i < GetSubMeshCount(); i++)
    {
        const SubMesh& subMesh = m_SubMeshes[(size_t)i];
        if (subMesh.isTriStrip != 0 || subMesh.indexCount == 0)
            continue;
        GetSubMeshTriangles(triangles, i);
        // Both vectors are reused from one sub-mesh to the next; a strip left from an earlier one
        // is not stored, because a failed Stripify skips the store.
        if (Stripify(triangles.data(), (int)triangles.size(), strip))
            SetSubMeshIndices(strip.data(), (int)strip.size(), i, kIndicesStrip | kRebuildCollisionTriangles);
    }
    DidModify(false, true);
}
