/*
 * Transfers an asset's name directly after the base class data, and marks the object dirty on each
 * SetName, even when the name is unchanged.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(NamedObject)
IMPLEMENT_OBJECT_SERIALIZE(NamedObject)

template <class TransferFunction> void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
}

void NamedObject::SetName(const std::string& name)
{
    m_Name = name;
    SetDirty();
}
