#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Tests/Common/LogCapture.h"

namespace
{
// ---- containers ----

typedef std::vector<std::pair<std::string, SInt32>> Entries;

Entries ToEntries(ResourceRange range)
{
    Entries entries;
    for (auto it = range.first; it != range.second; ++it)
        entries.emplace_back(it->first, it->second.GetInstanceID());
    return entries;
}

void Fill(ResourceContainer& container)
{
    container.insert({"textures/rock", PPtr<Object>(-20, 0)});
    container.insert({"sounds/boom", PPtr<Object>(-22, 0)});
    container.insert({"textures/rock", PPtr<Object>(-24, 0)});
    container.insert({"textures/rocks", PPtr<Object>(-26, 0)});
    container.insert({"textures", PPtr<Object>(-28, 0)});
}

const Entries kFilledInOrder = {
    {"sounds/boom", -22}, {"textures", -28}, {"textures/rock", -20}, {"textures/rock", -24}, {"textures/rocks", -26},
};

TEST(ResourceManager, FindsByLowerCaseNameInInsertionOrder)
{
    ResourceManager manager;
    Fill(manager.GetContainer());
    EXPECT_EQ(ToEntries(manager.GetAllResources()), kFilledInOrder);
    const Entries rocks = {{"textures/rock", -20}, {"textures/rock", -24}};
    EXPECT_EQ(ToEntries(manager.FindResourcesNamed("textures/rock")), rocks);
    EXPECT_EQ(ToEntries(manager.FindResourcesNamed("Textures/ROCK")), rocks);
    EXPECT_TRUE(ToEntries(manager.FindResourcesNamed("textures/roc")).empty());
    EXPECT_TRUE(ToEntries(manager.FindResourcesNamed("")).empty());

    ResourceFile file;
    Fill(file.GetContainer());
    EXPECT_EQ(ToEntries(file.FindResourcesNamed("SOUNDS/Boom")), (Entries{{"sounds/boom", -22}}));
    EXPECT_EQ(ToEntries(file.GetAllResources()), kFilledInOrder);

    SetManagerByIndex(ManagerTable::kResourceManager, &manager);
    EXPECT_EQ(&GetResourceManager(), &manager);
    SetManagerByIndex(ManagerTable::kResourceManager, nullptr);
}

std::string Describe(const TypeTree& node)
{
    std::string text = node.m_Name + ":" + node.m_Type;
    if (!node.m_Children.empty())
    {
        text += "{";
        for (const TypeTree& child : node.m_Children)
            text += Describe(child) + (&child == &node.m_Children.back() ? "" : ",");
        text += "}";
    }
    return text;
}

TEST(ResourceManager, SerializedForm)
{
    const std::string container =
        "m_Container:map{Array:Array{size:SInt32,data:pair{first:string{Array:Array{size:SInt32,data:char}},"
        "second:PPtr<Object>{m_FileID:SInt32,m_PathID:SInt32}}}}";
    ResourceManager manager;
    TypeTree tree;
    BuildClassTypeTree(manager, tree, 0);
    EXPECT_EQ(Describe(tree), "Base:ResourceManager{" + container + "}");

    ResourceFile file;
    BuildClassTypeTree(file, tree, 0);
    EXPECT_EQ(Describe(tree), "Base:ResourceFile{m_Name:string{Array:Array{size:SInt32,data:char}}," + container + "}");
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
    int GetClassID() const override { return m_ClassID; }

private:
    int m_ClassID;
};

struct ObjectDeleter
{
    void operator()(Object* object) const { UnpersistAndDeleteObject(object); }
};
typedef std::unique_ptr<Object, ObjectDeleter> ObjectHandle;

// Stands in for the persistent manager and the built-in resource file: (lower-cased path,
// path ID) -> instance ID, allocated on first mention; objects the test places are the
// file's objects already in memory. Loading anything else finds nothing, and is counted.
class FakeBuiltinFile
{
public:
    FakeBuiltinFile() : m_SavedFileHooks(GetBuiltinResourceFileHooks()), m_SavedObjectHooks(GetObjectPersistenceHooks())
    {
        s_Current = this;
        GetBuiltinResourceFileHooks().findOrAllocateInstanceID = &FindOrAllocate;
        GetBuiltinResourceFileHooks().makeObjectPersistentAtPathID = &MakePersistent;
        GetObjectPersistenceHooks().loadObjectByInstanceID = &Load;
    }
    ~FakeBuiltinFile()
    {
        GetBuiltinResourceFileHooks() = m_SavedFileHooks;
        GetObjectPersistenceHooks() = m_SavedObjectHooks;
        s_Current = nullptr;
    }

