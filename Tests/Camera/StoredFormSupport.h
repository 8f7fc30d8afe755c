#pragma once
// Hand-made stored forms of older data: a record with a Transfer body written as the type
// tree and positional bytes a data file would hold for it.
#include <vector>

#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace scenetest
{
struct StoredForm
{
    TypeTree tree;
    std::vector<UInt8> bytes;
};

// The record under a "Base" node of the class name and version; the bytes in the other byte
// order when swapped (the tree stays the machine's).
template <class Record> StoredForm WriteStoredForm(Record& record, const char* className, int version, bool swapped)
{
    StoredForm form;
    ProxyTransfer proxy(form.tree, 0, nullptr, 0);
    proxy.OpenNode("Base", className, &record, 0);
    proxy.SetNodeVersion(version);
    record.Transfer(proxy);
    proxy.CloseNode();
    MemoryWriteCursor cursor(form.bytes);
    BinaryWriteTransfer writer(cursor, 0);
    record.Transfer(writer);
    cursor.End();
    if (swapped)
    {
        SInt32 position = 0;
        SwapNativeToOtherByTypeTree(form.tree, form.bytes.data(), (SInt32)form.bytes.size(), position);
    }
    return form;
}

// An object's positional bytes as a file written by the tree would hold them: in the other
// byte order when swapped.
inline std::vector<UInt8> SavedBytes(Object& object, const TypeTree& tree, bool swapped)
{
    std::vector<UInt8> bytes;
    SaveObjectToBytes(object, bytes, 0);
    if (swapped)
    {
        SInt32 position = 0;
        SwapNativeToOtherByTypeTree(tree, bytes.data(), (SInt32)bytes.size(), position);
    }
    return bytes;
}
} // namespace scenetest
