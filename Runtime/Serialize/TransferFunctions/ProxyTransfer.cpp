/*
 * Builds a type tree by running an object's transfer body and turning each field visit into a
 * node. OpenNode adds a child below the active node and makes it active; CloseNode adds its size
 * to the father's and steps back up, so opens and closes must pair exactly. Sizes therefore grow
 * from the leaves to the root, with -1 standing for a length that depends on the data.
 * BuildClassTypeTree drives this for a whole object, and FindTypeTreeNodeByPath searches a
 * finished tree.
 */
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"

#include "Runtime/Utilities/LogAssert.h"

ProxyTransfer::ProxyTransfer(TypeTree& root, int flags, void* objectAddress, int objectByteSize)
    : m_Root(root), m_ActiveFather(nullptr), m_Flags(flags), m_ObjectAddress(static_cast<char*>(objectAddress)),
      m_ObjectByteSize(objectByteSize), m_Index(0), m_AlignRequested(false), m_AlignPending(false)
{
}

TypeTree& ProxyTransfer::OpenNode(const char* name, const char* typeName, void* dataAddress, int metaFlags)
{
    TypeTree* node;
    UInt32 flags = (UInt32)metaFlags;
    if (m_ActiveFather == nullptr)
        node = &m_Root;
    else
    {
        m_ActiveFather->m_Children.emplace_back();
        node = &m_ActiveFather->m_Children.back();
        node->m_Father = m_ActiveFather;
        // Flags such as kHideInEditorMask pass down to the children. Alignment is masked out
        // because it belongs to one node, not to each of its members.
        flags = (flags | m_ActiveFather->m_MetaFlag) & ~(UInt32)kAlignBytesFlag;
    }
    node->m_Type = typeName;
    node->m_Name = name;
    node->m_ByteSize = 0;
    node->m_MetaFlag = flags;
    // Ignored nodes get -1 and use up no number, so the others stay consecutive in opening order,
    // father before children.
    if ((m_Flags & kDontNumberIgnoredNodes) && (flags & kIgnoreInMetaFiles))
        node->m_Index = -1;
    else
        node->m_Index = m_Index++;

    char* address = static_cast<char*>(dataAddress);
    node->m_ByteOffset = -1;
    if (address != nullptr && m_ObjectAddress != nullptr)
    {
        // Temporaries such as array counts and element templates lie outside the object and keep
        // -1. With an object size of 0 no offset passes the test.
        const std::ptrdiff_t offset = address - m_ObjectAddress;
        if (offset >= 0 && offset < m_ObjectByteSize)
            node->m_ByteOffset = (SInt32)offset;
    }
    node->m_DirectPtr = dataAddress;

    // Align was called before this field, so the flag goes on the node that follows: it means
    // padding in front of the node.
    if (m_AlignPending)
    {
        node->m_MetaFlag |= kAlignBytesFlag;
        m_AlignPending = false;
    }
    m_ActiveFather = node;
    return *node;
}

void ProxyTransfer::CloseNode()
{
    TypeTree* child = m_ActiveFather;
    TypeTree* father = child->m_Father;
    // The root has no father: closing it ends the build.
    if (child == &m_Root || father == nullptr)
    {
        m_ActiveFather = nullptr;
        return;
    }
    // Once unknown, a size stays unknown: fields of 4 and 8 bytes make 12, but one array among
    // them turns the father, and in turn its fathers, to -1.
    if (father->m_ByteSize == -1 || child->m_ByteSize == -1)
        father->m_ByteSize = -1;
    else
        father->m_ByteSize += child->m_ByteSize;
    m_ActiveFather = father;
}

TypeTree& ProxyTransfer::OpenArrayNode(const char* name, const char* typeName, SInt32* countAddress, int metaFlags)
{
    TypeTree& array = OpenNode(name, typeName, nullptr, metaFlags);
    array.m_IsArray = 1;
    OpenNode("size", "SInt32", countAddress, kNoTransferFlags);
    m_ActiveFather->m_ByteSize = 4;
    CloseNode();
    return array;
}

void ProxyTransfer::CloseArrayNode()
{
    // The sum so far covers the count and a single template element, so it is replaced before
    // CloseNode passes it up.
    m_ActiveFather->m_ByteSize = -1;
    CloseNode();
}

void ProxyTransfer::SetNodeVersion(int version)
{
    m_ActiveFather->m_Version = version;
}

void ProxyTransfer::DescribeRawBlock(SInt32* countAddress, SInt32*, const char* name, int metaFlags)
{
    OpenArrayNode(name, "TypelessData", countAddress, metaFlags);
    OpenNode("data", "UInt8", nullptr, metaFlags);
    m_ActiveFather->m_ByteSize = 1;
    CloseNode();
    CloseArrayNode();
    m_AlignRequested = true;
}

void ProxyTransfer::Align()
{
    if (!m_AlignRequested)
        ErrorStringAt("Aligning although alignment flag is off", "Runtime/Serialize/TransferFunctions/ProxyTransfer",
                      217);
    m_AlignPending = true;
}

void ProxyTransfer::TransferPPtrInstanceID(SInt32&)
{
    // The stored form is two 4-byte numbers, which makes the reference's node 8 bytes. The
    // instance ID itself is not needed to describe it.
    SInt32 fileID = 0;
    SInt32 pathID = 0;
    TransferWithTypeString(fileID, "m_FileID", "SInt32", kHideInEditorMask);
    TransferWithTypeString(pathID, "m_PathID", "SInt32", kHideInEditorMask);
}

void BuildClassTypeTree(Object& object, TypeTree& tree, int transferFlags)
{
    // OpenNode appends to the children it finds, so a tree used before has to be emptied first.
    tree = TypeTree();
    const ClassTypeInfo* info = Object::FindClassTypeInfo(object.GetClassID());
    ProxyTransfer proxy(tree, transferFlags, &object, info != nullptr ? info->size : 0);
    object.TransferFields(proxy);
}

const TypeTree* FindTypeTreeNodeByPath(const TypeTree& tree, const std::string& path)
{
    const TypeTree* node = &tree;
    size_t start = 0;
    for (;;)
    {
        const size_t dot = path.find('.', start);
        // For "a.bc" the first component has length 1; then start is 2 and the length is 4 - 2 =
        // 2.
        const size_t length = (dot == std::string::npos ? path.size() : dot) - start;
        const TypeTree* found = nullptr;
        for (const TypeTree& child : node->m_Children)
        {
            if (child.m_Name.size() == length && child.m_Name.compare(0, length, path, start, length) == 0)
            {
                found = &child;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        node = found;
        if (dot == std::string::npos)
            return node;
        start = dot + 1;
    }
}
