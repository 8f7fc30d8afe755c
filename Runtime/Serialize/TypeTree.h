#pragma once
// The serialized layout of one object: one node per serialized value, in the order the
// object's transfer code visits its fields. Trees are built from a class (ProxyTransfer)
// or read from a data file's metadata; comparing the two picks the reader.
#include <list>
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

class TypeTree
{
public:
    // Children live in a list so that nodes keep their addresses while siblings are
    // appended: builders hold pointers to the current node and to fathers.
    typedef std::list<TypeTree> TypeTreeList;
    typedef TypeTreeList::iterator iterator;
    typedef TypeTreeList::const_iterator const_iterator;

    TypeTreeList m_Children;
    TypeTree* m_Father;
    std::string m_Type;
    std::string m_Name;
    SInt32 m_ByteSize;
    SInt32 m_Index;
    SInt32 m_IsArray;
    SInt32 m_Version;
    UInt32 m_MetaFlag;
    // In memory only: where the field lives inside the object the tree was built from.
    SInt32 m_ByteOffset;
    void* m_DirectPtr;

    TypeTree();
    TypeTree(const TypeTree& other);
    TypeTree& operator=(const TypeTree& other);
    ~TypeTree();

    // Appends the readable listing of the subtree to 'text' and returns it.
    std::string& DebugPrint(std::string& text, int depth = 0) const;
    // Appends the node's path from the root, one "::name(type) " part per node.
    void AppendPathText(std::string& text) const;

    // Renumbers m_Index in pre-order, recomputes m_ByteSize and m_Father below this node.
    void RecomputeIndicesAndSizes(int& index, int options = 0);
    // Appends copies of [begin, end) as children and recomputes the tree from this node.
    void AppendChildren(const_iterator begin, const_iterator end);
    // Destroys [begin, end) of this node's children and recomputes from this node.
    void EraseChildren(iterator begin, iterator end);

    // The last child of the last child (the element template of a container).
    TypeTree& GetLastGrandchild();
    const TypeTree& GetLastGrandchild() const;

    // Read one node and its subtree in the file form of 'version', advancing 'iterator'
    // and never reading at or past 'end'. Swapped: integers in the other byte order.
    static bool ParseNode(TypeTree& node, const UInt8*& iterator, const UInt8* end, int version);
    static bool ParseNodeSwapped(TypeTree& node, const UInt8*& iterator, const UInt8* end, int version);
};

// True when both trees describe the same positional layout.
bool TypeTreeEqual(const TypeTree& lhs, const TypeTree& rhs);

// Whether every size in the tree agrees with its types: a value of a basic type has that
// type's size and no children; any other node is the sum of its children, or variable (-1)
// when it is an array or holds a variable child. Otherwise false, with the first
// contradiction in 'problem'. A stored tree that fails this would have its readers step
// through the data by sizes no value has.
bool CheckTypeTreeSizes(const TypeTree& tree, std::string& problem);

// Reads one node and its subtree from a serialized file's metadata, [iterator, end).
bool ReadTypeTree(TypeTree& tree, const UInt8*& iterator, const UInt8* end, int version, bool swapEndian);

// Appends the nodes in file form (version 5); integers byte-swapped when 'swapEndian'.
void WriteTypeTreeNodes(const TypeTree& tree, std::vector<UInt8>& buffer, bool swapEndian);
// Replaces the buffer's content by the native SInt32 5 followed by the nodes.
void WriteTypeTreeBlob(const TypeTree& tree, std::vector<UInt8>& buffer, bool swapEndian);
// Reads what WriteTypeTreeBlob wrote; false (and a fresh tree) for an empty or bad range.
bool ReadTypeTreeBlob(TypeTree& tree, const UInt8* begin, const UInt8* end, bool swapEndian);

// Converts one value that 'tree' describes, stored in the other byte order, to native
// order in place, advancing 'position'. 'bufferSize' bounds every access.
bool ByteSwapByTypeTree(const TypeTree& tree, UInt8* buffer, SInt32 bufferSize, SInt32& position);
