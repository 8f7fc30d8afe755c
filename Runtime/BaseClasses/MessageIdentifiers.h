#pragma once
// Every engine message of the player, declared once here so that senders and
// receivers in any subsystem share the same identifiers and the numbering sees the
// whole set from the start.
#include "Runtime/BaseClasses/MessageIdentifier.h"

// Object model.
extern MessageIdentifier kLayersChanged;
extern MessageIdentifier kDestroyedComponent; // a notification
extern MessageIdentifier kDidAddComponent;
extern MessageIdentifier kDidRemoveComponent;
extern MessageIdentifier kTransformChanged;

// Cameras and culling.
extern MessageIdentifier kPreCull;
extern MessageIdentifier kPostRender;
extern MessageIdentifier kPreRender;
extern MessageIdentifier kBecameVisible;
extern MessageIdentifier kBecameInvisible;
extern MessageIdentifier kWillRenderObject;

// Physics.
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kControllerColliderHit;
extern MessageIdentifier kControllerControllerHit;
extern MessageIdentifier kTriggerEnter;
extern MessageIdentifier kTriggerExit;
extern MessageIdentifier kTriggerStay;
extern MessageIdentifier kCollisionEnter;
extern MessageIdentifier kCollisionExit;
extern MessageIdentifier kCollisionStay;
extern MessageIdentifier kJointBreak;
extern MessageIdentifier kParticleCollision;

// Meshes.
extern MessageIdentifier kDidModifyMesh;
extern MessageIdentifier kDidModifyMeshBounds;
extern MessageIdentifier kDidModifyMeshDelete;
extern MessageIdentifier kDidModifyMeshValidity;

// Player.
extern MessageIdentifier kLevelWasLoaded;
extern MessageIdentifier kApplicationPause;
extern MessageIdentifier kApplicationQuit;

// Networking and the master server.
extern MessageIdentifier kConnectedToServer;
extern MessageIdentifier kDisconnectedFromServer;
extern MessageIdentifier kFailedToConnect;
extern MessageIdentifier kServerInitialized;
extern MessageIdentifier kPlayerConnected;
extern MessageIdentifier kPlayerDisconnected;
extern MessageIdentifier kDisconnectedFromMasterServer;
extern MessageIdentifier kFailedToConnectToMasterServer;

// Terrain.
extern MessageIdentifier kTerrainChanged;
