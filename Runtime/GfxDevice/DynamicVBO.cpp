/*
 * Lends CPU memory for one chunk of interleaved vertices and draws it from there. GetChunk sizes
 * the storage and records the layout, ReleaseChunk checks the written counts and works out where
 * each channel starts, and DrawChunk points the GL arrays at those starts and issues the call. The
 * chunk's channel mask carries the outcome between them: it is zero after a refused request, a
 * refused release or an empty chunk, and DrawChunk then does nothing.
 */
#include "Runtime/GfxDevice/DynamicVBO.h"

#include <cstdlib>
#include <string>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Grows a block to at least `needed` bytes; its contents are not kept. False, with the block
// gone, when the memory cannot be had.
template <typename T> bool GrowStorage(T*& block, size_t& capacity, UInt64 needed)
{
    // Capacity is in bytes for both blocks, whatever T is.
    if (capacity >= needed)
        return true;
    // Freed before the new allocation, so the two blocks never exist together; pointer and
    // capacity are reset so that a failure leaves a valid empty state for the next request.
    free(block);
    block = nullptr;
    capacity = 0;
    // The size is computed in 64 bits, and this stops it from being cut short where size_t is
    // narrower.
    if (needed > SIZE_MAX)
        return false;
    block = static_cast<T*>(malloc(static_cast<size_t>(needed)));
    if (block == nullptr)
        return false;
    capacity = static_cast<size_t>(needed);
    return true;
}
} // namespace

DynamicVBO::~DynamicVBO() = default;

DynamicNullVBO::~DynamicNullVBO()
{
    free(m_Vertices);
    free(m_Indices);
}

bool DynamicNullVBO::GetChunk(UInt32 channelMask, UInt32 maxVertices, UInt32 maxIndices, RenderMode mode,
                              void** outVertices, UInt16** outIndices)
{
    // A new request ends whatever the last chunk was: it is not drawn again even if this one
    // cannot be had.
    m_ChunkLent = false;
    m_ChunkChannelMask = 0;
    if (mode < kDrawIndexedTriangles || mode > kDrawQuads || channelMask == 0 ||
        (channelMask & ~kAllVertexChannelsMask) != 0)
    {
        ErrorString("A dynamic vertex chunk of channels " + std::to_string(channelMask) + " in mode " +
                    std::to_string(static_cast<int>(mode)) + " cannot be drawn");
        return false;
    }
    if (maxVertices > kMaxChunkVertices)
    {
        ErrorString("A dynamic vertex chunk of " + std::to_string(maxVertices) + " vertices exceeds the " +
                    std::to_string(kMaxChunkVertices) + " that 16-bit indices reach");
        return false;
    }
    // If channels 0 and 2 take 12 and 4 bytes, a mask of 5 gives a stride of 16.
    int stride = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if ((channelMask & (1u << c)) != 0)
            stride += GetVertexChannelSize(c);

    // A request for zero vertices still gets room for 8, so the caller receives a usable pointer.
    const UInt32 vertexRoom = maxVertices != 0 ? maxVertices : 8;
    if (!GrowStorage(m_Vertices, m_VertexCapacity, static_cast<UInt64>(vertexRoom) * static_cast<UInt64>(stride)))
    {
        ErrorString("Out of memory for a dynamic vertex chunk of " + std::to_string(vertexRoom) + " vertices");
        return false;
    }
    // Strips and quads ignore maxIndices; for them, and for a list with no indices, outIndices
    // stays untouched.
    const bool indexed = mode == kDrawIndexedTriangles && maxIndices > 0;
    if (indexed && !GrowStorage(m_Indices, m_IndexCapacity, static_cast<UInt64>(maxIndices) * sizeof(UInt16)))
    {
        ErrorString("Out of memory for a dynamic vertex chunk of " + std::to_string(maxIndices) + " indices");
        return false;
    }

    // Set only once both blocks are secured, so a failed request leaves nothing lent.
    m_ChunkLent = true;
    m_ChunkChannelMask = channelMask;
    m_ChunkRenderMode = mode;
    m_ChunkStride = stride;
    m_ChunkVertexRoom = vertexRoom;
    m_ChunkIndexRoom = indexed ? maxIndices : 0;
    *outVertices = m_Vertices;
    if (indexed)
        *outIndices = m_Indices;
    return true;
}

