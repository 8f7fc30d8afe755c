/*
 * Holds mesh vertices and indices and draws them through OpenGL, either from client memory or from
 * buffer objects. Updates check and store the data; a draw then checks its index range against
 * what was stored, points the vertex arrays at the channels its pass needs, issues the call and
 * counts it. Both classes depend on two file-wide records of the bound buffers, so binds must go
 * through the functions here or the records stop matching GL. The vertex array setup is remembered
 * between draws and has to be forgotten whenever a buffer or its layout changes.
 */
#include "Runtime/GfxDevice/VBO.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Where the data starts in each buffer: below it nothing is written, so offset 0 means absent.
const int kVertexDataStart = 32;
// ARBVBO sets its index offset to this value after a successful upload; until then the offset is 0
// and DrawVBO refuses.
const int kIndexDataStart = 8;

// The names GL has bound for the two targets, kept to skip repeated binds. They must follow every
// bind and delete, or a needed bind would be left out.
GLuint gBoundArrayBuffer = 0;
GLuint gBoundElementBuffer = 0;

GLenum BufferUsage(bool dynamic)
{
    return dynamic ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
}

// The counters take 32-bit amounts, so a larger amount is counted as INT_MAX instead of wrapping
// to a negative number.
void AddStat(GfxDevice& device, GfxDeviceStats::Counter counter, SInt64 amount)
{
    device.GetStats().Add(counter, static_cast<SInt32>(amount > INT_MAX ? INT_MAX : amount));
}

// The checks an index list passes before any buffer keeps it; false with the error reported.
// `indexedVertices` gets the largest index plus one.
bool CheckIndices(const VertexStreamSource& source, SInt64 maxBytes, SInt64& indexedVertices)
{
    indexedVertices = 0;
    // The size must be settled before the scan below, because GetLargestIndex reads every size
    // other than 4 as 16-bit indices.
    if ((source.indexSize != 2 && source.indexSize != 4) || source.indexCount < 0)
    {
        ErrorString("Index data of " + std::to_string(source.indexCount) + " indices of " +
                    std::to_string(source.indexSize) + " bytes cannot be uploaded");
        return false;
    }
    // Multiplied in 64 bits: 600 million 4-byte indices are 2.4 billion bytes, which would
    // overflow a 32-bit product and slip past the limit.
    if (static_cast<SInt64>(source.indexCount) * source.indexSize > maxBytes)
    {
        ErrorString("A mesh of " + std::to_string(source.indexCount) + " indices does not fit an index buffer");
        return false;
    }
    // Indices 0, 1 and 5 give 6, so the mesh needs at least 6 vertices. An empty list gives -1 + 1
    // = 0 and passes.
    indexedVertices = GetLargestIndex(source.indexData, source.indexCount, source.indexSize) + 1;
    if (indexedVertices > source.vertexCount)
    {
        ErrorString("Mesh index " + std::to_string(indexedVertices - 1) + " is out of range of its " +
                    std::to_string(source.vertexCount) + " vertices");
        return false;
    }
    return true;
}
} // namespace

// Scans the whole list. The 64-bit result holds any 32-bit index as a positive number and leaves
// -1 free to mean an empty list.
SInt64 GetLargestIndex(const void* indices, SInt32 count, SInt32 indexSize)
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

// Binds a buffer unless the record says it is already bound. Targets other than the element array
// share the array buffer's record.
void BindVertexBufferCached(unsigned int target, unsigned int buffer)
{
    GLuint& cached = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? gBoundElementBuffer : gBoundArrayBuffer;
    if (cached == buffer)
        return;
    gGL.glBindBufferARB(target, buffer);
    cached = buffer;
    // Vertex array pointers are tied to the array buffer bound when they were set, so a remembered
    // setup cannot be reused after this changes. The element buffer has no part in them.
    if (target != GL_ELEMENT_ARRAY_BUFFER_ARB)
        ForgetVertexSetup();
}

unsigned int GetBoundArrayBuffer()
{
    return gBoundArrayBuffer;
}

