#pragma once
// Per-vertex tangent frames (columns: tangent, binormal, normal) from positions, UVs and normals.
#include "Runtime/Utilities/BasicTypes.h"

struct Vector2f;
struct Vector3f;
class Matrix3x3f;

void ComputeTangentFrames(const Vector3f* positions, const Vector2f* uvs, const Vector3f* normals, Matrix3x3f* outFrames,
                          int vertexCount, const UInt32* triangles, int triangleCount);
void ComputeTangentFrames(const Vector3f* positions, const Vector2f* uvs, const Vector3f* normals, Matrix3x3f* outFrames,
                          int vertexCount, const UInt16* triangles, int triangleCount);
