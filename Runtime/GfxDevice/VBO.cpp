#include "Runtime/GfxDevice/VBO.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/ChannelBinding.h"
#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kChannelSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
// Where the data starts in each buffer: below it nothing is written, so offset 0 means absent.
const int kVertexDataStart = 32;
const int kIndexDataStart = 8;

GLuint gBoundArrayBuffer = 0;
GLuint gBoundElementBuffer = 0;

struct ChannelRead
{
    const UInt8* data;
    size_t stride;
    int size;
};

// One loop per common layout: the element sizes are constants, so each vertex is a handful of
// fixed-size moves with no per-channel decisions.
template <int... Sizes> void InterleaveFixed(const ChannelRead* channels, UInt8* destination, size_t count)
{
    constexpr size_t stride = (static_cast<size_t>(Sizes) + ...);
    for (size_t i = 0; i < count; i++)
    {
        UInt8* out = destination + i * stride;
        const ChannelRead* channel = channels;
        ((memcpy(out, channel->data + i * channel->stride, Sizes), out += Sizes, channel++), ...);
    }
}

// One channel into its column of the interleaved array, vertices [first, end).
template <int Size>
void InterleaveColumn(const ChannelRead& channel, UInt8* destination, size_t stride, size_t first, size_t end)
{
    for (size_t i = first; i < end; i++)
        memcpy(destination + i * stride, channel.data + i * channel.stride, Size);
}

// Any other set: channel by channel, each with a fixed-size copy, over blocks of vertices small
// enough that a block's destination stays in the cache while every channel visits it.
void InterleaveGeneral(const ChannelRead* channels, int channelCount, UInt8* destination, size_t count)
{
    const size_t kBlock = 256;
    size_t stride = 0;
    for (int c = 0; c < channelCount; c++)
        stride += static_cast<size_t>(channels[c].size);
    for (size_t first = 0; first < count; first += kBlock)
    {
        const size_t end = count - first < kBlock ? count : first + kBlock;
        UInt8* column = destination;
        for (int c = 0; c < channelCount; c++)
        {
            switch (channels[c].size)
            {
            case 4:
                InterleaveColumn<4>(channels[c], column, stride, first, end);
                break;
            case 8:
                InterleaveColumn<8>(channels[c], column, stride, first, end);
                break;
            case 12:
                InterleaveColumn<12>(channels[c], column, stride, first, end);
                break;
            default:
                InterleaveColumn<16>(channels[c], column, stride, first, end);
                break;
            }
            column += channels[c].size;
        }
    }
}

// A layout's key: the element sizes in quarters, three bits each, and their number.
template <int... Sizes> constexpr UInt32 LayoutKey()
{
    UInt32 key = 0;
    int shift = 0;
    ((key |= static_cast<UInt32>(Sizes / 4) << shift, shift += 3), ...);
    return key | static_cast<UInt32>(sizeof...(Sizes)) << 24;
}

GLenum BufferUsage(bool dynamic)
{
    return dynamic ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
}

void AddStat(GfxDevice& device, GfxDeviceStats::Counter counter, SInt64 amount)
{
    device.GetStats().Add(counter, static_cast<SInt32>(amount > INT_MAX ? INT_MAX : amount));
}

// The largest index of the list, -1 for an empty list.
SInt64 LargestIndex(const void* indices, SInt32 count, SInt32 indexSize)
{
    SInt64 largest = -1;
    if (indexSize == 4)
    {
        const UInt32* data = static_cast<const UInt32*>(indices);
        for (SInt32 i = 0; i < count; i++)
            largest = data[i] > largest ? data[i] : largest;
    }
    else
    {
        const UInt16* data = static_cast<const UInt16*>(indices);
        for (SInt32 i = 0; i < count; i++)
            largest = data[i] > largest ? data[i] : largest;
    }
    return largest;
}
} // namespace

int GetVertexChannelSize(int channel)
{
    return channel >= 0 && channel < kVertexChannelCount ? kChannelSizes[channel] : 0;
}

UInt32 VertexStreamSource::GetChannelMask() const
{
    UInt32 mask = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (channelData[c] != nullptr)
            mask |= 1u << c;
    return mask;
}