// Binds 0 without consulting the records, so it also puts things right when they no longer match
// GL.
void UnbindVertexBuffers()
{
    // The bind function belongs to the buffer object extension, so it is left alone where that is
    // unsupported; the records are reset either way.
    if (GetGraphicsCaps().hasVBO)
    {
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    gBoundArrayBuffer = 0;
    gBoundElementBuffer = 0;
    ForgetVertexSetup();
}

VBO::~VBO() = default;

// ---- Client memory ----

void NullVBO::UpdateVertexData(const VertexStreamSource& source)
{
    const SInt64 dataSize = GetVertexDataSize(source);
    // Cleared before any check, so a rejected mesh leaves no old vertices to draw.
    m_Vertices = VertexStreamSource();
    m_Vertices.indexSize = 0;
    // A negative size marks a mesh that cannot be measured. The INT_MAX limit matters just when a
    // copy is kept, since otherwise nothing is allocated.
    if (dataSize < 0 || (m_KeepCopy && dataSize > INT_MAX))
    {
        ErrorString("A mesh of " + std::to_string(source.vertexCount) + " vertices does not fit a vertex buffer");
        m_OwnCopy.clear();
        return;
    }
    if (!m_KeepCopy)
    {
        // The caller's arrays are drawn as they are and must outlive every draw.
        for (int c = 0; c < kVertexChannelCount; c++)
        {
            m_Vertices.channelData[c] = source.channelData[c];
            // A stride of 0 stands for tightly packed data, so the channel's own size is stored in
            // its place.
            m_Vertices.channelStride[c] = static_cast<UInt16>(
                source.channelStride[c] != 0 ? source.channelStride[c] : GetVertexChannelSize(c));
        }
        m_Vertices.vertexCount = source.vertexCount;
        return;
    }
    m_OwnCopy.resize(static_cast<size_t>(dataSize));
    // The channels are woven into one block, and the answer is the distance between vertices; 0
    // means there is nothing to draw, and the vertex count stays 0.
    const int stride = dataSize != 0 ? InterleaveVertexChannels(source, m_OwnCopy.data()) : 0;
    if (stride == 0)
        return;
    int offset = 0;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        if (source.channelData[c] == nullptr)
            continue;
        // Offsets are added up in channel order and must match the order InterleaveVertexChannels
        // writes. If the channels present take 12 and 8 bytes, they start at 0 and 12; absent ones
        // take no room.
        m_Vertices.channelData[c] = m_OwnCopy.data() + offset;
        m_Vertices.channelStride[c] = static_cast<UInt16>(stride);
        offset += GetVertexChannelSize(c);
    }
    m_Vertices.vertexCount = source.vertexCount;
}

// Keeps a pointer to the caller's indices even when the vertices are copied, so they must outlive
// the draws. The old list is dropped first, and a rejected one leaves DrawVBO nothing to use.
void NullVBO::UpdateIndexData(const VertexStreamSource& source)
{
    m_Indices = nullptr;
    m_IndexCount = 0;
    SInt64 indexedVertices = 0;
    if (source.indexData == nullptr || !CheckIndices(source, INT_MAX, indexedVertices))
        return;
    // The caller's indices, like its arrays, are drawn where they are.
    m_Indices = source.indexData;
    m_IndexSize = source.indexSize;
    m_IndexCount = source.indexCount;
    // Kept for DrawVBO, because the vertices can be replaced by fewer after this check has passed.
    m_IndexedVertexCount = indexedVertices;
}

