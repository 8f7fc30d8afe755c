/*
 * Generates the sphere, capsule, cylinder, cube and plane from formulas. MakeBuiltinMesh picks a
 * build function, which fills a MeshBuilder mainly through AddGrid, passing a surface function
 * that gives position and normal for each (u, v). Triangle winding follows from the vertex normals
 * and not from the order of the indices, so a shape has to get its normals right first. Build then
 * derives tangents from the finished triangles and UVs and hands the arrays to a new Mesh.
 */
#include "Tools/BuiltinResources/BuiltinMeshes.h"

#include <cmath>
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"

namespace
{
const float kPi = 3.14159265358979f;

// The positions, normals and uvs run parallel: AddVertex appends to all three, and the index it
// returns is valid in each. Triangles hold three such indices apiece.
struct MeshBuilder
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<SInt32> triangles;

    SInt32 AddVertex(const Vector3f& position, const Vector3f& normal, const Vector2f& uv)
    {
        positions.push_back(position);
        normals.push_back(normal);
        uvs.push_back(uv);
        return (SInt32)positions.size() - 1;
    }

    // Adds the triangle facing the way its vertex normals point; a triangle whose corners
    // coincide (at a pole) is left out.
    void AddTriangle(SInt32 a, SInt32 b, SInt32 c)
    {
        // The cross product is twice the triangle's area long, so the limit on its square drops
        // areas below about 5e-7.
        const Vector3f cross = Cross(positions[(size_t)b] - positions[(size_t)a], positions[(size_t)c] - positions[(size_t)a]);
        if (SqrMagnitude(cross) < 1e-12f)
            return;
        // The sum of the corner normals stands for the outward side. If the cross product points
        // against it, swapping two corners reverses the winding.
        const Vector3f normal = normals[(size_t)a] + normals[(size_t)b] + normals[(size_t)c];
        if (Dot(cross, normal) < 0.0f)
            std::swap(b, c);
        triangles.insert(triangles.end(), {a, b, c});
    }

    // The corners go around the quad, which is split along a-c. Where one edge shrinks to a point,
    // one half is dropped and the other still closes the surface.
    void AddQuad(SInt32 a, SInt32 b, SInt32 c, SInt32 d)
    {
        AddTriangle(a, b, c);
        AddTriangle(a, c, d);
    }

    // A grid of (columns + 1) x (rows + 1) vertices from a surface function of (u, v) in 0..1.
    template <class Surface> void AddGrid(int columns, int rows, Surface surface)
    {
        // Indices start after the vertices already present, so one builder can take several grids,
        // as the cube's faces do.
        const SInt32 first = (SInt32)positions.size();
        for (int row = 0; row <= rows; row++)
            for (int column = 0; column <= columns; column++)
            {
                // Both ends are included, so a surface that closes on itself has two vertices at
                // the seam, one with u = 0 and one with u = 1, and the texture does not run
                // backwards across the last column. Neither count may be 0.
                const float u = (float)column / (float)columns;
                const float v = (float)row / (float)rows;
                Vector3f position, normal;
                surface(u, v, position, normal);
                AddVertex(position, normal, Vector2f(u, v));
            }
        for (int row = 0; row < rows; row++)
            for (int column = 0; column < columns; column++)
            {
                // With 12 columns a row holds 13 vertices: the cell at row 1, column 2 starts at
                // first + 15, and the corner one row up is 13 further.
                const SInt32 a = first + row * (columns + 1) + column;
                const SInt32 c = a + columns + 1;
                AddQuad(a, a + 1, c + 1, c);
            }
    }

