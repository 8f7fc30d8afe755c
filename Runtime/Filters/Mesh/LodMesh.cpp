/*
 * Holds a mesh's vertex channels, bounds, skin and collision triangles, and one byte buffer in
 * which the indices of all sub-meshes lie end to end. Setters check their input before changing
 * anything, log and return false on a mismatch, and pass accepted, non-empty data on to DidModify,
 * which renews the content serial, drops the shared buffer and tells the mesh's users. Vertices
 * have to be set first, since the other channels and the indices are checked against their count.
 * Triangle getters decode the index buffer by its current index width and unroll strips.
 */
#include "Runtime/Filters/Mesh/LodMesh.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Mesh)

namespace
{
const char* const kMeshSource = "Runtime/Filters/Mesh/LodMesh";

void MeshError(const char* message)
{
    ReportLogEntry(message, 0, kMeshSource, 0, kLogError);
}

// Normals and tangents share one array, so setting either alone creates whole entries. The half
// that was not supplied takes its value from here.
const Tangent kNewTangent = {Vector3f(0.0f, 1.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), 1.0f};

const char* const kColorsOutOfBounds =
    "Mesh.colors is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";

// Copied with memcpy because the source is a plain byte pointer, with no promise of alignment. A
// size other than 2 is read as 4 bytes.
UInt32 ReadIndexAt(const UInt8* data, int indexSize)
{
    if (indexSize == 2)
    {
        UInt16 value;
        std::memcpy(&value, data, 2);
        return value;
    }
    UInt32 value;
    std::memcpy(&value, data, 4);
    return value;
}

// Replaces a per-vertex channel; an empty call only empties it.
template <class T, class Source, class Convert>
int ReplaceChannel(std::vector<T>& channel, const Source* values, int count, int vertexCount, const char* message,
                   Convert convert)
{
    // Three results: 0 for an emptied channel, -1 for a refused call that leaves the channel
    // untouched, and 1 for a replaced one. Callers run DidModify on 1 and report failure on -1.
    if (values == nullptr || count == 0)
    {
        // Swapping with a temporary gives the memory back, where clear() would keep the capacity.
        std::vector<T>().swap(channel);
        return 0;
    }
    if (count != vertexCount)
    {
        MeshError(message);
        return -1;
    }
    channel.resize((size_t)count);
    for (int i = 0; i < count; i++)
        convert(channel[(size_t)i], values[i]);
    return 1;
}

// An empty channel means the mesh does not have it, so it must stay empty; filling it would make
// an absent channel appear.
template <class T> void ResizeFilledChannel(std::vector<T>& channel, size_t count, const T& fill)
{
    if (!channel.empty())
        channel.resize(count, fill);
}

// Growing from 3 to 5 entries makes entries 3 and 4 copies of entry 2; shrinking just cuts. An
// absent channel stays absent.
template <class T> void ResizeRepeatingLast(std::vector<T>& channel, size_t count)
{
    if (!channel.empty())
    {
        // Copied out first, since resize may move the storage that back() refers to.
        const T last = channel.back();
        channel.resize(count, last);
    }
}
} // namespace

namespace
{
// One counter for all meshes, so a serial names one content of one mesh. It is incremented before
// use: the first mesh gets 1, and 0 is left unused.
UInt64 gLastContentSerial = 0;
}

Mesh::Mesh() : m_ContentSerial(++gLastContentSerial)
{
    // A new mesh has one empty sub-mesh, so indices can be set for sub-mesh 0 without calling
    // SetSubMeshCount first.
    m_SubMeshes.resize(1);
}

Mesh::~Mesh()
{
    // Users are told while the mesh's members still exist and the list is still whole; only then
    // is the list emptied.
    NotifyUsers(kDidModifyMeshDelete);
    m_Users.Clear();
}

void Mesh::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    DropSkinCaches();
    // Data read over a mesh that was drawn before: its buffer holds the old data.
    NewContent();
    // Set here as well because NewContent raises the flags only when there was a buffer to drop.
    m_VerticesDirty = true;
    m_IndicesDirty = true;
}