bool NullVBO::DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                      bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels)
{
    if (m_Indices == nullptr)
        return false;
    // Computed in 64 bits so that a huge count cannot wrap round and appear to fit. Starting at
    // byte 12, 6 indices of 2 bytes end at byte 24, which just fits a list of 12.
    const UInt64 end = static_cast<UInt64>(firstIndexByte) + static_cast<UInt64>(indexCount) * m_IndexSize;
    const UInt64 available = static_cast<UInt64>(m_IndexCount) * static_cast<UInt64>(m_IndexSize);
    // The start must fall on a whole index: byte 3 of a 16-bit list would join halves of two
    // neighbours.
    if (firstIndexByte % static_cast<UInt32>(m_IndexSize) != 0 || end > available)
    {
        ErrorString("Drawing indices " + std::to_string(firstIndexByte) + " to " + std::to_string(end) +
                    " (bytes) outside the index buffer's " + std::to_string(available));
        return false;
    }
    if (m_IndexedVertexCount > m_Vertices.vertexCount)
    {
        ErrorString("The mesh's indices reach vertex " + std::to_string(m_IndexedVertexCount - 1) + " of only " +
                    std::to_string(m_Vertices.vertexCount) + " given");
        return false;
    }
    if ((missingChannels & kVertexChannelMaskColor) != 0)
    {
        // The colour is about to be set behind the device's back, so its own record of the current
        // colour is dropped first.
        m_Device.ForgetColor();
        gGL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // Client-memory addresses: no buffer object may be bound under them.
    m_Device.UnbindVertexBuffers();
    // Starts from an empty set of arrays, so the ones chosen for an earlier pass are not carried
    // into this one.
    ClearVertexArrayMask();
    for (int target = 0; target < kBindTargetCount; target++)
    {
        if (((channels.GetTargetMask() >> target) & 1u) == 0)
            continue;
        const int source = channels.GetSourceForTarget(target);
        // A target whose source is not a vertex channel gets no array.
        if (source < 0 || source >= kVertexChannelCount)
            continue;
        SetupVertexArray(source, target, m_Vertices.channelData[source], m_Vertices.channelStride[source]);
    }
    ApplyVertexArrays();
    m_Device.ApplyPendingModelView();
    // Locking promises GL that the vertices stay unchanged, which lets it reuse transformed ones
    // within the call. It is done after the arrays are set and is left out while a vertex program
    // is bound.
    const bool lock = GetGraphicsCaps().hasCompiledVertexArrays && !m_Device.IsProgramSlotBound(kProgramSlotVertex);
    if (lock)
        gGL.glLockArraysEXT(0, m_Vertices.vertexCount);
    gGL.glDrawElements(triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, static_cast<GLsizei>(indexCount),
                       m_IndexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                       static_cast<const UInt8*>(m_Indices) + firstIndexByte);
    // Unlocked straight after the draw, because the arrays may be changed or pointed elsewhere
    // before the next one.
    if (lock)
        gGL.glUnlockArraysEXT();
    GfxDeviceStats& stats = m_Device.GetStats();
    stats.Add(GfxDeviceStats::kDrawCalls);
    AddStat(m_Device, GfxDeviceStats::kPrimitives, triangleCount);
    AddStat(m_Device, GfxDeviceStats::kVertices, vertexCount);
    return true;
}

// Hands out the same addresses DrawVBO reads, so writes through them land in the caller's own
// arrays or in the kept copy and show at the next draw, with nothing to upload.
bool NullVBO::MapVertexStream(VertexStreamSource& out)
{
    m_StreamMapped = true;
    out = m_Vertices;
    return true;
}

void NullVBO::UnmapVertexStream()
{
    m_StreamMapped = false;
}

// ---- Buffer objects ----

ARBVBO::~ARBVBO()
{
    // Another buffer may be made at this address.
    ForgetVertexSetup();
    if (m_VertexBuffer != 0)
    {
        // GL itself unbinds a buffer that is deleted while bound, and the record must follow.
        // Otherwise a new buffer given the same name would seem to be bound already.
        if (gBoundArrayBuffer == m_VertexBuffer)
            gBoundArrayBuffer = 0;
        gGL.glDeleteBuffersARB(1, &m_VertexBuffer);
        // Arrays that read from it now read from no buffer, whatever name comes next.
        InvalidateVertexPointers();
    }
    if (m_IndexBuffer != 0)
    {
        if (gBoundElementBuffer == m_IndexBuffer)
            gBoundElementBuffer = 0;
        gGL.glDeleteBuffersARB(1, &m_IndexBuffer);
    }
}

// Makes the vertices undrawable without freeing the buffer: a vertex count of 0 stops both DrawVBO
// and MapVertexStream, and offset 0 marks a channel as absent.
void ARBVBO::ForgetVertexLayout()
{
    // The arrays pointed at the old layout.
    ForgetVertexSetup();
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
    // Leaves room for the 32 unused bytes in front, so the total still fits GL's 32-bit size here.
    if (dataSize < 0 || dataSize > INT_MAX - kVertexDataStart)
    {
        ErrorString("A mesh of " + std::to_string(source.vertexCount) + " vertices does not fit a vertex buffer");
        ForgetVertexLayout();
        return;
    }
    // Hint 1 asks for dynamic storage. With hint 0 the first upload is static and later ones are
    // dynamic, since a second upload shows that the mesh changes. This must be decided before the
    // buffer is created below.
    const bool dynamic = m_UsageHint == 1 || (m_UsageHint == 0 && m_VertexBuffer != 0);
    if (m_VertexBuffer == 0)
        gGL.glGenBuffersARB(1, &m_VertexBuffer);
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);

    const SInt32 size = static_cast<SInt32>(kVertexDataStart + dataSize);
    // Passing no data allocates fresh storage, so the driver need not wait for draws that still
    // use the old. 100 vertices of 20 bytes ask for 32 + 2000 = 2032 bytes.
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
        // The flag records that the buffer lacks its vertices; the layout was forgotten above, so
        // draws are refused until an upload succeeds.
        m_VertexDataLost = true;
        return;
    }
    const int stride = InterleaveVertexChannels(source, mapped + kVertexDataStart);
    // GL_FALSE from the unmap means the contents were lost while mapped, so the write counts as
    // failed although the copy itself ran.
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
    // Starting at 32 keeps the offset of every present channel above 0: channels of 12 and 8 bytes
    // lie at 32 and 44.
    int offset = kVertexDataStart;
    for (int c = 0; c < kVertexChannelCount; c++)
    {
        if (source.channelData[c] == nullptr)
            continue;
        m_ChannelOffsets[c] = offset;
        m_ChannelStrides[c] = static_cast<SInt16>(stride);
        offset += GetVertexChannelSize(c);
    }
}

