/*
 * Tests how the persistent manager maps a file name and path ID to an instance ID, and how objects
 * are loaded from data files through that ID. A typical test builds nodes, writes them with
 * DataFileWriter, destroys the originals, and then asks for the same places again, so what it gets
 * must come from the file. Asking for an ID loads nothing; resolving it opens the file, reads the
 * object and runs its after-load call. The static logs of PersistTestNode show what was read, in
 * which order and with which files on the reading stack.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tests/Serialize/PersistTestClasses.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Resolving loads the object if it is not in memory yet. The result is null when the load fails or
// the object is of another class.
PersistTestNode* Node(SInt32 instanceID)
{
    return dynamic_object_cast<PersistTestNode>(ResolveInstanceID(instanceID));
}

ExternalFileReference External(const char* path)
{
    ExternalFileReference reference;
    reference.pathName = path;
    return reference;
}

// Every test gets a fresh manager over an empty data folder, so the first persistent
// instance ID is 2 again.
class PersistentManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PersistTestNode::ClearRecords();
        m_Manager = new PathNamePersistentManager(m_Folder, 0, 2);
        InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
    }
    void TearDown() override
    {
        // Nodes go before the manager, because persistent ones are detached from their files
        // first.
        DestroyAllPersistTestNodes();
        delete m_Manager;
        // The hook is static and would outlive this manager, so a test that sets it can leave the
        // reset to this place.
        PersistentManager::SetSafeLoadHook(nullptr);
        PersistTestNode::ClearRecords();
    }

    // Writes the file and destroys the objects it was made from.
    void Write(const std::string& name, DataFileWriter& writer, std::initializer_list<Object*> authored)
    {
        // A failed ASSERT leaves this helper but not the calling test. The authored objects then
        // stay alive until TearDown destroys them.
        ASSERT_TRUE(writer.WriteToFile(JoinPath(m_Folder, name)));
        // With the originals gone, a later load cannot be satisfied by an object that is still in
        // memory.
        for (Object* object : authored)
            UnpersistAndDeleteObject(object);
        // Tests can count reads and after-load calls from zero. This also removes s_OnRead, so a
        // hook must be set after the files are written.
        PersistTestNode::ClearRecords();
    }
    // A file of plain nodes at the given path IDs, value = path ID * 10.
    void WriteNodes(const std::string& name, std::initializer_list<SInt32> pathIDs)
    {
        DataFileWriter writer;
        std::vector<Object*> nodes;
        for (SInt32 pathID : pathIDs)
        {
            nodes.push_back(NewNode(pathID * 10));
            writer.AddObject(*nodes.back(), pathID);
        }
        ASSERT_TRUE(writer.WriteToFile(JoinPath(m_Folder, name)));
        for (Object* node : nodes)
            UnpersistAndDeleteObject(node);
        PersistTestNode::ClearRecords();
    }
    PersistTestNode* Load(const std::string& path, SInt32 pathID)
    {
        // Two steps: the first only assigns an ID to the place, the second brings the object into
        // memory.
        return Node(m_Manager->FindOrAllocateInstanceID(path, pathID));
    }

    TempFolder m_Temp{"persist"};
    const std::string& m_Folder = m_Temp.Path();
    PersistentManager* m_Manager = nullptr;
};

TEST_F(PersistentManagerTest, InstanceIDsAreHandedOutInOrderOfFirstMentionAndPathsIgnoreCase)
{
    // IDs rise by 2 with each new pair of file and path ID: 2, 4, 6. "MAINDATA" with path ID 1 is
    // the pair already known, so it gets 2 again and uses up no number.
    EXPECT_EQ(2, m_Manager->FindOrAllocateInstanceID("mainData", 1));
    EXPECT_EQ(4, m_Manager->FindOrAllocateInstanceID("level0", 5));
    EXPECT_EQ(2, m_Manager->FindOrAllocateInstanceID("MAINDATA", 1));
    EXPECT_EQ(6, m_Manager->FindOrAllocateInstanceID("mainData", 2));

    const SInt32 mainData = m_Manager->PathToFileIndex("MainData");
    EXPECT_EQ(mainData, m_Manager->PathToFileIndex("mainData"));
    EXPECT_NE(mainData, m_Manager->PathToFileIndex("level0"));
    // The spelling of the first mention is kept, although "MAINDATA" and "MainData" were used for
    // lookups since.
    EXPECT_EQ("mainData", m_Manager->FileIndexToPath(mainData));

    EXPECT_EQ("mainData", m_Manager->GetPathNameOfInstanceID(6));
    EXPECT_EQ(2, m_Manager->GetPathIDOfInstanceID(6));
    EXPECT_EQ(m_Manager->PathToFileIndex("level0"), m_Manager->GetFileIndexOfInstanceID(4));
    // Not a file object.
    EXPECT_EQ("", m_Manager->GetPathNameOfInstanceID(-2));
    // 8 is the next ID to be handed out but belongs to no object yet: the path ID is 0 and the
    // file index -1. The queries themselves must not claim it, since the last line of this test
    // still receives it.
    EXPECT_EQ(0, m_Manager->GetPathIDOfInstanceID(8));
    EXPECT_EQ(-1, m_Manager->GetFileIndexOfInstanceID(8));

    // Path ID 0 is a null reference; the write side answers (0, 0) for 0 and for
    // objects that belong to no file.
    SInt32 instanceID = 77;
    // The 77 has to be overwritten: a path ID of 0 gives a null reference whatever the file ID is.
    FileAndPathIDToInstanceID(3, 0, instanceID);
    EXPECT_EQ(0, instanceID);
    SInt32 fileID = 9, pathID = 9;
    EXPECT_TRUE(InstanceIDToFileAndPathID(0, fileID, pathID));
    EXPECT_EQ(0, fileID);
    EXPECT_EQ(0, pathID);
    EXPECT_FALSE(InstanceIDToFileAndPathID(-2, fileID, pathID));
    EXPECT_EQ(0, fileID);
    EXPECT_EQ(0, pathID);
    // Nothing was opened, so the mapping did not move past what was mentioned.
    EXPECT_EQ(8, m_Manager->FindOrAllocateInstanceID("level1", 1));
}

TEST_F(PersistentManagerTest, BuiltinResourceFileIsFoundUnderItsFixedName)
{
    // Until a place is set, the built-in name is treated like any other and lands in the data
    // folder.
    EXPECT_EQ(JoinPath(m_Folder, "Library/zorva default resources"),
              m_Manager->ResolvePathName("Library/zorva default resources"));
    m_Manager->SetBuiltinResourcesPath("/app/Contents/Resources/zorva default resources");
    // The lookup ignores case here as well, and the result is the absolute path as given, not
    // joined to the data folder.
    EXPECT_EQ("/app/Contents/Resources/zorva default resources",
              m_Manager->ResolvePathName("Library/Zorva Default Resources"));
    EXPECT_EQ("/app/Contents/Resources/zorva default resources", m_Manager->ResolvePathName(kBuiltinResourcesFileName));
    EXPECT_EQ(JoinPath(m_Folder, "level0"), m_Manager->ResolvePathName("level0"));
    EXPECT_EQ(m_Manager->PathToFileIndex("library/zorva default resources"),
              m_Manager->PathToFileIndex("Library/zorva default resources"));

    // The built-in file is read from its real place.
    const std::string resources = JoinPath(m_Folder, "Resources");
    std::filesystem::create_directories(resources);
    // Replaces the path set above. No file exists under Library in the data folder, so the object
    // loaded below can only come from the Resources folder.
    m_Manager->SetBuiltinResourcesPath(JoinPath(resources, "zorva default resources"));
    DataFileWriter writer;
    PersistTestNode* builtin = NewNode(5, "builtin");
    writer.AddObject(*builtin, 10);
    ASSERT_TRUE(writer.WriteToFile(JoinPath(resources, "zorva default resources")));
    UnpersistAndDeleteObject(builtin);
    PersistTestNode* loaded = Load("Library/zorva default resources", 10);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ("builtin", loaded->GetName());
}

// Damage in the built-in resource file is the installation's, damage in a level the game's:
// removing either file would break the game.
TEST_F(PersistentManagerTest, DamageIsReportedAsTheInstallationsOrTheGames)
{
    const std::string builtin = JoinPath(m_Folder, "zorva default resources");
    m_Manager->SetBuiltinResourcesPath(builtin);
    for (const std::string& path : {builtin, JoinPath(m_Folder, "level0")})
    {
        DataFileWriter writer;
        // A raw record has no object behind it, so its extent can be set freely. Start 12 plus
        // size 0x7FFFFFF0 gives 0x7FFFFFFC, which still fits a signed 32-bit integer but lies far
        // beyond the end of the small file. Both files get the same damage, so the two messages
        // can differ only because of the file's role.
        DataFileWriter::Record& outside = writer.AddRawObject(10, ClassID_PersistTestNode, ClassID_PersistTestNode, {});
        outside.overrideExtent = true;
        outside.byteStart = 12;
        outside.byteSize = 0x7FFFFFF0;
        ASSERT_TRUE(writer.WriteToFile(path));
    }
    {
        LogCapture log;
        EXPECT_EQ(Load(kBuiltinResourcesFileName, 10), nullptr);
        EXPECT_TRUE(log.Contains("The file '" + builtin +
                                 "' is corrupted! It is part of the player, whose installation is damaged: install "
                                 "zorva again.\n[Object data outside the data area]"))
            << log.Text();
        EXPECT_FALSE(log.Contains("Remove it"));
    }
    // The first capture ended with its block, so this one holds nothing of the built-in file's
    // report.
    LogCapture log;
    EXPECT_EQ(Load("level0", 10), nullptr);
    EXPECT_TRUE(log.Contains("level0' is corrupted! It is part of the game, whose data is damaged: install the game "
                             "again.\n[Object data outside the data area]"))
        << log.Text();
    EXPECT_FALSE(log.Contains("Remove it"));
}

// Names from scripts and from data files' external references are relative to the data
// folder; ".." past its top, or a symbolic link out of it, is refused with one error per
// name, and nothing of the file outside is read or counted.
TEST_F(PersistentManagerTest, FilesOutsideTheDataFolderAreNeverOpened)
{
    namespace fs = std::filesystem;
    const std::string data = JoinPath(m_Folder, "Data");
    fs::create_directories(JoinPath(data, "sub"));
    // The manager from SetUp is rooted at the temporary folder itself. It is replaced by one
    // rooted a level deeper, so that a place outside the data folder exists within the temporary
    // folder. TearDown deletes the new one.
    delete m_Manager;
    m_Manager = new PathNamePersistentManager(data, 0, 2);
    // WriteNodes joins names to m_Folder, not to the manager's data folder, so this file ends up
    // beside Data. It holds a valid node at path ID 1, so a null result below comes from the
    // refusal and not from missing content.
    WriteNodes("secret", {1});
    WriteNodes("Data/level1", {1});
    // A relative link target counts from the folder of the link: Data/escape leads to the file
    // beside Data, Data/alias to Data/level1.
    fs::create_symlink("../secret", JoinPath(data, "escape"));
    fs::create_symlink("level1", JoinPath(data, "alias"));
    {
        // level0's node refers to an object of a file beside the data folder.
        PersistTestNode* outside = NewNode(5);
        PersistTestNode* node = NewNode(1);
        node->m_Next = outside;
        DataFileWriter writer;
        writer.AddObject(*node, 1);
        // This spelling differs from those in the table below. Refusals are reported once per
        // name, so reusing "../secret" would leave no report for the check at the end.
        EXPECT_EQ(1, writer.AddExternal(External("./../secret")));
        writer.MapExternalObject(outside->GetInstanceID(), 1, 1);
        Write("Data/level0", writer, {node, outside});
    }

    struct Case
    {
        const char* path;
        bool inside;
    };
    // "../Data/level1" is refused although it leads back to an existing file inside: climbing
    // above the top is enough. "../missing" shows that the refusal does not depend on the file's
    // existence.
    const Case cases[] = {
        {"level1", true},        {"sub/../level1", true},     {"./level1", true},
        {"alias", true},         {"../secret", false},        {"sub/../../secret", false},
        {"../Data/level1", false}, {"escape", false},         {"../missing", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.inside, m_Manager->IsInsideDataFolder(c.path));
        // The capture starts after IsInsideDataFolder was asked and still sees the single report,
        // so that query does not use it up. The load, the count and the file lookup below share
        // one report.
        LogCapture log;
        EXPECT_EQ(c.inside, Load(c.path, 1) != nullptr);
        EXPECT_EQ(c.inside ? 1 : 0, m_Manager->CountObjectsInFile(c.path));
        EXPECT_EQ(m_Manager->GetSerializedFile(c.path) != nullptr, c.inside);
        // One report per name, however often it is asked for.
        EXPECT_EQ(c.inside ? 0u : 1u, log.Count("The data file '" + std::string(c.path) +
                                                "' lies outside the game's data folder: it is not loaded."))
            << log.Text();
    }

    // A stored reference that leads out resolves to nothing.
    LogCapture log;
    PersistTestNode* level0 = Load("level0", 1);
    ASSERT_NE(level0, nullptr);
    // Reading level0 gives the reference an ID as usual; the refusal shows only when it is
    // dereferenced.
    EXPECT_NE(0, level0->m_Next.GetInstanceID());
    EXPECT_EQ(nullptr, static_cast<PersistTestNode*>(level0->m_Next));
    EXPECT_EQ(1u, log.Count("The data file './../secret' lies outside the game's data folder")) << log.Text();
}

TEST_F(PersistentManagerTest, ReferencesLoadOnFirstDereferenceAcrossFiles)
{
    // level0: A(1) -> B(2) -> C (level1, path 4, the file's second external reference).
    {
        PersistTestNode* a = NewNode(10, "A");
        PersistTestNode* b = NewNode(20, "B");
        PersistTestNode* c = NewNode(30, "C");
        a->m_Samples = {1.5f, 2.5f};
        a->m_Next = b;
        b->m_Next = c;
        DataFileWriter level0;
        level0.AddObject(*a, 1);
        level0.AddObject(*b, 2);
        // File IDs of external references count from 1 in the order they are added. "shared" is
        // never written; it is there to push level1 to file ID 2.
        EXPECT_EQ(1, level0.AddExternal(External("shared")));
        EXPECT_EQ(2, level0.AddExternal(External("level1")));
        level0.MapExternalObject(c->GetInstanceID(), 2, 4);
        DataFileWriter level1;
        level1.AddObject(*c, 4);
        // Nothing is destroyed here, since level0 still has to be written and its node B refers to
        // C.
        Write("level1", level1, {});
        Write("level0", level0, {a, b, c});
    }

    const SInt32 idA = m_Manager->FindOrAllocateInstanceID("level0", 1);
    EXPECT_EQ(2, idA);
    // InstanceIDToObject looks only among live objects and loads nothing. IsObjectAvailable says
    // yes for an object that is not in memory but can be loaded.
    EXPECT_EQ(nullptr, InstanceIDToObject(idA));
    EXPECT_TRUE(IsObjectAvailable(idA));

    PPtr<PersistTestNode> refA(idA, 0);
    // Converting the reference to a pointer is what triggers the load.
    PersistTestNode* a = refA;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(10, a->m_Value);
    EXPECT_EQ("A", a->GetName());
    EXPECT_EQ((std::vector<float>{1.5f, 2.5f}), a->m_Samples);
    EXPECT_TRUE(a->IsPersistent());
    // After a plain load all dirty bits are set except kLoadedDirtyBit.
    EXPECT_EQ(Object::kDirtyBits & ~Object::kLoadedDirtyBit, a->GetFlagsByte() & Object::kDirtyBits);

    // Reading A only named B: B has an ID but is not in memory yet.
    const SInt32 level0 = m_Manager->PathToFileIndex("level0");
    ASSERT_EQ(1u, PersistTestNode::s_Reads.size());
    // While A's fields were read, its file was on the stack; by the time of its after-load call,
    // checked below, the file had been taken off again.
    EXPECT_EQ(std::vector<SInt32>{level0}, PersistTestNode::s_Reads[0].readingStack);
    ASSERT_EQ(1u, PersistTestNode::s_AfterLoads.size());
    EXPECT_EQ(1, PersistTestNode::s_AfterLoads[0].mode);
    EXPECT_TRUE(PersistTestNode::s_AfterLoads[0].readingStack.empty());
    const SInt32 idB = a->m_Next.GetInstanceID();
    // Reading A's m_Next assigned B the ID after A's 2. In the same way, reading B assigns 6 to C.
    EXPECT_EQ(4, idB);
    EXPECT_EQ(nullptr, InstanceIDToObject(idB));

    PersistTestNode* b = a->m_Next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(20, b->m_Value);
    EXPECT_EQ(6, b->m_Next.GetInstanceID());
    // File ID 2 of level0 is level1, registered when level0 was opened.
    EXPECT_EQ("level1", m_Manager->GetPathNameOfInstanceID(6));
    EXPECT_EQ(4, m_Manager->GetPathIDOfInstanceID(6));
    PersistTestNode* c = b->m_Next;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(30, c->m_Value);
    // Only level1 is on the stack: the load of B was finished before C was asked for, so nothing
    // is nested here.
    EXPECT_EQ(std::vector<SInt32>{m_Manager->PathToFileIndex("level1")}, PersistTestNode::s_Reads.back().readingStack);

    // Loaded once: later dereferences find the live objects.
    EXPECT_EQ(b, a->m_Next.Resolve());
    EXPECT_EQ(c, b->m_Next.Resolve());
    EXPECT_EQ(3u, PersistTestNode::s_Reads.size());
    EXPECT_TRUE(m_Manager->GetReadingStack().empty());
}

TEST_F(PersistentManagerTest, AfterLoadCallsNestLoadsWithTheirOwnFileOnTheStack)
{
    {
        PersistTestNode* a = NewNode(1);
        PersistTestNode* c = NewNode(3);
        // The flag is stored with the object, so it takes effect on the loaded copy and makes its
        // after-load call resolve m_Next.
        a->m_LoadNextOnAfterLoad = 1;
        a->m_Next = c;
        DataFileWriter level0;
        level0.AddObject(*a, 1);
        level0.AddExternal(External("shared"));
        level0.MapExternalObject(c->GetInstanceID(), 1, 7);
        DataFileWriter shared;
        shared.AddObject(*c, 7);
        Write("shared", shared, {});
        Write("level0", level0, {a, c});
    }

    PersistTestNode* a = Load("level0", 1);
    ASSERT_NE(a, nullptr);
    // A's after-load call loaded C, after level0 had left the stack.
    ASSERT_EQ(2u, PersistTestNode::s_Reads.size());
    EXPECT_EQ(std::vector<SInt32>{m_Manager->PathToFileIndex("level0")}, PersistTestNode::s_Reads[0].readingStack);
    // C is read from within A's after-load call, yet the stack holds just its own file. If level0
    // were still on it, two entries would show here.
    EXPECT_EQ(std::vector<SInt32>{m_Manager->PathToFileIndex("shared")}, PersistTestNode::s_Reads[1].readingStack);
    ASSERT_EQ(2u, PersistTestNode::s_AfterLoads.size());
    EXPECT_EQ(a->GetInstanceID(), PersistTestNode::s_AfterLoads[0].instanceID);
    // A logs its call before it loads C, so C's entry comes second although its whole load runs
    // inside A's call.
    EXPECT_EQ(a->m_Next.GetInstanceID(), PersistTestNode::s_AfterLoads[1].instanceID);
    EXPECT_NE(nullptr, InstanceIDToObject(a->m_Next.GetInstanceID()));
    EXPECT_TRUE(m_Manager->GetReadingStack().empty());
}

TEST_F(PersistentManagerTest, ObjectsThatCannotLoadAreNull)
{
    {
        DataFileWriter writer;
        PersistTestNode* live = NewNode(1);
        PersistTestNode* removed = NewNode(2);
        writer.AddObject(*live, 1);
        writer.AddObject(*removed, 2);
        // The record stays in the file but is marked as removed, which must have the same effect
        // as having no record.
        writer.FindRecord(2)->isDestroyed = 1;
        // A record of an abstract class (with a layout the reader accepts).
        writer.AddRawObject(3, ClassID_NamedObject, ClassID_PersistTestNode, {});
        Write("level0", writer, {live, removed});
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // manager looks at the file.
    std::ofstream(JoinPath(m_Folder, "broken")) << "not a data file at all";
    LogCapture log;

    struct Case
    {
        const char* path;
        SInt32 pathID;
        SInt32 storedClassID;
    };
    const Case cases[] = {
        {"level0", 99, -1},                 // no record
        {"level0", 2, -1},                  // record removed
        {"level0", 3, ClassID_NamedObject}, // class cannot be created
        {"missing", 1, -1},                 // no such file
        {"broken", 1, -1},                  // file fails to open
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.pathID);
        const SInt32 instanceID = m_Manager->FindOrAllocateInstanceID(c.path, c.pathID);
        // Knowing the class and being able to load are separate matters: path ID 3 reports its
        // stored class but still counts as unavailable.
        EXPECT_EQ(c.storedClassID, m_Manager->GetStoredClassID(instanceID));
        EXPECT_FALSE(IsObjectAvailable(instanceID));
        EXPECT_EQ(nullptr, LoadObjectForInstanceID(instanceID));
        EXPECT_EQ(nullptr, InstanceIDToObject(instanceID));
    }
    // The result is true when the file could not be loaded; a successful load of a whole file
    // returns false.
    EXPECT_TRUE(m_Manager->LoadAllObjectsOfFile("missing"));
    EXPECT_TRUE(m_Manager->LoadAllObjectsOfFile("broken"));
    // None of the failures above logs anything, not even the file that cannot be opened.
    EXPECT_EQ("", log.Text());
    EXPECT_TRUE(m_Manager->IsFileEmpty("missing"));
    EXPECT_TRUE(m_Manager->GetReadingStack().empty());

    // A lazy reference that failed stays null; a plain reference asks again, and a file
    // that appears later is opened on the next request.
    const SInt32 later = m_Manager->FindOrAllocateInstanceID("missing", 1);
    LazyObjectRef lazy = LazyObjectRef::FromInstanceID(later);
    // The first attempt settles a lazy reference, even when the result is null. That is why it
    // stays null below, after the file exists, while the PPtr with the same ID finds the new
    // object.
    EXPECT_EQ(nullptr, lazy.Resolve());
    EXPECT_TRUE(lazy.IsResolved());
    WriteNodes("missing", {1});
    EXPECT_EQ(nullptr, lazy.Resolve());
    PPtr<PersistTestNode> plain(later, 0);
    ASSERT_NE(nullptr, plain.Resolve());
    EXPECT_EQ(10, plain->m_Value);
}

TEST_F(PersistentManagerTest, DetachModesDecideWhatALaterMentionGets)
{
    WriteNodes("level0", {1, 2, 3});
    struct Case
    {
        int mode;
        SInt32 pathID;
        bool sameID;
        bool reloads;
    };
    // With the record kept, the place gets a new ID and the file is read again into a second
    // object. With the record destroyed, the place still gets a new ID but it resolves to null.
    // With the ID retained, the place leads back to the detached object itself.
    const Case cases[] = {
        {PersistentManager::kDetachKeepRecord, 1, false, true},         // a fresh copy
        {PersistentManager::kDetachDestroyRecord, 2, false, false},     // never again
        {PersistentManager::kDetachRetainInstanceID, 3, true, false},   // the same object
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        const SInt32 instanceID = m_Manager->FindOrAllocateInstanceID("level0", c.pathID);
        PersistTestNode* original = Node(instanceID);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(original, m_Manager->DetachObjectFromFile(instanceID, c.mode));
        // In every mode the detached object stays alive and stops being persistent, and its old ID
        // no longer names a file.
        EXPECT_FALSE(original->IsPersistent());
        EXPECT_EQ("", m_Manager->GetPathNameOfInstanceID(instanceID));

        const SInt32 again = m_Manager->FindOrAllocateInstanceID("level0", c.pathID);
        EXPECT_EQ(c.sameID, again == instanceID);
        if (c.sameID)
            EXPECT_EQ(original, Node(again));
        else
        {
            PersistTestNode* reloaded = Node(again);
            EXPECT_EQ(c.reloads, reloaded != nullptr);
            if (reloaded != nullptr)
            {
                EXPECT_NE(original, reloaded);
                EXPECT_EQ(c.pathID * 10, reloaded->m_Value);
            }
        }
    }

    // A live object that belongs to no file is returned untouched in every mode.
    PersistTestNode* runtime = NewNode(0);
    // The flags are compared as a whole byte, so a detach that changed any of them for an object
    // without a file would show up.
    const UInt8 flags = runtime->GetFlagsByte();
    for (int mode = 0; mode <= 2; mode++)
    {
        EXPECT_EQ(runtime, m_Manager->DetachObjectFromFile(runtime->GetInstanceID(), mode));
        EXPECT_EQ(flags, runtime->GetFlagsByte());
    }
    // An ID that is neither live nor mapped changes nothing.
    EXPECT_EQ(nullptr, m_Manager->DetachObjectFromFile(1234, 2));
}

TEST_F(PersistentManagerTest, DestroyedObjectIsNeverLoadedAgain)
{
    WriteNodes("level0", {1});
    const SInt32 instanceID = m_Manager->FindOrAllocateInstanceID("level0", 1);
    PersistTestNode* node = Node(instanceID);
    ASSERT_NE(node, nullptr);
    // Deleting the object also retires its place in the file. The old ID stays dead, and a new
    // mention of path ID 1 gets a different ID that resolves to null instead of a fresh copy.
    UnpersistAndDeleteObject(node);
    EXPECT_EQ(nullptr, InstanceIDToObject(instanceID));
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(instanceID));
    const SInt32 again = m_Manager->FindOrAllocateInstanceID("level0", 1);
    EXPECT_NE(instanceID, again);
    EXPECT_EQ(nullptr, Node(again));
}

TEST_F(PersistentManagerTest, LiveObjectsJoinFiles)
{
    WriteNodes("level0", {3, 40});
    PersistTestNode* first = NewNode(1);
    PersistTestNode* second = NewNode(2);
    m_Manager->MakeObjectPersistent(first->GetInstanceID(), "level0");
    m_Manager->MakeObjectPersistent(second->GetInstanceID(), "LEVEL0");
    // A joining object gets the path ID after the highest in use: the file holds 3 and 40, so 41
    // and then 42 are given. The gaps below 40 are not filled. The second call also finds the file
    // despite its upper-case name.
    EXPECT_EQ(41, m_Manager->GetPathIDOfInstanceID(first->GetInstanceID()));
    EXPECT_EQ(42, m_Manager->GetPathIDOfInstanceID(second->GetInstanceID()));
    EXPECT_TRUE(first->IsPersistent());
    // Unlike an object just loaded from a file, one that joins it carries kLoadedDirtyBit.
    EXPECT_NE(0, first->GetFlagsByte() & Object::kLoadedDirtyBit);
    EXPECT_EQ(first->GetInstanceID(), m_Manager->FindOrAllocateInstanceID("level0", 41));

    // Built-in objects take path IDs of their choosing in the built-in file.
    PersistTestNode* script = NewNode(0);
    // No built-in file exists in this test; the mapping alone is enough for the object to be found
    // by name and path ID.
    m_Manager->MakeObjectPersistentAtPathID(script->GetInstanceID(), 7, "Library/zorva default resources");
    EXPECT_EQ(script->GetInstanceID(), m_Manager->FindOrAllocateInstanceID(kBuiltinResourcesFileName, 7));
    EXPECT_EQ(script, Node(m_Manager->FindOrAllocateInstanceID(kBuiltinResourcesFileName, 7)));

    // Asking again for the same place changes nothing; another place moves the object.
    m_Manager->MakeObjectPersistentAtPathID(first->GetInstanceID(), 41, "level0");
    EXPECT_EQ(41, m_Manager->GetPathIDOfInstanceID(first->GetInstanceID()));
    m_Manager->MakeObjectPersistentAtPathID(first->GetInstanceID(), 60, "level0");
    EXPECT_EQ(60, m_Manager->GetPathIDOfInstanceID(first->GetInstanceID()));
    // The move to 60 released path ID 41, so a new mention of 41 gets another ID instead of
    // leading to the moved object.
    EXPECT_NE(first->GetInstanceID(), m_Manager->FindOrAllocateInstanceID("level0", 41));
}

TEST_F(PersistentManagerTest, WholeFilesLoadAndListTheirObjects)
{
    WriteNodes("level0", {1, 2, 3});
    ASSERT_NE(nullptr, Load("level0", 2));
    // Drops the entry for path ID 2, so that the counts below cover only the whole-file load.
    PersistTestNode::ClearRecords();

    EXPECT_FALSE(m_Manager->LoadAllObjectsOfFile("Level0"));
    // Path ID 2 was in memory already and is not read again; the others in ascending order.
    ASSERT_EQ(2u, PersistTestNode::s_Reads.size());
    EXPECT_EQ(m_Manager->FindOrAllocateInstanceID("level0", 1), PersistTestNode::s_Reads[0].instanceID);
    EXPECT_EQ(m_Manager->FindOrAllocateInstanceID("level0", 3), PersistTestNode::s_Reads[1].instanceID);
    for (SInt32 pathID : {1, 2, 3})
        EXPECT_NE(nullptr, InstanceIDToObject(m_Manager->FindOrAllocateInstanceID("level0", pathID)));

    // The 99 shows that the list is replaced, not extended. For a missing file it is emptied, so
    // no old entries remain.
    std::vector<SInt32> pathIDs{99};
    m_Manager->ListObjectsInFile("level0", pathIDs);
    EXPECT_EQ((std::vector<SInt32>{1, 2, 3}), pathIDs);
    m_Manager->ListObjectsInFile("missing", pathIDs);
    EXPECT_TRUE(pathIDs.empty());

    // A live object that joined the file counts with the stored ones.
    PersistTestNode* joined = NewNode(0);
    m_Manager->MakeObjectPersistentAtPathID(joined->GetInstanceID(), 50, "level0");
    std::set<SInt32> ids;
    m_Manager->CollectInstanceIDsOfFile("level0", ids);
    // Three stored objects plus the one that joined at path ID 50. The joined one has not been
    // written to the file but is counted like the others.
    EXPECT_EQ(4u, ids.size());
    EXPECT_EQ(1u, ids.count(joined->GetInstanceID()));
    EXPECT_EQ(4, m_Manager->CountObjectsInFile("level0"));
    EXPECT_FALSE(m_Manager->IsFileEmpty("level0"));
}

TEST_F(PersistentManagerTest, ReferencesAreWrittenAgainstTheCurrentFile)
{
    {
        DataFileWriter writer;
        PersistTestNode* node = NewNode(1);
        writer.AddObject(*node, 1);
        writer.AddExternal(External("shared"));
        Write("level0", writer, {node});
    }
    // Neither path ID 2 in level0 nor the files "shared" and "other" exist on disk. A mention is
    // enough to get an ID, and nothing here loads these objects.
    const SInt32 own = m_Manager->FindOrAllocateInstanceID("level0", 2);
    const SInt32 shared = m_Manager->FindOrAllocateInstanceID("shared", 7);
    const SInt32 other = m_Manager->FindOrAllocateInstanceID("other", 3);

    struct Probe
    {
        SInt32 instanceID;
        bool result;
        SInt32 fileID, pathID;
    };
    // The hook is a plain function pointer, so its lambda cannot capture locals. What it reads and
    // writes has to be static, and is set anew for each run.
    static std::vector<Probe> probes;
    static SInt32 s_Own, s_Shared, s_Other, s_Undefined, s_Back;
    probes.clear();
    s_Own = own, s_Shared = shared, s_Other = other;
    // The hook runs while level0 is being read, which makes level0 the current file that file IDs
    // refer to.
    PersistTestNode::s_OnRead = [](PersistTestNode&) {
        // s_Other appears twice on purpose: the first time adds "other" to level0's external
        // references, the second time must find that entry again instead of adding another.
        for (SInt32 id : {s_Own, s_Shared, s_Other, s_Other, (SInt32)-2})
        {
            // The -1 values differ from every expected answer, so an output that was not written
            // would be noticed.
            Probe probe{id, false, -1, -1};
            probe.result = InstanceIDToFileAndPathID(id, probe.fileID, probe.pathID);
            probes.push_back(probe);
        }
        // The new external is readable at once; an undefined file ID refers to nothing.
        FileAndPathIDToInstanceID(2, 3, s_Back);
        // With two external references the file IDs end at 2, so 5 is undefined. s_Undefined
        // starts at 99 and must come back as 0.
        FileAndPathIDToInstanceID(5, 3, s_Undefined);
    };
    s_Undefined = 99;
    ASSERT_NE(nullptr, Load("level0", 1));

    ASSERT_EQ(5u, probes.size());
    // The file itself is file ID 0, "shared" is the stored external 1, and "other" becomes
    // external 2 at its first mention. The run-time ID -2 belongs to no file: the call returns
    // false and both outputs are 0.
    const Probe expected[] = {
        {own, true, 0, 2}, {shared, true, 1, 7}, {other, true, 2, 3}, {other, true, 2, 3}, {-2, false, 0, 0}};
    for (size_t i = 0; i < probes.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].result, probes[i].result);
        EXPECT_EQ(expected[i].fileID, probes[i].fileID);
        EXPECT_EQ(expected[i].pathID, probes[i].pathID);
    }
    const std::vector<ExternalFileReference>& externals =
        m_Manager->GetSerializedFile("level0")->GetExternalReferences();
    ASSERT_EQ(2u, externals.size());
    EXPECT_EQ("other", externals[1].pathName);
    EXPECT_EQ(other, s_Back);
    EXPECT_EQ(0, s_Undefined);
}

TEST_F(PersistentManagerTest, PreallocatedInstanceIDsAreUsedForTheirPathIDs)
{
    WriteNodes("level0", {1, 2, 3});
    PersistTestNode* live = NewNode(0);
    const SInt32 taken = m_Manager->FindOrAllocateInstanceID("elsewhere", 1);
    // Each pair is a path ID and the instance ID wanted for it. 1000 is free and is taken; the
    // other two requests collide with a live object and with a place in another file.
    m_Manager->PreallocateInstanceIDs("level0", {{1, 1000}, {2, live->GetInstanceID()}, {3, taken}});
    EXPECT_EQ(1000, m_Manager->FindOrAllocateInstanceID("level0", 1));
    PersistTestNode* loaded = Node(1000);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(10, loaded->m_Value);
    // IDs that are live or mapped already are not given; new IDs continue above the given one.
    EXPECT_EQ(1002, m_Manager->FindOrAllocateInstanceID("level0", 2));
    EXPECT_EQ(1004, m_Manager->FindOrAllocateInstanceID("level0", 3));
}

TEST_F(PersistentManagerTest, SafeLoadHookSeesObjectsReadByName)
{
    {
        DataFileWriter writer;
        PersistTestNode* node = NewNode(12);
        writer.AddObject(*node, 1);
        // An older layout: the last field had another name.
        TypeTree& tree = writer.GetTypeTree(ClassID_PersistTestNode);
        // The last child describes m_LoadNextOnAfterLoad, the last field that Transfer visits.
        // Under another name the stored layout no longer equals that of the class, so the fields
        // have to be matched by name, and m_Value still arrives as 12.
        tree.m_Children.back().m_Name = "m_Retired";
        Write("level0", writer, {node});
    }
    // Static for the same reason as in other hooks here: the lambda becomes a plain function
    // pointer and cannot capture.
    static Object* s_Hooked;
    static const TypeTree* s_Tree;
    s_Hooked = nullptr;
    s_Tree = nullptr;
    PersistentManager::SetSafeLoadHook([](Object* object, const TypeTree* tree) {
        s_Hooked = object;
        s_Tree = tree;
    });
    PersistTestNode* node = Load("level0", 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(12, node->m_Value);
    EXPECT_EQ(node, s_Hooked);
    ASSERT_NE(s_Tree, nullptr);
    // The tree is examined after the load has returned, so it has to outlive the hook call. It is
    // the stored layout, recognizable by the old field name.
    EXPECT_EQ("m_Retired", s_Tree->m_Children.back().m_Name);
    // An object read by name has every dirty bit set, kLoadedDirtyBit included, whereas a plain
    // load leaves that one clear.
    EXPECT_EQ(Object::kDirtyBits, node->GetFlagsByte() & Object::kDirtyBits);
}

TEST_F(PersistentManagerTest, CollectingOwnedReferencesLoadsThem)
{
    {
        PersistTestNode* root = NewNode(1);
        PersistTestNode* child = NewNode(2);
        PersistTestNode* sibling = NewNode(3);
        // The child is held by an owning reference and the sibling by a plain one; the collection
        // below follows only the first kind.
        root->m_Owned = {PPtr<PersistTestNode>(child)};
        root->m_Next = sibling;
        DataFileWriter writer;
        writer.AddObject(*root, 1);
        writer.AddObject(*child, 2);
        writer.AddObject(*sibling, 3);
        Write("level0", writer, {root, child, sibling});
    }
    PersistTestNode* root = Load("level0", 1);
    ASSERT_NE(root, nullptr);
    const SInt32 child = m_Manager->FindOrAllocateInstanceID("level0", 2);
    const SInt32 sibling = m_Manager->FindOrAllocateInstanceID("level0", 3);
    // Loading the root gave its references IDs but loaded no targets. The collection has to load
    // the child to look at the child's own references.
    EXPECT_EQ(nullptr, InstanceIDToObject(child));
    std::set<SInt32> ids;
    CollectReferencedInstanceIDs(root, ids);
    // The starting object is part of the result. The sibling is neither listed nor loaded.
    EXPECT_EQ((std::set<SInt32>{root->GetInstanceID(), child}), ids);
    EXPECT_NE(nullptr, InstanceIDToObject(child));
    EXPECT_EQ(nullptr, InstanceIDToObject(sibling));
}

TEST_F(PersistentManagerTest, FilesOpenedFromMemory)
{
    PersistTestNode* node = NewNode(5);
    DataFileWriter writer;
    writer.AddObject(*node, 4);
    const std::vector<UInt8> image = writer.Write();
    // The authored node is gone, so the value 5 checked below must come from the image.
    UnpersistAndDeleteObject(node);

    EXPECT_TRUE(m_Manager->OpenStreamFromMemory("memory", image.data(), (SInt32)image.size()));
    // A name that is already open is refused, even with identical content.
    EXPECT_FALSE(m_Manager->OpenStreamFromMemory("memory", image.data(), (SInt32)image.size()));
    PersistTestNode* loaded = Load("memory", 4);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(5, loaded->m_Value);
    m_Manager->UnloadMemoryStreams();
    // Unloading also removes the file from the manager, so a lookup by name finds nothing.
    EXPECT_EQ(nullptr, m_Manager->GetSerializedFile("memory"));
    // Forty bytes of 0xee are not a data file: opening reports failure through its result.
    const std::vector<UInt8> garbage(40, 0xee);
    EXPECT_FALSE(m_Manager->OpenStreamFromMemory("junk", garbage.data(), (SInt32)garbage.size()));
}
} // namespace

// Written without the fixture, whose SetUp would already have created a manager. The first check
// also requires that earlier tests deleted theirs.
TEST(PersistentManagerLifetime, HooksAreInstalledWhileTheManagerLives)
{
    EXPECT_EQ(nullptr, GetPersistentManagerPtr());
    {
        // The folder does not exist, and neither construction nor the mapping of IDs needs it;
        // only the load comes back empty.
        PathNamePersistentManager manager("/nonexistent-zorva-folder", 0, 2);
        EXPECT_EQ(&manager, GetPersistentManagerPtr());
        const SInt32 instanceID = manager.FindOrAllocateInstanceID("mainData", 1);
        EXPECT_EQ("mainData", manager.GetPathNameOfInstanceID(instanceID));
        EXPECT_EQ(nullptr, LoadObjectForInstanceID(instanceID));
    }
    EXPECT_EQ(nullptr, GetPersistentManagerPtr());
    // 2 is the ID the destroyed manager gave to mainData. With no manager the global functions
    // have to answer null and false.
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(2));
    EXPECT_FALSE(IsObjectAvailable(2));
}
