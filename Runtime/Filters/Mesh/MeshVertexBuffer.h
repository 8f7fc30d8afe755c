#pragma once
// Drawing a mesh through its vertex buffer. The mesh's part of the feed (stream source, lazy
// upload, scaled copies) is declared with the Mesh in LodMesh.h.
#include "Runtime/GfxDevice/VertexArrays.h"

class Mesh;

// Draws one sub-mesh (an index past the last is the last) with the channels a pass binds,
// refreshing the mesh's buffer first; a colour the mesh lacks draws white. False when nothing
// was drawn (no indices, no device, or the buffer refused the range).
bool DrawMeshSubMeshVBO(Mesh& mesh, const Lumacraft::ChannelAssigns& channels, int subMeshIndex);
