#pragma once
// Vertex buffers: how mesh geometry reaches GL. A mesh describes its vertices as up to six
// channels plus a list of indices (VertexStreamSource); a buffer packs the channels into one
// interleaved array, keeps the indices and later draws a range of them with the channels the
// current pass asks for. A buffer can also lend its vertex array out for writing in place
// (CPU skinning does, every frame).
#include "Runtime/GfxDevice/ChannelAssigns.h"
#include "Runtime/Utilities/BasicTypes.h"

class GfxDevice;

enum class VertexChannel : int
{
    Vertex = 0,    // x, y, z floats
    Normal = 1,    // x, y, z floats
    Color = 2,     // r, g, b, a bytes in that memory order
    TexCoord0 = 3, // u, v floats
    TexCoord1 = 4, // u, v floats
    Tangent = 5,   // x, y, z, w floats
};
const int kVertexChannelCount = 6;
const UInt32 kAllVertexChannelsMask = (1u << kVertexChannelCount) - 1u;

constexpr UInt32 VertexChannelBit(VertexChannel channel)
{
    return 1u << static_cast<int>(channel);
}

// Bytes of one element of a channel: 12, 12, 4, 8, 8, 16 (0 outside 0..5).
int GetVertexChannelSize(int channel);

// What a mesh hands to a buffer, and what a buffer hands out when it lends its vertex array.
struct VertexStreamSource
{
    void* channelData[kVertexChannelCount] = {};    // first element of each channel; null = absent
    UInt16 channelStride[kVertexChannelCount] = {}; // bytes between elements; 0 = the element size
    void* indexData = nullptr;
    SInt32 indexSize = 2; // bytes per index: 2, or 4 for a mesh with 32-bit indices
    SInt32 vertexCount = 0;
    SInt32 indexCount = 0;

    UInt32 GetChannelMask() const;
};

// Sum over the present channels of element size x vertex count, in 64 bits: a damaged mesh's
// vertex count must not wrap the size a buffer is allocated with. -1 for a negative count.
SInt64 GetVertexDataSize(const VertexStreamSource& source);

// Writes the present channels of the record interleaved (channel order, no gaps) into
// `destination`, and returns the interleaved vertex size. The common layouts have copy loops of
// their own; any other set of channels is copied by a general loop. 0 (nothing written) only
// when no channel is present or the vertex count is negative.
int InterleaveVertexChannels(const VertexStreamSource& source, void* destination);

// Binds buffer object 0 to the array and element-array targets where the driver has buffer
// objects, and forgets the cached bindings. Run before drawing from client memory and
// whenever the context's bindings are no longer known.
void UnbindVertexBuffers();

// Binds a buffer to GL_ARRAY_BUFFER_ARB or GL_ELEMENT_ARRAY_BUFFER_ARB unless the cache says it
// already is. Every bind of the vertex buffers goes through here.
void BindVertexBufferCached(unsigned int target, unsigned int buffer);

class VBO
{
public:
    virtual ~VBO();

    // Takes the channels present in the record and stores them interleaved.
    virtual void UpdateVertexData(const VertexStreamSource& source) = 0;
    // Takes the record's indices (their size, and its vertex count to check them against).
    virtual void UpdateIndexData(const VertexStreamSource& source) = 0;
    // Draws `indexCount` indices starting `firstIndexByte` bytes into the index data.
    // triangleCount and vertexCount only feed the statistics; missingChannels holds the
    // channels the pass wants that the mesh lacks.
    virtual void DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                         bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels) = 0;
    // Lends the vertex array for writing: every vertex must be written before it is returned.
    virtual bool MapVertexStream(VertexStreamSource& out) = 0;
    virtual void UnmapVertexStream() = 0;
    // Whether the stored vertex data is gone and must be uploaded again.
    virtual bool IsVertexBufferLost() const { return false; }

    bool IsStreamMapped() const { return m_StreamMapped; }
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
    void DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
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
