// How a mesh's separate channel arrays reach a vertex buffer: the stream source points into
// them, and the mesh's own buffer is refreshed lazily, only with what changed since the last
// draw asked for it.
#include "Runtime/Filters/Mesh/MeshVertexBuffer.h"

#include <cstddef>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Tangent records: the normal at byte 0, the tangent with its handedness (16 bytes) at 12.
const UInt16 kTangentRecordStride = sizeof(Tangent);

template <class T> void* ChannelStart(const std::vector<T>& channel)
{
    return const_cast<T*>(channel.data());
}

Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

void Mesh::BuildStreamSource(UInt32 wantedChannels, VertexStreamSource& source, UInt32& missingChannels) const
{
    source = VertexStreamSource();
    missingChannels = 0;
    source.indexData = ChannelStart(m_IndexBuffer);
    source.indexSize = GetIndexSize();
    source.indexCount = GetTotalIndexCount();
    source.vertexCount = GetVertexCount();

    // The position always goes in, whatever was asked.
    source.channelData[kVertexChannelVertex] = ChannelStart(m_Vertices);

    auto feed = [&](int channel, bool present, void* data, UInt16 stride) {
        if ((wantedChannels & (1u << channel)) == 0)
            return;
        if (!present)
        {
            missingChannels |= 1u << channel;
            return;
        }
        source.channelData[channel] = data;
        source.channelStride[channel] = stride;
    };
    UInt8* tangentSpace = static_cast<UInt8*>(ChannelStart(m_TangentSpace));
    const bool hasTangentSpace = !m_TangentSpace.empty();
    feed(kVertexChannelTangent, hasTangentSpace, tangentSpace + offsetof(Tangent, tangent), kTangentRecordStride);
    feed(kVertexChannelNormal, hasTangentSpace, tangentSpace + offsetof(Tangent, normal), kTangentRecordStride);
    feed(kVertexChannelTexCoord0, !m_UV.empty(), ChannelStart(m_UV), 0);
    // A mesh without a second set feeds its first one in its place.
    const std::vector<Vector2f>& secondSet = m_UV1.empty() ? m_UV : m_UV1;
    feed(kVertexChannelTexCoord1, !secondSet.empty(), ChannelStart(secondSet), 0);
    feed(kVertexChannelColor, !m_Colors.empty(), ChannelStart(m_Colors), sizeof(ColorRGBA32));
}

VBO* Mesh::GetVBO(UInt32 wantedChannels, UInt32& missingChannels)
{
    missingChannels = 0;
    if (m_IndexBuffer.empty())
        return nullptr;
    wantedChannels &= kAllVertexChannelsMask;
    if (m_SharedBuffer != nullptr)
    {
        // Any of the meshes sharing the buffer may fill it, from its own (equal) arrays.
        SharedVertexBuffer& shared = *m_SharedBuffer;
        return RefreshVBO(shared.vbo, shared.channels, shared.missingChannels, shared.verticesDirty,
                          shared.indicesDirty, wantedChannels, missingChannels);
    }
    return RefreshVBO(m_VBO, m_ChannelsInVBO, m_MissingChannelsInVBO, m_VerticesDirty, m_IndicesDirty,
                      wantedChannels, missingChannels);
}

VBO* Mesh::RefreshVBO(std::unique_ptr<VBO>& vbo, UInt32& channelsInVBO, UInt32& missingInVBO, bool& verticesDirty,
                      bool& indicesDirty, UInt32 wantedChannels, UInt32& missingChannels) const
{
    if (vbo == nullptr)
    {
        GfxDevice* device = GetGfxDevice();
        if (device == nullptr)
            return nullptr;
        vbo.reset(device->CreateVBO());
        channelsInVBO = 0;
        missingInVBO = 0;
        verticesDirty = true;
        indicesDirty = true;
    }
    // The driver dropped the vertex storage (a failed map): it holds nothing until refilled.
    if (vbo->IsVertexBufferLost())
        verticesDirty = true;

    // The buffer's channel set only grows: passes that want different channels take turns
    // without re-uploading every frame.
    const UInt32 channels = wantedChannels | channelsInVBO;
    if (verticesDirty || indicesDirty || channels != channelsInVBO)
    {
        VertexStreamSource source;
        UInt32 missing = 0;
        BuildStreamSource(channels, source, missing);
        if (verticesDirty || channels != channelsInVBO)
            vbo->UpdateVertexData(source);
        if (indicesDirty)
            vbo->UpdateIndexData(source);
        verticesDirty = false;
        indicesDirty = false;
        channelsInVBO = channels;
        missingInVBO = missing;
    }
    missingChannels = missingInVBO & wantedChannels;
    return vbo.get();
}