    Object* Place(int classID, SInt32 pathID)
    {
        m_Objects.emplace_back(new FakeAsset(classID));
        m_Mapping[MakeKey(kBuiltinResourcesPath, pathID)] = m_Objects.back()->GetInstanceID();
        return m_Objects.back().get();
    }
    Object* Resolve(const std::string& path, SInt32 pathID) { return ResolveInstanceID(FindOrAllocate(path, pathID)); }

    std::vector<SInt32> requestedPathIDs;
    int loads = 0;

private:
    typedef std::pair<std::string, SInt32> Key;
    static Key MakeKey(const std::string& path, SInt32 pathID) { return Key(ToLowerString(path), pathID); }

    static SInt32 FindOrAllocate(const std::string& path, SInt32 pathID)
    {
        s_Current->requestedPathIDs.push_back(pathID);
        auto inserted = s_Current->m_Mapping.insert({MakeKey(path, pathID), s_Current->m_NextID});
        if (inserted.second)
            s_Current->m_NextID += 2;
        return inserted.first->second;
    }
    static void MakePersistent(SInt32 instanceID, SInt32 pathID, const std::string& path)
    {
        s_Current->m_Mapping[MakeKey(path, pathID)] = instanceID;
    }
    static Object* Load(SInt32)
    {
        s_Current->loads++;
        return nullptr;
    }

    static inline FakeBuiltinFile* s_Current = nullptr;
    BuiltinResourceFileHooks m_SavedFileHooks;
    ObjectPersistenceHooks m_SavedObjectHooks;
    std::map<Key, SInt32> m_Mapping;
    SInt32 m_NextID = 1000000;
    std::vector<ObjectHandle> m_Objects;
};

class BuiltinResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterBuiltinResources(registry); }
    BuiltinResources registry;
    FakeBuiltinFile file;
};

TEST_F(BuiltinResourcesTest, SameNameResolvesPerClass)
{
    Object* material = file.Place(ClassID_Material, 10100);
    Object* font = file.Place(ClassID_Font, 10102);
    Object* texture = file.Place(ClassID_Texture2D, 10103);
    const struct
    {
        int classID;
        Object* expected;
        std::vector<SInt32> requested;
    } cases[] = {
        {ClassID_Font, font, {10102}}, // the material entry registered first is passed over
        {ClassID_Texture, texture, {10103}},
        {ClassID_Texture2D, texture, {10103}},
        {ClassID_Material, material, {10100}},
        {ClassID_Object, material, {10100}},
        {ClassID_NamedObject, material, {10100}},
        {ClassID_Mesh, nullptr, {}},
    };
    LogCapture log;
    for (const auto& c : cases)
    {
        file.requestedPathIDs.clear();
        Object* result = registry.GetResource(c.classID, "Arial Rounded Bold.ttf", 15);
        EXPECT_EQ(result, c.expected) << c.classID;
        EXPECT_EQ(file.requestedPathIDs, c.requested) << c.classID;
    }
    EXPECT_EQ(font->GetHideFlags(), 15);
    EXPECT_EQ(registry.GetResource<Object>("Arial Rounded Bold.ttf", 9), material);
    EXPECT_EQ(material->GetHideFlags(), 9);
    EXPECT_EQ(file.loads, 0);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(BuiltinResourcesTest, NamesAreMatchedExactlyAndQuietly)
{
    file.Place(ClassID_Font, 10102);
    LogCapture log;
    EXPECT_EQ(registry.GetResource(ClassID_Font, "arial rounded bold.ttf", 15), nullptr);
    EXPECT_EQ(registry.GetResource(ClassID_Font, "Arial Rounded Bold", 15), nullptr);
    EXPECT_EQ(registry.GetResource(ClassID_Material, "Font.mat", 15), nullptr);
    EXPECT_EQ(registry.GetResource(ClassID_MonoScript, "Terrain", 15), nullptr);
    EXPECT_TRUE(file.requestedPathIDs.empty());
    EXPECT_EQ(log.Text(), "");
}

TEST_F(BuiltinResourcesTest, NamesTheEngineAsksFor)
{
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
        Object* placed = file.Place(c.classID, c.pathID);
        EXPECT_EQ(registry.GetResource(c.classID, c.name, 15), placed) << c.name;
    }
}

