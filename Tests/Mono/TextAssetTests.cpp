/*
 * Checks how text assets and scripts are stored and read back, both by position and by field name.
 * The tests describe the type tree of an object, compare its written bytes with a hand-built
 * sequence, and load those bytes into a second, fresh object. Field order matters throughout,
 * because a positional read has nothing but the order to tell one string from the next. Objects
 * come from the class factory and are destroyed explicitly at the end of a test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"

namespace
{
// The cast is unchecked, so T::kClassID must be the ID of T itself. The caller owns the object and
// releases it with UnpersistAndDeleteObject.
template <class T> T* New()
{
    return static_cast<T*>(Object::CreateInstanceOfClass(T::kClassID));
}

// Reads bytes laid out as the stored tree says, matching fields to the object by name. The tree
// must describe the bytes exactly, since the reader finds each field through it.
void ReadByName(Object& object, const TypeTree& tree, const std::vector<UInt8>& bytes)
{
    MemoryReadCursor cursor(bytes);
    SafeBinaryRead reader;
    reader.Initialize(tree, cursor, 0, (SInt32)bytes.size(), 0);
    object.TransferFields(reader);
}

// Describes the direct children in stored order without descending into them, one text per field,
// such as "m_Name string -1 0x1".
std::vector<std::string> Fields(const TypeTree& tree)
{
    std::vector<std::string> fields;
    for (const TypeTree& field : tree.m_Children)
        fields.push_back(DescribeNode(field));
    return fields;
}

TEST(TextAsset, FreshAssetAndTextAssignment)
{
    TextAsset* asset = New<TextAsset>();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetClassID(), 49);
    EXPECT_EQ(asset->GetName(), "");
    EXPECT_EQ(asset->GetScript(), "");
    EXPECT_EQ(asset->GetPathName(), "");
    EXPECT_EQ(asset->GetScriptClassName(), "");

    asset->ClearLoadedDirtyBit();
    // The baseline is taken after the clear, so the check below asks only whether AssignScriptText
    // changed the dirty bits, not what they were. SetScriptText must then set all of them.
    const int marks = asset->GetFlagsByte() & Object::kDirtyBits;
    asset->AssignScriptText("quiet");
    EXPECT_EQ(asset->GetScript(), "quiet");
    EXPECT_EQ(asset->GetFlagsByte() & Object::kDirtyBits, marks);
    EXPECT_TRUE(asset->SetScriptText("loud"));
    EXPECT_EQ(asset->GetScript(), "loud");
    EXPECT_EQ(asset->GetFlagsByte() & Object::kDirtyBits, Object::kDirtyBits);
    UnpersistAndDeleteObject(asset);
}

TEST(TextAsset, StoredFormPutsTheTextBeforeThePath)
{
    TextAsset* asset = New<TextAsset>();
    TypeTree tree;
    BuildClassTypeTree(*asset, tree, 0);
    EXPECT_EQ(DescribeNode(tree), "Base TextAsset -1 0x0");
    EXPECT_EQ(Fields(tree), (std::vector<std::string>{"m_Name string -1 0x1", "m_Script string -1 0x1",
                                                      "m_PathName string -1 0x1"}));

    // Embedded NUL bytes survive: strings are length-prefixed.
    const std::string text("line one\0line two\n\0", 19);
    asset->SetName("Notes");
    asset->SetScriptText(text);
    asset->SetPathName("Assets/Notes.txt");
    const std::vector<UInt8> bytes = WritePositional(*asset);
    ByteBuilder expected;
    expected.String("Notes");
    // The text has 19 characters: 8, a NUL, 8, a newline and a final NUL. Without the explicit
    // length the string would end after "line one".
    expected.String(text);
    expected.String("Assets/Notes.txt");
    EXPECT_EQ(bytes, expected.bytes);

    TextAsset* loaded = New<TextAsset>();
    ReadPositional(*loaded, bytes);
    EXPECT_EQ(loaded->GetName(), "Notes");
    EXPECT_EQ(loaded->GetScript(), text);
    EXPECT_EQ(loaded->GetPathName(), "Assets/Notes.txt");
    UnpersistAndDeleteObject(loaded);
    UnpersistAndDeleteObject(asset);
}

TEST(TextAsset, NameMatchedReadKeepsFieldsTheStoredTreeLacks)
{
    const struct
    {
        // The field taken out of both the stored tree and the stored bytes; text and path are the
        // values expected after the read. Without m_PathName the text is replaced by the stored
        // one and the path stays as it was.
        const char* dropped;
        const char* text;
        const char* path;
    } cases[] = {
        {"m_PathName", "stored text", "current path"},
        {"m_Script", "current text", "stored/path"},
    };
    for (const auto& c : cases)
    {
        TextAsset* stored = New<TextAsset>();
        stored->SetName("Stored");
        stored->SetScriptText("stored text");
        stored->SetPathName("stored/path");
        TypeTree tree;
        BuildClassTypeTree(*stored, tree, 0);
        for (auto it = tree.m_Children.begin(); it != tree.m_Children.end(); ++it)
        {
            if (it->m_Name == c.dropped)
            {
                tree.m_Children.erase(it);
                // The erase invalidates the iterator, so the loop has to end here.
                break;
            }
        }
        // The bytes are put together by hand because they must lack the same field as the tree.
        // With m_Script dropped they hold "Stored" and "stored/path" only; a leftover string would
        // be read as the wrong field.
        ByteBuilder bytes;
        bytes.String("Stored");
        if (std::strcmp(c.dropped, "m_Script") != 0)
            bytes.String("stored text");
        if (std::strcmp(c.dropped, "m_PathName") != 0)
            bytes.String("stored/path");

        // The current values differ from the stored ones, so each check can tell a field that was
        // read from one that was kept.
        TextAsset* current = New<TextAsset>();
        current->SetScriptText("current text");
        current->SetPathName("current path");
        LogCapture quiet;
        ReadByName(*current, tree, bytes.bytes);
        EXPECT_EQ(current->GetName(), "Stored") << c.dropped;
        EXPECT_EQ(current->GetScript(), c.text) << c.dropped;
        EXPECT_EQ(current->GetPathName(), c.path) << c.dropped;
        UnpersistAndDeleteObject(current);
        UnpersistAndDeleteObject(stored);
    }
}

// A script is a text asset, yet its stored form has no m_Script: the path follows the name
// directly, then come the class name, the assembly identifier and the editor flag.
TEST(MonoScriptSerialize, StoredFormLeavesOutTheText)
{
    MonoScript* script = New<MonoScript>();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetScriptType(), kScriptTypeUnresolved);
    EXPECT_TRUE(script->IsDerivedFrom(ClassID_TextAsset));
    TypeTree tree;
    BuildClassTypeTree(*script, tree, 0);
    EXPECT_EQ(DescribeNode(tree), "Base MonoScript -1 0x0");
    EXPECT_EQ(Fields(tree),
              (std::vector<std::string>{"m_Name string -1 0x1", "m_PathName string -1 0x1",
                                        "m_ClassName string -1 0x10", "m_AssemblyIdentifier string -1 0x10",
                                        "m_IsEditorScript bool 1 0x1"}));

    script->SetName("Mover");
    script->Init("class Mover {}", "Mover", "Assembly - Game", true);
    script->SetPathName("Assets/Mover.cs");
    const std::vector<UInt8> bytes = WritePositional(*script);
    ByteBuilder expected;
    expected.String("Mover");
    expected.String("Assets/Mover.cs");
    expected.String("Mover");
    expected.String("Assembly - Game");
    // The editor flag passed as true to Init closes the data as a single byte.
    expected.U8(1);
    EXPECT_EQ(bytes, expected.bytes);

    MonoScript* loaded = New<MonoScript>();
    ReadPositional(*loaded, bytes);
    EXPECT_EQ(loaded->GetName(), "Mover");
    EXPECT_EQ(loaded->GetPathName(), "Assets/Mover.cs");
    EXPECT_EQ(loaded->GetScriptClassName(), "Mover");
    EXPECT_EQ(loaded->GetAssemblyIdentifier(), "Assembly - Game");
    EXPECT_TRUE(loaded->IsEditorScript());
    // The source text given to Init was not written, so the loaded script has none.
    EXPECT_EQ(loaded->GetScript(), "");
    UnpersistAndDeleteObject(loaded);
    UnpersistAndDeleteObject(script);
}

// The identifier must match exactly: a lower-case spelling or one trailing space gives an empty
// namespace.
TEST(MonoScriptSerialize, NamespaceOfTheAssemblyIdentifier)
{
    const struct
    {
        const char* identifier;
        const char* nameSpace;
    } cases[] = {
        {"Zorva Engine Special", "ZorvaEngine"},
        {"Zorva Editor Special", "ZorvaEditor"},
        {"zorva engine special", ""},
        {"Zorva Engine Special ", ""},
        {"Assembly - Game", ""},
        {"", ""},
    };
    MonoScript* script = New<MonoScript>();
    for (const auto& c : cases)
    {
        // One script is initialized again for each case, so the empty result after "ZorvaEditor"
        // also shows that no earlier namespace lingers.
        script->Init("", "Any", c.identifier, false);
        EXPECT_EQ(script->GetNameSpace(), c.nameSpace) << "'" << c.identifier << "'";
    }
    UnpersistAndDeleteObject(script);
}
} // namespace
