#pragma once
// The one vertex buffer of geometry rebuilt on the CPU for every draw (GUI text and textures,
// sky-box faces, flares, halos, lines, trails, particles). A user borrows a chunk, writes
// interleaved vertices (and 16-bit indices for triangle lists) straight into it, releases it
// with the counts it wrote and draws it once per pass. One chunk is out at a time.
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Utilities/BasicTypes.h"

class GfxDevice;

class DynamicVBO
{
public:
    enum RenderMode
    {
        kDrawIndexedTriangles = 0, // triangle list over 16-bit indices
        kDrawTriangleStrip = 1,    // the vertices in order, no indices
        kDrawQuads = 2,            // every 4 vertices one quad, no indices
    };
    // 16-bit indices reach this many vertices; no chunk is larger.
    static const UInt32 kMaxChunkVertices = 65536;

    virtual ~DynamicVBO();

    // Lends room for maxVertices vertices of the channels in channelMask (interleaved in channel
    // order), and for triangle lists maxIndices indices. False, with the out pointers untouched
    // and nothing to draw, when the request cannot be met; the caller then draws nothing.
    virtual bool GetChunk(UInt32 channelMask, UInt32 maxVertices, UInt32 maxIndices, RenderMode mode,
                          void** outVertices, UInt16** outIndices) = 0;
    // Ends the loan with the counts actually written.
    virtual void ReleaseChunk(UInt32 vertexCount, UInt32 indexCount) = 0;
    // Draws the released chunk with the channels the pass binds; any number of times until the
    // next GetChunk.
    virtual void DrawChunk(const Lumacraft::ChannelAssigns& channels) = 0;

    UInt32 GetChunkChannelMask() const { return m_ChunkChannelMask; }
    SInt32 GetChunkStride() const { return m_ChunkStride; }
    bool IsChunkLent() const { return m_ChunkLent; }

protected:
    UInt32 m_ChunkChannelMask = 0; // 0 when the released chunk has nothing to draw
    SInt32 m_ChunkStride = 0;
    SInt32 m_ChunkVertexCount = 0;
    SInt32 m_ChunkIndexCount = 0;
    SInt32 m_ChunkRenderMode = 0;
    bool m_ChunkLent = false;
};

// The device's dynamic buffer, in client memory. Its storage only grows, to the largest chunk
// ever asked for, so steady frames allocate nothing.
class DynamicNullVBO : public DynamicVBO
{
public:
    explicit DynamicNullVBO(GfxDevice& device) : m_Device(device) {}
    ~DynamicNullVBO() override;
    DynamicNullVBO(const DynamicNullVBO&) = delete;
    DynamicNullVBO& operator=(const DynamicNullVBO&) = delete;

    bool GetChunk(UInt32 channelMask, UInt32 maxVertices, UInt32 maxIndices, RenderMode mode, void** outVertices,
                  UInt16** outIndices) override;
    void ReleaseChunk(UInt32 vertexCount, UInt32 indexCount) override;
    void DrawChunk(const Lumacraft::ChannelAssigns& channels) override;

    size_t GetVertexCapacity() const { return m_VertexCapacity; }
    size_t GetIndexCapacity() const { return m_IndexCapacity; }

private:
    GfxDevice& m_Device;
    UInt8* m_ChannelStart[6] = {};
    // What the lent chunk may hold: a release claiming more is refused.
    UInt32 m_ChunkVertexRoom = 0;
    UInt32 m_ChunkIndexRoom = 0;
    UInt8* m_Vertices = nullptr;
    size_t m_VertexCapacity = 0; // bytes
    UInt16* m_Indices = nullptr;
    size_t m_IndexCapacity = 0; // bytes
};
