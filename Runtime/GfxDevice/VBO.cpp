#include "Runtime/GfxDevice/VBO.h"

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

// ---- NullVBO ----

void NullVBO::UpdateVertexData(const VertexDescription& description)
{
    if (!m_KeepOwnCopy)
    {
        // The caller's arrays are drawn as they are and must outlive every draw.
        m_Vertices = description;
        return;
    }
    int stride = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (description.channels[c].data != nullptr)
            stride += GetVertexChannelSize(c);
    const int count = description.vertexCount > 0 ? description.vertexCount : 0;
    const size_t size = (size_t)stride * (size_t)count;
    if (size != m_OwnCopy.size())
        m_OwnCopy.assign(size, 0);
    m_Vertices = description;
    if (size != 0)
        stride = InterleaveVertexChannels(description, m_OwnCopy.data());
    int offset = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        VertexChannelData& channel = m_Vertices.channels[c];
        if (description.channels[c].data == nullptr || size == 0)
        {
            channel.data = nullptr;
            channel.stride = 0;
            continue;
        }
        channel.data = m_OwnCopy.data() + offset;
        channel.stride = static_cast<UInt16>(stride);
        offset += GetVertexChannelSize(c);
    }
}

void NullVBO::UpdateIndexData(const IndexDescription& description)
{
    m_Indices = description.indices;
    m_IndexCount = description.count;
}

bool NullVBO::DrawVBO(const ChannelAssigns& channels, int firstIndexByte, int indexCount, bool triangleStrip,
                      int primitiveCount, int vertexCount, UInt32 flags)
{
    if (m_Indices == nullptr)
        return false;
    if (flags & kVBODrawMissingColor)
        gGL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    m_Device.UnbindVertexBuffers();
    ClearVertexArrayMask();
    for (int target = 0; target < kBindTargetCount; target++)
    {
        if (((channels.targetMask >> target) & 1u) == 0)
            continue;
        const int source = channels.sourceForTarget[target];
        if (source < 0 || source >= kVertexChannelCount)
            continue;
        const VertexChannelData& channel = m_Vertices.channels[source];
        SetupVertexArray(source, target, channel.data, channel.stride);
    }
    ApplyVertexArrays();
    const bool lock = GetGraphicsCaps().hasCompiledVertexArrays && !m_Device.IsProgramSlotBound(kProgramSlotVertex);
    if (lock)
        gGL.glLockArraysEXT(0, m_Vertices.vertexCount);
    gGL.glDrawElements(triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const UInt8*>(m_Indices) + firstIndexByte);
    if (lock)
        gGL.glUnlockArraysEXT();
    GfxDeviceStats& stats = m_Device.GetStats();
    stats.Add(GfxDeviceStats::kDrawCalls);
    stats.Add(GfxDeviceStats::kPrimitives, primitiveCount);
    stats.Add(GfxDeviceStats::kVertices, vertexCount);
    return true;
}

bool NullVBO::MapVertexStream(VertexDescription& out)
{
    m_Mapped = true;
    out = m_Vertices;
    return true;
}

void NullVBO::UnmapVertexStream()
{
    m_Mapped = false;
}

// ---- DynamicNullVBO ----

bool DynamicNullVBO::GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int primitive, void** vertices,
                              UInt16** indices)
{
    m_Locked = true;
    m_ChannelMask = channelMask;
    m_Primitive = primitive;
    m_Stride = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (channelMask & (1u << c))
            m_Stride += GetVertexChannelSize(c);
    const size_t vertexCount = maxVertices > 0 ? (size_t)maxVertices : 8u;
    const size_t vertexBytes = vertexCount * (size_t)m_Stride;
    if (m_VertexBuffer.size() < vertexBytes)
        m_VertexBuffer.resize(vertexBytes);
    *vertices = m_VertexBuffer.data();
    if (maxIndices <= 0 || primitive != kDynamicIndexedTriangles)
        return true;
    if (m_IndexBuffer.size() < (size_t)maxIndices)
        m_IndexBuffer.resize((size_t)maxIndices);
    *indices = m_IndexBuffer.data();
    return true;
}

void DynamicNullVBO::ReleaseChunk(int vertexCount, int indexCount)
{
    m_Locked = false;
    m_VertexCount = vertexCount;
    m_IndexCount = indexCount;
    if (vertexCount <= 0 || (m_Primitive == kDynamicIndexedTriangles && indexCount <= 0))
    {
        m_ChannelMask = 0;
        return;
    }
    int offset = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        m_ChannelPointers[c] = nullptr;
        if ((m_ChannelMask & (1u << c)) == 0)
            continue;
        m_ChannelPointers[c] = m_VertexBuffer.data() + offset;
        offset += GetVertexChannelSize(c);
    }
}

void DynamicNullVBO::DrawChunk(const ChannelAssigns& channels)
{
    if (m_ChannelMask == 0)
        return;
    m_Device.UnbindVertexBuffers();
    ClearVertexArrayMask();
    for (int target = 0; target < kBindTargetCount; target++)
    {
        if (((channels.targetMask >> target) & 1u) == 0)
            continue;
        const int source = channels.sourceForTarget[target];
        if (source < 0 || source >= kVertexChannelCount || (m_ChannelMask & (1u << source)) == 0)
            continue;
        SetupVertexArray(source, target, m_ChannelPointers[source], m_Stride);
    }
    ApplyVertexArrays();
    int primitives;
    switch (m_Primitive)
    {
        case kDynamicTriangleStrip:
            gGL.glDrawArrays(GL_TRIANGLE_STRIP, 0, m_VertexCount);
            primitives = m_VertexCount - 2;
            break;
        case kDynamicQuads:
            gGL.glDrawArrays(GL_QUADS, 0, m_VertexCount);
            primitives = m_VertexCount / 2;
            break;
        default:
            gGL.glDrawElements(GL_TRIANGLES, m_IndexCount, GL_UNSIGNED_SHORT, m_IndexBuffer.data());
            primitives = m_IndexCount / 3;
            break;
    }
    GfxDeviceStats& stats = m_Device.GetStats();
    stats.Add(GfxDeviceStats::kDrawCalls);
    stats.Add(GfxDeviceStats::kPrimitives, primitives);
    stats.Add(GfxDeviceStats::kVertices, m_VertexCount);
}
