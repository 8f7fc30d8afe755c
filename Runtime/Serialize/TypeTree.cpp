/*
 * Keeps, compares, stores and applies trees that describe serialized data. Parsing and writing
 * visit a node's fields and then its children in the same order, as templates on byte order behind
 * functions that take a flag. Structure edits end in RecomputeIndicesAndSizes, which restores
 * father links, numbering and sizes from the leaves up. ByteSwapByTypeTree later steps through a
 * data buffer by such sizes, where -1 stands for a size that varies. A failed parse returns false
 * and logs an error.
 */
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

TypeTree::TypeTree()
    : m_Father(nullptr), m_ByteSize(-1), m_Index(-1), m_IsArray(0), m_Version(1), m_MetaFlag(0), m_ByteOffset(-1),
      m_DirectPtr(nullptr)
{
}

// Starts from a new node's defaults and lets assignment do the rest, so the copy has no father and
// no link to an object in memory.
TypeTree::TypeTree(const TypeTree& other)
    : m_Father(nullptr), m_ByteSize(-1), m_Index(-1), m_IsArray(0), m_Version(1), m_MetaFlag(0), m_ByteOffset(-1),
      m_DirectPtr(nullptr)
{
    *this = other;
}

TypeTree::~TypeTree() = default;

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this == &other)
        return *this;
    // Assigning a node of our own subtree would overwrite it while it is read.
    for (const TypeTree* f = other.m_Father; f != nullptr; f = f->m_Father)
    {
        if (f == this)
        {
            // The copy has no father, so the second assignment passes the walk above and ends the
            // recursion, reading from nodes that the overwrite cannot touch.
            TypeTree copy(other);
            return *this = copy;
        }
    }

    // Reuse existing children pairwise, then append or trim.
    iterator dst = m_Children.begin();
    const_iterator src = other.m_Children.begin();
    // Nodes present on both sides are overwritten in place and keep their addresses. With 2
    // children here and 3 in the source, two are overwritten, nothing is erased and the third is
    // appended.
    for (; dst != m_Children.end() && src != other.m_Children.end(); ++dst, ++src)
    {
        *dst = *src;
        dst->m_Father = this;
    }
    m_Children.erase(dst, m_Children.end());
    for (; src != other.m_Children.end(); ++src)
    {
        m_Children.emplace_back(*src);
        m_Children.back().m_Father = this;
    }

    // The node's own father, m_ByteOffset and m_DirectPtr stay as they are: they tell where this
    // node sits, not what it describes.
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Text forms

std::string& TypeTree::DebugPrint(std::string& text, int depth) const
{
    text.append(depth > 0 ? depth : 0, '\t');
    text += m_Name;
    text += " Type:";
    text += m_Type;
    text += " ByteSize:";
    text += IntToString(m_ByteSize);
    if (m_IsArray)
        text += " IsArray";
    text += "\n";
    for (const TypeTree& child : m_Children)
        child.DebugPrint(text, depth + 1);
    return text;
}

// Recurses to the root before adding its own part, so the root comes first: a field m_X of type
// int below a root Base of type Foo gives "::Base(Foo) ::m_X(int) ".
void TypeTree::AppendPathText(std::string& text) const
{
    if (m_Father != nullptr)
        m_Father->AppendPathText(text);
    text += "::";
    text += m_Name;
    text += "(";
    text += m_Type;
    text += ") ";
}

// ---------------------------------------------------------------------------------------------
// Structure edits

