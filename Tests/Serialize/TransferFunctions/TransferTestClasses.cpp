/*
 * Each Transfer template lists the fields of one test type, and the TransferFunction passed in
 * decides what is done with them, such as writing or reading. The object classes call
 * Super::Transfer first, so inherited fields come before their own. The order of the calls is the
 * order of the fields in positional data, so moving a line changes the stored bytes.
 */
#include "Tests/Serialize/TransferFunctions/TransferTestClasses.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(TransferTestObject)
IMPLEMENT_OBJECT_SERIALIZE(TransferTestObject)
IMPLEMENT_CLASS(TransferTestComponent)
IMPLEMENT_OBJECT_SERIALIZE(TransferTestComponent)
IMPLEMENT_CLASS(TransferTestBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(TransferTestBehaviour)
IMPLEMENT_CLASS(TransferTestEmpty)
IMPLEMENT_OBJECT_SERIALIZE(TransferTestEmpty)

template <class TransferFunction> void TransferTestRecord::Transfer(TransferFunction& transfer)
{
    TRANSFER(name);
    TRANSFER(weight);
}

template <class TransferFunction> void TransferTestObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Bool);
    transfer.TransferWithTypeString(m_BoolAsByte, "m_BoolAsByte", "UInt8");
    TRANSFER(m_Char);
    TRANSFER(m_SInt8);
    TRANSFER(m_UInt8);
    TRANSFER(m_SInt16);
    TRANSFER(m_UInt16);
    TRANSFER(m_Int);
    transfer.TransferWithTypeString(m_SInt32, "m_SInt32", "SInt32");
    TRANSFER(m_UInt32);
    transfer.TransferWithTypeString(m_UnsignedInt, "m_UnsignedInt", "unsigned int");
    transfer.Transfer(m_Float, "m_Float", 0x800);
    TRANSFER(m_Double);
    TRANSFER(m_Mode);
    TRANSFER(m_String);
    TRANSFER(m_Shorts);
    TRANSFER(m_Strings);
    TRANSFER(m_Nested);
    TRANSFER(m_Set);
    TRANSFER(m_Map);
    TRANSFER(m_Pair);
    TRANSFER(m_Records);
    TRANSFER(m_Reference);
    TRANSFER(m_References);
    TRANSFER(m_Vector2);
    TRANSFER(m_Vector3);
    TRANSFER(m_Rotation);
    transfer.Transfer(m_Color, "m_Color", 0x800);
    TRANSFER(m_Color32);
    TRANSFER(m_Rect);
    TRANSFER(m_Bounds);
    TRANSFER(m_Matrix);
    TRANSFER(m_Points);
    TRANSFER(m_Guid);
    TRANSFER(m_Mask);

    // Raw block in two steps: the count, then the bytes straight into the buffer.
    SInt32 blobSize = (SInt32)m_Blob.size();
    // When reading, this call fills blobSize, so the resize has to stand between it and the data
    // call. The swapped-bytes test takes the last five bytes as this block, so it must stay the
    // last field.
    SInt32 position = transfer.TransferTypeless(&blobSize, "m_Blob", 1);
    if (transfer.IsReading())
        m_Blob.resize((size_t)blobSize);
    // An empty block still makes the call, with length 0 and a null pointer.
    transfer.TransferTypelessData(position, 0, blobSize, m_Blob.empty() ? nullptr : m_Blob.data());
    transfer.ClearAlignmentRequest();
}

template <class TransferFunction> void TransferTestComponent::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Byte writing and type tree building both pass through this condition, so under the flag the
    // two leave the reference out alike.
    if ((transfer.GetFlags() & kIgnoreHierarchyReferences) == 0)
        transfer.TransferWithTypeString(m_GameObject, "m_GameObject", "PPtr<GameObject>", 0x61);
}

template <class TransferFunction> void TransferTestBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Enabled, "m_Enabled", "UInt8", 1);
}

template <class TransferFunction> void TransferTestEmpty::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