TEST_F(BuiltinResourcesTest, UnreadableObjectIsReportedAndPassedOver)
{
    LogCapture log;
    const std::string message = "The resource Arial Rounded Bold.ttf could not be loaded from the resource file!";

    // Not in the file at all.
    EXPECT_EQ(registry.GetResource(ClassID_Font, "Arial Rounded Bold.ttf", 15), nullptr);
    EXPECT_EQ(file.loads, 1);
    EXPECT_EQ(log.Count(message), 1u);
    EXPECT_TRUE(log.Contains("Filename: Runtime/Misc/ResourceManager Line: 299"));

    // The font's path ID holds an object of another class.
    log.Clear();
    Object* wrongClass = file.Place(ClassID_Texture2D, 10102);
    EXPECT_EQ(registry.GetResource(ClassID_Font, "Arial Rounded Bold.ttf", 15), nullptr);
    EXPECT_EQ(log.Count(message), 1u);

    // The material entry fails; the next entry of a matching class answers.
    log.Clear();
    EXPECT_EQ(registry.GetResource(ClassID_Object, "Arial Rounded Bold.ttf", 15), wrongClass);
    EXPECT_EQ(log.Count(message), 1u);
    EXPECT_EQ(wrongClass->GetHideFlags(), 15);
}

TEST(BuiltinResources, FileIDRegisteredTwice)
{
    FakeBuiltinFile file;
    BuiltinResources registry;
    LogCapture log;
    registry.RegisterResource(7, "Dup", "Shader");
    EXPECT_EQ(log.Text(), "");
    registry.RegisterResource(7, "Dup", "Material");
    EXPECT_TRUE(log.Contains("File ID 7 is registered twice (Dup)"));
    EXPECT_TRUE(log.Contains("Filename: Runtime/Misc/ResourceManager Line: 329"));

    // Both entries are there: the second answers for its own class.
    Object* material = file.Place(ClassID_Material, 7);
    EXPECT_EQ(registry.GetResource(ClassID_Material, "Dup", 15), material);

    // The built-in table has every file ID once.
    log.Clear();
    BuiltinResources table;
    RegisterBuiltinResources(table);
    EXPECT_EQ(log.Text(), "");
}

TEST(BuiltinResources, BuiltinScriptsLiveInMemoryAtTheirPathIDs)
{
    FakeBuiltinFile file;
    BuiltinResources registry;
    RegisterExtraBuiltinResources(registry);

    const struct
    {
        SInt32 pathID;
        const char* className;
    } cases[] = {{12000, "Terrain"}, {12001, "GUISkin"}};
    std::vector<ObjectHandle> scripts;
    for (const auto& c : cases)
    {
        // A stored reference names the file in either letter case.
        Object* object = file.Resolve("library/zorva default resources", c.pathID);
        ASSERT_NE(object, nullptr) << c.className;
        scripts.emplace_back(object);
        EXPECT_EQ(object->GetClassID(), ClassID_MonoScript);
        EXPECT_TRUE(object->IsDerivedFrom(ClassID_TextAsset));
        MonoScript* script = dynamic_object_cast<MonoScript>(object);
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->GetName(), c.className);
        EXPECT_EQ(script->GetScriptClassName(), c.className);
        EXPECT_EQ(script->GetPathName(), c.className);
        EXPECT_EQ(script->GetAssemblyIdentifier(), "Zorva Engine Special");
        EXPECT_EQ(script->GetScript(), "");
        EXPECT_FALSE(script->IsEditorScript());
        EXPECT_EQ(script->GetHideFlags(), 4);
        EXPECT_EQ(script->GetFlagsByte() & Object::kDirtyBits, Object::kDirtyBits);
    }
    EXPECT_NE(scripts[0].get(), scripts[1].get());
    // Nothing was read from the built-in file.
    EXPECT_EQ(file.loads, 0);
    // The scripts are no entries of the name registry.
    EXPECT_EQ(registry.GetResource(ClassID_Object, "Terrain", 15), nullptr);
}
} // namespace
