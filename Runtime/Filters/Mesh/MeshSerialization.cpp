/*
 * Moves a mesh through the serialization templates and makes loaded data fit the rules that
 * drawing relies on. The same Transfer serves reading and writing, and the index bytes need a byte
 * swap of their own around their field. On reading, version 1 LOD records are first turned into
 * sub-meshes; the result then passes the same checks as current data, which drop what is
 * inconsistent and report it in one message.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_OBJECT_SERIALIZE(Mesh)

template <class TransferFunction> void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);

    // Indices are stored in the byte order of the data; the tree only knows them as bytes.
    // A positional writer asked for the other order (a data-file writer converting by the
    // class tree afterwards) writes them reversed here, since the tree cannot.
    const bool swapIndicesForWriting = transfer.IsWriting() && (transfer.GetFlags() & kSwapEndianess) != 0;
    if (swapIndicesForWriting)
        SwapIndexBufferBytes();

    // The index width comes ahead of the index bytes, because a swap after reading them has to
    // know whether an index takes 2 or 4 bytes.
    transfer.TransferWithTypeString(m_Use16BitIndices, "m_Use16BitIndices", "int", kHideInEditorMask);
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // Only indices actually read from the data are in its byte order.
        ConversionFunction converter = nullptr;
        const int found = transfer.EnterField("m_IndexBuffer", "vector", &converter);
        if (found != SafeBinaryRead::kNotFound)
        {
            if (found == SafeBinaryRead::kMatchesType)
                SerializeTraits<std::vector<UInt8>>::Transfer(m_IndexBuffer, transfer);
            else if (converter != nullptr)
                converter(&m_IndexBuffer, transfer);
            transfer.LeaveField();
            if (transfer.ConvertEndianess())
                SwapIndexBufferBytes();
        }
    }
    else
    {
        transfer.Transfer(m_IndexBuffer, "m_IndexBuffer", kHideInEditorMask);
        // When writing, this second swap undoes the first, so the mesh in memory keeps its native
        // order. When reading, it is the only swap and turns foreign bytes into native ones.
        if (swapIndicesForWriting || (transfer.IsReading() && transfer.ConvertEndianess()))
            SwapIndexBufferBytes();
    }
    transfer.Transfer(m_SubMeshes, "m_SubMeshes", kHideInEditorMask);
    transfer.Transfer(m_Vertices, "m_Vertices", kHideInEditorMask);
    transfer.Transfer(m_Skin, "m_Skin", kHideInEditorMask);
    transfer.Transfer(m_UV, "m_UV", kHideInEditorMask);
    transfer.Transfer(m_UV1, "m_UV1", kHideInEditorMask);
    transfer.Transfer(m_TangentSpace, "m_TangentSpace", kHideInEditorMask);
    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kHideInEditorMask);
    transfer.Transfer(m_Colors, "m_Colors", kHideInEditorMask);
    transfer.Transfer(m_CollisionTriangles, "m_CollisionTriangles", kHideInEditorMask);
    transfer.TransferWithTypeString(m_CollisionVertexCount, "m_CollisionVertexCount", "int", kHideInEditorMask);

    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // Conversion comes after the regular fields, since it replaces m_IndexBuffer and
        // m_SubMeshes whatever they received.
        if (transfer.IsOldVersion(1))
        {
            std::vector<LOD> lods;
            transfer.Transfer(lods, "m_LODData");
            ConvertLODData(lods);
        }
    }
    if constexpr (TransferFunction::IsReading())
        SanitizeLoadedData();
}

// Reverses each whole index in place, so a second call restores the buffer. A remainder too short
// for an index is left alone: with 2-byte indices, a buffer of 7 bytes has 6 swapped.
void Mesh::SwapIndexBufferBytes()
{
    const size_t size = (size_t)GetIndexSize();
    const size_t whole = m_IndexBuffer.size() / size * size;
    for (size_t i = 0; i < whole; i += size)
        std::reverse(m_IndexBuffer.begin() + (std::ptrdiff_t)i, m_IndexBuffer.begin() + (std::ptrdiff_t)(i + size));
}

// Builds the indices from the first LOD only; later ones are dropped. Each record becomes the
// sub-mesh of the same number, from its face list if it has one and otherwise from its strip. An
// empty list leaves no sub-meshes.
void Mesh::ConvertLODData(std::vector<LOD>& lods)
{
    m_Use16BitIndices = 1;
    std::vector<UInt8>().swap(m_IndexBuffer);
    std::vector<SubMesh>().swap(m_SubMeshes);
    if (lods.empty())
        return;
    std::vector<LODMeshData>& records = lods.front().m_MeshData;
    // The sub-meshes must exist before the loop fills them by number.
    SetSubMeshCount((int)records.size());
    for (size_t i = 0; i < records.size(); i++)
    {
        LODMeshData& record = records[i];
        if (!record.faces.empty())
        {
            std::vector<UInt16> indices;
            indices.reserve(record.faces.size() * 3);
            for (const Face& face : record.faces)
            {
                indices.push_back(face.v1);
                indices.push_back(face.v2);
                indices.push_back(face.v3);
            }
            SetSubMeshIndices(indices.data(), (int)indices.size(), (int)i, kIndices16Bit);
        }
        else
            SetSubMeshIndices(record.strips.data(), (int)record.strips.size(), (int)i,
                              kIndices16Bit | kIndicesStrip);
    }
}

// Leaves one default sub-mesh rather than none, and frees the index memory instead of merely
// emptying the vector.
void Mesh::ResetIndices()
{
    std::vector<UInt8>().swap(m_IndexBuffer);
    m_SubMeshes.assign(1, SubMesh());
}

// Damage is dropped piecewise: a bad channel costs only that channel, a bad collision list only
// itself, but one bad sub-mesh or index costs all the indices. Positions stay, as the rest is
// measured against their count.
void Mesh::SanitizeLoadedData()
{
    std::string damage;
    auto note = [&damage](const std::string& what) {
        if (!damage.empty())
            damage += "; ";
        damage += what;
    };
    const size_t vertexCount = m_Vertices.size();

    // Every channel the vertex buffers read has one element per vertex or none.
    auto checkChannel = [&](auto& channel, const char* name) {
        if (!channel.empty() && channel.size() != vertexCount)
        {
            note(std::string(name) + " holds " + std::to_string(channel.size()) + " elements for " +
                 std::to_string(vertexCount) + " vertices");
            std::remove_reference_t<decltype(channel)>().swap(channel);
        }
    };
    checkChannel(m_Skin, "m_Skin");
    checkChannel(m_UV, "m_UV");
    checkChannel(m_UV1, "m_UV1");
    checkChannel(m_TangentSpace, "m_TangentSpace");
    checkChannel(m_Colors, "m_Colors");

    // Sub-meshes follow each other inside the index buffer, aligned to the index size, and
    // every index names a vertex.
    const UInt64 s = (UInt64)GetIndexSize();
    bool indicesValid = true;
    UInt64 previousEnd = 0;
    for (size_t i = 0; i < m_SubMeshes.size() && indicesValid; i++)
    {
        const SubMesh& subMesh = m_SubMeshes[i];
        // Computed in 64 bits, because a damaged count could wrap in 32: 0x80000000 indices of 2
        // bytes end at 4294967296, which would become 0 and pass.
        const UInt64 end = (UInt64)subMesh.firstByte + s * subMesh.indexCount;
        // Gaps are allowed, overlap is not: a first sub-mesh of 6 two-byte indices at byte 0 ends
        // at 12, so the next must start at an even byte from 12 on.
        if (subMesh.firstByte % s != 0 || subMesh.firstByte < previousEnd || end > m_IndexBuffer.size())
        {
            note("sub-mesh " + std::to_string(i) + " lies outside the index buffer");
            indicesValid = false;
        }
        previousEnd = end;
    }
    if (indicesValid && !IndicesBelow(vertexCount))
    {
        note("indices reference vertices past the " + std::to_string(vertexCount) + " stored");
        indicesValid = false;
    }
    if (indicesValid)
    {
        // Drawing trusts the triangle counts: they are recomputed from the indices.
        for (size_t i = 0; i < m_SubMeshes.size(); i++)
        {
            SubMesh& subMesh = m_SubMeshes[i];
            const UInt8* data = m_IndexBuffer.data() + subMesh.firstByte;
            // Leftover indices of a list form no triangle, so 7 give 2. A strip has to be walked,
            // as its degenerate positions do not count.
            if (subMesh.isTriStrip == 0)
                subMesh.triangleCount = subMesh.indexCount / 3;
            else if (s == 2)
                subMesh.triangleCount =
                    (UInt32)CountStripTriangles16(reinterpret_cast<const UInt16*>(data), (int)subMesh.indexCount);
            else
                subMesh.triangleCount =
                    (UInt32)CountStripTriangles32(reinterpret_cast<const UInt32*>(data), (int)subMesh.indexCount);
        }
    }
    else
        ResetIndices();

    // The collision vertex count may be below the full count but not above it. The negative test
    // comes before the cast to size_t, which would turn -1 into a huge number.
    bool collisionValid = m_CollisionTriangles.size() % 3 == 0 && m_CollisionVertexCount >= 0 &&
                          (size_t)m_CollisionVertexCount <= vertexCount;
    for (size_t i = 0; i < m_CollisionTriangles.size() && collisionValid; i++)
        collisionValid = m_CollisionTriangles[i] < (UInt32)m_CollisionVertexCount;
    if (!collisionValid)
    {
        note("the collision triangles do not match the vertices");
        std::vector<UInt32>().swap(m_CollisionTriangles);
        m_CollisionVertexCount = 0;
    }

    if (!damage.empty())
        ErrorStringAt("The mesh '" + GetName() + "' holds damaged data (" + damage + "); that data was dropped.",
                      "Runtime/Filters/Mesh/LodMesh", 0, this);
}
