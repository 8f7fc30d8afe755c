#pragma once
// Helpers for tests of serialized forms: an object's or a record's positional bytes, reading by
// name, and type trees as text.
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// The object's fields written positionally in the machine's byte order (instance IDs as stored).
inline std::vector<UInt8> WritePositional(Object& object)
{
    std::vector<UInt8> bytes;
    MemoryWriteCursor cursor(bytes);
    BinaryWriteTransfer transfer(cursor, 0);
    object.TransferFields(transfer);
    cursor.End();
    return bytes;
}

// Reads positional bytes (in the other byte order when swapped) into the object; returns the
// position the read ended at.
inline SInt32 ReadPositional(Object& object, const std::vector<UInt8>& bytes, bool swapped = false)
{
    MemoryReadCursor cursor(bytes);
    if (swapped)
    {
        SwappedBinaryReadTransfer transfer(cursor, 0);
        object.TransferFields(transfer);
    }
    else
    {
        BinaryReadTransfer transfer(cursor, 0);
        object.TransferFields(transfer);
    }
    return cursor.GetPosition();
}

// A record written positionally and described by its type tree, as a data file stores it.
template <class T> struct StoredRecord
{
    TypeTree tree;
    std::vector<UInt8> bytes;

    explicit StoredRecord(T& record)
    {
        ProxyTransfer proxy(tree, 0, &record, (int)sizeof(T));
        proxy.Transfer(record, "Base");
        MemoryWriteCursor cursor(bytes);
        BinaryWriteTransfer writer(cursor, 0);
        SerializeTraits<T>::Transfer(record, writer);
        cursor.End();
    }
};

// Reads stored bytes into the record by the names of the stored tree (flags as a file's, such
// as kSwapEndianess).
template <class T>
void ReadRecordByName(const TypeTree& tree, const std::vector<UInt8>& bytes, T& into, int flags = 0)
{
    MemoryReadCursor cursor(bytes);
    SafeBinaryRead reader;
    reader.Initialize(tree, cursor, 0, (SInt32)bytes.size(), flags);
    reader.Transfer(into, "Base");
}

// One node as "name type byteSize 0xmetaFlags".
inline std::string DescribeNode(const TypeTree& node)
{
    char line[256];
    snprintf(line, sizeof(line), "%s %s %d 0x%x", node.m_Name.c_str(), node.m_Type.c_str(), node.m_ByteSize,
             node.m_MetaFlag);
    return line;
}

// The node's children (an object's fields, in a class tree), a line each as DescribeNode gives it.
inline std::string DescribeChildren(const TypeTree& node)
{
    std::string text;
    for (const TypeTree& child : node.m_Children)
        text += DescribeNode(child) + "\n";
    return text;
}

// The subtree, a line per node: indentation by depth, name, type and decimal meta flags.
inline std::string DescribeTreeWithMetaFlags(const TypeTree& node, int depth = 0)
{
    std::string text = std::string((size_t)depth * 2, ' ') + node.m_Name + " " + node.m_Type + " " +
                       std::to_string(node.m_MetaFlag) + "\n";
    for (const TypeTree& child : node.m_Children)
        text += DescribeTreeWithMetaFlags(child, depth + 1);
    return text;
}
