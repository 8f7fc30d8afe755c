#pragma once
// Mesh optimisation: triangle lists redrawn as single strips (Mesh::Optimize).
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

// One triangle list (three indices per triangle) as one strip in which every triangle keeps
// its winding; separate parts are joined by repeated vertices. True when the list became
// exactly one strip, which then replaces `out`; false, with `out` unchanged, when it could
// not (an edge shared by three or more triangles, or no triangle).
bool Stripify(const SInt32* triangles, int indexCount, std::vector<UInt32>& out);