void Mesh::NewContent()
{
    m_ContentSerial = ++gLastContentSerial;
    // A replacement buffer starts with nothing in it, so both flags go up even if one kind of data
    // changed. After SetUV, for instance, the indices count as dirty too if a buffer existed.
    if (m_SharedBuffer != nullptr)
    {
        m_SharedBuffer.reset();
        m_VerticesDirty = true;
        m_IndicesDirty = true;
    }
}

void Mesh::NotifyUsers(const MessageIdentifier& message)
{
    const MessageHandler& handler = GetMessageHandler();
    IntrusiveListNode* node = m_Users.First();
    while (node != m_Users.End())
    {
        // Taken before the handler runs, because a user that unlinks itself loses its place. If
        // the user is still linked, its current successor is used; otherwise the walk goes on from
        // this saved one, and it stops if that has left as well.
        IntrusiveListNode* savedNext = node->GetNext();
        MessagePayload payload = MessagePayload::Empty();
        handler.HandleMessage(node->GetOwner<Object>(), message, &payload);
        // Users do not leave during a notification; one that does anyway must not break the walk.
        if (node->IsInList())
            node = node->GetNext();
        else if (savedNext == m_Users.End() || savedNext->IsInList())
            node = savedNext;
        else
            break;
    }
}

void Mesh::DidModify(bool verticesChanged, bool indicesChanged)
{
    SetDirty();
    NewContent();
    // The flags are only ever added to here, so a change that was marked earlier and not yet
    // uploaded is not forgotten by a later call for the other kind.
    m_VerticesDirty = m_VerticesDirty || verticesChanged;
    m_IndicesDirty = m_IndicesDirty || indicesChanged;
    // Last, so that users who look at the mesh from their handler find the new serial and flags.
    NotifyUsers(kDidModifyMesh);
}

// Must run whenever the skin changes: GetSkin compares only lengths, so an old cache of the same
// length would pass for current.
void Mesh::DropSkinCaches()
{
    std::vector<BoneInfluence2>().swap(m_CachedSkin2);
    std::vector<SInt32>().swap(m_CachedSkin1);
}

UInt32 Mesh::GetIndex(size_t position) const
{
    const int size = GetIndexSize();
    // The position counts indices, not bytes: position 5 is at byte 10 with 16-bit indices and at
    // byte 20 with 32-bit ones.
    return ReadIndexAt(m_IndexBuffer.data() + position * (size_t)size, size);
}

// True for a mesh without indices, so such a mesh may take any vertex count.
bool Mesh::IndicesBelow(size_t vertexCount) const
{
    const size_t count = (size_t)GetTotalIndexCount();
    for (size_t i = 0; i < count; i++)
        if (GetIndex(i) >= vertexCount)
            return false;
    return true;
}

// ---- channels ----

bool Mesh::SetVertices(const Vector3f* values, int count)
{
    if (values == nullptr)
        count = 0;
    const size_t oldCount = m_Vertices.size();
    // A negative count is treated as a change so that it reaches the range test below.
    const bool countChanged = count < 0 || (size_t)count != oldCount;
    if (countChanged)
    {
        if (count < 0 || count > kMaxVertexCount)
        {
            MeshError("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.");
            return false;
        }
        // A mesh whose highest index is 99 needs at least 100 vertices. To go lower, the triangles
        // have to be reduced or cleared first. Both tests come before any resizing, so a refused
        // call leaves every channel as it was.
        if (!IndicesBelow((size_t)count))
        {
            MeshError("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced "
                      "by the triangles array.");
            return false;
        }
        const size_t n = (size_t)count;
        // The channels that exist follow the new count, with white for added colours and zero for
        // added texture coordinates. This keeps the rule that a channel is either empty or as long
        // as the vertices.
        ResizeFilledChannel(m_UV, n, Vector2f(0.0f, 0.0f));
        ResizeFilledChannel(m_UV1, n, Vector2f(0.0f, 0.0f));
        ResizeFilledChannel(m_Colors, n, ColorRGBA32(255, 255, 255, 255));
        if (!m_Skin.empty())
        {
            ResizeRepeatingLast(m_Skin, n);
            DropSkinCaches();
        }
        ResizeRepeatingLast(m_TangentSpace, n);
    }
    // Engine code may hand back the mesh's own array.
    if (count > 0 && values >= m_Vertices.data() && values < m_Vertices.data() + m_Vertices.size())
        std::vector<Vector3f>(values, values + count).swap(m_Vertices);
    else
        m_Vertices.assign(values, values + count);
    // The box is computed only when an empty mesh gets its first vertices. Later calls keep the
    // old box until RecalculateBounds or SetBounds is called.
    if (countChanged && oldCount == 0)
        RecalculateBounds();
    DidModify(true, countChanged);
    return true;
}

