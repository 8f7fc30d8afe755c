#pragma once
// Cooking: meshes checked and written into the kit's own format, which the SDK reads back
// with createTriangleMesh / createConvexMesh. Cooking works without an SDK.
#include "External/PhysicsKit/NxPhysicsDescs.h"

bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr);

// False (with a report to the cooking output stream) for a description the kit refuses:
// no points, a triangle index beyond the points, points that are not finite, a hull that
// cannot be built. Nothing is written then.
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
