#pragma once
// The physics kit: rigid bodies, shapes, materials, joints, scene queries and the reports of
// a simulation step, with the names the engine uses for them. It simulates on Bullet
// (single precision), which stays inside the kit: no header under External/PhysicsKit/
// other than those of its Bullet/ folder names it, and only the kit includes those.
//
// There is one SDK per process. Creating it again while it exists hands back the same SDK
// (each creation is matched by a release); scenes, meshes and the cooking library live
// within it.
#include "External/PhysicsKit/NxPhysicsObjects.h"

// The SDK, or null when it cannot be made (errorCode says why; the reason also goes to the
// output stream when one is given). The allocator takes every allocation of the kit and the
// simulation while the SDK exists; null: the C heap.
NxPhysicsSDK* NxCreatePhysicsSDK(UInt32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);

// The SDK while one exists, else null.
NxPhysicsSDK* NxGetPhysicsSDK();
