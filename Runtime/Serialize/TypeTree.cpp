#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

TypeTree::TypeTree()
    : m_Father(nullptr), m_ByteSize(-1), m_Index(-1), m_IsArray(0), m_Version(1), m_MetaFlag(0), m_ByteOffset(-1),
      m_DirectPtr(nullptr)
{
}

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

    // Reuse existing children pairwise, then append or trim.
    iterator dst = m_Children.begin();
    const_iterator src = other.m_Children.begin();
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

    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    return *this;
}
