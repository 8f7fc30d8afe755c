// Cooking and meshes. The cooked format is the kit's own: a tag, the counts, the points and
// the triangles (three 32-bit indices each), for a convex mesh its volume, and an end tag.
// Reading checks the tags, bounds the counts and every index before a mesh is made.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btConvexHullComputer.h>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
const UInt32 kTriangleMeshTag = 0x5A545249; // "ZTRI"
const UInt32 kConvexMeshTag = 0x5A435658;   // "ZCVX"
const UInt32 kEndTag = 0x5A454E44;          // "ZEND"
// Read refuses any other version, so this must change whenever the layout that Write produces
// changes.
const UInt32 kFormatVersion = 1;
// Far beyond any mesh a game cooks; a count above it is damage, not data.
const UInt32 kMaxCount = 1u << 24;

// Gathers points that may lie stride bytes apart into a packed array. It stops at the first one
// that is not finite, leaving out partly filled, so callers must discard it on false.
bool ReadPoints(const void* points, UInt32 count, UInt32 stride, std::vector<Vector3f>& out)
{
    out.resize(count);
    const UInt8* bytes = static_cast<const UInt8*>(points);
    for (UInt32 i = 0; i < count; i++)
    {
        float p[3];
        // The copy makes no demand on the alignment of the caller's data. The offset is widened
        // first, because 2^24 points at a stride of 256 bytes would already overflow 32 bits.
        memcpy(p, bytes + (size_t)i * stride, sizeof(p));
        out[i] = Vector3f(p[0], p[1], p[2]);
        if (!NxIsFinite(out[i]))
            return false;
    }
    return true;
}

// Widens 16-bit or 32-bit indices to one flat 32-bit list, three per triangle, so corner 1 of
// triangle 2 lands at position 7. An index equal to vertexCount is already out of range.
bool ReadTriangles(const void* triangles, UInt32 count, UInt32 stride, bool sixteenBit, UInt32 vertexCount,
                   bool flip, std::vector<UInt32>& out)
{
    out.resize((size_t)count * 3);
    const UInt8* bytes = static_cast<const UInt8*>(triangles);
    for (UInt32 t = 0; t < count; t++)
    {
        const UInt8* at = bytes + (size_t)t * stride;
        for (int k = 0; k < 3; k++)
        {
            UInt32 index;
            if (sixteenBit)
            {
                UInt16 small;
                memcpy(&small, at + 2 * k, sizeof(small));
                index = small;
            }
            else
                memcpy(&index, at + 4 * k, sizeof(index));
            if (index >= vertexCount)
                return false;
            out[(size_t)t * 3 + (size_t)k] = index;
        }
        // Exchanging two corners reverses the winding and so the normal: (0, 1, 2) becomes (0, 2,
        // 1).
        if (flip)
            std::swap(out[(size_t)t * 3 + 1], out[(size_t)t * 3 + 2]);
    }
    return true;
}

// Adds up signed tetrahedra between the origin and each triangle; parts outside the mesh cancel,
// provided the surface is closed and wound one way. For corners at the origin and one unit along
// each axis, three faces contribute 0 and the slanted one 1, giving 1/6. The absolute value makes
// inward and outward winding equal, and no triangles give 0.
float EnclosedVolume(const std::vector<Vector3f>& points, const std::vector<UInt32>& triangles)
{
    double volume = 0.0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const Vector3f& a = points[triangles[t]];
        const Vector3f& b = points[triangles[t + 1]];
        const Vector3f& c = points[triangles[t + 2]];
        volume += (double)Dot(a, Cross(b, c));
    }
    return (float)std::fabs(volume / 6.0);
}

