#pragma once
// The geometry asset: per-vertex channels, one index buffer shared by its sub-meshes, local
// bounds and the triangle list the physics mesh builder reads. Objects that draw a mesh link
// a node into its users list and are told synchronously about every change.
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Filters/Mesh/MeshUtility.h"
#include "Runtime/GfxDevice/VertexArrays.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class MessageIdentifier;
class Matrix4x4f;
class VBO;
struct SharedVertexBuffer;

// One range of the index buffer: a triangle list, or one strip when isTriStrip is non-zero.
struct SubMesh
{
    UInt32 firstByte = 0;
    UInt32 indexCount = 0;
    UInt32 isTriStrip = 0;
    UInt32 triangleCount = 0;
};

struct BoneInfluence
{
    float weight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SInt32 boneIndex[4] = {0, 0, 0, 0};
};

struct BoneInfluence2
{
    float weight[2];
    SInt32 boneIndex[2];
};

class Mesh : public NamedObject
{
    DECLARE_OBJECT_CLASS(Mesh, NamedObject, 43)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Flags of SetSubMeshIndices.
    enum
    {
        kIndices16Bit = 1,
        kIndicesStrip = 2,
        kRebuildCollisionTriangles = 4,
    };
    // Vertex counts a 16-bit index can reach.
    enum
    {
        kMaxVertexCount = 65535
    };

    Mesh();
    ~Mesh() override;

    void OnAfterLoad(int mode) override;

    // ---- channels; each setter reports and returns false when the count does not fit ----
    bool SetVertices(const Vector3f* values, int count);
    bool SetNormals(const Vector3f* values, int count);
    // Four floats per vertex: tangent x, y, z and handedness.
    bool SetTangents(const float* xyzw, int count);
    bool SetUV(const Vector2f* values, int count);
    bool SetUV1(const Vector2f* values, int count);
    bool SetColors(const ColorRGBA* values, int count);
    bool SetColors32(const ColorRGBA32* values, int count);
    bool SetBoneWeights(const BoneInfluence* values, int count);

    int GetVertexCount() const { return (int)m_Vertices.size(); }
    const std::vector<Vector3f>& GetVertices() const { return m_Vertices; }
    const std::vector<Tangent>& GetTangentSpace() const { return m_TangentSpace; }
    const std::vector<Vector2f>& GetUV() const { return m_UV; }
    const std::vector<Vector2f>& GetUV1() const { return m_UV1; }
    const std::vector<ColorRGBA32>& GetColors() const { return m_Colors; }
    const std::vector<BoneInfluence>& GetBoneWeights() const { return m_Skin; }

    // Engine code that writes the arrays in place says what it changed once, here.
    std::vector<Vector3f>& GetVerticesForWriting() { return m_Vertices; }
    std::vector<Tangent>& GetTangentSpaceForWriting() { return m_TangentSpace; }
    std::vector<Vector2f>& GetUVForWriting() { return m_UV; }
    std::vector<Vector2f>& GetUV1ForWriting() { return m_UV1; }
    std::vector<ColorRGBA32>& GetColorsForWriting() { return m_Colors; }
    void SetChannelsDirty(bool verticesChanged, bool indicesChanged);

    // ---- bounds ----
    const AABB& GetBounds() const { return m_LocalAABB; }
    void SetBounds(const AABB& aabb);
    void RecalculateBounds();

    void Clear();

    // ---- sub-meshes and indices ----
    int GetSubMeshCount() const { return (int)m_SubMeshes.size(); }
    const SubMesh& GetSubMesh(int index) const { return m_SubMeshes[(size_t)index]; }
    void SetSubMeshCount(int count);
    bool SetSubMeshIndices(const void* values, int count, int subMeshIndex, int flags);
    bool SetTriangles(const SInt32* values, int count, int subMeshIndex, bool strip);
    bool SetTriangles16(const UInt16* values, int count, int subMeshIndex, bool strip);

    // The getters read the index buffer at the mesh's own index size.
    void GetAllTriangles(std::vector<SInt32>& out) const;
    void GetSubMeshTriangles(std::vector<SInt32>& out, int subMeshIndex) const;
    void AppendSubMeshTriangles(std::vector<SInt32>& out, int subMeshIndex) const;
    void GetTriangleStrip(std::vector<SInt32>& out, int subMeshIndex) const;
    bool GetTriangle(int triangleIndex, SInt32 out[3]) const;

    bool Uses16BitIndices() const { return m_Use16BitIndices != 0; }
    int GetIndexSize() const { return m_Use16BitIndices != 0 ? 2 : 4; }
    const std::vector<UInt8>& GetIndexBuffer() const { return m_IndexBuffer; }
    const UInt8* GetSubMeshIndexData(int subMeshIndex) const;
    int GetTotalIndexCount() const { return (int)(m_IndexBuffer.size() / (size_t)GetIndexSize()); }
    // The index at a position of the whole buffer (below GetTotalIndexCount).
    UInt32 GetIndex(size_t position) const;

    void RecalculateNormals();
    // Recalculates the bounds and redraws every triangle-list sub-mesh that makes one strip
    // as that strip (MeshOptimization.cpp); the others stay lists.
    void Optimize();
    void RebuildCollisionTriangles();
    const std::vector<UInt32>& GetCollisionTriangles() const { return m_CollisionTriangles; }
    int GetCollisionVertexCount() const { return m_CollisionVertexCount; }

    // Per-vertex skin for a bone count: 4 gives BoneInfluence records, 2 BoneInfluence2
    // records, any other value one SInt32 bone index per vertex. Null without weights.
    const void* GetSkin(int boneCount);