void ARBVBO::UpdateIndexData(const VertexStreamSource& source)
{
    const bool hasIndices = source.indexData != nullptr;
    SInt64 indexBytes = 0;
    SInt64 indexedVertices = 0;
    if (hasIndices)
    {
        // On a rejected list the buffer keeps its old contents, but the zero offset stops them
        // from being drawn.
        if (!CheckIndices(source, INT_MAX - kIndexDataStart, indexedVertices))
        {
            m_IndexOffset = 0;
            return;
        }
        indexBytes = static_cast<SInt64>(source.indexCount) * source.indexSize;
    }

    // The first upload is static and any later one dynamic; the usage hint plays no part for
    // indices.
    const bool dynamic = m_IndexBuffer != 0;
    if (m_IndexBuffer == 0)
        gGL.glGenBuffersARB(1, &m_IndexBuffer);
    BindVertexBufferCached(GL_ELEMENT_ARRAY_BUFFER_ARB, m_IndexBuffer);
    const SInt32 size = static_cast<SInt32>(kIndexDataStart + indexBytes);
    gGL.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, size, nullptr, BufferUsage(dynamic));
    m_Device.GetStats().Add(GfxDeviceStats::kIndexBufferUploads);
    AddStat(m_Device, GfxDeviceStats::kIndexBufferUploadBytes, size);
    m_IndexBufferSize = size;
    // Cleared before the copy, so leaving early at any point below makes DrawVBO refuse. Without
    // indices, the buffer is left with just its 8 unused bytes.
    m_IndexOffset = 0;
    if (!hasIndices)
        return;

    UInt8* mapped = static_cast<UInt8*>(gGL.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
        return;
    memcpy(mapped + kIndexDataStart, source.indexData, static_cast<size_t>(indexBytes));
    if (gGL.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB) == GL_FALSE)
        return;
    // Set after the unmap has succeeded, because a nonzero offset is what declares the indices
    // drawable.
    m_IndexOffset = kIndexDataStart;
    m_IndexSize = source.indexSize;
    m_IndexedVertexCount = indexedVertices;
}

