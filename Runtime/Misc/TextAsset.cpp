/*
 * Serializes a text and its path, and gives subclasses default behaviour to override: setting the
 * text marks the asset changed and succeeds, and the class name is empty.
 */
#include "Runtime/Misc/TextAsset.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(TextAsset)
IMPLEMENT_OBJECT_SERIALIZE(TextAsset)

// The stored order (text before path) differs from the declaration order.
template <class TransferFunction> void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script", kHideInEditorMask);
    transfer.Transfer(m_PathName, "m_PathName", kHideInEditorMask);
}

// Both strings are complete after Transfer, so nothing remains to be done.
void TextAsset::OnAfterLoad(int)
{
}

bool TextAsset::SetScriptText(const std::string& text)
{
    m_Script = text;
    SetDirty();
    return true;
}

std::string TextAsset::GetScriptClassName() const
{
    return std::string();
}