    // ---- users ----
    // A user links its own node (owner = the user object) and unlinks it itself.
    void AddUser(IntrusiveListNode& node) { m_Users.PushFront(node); }
    IntrusiveList& GetUsers() { return m_Users; }
    void NotifyUsers(const MessageIdentifier& message);

    // The mesh an owner may change privately: the shared mesh itself when it was made for
    // this owner, else a new copy of it (a new empty mesh when there is none).
    static Mesh* InstantiateForOwner(Mesh* sharedMesh, Object* owner);
    SInt32 GetOwnerInstanceID() const { return m_OwnerInstanceID; }

    // ---- what the vertex-buffer feed reads: which data changed since the last upload ----
    bool AreVerticesDirty() const { return m_VerticesDirty; }
    bool AreIndicesDirty() const { return m_IndicesDirty; }
    void ClearDirtyFlags()
    {
        m_VerticesDirty = false;
        m_IndicesDirty = false;
    }

    // ---- the vertex-buffer feed (MeshVertexBuffer.cpp) ----
    // Points `source` at the mesh's own arrays (nothing is copied) for the wanted channels
    // (VertexChannelMask bits; the position is always given) and its indices at their size;
    // `missingChannels` gets the wanted channels the mesh cannot supply.
    void BuildStreamSource(UInt32 wantedChannels, VertexStreamSource& source, UInt32& missingChannels) const;
    // The mesh's own vertex buffer holding at least the wanted channels, uploading only what
    // changed since the last call; channels once uploaded stay. Null without indices or
    // without a device. `missingChannels`: the wanted channels the mesh lacks, for which the
    // caller supplies defaults.
    VBO* GetVBO(UInt32 wantedChannels, UInt32& missingChannels);
    // Uploads vertices and indices into a buffer the caller owns; the mesh's own buffer and
    // flags are left alone. False without indices.
    bool UploadToVBO(UInt32 channels, UInt32& missingChannels, VBO& vbo) const;
    // Makes `destination` a copy of `source` with the matrix applied to positions, normals and
    // tangents (bounds stay the source's).
    static void CopyScaled(const Mesh& source, const Matrix4x4f& matrix, Mesh& destination);

    // ---- one vertex buffer for meshes whose data are equal by construction ----
    // Changes with every change of the mesh's data and is never handed to another mesh: two
    // meshes made the same way from the same serial hold the same data.
    UInt64 GetContentSerial() const { return m_ContentSerial; }
    // From now on the mesh draws from `buffer`, which other meshes with the same data share;
    // whichever of them draws first fills it. Any change to the mesh's data takes it back to a
    // buffer of its own.
    void ShareVertexBuffer(std::shared_ptr<SharedVertexBuffer> buffer);
    bool SharesVertexBuffer() const { return m_SharedBuffer != nullptr; }

    // Version-1 geometry (a level of detail of face lists or strips) into sub-meshes.
    struct LODMeshData;
    struct LOD;
    void ConvertLODData(std::vector<LOD>& lods);

private:
    void DidModify(bool verticesChanged, bool indicesChanged);
    // The data changed: a new serial, and off any shared buffer.
    void NewContent();
    // Refreshes a buffer from the mesh's arrays with what changed since it was last filled.
    VBO* RefreshVBO(std::unique_ptr<VBO>& vbo, UInt32& channelsInVBO, UInt32& missingInVBO, bool& verticesDirty,
                    bool& indicesDirty, UInt32 wantedChannels, UInt32& missingChannels) const;
    void DropSkinCaches();
    bool IndicesBelow(size_t vertexCount) const;
    void SwapIndexBufferBytes();
    // Makes data read from outside safe to use: channels of the wrong length, sub-meshes
    // outside the index buffer and indices past the vertices are dropped and reported.
    void SanitizeLoadedData();
    void ResetIndices();

    SInt32 m_Use16BitIndices = 1;
    std::vector<UInt8> m_IndexBuffer;
    std::vector<SubMesh> m_SubMeshes;
    std::vector<Vector3f> m_Vertices;
    std::vector<BoneInfluence> m_Skin;
    std::vector<BoneInfluence2> m_CachedSkin2;
    std::vector<SInt32> m_CachedSkin1;
    std::vector<Vector2f> m_UV;
    std::vector<Vector2f> m_UV1;
    std::vector<ColorRGBA32> m_Colors;
    std::vector<Tangent> m_TangentSpace;
    AABB m_LocalAABB;
    SInt32 m_CollisionVertexCount = 0;
    std::vector<UInt32> m_CollisionTriangles;

    IntrusiveList m_Users;
    SInt32 m_OwnerInstanceID = 0;
    // Set by every change, cleared by the feed once it uploaded; a new or loaded mesh
    // uploads everything at its first draw.
    bool m_VerticesDirty = true;
    bool m_IndicesDirty = true;
    // Made at the first GetVBO (a mesh loaded without a device never needs one).
    std::unique_ptr<VBO> m_VBO;
    UInt32 m_ChannelsInVBO = 0;
    UInt32 m_MissingChannelsInVBO = 0;
    // In place of m_VBO while set.
    std::shared_ptr<SharedVertexBuffer> m_SharedBuffer;
    UInt64 m_ContentSerial = 0;
};

// A vertex buffer drawn by several meshes with equal data, with what it holds.
struct SharedVertexBuffer
{
    SharedVertexBuffer();
    ~SharedVertexBuffer();
    std::unique_ptr<VBO> vbo;
    UInt32 channels = 0;
    UInt32 missingChannels = 0;
    bool verticesDirty = true;
    bool indicesDirty = true;
};

// The stored form of version-1 geometry.
struct Mesh::LODMeshData
{
    std::vector<Face> faces;
    std::vector<UInt16> strips;
    SInt32 triangleCount = 0;
};
struct Mesh::LOD
{
    std::vector<LODMeshData> m_MeshData;
};
