/*
 * Covers two ways of finding an asset by name. ResourceManager and ResourceFile keep a sorted
 * container of names and object references, which is filled, searched, written and read back here.
 * The built-in registry instead maps a name and class to a path ID in the built-in file, and the
 * persistent manager turns that ID into an object, from memory if it is there and otherwise by a
 * load. The fixture for the second part swaps process-wide hooks to count those loads, so its
 * set-up and tear-down depend on their order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// ---- containers ----

typedef std::vector<std::pair<std::string, SInt32>> Entries;

// Takes just the instance ID out of each reference, so ranges can be compared although no objects
// with these IDs are made. Walking from first to second keeps the order of equal names visible.
Entries ToEntries(ResourceRange range)
{
    Entries entries;
    for (auto it = range.first; it != range.second; ++it)
        entries.emplace_back(it->first, it->second.GetInstanceID());
    return entries;
}

// Inserts out of alphabetical order, with one name twice and with names that begin alike
// ("textures", "textures/rock", "textures/rocks"), so that sorting, duplicates and partial matches
// can all be told apart.
void Fill(ResourceContainer& container)
{
    container.insert({"textures/rock", PPtr<Object>(-20, 0)});
    container.insert({"sounds/boom", PPtr<Object>(-22, 0)});
    container.insert({"textures/rock", PPtr<Object>(-24, 0)});
    container.insert({"textures/rocks", PPtr<Object>(-26, 0)});
    container.insert({"textures", PPtr<Object>(-28, 0)});
}

// Sorted by name, with equal names in the order they were inserted: -20 went in before -24, so it
// stays ahead of it.
const Entries kFilledInOrder = {
    {"sounds/boom", -22}, {"textures", -28}, {"textures/rock", -20}, {"textures/rock", -24}, {"textures/rocks", -26},
};

TEST(ResourceManager, FindsByLowerCaseNameInInsertionOrder)
{
    ResourceManager manager;
    Fill(manager.GetContainer());
    EXPECT_EQ(ToEntries(manager.GetAllResources()), kFilledInOrder);
    const Entries rocks = {{"textures/rock", -20}, {"textures/rock", -24}};
    // Both entries of the same name come back, while "textures/rocks", which merely starts with
    // it, stays out.
    EXPECT_EQ(ToEntries(manager.FindResourcesNamed("textures/rock")), rocks);
    // The lookup lowers the name it is asked for; the stored names are in lower case already.
    EXPECT_EQ(ToEntries(manager.FindResourcesNamed("Textures/ROCK")), rocks);
    EXPECT_TRUE(ToEntries(manager.FindResourcesNamed("textures/roc")).empty());
    EXPECT_TRUE(ToEntries(manager.FindResourcesNamed("")).empty());

    ResourceFile file;
    Fill(file.GetContainer());
    EXPECT_EQ(ToEntries(file.FindResourcesNamed("SOUNDS/Boom")), (Entries{{"sounds/boom", -22}}));
    EXPECT_EQ(ToEntries(file.GetAllResources()), kFilledInOrder);

    // The table keeps the address of a local manager, so the entry is emptied again before the
    // test ends.
    SetManagerByIndex(ManagerTable::kResourceManager, &manager);
    EXPECT_EQ(&GetResourceManager(), &manager);
    SetManagerByIndex(ManagerTable::kResourceManager, nullptr);
}

// Writes a tree as one line of name:type, with the children in braces, so a whole layout can be
// compared as a string. A leaf gives "m_FileID:SInt32"; a node with two children gives
// "second:PPtr<Object>{m_FileID:SInt32,m_PathID:SInt32}". The last child is recognized by its
// address and gets no comma.
std::string TreeText(const TypeTree& node)
{
    std::string text = node.m_Name + ":" + node.m_Type;
    if (!node.m_Children.empty())
    {
        text += "{";
        for (const TypeTree& child : node.m_Children)
            text += TreeText(child) + (&child == &node.m_Children.back() ? "" : ",");
        text += "}";
    }
    return text;
}

TEST(ResourceManager, SerializedForm)
{
    // Shared by both expectations, since the two classes must store the container in the same
    // form; ResourceFile merely puts its name in front.
    const std::string container =
        "m_Container:map{Array:Array{size:SInt32,data:pair{first:string{Array:Array{size:SInt32,data:char}},"
        "second:PPtr<Object>{m_FileID:SInt32,m_PathID:SInt32}}}}";
    ResourceManager manager;
    TypeTree tree;
    BuildClassTypeTree(manager, tree, 0);
    EXPECT_EQ(TreeText(tree), "Base:ResourceManager{" + container + "}");

    ResourceFile file;
    // Uses the same tree again: building must replace the earlier content, or the ResourceManager
    // nodes would show up in the text.
    BuildClassTypeTree(file, tree, 0);
    EXPECT_EQ(TreeText(tree), "Base:ResourceFile{m_Name:string{Array:Array{size:SInt32,data:char}}," + container + "}");
}

// Written positionally, then read back positionally and by name into containers that already
// hold an entry: reading replaces the content and keeps equal keys in stored order.
TEST(ResourceManager, ReadReplacesContainerKeepingStoredOrder)
{
    ResourceFile written;
    written.SetName("Level Resources");
    Fill(written.GetContainer());
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    written.TransferFields(writer);
    writeCursor.End();
    TypeTree tree;
    BuildClassTypeTree(written, tree, 0);

    // Each pass starts with a new object and a new cursor at the first byte, so the second reader
    // does not depend on what the first one did.
    for (int byName = 0; byName < 2; byName++)
    {
        ResourceFile read;
        read.GetContainer().insert({"stale", PPtr<Object>(-2, 0)});
        MemoryReadCursor readCursor(bytes);
        if (byName)
        {
            SafeBinaryRead reader;
            reader.Initialize(tree, readCursor, 0, (SInt32)bytes.size(), 0);
            read.TransferFields(reader);
        }
        else
        {
            BinaryReadTransfer reader(readCursor, 0);
            read.TransferFields(reader);
            EXPECT_EQ(readCursor.GetPosition(), (SInt32)bytes.size());
        }
        EXPECT_EQ(read.GetName(), "Level Resources");
        EXPECT_EQ(ToEntries(read.GetAllResources()), kFilledInOrder) << byName;
    }
}

// ---- built-in resources ----

// A stand-in for an asset class that is not built yet: answers with the class ID it is given.
class FakeAsset : public NamedObject
{
public:
    explicit FakeAsset(int classID) : m_ClassID(classID) {}
    // The registry chooses by class ID, so this override is enough to pass for a material or a
    // font. The C++ type remains FakeAsset, so results must be handled as Object pointers and not
    // cast to the asset class.
    int GetClassID() const override { return m_ClassID; }

private:
    int m_ClassID;
};

// The name under which the persistent manager knows the built-in file. It is not a location on
// disk: SetUp gives the path separately.
const char* const kBuiltinFile = "Library/zorva default resources";

// A persistent manager over an empty data folder. The built-in resource file does not exist:
// its objects are those the test places in memory at their path IDs. Loads from files are
// counted.
class BuiltinResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager = new PathNamePersistentManager(m_Folder, 0, 2);
        // This assigns the whole hook table, so it has to come before the counting hook goes in,
        // or it would wipe it out. The manager's own loader is saved in between for CountingLoad
        // to pass calls on to.
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
        m_Manager->SetBuiltinResourcesPath(JoinPath(m_Folder, "Resources/zorva default resources"));
        s_Loads = 0;
        s_Load = GetObjectPersistenceHooks().loadObjectByInstanceID;
        InstallSeam<ObjectPersistenceHooks>().loadObjectByInstanceID = &CountingLoad;
        // The script asset's side of the built-in list, as the player's wiring fills it.
        InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
        RegisterBuiltinResources(registry);
    }
    void TearDown() override
    {
        // The objects go first, while the manager they are registered with still exists; the
        // manager is deleted last.
        for (Object* object : m_Objects)
            UnpersistAndDeleteObject(object);
        InstallSeam<BuiltinScriptServices>() = GetDefaultBuiltinScriptServices();
        InstallSeam<ObjectPersistenceHooks>().loadObjectByInstanceID = s_Load;
        delete m_Manager;
    }

    // Makes an object of the given class and registers it at a path ID of the built-in file, so a
    // registry lookup finds it in memory without a load. The fixture owns the result and destroys
    // it.
    Object* Place(int classID, SInt32 pathID)
    {
        Object* object = new FakeAsset(classID);
        m_Objects.push_back(object);
        m_Manager->MakeObjectPersistentAtPathID(object->GetInstanceID(), pathID, kBuiltinFile);
        return object;
    }
    // Destroyed with the fixture (scripts the test made).
    void Own(Object* object) { m_Objects.push_back(object); }

    // The hook is a plain function pointer, so this function and the state it uses are static.
    // SetUp resets the count for each test. Attempts that yield no object count too.
    static Object* CountingLoad(SInt32 instanceID)
    {
        s_Loads++;
        return s_Load(instanceID);
    }

    BuiltinResources registry;
    // Must stay above m_Folder, which refers to this folder's path: members are initialized in the
    // order of their declaration.
    TempFolder m_Temp{"builtin"};
    const std::string& m_Folder = m_Temp.Path();
    PersistentManager* m_Manager = nullptr;
    std::vector<Object*> m_Objects;
    static inline int s_Loads = 0;
    static inline Object* (*s_Load)(SInt32) = nullptr;
};

// Three entries share one name, and the requested class decides between them. A base class also
// accepts derived ones: Texture yields the Texture2D, while Object and NamedObject yield the
// material, the first entry registered. A class without an entry, or a number that is no class,
// gives null and logs nothing.
TEST_F(BuiltinResourcesTest, SameNameResolvesPerClass)
{
    Object* material = Place(ClassID_Material, 10100);
    Object* font = Place(ClassID_Font, 10102);
    Object* texture = Place(ClassID_Texture2D, 10103);
    const struct
    {
        int classID;
        Object* expected;
    } cases[] = {
        {ClassID_Font, font}, // the material entry registered first is passed over
        {ClassID_Texture, texture},
        {ClassID_Texture2D, texture},
        {ClassID_Material, material},
        {ClassID_Object, material},
        {ClassID_NamedObject, material},
        {ClassID_Mesh, nullptr},
        {-1, nullptr},
        {100000, nullptr},
    };
    LogCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(registry.GetResource(c.classID, "Arial Rounded Bold.ttf", 15), c.expected) << c.classID;
    EXPECT_EQ(font->GetHideFlags(), 15);
    EXPECT_EQ(registry.GetResource<Object>("Arial Rounded Bold.ttf", 9), material);
    // The flags are replaced, not combined: earlier lookups in the table left 15 on the material,
    // and 15 | 9 would still be 15.
    EXPECT_EQ(material->GetHideFlags(), 9);
    EXPECT_EQ(s_Loads, 0);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(BuiltinResourcesTest, NamesAreMatchedExactlyAndQuietly)
{
    // With the font in memory, a match that was too loose would have an object to return, so null
    // really means that the name did not match.
    Place(ClassID_Font, 10102);
    LogCapture log;
    EXPECT_EQ(registry.GetResource(ClassID_Font, "arial rounded bold.ttf", 15), nullptr);
    EXPECT_EQ(registry.GetResource(ClassID_Font, "Arial Rounded Bold", 15), nullptr);
    EXPECT_EQ(registry.GetResource(ClassID_Material, "Font.mat", 15), nullptr);
    EXPECT_EQ(registry.GetResource(ClassID_MonoScript, "Terrain", 15), nullptr);
    // No load was tried, so these lookups ended in the registry itself; unlike the container
    // lookups, they respect upper and lower case.
    EXPECT_EQ(s_Loads, 0);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(BuiltinResourcesTest, NamesTheEngineAsksFor)
{
    // Each row ties a name and class to a path ID. The object is placed at that ID, so a table
    // entry pointing elsewhere would not return it. Folder parts such as "GameSkin/" belong to the
    // name.
    const struct
    {
        int classID;
        const char* name;
        SInt32 pathID;
    } cases[] = {
        {ClassID_Material, "Default-Diffuse.mat", 10302},
        {ClassID_Mesh, "Cube.mb", 10202},
        {ClassID_Mesh, "New-Sphere.mb", 10207},
        {ClassID_Mesh, "New-Capsule.mb", 10208},
        {ClassID_Mesh, "New-Cylinder.mb", 10206},
        {ClassID_Mesh, "New-Plane.mb", 10209},
        {ClassID_Texture2D, "Soft.psd", 10001},
        {ClassID_Shader, "Shadow-ScreenBlur.shader", 60},
        {ClassID_MonoBehaviour, "GameSkin/GameSkin.guiskin", 11000},
        {ClassID_Shader, "TerrainShaders/Trees/SH-Tree Bark customLit.shader", 10514},
        {ClassID_Texture2D, "GameSkin/textfield hover.png", 11026},
    };
    for (const auto& c : cases)
    {
        Object* placed = Place(c.classID, c.pathID);
        EXPECT_EQ(registry.GetResource(c.classID, c.name, 15), placed) << c.name;
    }
    EXPECT_EQ(s_Loads, 0);
}

TEST_F(BuiltinResourcesTest, UnreadableObjectIsReportedAndPassedOver)
{
    LogCapture log;
    const std::string message = "The resource Arial Rounded Bold.ttf could not be loaded from the resource file!";

    // Not in memory, and the built-in file lacks it (here: there is no file).
    EXPECT_EQ(registry.GetResource(ClassID_Font, "Arial Rounded Bold.ttf", 15), nullptr);
    // The registry knows the name, so unlike an unknown name this leads to one load attempt and
    // one message.
    EXPECT_EQ(s_Loads, 1);
    EXPECT_EQ(log.Count(message), 1u);
    EXPECT_TRUE(log.Contains("Filename: Runtime/Misc/ResourceManager Line: 299"));

    // The font's path ID holds an object of another class.
    log.Clear();
    Object* wrongClass = Place(ClassID_Texture2D, 10102);
    EXPECT_EQ(registry.GetResource(ClassID_Font, "Arial Rounded Bold.ttf", 15), nullptr);
    EXPECT_EQ(log.Count(message), 1u);

    // The material entry fails; the next entry of a matching class answers.
    log.Clear();
    // The material at 10100 is not in memory and fails with a message. The font entry at 10102
    // comes next and holds the texture, which is accepted because the result is checked against
    // the requested class, Object, and not against the class it was registered under.
    EXPECT_EQ(registry.GetResource(ClassID_Object, "Arial Rounded Bold.ttf", 15), wrongClass);
    EXPECT_EQ(log.Count(message), 1u);
    EXPECT_EQ(wrongClass->GetHideFlags(), 15);
}

TEST_F(BuiltinResourcesTest, FileIDRegisteredTwice)
{
    // The fixture's registry holds the whole table: no file ID was registered twice.
    LogCapture log;
    // The fixture filled its own registry before the log was being captured, so the table is
    // registered once more to see its messages.
    BuiltinResources table;
    RegisterBuiltinResources(table);
    EXPECT_EQ(log.Text(), "");

    BuiltinResources dup;
    dup.RegisterResource(7, "Dup", "Shader");
    EXPECT_EQ(log.Text(), "");
    dup.RegisterResource(7, "Dup", "Material");
    EXPECT_TRUE(log.Contains("File ID 7 is registered twice (Dup)"));
    EXPECT_TRUE(log.Contains("Filename: Runtime/Misc/ResourceManager Line: 329"));

    // Both entries are there: the second answers for its own class.
    Object* material = Place(ClassID_Material, 7);
    // The registry's file ID is the path ID in the built-in file, which is why placing the
    // material at 7 makes it the answer. The shader entry under the same name is passed over.
    EXPECT_EQ(dup.GetResource(ClassID_Material, "Dup", 15), material);
}

TEST_F(BuiltinResourcesTest, BuiltinScriptsLiveInMemoryAtTheirPathIDs)
{
    RegisterExtraBuiltinResources(registry);
    const struct
    {
        SInt32 pathID;
        const char* className;
    } cases[] = {{12000, "Terrain"}, {12001, "GUISkin"}};
    std::vector<Object*> scripts;
    for (const auto& c : cases)
    {
        // Named the way data files name the built-in file.
        Object* object = ResolveInstanceID(m_Manager->FindOrAllocateInstanceID(kBuiltinResourcesFileName, c.pathID));
        ASSERT_NE(object, nullptr) << c.className;
        // Handed over as soon as it is known to exist, so the fixture destroys the script even if
        // a later check ends the test.
        Own(object);
        scripts.push_back(object);
        EXPECT_EQ(object->GetClassID(), ClassID_MonoScript);
        EXPECT_TRUE(object->IsDerivedFrom(ClassID_TextAsset));
        EXPECT_TRUE(object->IsPersistent());
        MonoScript* script = dynamic_object_cast<MonoScript>(object);
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->GetName(), c.className);
        EXPECT_EQ(script->GetScriptClassName(), c.className);
        EXPECT_EQ(script->GetPathName(), c.className);
        EXPECT_EQ(script->GetAssemblyIdentifier(), "Zorva Engine Special");
        EXPECT_EQ(script->GetScript(), "");
        EXPECT_FALSE(script->IsEditorScript());
        EXPECT_EQ(script->GetHideFlags(), 4);
        // Looked up through kBuiltinResourcesFileName above, yet reported under this name: both
        // lead to the same file.
        EXPECT_EQ(m_Manager->GetPathNameOfInstanceID(object->GetInstanceID()), kBuiltinFile);
    }
    EXPECT_NE(scripts[0], scripts[1]);
    // Nothing was read from the built-in file.
    EXPECT_EQ(s_Loads, 0);
    // The scripts are no entries of the name registry.
    EXPECT_EQ(registry.GetResource(ClassID_Object, "Terrain", 15), nullptr);
}

// A data file that refers to path ID 12000 of the built-in file: the reference resolves to the
// script in memory, and the built-in file (absent here) is never needed.
TEST_F(BuiltinResourcesTest, StoredReferenceToBuiltinScriptResolvesInMemory)
{
    {
        // The inner scope destroys the authored objects once the file is written, so what is
        // loaded later can't be these.
        ResourceManager authored;
        FakeAsset terrainScript(ClassID_MonoScript);
        authored.GetContainer().insert({"terrain", PPtr<Object>(&terrainScript)});
        DataFileWriter writer;
        ExternalFileReference builtin;
        builtin.pathName = kBuiltinResourcesFileName;
        const SInt32 fileID = writer.AddExternal(builtin);
        // Makes the writer store the reference as path ID 12000 in the external file. The script
        // object itself is not added to the data file.
        writer.MapExternalObject(terrainScript.GetInstanceID(), fileID, 12000);
        writer.AddObject(authored, 15);
        ASSERT_TRUE(writer.WriteToFile(JoinPath(m_Folder, "mainData")));
    }
    // The scripts must be in memory before the stored reference is resolved; otherwise resolving
    // it would call for the built-in file.
    RegisterExtraBuiltinResources(registry);
    Own(ResolveInstanceID(m_Manager->FindOrAllocateInstanceID(kBuiltinFile, 12000)));
    Own(ResolveInstanceID(m_Manager->FindOrAllocateInstanceID(kBuiltinFile, 12001)));

    Object* loaded = ResolveInstanceID(m_Manager->FindOrAllocateInstanceID("mainData", 15));
    ResourceManager* manager = dynamic_object_cast<ResourceManager>(loaded);
    ASSERT_NE(manager, nullptr);
    Own(manager);
    // The single load is that of the resource manager from mainData. The same count at the end
    // shows that following the reference to the script needed no other.
    EXPECT_EQ(s_Loads, 1);
    ResourceRange range = manager->FindResourcesNamed("Terrain");
    // Has to stop the test when nothing is found, as the next step dereferences the first entry.
    ASSERT_NE(range.first, range.second);
    MonoScript* script = dynamic_object_cast<MonoScript>(range.first->second.Resolve());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetName(), "Terrain");
    EXPECT_EQ(s_Loads, 1);
}
} // namespace