bool ARBVBO::DrawVBO(const Lumacraft::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
                     bool triangleStrip, UInt32 triangleCount, UInt32 vertexCount, UInt32 missingChannels)
{
    // Nothing drawable was uploaded; this is answered with false and without an error message.
    if (m_IndexOffset == 0 || m_VertexCount <= 0)
        return false;
    const UInt64 end = static_cast<UInt64>(firstIndexByte) + static_cast<UInt64>(indexCount) * m_IndexSize;
    // The 8 unused bytes do not count: a buffer of 44 bytes holds 36 bytes of indices, or 18 of 2
    // bytes each.
    if (firstIndexByte % static_cast<UInt32>(m_IndexSize) != 0 ||
        end > static_cast<UInt64>(m_IndexBufferSize - kIndexDataStart))
    {
        ErrorString("Drawing indices " + std::to_string(firstIndexByte) + " to " + std::to_string(end) +
                    " (bytes) outside the index buffer's " + std::to_string(m_IndexBufferSize - kIndexDataStart));
        return false;
    }
    // Checked again at the draw because a later vertex upload may have brought fewer vertices than
    // the indices were checked against.
    if (m_IndexedVertexCount > m_VertexCount)
    {
        ErrorString("The mesh's indices reach vertex " + std::to_string(m_IndexedVertexCount - 1) + " of only " +
                    std::to_string(m_VertexCount) + " uploaded");
        return false;
    }

    // The pass reads vertex colours the mesh does not have: they read as white.
    if ((missingChannels & kVertexChannelMaskColor) != 0)
    {
        m_Device.ForgetColor();
        gGL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }

    // Must come before the reuse test: binding a different buffer forgets the remembered setup,
    // and the offsets set below are read relative to the buffer bound now.
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
    // Objects drawn one after another mostly draw one mesh with one pass: the arrays are still
    // as the last draw left them.
    if (!ReuseVertexSetup(this, channels))
    {
        ClearVertexArrayMask();
        const UInt32 targets = channels.GetTargetMask();
        // Only the bound targets are visited (a pass binds two or three of them).
        for (UInt32 left = targets; left != 0; left &= left - 1)
        {
            // The lowest set bit gives the next target, and the loop step clears it: a mask of
            // binary 101 visits targets 0 and 2.
            const int target = std::countr_zero(left);
            const int source = channels.GetSourceForTarget(target);
            // Offset 0 marks a channel the mesh lacks, so its target gets no array.
            if (source < 0 || source >= kVertexChannelCount || m_ChannelOffsets[source] == 0)
                continue;
            SetupVertexArray(source, target,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(m_ChannelOffsets[source])),
                             m_ChannelStrides[source]);
        }
        ApplyVertexArrays();
        // Remembered once the arrays are in place, so that the next draw of this mesh with the
        // same channels can skip the loop.
        RememberVertexSetup(this, channels);
    }

    BindVertexBufferCached(GL_ELEMENT_ARRAY_BUFFER_ARB, m_IndexBuffer);
    m_Device.ApplyPendingModelView();
    // With an element buffer bound, GL takes the pointer argument as a byte offset into it: first
    // byte 12 becomes 8 + 12 = 20.
    const uintptr_t first = static_cast<uintptr_t>(m_IndexOffset) + firstIndexByte;
    gGL.glDrawElements(triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, static_cast<GLsizei>(indexCount),
                       m_IndexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(first));

    GfxDeviceStats& stats = m_Device.GetStats();
    stats.Add(GfxDeviceStats::kDrawCalls);
    AddStat(m_Device, GfxDeviceStats::kPrimitives, triangleCount);
    AddStat(m_Device, GfxDeviceStats::kVertices, vertexCount);
    return true;
}

// Lends the buffer's memory for rewriting the vertices in their existing layout, so an upload must
// have set that layout first. The pointers hold until UnmapVertexStream.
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
        // The memory is mapped for writing only, so the borrower must not read old values through
        // these pointers.
        out.channelData[c] = mapped + m_ChannelOffsets[c];
        out.channelStride[c] = static_cast<UInt16>(m_ChannelStrides[c] != 0 ? m_ChannelStrides[c] : GetVertexChannelSize(c));
    }
    out.indexData = nullptr;
    out.indexSize = 0;
    out.vertexCount = m_VertexCount;
    out.indexCount = 0;
    return true;
}

void ARBVBO::UnmapVertexStream()
{
    // Without a successful map there is nothing to unmap, and GL would record an error.
    if (!m_StreamMapped)
        return;
    m_StreamMapped = false;
    // Unmapping acts on the bound buffer, and another one may have been bound while the stream was
    // lent out.
    BindVertexBufferCached(GL_ARRAY_BUFFER_ARB, m_VertexBuffer);
    if (gGL.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) == GL_FALSE)
    {
        // The written vertices were lost, so the mesh stays undrawable until UpdateVertexData
        // fills the buffer again.
        ForgetVertexLayout();
        m_VertexDataLost = true;
    }
}
