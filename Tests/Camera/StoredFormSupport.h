#pragma once
// Hand-made stored forms of older data: a record with a Transfer body written as the type
// tree and positional bytes a data file would hold for it; and objects taken through a data
// file of the project's writer.
#include <vector>

#include "Runtime/Serialize/SerializedFile.h"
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
    // The bytes are in the other byte order.
    bool swapped = false;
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
    form.swapped = swapped;
    return form;
}

// Reads the stored form into the object by the names of its tree, as loading a file of the
// form's byte order does.
inline void LoadStoredForm(Object& object, const StoredForm& form)
{
    LoadObjectFromBytesByName(object, form.bytes, form.tree, form.swapped ? kSwapEndianess : 0);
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

// A data file of either byte order that holds the object as object 1.
inline std::vector<UInt8> WriteDataFile(Object& object, bool bigEndian)
{
    DataFileWriter::Options options;
    options.bigEndian = bigEndian;
    DataFileWriter writer(options);
    writer.AddObject(object, 1);
    return writer.Write();
}

// The instance IDs of the objects LoadFirstObject loads, one counter for the process.
inline SInt32 NextLoadedInstanceID()
{
    static SInt32 next = 920000;
    next += 2;
    return next;
}

// Object 1 of a data-file image, loaded as a file read loads it (neither validated nor
// after-loaded) under a fresh instance ID; null when the file does not open or the object is
// not a T. `byName`: whether its fields were read by name.
template <class T> T* LoadFirstObject(const std::vector<UInt8>& image, const char* fileName, bool* byName = nullptr)
{
    SerializedFile file;
    if (!file.OpenMemory(fileName, image.data(), (SInt32)image.size(), 0))
        return nullptr;
    bool removed = false, readByName = false;
    const TypeTree* tree = nullptr;
    T* object = dynamic_object_cast<T>(file.LoadObjectData(1, NextLoadedInstanceID(), removed, tree, readByName));
    if (byName != nullptr)
        *byName = readByName;
    return object;
}

// The object written into a data file of either byte order and loaded back from it.
template <class T> T* RoundTripThroughDataFile(T& source, bool bigEndian, const char* fileName)
{
    return LoadFirstObject<T>(WriteDataFile(source, bigEndian), fileName);
}
} // namespace scenetest