void TypeTree::RecomputeIndicesAndSizes(int& index, int options)
{
    // With option 0x20 a node flagged 0x1000 gets no number and uses none up, but its children are
    // still numbered. The counter is passed by reference and runs on through the subtree.
    if ((m_MetaFlag & 0x1000) && (options & 0x20))
        m_Index = -1;
    else
        m_Index = index++;

    if (m_Children.empty())
        return;

    bool variable = false;
    m_ByteSize = 0;
    for (TypeTree& child : m_Children)
    {
        // Must come before the child's size is read, as the call computes it, and must run even
        // after a variable child, or later siblings would keep old indices and fathers.
        child.RecomputeIndicesAndSizes(index, options);
        child.m_Father = this;
        if (variable)
            continue;
        if (child.m_ByteSize == -1)
            variable = true;
        else
            m_ByteSize += child.m_ByteSize;
    }
    // Children of 4 and 8 bytes give 12, children of 4 and -1 give -1, and an array is -1 whatever
    // its children are.
    if (m_IsArray || variable)
        m_ByteSize = -1;
}

// Recomputes from this node downwards with numbering from 0; the indices and sizes of its
// ancestors are not updated.
void TypeTree::AppendChildren(const_iterator begin, const_iterator end)
{
    // Copy first: the range may be this node's own children.
    TypeTreeList copies(begin, end);
    m_Children.splice(m_Children.end(), copies);
    m_ByteSize = -1;
    int index = 0;
    RecomputeIndicesAndSizes(index, 0);
}

void TypeTree::EraseChildren(iterator begin, iterator end)
{
    m_Children.erase(begin, end);
    // Once the last child is gone, the recompute sees a leaf and keeps this -1 instead of the size
    // of the erased fields.
    m_ByteSize = -1;
    int index = 0;
    RecomputeIndicesAndSizes(index, 0);
}

TypeTree& TypeTree::GetLastGrandchild()
{
    Assert(!m_Children.empty() && !m_Children.back().m_Children.empty());
    return m_Children.back().m_Children.back();
}

const TypeTree& TypeTree::GetLastGrandchild() const
{
    Assert(!m_Children.empty() && !m_Children.back().m_Children.empty());
    return m_Children.back().m_Children.back();
}

// ---------------------------------------------------------------------------------------------
// Equality