SInt64 GetVertexDataSize(const VertexStreamSource& source)
{
    if (source.vertexCount < 0)
        return -1;
    SInt64 vertexSize = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
        if (source.channelData[c] != nullptr)
            vertexSize += kChannelSizes[c];
    return vertexSize * source.vertexCount;
}

int InterleaveVertexChannels(const VertexStreamSource& source, void* destination)
{
    if (source.vertexCount < 0)
        return 0;
    ChannelRead channels[kVertexChannelCount];
    int channelCount = 0;
    int vertexSize = 0;
    UInt32 key = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        if (source.channelData[c] == nullptr)
            continue;
        const int size = kChannelSizes[c];
        const size_t stride = source.channelStride[c] != 0 ? source.channelStride[c] : static_cast<size_t>(size);
        channels[channelCount] = {static_cast<const UInt8*>(source.channelData[c]), stride, size};
        key |= static_cast<UInt32>(size / 4) << (3 * channelCount);
        channelCount++;
        vertexSize += size;
    }
    if (channelCount == 0)
        return 0;
    key |= static_cast<UInt32>(channelCount) << 24;

    UInt8* out = static_cast<UInt8*>(destination);
    const size_t count = static_cast<size_t>(source.vertexCount);
#define ZORVA_LAYOUT(...)                                                                                              \
    case LayoutKey<__VA_ARGS__>():                                                                                     \
        InterleaveFixed<__VA_ARGS__>(channels, out, count);                                                            \
        break;
    switch (key)
    {
        ZORVA_LAYOUT(12)
        ZORVA_LAYOUT(12, 16)
        ZORVA_LAYOUT(12, 12)
        ZORVA_LAYOUT(12, 8)
        ZORVA_LAYOUT(12, 4)
        ZORVA_LAYOUT(12, 12, 16)
        ZORVA_LAYOUT(12, 12, 8)
        ZORVA_LAYOUT(12, 12, 4)
        ZORVA_LAYOUT(12, 8, 16)
        ZORVA_LAYOUT(12, 8, 8)
        ZORVA_LAYOUT(12, 4, 16)
        ZORVA_LAYOUT(12, 4, 8)
        ZORVA_LAYOUT(12, 12, 8, 16)
        ZORVA_LAYOUT(12, 12, 8, 8)
        ZORVA_LAYOUT(12, 12, 4, 8)
        ZORVA_LAYOUT(12, 4, 8, 16)
        ZORVA_LAYOUT(12, 4, 8, 8)
        ZORVA_LAYOUT(12, 12, 8, 8, 16)
        ZORVA_LAYOUT(12, 12, 4, 8, 16)
        ZORVA_LAYOUT(12, 12, 4, 8, 8)
        ZORVA_LAYOUT(12, 12, 4, 8, 8, 16)
    // Rarer sets (a colour with a tangent but no texture coordinate, no position, ...) still
    // get every vertex written.
    default:
        InterleaveGeneral(channels, channelCount, out, count);
        break;
    }
#undef ZORVA_LAYOUT
    return vertexSize;
}

void BindVertexBufferCached(unsigned int target, unsigned int buffer)
{
    GLuint& cached = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? gBoundElementBuffer : gBoundArrayBuffer;
    if (cached == buffer)
        return;
    gGL.glBindBufferARB(target, buffer);
    cached = buffer;
}

void UnbindVertexBuffers()
{
    if (GetGraphicsCaps().hasVBO)
    {
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    gBoundArrayBuffer = 0;
    gBoundElementBuffer = 0;
}

VBO::~VBO() = default;

// ---- Buffer objects ----

ARBVBO::~ARBVBO()
{
    if (m_VertexBuffer != 0)
    {
        if (gBoundArrayBuffer == m_VertexBuffer)
            gBoundArrayBuffer = 0;
        gGL.glDeleteBuffersARB(1, &m_VertexBuffer);
    }
    if (m_IndexBuffer != 0)
    {
        if (gBoundElementBuffer == m_IndexBuffer)
            gBoundElementBuffer = 0;
        gGL.glDeleteBuffersARB(1, &m_IndexBuffer);
    }
}

void ARBVBO::ForgetVertexLayout()
{
    m_VertexCount = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        m_ChannelOffsets[c] = 0;
        m_ChannelStrides[c] = 0;
    }
}

