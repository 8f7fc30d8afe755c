#pragma once
// Vertex buffers: how mesh geometry reaches GL. A mesh describes its vertices as up to six
// channels plus a list of indices (VertexStreamSource); a buffer keeps them and later draws a
// range of the indices with the channels the current pass asks for. A buffer can also lend its
// vertex array out for writing in place (CPU skinning does, every frame). The device makes an
// ARBVBO where the driver has buffer objects and a NullVBO, which draws straight from client
// memory, where it has not. Per-frame geometry goes through the device's DynamicVBO instead.
#include <vector>

#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Utilities/BasicTypes.h"

class GfxDevice;

// Binds buffer object 0 to the array and element-array targets where the driver has buffer
// objects, and forgets the cached bindings. Run before drawing from client memory and
// whenever the context's bindings are no longer known.
void UnbindVertexBuffers();

// Binds a buffer to GL_ARRAY_BUFFER_ARB or GL_ELEMENT_ARRAY_BUFFER_ARB unless the cache says it
// already is. Every bind of the vertex buffers goes through here.
void BindVertexBufferCached(unsigned int target, unsigned int buffer);
// The array buffer last bound through the two above (0: none, client memory).
unsigned int GetBoundArrayBuffer();

class VBO
{
public:
    virtual ~VBO();

    // Takes the channels present in the record.
    virtual void UpdateVertexData(const VertexStreamSource& source) = 0;
    // Takes the record's indices (their size, and its vertex count to check them against).
    virtual void UpdateIndexData(const VertexStreamSource& source) = 0;
    // Draws `indexCount` indices starting `firstIndexByte` bytes into the index data; false when
    // nothing was drawn. triangleCount and vertexCount only feed the statistics;
    // missingChannels holds the channels the pass wants that the mesh lacks (a missing colour
    // draws in white).
    virtual bool DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                         bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels) = 0;
    // Lends the vertex array for writing: every vertex must be written before it is returned.
    virtual bool MapVertexStream(VertexStreamSource& out) = 0;
    virtual void UnmapVertexStream() = 0;
    // Whether the stored vertex data is gone and must be uploaded again.
    virtual bool IsVertexBufferLost() const { return false; }

    bool IsStreamMapped() const { return m_StreamMapped; }
    // The caller's arrays change while this buffer is drawn (skinning).
    void SetKeepCopy(bool keep) { m_KeepCopy = keep; }
    bool GetKeepCopy() const { return m_KeepCopy; }
    // 0 not stated, 1 the contents change often, anything else set once.
    void SetUsageHint(SInt32 hint) { m_UsageHint = hint; }
    SInt32 GetUsageHint() const { return m_UsageHint; }

protected:
    bool m_StreamMapped = false;
    bool m_KeepCopy = false;
    SInt32 m_UsageHint = 0;
};

// The largest index of a list of 2- or 4-byte indices, -1 for an empty list.
SInt64 GetLargestIndex(const void* indices, SInt32 count, SInt32 indexSize);

// A vertex buffer in client memory: it draws the caller's arrays where they are, or with the
// keep-copy flag an interleaved copy of its own.
class NullVBO : public VBO
{
public:
    // Draws through the device (buffer-object unbinding, program slots, statistics).
    explicit NullVBO(GfxDevice& device) : m_Device(device) {}

    void UpdateVertexData(const VertexStreamSource& source) override;
    void UpdateIndexData(const VertexStreamSource& source) override;
    bool DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                 bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels) override;
    bool MapVertexStream(VertexStreamSource& out) override;
    void UnmapVertexStream() override;

    // The channels drawn: the caller's or those of the own copy.
    const VertexStreamSource& GetVertices() const { return m_Vertices; }

private:
    GfxDevice& m_Device;
    VertexStreamSource m_Vertices;
    const void* m_Indices = nullptr;
    SInt32 m_IndexSize = 2;
    SInt32 m_IndexCount = 0;
    // The largest index plus one: a draw is refused when the vertices given since do not reach it.
    SInt64 m_IndexedVertexCount = 0;
    std::vector<UInt8> m_OwnCopy;
};

// A vertex buffer in GL buffer objects. The vertex buffer starts its vertices at byte 32 and the
// index buffer its indices at byte 8, so that an offset of 0 can mean "absent".
class ARBVBO : public VBO
{
public:
    explicit ARBVBO(GfxDevice& device) : m_Device(device) {}
    ~ARBVBO() override;
    ARBVBO(const ARBVBO&) = delete;
    ARBVBO& operator=(const ARBVBO&) = delete;

    void UpdateVertexData(const VertexStreamSource& source) override;
    void UpdateIndexData(const VertexStreamSource& source) override;
    bool DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                 bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels) override;
    bool MapVertexStream(VertexStreamSource& out) override;
    void UnmapVertexStream() override;
    // True after the driver failed to map or keep the vertex storage: until the owner uploads
    // again the buffer draws nothing.
    bool IsVertexBufferLost() const override { return m_VertexDataLost; }

    SInt32 GetVertexCount() const { return m_VertexCount; }
    SInt32 GetChannelOffset(int channel) const { return m_ChannelOffsets[channel]; }
    SInt32 GetChannelStride(int channel) const { return m_ChannelStrides[channel]; }
    SInt32 GetIndexOffset() const { return m_IndexOffset; }
    SInt32 GetIndexSize() const { return m_IndexSize; }
    unsigned int GetVertexBufferName() const { return m_VertexBuffer; }
    unsigned int GetIndexBufferName() const { return m_IndexBuffer; }
    SInt32 GetVertexBufferSize() const { return m_VertexBufferSize; }
    SInt32 GetIndexBufferSize() const { return m_IndexBufferSize; }

private:
    // No vertex layout: draws nothing until the next successful upload.
    void ForgetVertexLayout();

    GfxDevice& m_Device;
    SInt32 m_VertexCount = 0;
    SInt32 m_ChannelOffsets[kVertexChannelCount] = {};
    SInt16 m_ChannelStrides[kVertexChannelCount] = {};
    SInt32 m_IndexOffset = 0;
    unsigned int m_VertexBuffer = 0;
    unsigned int m_IndexBuffer = 0;
    SInt32 m_VertexBufferSize = 0;
    SInt32 m_IndexBufferSize = 0;
    // Bytes per stored index (2 or 4) and the largest stored index plus one: a draw is refused
    // when the vertices uploaded since do not reach it.
    SInt32 m_IndexSize = 2;
    SInt64 m_IndexedVertexCount = 0;
    bool m_VertexDataLost = false;
};