    // Per-vertex tangents from the triangles and UVs: the direction of increasing u, made
    // perpendicular to the normal; the handedness says whether increasing v runs along
    // normal x tangent (1) or against it (-1).
    std::vector<float> Tangents() const
    {
        std::vector<Vector3f> sDirection(positions.size(), Vector3f::zero);
        std::vector<Vector3f> tDirection(positions.size(), Vector3f::zero);
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        {
            const size_t index[3] = {(size_t)triangles[i], (size_t)triangles[i + 1], (size_t)triangles[i + 2]};
            const Vector3f e1 = positions[index[1]] - positions[index[0]];
            const Vector3f e2 = positions[index[2]] - positions[index[0]];
            const Vector2f d1 = uvs[index[1]] - uvs[index[0]];
            const Vector2f d2 = uvs[index[2]] - uvs[index[0]];
            // Twice the signed area of the triangle in UV space. Near zero the triangle shows no
            // direction for u, and dividing by it would give huge values.
            const float determinant = d1.x * d2.y - d2.x * d1.y;
            if (std::fabs(determinant) < 1e-12f)
                continue;
            const float r = 1.0f / determinant;
            // Solves e1 = s * d1.x + t * d1.y and e2 = s * d2.x + t * d2.y. With e1 = (2, 0, 0),
            // e2 = (0, 2, 0), d1 = (1, 0) and d2 = (0, 1), the determinant is 1 and s is (2, 0,
            // 0).
            const Vector3f s = (e1 * d2.y - e2 * d1.y) * r;
            const Vector3f t = (e2 * d1.x - e1 * d2.x) * r;
            for (size_t k : index)
            {
                // Vertices shared by several triangles collect the sum, which blends the
                // directions; the length is removed by Normalize later.
                sDirection[k] += s;
                tDirection[k] += t;
            }
        }
        std::vector<float> out;
        out.reserve(positions.size() * 4);
        for (size_t i = 0; i < positions.size(); i++)
        {
            const Vector3f& n = normals[i];
            // Taking away the part along the normal leaves a vector across it, provided the normal
            // has length 1.
            Vector3f tangent = sDirection[i] - n * Dot(n, sDirection[i]);
            // Too short a vector has no direction to normalize. The helper axis changes from y to
            // x when the normal is close to y, since their cross product would vanish there.
            if (SqrMagnitude(tangent) < 1e-12f)
            {
                // No UV gradient here (a pole): any direction across the normal will do.
                tangent = Cross(std::fabs(n.y) < 0.9f ? Vector3f(0, 1, 0) : Vector3f(1, 0, 0), n);
            }
            tangent = Normalize(tangent);
            const float handedness = Dot(Cross(n, tangent), tDirection[i]) < 0.0f ? -1.0f : 1.0f;
            out.insert(out.end(), {tangent.x, tangent.y, tangent.z, handedness});
        }
        return out;
    }

    // Tangents are computed at this point, so Build has to come after the last triangle and after
    // any change to the UVs, such as the capsule's. The mesh is made with new and handed to the
    // caller.
    Mesh* Build(const std::string& name) const
    {
        Mesh* mesh = new Mesh();
        mesh->SetName(name);
        const int count = (int)positions.size();
        mesh->SetVertices(positions.data(), count);
        mesh->SetNormals(normals.data(), count);
        const std::vector<float> tangents = Tangents();
        mesh->SetTangents(tangents.data(), count);
        mesh->SetUV(uvs.data(), count);
        mesh->SetUV1(uvs.data(), count);
        mesh->SetSubMeshCount(1);
        mesh->SetTriangles(triangles.data(), (int)triangles.size(), 0, false);
        mesh->RecalculateBounds();
        return mesh;
    }
};

// A point on a horizontal circle at height y. Given the cosine and sine of a latitude as radius
// and height, it yields a unit vector, which serves as a normal.
Vector3f Around(float angle, float radius, float y)
{
    return Vector3f(std::cos(angle) * radius, y, std::sin(angle) * radius);
}

// v runs from the south pole to the north pole and u once around. Detail 1 makes 12 x 8 cells, so
// 13 * 9 = 117 vertices, with a whole row of them at each pole.
void BuildSphere(MeshBuilder& builder, int detail)
{
    builder.AddGrid(12 * detail, 8 * detail, [](float u, float v, Vector3f& position, Vector3f& normal) {
        const float latitude = (v - 0.5f) * kPi;
        normal = Around(-u * 2.0f * kPi, std::cos(latitude), std::sin(latitude));
        position = normal * 0.5f;
    });
}

