#pragma once
// The primitive meshes of the built-in resource file, made from formulas: every vertex has a
// normal, a tangent (with the handedness of the UV layout) and a UV; every triangle faces
// outward (clockwise seen from the side its normal points to, the engine's front face).
#include <string>

class Mesh;

enum BuiltinMeshKind
{
    kBuiltinSphere,
    kBuiltinCapsule,
    kBuiltinCylinder,
    kBuiltinCube,
    kBuiltinPlane,
};

// Sphere: radius 0.5. Capsule: radius 0.5, height 2 along y. Cylinder: radius 0.5, height 2.
// Cube: side 1. Plane: 10 x 10 in x and z, facing +y. All centred on the origin. `detail`
// scales the number of segments (1 for the older, coarser meshes, 2 for the newer ones).
Mesh* MakeBuiltinMesh(BuiltinMeshKind kind, int detail, const std::string& name);
