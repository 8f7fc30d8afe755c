#pragma once
#include <string>

#include "Runtime/BaseClasses/EditorExtension.h"

// Base of the assets that carry their own name; "m_Name" is the first serialized field
// of every such asset.
class NamedObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(NamedObject, EditorExtension, 130)
    DECLARE_OBJECT_SERIALIZE()
public:
    NamedObject() = default;

    const std::string& GetName() const override { return m_Name; }
    void SetName(const std::string& name) override;

protected:
    std::string m_Name;
};