bool Mesh::SetNormals(const Vector3f* values, int count)
{
    if (values == nullptr || count == 0)
    {
        // The array holds the tangents as well, so they go with the normals.
        std::vector<Tangent>().swap(m_TangentSpace);
        return true;
    }
    if (count != GetVertexCount())
    {
        MeshError("Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices "
                  "array.");
        return false;
    }
    // The fill value reaches only entries that are new; existing ones keep their tangent and
    // handedness while the loop replaces the normal.
    m_TangentSpace.resize((size_t)count, kNewTangent);
    for (int i = 0; i < count; i++)
        m_TangentSpace[(size_t)i].normal = values[i];
    DidModify(true, false);
    return true;
}

bool Mesh::SetTangents(const float* xyzw, int count)
{
    if (xyzw == nullptr || count == 0)
    {
        // The reverse of SetNormals: emptying the tangents takes the normals along.
        std::vector<Tangent>().swap(m_TangentSpace);
        return true;
    }
    if (count != GetVertexCount())
    {
        MeshError("Mesh.tangents is out of bounds. The supplied array needs to be the same size as the "
                  "Mesh.vertices array.");
        return false;
    }
    m_TangentSpace.resize((size_t)count, kNewTangent);
    for (int i = 0; i < count; i++)
    {
        // The count is in vertices, with four floats for each: vertex 2 starts at float 8, and its
        // handedness is float 11.
        const float* t = xyzw + (size_t)i * 4;
        m_TangentSpace[(size_t)i].tangent = Vector3f(t[0], t[1], t[2]);
        m_TangentSpace[(size_t)i].handedness = t[3];
    }
    DidModify(true, false);
    return true;
}

bool Mesh::SetUV(const Vector2f* values, int count)
{
    const int result = ReplaceChannel(m_UV, values, count, GetVertexCount(),
                                      "Mesh.uv is out of bounds. The supplied array needs to be the same size as "
                                      "the Mesh.vertices array.",
                                      [](Vector2f& to, const Vector2f& from) { to = from; });
    if (result > 0)
        DidModify(true, false);
    return result >= 0;
}

bool Mesh::SetUV1(const Vector2f* values, int count)
{
    const int result = ReplaceChannel(m_UV1, values, count, GetVertexCount(),
                                      "Mesh.uv1 is out of bounds. The supplied array needs to be the same size as "
                                      "the Mesh.vertices array.",
                                      [](Vector2f& to, const Vector2f& from) { to = from; });
    if (result > 0)
        DidModify(true, false);
    return result >= 0;
}

bool Mesh::SetColors(const ColorRGBA* values, int count)
{
    // Float colours are converted to ColorRGBA32 on the way in. SetColors32 writes the same
    // channel, so the later of the two calls wins.
    const int result = ReplaceChannel(m_Colors, values, count, GetVertexCount(), kColorsOutOfBounds,
                                      [](ColorRGBA32& to, const ColorRGBA& from) { to = ColorRGBA32(from); });
    if (result > 0)
        DidModify(true, false);
    return result >= 0;
}

