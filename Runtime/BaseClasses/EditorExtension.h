#pragma once
#include "Runtime/BaseClasses/ObjectDefines.h"

// Common base of everything that lives in a scene or an asset file.
class EditorExtension : public Object
{
    DECLARE_OBJECT_CLASS(EditorExtension, Object, 18)
public:
    EditorExtension() = default;
    virtual bool IsPrefabAsset() const { return false; }
};
