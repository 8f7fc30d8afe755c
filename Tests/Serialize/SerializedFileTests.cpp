/*
 * Data files are built in memory or on disk with DataFileWriter, sometimes damaged on purpose, and
 * then opened and loaded through SerializedFile. Most tests start from Fixture, which supplies a
 * TimeManager under path ID 1 and a TagManager under path ID 2. The written image goes to
 * OpenMemory or OpenFile, and Load fetches single objects from the opened file. Tags and layers
 * live in static TagManager state that outlasts the objects, so it is reset where a test must
 * prove that values came from the file. Loaded objects belong to the test, which deletes them with
 * UnpersistAndDeleteObject.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TempFolder.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Instance IDs for objects read in these tests; unique per load so nothing collides.
SInt32 NextFileInstanceID()
{
    // Shared by the tests of one run. The step comes before the return, so the first ID is 900002
    // and the IDs stay even.
    static SInt32 next = 900000;
    next += 2;
    return next;
}

// Gathers the results of one load. The object is null if nothing was loaded, and the caller
// deletes it. The tree is the file's own and is not to be freed.
struct Loaded
{
    Object* object = nullptr;
    bool removed = false;
    bool readByName = false;
    const TypeTree* tree = nullptr;
};

Loaded Load(SerializedFile& file, SInt32 pathID, SInt32 instanceID = 0)
{
    Loaded result;
    // An instance ID of 0 means "pick a new one". Tests pass their own ID when they want to look
    // it up afterwards or aim at an object that is already live.
    result.object = file.LoadObjectData(pathID, instanceID != 0 ? instanceID : NextFileInstanceID(), result.removed,
                                        result.tree, result.readByName);
    return result;
}

// A small scene of two managers with variable and fixed-size fields.
struct Fixture
{
    TimeManager* time = new TimeManager();
    TagManager* tags = new TagManager();
    Fixture()
    {
        time->SetStoredSettings(0.01f, 1.5f);
        // The tables are static, so entries from an earlier test are cleared before new ones are
        // added. The destructor does not clear them again.
        TagManager::ResetToBuiltins();
        TagManager::RegisterTag(20000, "Enemy");
        TagManager::RegisterTag(20001, "Boss");
        TagManager::RegisterLayer(8, "Lava");
    }
    ~Fixture()
    {
        UnpersistAndDeleteObject(time);
        UnpersistAndDeleteObject(tags);
    }
    // The objects are added by reference, so call Write while the fixture is still alive. The
    // image it returns can outlive both.
    DataFileWriter Writer(SInt32 version = 5, bool bigEndian = false)
    {
        DataFileWriter::Options options;
        options.version = version;
        options.bigEndian = bigEndian;
        options.trailingText = "made by the test";
        DataFileWriter writer(options);
        writer.AddObject(*time, 1);
        writer.AddObject(*tags, 2);
        return writer;
    }
};

TEST(SerializedFile, EveryVersionAndByteOrderLoadsTheSameValues)
{
    for (SInt32 version = 2; version <= 5; version++)
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "version " << version << (bigEndian ? " big" : " little"));
            // The image is declared outside the inner block so that the original objects are gone
            // before anything is loaded from it.
            std::vector<UInt8> image;
            {
                Fixture fixture;
                image = fixture.Writer(version, bigEndian).Write();
            }
            // Without this, the tag and layer checks below would pass on what the fixture
            // registered, even if loading did nothing.
            TagManager::ResetToBuiltins();

            SerializedFile file;
            ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
            EXPECT_EQ(file.GetFormatVersion(), version);
            // Only version 5 counts as unmodified; the older formats open with the modified mark
            // set.
            EXPECT_EQ(file.IsModified(), version != 5);
            EXPECT_EQ(file.IsBigEndian(), bigEndian);
            // The writer gets the trailing text for each version, but only version 5 gives it
            // back.
            EXPECT_EQ(file.GetTrailingText(), version == 5 ? "made by the test" : "");

            Loaded time = Load(file, 1);
            ASSERT_NE(time.object, nullptr);
            // The stored tree matches the class as it is now, so the fields are read by position,
            // without a lookup by name.
            EXPECT_FALSE(time.readByName);
            TimeManager* readTime = dynamic_object_cast<TimeManager>(time.object);
            ASSERT_NE(readTime, nullptr);
            EXPECT_EQ(readTime->GetFixedTimestepSetting(), 0.01f);
            EXPECT_EQ(readTime->GetTimeScaleSetting(), 1.5f);

            Loaded tags = Load(file, 2);
            ASSERT_NE(tags.object, nullptr);
            EXPECT_FALSE(tags.readByName);
            // TagManager's lookups are static, so loading the object has to refill the shared
            // tables.
            EXPECT_EQ(TagManager::TagNameToID("Boss"), 20001);
            EXPECT_EQ(TagManager::LayerIndexToName(8), "Lava");
            UnpersistAndDeleteObject(time.object);
            UnpersistAndDeleteObject(tags.object);
        }
}

TEST(SerializedFile, HeaderChecks)
{
    Fixture fixture;
    DataFileWriter::Layout layout;
    const std::vector<UInt8> good = fixture.Writer().Write(&layout);
    // The metadata is the last block of the file, so its size is what remains after its offset.
    const UInt32 metadataSize = (UInt32)(good.size() - (size_t)layout.metadataOffset);

    // Each case overwrites one header word, given by its byte offset: 0 is the metadata size, 4
    // the file size, 8 the version. As the metadata ends with the file, a size of the whole file
    // less 8 would make it begin at byte 8, inside the header.
    struct Case
    {
        const char* what;
        size_t word;
        UInt32 value;
    } cases[] = {
        {"file size one too large", 4, (UInt32)good.size() + 1},
        {"file size one too small", 4, (UInt32)good.size() - 1},
        {"metadata size all ones", 0, 0xFFFFFFFFu},
        {"metadata larger than the file", 0, (UInt32)good.size() + 10},
        {"metadata reaching into the header", 0, (UInt32)good.size() - 8},
        {"metadata size zero", 0, 0},
        {"version 0", 8, 0},
        {"version -1", 8, 0xFFFFFFFFu},
        {"version 1", 8, 1},
        {"version 6", 8, 6},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt8> image = good;
        // Header words are big-endian even though this file's metadata is little-endian, so
        // PokeNative would not do here.
        PokeBigEndianWord(image, c.word, c.value);
        SerializedFile file;
        EXPECT_FALSE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0)) << c.what;
    }

    // Three header words take 12 bytes, so 11 is one too few to read the version.
    std::vector<UInt8> tiny(good.begin(), good.begin() + 11);
    SerializedFile tinyFile;
    EXPECT_FALSE(tinyFile.OpenMemory("tiny", tiny.data(), (SInt32)tiny.size(), 0));

    std::vector<UInt8> badOrder = good;
    // The first byte of the metadata gives the byte order, and 2 is not an accepted value.
    badOrder[(size_t)layout.metadataOffset] = 2;
    SerializedFile badOrderFile;
    EXPECT_FALSE(badOrderFile.OpenMemory("image", badOrder.data(), (SInt32)badOrder.size(), 0));

    // The untouched image opens, so the refusals above come from the changed words and not from
    // the image itself.
    SerializedFile ok;
    EXPECT_TRUE(ok.OpenMemory("image", good.data(), (SInt32)good.size(), 0));
    EXPECT_EQ(metadataSize, good.size() - (size_t)layout.metadataOffset);
}

// Sets a native 32-bit value inside the metadata (a little-endian file).
void PokeNative(std::vector<UInt8>& image, SInt32 position, SInt32 value)
{
    // The position counts from the start of the image. memcpy is used because it need not be a
    // multiple of four.
    std::memcpy(&image[(size_t)position], &value, 4);
}

TEST(SerializedFile, DamagedMetadataFailsTheOpen)
{
    Fixture fixture;
    DataFileWriter::Layout layout;
    const std::vector<UInt8> good = fixture.Writer().Write(&layout);

    // The writer's layout tells where each count lies, so one value can be damaged while
    // everything around it stays valid.
    struct Case
    {
        const char* what;
        SInt32 position;
        SInt32 value;
    } cases[] = {
        {"type count past the end", layout.typeCountPosition, 0x7FFFFFFF},
        {"negative type count", layout.typeCountPosition, -1},
        {"object count past the end", layout.objectCountPosition, 0x10000000},
        {"negative object count", layout.objectCountPosition, -5},
        {"external count past the end", layout.externalCountPosition, 1000},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt8> image = good;
        PokeNative(image, c.position, c.value);
        LogCapture capture;
        SerializedFile file;
        EXPECT_FALSE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0)) << c.what;
    }

    // Cutting the metadata short anywhere fails the open, never reads past the block.
    for (size_t cut = 1; cut < good.size() - (size_t)layout.metadataOffset; cut += 7)
    {
        std::vector<UInt8> image(good.begin(), good.end() - (long)cut);
        // Both sizes are set to match the shortened image. Otherwise the header checks would
        // refuse it and the metadata parser would not be tested.
        PokeBigEndianWord(image, 4, (UInt32)image.size());
        PokeBigEndianWord(image, 0, (UInt32)(image.size() - (size_t)layout.metadataOffset));
        LogCapture capture;
        SerializedFile file;
        EXPECT_FALSE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0)) << "cut " << cut;
    }
}

TEST(SerializedFile, TreesTooDeepOrTooWideAreRejected)
{
    Fixture fixture;
    // The two sides of the limit: 50 levels open, 51 do not.
    for (int depth : {50, 51})
    {
        DataFileWriter writer = fixture.Writer();
        TypeTree& tree = writer.GetTypeTree(ClassID_TimeManager);
        TypeTree* node = &tree;
        // Starts at 1 because the root is the first level: depth 50 adds 49 nodes, each the child
        // of the one before.
        for (int i = 1; i < depth; i++)
        {
            node->m_Children.emplace_back();
            // The pointer stays good because only the newest node gets a further child, so the
            // list that holds it does not grow again.
            node = &node->m_Children.back();
            node->m_Name = "deep";
            node->m_Type = "Deep";
        }
        std::vector<UInt8> image = writer.Write();
        LogCapture capture;
        SerializedFile file;
        // One expectation covers both depths: the open must succeed at 50 and fail at 51, and the
        // next check wants the report at 51 only.
        EXPECT_EQ(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0), depth == 50);
        EXPECT_EQ(capture.Contains("Fatal error while reading file. Header is invalid!"), depth == 51);
    }
}

namespace
{
// Searches depth-first with a parent before its children, so of several nodes with one name the
// first in stored order is returned, or null if there is none. The pointer leads into the tree, so
// edits through it change that tree.
TypeTree* FindNode(TypeTree& tree, const std::string& name)
{
    if (tree.m_Name == name)
        return &tree;
    for (TypeTree& child : tree.m_Children)
        if (TypeTree* found = FindNode(child, name))
            return found;
    return nullptr;
}
} // namespace

// A stored tree whose sizes contradict its types is refused with the corruption report: the
// objects of that type are not read by it (they load as nothing, reported), the rest of the
// file loads.
TEST(SerializedFile, TreesWhoseSizesContradictTheirTypesAreRefused)
{
    struct Case
    {
        const char* what;
        const char* node;
        // Changes the found node in place. The lambdas below capture nothing, which lets them
        // convert to this plain function pointer.
        void (*damage)(TypeTree&);
        const char* problem;
    };
    // A reference consists of m_FileID and m_PathID with 4 bytes each, so it holds 8; claiming 12
    // contradicts that. An array has a varying number of elements, so a fixed size, even 0,
    // contradicts its type.
    const Case cases[] = {
        {"an SInt32 of 2052 bytes inside an 8-byte reference", "m_FileID",
         [](TypeTree& n) { n.m_ByteSize = 2052; }, "'m_FileID' (SInt32) claims 2052 bytes; the type has 4"},
        {"a reference claiming more than its two words", "m_GameObject",
         [](TypeTree& n) { n.m_ByteSize = 12; }, "'m_GameObject' (PPtr<GameObject>) claims 12 bytes; its fields hold 8"},
        {"a basic value holding fields", "m_PathID",
         [](TypeTree& n) {
             // The node keeps its correct size of 4 and the new child is 4 bytes as well. The only
             // contradiction is that a basic value has fields.
             n.m_Children.emplace_back();
             n.m_Children.back().m_Type = "SInt32";
             n.m_Children.back().m_ByteSize = 4;
         },
         "'m_PathID' (SInt32) claims 4 bytes and holds fields"},
        {"an array of fixed size", "m_Children",
         [](TypeTree& n) { n.m_ByteSize = 0; }, "its fields hold a variable number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        Object* transform = Object::CreateInstanceOfClass(ClassID_Transform);
        DataFileWriter writer = fixture.Writer();
        writer.AddObject(*transform, 3);
        // The writer's own copy of the tree is edited before Write, so the damage ends up in the
        // image while the object's bytes stay as they were.
        TypeTree* node = FindNode(writer.GetTypeTree(ClassID_Transform), c.node);
        ASSERT_NE(node, nullptr);
        c.damage(*node);
        const std::vector<UInt8> image = writer.Write();
        UnpersistAndDeleteObject(transform);

        LogCapture capture;
        SerializedFile file;
        // A bad tree does not fail the open. The damage is reported here, and only objects of that
        // type are lost.
        ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
        EXPECT_TRUE(capture.Contains("is corrupted")) << capture.Text();
        EXPECT_TRUE(capture.Contains(c.problem)) << capture.Text();
        // Drops the messages from opening, so that the next check sees only what the load reports.
        capture.Clear();
        EXPECT_EQ(Load(file, 3).object, nullptr);
        EXPECT_TRUE(capture.Contains("[Object has no stored type tree]")) << capture.Text();
        // The TimeManager has a tree of its own and is not touched by the damaged Transform tree.
        Loaded time = Load(file, 1);
        EXPECT_NE(time.object, nullptr);
        UnpersistAndDeleteObject(time.object);
    }
}

TEST(SerializedFile, PositionalOrByNameAndHandEditedTrees)
{
    Fixture fixture;
    DataFileWriter writer = fixture.Writer();
    // The stored TimeManager tree: the time scale under an old name, plus a field the class lacks.
    TypeTree& tree = writer.GetTypeTree(ClassID_TimeManager);
    // Makes sure that the last child, renamed below, is the time scale and not some field added
    // later.
    ASSERT_EQ(tree.m_Children.size(), 2u);
    tree.m_Children.back().m_Name = "m_OldTimeScale";
    std::vector<UInt8> image = writer.Write();

    SerializedFile file;
    ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
    Loaded time = Load(file, 1);
    ASSERT_NE(time.object, nullptr);
    // The renamed field makes the stored tree differ from the class, which switches this object to
    // reading by name.
    EXPECT_TRUE(time.readByName);
    TimeManager* readTime = static_cast<TimeManager*>(time.object);
    EXPECT_EQ(readTime->GetFixedTimestepSetting(), 0.01f);
    // Not stored under its name: the default from ResetToDefaults stays.
    EXPECT_EQ(readTime->GetTimeScaleSetting(), 1.0f);
    EXPECT_EQ(time.tree, file.GetTypeTreeForObject(1));

    Loaded tags = Load(file, 2);
    ASSERT_NE(tags.object, nullptr);
    // The choice is made per type: the TagManager tree is unchanged, so it is still read by
    // position in the same file.
    EXPECT_FALSE(tags.readByName);
    UnpersistAndDeleteObject(time.object);
    UnpersistAndDeleteObject(tags.object);
}

TEST(SerializedFile, ObjectsOfOneClassShareOneClassTree)
{
    TimeManager* a = new TimeManager();
    TimeManager* b = new TimeManager();
    b->SetStoredSettings(0.04f, 2.0f);
    DataFileWriter writer;
    writer.AddObject(*a, 3);
    writer.AddObject(*b, 4);
    std::vector<UInt8> image = writer.Write();
    UnpersistAndDeleteObject(a);
    UnpersistAndDeleteObject(b);

    SerializedFile file;
    ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
    Loaded first = Load(file, 3);
    // Taken after the first load and compared after the second, which must go on using the same
    // tree instead of building another.
    const TypeTree* classTree = file.GetTypes().at(ClassID_TimeManager).m_ClassTree.get();
    ASSERT_NE(classTree, nullptr);
    Loaded second = Load(file, 4);
    EXPECT_EQ(file.GetTypes().at(ClassID_TimeManager).m_ClassTree.get(), classTree);
    // Sharing the class tree does not mix up the values: the second object still gets its own 2.0.
    EXPECT_EQ(static_cast<TimeManager*>(second.object)->GetTimeScaleSetting(), 2.0f);
    UnpersistAndDeleteObject(first.object);
    UnpersistAndDeleteObject(second.object);
}

// A record whose stored length and fields disagree is damage: reported as such, naming the
// file and the object, once per load.
TEST(SerializedFile, RecordLengthThatDisagreesWithItsFieldsIsReported)
{
    Fixture fixture;
    DataFileWriter writer = fixture.Writer();
    const float settings[2] = {0.01f, 1.5f};
    // Two floats take 8 bytes, so 12 leaves four too many. The second record keeps only the first
    // 4 and ends before the time scale.
    std::vector<UInt8> bytes(12, 0);
    std::memcpy(bytes.data(), settings, 8);
    writer.AddRawObject(12, ClassID_TimeManager, ClassID_TimeManager, bytes);
    writer.AddRawObject(13, ClassID_TimeManager, ClassID_TimeManager, std::vector<UInt8>(bytes.begin(), bytes.begin() + 4));
    TempFolder folder("record-length");
    const std::string path = folder / "level3";
    ASSERT_TRUE(writer.WriteToFile(path));
    SerializedFile file;
    ASSERT_TRUE(file.OpenFile(path, 4096, 2, true, 0));
    struct Case
    {
        SInt32 pathID;
        const char* report;
    };
    const Case cases[] = {
        {12, "[The object with path ID 12 (a TimeManager) has 12 stored bytes, but its fields take 8]"},
        {13, "[The object with path ID 13 (a TimeManager) has 4 stored bytes, but its fields take 8]"},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        Loaded loaded = Load(file, c.pathID);
        // A wrong length is reported, but the load still returns an object, which has to be
        // deleted like any other.
        ASSERT_NE(loaded.object, nullptr);
        // One report per load, even though the short record runs out in the middle of its fields.
        EXPECT_EQ(capture.Count("is corrupted"), 1u) << capture.Text();
        EXPECT_TRUE(capture.Contains("The file '" + path +
                                     "' is corrupted! It is part of the game, whose data is damaged: install the game "
                                     "again.\n" +
                                     c.report))
            << capture.Text();
        EXPECT_FALSE(capture.Contains("byteStart")) << capture.Text();
        UnpersistAndDeleteObject(loaded.object);
    }
}

TEST(SerializedFile, RecordsThatCannotBeLoaded)
{
    Fixture fixture;
    DataFileWriter writer = fixture.Writer();
    // The eight bytes would be enough for a TimeManager, so it is the destroyed mark alone that
    // stops the load.
    writer.AddRawObject(7, ClassID_TimeManager, ClassID_TimeManager, {1, 2, 3, 4, 5, 6, 7, 8}).isDestroyed = 1;
    DataFileWriter::Record& outside = writer.AddRawObject(8, ClassID_TimeManager, ClassID_TimeManager, {});
    // Lets the record state a start and size that do not match its real data. Start plus size is
    // 0x7FFFFFFC here, which still fits a signed 32-bit number but lies far beyond the end of the
    // image.
    outside.overrideExtent = true;
    outside.byteStart = 12;
    outside.byteSize = 0x7FFFFFF0;
    DataFileWriter::Record& beforeData = writer.AddRawObject(9, ClassID_TimeManager, ClassID_TimeManager, {});
    beforeData.overrideExtent = true;
    // A start of 4 falls into the file header, ahead of any object data.
    beforeData.byteStart = 4;
    beforeData.byteSize = 8;
    writer.AddRawObject(10, ClassID_TimeManager, 999, std::vector<UInt8>(8, 0)); // no tree for type 999
    writer.AddRawObject(11, ClassID_Behaviour, ClassID_Behaviour, {});          // abstract class
    std::vector<UInt8> image = writer.Write();

    SerializedFile file;
    ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
    Loaded destroyed = Load(file, 7);
    EXPECT_EQ(destroyed.object, nullptr);
    // This flag tells a destroyed object from an unknown one: both load as null, but only the
    // destroyed record sets it.
    EXPECT_TRUE(destroyed.removed);
    Loaded missing = Load(file, 42);
    EXPECT_EQ(missing.object, nullptr);
    EXPECT_FALSE(missing.removed);

    for (SInt32 pathID : {8, 9, 10})
    {
        LogCapture capture;
        // Chosen here and not inside Load, so the test can check afterwards that the failed load
        // left no object behind under this ID.
        const SInt32 instanceID = NextFileInstanceID();
        EXPECT_EQ(Load(file, pathID, instanceID).object, nullptr) << pathID;
        EXPECT_TRUE(capture.Contains("is corrupted")) << pathID;
        EXPECT_EQ(InstanceIDToObject(instanceID), nullptr);
    }
    EXPECT_EQ(Load(file, 11).object, nullptr);

    EXPECT_FALSE(file.IsAvailable(7));
    EXPECT_TRUE(file.IsAvailable(1));
    // The list goes by the object table, not by whether a load would succeed: 8, 9 and 10 are in
    // it although they fail above, and only the destroyed 7 is left out.
    std::vector<SInt32> loadable;
    file.ListLoadablePathIDs(loadable);
    // An abstract class (Behaviour) is registered with a factory that creates nothing: its
    // record is listed, and loading it gives null.
    EXPECT_EQ(loadable, (std::vector<SInt32>{1, 2, 8, 9, 10, 11}));
    EXPECT_FALSE(file.HasNoLiveObjects());

    EXPECT_EQ(file.GetHighestPathID(), 11);
    // Marking an ID the file does not hold returns false, yet it still raises the highest path ID
    // from 11 to 50.
    EXPECT_FALSE(file.MarkObjectDestroyed(50));
    EXPECT_EQ(file.GetHighestPathID(), 50);
    // For a stored object the call returns true, and the object is unavailable from then on.
    EXPECT_TRUE(file.MarkObjectDestroyed(1));
    EXPECT_FALSE(file.IsAvailable(1));
}

// The object table may come in any order and name a path ID twice: lookups find every
// record, and of a repeated ID the one stored later counts.
TEST(SerializedFile, ObjectTableInAnyOrderWithRepeatedIDs)
{
    Fixture fixture;
    DataFileWriter writer = fixture.Writer();
    // Builds a TimeManager record by hand: the fixed timestep first, then the time scale, in the
    // order the class stores them.
    auto settings = [](float fixedStep, float timeScale) {
        std::vector<UInt8> bytes(8);
        std::memcpy(bytes.data(), &fixedStep, 4);
        std::memcpy(bytes.data() + 4, &timeScale, 4);
        return bytes;
    };
    // The first record for 30 is destroyed and the later one is not, so the checks below also show
    // that the later record's mark counts.
    writer.AddRawObject(30, ClassID_TimeManager, ClassID_TimeManager, settings(0.5f, 2)).isDestroyed = 1;
    writer.AddRawObject(20, ClassID_TimeManager, ClassID_TimeManager, settings(0.25f, 3));
    writer.AddRawObject(30, ClassID_TimeManager, ClassID_TimeManager, settings(0.125f, 4));
    writer.AddRawObject(-5, ClassID_TimeManager, ClassID_TimeManager, settings(0.0625f, 5));
    std::vector<UInt8> image = writer.Write();

    SerializedFile file;
    ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
    std::vector<SInt32> all;
    file.ListAllPathIDs(all);
    // Sorted by number with the negative ID first, and the repeated 30 listed once.
    EXPECT_EQ(all, (std::vector<SInt32>{-5, 1, 2, 20, 30}));
    EXPECT_EQ(file.GetHighestPathID(), 30);
    struct Case
    {
        SInt32 pathID;
        float fixedStep;
        float timeScale;
    } cases[] = {{20, 0.25f, 3}, {30, 0.125f, 4}, {-5, 0.0625f, 5}, {1, 0.01f, 1.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pathID);
        EXPECT_TRUE(file.IsAvailable(c.pathID));
        Loaded loaded = Load(file, c.pathID);
        TimeManager* time = dynamic_object_cast<TimeManager>(loaded.object);
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->GetFixedTimestepSetting(), c.fixedStep);
        EXPECT_EQ(time->GetTimeScaleSetting(), c.timeScale);
        UnpersistAndDeleteObject(time);
    }
    // These are direct neighbours of stored IDs, where a search in a sorted table would most
    // easily return the wrong record. An unknown ID gives -1.
    for (SInt32 absent : {0, 3, 19, 21, 31, -4})
        EXPECT_EQ(file.GetClassID(absent), -1) << absent;
}

TEST(SerializedFile, LiveObjectOfAnotherClassIsNotFilled)
{
    Fixture fixture;
    std::vector<UInt8> image = fixture.Writer().Write();
    SerializedFile file;
    ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));

    const SInt32 instanceID = NextFileInstanceID();
    // Takes the instance ID that the load will ask for with an object of the wrong class.
    Object* other = Object::CreateInstanceOfClass(ClassID_EditorExtension, instanceID);
    LogCapture capture;
    EXPECT_EQ(Load(file, 1, instanceID).object, nullptr);
    EXPECT_TRUE(capture.Contains("is a TimeManager"));
    // The refused load must leave the existing object registered, neither replaced nor deleted.
    EXPECT_EQ(InstanceIDToObject(instanceID), other);

    // A live object of the right class is filled in place.
    const SInt32 liveID = NextFileInstanceID();
    Object* live = Object::CreateInstanceOfClass(ClassID_TimeManager, liveID);
    // The same pointer comes back: the values are read into the existing object, so references to
    // it stay good.
    EXPECT_EQ(Load(file, 1, liveID).object, live);
    EXPECT_EQ(static_cast<TimeManager*>(live)->GetTimeScaleSetting(), 1.5f);
    UnpersistAndDeleteObject(other);
    UnpersistAndDeleteObject(live);
}

TEST(SerializedFile, ExternalReferences)
{
    for (SInt32 version : {4, 5})
    {
        Fixture fixture;
        DataFileWriter writer = fixture.Writer(version);
        ExternalFileReference external;
        external.pathName = "library/zorva default resources";
        external.type = 2;
        external.guid.data[0] = 0x12345678;
        external.guid.data[3] = 0xCAFEBABE;
        // Numbering of external files starts at 1, while the list read back below starts at index
        // 0.
        EXPECT_EQ(writer.AddExternal(external), 1);
        std::vector<UInt8> image = writer.Write();
        SerializedFile file;
        ASSERT_TRUE(file.OpenMemory("image", image.data(), (SInt32)image.size(), 0));
        ASSERT_EQ(file.GetExternalReferences().size(), 1u);
        const ExternalFileReference& read = file.GetExternalReferences()[0];
        EXPECT_EQ(read.pathName, external.pathName);
        // Version 4 keeps only the path name, so the type comes back as 0 and the GUID does not
        // match. Version 5 keeps all three.
        EXPECT_EQ(read.type, version == 5 ? 2 : 0);
        EXPECT_EQ(read.guid == external.guid, version == 5);
    }
}

TEST(SerializedFile, OpensFilesOnDiskAndRefusesWriting)
{
    Fixture fixture;
    TempFolder temp("serialized");
    const std::string path = temp / "file";
    ASSERT_TRUE(fixture.Writer().WriteToFile(path));

    SerializedFile file;
    ASSERT_TRUE(file.OpenFile(path, 16384, 2, true, 0));
    EXPECT_FALSE(file.IsMemoryFile());
    Loaded time = Load(file, 1);
    ASSERT_NE(time.object, nullptr);
    EXPECT_EQ(static_cast<TimeManager*>(time.object)->GetFixedTimestepSetting(), 0.01f);
    UnpersistAndDeleteObject(time.object);
    // The file is removed before the second open, which therefore cannot depend on its contents.
    unlink(path.c_str());

    LogCapture capture;
    SerializedFile writing;
    // Opening for writing returns true even though the path no longer exists. The only sign that
    // writing is not supported is the logged message.
    EXPECT_TRUE(writing.OpenFile(path, 16384, 2, false, 0));
    EXPECT_TRUE(capture.Contains("Write serialize not supported"));
}

TEST(SerializedFile, DumpShowsHeaderTreesAndFields)
{
    Fixture fixture;
    std::vector<UInt8> image = fixture.Writer().Write();
    std::string text = DumpDataFile(image, "mainData");
    EXPECT_NE(text.find("format version 5, little-endian"), std::string::npos) << text;
    // 0.01f is printed with nine significant digits, enough to tell any two floats apart, so the
    // text shows the stored value and not a rounded 0.01.
    EXPECT_NE(text.find("Fixed Timestep (float) 0.00999999978"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Enemy\""), std::string::npos) << text;
    // Five bytes are too short for a header. The dump then returns a message in place of the
    // listing.
    EXPECT_NE(DumpDataFile(std::vector<UInt8>(5, 0)).find("not a readable data file"), std::string::npos);
}
} // namespace