// Writes the part common to both mesh kinds. The caller adds the end tag, and for a convex mesh
// the volume before it, so Read likewise stops after the triangles.
void Write(NxStream& stream, UInt32 tag, const std::vector<Vector3f>& points, const std::vector<UInt32>& triangles)
{
    stream.storeDword(tag).storeDword(kFormatVersion);
    stream.storeDword((UInt32)points.size()).storeDword((UInt32)(triangles.size() / 3));
    // Whole arrays at once: points are three packed floats and indices 32-bit words, in
    // native byte order, as the single stores would write them.
    static_assert(sizeof(Vector3f) == 12, "points are stored as three packed floats");
    // The cooking functions cap both counts at kMaxCount, so the byte sizes fit in 32 bits: 2^24
    // points of 12 bytes are 201326592 bytes.
    if (!points.empty())
        stream.storeBuffer(points.data(), (UInt32)(points.size() * sizeof(Vector3f)));
    if (!triangles.empty())
        stream.storeBuffer(triangles.data(), (UInt32)(triangles.size() * sizeof(UInt32)));
}

// Up to this many values are read at once: a damaged count grows the arrays only as far as
// the stream really goes.
const UInt32 kReadChunk = 4096;

// Reads what Write wrote; false on a wrong tag, a count out of bounds, a point that is not a
// finite number or an index beyond the points.
bool Read(const NxStream& stream, UInt32 tag, std::vector<Vector3f>& points, std::vector<UInt32>& triangles)
{
    if (stream.readDword() != tag || stream.readDword() != kFormatVersion)
        return false;
    const UInt32 vertexCount = stream.readDword();
    const UInt32 triangleCount = stream.readDword();
    // Zero triangles pass here, because a convex mesh may have none; createTriangleMesh refuses
    // them itself.
    if (vertexCount == 0 || vertexCount > kMaxCount || triangleCount > kMaxCount)
        return false;
    points.clear();
    triangles.clear();
    // With 10000 points the rounds read 4096, 4096 and 1808. Each block is checked before the next
    // is allocated, so a short stream ends the loop early.
    while (points.size() < vertexCount)
    {
        const size_t first = points.size();
        const UInt32 count = std::min<UInt32>(kReadChunk, vertexCount - (UInt32)first);
        // Bytes the stream does not have stay not-a-number, which the check below refuses.
        points.resize(first + count, Vector3f(NAN, NAN, NAN));
        stream.readBuffer(&points[first], count * (UInt32)sizeof(Vector3f));
        for (size_t i = first; i < points.size(); i++)
            if (!NxIsFinite(points[i]))
                return false;
    }
    const size_t indexCount = (size_t)triangleCount * 3;
    while (triangles.size() < indexCount)
    {
        const size_t first = triangles.size();
        const UInt32 count = (UInt32)std::min<size_t>(kReadChunk, indexCount - first);
        // New entries start as vertexCount, which is itself out of range, so indices the stream
        // fails to supply are refused below. A block may end in the middle of a triangle, which
        // does no harm in a flat list.
        triangles.resize(first + count, vertexCount);
        stream.readBuffer(&triangles[first], count * (UInt32)sizeof(UInt32));
        for (size_t i = first; i < triangles.size(); i++)
            if (triangles[i] >= vertexCount)
                return false;
    }
    return true;
}
// A mesh goes only when no shape uses it.
template <class Kit, class Nx> bool ReleaseMesh(std::vector<Kit*>& meshes, Nx& mesh, const char* operation)
{
    char message[128];
    for (size_t i = 0; i < meshes.size(); i++)
        if (meshes[i] == &mesh)
        {
            // The mesh is found by address in the SDK's own list before its count is read, so one
            // that is not listed is never touched.
            if (meshes[i]->m_References > 0)
            {
                snprintf(message, sizeof(message), "%s: shapes still use the mesh", operation);
                KIT_ERROR(NXE_INVALID_OPERATION, message);
                return false;
            }
            // After a successful release the caller's reference is dangling.
            delete meshes[i];
            meshes.erase(meshes.begin() + (std::ptrdiff_t)i);
            return true;
        }
    snprintf(message, sizeof(message), "%s: not a mesh of this SDK", operation);
    KIT_ERROR(NXE_INVALID_PARAMETER, message);
    return false;
}
} // namespace

