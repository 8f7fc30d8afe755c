#pragma once
// The bounding box of a game object from whatever draws it: its renderer when that has
// something to draw, else the mesh of its mesh filter. False (and a zero box) for neither.
#include "Runtime/Math/AABB.h"

class GameObject;

bool GetGameObjectLocalAABB(GameObject& gameObject, AABB& box);
bool GetGameObjectWorldAABB(GameObject& gameObject, AABB& box);
AABB GetGameObjectWorldAABB(GameObject& gameObject);
