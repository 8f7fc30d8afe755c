#include "Runtime/BaseClasses/NamedObject.h"

IMPLEMENT_ABSTRACT_CLASS(NamedObject)

void NamedObject::SetName(const std::string& name)
{
    m_Name = name;
    SetDirty();
}
