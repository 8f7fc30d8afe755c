#pragma once
// Vertex buffers. A mesh keeps one VBO with its vertices and indices; per-frame geometry
// (particles, lines, text, GUI) writes chunks into the device's one DynamicVBO. The client-
// memory kinds here draw straight from memory through GL's client arrays.
#include <vector>

#include "Runtime/GfxDevice/VertexArrays.h"

class GfxDevice;

// The indices of a mesh: 16-bit, owned by the caller.
struct IndexDescription
{
    const UInt16* indices = nullptr;
    int count = 0;
};

// Flags of VBO::DrawVBO: bit 2 stands for a missing colour channel, drawn in white.
enum VBODrawFlags
{
    kVBODrawMissingColor = 4,
};

class VBO
{
public:
    virtual ~VBO() = default;
    virtual void UpdateVertexData(const VertexDescription& description) = 0;
    virtual void UpdateIndexData(const IndexDescription& description) = 0;
    // Draws indexCount indices from the byte offset; false when there is nothing to draw.
    virtual bool DrawVBO(const ChannelAssigns& channels, int firstIndexByte, int indexCount, bool triangleStrip,
                         int primitiveCount, int vertexCount, UInt32 flags) = 0;
    virtual bool MapVertexStream(VertexDescription& out) = 0;
    virtual void UnmapVertexStream() = 0;
    virtual int GetAllocatedBytes() const = 0;

    bool m_Mapped = false;
    // The caller's arrays change while this buffer is drawn (skinning): draw from a copy.
    bool m_KeepOwnCopy = false;
    SInt32 m_UsageHint = 0;
};

// Chunk primitive types.
enum DynamicVBOPrimitive
{
    kDynamicIndexedTriangles = 0,
    kDynamicTriangleStrip = 1,
    kDynamicQuads = 2,
};

class DynamicVBO
{
public:
    virtual ~DynamicVBO() = default;
    // Space for a chunk of at most maxVertices vertices of the channels in channelMask (and
    // maxIndices 16-bit indices for indexed triangles). The chunk is written, released, then
    // drawn until the next GetChunk.
    virtual bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int primitive, void** vertices,
                          UInt16** indices) = 0;
    virtual void ReleaseChunk(int vertexCount, int indexCount) = 0;
    virtual void DrawChunk(const ChannelAssigns& channels) = 0;

    UInt32 GetChunkChannelMask() const { return m_ChannelMask; }
    bool IsLocked() const { return m_Locked; }

protected:
    UInt32 m_ChannelMask = 0;
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    int m_Primitive = kDynamicIndexedTriangles;
    bool m_Locked = false;
};

class NullVBO : public VBO
{
public:
    // Draws through the device (buffer-object unbinding, program slots, statistics).
    explicit NullVBO(GfxDevice& device) : m_Device(device) {}
    void UpdateVertexData(const VertexDescription& description) override;
    void UpdateIndexData(const IndexDescription& description) override;
    bool DrawVBO(const ChannelAssigns& channels, int firstIndexByte, int indexCount, bool triangleStrip,
                 int primitiveCount, int vertexCount, UInt32 flags) override;
    bool MapVertexStream(VertexDescription& out) override;
    void UnmapVertexStream() override;
    int GetAllocatedBytes() const override { return 0; }

    const VertexDescription& GetVertexDescription() const { return m_Vertices; }

private:
    GfxDevice& m_Device;
    VertexDescription m_Vertices;
    const UInt16* m_Indices = nullptr;
    int m_IndexCount = 0;
    std::vector<UInt8> m_OwnCopy;
};

class DynamicNullVBO : public DynamicVBO
{
public:
    explicit DynamicNullVBO(GfxDevice& device) : m_Device(device) {}
    bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int primitive, void** vertices,
                  UInt16** indices) override;
    void ReleaseChunk(int vertexCount, int indexCount) override;
    void DrawChunk(const ChannelAssigns& channels) override;

    size_t GetVertexCapacity() const { return m_VertexBuffer.size(); }
    int GetStride() const { return m_Stride; }

private:
    GfxDevice& m_Device;
    const UInt8* m_ChannelPointers[kVertexChannelCount] = {};
    int m_Stride = 0;
    std::vector<UInt8> m_VertexBuffer;
    std::vector<UInt16> m_IndexBuffer;
};
