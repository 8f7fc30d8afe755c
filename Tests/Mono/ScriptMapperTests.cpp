/*
 * Checks the manager that finds shaders by name: which of several shaders answers to one name, how
 * old names lead to new ones, and how its three maps are stored. Lookup tests register fake
 * shaders and ask for them again; the handles own the shaders, and the mapper's tables hold just
 * instance IDs. Storage tests feed hand-built bytes through the transfer classes and compare both
 * directions of each map, object to name and name to object. Only the first direction is stored,
 * so reading has to rebuild the second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Common/ByteBuilder.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// Stands in for a shader: a text asset of class Shader that declares a name.
class FakeShader : public TextAsset
{
public:
    // Hide flags are set at construction, so they are in place before a mapper sees the shader and
    // decides whether it counts as built-in.
    explicit FakeShader(const std::string& shaderName, int hideFlags = 0) : m_ShaderName(shaderName)
    {
        SetHideFlags(hideFlags);
    }
    // Reports the shader class ID while the object stays a TextAsset in C++, which spares the test
    // a real shader.
    int GetClassID() const override { return ClassID_Shader; }
    std::string GetScriptClassName() const override { return m_ShaderName; }
    // Changes the declared name without telling a mapper; a test calls AddShader again for that.
    void Rename(const std::string& shaderName) { m_ShaderName = shaderName; }

private:
    std::string m_ShaderName;
};

// Engine objects are removed through UnpersistAndDeleteObject and not by plain delete. With this
// deleter a unique_ptr can own them, also when an assertion ends a test early.
struct ObjectDeleter
{
    void operator()(Object* object) const { UnpersistAndDeleteObject(object); }
};
typedef std::unique_ptr<FakeShader, ObjectDeleter> ShaderHandle;
typedef std::unique_ptr<ScriptMapper, ObjectDeleter> MapperHandle;

// Makes a mapper outside the manager table, so each test has its own empty one and does not
// disturb the others.
MapperHandle NewMapper()
{
    return MapperHandle(static_cast<ScriptMapper*>(Object::CreateInstanceOfClass(ScriptMapper::kClassID)));
}

// Built-in shaders carry hide flags 15.
ShaderHandle Shader(const std::string& name, int hideFlags = 0)
{
    return ShaderHandle(new FakeShader(name, hideFlags));
}

// The reverse of the stored table, as (name, instance ID) pairs.
template <class Map> std::multimap<std::string, SInt32> Reversed(const Map& map)
{
    // A multimap, because one name may belong to several objects and one object may have several
    // names. Plain pairs would lose such entries in a map.
    std::multimap<std::string, SInt32> result;
    for (const auto& entry : map.GetObjectToName())
        result.insert(std::make_pair(entry.second, entry.first.instanceID));
    return result;
}
// Gives the other direction in the same form as Reversed, so one expected value can check both
// tables for agreement.
template <class Map> std::multimap<std::string, SInt32> NameTable(const Map& map)
{
    std::multimap<std::string, SInt32> result;
    for (const auto& entry : map.GetNameToObject())
        result.insert(std::make_pair(entry.first, entry.second.instanceID));
    return result;
}

TEST(ScriptMapper, GameShaderOverridesABuiltinOneOfTheSameName)
{
    MapperHandle mapper = NewMapper();
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->GetName(), "ScriptMapper");

    // The two differ in nothing but hide flags, so those alone decide which one is found.
    ShaderHandle game = Shader("Diffuse");
    ShaderHandle builtin = Shader("Diffuse", 15);
    mapper->AddShader(game.get());
    mapper->AddShader(builtin.get());
    EXPECT_EQ(mapper->FindShader("Diffuse"), game.get());

    // Registration order does not matter for a built-in one.
    MapperHandle other = NewMapper();
    // The built-in one answers as long as it stands alone, and gives way once a game shader of
    // that name is added.
    other->AddShader(builtin.get());
    EXPECT_EQ(other->FindShader("Diffuse"), builtin.get());
    other->AddShader(game.get());
    EXPECT_EQ(other->FindShader("Diffuse"), game.get());

    // Among ordinary shaders the later one in the table wins.
    ShaderHandle second = Shader("Diffuse");
    other->AddShader(second.get());
    EXPECT_EQ(other->FindShader("Diffuse"), second.get());

    // Names compare exactly.
    EXPECT_EQ(mapper->FindShader("diffuse"), nullptr);
    EXPECT_EQ(mapper->FindShader("Diffuse "), nullptr);
}

// A lookup tries the given name first. Only if nothing is registered under it does it go through
// the rename table, and then it looks up the new name once. "Alpha/Glossy" becomes
// "Transparent/Specular" and finds that shader.
TEST(ScriptMapper, OldShaderNamesResolveThroughTheRenameTable)
{
    MapperHandle mapper = NewMapper();
    // Neither name registered: null, and no further rename is tried.
    EXPECT_EQ(mapper->FindShader("Alpha/Glossy"), nullptr);

    ShaderHandle specular = Shader("Transparent/Specular", 15);
    ShaderHandle diffuse = Shader("Diffuse");
    ShaderHandle fast = Shader("Diffuse Fast");
    ShaderHandle decal = Shader("Decal");
    // The list holds plain pointers; the handles above keep ownership and must stay alive for the
    // lookups.
    for (FakeShader* shader : {specular.get(), diffuse.get(), fast.get(), decal.get()})
        mapper->AddShader(shader);

    const struct
    {
        const char* name;
        FakeShader* expected;
    } cases[] = {
        {"Alpha/Glossy", specular.get()},
        {"Transparent/Specular", specular.get()},
        {" Diffuse", diffuse.get()}, // the leading blank is part of the old name
        {" Diffuse (fast)", fast.get()},
        {" Decal", decal.get()},
        {"Diffuse", diffuse.get()},
        {"Alpha/Diffuse", nullptr},  // renamed, but nothing answers to the new name
        {"Alpha/Glossy ", nullptr},
        {"alpha/glossy", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapper->FindShader(c.name), c.expected) << "'" << c.name << "'";

    // A registered name is answered directly, even when it is also an old name.
    ShaderHandle old = Shader("Alpha/Glossy");
    // The same name led to the Transparent/Specular shader a moment ago. Now a direct hit exists
    // and the rename is not used.
    mapper->AddShader(old.get());
    EXPECT_EQ(mapper->FindShader("Alpha/Glossy"), old.get());

    // The table gives C strings, so contents are compared here. A name that is not an old one
    // gives null and not the name itself.
    EXPECT_STREQ(FindCurrentShaderName(" BumpedSpecular"), "Bumped Specular");
    EXPECT_STREQ(FindCurrentShaderName("ParallaxBump/IlluminSpecular"), "Self-Illumin/Parallax Specular");
    EXPECT_EQ(FindCurrentShaderName("Diffuse"), nullptr);
}

TEST(ScriptMapper, AddingAgainRegistersTheCurrentNameOnly)
{
    MapperHandle mapper = NewMapper();
    ShaderHandle shader = Shader("Custom/Old");
    mapper->AddShader(shader.get());
    shader->Rename("Custom/New");
    mapper->AddShader(shader.get());
    EXPECT_EQ(mapper->FindShader("Custom/Old"), nullptr);
    EXPECT_EQ(mapper->FindShader("Custom/New"), shader.get());
    // One expected value for both tables: the entry for the old name has to leave the name table
    // as well, or FindShader would still answer to it.
    const std::multimap<std::string, SInt32> expected = {{"Custom/New", shader->GetInstanceID()}};
    EXPECT_EQ(NameTable(mapper->GetShaders()), expected);
    EXPECT_EQ(Reversed(mapper->GetShaders()), expected);

    mapper->RemoveShader(shader.get());
    EXPECT_TRUE(mapper->GetShaders().GetObjectToName().empty());
    EXPECT_TRUE(mapper->GetShaders().GetNameToObject().empty());

    // Removing marks the manager changed even when nothing was registered.
    mapper->ClearLoadedDirtyBit();
    mapper->RemoveShader(nullptr);
    // Masking and comparing with the whole mask requires all of its bits to be set, not just one.
    EXPECT_EQ(mapper->GetFlagsByte() & Object::kDirtyBits, Object::kDirtyBits);
}

TEST(ScriptMapper, EntriesThatNoLongerResolveArePassedOver)
{
    MapperHandle mapper = NewMapper();
    ShaderHandle builtin = Shader("Lit", 15);
    ShaderHandle game = Shader("Lit");
    mapper->AddShader(builtin.get());
    mapper->AddShader(game.get());

    // Asked with the built-in shader, the call gives the ID of the shader that answers to its
    // name. That is the game shader, which overrides it.
    std::vector<SInt32> ids;
    mapper->CollectShadersForNames(builtin.get(), ids);
    EXPECT_EQ(ids, std::vector<SInt32>{game->GetInstanceID()});

    // A registered shader that is gone (and not loadable) no longer answers.
    game.reset();
    // The shader was deleted without RemoveShader. Lookup skips its entry and falls back to the
    // built-in one of the same name, and to null once that is gone too.
    EXPECT_EQ(mapper->FindShader("Lit"), builtin.get());
    builtin.reset();
    EXPECT_EQ(mapper->FindShader("Lit"), nullptr);
}

// Writes one line per node, indented by two blanks per level through the "%*s" width. A line
// longer than the buffer is cut off by snprintf and would then fail the comparison.
std::string Describe(const TypeTree& node, int depth = 0)
{
    char line[200];
    snprintf(line, sizeof(line), "%*s%s %s 0x%x\n", depth * 2, "", node.m_Name.c_str(), node.m_Type.c_str(),
             node.m_MetaFlag);
    std::string text = line;
    for (const TypeTree& child : node.m_Children)
        text += Describe(child, depth + 1);
    return text;
}

TEST(ScriptMapperSerialize, StoredForm)
{
    MapperHandle mapper = NewMapper();
    TypeTree tree;
    BuildClassTypeTree(*mapper, tree, 0);
    // One child for each map. The name-to-object tables have no nodes of their own, as they can be
    // derived.
    ASSERT_EQ(tree.m_Children.size(), 3u);
    // Copied into a vector so that the loop below can reach them by index.
    const std::vector<TypeTree> fields(tree.m_Children.begin(), tree.m_Children.end());
    EXPECT_EQ(Describe(fields[0]), "m_Shaders NameToObjectMap 0x0\n"
                                            "  m_ObjectToName map 0x0\n"
                                            "    Array Array 0x0\n"
                                            "      size SInt32 0x0\n"
                                            "      data pair 0x0\n"
                                            "        first PPtr<Shader> 0x0\n"
                                            "          m_FileID SInt32 0x1\n"
                                            "          m_PathID SInt32 0x1\n"
                                            "        second string 0x0\n"
                                            "          Array Array 0x1\n"
                                            "            size SInt32 0x1\n"
                                            "            data char 0x1\n");
    // The other two maps must have the same shape. Their expected text is the first map's, with
    // the field name at the start and the reference type replaced, so any further difference
    // fails.
    for (int i = 1; i < 3; i++)
    {
        std::string text = Describe(fields[0]);
        text.replace(0, std::string("m_Shaders").size(), i == 1 ? "m_TextScripts" : "m_ShaderIncludes");
        text.replace(text.find("PPtr<Shader>"), std::string("PPtr<Shader>").size(), "PPtr<TextAsset>");
        EXPECT_EQ(Describe(fields[i]), text);
    }
}

// Positional bytes of one NameToObjectMap: (instance ID, 0, name) per entry.
struct Stream : ByteBuilder
{
    // Writes the count and then the entries in the given order, repeated IDs included, which lets
    // a test store what the mapper would not write itself.
    void Map(const std::vector<std::pair<SInt32, std::string>>& entries)
    {
        S32((SInt32)entries.size());
        for (const auto& entry : entries)
        {
            // A positional reference is the instance ID followed by a zero word.
            S32(entry.first);
            S32(0);
            String(entry.second);
        }
    }
};

TEST(ScriptMapperSerialize, ReadingKeepsTheFirstNameInUniqueMapsAndEveryNameOfIncludes)
{
    // Object 8 comes twice, with another object in between. The shader map keeps 8 as "Second",
    // its first name, and drops "First"; the include map keeps both.
    const std::vector<std::pair<SInt32, std::string>> twice = {{8, "Second"}, {6, "Zeta"}, {8, "First"}};
    Stream stream;
    stream.Map(twice);
    stream.Map({{10, "Notes"}});
    stream.Map(twice);

    MapperHandle mapper = NewMapper();
    {
        MemoryReadCursor cursor(stream.bytes);
        BinaryReadTransfer reader(cursor, 0);
        mapper->TransferFields(reader);
        // The dropped entry must still be read in full. Otherwise the next map would start in the
        // middle of the bytes.
        EXPECT_EQ(cursor.GetPosition(), (SInt32)stream.bytes.size());
    }
    const std::multimap<std::string, SInt32> shaders = {{"Second", 8}, {"Zeta", 6}};
    EXPECT_EQ(Reversed(mapper->GetShaders()), shaders);
    EXPECT_EQ(NameTable(mapper->GetShaders()), shaders);
    EXPECT_EQ(NameTable(mapper->GetTextScripts()), (std::multimap<std::string, SInt32>{{"Notes", 10}}));
    const std::multimap<std::string, SInt32> includes = {{"First", 8}, {"Second", 8}, {"Zeta", 6}};
    EXPECT_EQ(Reversed(mapper->GetShaderIncludes()), includes);
    EXPECT_EQ(NameTable(mapper->GetShaderIncludes()), includes);

    // Written back in table order (instance ID order), the name tables left out.
    std::vector<UInt8> written;
    MemoryWriteCursor writeCursor(written);
    BinaryWriteTransfer writer(writeCursor, 0);
    mapper->TransferFields(writer);
    // Finishes the write before the bytes are compared.
    writeCursor.End();
    // The dropped name does not come back. Object 6 now precedes 8, and the two include names of 8
    // keep the order in which they were read.
    Stream expected;
    expected.Map({{6, "Zeta"}, {8, "Second"}});
    expected.Map({{10, "Notes"}});
    expected.Map({{6, "Zeta"}, {8, "Second"}, {8, "First"}});
    EXPECT_EQ(written, expected.bytes);
}

TEST(ScriptMapperSerialize, NameMatchedReadKeepsAnAbsentMapAndRebuildsThePresentOnes)
{
    MapperHandle stored = NewMapper();
    TypeTree tree;
    BuildClassTypeTree(*stored, tree, 0);
    // Makes a tree as if stored without the second map; the stream below accordingly holds just
    // two maps.
    tree.m_Children.erase(std::next(tree.m_Children.begin())); // no m_TextScripts
    Stream stream;
    stream.Map({{4, "Hidden/Shader"}});
    stream.Map({{12, "common.inc"}});

    MapperHandle mapper = NewMapper();
    // A text script registered before the read (through the stored table's reader).
    {
        // Fills the text scripts by a positional read. Such bytes carry no field names, so the
        // empty maps before and after have to be written too.
        Stream before;
        before.Map({});
        before.Map({{20, "Readme"}});
        before.Map({});
        MemoryReadCursor cursor(before.bytes);
        BinaryReadTransfer reader(cursor, 0);
        mapper->TransferFields(reader);
    }
    LogCapture quiet;
    MemoryReadCursor cursor(stream.bytes);
    SafeBinaryRead reader;
    // The reader gets the stored tree and the byte range, and matches fields by name. The includes
    // are therefore found although they come second in the stream.
    reader.Initialize(tree, cursor, 0, (SInt32)stream.bytes.size(), 0);
    mapper->TransferFields(reader);
    EXPECT_EQ(NameTable(mapper->GetShaders()), (std::multimap<std::string, SInt32>{{"Hidden/Shader", 4}}));
    // A map missing from the stored tree keeps its entries instead of being cleared.
    EXPECT_EQ(NameTable(mapper->GetTextScripts()), (std::multimap<std::string, SInt32>{{"Readme", 20}}));
    EXPECT_EQ(NameTable(mapper->GetShaderIncludes()), (std::multimap<std::string, SInt32>{{"common.inc", 12}}));
}

// Records the IDs it is shown and answers with different ones: 6 would become 1006. If the mapper
// took the answers over, the tables would change and the test would notice.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    SInt32 GenerateInstanceID(SInt32 oldInstanceID, int) override
    {
        seen.push_back(oldInstanceID);
        return oldInstanceID + 1000;
    }
    std::vector<SInt32> seen;
};

TEST(ScriptMapperSerialize, RemappingSeesEveryReferenceAndChangesNothing)
{
    MapperHandle mapper = NewMapper();
    ShaderHandle a = Shader("A");
    ShaderHandle b = Shader("B");
    mapper->AddShader(a.get());
    mapper->AddShader(b.get());
    // Taken before the transfer; both directions are compared with it afterwards.
    const auto before = Reversed(mapper->GetShaders());

    RecordingFunctor functor;
    PPtrRemapTransfer remap;
    remap.SetGenerateIDFunctor(&functor);
    mapper->TransferFields(remap);
    // References are visited in instance ID order. The test does not assume which of the two
    // shaders got the lower ID, so it sorts them itself.
    std::vector<SInt32> expected = {std::min(a->GetInstanceID(), b->GetInstanceID()),
                                    std::max(a->GetInstanceID(), b->GetInstanceID())};
    EXPECT_EQ(functor.seen, expected);
    EXPECT_EQ(Reversed(mapper->GetShaders()), before);
    EXPECT_EQ(NameTable(mapper->GetShaders()), before);
}

TEST(ScriptMapper, ManagerSlot)
{
    // May be null when no mapper is installed; it is put back at the end so that other tests find
    // the slot as it was.
    GameManager* previous = GetManagerByIndexIfPresent(ManagerTable::kScriptMapper);
    MapperHandle mapper = NewMapper();
    SetManagerByIndex(ManagerTable::kScriptMapper, mapper.get());
    EXPECT_EQ(&GetScriptMapper(), mapper.get());
    EXPECT_EQ(GetScriptMapperPtr(), mapper.get());
    // The handle owns the mapper, the slot merely points at it. Destroying it must empty the slot,
    // or the next access would use a deleted object.
    mapper.reset();
    // The destroyed manager leaves its slot.
    EXPECT_EQ(GetScriptMapperPtr(), nullptr);
    SetManagerByIndex(ManagerTable::kScriptMapper, previous);
}
} // namespace
