#pragma once
// View IDs as the network tests write them: a scene view's (with its level prefix) or an
// allocated one's.
#include "Runtime/Network/NetworkViewID.h"

inline NetworkViewID SceneViewID(UInt32 id, UInt32 prefix)
{
    NetworkViewID viewID;
    viewID.SetSceneID(id);
    viewID.SetLevelPrefix(prefix);
    return viewID;
}

inline NetworkViewID AllocatedViewID(UInt32 id)
{
    NetworkViewID viewID;
    viewID.SetAllocatedID(id);
    return viewID;
}