void DynamicNullVBO::ReleaseChunk(UInt32 vertexCount, UInt32 indexCount)
{
    // Read before it is cleared: a release without a loan, such as a second one in a row, leaves
    // nothing to draw.
    const bool lent = m_ChunkLent;
    m_ChunkLent = false;
    m_ChunkVertexCount = 0;
    m_ChunkIndexCount = 0;
    if (!lent)
    {
        m_ChunkChannelMask = 0;
        return;
    }
    const bool indexed = m_ChunkRenderMode == kDrawIndexedTriangles;
    // The counts are compared with the room asked for, not with the capacity, which may be larger
    // from an earlier chunk.
    if (vertexCount > m_ChunkVertexRoom || (indexed && indexCount > m_ChunkIndexRoom))
    {
        ErrorString("A dynamic vertex chunk was released with " + std::to_string(vertexCount) + " vertices and " +
                    std::to_string(indexCount) + " indices, more than it had room for");
        m_ChunkChannelMask = 0;
        return;
    }
    m_ChunkVertexCount = static_cast<SInt32>(vertexCount);
    m_ChunkIndexCount = indexed ? static_cast<SInt32>(indexCount) : 0;
    if (vertexCount == 0 || (indexed && indexCount == 0))
    {
        m_ChunkChannelMask = 0;
        return;
    }
    // The starts lie within the first vertex, and the stride leads on from there. With channels 0
    // and 2 of 12 and 4 bytes, they are at bytes 0 and 12. The order must match the one callers
    // write in, which is ascending channel number.
    UInt8* start = m_Vertices;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        m_ChannelStart[c] = nullptr;
        if ((m_ChunkChannelMask & (1u << c)) == 0)
            continue;
        m_ChannelStart[c] = start;
        start += GetVertexChannelSize(c);
    }
}

void DynamicNullVBO::DrawChunk(const Lumacraft::ChannelAssigns& channels)
{
    if (m_ChunkChannelMask == 0)
        return;
    // The chunk's addresses are client memory: no buffer object may be bound under them.
    UnbindVertexBuffers();
    ClearVertexArrayMask();
    const UInt32 targets = channels.GetTargetMask();
    for (int target = 0; target < kBindTargetCount; target++)
    {
        if ((targets & (1u << target)) == 0)
            continue;
        const int source = channels.GetSourceForTarget(target);
        // A target whose channel the chunk lacks is skipped, so ApplyVertexArrays turns its array
        // off instead of leaving it on an old pointer.
        if (source < 0 || source >= kVertexChannelCount || (m_ChunkChannelMask & (1u << source)) == 0)
            continue;
        SetupVertexArray(source, target, m_ChannelStart[source], m_ChunkStride);
    }
    ApplyVertexArrays();
    m_Device.ApplyPendingModelView();

    const SInt32 vertices = m_ChunkVertexCount;
    SInt32 triangles = 0;
    switch (m_ChunkRenderMode)
    {
    case kDrawTriangleStrip:
        gGL.glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
        triangles = vertices > 2 ? vertices - 2 : 0;
        break;
    case kDrawQuads:
        gGL.glDrawArrays(GL_QUADS, 0, vertices);
        // Each quad counts as two triangles: 8 vertices make 2 quads and 4 triangles.
        triangles = vertices / 2;
        break;
    default:
        // With no buffer object bound, GL reads the last argument as a client address, so the
        // index block is passed directly.
        gGL.glDrawElements(GL_TRIANGLES, m_ChunkIndexCount, GL_UNSIGNED_SHORT, m_Indices);
        triangles = m_ChunkIndexCount / 3;
        break;
    }
    // Counted per call, so a chunk drawn in two passes adds its vertices and triangles twice.
    GfxDeviceStats& stats = m_Device.GetStats();
    stats.Add(GfxDeviceStats::kDrawCalls);
    stats.Add(GfxDeviceStats::kPrimitives, triangles);
    stats.Add(GfxDeviceStats::kVertices, vertices);
}