void ARBVBO::UpdateVertexData(const VertexStreamSource& source)
{
    const SInt64 dataSize = GetVertexDataSize(source);
    if (dataSize < 0 || dataSize > INT_MAX - kVertexDataStart)
    {
        ErrorString("A mesh of " + std::to_string(source.vertexCount) + " vertices does not fit a vertex buffer");
        ForgetVertexLayout();
        return;
    }
    const bool dynamic = m_UsageHint == 1 || (m_UsageHint == 0 && m_VertexBuffer != 0);
    if (m_VertexBuffer == 0)
        gGL.glGenBuffersARB(1, &m_VertexBuffer);
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);

    const SInt32 size = static_cast<SInt32>(kVertexDataStart + dataSize);
    gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, size, nullptr, BufferUsage(dynamic));
    m_Device.GetStats().Add(GfxDeviceStats::kVertexBufferUploads);
    AddStat(m_Device, GfxDeviceStats::kVertexBufferUploadBytes, size);
    m_VertexBufferSize = size;

    // The new storage holds nothing yet: whatever goes wrong from here, the old layout must not
    // be drawn over it.
    ForgetVertexLayout();
    UInt8* mapped = static_cast<UInt8*>(gGL.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
    {
        m_VertexDataLost = true;
        return;
    }
    const int stride = InterleaveVertexChannels(source, mapped + kVertexDataStart);
    const bool written = gGL.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) != GL_FALSE;
    if (!written)
    {
        m_VertexDataLost = true;
        return;
    }
    m_VertexDataLost = false;
    if (stride == 0)
        return;
    m_VertexCount = source.vertexCount;
    int offset = kVertexDataStart;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        if (source.channelData[c] == nullptr)
            continue;
        m_ChannelOffsets[c] = offset;
        m_ChannelStrides[c] = static_cast<SInt16>(stride);
        offset += kChannelSizes[c];
    }
}

void ARBVBO::UpdateIndexData(const VertexStreamSource& source)
{
    const bool hasIndices = source.indexData != nullptr;
    SInt64 indexBytes = 0;
    SInt64 indexedVertices = 0;
    if (hasIndices)
    {
        if ((source.indexSize != 2 && source.indexSize != 4) || source.indexCount < 0)
        {
            ErrorString("Index data of " + std::to_string(source.indexCount) + " indices of " +
                        std::to_string(source.indexSize) + " bytes cannot be uploaded");
            m_IndexOffset = 0;
            return;
        }
        indexBytes = static_cast<SInt64>(source.indexCount) * source.indexSize;
        if (indexBytes > INT_MAX - kIndexDataStart)
        {
            ErrorString("A mesh of " + std::to_string(source.indexCount) + " indices does not fit an index buffer");
            m_IndexOffset = 0;
            return;
        }
        indexedVertices = LargestIndex(source.indexData, source.indexCount, source.indexSize) + 1;
        if (indexedVertices > source.vertexCount)
        {
            ErrorString("Mesh index " + std::to_string(indexedVertices - 1) + " is out of range of its " +
                        std::to_string(source.vertexCount) + " vertices");
            m_IndexOffset = 0;
            return;
        }
    }

    const bool dynamic = m_IndexBuffer != 0;
    if (m_IndexBuffer == 0)
        gGL.glGenBuffersARB(1, &m_IndexBuffer);
    BindVertexBufferCached(GL_ELEMENT_ARRAY_BUFFER_ARB, m_IndexBuffer);
    const SInt32 size = static_cast<SInt32>(kIndexDataStart + indexBytes);
    gGL.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, size, nullptr, BufferUsage(dynamic));
    m_Device.GetStats().Add(GfxDeviceStats::kIndexBufferUploads);
    AddStat(m_Device, GfxDeviceStats::kIndexBufferUploadBytes, size);
    m_IndexBufferSize = size;
    m_IndexOffset = 0;
    if (!hasIndices)
        return;

    UInt8* mapped = static_cast<UInt8*>(gGL.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
        return;
    memcpy(mapped + kIndexDataStart, source.indexData, static_cast<size_t>(indexBytes));
    if (gGL.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB) == GL_FALSE)
        return;
    m_IndexOffset = kIndexDataStart;
    m_IndexSize = source.indexSize;
    m_IndexedVertexCount = indexedVertices;
}