bool Mesh::SetColors32(const ColorRGBA32* values, int count)
{
    const int result = ReplaceChannel(m_Colors, values, count, GetVertexCount(), kColorsOutOfBounds,
                                      [](ColorRGBA32& to, const ColorRGBA32& from) { to = from; });
    if (result > 0)
        DidModify(true, false);
    return result >= 0;
}

bool Mesh::SetBoneWeights(const BoneInfluence* values, int count)
{
    const int result = ReplaceChannel(m_Skin, values, count, GetVertexCount(),
                                      "Mesh.boneWeights is out of bounds. The supplied array needs to be the same "
                                      "size as the Mesh.vertices array.",
                                      [](BoneInfluence& to, const BoneInfluence& from) { to = from; });
    // Done for an emptied skin too, so no cached weights outlive it.
    if (result >= 0)
        DropSkinCaches();
    // Neither flag is passed, since no vertex or index stream changed, but the content still gets
    // a new serial and the users are told.
    if (result > 0)
        DidModify(false, false);
    return result >= 0;
}

void Mesh::SetChannelsDirty(bool verticesChanged, bool indicesChanged)
{
    // Gives a caller the setters' closing steps without passing any data through a setter.
    DidModify(verticesChanged, indicesChanged);
}

// ---- bounds ----

void Mesh::SetBounds(const AABB& aabb)
{
    m_LocalAABB = aabb;
    SetDirty();
    // Bounds have a message of their own. DidModify is not involved, so the serial and the shared
    // buffer stay.
    NotifyUsers(kDidModifyMeshBounds);
}

void Mesh::RecalculateBounds()
{
    // With no vertices there is nothing to enclose, so the box is set to zero instead of being
    // derived from an empty minimum and maximum.
    if (m_Vertices.empty())
        m_LocalAABB = AABB(Vector3f::zero, Vector3f::zero);
    else
    {
        MinMaxAABB box;
        for (const Vector3f& v : m_Vertices)
            box.Encapsulate(v);
        m_LocalAABB = AABB(box.GetCenter(), box.GetExtent());
    }
    SetDirty();
    NotifyUsers(kDidModifyMeshBounds);
}

void Mesh::Clear()
{
    m_SubMeshes.assign(1, SubMesh());
    std::vector<UInt8>().swap(m_IndexBuffer);
    // The index width may change here because the buffer has just been emptied; indices left in it
    // would be decoded with the wrong width.
    m_Use16BitIndices = 1;
    std::vector<Vector3f>().swap(m_Vertices);
    std::vector<Vector2f>().swap(m_UV);
    std::vector<Vector2f>().swap(m_UV1);
    std::vector<ColorRGBA32>().swap(m_Colors);
    std::vector<Tangent>().swap(m_TangentSpace);
    std::vector<BoneInfluence>().swap(m_Skin);
    DropSkinCaches();
    std::vector<UInt32>().swap(m_CollisionTriangles);
    m_CollisionVertexCount = 0;
    // One call after everything is empty, so users are notified once and see the finished state.
    DidModify(true, true);
}

// ---- sub-meshes ----

void Mesh::SetSubMeshCount(int count)
{
    if (count < 0)
        return;
    const size_t n = (size_t)count;
    if (n == 0)
    {
        std::vector<UInt8>().swap(m_IndexBuffer);
        std::vector<SubMesh>().swap(m_SubMeshes);
    }
    else if (n > m_SubMeshes.size())
    {
        // Added sub-meshes are empty and start at the end of the buffer, which keeps the start
        // offsets in order for SetSubMeshIndices.
        SubMesh added;
        added.firstByte = (UInt32)m_IndexBuffer.size();
        m_SubMeshes.resize(n, added);
    }
    else if (n < m_SubMeshes.size())
    {
        // Sub-meshes lie in order without gaps, so cutting at the start of the first dropped one
        // removes exactly the unwanted indices. With starts 0, 12 and 24, a count of 1 cuts the
        // buffer to 12 bytes. The offset has to be read before the sub-mesh list shrinks.
        m_IndexBuffer.resize(m_SubMeshes[n].firstByte, 0);
        m_SubMeshes.resize(n);
    }
}