bool TypeTreeEqual(const TypeTree& lhs, const TypeTree& rhs)
{
    // Index, offset and father are not compared, and of the meta flags just bit 0x4000 counts, so
    // differently numbered trees can be equal.
    if (lhs.m_ByteSize != rhs.m_ByteSize)
        return false;
    if (lhs.m_Name != rhs.m_Name)
        return false;
    if (lhs.m_Type != rhs.m_Type)
        return false;
    if (lhs.m_Version != rhs.m_Version)
        return false;
    if ((lhs.m_MetaFlag & 0x4000) != (rhs.m_MetaFlag & 0x4000))
        return false;
    if (lhs.m_Children.size() != rhs.m_Children.size())
        return false;
    TypeTree::const_iterator l = lhs.m_Children.begin();
    TypeTree::const_iterator r = rhs.m_Children.begin();
    for (; l != lhs.m_Children.end(); ++l, ++r)
    {
        if (!TypeTreeEqual(*l, *r))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// File form of a node

namespace
{
// The root is level 1, so 50 levels are accepted and a node on level 51 is refused. This bounds a
// recursion whose depth comes from the file.
const int kMaxTypeTreeDepth = 50;
const int kMaxTypeTreeChildren = 5000;

inline UInt32 SwapUInt32(UInt32 v)
{
    return __builtin_bswap32(v);
}

void ReportInvalidHeader()
{
    ReportLogEntry("Fatal error while reading file. Header is invalid!", 0, "Runtime/Serialize/TypeTree", __LINE__,
                   kLogError);
}

// Reads stay inside [it, end): stored strings and counts are not bounded by the format.
template <bool kSwap> bool ReadUInt32(const UInt8*& it, const UInt8* end, UInt32& value)
{
    // Comparing the distance avoids forming a pointer beyond the end. On failure neither the
    // position nor the value has changed.
    if (end - it < 4)
        return false;
    std::memcpy(&value, it, 4);
    if (kSwap)
        value = SwapUInt32(value);
    it += 4;
    return true;
}

template <bool kSwap> bool ReadSInt32(const UInt8*& it, const UInt8* end, SInt32& value)
{
    UInt32 raw;
    if (!ReadUInt32<kSwap>(it, end, raw))
        return false;
    value = (SInt32)raw;
    return true;
}

bool ReadCString(const UInt8*& it, const UInt8* end, std::string& value)
{
    // The search stops at the end of the range, so a string without its terminator fails instead
    // of running on.
    const void* nul = std::memchr(it, 0, end - it);
    if (nul == nullptr)
        return false;
    const UInt8* stop = static_cast<const UInt8*>(nul);
    value.assign(reinterpret_cast<const char*>(it), stop - it);
    it = stop + 1;
    return true;
}

// Reads the fields in stored order, ending with the child count. After the two strings that is 24
// bytes in the common form, 28 in version 2 with its skipped word, and 16 in version 3, which has
// no index or flags and leaves those members as they were.
template <bool kSwap> bool ParseNodeFields(TypeTree& node, const UInt8*& it, const UInt8* end, int version, SInt32& count)
{
    if (!ReadCString(it, end, node.m_Type) || !ReadCString(it, end, node.m_Name))
        return false;
    if (!ReadSInt32<kSwap>(it, end, node.m_ByteSize))
        return false;
    if (version == 2)
    {
        if (end - it < 4)
            return false;
        it += 4;
    }
    if (version != 3 && !ReadSInt32<kSwap>(it, end, node.m_Index))
        return false;
    if (!ReadSInt32<kSwap>(it, end, node.m_IsArray) || !ReadSInt32<kSwap>(it, end, node.m_Version))
        return false;
    if (version != 3 && !ReadUInt32<kSwap>(it, end, node.m_MetaFlag))
        return false;
    return ReadSInt32<kSwap>(it, end, count);
}

// The error is logged at the node where it occurs and the levels above just pass false on, so one
// failure gives one log entry.
template <bool kSwap> bool ParseNodeRecursive(TypeTree& node, const UInt8*& it, const UInt8* end, int version, int depth)
{
    SInt32 count = 0;
    if (!ParseNodeFields<kSwap>(node, it, end, version, count))
    {
        ReportInvalidHeader();
        return false;
    }
    depth++;
    if (depth > kMaxTypeTreeDepth || count < 0 || count > kMaxTypeTreeChildren)
    {
        ReportInvalidHeader();
        return false;
    }
    for (SInt32 i = 0; i < count; i++)
    {
        // The child is appended first and filled in place, so a failure leaves a partly built
        // tree. List nodes do not move, which keeps the father pointers valid.
        node.m_Children.emplace_back();
        TypeTree& child = node.m_Children.back();
        if (!ParseNodeRecursive<kSwap>(child, it, end, version, depth))
            return false;
        child.m_Father = &node;
    }
    return true;
}

template <bool kSwap> void WriteUInt32(std::vector<UInt8>& buffer, UInt32 value)
{
    if (kSwap)
        value = SwapUInt32(value);
    UInt8 bytes[4];
    std::memcpy(bytes, &value, 4);
    buffer.insert(buffer.end(), bytes, bytes + 4);
}

void WriteCString(std::vector<UInt8>& buffer, const std::string& value)
{
    // A name with an embedded NUL cannot survive the file form; it is cut there.
    const char* s = value.c_str();
    // The extra byte is the terminator ReadCString looks for. Writing by the string's own length
    // could store a second NUL and shift the fields after it.
    buffer.insert(buffer.end(), s, s + std::strlen(s) + 1);
}

// Writes the order ParseNodeFields expects for version 5. The child count precedes the children,
// so no end mark is needed. A leaf of type "int" named "x" takes 4 + 2 + 24 = 30 bytes.
template <bool kSwap> void WriteNodes(const TypeTree& node, std::vector<UInt8>& buffer)
{
    WriteCString(buffer, node.m_Type);
    WriteCString(buffer, node.m_Name);
    WriteUInt32<kSwap>(buffer, (UInt32)node.m_ByteSize);
    WriteUInt32<kSwap>(buffer, (UInt32)node.m_Index);
    WriteUInt32<kSwap>(buffer, (UInt32)node.m_IsArray);
    WriteUInt32<kSwap>(buffer, (UInt32)node.m_Version);
    WriteUInt32<kSwap>(buffer, node.m_MetaFlag);
    WriteUInt32<kSwap>(buffer, (UInt32)node.m_Children.size());
    for (const TypeTree& child : node.m_Children)
        WriteNodes<kSwap>(child, buffer);
}
} // namespace

bool TypeTree::ParseNode(TypeTree& node, const UInt8*& iterator, const UInt8* end, int version)
{
    // Parsing appends children, so those of an earlier use have to go first.
    node.m_Children.clear();
    return ParseNodeRecursive<false>(node, iterator, end, version, 0);
}

bool TypeTree::ParseNodeSwapped(TypeTree& node, const UInt8*& iterator, const UInt8* end, int version)
{
    node.m_Children.clear();
    return ParseNodeRecursive<true>(node, iterator, end, version, 0);
}

namespace
{
// The stored size of a basic type's value; 0 for every other type name.
SInt32 BasicTypeSize(const std::string& type)
{
    static const struct
    {
        const char* name;
        SInt32 size;
    } kBasic[] = {
        {"bool", 1},   {"char", 1},   {"SInt8", 1},  {"UInt8", 1},  {"SInt16", 2}, {"UInt16", 2}, {"SInt32", 4},
        {"UInt32", 4}, {"int", 4},    {"unsigned int", 4}, {"float", 4}, {"SInt64", 8}, {"UInt64", 8},
        {"double", 8},
    };
    for (const auto& basic : kBasic)
        if (type == basic.name)
            return basic.size;
    return 0;
}

std::string NodeText(const TypeTree& node)
{
    return "'" + node.m_Name + "' (" + node.m_Type + ")";
}
} // namespace

bool CheckTypeTreeSizes(const TypeTree& tree, std::string& problem)
{
    const SInt32 basic = BasicTypeSize(tree.m_Type);
    if (basic != 0)
    {
        if (!tree.m_Children.empty() || tree.m_ByteSize != basic)
        {
            problem = NodeText(tree) + " claims " + std::to_string(tree.m_ByteSize) + " bytes" +
                      (tree.m_Children.empty() ? "" : " and holds fields") + "; the type has " +
                      std::to_string(basic);
            return false;
        }
        return true;
    }
    // A leaf of a type outside the table has nothing to be checked against, so its size is
    // accepted.
    if (tree.m_Children.empty())
        return true;
    // Sums in 64 bits, since many large child sizes could overflow 32.
    SInt64 sum = 0;
    bool variable = tree.m_IsArray != 0;
    for (const TypeTree& child : tree.m_Children)
    {
        // Children are checked first, so the problem names the innermost contradiction and the sum
        // uses sizes that passed.
        if (!CheckTypeTreeSizes(child, problem))
            return false;
        if (child.m_ByteSize < 0)
            variable = true;
        else
            sum += child.m_ByteSize;
    }
    const SInt64 expected = variable ? -1 : sum;
    if (tree.m_ByteSize != expected)
    {
        problem = NodeText(tree) + " claims " + std::to_string(tree.m_ByteSize) + " bytes; its fields hold " +
                  (variable ? std::string("a variable number") : std::to_string(sum));
        return false;
    }
    return true;
}

bool ReadTypeTree(TypeTree& tree, const UInt8*& iterator, const UInt8* end, int version, bool swapEndian)
{
    if (swapEndian)
        return TypeTree::ParseNodeSwapped(tree, iterator, end, version);
    return TypeTree::ParseNode(tree, iterator, end, version);
}

void WriteTypeTreeNodes(const TypeTree& tree, std::vector<UInt8>& buffer, bool swapEndian)
{
    if (swapEndian)
        WriteNodes<true>(tree, buffer);
    else
        WriteNodes<false>(tree, buffer);
}

void WriteTypeTreeBlob(const TypeTree& tree, std::vector<UInt8>& buffer, bool swapEndian)
{
    buffer.clear();
    // The version word is in native order even when the nodes are swapped; ReadTypeTreeBlob reads
    // it the same way.
    WriteUInt32<false>(buffer, 5);
    WriteTypeTreeNodes(tree, buffer, swapEndian);
}

bool ReadTypeTreeBlob(TypeTree& tree, const UInt8* begin, const UInt8* end, bool swapEndian)
{
    tree = TypeTree();
    if (begin == nullptr || end <= begin)
        return false;
    const UInt8* it = begin;
    SInt32 version = 0;
    if (!ReadSInt32<false>(it, end, version))
    {
        ReportInvalidHeader();
        return false;
    }
    if (!ReadTypeTree(tree, it, end, version, swapEndian))
    {
        tree = TypeTree();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Byte swapping a stored value by its tree

namespace
{
bool SwapValueInPlace(UInt8* buffer, SInt32 bufferSize, SInt32 position, SInt32 size)
{
    // Subtracting avoids the overflow that position + size could have. With 10 bytes and position
    // 8, a size of 4 exceeds the 2 left and is refused.
    if (position < 0 || size > bufferSize - position)
        return false;
    if (size == 2 || size == 4 || size == 8)
    {
        UInt8* p = buffer + position;
        for (SInt32 i = 0, j = size - 1; i < j; i++, j--)
        {
            UInt8 t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
    return true;
}
} // namespace

// Walks the tree and the data together, carrying the position from one leaf to the next. When it
// returns false, values before the failing one are already swapped and the position has moved.
bool ByteSwapByTypeTree(const TypeTree& tree, UInt8* buffer, SInt32 bufferSize, SInt32& position)
{
    if (tree.m_Children.empty())
    {
        if (tree.m_ByteSize <= 0)
            return true;
        if (!SwapValueInPlace(buffer, bufferSize, position, tree.m_ByteSize))
            return false;
        position += tree.m_ByteSize;
        return true;
    }

    if (tree.m_IsArray)
    {
        const TypeTree& sizeNode = tree.m_Children.front();
        // The count has to be swapped before it is read as a native integer below.
        if (sizeNode.m_Children.empty() && sizeNode.m_ByteSize > 0 &&
            !SwapValueInPlace(buffer, bufferSize, position, sizeNode.m_ByteSize))
            return false;
        if (position < 0 || bufferSize - position < 4)
            return false;
        SInt32 count;
        std::memcpy(&count, buffer + position, 4);
        position += 4;
        // The size test below multiplies in 64 bits, as a count of 0x40000000 times 4 bytes would
        // wrap to 0 in 32. Elements of variable size skip that test and are bounded as they are
        // walked.
        const TypeTree& element = tree.m_Children.back();
        // The count comes from the data: it must fit in what remains before it is walked.
        if (count < 0 || (element.m_ByteSize > 0 && (SInt64)count * element.m_ByteSize > bufferSize - position))
            return false;
        for (SInt32 i = 0; i < count; i++)
        {
            SInt32 before = position;
            if (!ByteSwapByTypeTree(element, buffer, bufferSize, position))
                return false;
            // An element that occupies no bytes says nothing about the count: stop instead
            // of spinning through a count taken from the data.
            if (position == before)
                break;
        }
        return true;
    }

    for (const TypeTree& child : tree.m_Children)
    {
        if (!ByteSwapByTypeTree(child, buffer, bufferSize, position))
            return false;
    }
    return true;
}