void ARBVBO::DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                     bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels)
{
    if (m_IndexOffset == 0 || m_VertexCount <= 0)
        return;
    const UInt64 end = static_cast<UInt64>(firstIndexByte) + static_cast<UInt64>(indexCount) * m_IndexSize;
    if (firstIndexByte % static_cast<UInt32>(m_IndexSize) != 0 ||
        end > static_cast<UInt64>(m_IndexBufferSize - kIndexDataStart))
    {
        ErrorString("Drawing indices " + std::to_string(firstIndexByte) + " to " + std::to_string(end) +
                    " (bytes) outside the index buffer's " + std::to_string(m_IndexBufferSize - kIndexDataStart));
        return;
    }
    if (m_IndexedVertexCount > m_VertexCount)
    {
        ErrorString("The mesh's indices reach vertex " + std::to_string(m_IndexedVertexCount - 1) + " of only " +
                    std::to_string(m_VertexCount) + " uploaded");
        return;
    }

    // The pass reads vertex colours the mesh does not have: they read as white.
    if ((missingChannels & VertexChannelBit(VertexChannel::Color)) != 0)
        gGL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
    ClearVertexArrayMask();
    const UInt32 targets = channels.GetTargetMask();
    for (int target = 0; target < kVertexInputTargetCount; target++)
    {
        if ((targets & (1u << target)) == 0)
            continue;
        const int source = channels.GetSourceForTarget(target);
        if (source < 0 || source >= kVertexChannelCount || m_ChannelOffsets[source] == 0)
            continue;
        SetupVertexArray(source, target,
                         reinterpret_cast<const void*>(static_cast<uintptr_t>(m_ChannelOffsets[source])),
                         m_ChannelStrides[source]);
    }
    ApplyVertexArrays();

    BindVertexBufferCached(GL_ELEMENT_ARRAY_BUFFER_ARB, m_IndexBuffer);
    const uintptr_t first = static_cast<uintptr_t>(m_IndexOffset) + firstIndexByte;
    gGL.glDrawElements(triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, static_cast<GLsizei>(indexCount),
                       m_IndexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(first));

    GfxDeviceStats& stats = m_Device.GetStats();
    stats.Add(GfxDeviceStats::kDrawCalls);
    AddStat(m_Device, GfxDeviceStats::kPrimitives, triangleCount);
    AddStat(m_Device, GfxDeviceStats::kVertices, vertexCount);
}

bool ARBVBO::MapVertexStream(VertexStreamSource& out)
{
    if (m_VertexBuffer == 0 || m_VertexCount <= 0)
        return false;
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
    // Fresh storage: the borrower writes every vertex, so the driver need not keep the old ones.
    gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, m_VertexBufferSize, nullptr, GL_DYNAMIC_DRAW_ARB);
    UInt8* mapped = static_cast<UInt8*>(gGL.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
    {
        // The old vertices went with the old storage.
        ForgetVertexLayout();
        m_VertexDataLost = true;
        return false;
    }
    m_StreamMapped = true;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        out.channelData[c] = mapped + m_ChannelOffsets[c];
        out.channelStride[c] = static_cast<UInt16>(m_ChannelStrides[c] != 0 ? m_ChannelStrides[c] : kChannelSizes[c]);
    }
    out.indexData = nullptr;
    out.indexSize = 0;
    out.vertexCount = m_VertexCount;
    out.indexCount = 0;
    return true;
}

void ARBVBO::UnmapVertexStream()
{
    if (!m_StreamMapped)
        return;
    m_StreamMapped = false;
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
    if (gGL.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) == GL_FALSE)
    {
        ForgetVertexLayout();
        m_VertexDataLost = true;
    }
}