bool Mesh::SetSubMeshIndices(const void* values, int count, int subMeshIndex, int flags)
{
    if (subMeshIndex < 0 || subMeshIndex >= GetSubMeshCount())
    {
        MeshError("Failed setting triangles. Submesh index is out of bounds.");
        return false;
    }
    // Strips are exempt from the multiple of 3, since each index after the second adds a triangle.
    if (count < 0 || ((flags & kIndicesStrip) == 0 && count % 3 != 0))
    {
        MeshError("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
        return false;
    }
    const bool source16 = (flags & kIndices16Bit) != 0;
    // Reads the input in the caller's width, which may differ from the width of the mesh's own
    // buffer.
    auto valueAt = [values, source16](int i) -> UInt32 {
        return source16 ? static_cast<const UInt16*>(values)[i] : static_cast<const UInt32*>(values)[i];
    };
    const UInt32 vertexCount = (UInt32)m_Vertices.size();
    if (count > 0 && values == nullptr)
    {
        MeshError("Failed setting triangles. Some indices are referencing out of bounds vertices.");
        return false;
    }
    // All values are checked before the buffer is touched. A negative value from SetTriangles is
    // read as unsigned, -1 as 4294967295, and fails this test as well.
    for (int i = 0; i < count; i++)
        if (valueAt(i) >= vertexCount)
        {
            MeshError("Failed setting triangles. Some indices are referencing out of bounds vertices.");
            return false;
        }

    const size_t s = (size_t)GetIndexSize();
    SubMesh& subMesh = m_SubMeshes[(size_t)subMeshIndex];
    const size_t first = subMesh.firstByte;
    const size_t oldBytes = s * subMesh.indexCount;
    const size_t newBytes = s * (size_t)count;
    // Room is made or removed at the end of this sub-mesh, and the bytes behind it move. With
    // 16-bit indices, going from 3 to 6 indices in sub-mesh 0 inserts 6 bytes at offset 6, and
    // sub-mesh 1 then starts at 12 instead of 6.
    if (newBytes > oldBytes)
        m_IndexBuffer.insert(m_IndexBuffer.begin() + (std::ptrdiff_t)(first + oldBytes), newBytes - oldBytes, 0);
    else if (newBytes < oldBytes)
        m_IndexBuffer.erase(m_IndexBuffer.begin() + (std::ptrdiff_t)(first + newBytes),
                            m_IndexBuffer.begin() + (std::ptrdiff_t)(first + oldBytes));
    subMesh.indexCount = (UInt32)count;
    // Keeps the flag's own bit, so this field is to be compared with 0, not with 1.
    subMesh.isTriStrip = (UInt32)(flags & kIndicesStrip);
    // Every later start is rebuilt from the one before it, so the loop has to run upwards and
    // after indexCount is set.
    for (size_t i = (size_t)subMeshIndex + 1; i < m_SubMeshes.size(); i++)
        m_SubMeshes[i].firstByte = m_SubMeshes[i - 1].firstByte + (UInt32)s * m_SubMeshes[i - 1].indexCount;

    // Taken after the insert or erase, which may have moved the buffer.
    UInt8* out = m_IndexBuffer.data() + first;
    for (int i = 0; i < count; i++)
    {
        if (s == 2)
        {
            const UInt16 v = (UInt16)valueAt(i);
            std::memcpy(out + (size_t)i * 2, &v, 2);
        }
        else
        {
            const UInt32 v = valueAt(i);
            std::memcpy(out + (size_t)i * 4, &v, 4);
        }
    }
    if (subMesh.isTriStrip == 0)
        subMesh.triangleCount = (UInt32)count / 3;
    else if (s == 2)
        subMesh.triangleCount = (UInt32)CountStripTriangles16(reinterpret_cast<const UInt16*>(out), count);
    else
        subMesh.triangleCount = (UInt32)CountStripTriangles32(reinterpret_cast<const UInt32*>(out), count);

    // Has to follow the writing of the indices, as the rebuild reads them back from the buffer,
    // and precede DidModify, so that notified users find the new collision list.
    if (flags & kRebuildCollisionTriangles)
        RebuildCollisionTriangles();
    DidModify(false, true);
    return true;
}

bool Mesh::SetTriangles(const SInt32* values, int count, int subMeshIndex, bool strip)
{
    // The signed values go in as 32-bit data, since kIndices16Bit is not set.
    return SetSubMeshIndices(values, count, subMeshIndex, kRebuildCollisionTriangles | (strip ? kIndicesStrip : 0));
}

bool Mesh::SetTriangles16(const UInt16* values, int count, int subMeshIndex, bool strip)
{
    return SetSubMeshIndices(values, count, subMeshIndex,
                             kIndices16Bit | kRebuildCollisionTriangles | (strip ? kIndicesStrip : 0));
}

const UInt8* Mesh::GetSubMeshIndexData(int subMeshIndex) const
{
    if (subMeshIndex < 0 || subMeshIndex >= GetSubMeshCount())
        return nullptr;
    // Points into the index buffer itself, so it is good only until the indices change.
    return m_IndexBuffer.data() + m_SubMeshes[(size_t)subMeshIndex].firstByte;
}

void Mesh::AppendSubMeshTriangles(std::vector<SInt32>& out, int subMeshIndex) const
{
    if (subMeshIndex < 0 || subMeshIndex >= GetSubMeshCount())
    {
        MeshError("Failed getting triangles. Submesh index is out of bounds.");
        return;
    }
    const SubMesh& subMesh = m_SubMeshes[(size_t)subMeshIndex];
    const UInt8* data = GetSubMeshIndexData(subMeshIndex);
    const int count = (int)subMesh.indexCount;
    const bool is16 = Uses16BitIndices();
    // Strips are unrolled into separate triangles, so callers get three entries per triangle for
    // either kind of sub-mesh.
    if (subMesh.isTriStrip != 0)
    {
        if (is16)
            ConvertStripToTriangles(reinterpret_cast<const UInt16*>(data), count, out);
        else
            ConvertStripToTriangles32(reinterpret_cast<const UInt32*>(data), count, out);
        return;
    }
    out.reserve(out.size() + (size_t)count);
    const int s = GetIndexSize();
    for (int i = 0; i < count; i++)
        out.push_back((SInt32)ReadIndexAt(data + (size_t)i * (size_t)s, s));
}

void Mesh::GetAllTriangles(std::vector<SInt32>& out) const
{
    out.clear();
    for (int i = 0; i < GetSubMeshCount(); i++)
        AppendSubMeshTriangles(out, i);
}

void Mesh::GetSubMeshTriangles(std::vector<SInt32>& out, int subMeshIndex) const
{
    out.clear();
    AppendSubMeshTriangles(out, subMeshIndex);
}

// Returns the strip's indices as stored, not unrolled, and refuses a sub-mesh that holds a plain
// list. The output is empty on failure.
void Mesh::GetTriangleStrip(std::vector<SInt32>& out, int subMeshIndex) const
{
    out.clear();
    if (subMeshIndex < 0 || subMeshIndex >= GetSubMeshCount())
    {
        MeshError("Failed getting triangles. Submesh index is out of bounds.");
        return;
    }
    const SubMesh& subMesh = m_SubMeshes[(size_t)subMeshIndex];
    if (subMesh.isTriStrip == 0)
    {
        MeshError("Failed getting triangle strip, triangle indices are not stripified. use Optimize to stripify "
                  "them.");
        return;
    }
    const UInt8* data = GetSubMeshIndexData(subMeshIndex);
    const int s = GetIndexSize();
    out.reserve(subMesh.indexCount);
    for (UInt32 i = 0; i < subMesh.indexCount; i++)
        out.push_back((SInt32)ReadIndexAt(data + (size_t)i * (size_t)s, s));
}

bool Mesh::GetTriangle(int triangleIndex, SInt32 out[3]) const
{
    // The index runs over the triangles of all sub-meshes in order, with triangle 2 at entries 6
    // to 8. The whole list is built for each call, so fetch it once with GetAllTriangles when
    // looping.
    std::vector<SInt32> triangles;
    GetAllTriangles(triangles);
    if (triangleIndex < 0 || (size_t)triangleIndex >= triangles.size() / 3)
        return false;
    for (int i = 0; i < 3; i++)
        out[i] = triangles[(size_t)triangleIndex * 3 + (size_t)i];
    return true;
}

void Mesh::RebuildCollisionTriangles()
{
    std::vector<SInt32> triangles;
    GetAllTriangles(triangles);
    m_CollisionTriangles.assign(triangles.begin(), triangles.end());
    UInt32 highest = 0;
    for (UInt32 index : m_CollisionTriangles)
        highest = std::max(highest, index);
    // One more than the highest index used: triangles 0 1 2 and 2 1 3 give 4. This may be less
    // than the mesh's vertex count if the last vertices are in no triangle.
    m_CollisionVertexCount = m_CollisionTriangles.empty() ? 0 : (SInt32)highest + 1;
}

void Mesh::RecalculateNormals()
{
    const int vertexCount = GetVertexCount();
    // Existing entries keep their tangents; resizing only makes sure there is one entry per vertex
    // for CalculateNormals to write to.
    m_TangentSpace.resize((size_t)vertexCount);
    if (vertexCount > 0)
    {
        std::vector<SInt32> triangles;
        GetAllTriangles(triangles);
        CalculateNormals(m_Vertices.data(), triangles.data(), vertexCount, (int)(triangles.size() / 3),
                         m_TangentSpace.data());
    }
    DidModify(true, false);
}

// The element type depends on boneCount: BoneInfluence for 4, BoneInfluence2 for 2, and a bare
// SInt32 bone index for anything else. The mesh owns the array, and a change of the skin makes the
// pointer stale.
const void* Mesh::GetSkin(int boneCount)
{
    if (m_Skin.empty())
        return nullptr;
    if (boneCount == 4)
        return m_Skin.data();
    if (boneCount == 2)
    {
        if (m_CachedSkin2.size() != m_Skin.size())
        {
            m_CachedSkin2.resize(m_Skin.size());
            for (size_t i = 0; i < m_Skin.size(); i++)
            {
                const BoneInfluence& b = m_Skin[i];
                // Two weights are scaled to add up to 1 again after the others are dropped: 0.5
                // and 0.3 have the sum 0.8 and become 0.625 and 0.375.
                const float sum = b.weight[0] + b.weight[1];
                m_CachedSkin2[i] = BoneInfluence2{{b.weight[0] / sum, b.weight[1] / sum},
                                                  {b.boneIndex[0], b.boneIndex[1]}};
            }
        }
        return m_CachedSkin2.data();
    }
    if (m_CachedSkin1.size() != m_Skin.size())
    {
        m_CachedSkin1.resize(m_Skin.size());
        // With one bone no weight is needed, so just the first bone index is kept.
        for (size_t i = 0; i < m_Skin.size(); i++)
            m_CachedSkin1[i] = m_Skin[i].boneIndex[0];
    }
    return m_CachedSkin1.data();
}

Mesh* Mesh::InstantiateForOwner(Mesh* sharedMesh, Object* owner)
{
    const SInt32 ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (sharedMesh == nullptr)
    {
        Mesh* mesh = new Mesh();
        mesh->SetName(owner != nullptr ? owner->GetName() : EmptyString());
        mesh->m_OwnerInstanceID = ownerID;
        return mesh;
    }
    // A mesh that already belongs to this owner is returned as it is, so asking again does not
    // pile up copies.
    if (sharedMesh->m_OwnerInstanceID == ownerID)
        return sharedMesh;
    Mesh* mesh = new Mesh();
    CloneObjectState(*sharedMesh, *mesh);
    // Name and owner are set after the state is copied, so the copy cannot overwrite them.
    mesh->SetName(sharedMesh->GetName() + " Instance");
    mesh->m_OwnerInstanceID = ownerID;
    return mesh;
}