// A sphere cut at its equator, the halves half a unit up and down, a cylinder between.
// v runs from the bottom (0) to the top (1) in proportion to height.
void BuildCapsule(MeshBuilder& builder, int detail)
{
    const int segments = 12 * detail;
    const int capRings = 4 * detail;
    // The extra row of cells is the straight part, between two copies of the equator. Detail 1
    // gives 9 rows of cells: vertex rows 0 to 4 form the lower cap and 5 to 9 the upper.
    const int rows = 2 * capRings + 1;
    builder.AddGrid(segments, rows, [&](float u, float v, Vector3f& position, Vector3f& normal) {
        // v is row / rows in floating point; rounding recovers the row, where truncation could
        // land one too low.
        const int row = (int)std::lround(v * (float)rows);
        float latitude;
        float centre;
        if (row <= capRings)
        {
            latitude = ((float)row / (float)capRings - 1.0f) * 0.5f * kPi;
            centre = -0.5f;
        }
        else
        {
            latitude = (float)(row - capRings - 1) / (float)capRings * 0.5f * kPi;
            centre = 0.5f;
        }
        normal = Around(-u * 2.0f * kPi, std::cos(latitude), std::sin(latitude));
        position = normal * 0.5f + Vector3f(0, centre, 0);
    });
    // The UVs follow height so the texture is not stretched on the straight part.
    for (size_t i = 0; i < builder.uvs.size(); i++)
        builder.uvs[i].y = builder.positions[i].y * 0.5f + 0.5f;
}

// A fan around a centre vertex, with `facing` 1 for up and -1 for down. The rim has its own
// vertices because its normals differ from those of the side wall.
void BuildDisc(MeshBuilder& builder, int segments, float y, float facing)
{
    const Vector3f normal(0, facing, 0);
    const SInt32 centre = builder.AddVertex(Vector3f(0, y, 0), normal, Vector2f(0.5f, 0.5f));
    const SInt32 first = (SInt32)builder.positions.size();
    for (int i = 0; i <= segments; i++)
    {
        const float angle = (float)i / (float)segments * 2.0f * kPi;
        const Vector3f position = Around(angle, 0.5f, y);
        // Turning z by `facing` keeps the picture from looking mirrored from below: the rim point
        // at z = 0.5 has v = 1 on the upper disc and 0 on the lower.
        builder.AddVertex(position, normal, Vector2f(position.x + 0.5f, position.z * facing + 0.5f));
    }
    // One index order serves both discs, since AddTriangle turns each triangle to match the
    // normals.
    for (int i = 0; i < segments; i++)
        builder.AddTriangle(centre, first + i, first + i + 1);
}

void BuildCylinder(MeshBuilder& builder, int detail)
{
    const int segments = 12 * detail;
    // The side is straight, so a single row of cells is enough. With the discs, detail 1 comes to
    // 26 + 2 * 14 = 54 vertices.
    builder.AddGrid(segments, 1, [](float u, float v, Vector3f& position, Vector3f& normal) {
        normal = Around(-u * 2.0f * kPi, 1.0f, 0.0f);
        position = Vector3f(normal.x * 0.5f, v * 2.0f - 1.0f, normal.z * 0.5f);
    });
    BuildDisc(builder, segments, 1.0f, 1.0f);
    BuildDisc(builder, segments, -1.0f, -1.0f);
}

// Six separate grids of four vertices make 24, so each face keeps its own flat normal and a full
// 0..1 range of UVs.
void BuildCube(MeshBuilder& builder)
{
    // Each face: its normal and the two directions its u and v run along.
    const Vector3f faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& face : faces)
        builder.AddGrid(1, 1, [&face](float u, float v, Vector3f& position, Vector3f& normal) {
            normal = face[0];
            // For the +x face, u = 1 and v = 0 give the corner (0.5, -0.5, 0.5).
            position = face[0] * 0.5f + face[1] * (u - 0.5f) + face[2] * (v - 0.5f);
        });
}

// Detail 1 makes 5 x 5 cells of 2 units, detail 2 makes 10 x 10 cells of 1 unit.
void BuildPlane(MeshBuilder& builder, int detail)
{
    builder.AddGrid(5 * detail, 5 * detail, [](float u, float v, Vector3f& position, Vector3f& normal) {
        normal = Vector3f(0, 1, 0);
        position = Vector3f((u - 0.5f) * 10.0f, 0.0f, (v - 0.5f) * 10.0f);
    });
}
} // namespace

// `detail` has no effect on the cube; for the other shapes it must be at least 1, as AddGrid
// divides by the resulting counts.
Mesh* MakeBuiltinMesh(BuiltinMeshKind kind, int detail, const std::string& name)
{
    MeshBuilder builder;
    switch (kind)
    {
    case kBuiltinSphere: BuildSphere(builder, detail); break;
    case kBuiltinCapsule: BuildCapsule(builder, detail); break;
    case kBuiltinCylinder: BuildCylinder(builder, detail); break;
    case kBuiltinCube: BuildCube(builder); break;
    case kBuiltinPlane: BuildPlane(builder, detail); break;
    }
    return builder.Build(name);
}