KitTriangleMesh::KitTriangleMesh(std::vector<Vector3f>&& vertices, std::vector<UInt32>&& triangles)
    : m_Vertices(std::move(vertices)), m_Triangles(std::move(triangles))
{
    // Bullet does not copy these arrays but keeps pointers into both vectors, so they must not be
    // resized while the mesh lives. At least one vertex is needed to take the address; Read
    // guarantees that.
    m_Array = new btTriangleIndexVertexArray((int)(m_Triangles.size() / 3), reinterpret_cast<int*>(m_Triangles.data()),
                                             3 * (int)sizeof(UInt32), (int)m_Vertices.size(), &m_Vertices[0].x,
                                             (int)sizeof(Vector3f));
    // The two flags ask for a quantized bounding-volume tree and for building it at once.
    m_Shape = new btBvhTriangleMeshShape(m_Array, true, true);
}

KitTriangleMesh::~KitTriangleMesh()
{
    // The shape refers to the array and to the edge map without owning them, so it is deleted
    // before both.
    delete m_Shape;
    delete m_Array;
    delete m_InnerEdges;
}

// Finds how neighbouring triangles meet, so that contacts on edges inside the surface can be
// corrected. The work is done on the first call only; the map is also attached to the shape.
void KitTriangleMesh::PrepareInnerEdges()
{
    if (m_InnerEdges != nullptr)
        return;
    m_InnerEdges = new btTriangleInfoMap();
    btGenerateInternalEdgeInfo(m_Shape, m_InnerEdges);
}

// Only stores what it is given: the volume is the one from the stream, not computed again.
KitConvexMesh::KitConvexMesh(std::vector<Vector3f>&& vertices, std::vector<UInt32>&& triangles, float volume)
    : m_Vertices(std::move(vertices)), m_Triangles(std::move(triangles)), m_Volume(volume)
{
}

NxTriangleMesh* KitSDK::createTriangleMesh(const NxStream& stream)
{
    std::vector<Vector3f> points;
    std::vector<UInt32> triangles;
    // The order of these tests matters: the end tag can be read only once the triangles before it
    // have been consumed.
    if (!Read(stream, kTriangleMeshTag, points, triangles) || triangles.empty() || stream.readDword() != kEndTag)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createTriangleMesh: the stream holds no cooked triangle mesh");
        return nullptr;
    }
    KitTriangleMesh* mesh = new KitTriangleMesh(std::move(points), std::move(triangles));
    // The list keeps the mesh until releaseTriangleMesh deletes it.
    m_TriangleMeshes.push_back(mesh);
    return mesh;
}

bool KitSDK::releaseTriangleMesh(NxTriangleMesh& mesh)
{
    return ReleaseMesh(m_TriangleMeshes, mesh, "NxPhysicsSDK::releaseTriangleMesh");
}

NxConvexMesh* KitSDK::createConvexMesh(const NxStream& stream)
{
    std::vector<Vector3f> points;
    std::vector<UInt32> triangles;
    bool ok = Read(stream, kConvexMeshTag, points, triangles);
    // The volume lies between the triangles and the end tag, so it must be read before the tag is
    // tested; after a failed Read the stream's position means nothing.
    const float volume = ok ? stream.readFloat() : 0.0f;
    if (!ok || points.size() < 3 || !NxIsFinite(volume) || volume < 0.0f || stream.readDword() != kEndTag)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createConvexMesh: the stream holds no cooked convex mesh");
        return nullptr;
    }
    KitConvexMesh* mesh = new KitConvexMesh(std::move(points), std::move(triangles), volume);
    m_ConvexMeshes.push_back(mesh);
    return mesh;
}

bool KitSDK::releaseConvexMesh(NxConvexMesh& mesh)
{
    return ReleaseMesh(m_ConvexMeshes, mesh, "NxPhysicsSDK::releaseConvexMesh");
}
} // namespace physkit

using namespace physkit;

// The allocator is ignored, and the call cannot report failure.
bool NxInitCooking(NxUserAllocator*, NxUserOutputStream* outputStream)
{
    SetCookingOutputStream(outputStream);
    return true;
}

bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream)
{
    std::vector<Vector3f> points;
    std::vector<UInt32> triangles;
    // The counts have the same upper bound as in Read, so a mesh is not cooked that loading would
    // refuse for its size. All checks come before the first write, so bad input leaves the stream
    // untouched.
    if (!desc.isValid() || desc.numTriangles == 0 || desc.numVertices > kMaxCount || desc.numTriangles > kMaxCount)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookTriangleMesh: mesh descriptor invalid");
        return false;
    }
    if (!ReadPoints(desc.points, desc.numVertices, desc.pointStrideBytes, points))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookTriangleMesh: a point is not a finite number");
        return false;
    }
    if (!ReadTriangles(desc.triangles, desc.numTriangles, desc.triangleStrideBytes,
                       (desc.flags & NX_MF_16_BIT_INDICES) != 0, desc.numVertices, (desc.flags & NX_MF_FLIPNORMALS) != 0,
                       triangles))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookTriangleMesh: a triangle names a point beyond the points");
        return false;
    }
    Write(stream, kTriangleMeshTag, points, triangles);
    stream.storeDword(kEndTag);
    return true;
}

bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream)
{
    std::vector<Vector3f> points;
    std::vector<UInt32> triangles;
    if (!desc.isValid() || desc.numVertices > kMaxCount || desc.numTriangles > kMaxCount)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookConvexMesh: mesh descriptor invalid");
        return false;
    }
    if (!ReadPoints(desc.points, desc.numVertices, desc.pointStrideBytes, points))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookConvexMesh: a point is not a finite number");
        return false;
    }
    // The flag applies to both branches: the hull's triangles are turned as they are made, the
    // caller's own by ReadTriangles.
    const bool flip = (desc.flags & NX_CF_FLIPNORMALS) != 0;
    if (desc.flags & NX_CF_COMPUTE_CONVEX)
    {
        btConvexHullComputer hull;
        // A negative result means failure; the two zeros ask for a hull that is not shrunk.
        if (hull.compute(&points[0].x, (int)sizeof(Vector3f), (int)points.size(), 0.0f, 0.0f) < 0.0f ||
            hull.vertices.size() < 3 || hull.faces.size() == 0)
        {
            KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookConvexMesh: no hull around the points");
            return false;
        }
        std::vector<Vector3f> hullPoints;
        for (int i = 0; i < hull.vertices.size(); i++)
            hullPoints.push_back(FromBt(hull.vertices[i]));
        // Each face is a planar polygon: a fan of triangles.
        for (int f = 0; f < hull.faces.size(); f++)
        {
            // The fan starts at the source of the face's first edge and takes each following edge
            // until one leads back there. A face 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3), two
            // triangles for four corners.
            const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
            const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
            const UInt32 root = (UInt32)first->getSourceVertex();
            while (edge->getTargetVertex() != first->getSourceVertex())
            {
                triangles.push_back(root);
                triangles.push_back((UInt32)edge->getSourceVertex());
                triangles.push_back((UInt32)edge->getTargetVertex());
                if (flip)
                    std::swap(triangles[triangles.size() - 2], triangles.back());
                edge = edge->getNextEdgeOfFace();
            }
        }
        // The new triangles index the hull's vertices, not the caller's points, so the point list
        // has to be exchanged along with them.
        points.swap(hullPoints);
    }
    else if (!ReadTriangles(desc.triangles, desc.numTriangles, desc.triangleStrideBytes,
                            (desc.flags & NX_CF_16_BIT_INDICES) != 0, desc.numVertices, flip, triangles))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxCookConvexMesh: a triangle names a point beyond the points");
        return false;
    }
    Write(stream, kConvexMeshTag, points, triangles);
    // Computed from the final points and triangles, whichever branch made them, and stored where
    // createConvexMesh reads it.
    stream.storeFloat(EnclosedVolume(points, triangles));
    stream.storeDword(kEndTag);
    return true;
}
