#pragma once
// The unit cube the render tests draw: a normal per face, faces wound counter-clockwise seen
// from outside, centred on the origin; and the look they light it with.
#include <vector>

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Math/Vector3.h"

namespace scenetest
{
// A new mesh the caller owns.
inline Mesh* NewFaceNormalCube()
{
    std::vector<Vector3f> vertices, normals;
    std::vector<SInt32> triangles;
    const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    for (int axis = 0; axis < 3; axis++)
        for (float sign : {1.0f, -1.0f})
        {
            const Vector3f n = axes[axis] * sign;
            const Vector3f u = axes[(axis + 1) % 3] * sign;
            const Vector3f v = axes[(axis + 2) % 3];
            const SInt32 base = (SInt32)vertices.size();
            const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
            for (const auto& c : corners)
            {
                vertices.push_back(n * 0.5f + u * c[0] + v * c[1]);
                normals.push_back(n);
            }
            for (SInt32 i : {0, 1, 2, 0, 2, 3})
                triangles.push_back(base + i);
        }
    Mesh* mesh = new Mesh();
    mesh->SetVertices(vertices.data(), (int)vertices.size());
    mesh->SetNormals(normals.data(), (int)normals.size());
    mesh->SetSubMeshCount(1);
    mesh->SetTriangles(triangles.data(), (int)triangles.size(), 0, false);
    mesh->RecalculateBounds();
    return mesh;
}

// The default look of lit geometry: one orange pass lit by the vertex lights.
inline constexpr const char* kVertexLitText = "Shader \"VertexLit\" {\n"
                                              "  SubShader {\n"
                                              "    Pass {\n"
                                              "      Tags { \"LightMode\"=\"Vertex\" }\n"
                                              "      Material { Diffuse (1, 0.6, 0.2, 1) Ambient (1, 0.6, 0.2, 1) }\n"
                                              "      Lighting On\n"
                                              "    }\n"
                                              "  }\n"
                                              "}\n";
} // namespace scenetest
