/*
 * Pins down how the MonoManager is stored. One test turns its type tree into text and compares
 * names, types and order; the other writes a filled manager, checks the leading bytes by position,
 * and reads them back into a second manager. Both create the manager as an engine object and
 * delete it themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// Writes a node as name:type and its children in braces, recursively. A comma follows each child,
// the last included, which is why the expected strings end in ",}".
std::string FieldTreeText(const TypeTree& node)
{
    std::string text = node.m_Name + ":" + node.m_Type;
    if (!node.m_Children.empty())
    {
        text += "{";
        for (const TypeTree& child : node.m_Children)
            text += FieldTreeText(child) + ",";
        text += "}";
    }
    return text;
}

MonoManager* NewManager()
{
    return static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
}

TEST(MonoManagerSerialize, StoredForm)
{
    MonoManager* manager = NewManager();
    ASSERT_NE(manager, nullptr);
    TypeTree tree;
    BuildClassTypeTree(*manager, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "MonoManager");
    std::vector<std::string> fields;
    for (const TypeTree& field : tree.m_Children)
        fields.push_back(FieldTreeText(field));
    const std::vector<std::string> expected = {
        "m_Scripts:set{Array:Array{size:SInt32,data:PPtr<MonoScript>{m_FileID:SInt32,m_PathID:SInt32,},},}",
        "m_HasCompileErrors:bool",
        "m_EngineDllModDate:DateTime{highSeconds:UInt16,fraction:UInt16,lowSeconds:UInt32,}",
        "m_CustomDlls:set{Array:Array{size:SInt32,data:string{Array:Array{size:SInt32,data:char,},},},}",
        "m_AssemblyNames:vector{Array:Array{size:SInt32,data:string{Array:Array{size:SInt32,data:char,},},},}",
        "m_AssemblyIdentifiers:vector{Array:Array{size:SInt32,data:string{Array:Array{size:SInt32,data:char,},},},}",
    };
    // Compares the whole list, so a field that is added, dropped, renamed or moved fails the test.
    EXPECT_EQ(fields, expected);
    for (const TypeTree& field : tree.m_Children)
    {
        if (field.m_Name == "m_HasCompileErrors")
        {
            EXPECT_EQ(field.m_ByteSize, 1);
        }
    }
    UnpersistAndDeleteObject(manager);
}

TEST(MonoManagerSerialize, PositionalRoundTripKeepsEveryField)
{
    MonoManager* manager = NewManager();
    // Given in the order 4, -6, but a set iterates sorted, so -6 is the first reference in the
    // bytes.
    manager->GetScripts() = {{4}, {-6}};
    manager->SetHasCompileErrors(true);
    DateTime date;
    date.highSeconds = 0x1234;
    date.fraction = 0x5678;
    date.lowSeconds = 0x9abcdef0u;
    manager->SetEngineDllModDate(date);
    manager->GetCustomDlls() = {"Managed/B.dll", "Managed/A.dll"};
    // Fills index 2 directly, leaving the entries before it unset; the round trip has to keep
    // those positions too.
    manager->SetAssemblyName(2, "Managed/Game.dll", "Game");

    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    manager->TransferFields(writer);

    // Count and two references (in memory the file ID carries the instance ID), then the
    // bool directly followed by the time stamp.
    ASSERT_GE(bytes.size(), 29u);
    SInt32 head[5];
    std::memcpy(head, bytes.data(), sizeof(head));
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1], -6);
    EXPECT_EQ(head[2], 0);
    EXPECT_EQ(head[3], 4);
    EXPECT_EQ(head[4], 0);
    // Five 32-bit values take bytes 0 to 19, so the bool is byte 20. No padding follows it and the
    // date starts at the odd offset 21, so its parts are copied out with memcpy.
    EXPECT_EQ(bytes[20], 1);
    UInt16 high, fraction;
    UInt32 low;
    std::memcpy(&high, &bytes[21], 2);
    std::memcpy(&fraction, &bytes[23], 2);
    std::memcpy(&low, &bytes[25], 4);
    EXPECT_EQ(high, 0x1234);
    EXPECT_EQ(fraction, 0x5678);
    EXPECT_EQ(low, 0x9abcdef0u);

    // A fresh manager reads the same bytes. The fields carry no names in this form, so reading
    // works only if both directions visit them in the same order.
    MonoManager* loaded = NewManager();
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    loaded->TransferFields(reader);
    EXPECT_TRUE(loaded->GetHasCompileErrors());
    EXPECT_EQ(loaded->GetEngineDllModDate(), date);
    EXPECT_EQ(loaded->GetScripts(), manager->GetScripts());
    EXPECT_EQ(loaded->GetCustomDlls(), manager->GetCustomDlls());
    EXPECT_EQ(loaded->GetAssemblyNames(), manager->GetAssemblyNames());
    EXPECT_EQ(loaded->GetAssemblyIdentifiers(), manager->GetAssemblyIdentifiers());

    UnpersistAndDeleteObject(loaded);
    UnpersistAndDeleteObject(manager);
}
} // namespace
