#include <gtest/gtest.h>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Serialize/TransferFunctions/TransferTestClasses.h"

namespace
{
void PrintTree(const TypeTree& node, std::string& out, int depth = 0)
{
    out += std::string((size_t)depth * 2, ' ');
    out += node.m_Name + " " + node.m_Type + " " + std::to_string(node.m_ByteSize);
    char extra[64];
    snprintf(extra, sizeof(extra), " #%d meta 0x%x", node.m_Index, node.m_MetaFlag);
    out += extra;
    if (node.m_IsArray)
        out += " array";
    if (node.m_Version != 1)
        out += " v" + std::to_string(node.m_Version);
    out += "\n";
    for (const TypeTree& child : node.m_Children)
        PrintTree(child, out, depth + 1);
}

TEST(ProxyTransfer, Smoke)
{
    TransferTestObject object;
    TypeTree tree;
    BuildClassTypeTree(object, tree, 0);
    std::string text;
    PrintTree(tree, text);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Base TransferTestObject -1 #0 meta 0x0");
}
} // namespace