void Mesh::ShareVertexBuffer(std::shared_ptr<SharedVertexBuffer> buffer)
{
    m_SharedBuffer = std::move(buffer);
    // The mesh's own buffer is made anew if it ever leaves the shared one.
    m_VBO.reset();
    m_ChannelsInVBO = 0;
    m_MissingChannelsInVBO = 0;
    m_VerticesDirty = true;
    m_IndicesDirty = true;
}

SharedVertexBuffer::SharedVertexBuffer() = default;
SharedVertexBuffer::~SharedVertexBuffer() = default;

bool Mesh::UploadToVBO(UInt32 channels, UInt32& missingChannels, VBO& vbo) const
{
    missingChannels = 0;
    if (m_IndexBuffer.empty())
        return false;
    VertexStreamSource source;
    BuildStreamSource(channels & kAllVertexChannelsMask, source, missingChannels);
    vbo.UpdateVertexData(source);
    vbo.UpdateIndexData(source);
    return true;
}

void Mesh::CopyScaled(const Mesh& source, const Matrix4x4f& matrix, Mesh& destination)
{
    if (&source == &destination)
        return;
    destination.m_Vertices.resize(source.m_Vertices.size());
    for (size_t i = 0; i < source.m_Vertices.size(); i++)
        destination.m_Vertices[i] = matrix.MultiplyPoint3(source.m_Vertices[i]);

    // Normals and tangents go through the inverse transpose, so that they stay perpendicular
    // to surfaces under non-uniform scale.
    Matrix3x3f normalMatrix(matrix);
    normalMatrix.InverseTransposeInPlace();
    destination.m_TangentSpace.resize(source.m_TangentSpace.size());
    for (size_t i = 0; i < source.m_TangentSpace.size(); i++)
    {
        const Tangent& in = source.m_TangentSpace[i];
        Tangent& out = destination.m_TangentSpace[i];
        out.normal = NormalizedOrZero(normalMatrix.MultiplyVector3(in.normal));
        out.tangent = NormalizedOrZero(normalMatrix.MultiplyVector3(in.tangent));
        out.handedness = in.handedness;
    }

    destination.m_Use16BitIndices = source.m_Use16BitIndices;
    destination.m_IndexBuffer = source.m_IndexBuffer;
    destination.m_SubMeshes = source.m_SubMeshes;
    destination.m_Skin = source.m_Skin;
    destination.DropSkinCaches();
    destination.m_UV = source.m_UV;
    destination.m_UV1 = source.m_UV1;
    destination.m_Colors = source.m_Colors;
    destination.m_LocalAABB = source.m_LocalAABB;
    destination.m_CollisionVertexCount = source.m_CollisionVertexCount;
    destination.m_CollisionTriangles = source.m_CollisionTriangles;
    destination.DidModify(true, true);
}

bool DrawMeshSubMeshVBO(Mesh& mesh, const Lumacraft::ChannelAssigns& channels, int subMeshIndex)
{
    const int subMeshCount = mesh.GetSubMeshCount();
    if (subMeshCount <= 0 || subMeshIndex < 0)
        return false;
    if (subMeshIndex >= subMeshCount)
        subMeshIndex = subMeshCount - 1;
    UInt32 missing = 0;
    VBO* vbo = mesh.GetVBO(channels.GetBoundSourceMask(), missing);
    if (vbo == nullptr)
        return false;
    const SubMesh& subMesh = mesh.GetSubMesh(subMeshIndex);
    return vbo->DrawVBO(channels, subMesh.firstByte, subMesh.indexCount, subMesh.isTriStrip != 0,
                        subMesh.triangleCount, static_cast<UInt32>(mesh.GetVertexCount()), missing);
}
