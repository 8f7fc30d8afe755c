/*
 * Puts the fields of managed script classes through their whole route: described as type tree
 * nodes, written as positional bytes or data files, and read back into running Mono instances. The
 * fixture reloads the script assemblies for each test, puts the manager in its slot and records
 * the instance IDs of what a test makes, so that teardown can delete it. A test makes a behaviour
 * from a class name, then compares its rendered tree with golden text, or the values read back
 * through Mono's field functions with those that went in. File tests build an image in memory,
 * partly byte by byte, and load from it by path ID through a persistent manager opened on first
 * use. The manager has to be in place before a script or behaviour is made, and it is deleted
 * after them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptFields.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tools/DataFile/DataFileScriptFields.h"
#include "Tools/DataFile/DataFileWriter.h"

namespace
{
// Given both to the manager for assembly slot 2 and to each script asset's Init. The two must
// agree, as this string is what ties a script's class name to the loaded assembly.
const char* const kFieldsIdentifier = "Assembly - Fields";

// A node and its subtree on one line: "name type size 0xflags", the version when not 1,
// "[]" for array nodes, children in braces.
std::string Render(const TypeTree& node)
{
    std::string text = DescribeNode(node);
    // Version 1 stays silent, which keeps the golden texts short: of the script fields listed
    // below, rect and mask show a "v2".
    if (node.m_Version != 1)
        text += " v" + std::to_string(node.m_Version);
    if (node.m_IsArray)
        text += " []";
    if (!node.m_Children.empty())
    {
        text += " {";
        bool first = true;
        for (const TypeTree& child : node.m_Children)
        {
            text += (first ? "" : ", ") + Render(child);
            first = false;
        }
        text += "}";
    }
    return text;
}

// Takes direct children only, in tree order, so that comparing the result checks the order of
// fields and the absence of extra ones as well as their presence.
std::vector<std::string> ChildNames(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name);
    return names;
}

// The field-script assembly in a fresh domain, and objects made for one test.
class ScriptFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip returns from SetUp before the manager exists. GoogleTest still calls TearDown
        // then, which is why that method begins by testing m_Manager for null.
        if (monotest::TestRoot().empty() || !monotest::ProcessKind().empty())
            GTEST_SKIP() << "runs in the main test process only";
        ASSERT_TRUE(monotest::EnsureMonoStarted());
        // The static local runs the class setup once per process, however many tests use the
        // fixture. The manager below is made anew for each test.
        static const bool initialized = [] {
            MonoBehaviour::InitializeClass();
            return true;
        }();
        (void)initialized;
        m_Manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
        m_Manager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
        m_Manager->SetAssemblyName(2, "Managed/FieldScripts.dll", kFieldsIdentifier);
        {
            // Keeps messages of the reload out of the test output. The capture ends with this
            // block, so it does not overlap the captures that tests open later.
            LogCapture quiet;
            // On failure the assertion leaves SetUp here: the test body does not run and the
            // manager never enters its slot, but TearDown still deletes it because m_Manager is
            // already set.
            ASSERT_EQ(m_Manager->ReloadAssemblies(0x5), 0);
        }
        SetManagerByIndex(ManagerTable::kMonoManager, m_Manager);
    }

    // Undoes a test in dependency order: made and loaded objects, then the persistent manager,
    // then the slot, then the script manager. Objects go in two passes over m_Made, newest first.
    // The first pass deletes game objects and the second whatever is left. Each ID is looked up
    // again right before use, so a component that went with its game object is passed over.
    void TearDown() override
    {
        if (m_Manager == nullptr)
            return;
        if (m_Persistent != nullptr)
        {
            // Everything the file gave, also what was loaded through references.
            std::set<SInt32> loaded;
            m_Persistent->CollectLoadedInstanceIDsOfFile("fields", loaded);
            // The object a test asked for by path ID is already in m_Made and may be listed twice
            // now. That does no harm, since the second lookup no longer finds it.
            m_Made.insert(m_Made.end(), loaded.begin(), loaded.end());
        }
        // Game objects first: they take their components with them.
        for (int pass = 0; pass < 2; pass++)
            for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
                if (Object* object = InstanceIDToObject(*it))
                    if (pass == 1 || object->GetClassID() == GameObject::kClassID)
                        UnpersistAndDeleteObject(object);
        delete m_Persistent;
        // Emptied while the manager is still alive, so the slot does not point at a deleted object
        // in between.
        SetManagerByIndex(ManagerTable::kMonoManager, nullptr);
        UnpersistAndDeleteObject(m_Manager);
    }

    // Makes a script asset bound to a class of the field-script assembly. The steps follow those
    // of a loaded asset: name and class are set first, then OnAfterLoad runs, and last the asset
    // joins the manager's set of scripts. Each call makes a new asset, also for a class name used
    // before.
    MonoScript* Script(const std::string& className)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->SetName(className);
        script->Init(std::string(), className, kFieldsIdentifier, false);
        script->OnAfterLoad(0);
        m_Made.push_back(script->GetInstanceID());
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        return script;
    }

    // The Transform is not recorded in m_Made, because deleting the game object takes its
    // components along.
    GameObject* MakeGameObject(const char* name)
    {
        GameObject* go = new GameObject();
        go->SetName(name);
        go->AddComponentInternal(new Transform());
        m_Made.push_back(go->GetInstanceID());
        return go;
    }

    // Makes a behaviour with a live managed instance. With an owner, the game object is
    // responsible for deleting it; without one, its ID goes into m_Made. Recording it in both
    // places is not needed.
    MonoBehaviour* Make(const std::string& className, GameObject* owner = nullptr)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(Script(className)->GetInstanceID());
        // SetScript is what creates the managed instance, so a class missing from the assembly
        // shows up here by name. It is EXPECT because GoogleTest's ASSERT macros return without a
        // value and cannot be used in a function that returns one.
        EXPECT_NE(behaviour->GetInstance(), nullptr) << className;
        if (owner != nullptr)
            owner->AddComponentInternal(behaviour);
        else
            m_Made.push_back(behaviour->GetInstanceID());
        return behaviour;
    }

    // Invokes a method on the behaviour's managed instance. A missing method fails the test and
    // gives null. A managed exception is caught in the out parameter and fails the test too,
    // instead of passing unnoticed.
    static MonoObject* Call(MonoBehaviour* behaviour, const char* method, void** arguments = nullptr)
    {
        MonoMethod* found = behaviour->FindMethod(method);
        EXPECT_NE(found, nullptr) << method;
        if (found == nullptr)
            return nullptr;
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(found, behaviour->GetInstance(), arguments, &exception);
        EXPECT_EQ(exception, nullptr) << method;
        return result;
    }

    // Asks the script itself for a text of its values. Two behaviours can then be compared with
    // one string, as managed code sees them, without reading field after field.
    static std::string Describe(MonoBehaviour* behaviour)
    {
        return ManagedStringToString(reinterpret_cast<MonoString*>(Call(behaviour, "Describe")));
    }

    // The arguments are the managed Transform and the managed game object, in that order. For
    // reference types mono_runtime_invoke wants the object pointers themselves in the array, not
    // pointers to them.
    static void Fill(MonoBehaviour* behaviour, GameObject* go)
    {
        void* arguments[2] = {ObjectToManaged(go->QueryComponent<Transform>()), ObjectToManaged(go)};
        Call(behaviour, "Fill", arguments);
    }

    // Copies the raw field value into a T, so T must have the size and layout of the managed
    // field: UInt8 for a bool, MonoObject* or MonoString* for references, Vector3f for a vector. A
    // missing field fails the test and returns a zeroed T.
    template <class T> static T Get(MonoBehaviour* behaviour, const char* name)
    {
        MonoClassField* field = mono_class_get_field_from_name(behaviour->GetClass(), name);
        EXPECT_NE(field, nullptr) << name;
        T value{};
        if (field != nullptr)
            mono_field_get_value(behaviour->GetInstance(), field, &value);
        return value;
    }

    static std::string GetString(MonoBehaviour* behaviour, const char* name)
    {
        return ManagedStringToString(Get<MonoString*>(behaviour, name));
    }

    // Turns a managed reference into its native object, so that tests can compare identity by
    // pointer.
    static Object* GetObject(MonoBehaviour* behaviour, const char* name)
    {
        return ManagedToObject(Get<MonoObject*>(behaviour, name));
    }

    // Opens the image as the data file "fields" and loads the object at a path ID.
    // scripts/fuzz.sh gathers these files as seeds of the scene-loading fuzzer: behaviour
    // records with script fields of every kind, which no tool without the script runtime writes.
    static void SaveFuzzSeed(const std::vector<UInt8>& image)
    {
        // Without this environment variable nothing is written, so ordinary runs leave no files
        // behind.
        const char* folder = getenv("ZORVA_FUZZ_SEEDS");
        if (folder == nullptr)
            return;
        // The running test's name makes the file name unique within this fixture; running the test
        // again overwrites its seed.
        const std::string path = std::string(folder) + "/script-fields-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (FILE* file = fopen(path.c_str(), "wb"))
        {
            fwrite(image.data(), 1, image.size(), file);
            fclose(file);
        }
    }

    // The first call in a test opens the image; later calls reuse that stream and ignore their
    // image argument, so a test can load from one image only. Returns null when the object cannot
    // be loaded.
    Object* LoadFromImage(const std::vector<UInt8>& image, SInt32 pathID)
    {
        if (m_Persistent == nullptr)
        {
            SaveFuzzSeed(image);
            m_Persistent = new PathNamePersistentManager("/nonexistent-zorva-fields", 0, 2);
            InstallSeam<ObjectPersistenceHooks>() = GetPersistentManagerObjectHooks();
            // Callers may pass a temporary, such as the direct result of Write(). The stream gets
            // a pointer into this member copy, which stays valid until the fixture is destroyed,
            // after the persistent manager is gone.
            m_Image = image;
            EXPECT_TRUE(m_Persistent->OpenStreamFromMemory("fields", m_Image.data(), (SInt32)m_Image.size()));
        }
        // The path ID is the object's number inside the file, while the rest of the runtime knows
        // objects by instance ID. This call maps the one to the other, and the load then works by
        // instance ID.
        const SInt32 instanceID = m_Persistent->FindOrAllocateInstanceID("fields", pathID);
        Object* object = LoadObjectForInstanceID(instanceID);
        if (object != nullptr)
            m_Made.push_back(instanceID);
        return object;
    }

    // The tree of a behaviour without script fields: the engine fields only.
    static TypeTree EngineFieldTree()
    {
        // No script is set on this object, so its tree ends after m_Name and a test can append the
        // script fields it wants. The object is deleted here and does not enter m_Made.
        Object* bare = Object::CreateInstanceOfClass(MonoBehaviour::kClassID);
        TypeTree tree;
        BuildClassTypeTree(*bare, tree, 0);
        UnpersistAndDeleteObject(bare);
        return tree;
    }

    // Null until SetUp has passed its skip check; TearDown relies on that.
    MonoManager* m_Manager = nullptr;
    // Null until the first LoadFromImage, which also decides whether TearDown has loaded objects
    // to collect.
    PathNamePersistentManager* m_Persistent = nullptr;
    std::vector<UInt8> m_Image;
    // Instance IDs instead of pointers, because a test may delete an object itself or lose it with
    // its owner. A stale ID looks up as null, while a stale pointer could not be told apart.
    std::vector<SInt32> m_Made;
};

// The golden text of a script string field after its name. The string node carries 0x800 and the
// nodes below it 0x801; strings inside nested classes and arrays look the same.
const std::string kString = "string -1 0x800 {Array Array -1 0x801 [] {size SInt32 4 0x801, data char 1 0x801}}";
// Gives the sixteen element nodes row by row: "e00 float 4 0x800, e01 float 4 0x800" and so on to
// e33. The separator is left out only while the text is still empty.
std::string MatrixChildren(const char* flags)
{
    std::string text;
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            text += std::string(text.empty() ? "" : ", ") + "e" + std::to_string(row) + std::to_string(column) +
                    " float 4 " + flags;
    return text;
}

TEST_F(ScriptFields, EveryFieldTypeHasItsTypeTreeNode)
{
    MonoBehaviour* behaviour = Make("AllFields");
    TypeTree tree;
    BuildClassTypeTree(*behaviour, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "MonoBehaviour");

    // Base class first; only the supported types; private fields only of the class that
    // asks for them; static, read-only, not-serialized fields never; inspector attributes
    // change nothing.
    const std::vector<std::string> expectedOrder = {
        "m_GameObject", "m_Enabled", "m_Script", "m_Name", "baseValue", "flag", "number", "speed", "ratio",
        "precise", "text", "v2", "v3", "v4", "rect", "rotation", "matrix", "tint", "mask", "target", "owner", "peer",
        "inner", "ints", "floats", "strings", "points", "rotations", "matrices", "colors", "objects", "inners",
        "hidden", "tiny", "self", "hiddenInInspector"};
    // One comparison covers presence, absence and order. A field that should be left out would
    // appear as an extra name and fail here.
    EXPECT_EQ(ChildNames(tree), expectedOrder);

    struct Case
    {
        const char* field;
        std::string golden;
    };
    const std::string pptrChildren = "{m_FileID SInt32 4 0x801, m_PathID SInt32 4 0x801}";
    // Sizes add up from the children: three floats make 12, sixteen make 64, a reference is 4 + 4
    // = 8. Whatever holds a string or an array has size -1, also a nested class such as Inner.
    // Engine fields such as m_Script carry other flags than script fields. Note that v4 has the
    // type name Vector3f despite its fourth child, and that an array of nested objects is typed by
    // its element class, with "Generic Mono" elements. Fields without a row here are covered by
    // the order list alone.
    const Case cases[] = {
        {"m_Script", "m_Script PPtr<MonoScript> 8 0x22 {m_FileID SInt32 4 0x23, m_PathID SInt32 4 0x23}"},
        {"m_Name", "m_Name string -1 0x1 {Array Array -1 0x1 [] {size SInt32 4 0x1, data char 1 0x1}}"},
        {"flag", "flag UInt8 1 0x900"},
        {"number", "number int 4 0x800"},
        {"speed", "speed int 4 0x800"},
        {"tiny", "tiny int 4 0x800"},
        {"ratio", "ratio float 4 0x800"},
        {"precise", "precise double 8 0x800"},
        {"text", "text " + kString},
        {"v2", "v2 Vector2f 8 0x800 {x float 4 0x800, y float 4 0x800}"},
        {"v3", "v3 Vector3f 12 0x2800 {x float 4 0x2800, y float 4 0x2800, z float 4 0x2800}"},
        {"v4", "v4 Vector3f 16 0x2800 {x float 4 0x2800, y float 4 0x2800, z float 4 0x2800, w float 4 0x2800}"},
        {"rect", "rect Rectf 16 0x800 v2 {x float 4 0x800, y float 4 0x800, width float 4 0x800, height float 4 0x800}"},
        {"rotation",
         "rotation Quaternionf 16 0x2800 {x float 4 0x2800, y float 4 0x2800, z float 4 0x2800, w float 4 0x2800}"},
        {"matrix", "matrix Matrix4x4f 64 0x800 {" + MatrixChildren("0x800") + "}"},
        {"tint", "tint ColorRGBA 16 0x2800 {r float 4 0x2801, g float 4 0x2801, b float 4 0x2801, a float 4 0x2801}"},
        {"mask", "mask BitField 4 0x800 v2 {m_Bits UInt32 4 0x801}"},
        {"target", "target PPtr<$Transform> 8 0x800 " + pptrChildren},
        {"owner", "owner PPtr<$GameObject> 8 0x800 " + pptrChildren},
        {"peer", "peer PPtr<$AllFields> 8 0x800 " + pptrChildren},
        {"self", "self PPtr<$AllFields> 8 0x800 " + pptrChildren},
        {"inner", "inner Inner -1 0x800 {count int 4 0x800, label " + kString + ", target PPtr<$Transform> 8 0x800 " +
                      pptrChildren + "}"},
        {"ints", "ints vector -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data int 4 0x800}}"},
        {"floats", "floats vector -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data float 4 0x800}}"},
        {"strings", "strings vector -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data string -1 0x800 "
                    "{Array Array -1 0x801 [] {size SInt32 4 0x801, data char 1 0x801}}}}"},
        {"points", "points vector -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data Vector3f 12 0x2800 "
                   "{x float 4 0x2800, y float 4 0x2800, z float 4 0x2800}}}"},
        {"matrices", "matrices vector -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data Matrix4x4f 64 "
                     "0x800 {" + MatrixChildren("0x800") + "}}}"},
        {"objects", "objects vector -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data "
                    "PPtr<$GameObject> 8 0x800 " + pptrChildren + "}}"},
        {"inners", "inners Inner -1 0x800 {Array Array -1 0x800 [] {size SInt32 4 0x800, data Generic Mono -1 0x800 "
                   "{count int 4 0x800, label " + kString + ", target PPtr<$Transform> 8 0x800 " + pptrChildren +
                       "}}}"},
    };
    for (const Case& c : cases)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, c.field);
        // Has to stop the test, as the node is dereferenced on the next line.
        ASSERT_NE(node, nullptr) << c.field;
        EXPECT_EQ(Render(*node), c.golden) << c.field;
    }

    // Describing the class fills its null nested field with a constructed object.
    EXPECT_NE(Get<MonoObject*>(behaviour, "inner"), nullptr);
}

TEST_F(ScriptFields, HandWrittenDataLoadsIntoTheRunningScript)
{
    // The script asset and a game object through the writer; the behaviour's bytes and tree
    // by hand.
    MonoScript* script = Script("Reporter");
    GameObject* go = MakeGameObject("Target");
    DataFileWriter writer;
    // Path IDs given here are what the references below store: 1 is the script, 2 the game object,
    // 3 its Transform. The behaviour itself becomes 4.
    writer.AddObject(*script, 1);
    writer.AddObject(*go, 2);
    writer.AddObject(*go->QueryComponent<Transform>(), 3);

    // Starts from the engine fields, because a behaviour's record begins with them. The script
    // fields are then appended to the tree and to the bytes side by side.
    TypeTree tree = EngineFieldTree();
    std::vector<UInt8> bytes;
    auto word = [&bytes](SInt32 value) {
        bytes.insert(bytes.end(), reinterpret_cast<UInt8*>(&value), reinterpret_cast<UInt8*>(&value) + 4);
    };
    // A reference is a file ID followed by a path ID. The engine part comes to 8 + 1 + 8 + 4 = 21
    // bytes, with no padding after the single byte of m_Enabled.
    word(0), word(0); // m_GameObject: none
    bytes.push_back(1); // m_Enabled
    word(0), word(1); // m_Script: path 1 of this file
    word(0);          // m_Name: empty
    // Works on both tree and bytes, so each call below adds a node and its value together. The
    // order of the calls is the stored order of the fields.
    HandWrittenFields fields(tree, bytes);
    fields.Int("count", 42);
    fields.Float("speed", 2.5f);
    fields.Bool("running", true);
    fields.String("title", "from the file");
    const float offset[3] = {1, -2, 3.5f};
    fields.Floats("offset", HandWrittenFields::kVector3, offset);
    // File ID 0 means this same file, so the reference points at the Transform written under path
    // 3.
    fields.Reference("target", "Transform", 0, 3);
    fields.BeginNestedArray("inners", "Inner", 2);
    for (int i = 0; i < 2; i++)
    {
        // NextElement goes between elements: the first follows directly on BeginNestedArray, which
        // has already been told the count of 2.
        if (i > 0)
            fields.NextElement();
        fields.Int("count", 10 + i);
        fields.String("label", i == 0 ? "first" : "second");
        fields.Reference("target", "Transform", 0, 3);
    }
    fields.EndNestedArray();
    // The type key -4 links this record to the tree set on the next line. Behaviours of different
    // scripts have different fields, so the record needs a tree of its own and cannot share one by
    // class ID.
    writer.AddRawObject(4, MonoBehaviour::kClassID, -4, bytes);
    writer.SetTypeTree(-4, tree);
    const std::vector<UInt8> image = writer.Write();

    // Opened before the load, so that the empty-log check at the end covers all of it.
    LogCapture log;
    // Only path 4 is asked for. The script, the Transform and its game object come in through the
    // stored references, which the checks on target confirm.
    MonoBehaviour* loaded = dynamic_object_cast<MonoBehaviour>(LoadFromImage(image, 4));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetInstance(), nullptr);
    EXPECT_EQ(Get<SInt32>(loaded, "count"), 42);
    EXPECT_EQ(Get<float>(loaded, "speed"), 2.5f);
    EXPECT_EQ(Get<UInt8>(loaded, "running"), 1);
    EXPECT_EQ(GetString(loaded, "title"), "from the file");
    const Vector3f v = Get<Vector3f>(loaded, "offset");
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, -2);
    EXPECT_EQ(v.z, 3.5f);
    Transform* target = dynamic_object_cast<Transform>(GetObject(loaded, "target"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetGameObject()->GetName(), "Target");
    MonoArray* inners = Get<MonoArray*>(loaded, "inners");
    // Must hold before element 0 is touched to find the element class.
    ASSERT_EQ(GetManagedArrayLengthOrZero(inners), 2);
    MonoClass* inner = mono_object_get_class(mono_array_get(inners, MonoObject*, 0));
    for (int i = 0; i < 2; i++)
    {
        MonoObject* element = mono_array_get(inners, MonoObject*, i);
        SInt32 count = 0;
        mono_field_get_value(element, mono_class_get_field_from_name(inner, "count"), &count);
        EXPECT_EQ(count, 10 + i);
        MonoString* label = nullptr;
        mono_field_get_value(element, mono_class_get_field_from_name(inner, "label"), &label);
        EXPECT_EQ(ManagedStringToString(label), i == 0 ? "first" : "second");
    }
    EXPECT_EQ(log.Text(), "");
}

// The stored tree lists a, b, c, while the class now has b, c, d. By name, a is dropped, b and c
// find their values, and d keeps what the constructor gave it. Reading by position would hand the
// bytes of a to b.
TEST_F(ScriptFields, FieldsAreMatchedByNameWhenTheScriptChanged)
{
    // Written from a script with a, b, c; stored against a script asset whose class now has
    // b, c, d.
    MonoBehaviour* before = Make("VersionABC");
    MonoClass* abc = before->GetClass();
    float b = 22;
    // For a value type mono_field_set_value takes a pointer to the value; for a reference type, as
    // with the string on the next line, it takes the object itself.
    mono_field_set_value(before->GetInstance(), mono_class_get_field_from_name(abc, "b"), &b);
    mono_field_set_value(before->GetInstance(), mono_class_get_field_from_name(abc, "c"), StringToManaged("kept"));
    MonoScript* edited = Script("VersionBCD");

    DataFileWriter writer;
    writer.AddObject(*edited, 1);
    writer.AddObject(*before, 2);
    // The behaviour still refers to the VersionABC asset, which is not in the file. Mapping that
    // asset to file 0, path 1 makes the stored reference lead to the VersionBCD asset instead, as
    // if the script had been edited after saving.
    writer.MapExternalObject(before->GetScriptInstanceID(), 0, 1);
    const std::vector<UInt8> image = writer.Write();
    // Confirms that the file really describes the old fields; otherwise the checks below would
    // prove nothing about matching by name.
    EXPECT_EQ(ChildNames(writer.GetTypeTree(-2)),
              (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Script", "m_Name", "a", "b", "c"}));

    LogCapture log;
    MonoBehaviour* after = dynamic_object_cast<MonoBehaviour>(LoadFromImage(image, 2));
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after->GetInstance(), nullptr);
    EXPECT_STREQ(mono_class_get_name(after->GetClass()), "VersionBCD");
    EXPECT_EQ(Get<float>(after, "b"), 22);
    EXPECT_EQ(GetString(after, "c"), "kept");
    const Vector3f d = Get<Vector3f>(after, "d");
    EXPECT_EQ(d.x, 4) << "an added field keeps its constructor value";
    EXPECT_EQ(d.z, 6);
    EXPECT_EQ(log.Text(), "") << "nothing is read outside the record";
}

TEST_F(ScriptFields, WriteReadAndCloneKeepEveryValue)
{
    GameObject* go = MakeGameObject("Holder");
    MonoBehaviour* source = Make("AllFields", go);
    Fill(source, go);
    const std::string expected = Describe(source);
    // Makes sure Fill took effect. Without this, the comparisons below would also pass if both
    // sides held nothing but defaults.
    EXPECT_NE(expected.find("Holder Holder Holder 8/nested/Holder"), std::string::npos) << expected;

    // Positional copy (the form clones travel in).
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*source, bytes, 0);
    // The copy gets no script by hand. The bytes hold m_Script, and reading it must create the
    // managed instance before the script fields can be filled.
    MonoBehaviour* copy = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    m_Made.push_back(copy->GetInstanceID());
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_EQ(Describe(copy), expected);

    // By name from a data file.
    {
        // The script, the game object, its Transform and the behaviour all go in, so that the
        // references among them can be resolved inside the file.
        DataFileWriter writer;
        writer.AddObject(*source->GetScript(), 1);
        writer.AddObject(*go, 2);
        writer.AddObject(*go->QueryComponent<Transform>(), 3);
        writer.AddObject(*source, 4);
        const std::vector<UInt8> image = writer.Write();
        const std::string dump = DumpDataFile(image, "fields");
        // Looks into the stored bytes on their own, so that a mistake made alike by writer and
        // reader does not cancel out unseen.
        EXPECT_NE(dump.find("Array (Array) \"written\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("e32 (float) 12"), std::string::npos) << dump;
        LogCapture log;
        MonoBehaviour* loaded = dynamic_object_cast<MonoBehaviour>(LoadFromImage(image, 4));
        ASSERT_NE(loaded, nullptr);
        std::string fromFile = Describe(loaded);
        EXPECT_EQ(fromFile, expected);
        EXPECT_EQ(log.Text(), "");
    }

    // A clone of the game object: the references into the original now point into the clone.
    GameObject* clone = dynamic_object_cast<GameObject>(InstantiateSingleObject(go, Vector3f(0, 0, 0), Quaternionf::identity));
    ASSERT_NE(clone, nullptr);
    m_Made.push_back(clone->GetInstanceID());
    MonoBehaviour* cloned = clone->QueryComponent<MonoBehaviour>();
    ASSERT_NE(cloned, nullptr);
    // Describe includes object names, so the clone takes the original's name before the texts are
    // compared.
    clone->SetName("Holder");
    EXPECT_EQ(Describe(cloned), expected);
    // The text cannot tell the clone from the original, as both are now called Holder. Comparing
    // pointers shows that the references moved with the clone.
    EXPECT_EQ(GetObject(cloned, "owner"), clone);
    EXPECT_EQ(GetObject(cloned, "peer"), cloned);

    // A reference to a destroyed object reads back as null.
    GameObject* doomed = MakeGameObject("Doomed");
    mono_field_set_value(copy->GetInstance(), mono_class_get_field_from_name(copy->GetClass(), "owner"),
                         ObjectToManaged(doomed));
    // Saved while the object still exists, so the bytes hold a reference to it that no longer
    // resolves when they are read back below.
    SaveObjectToBytes(*copy, bytes, 0);
    // Drops the ID of doomed, the last one recorded, since the test deletes that object itself.
    m_Made.pop_back();
    UnpersistAndDeleteObject(doomed);
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_EQ(Get<MonoObject*>(copy, "owner"), nullptr);
}

TEST_F(ScriptFields, StoredReferenceOfAnotherClassReadsAsNull)
{
    MonoScript* script = Script("Reporter");
    GameObject* go = MakeGameObject("NotATransform");
    DataFileWriter writer;
    writer.AddObject(*script, 1);
    writer.AddObject(*go, 2);
    writer.AddObject(*go->QueryComponent<Transform>(), 3);
    TypeTree tree = EngineFieldTree();
    // The same 21 bytes of engine fields as in the test above, spelled out: no game object (8),
    // enabled (1), script at file 0, path 1 (8), empty name (4).
    std::vector<UInt8> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    HandWrittenFields fields(tree, bytes);
    fields.Reference("target", "Transform", 0, 2); // a game object where a Transform belongs
    writer.AddRawObject(4, MonoBehaviour::kClassID, -4, bytes);
    writer.SetTypeTree(-4, tree);

    MonoBehaviour* loaded = dynamic_object_cast<MonoBehaviour>(LoadFromImage(writer.Write(), 4));
    ASSERT_NE(loaded, nullptr);
    // Shows that the script did load, so the null below comes from the class mismatch and not from
    // a missing instance.
    ASSERT_NE(loaded->GetInstance(), nullptr);
    EXPECT_EQ(Get<MonoObject*>(loaded, "target"), nullptr);
}

// A behaviour record zeroed in the file reads as no game object and no script: reported as
// the file's damage instead of loading as a silent nothing.
TEST_F(ScriptFields, ZeroedRecordSaysItReadsAsNothing)
{
    DataFileWriter writer;
    // 21 bytes are exactly the engine fields, so the record has the right length for its tree and
    // the zeros alone cause the message.
    writer.AddRawObject(4, MonoBehaviour::kClassID, -4, std::vector<UInt8>(21, 0));
    writer.SetTypeTree(-4, EngineFieldTree());
    LogCapture log;
    MonoBehaviour* loaded = dynamic_object_cast<MonoBehaviour>(LoadFromImage(writer.Write(), 4));
    // The object is still created; the damage is reported in the log and not by a failed load.
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(log.Contains("is corrupted")) << log.Text();
    EXPECT_TRUE(log.Contains("[A behaviour record reads as nothing: no game object, no script]")) << log.Text();
}

// A class that holds itself would describe itself without end, so nesting is cut at
// kMaxScriptFieldNesting. The tree, the writer and the reader must cut at the same level, or the
// bytes would no longer line up.
TEST_F(ScriptFields, ClassesHoldingThemselvesStopAtTheNestingBound)
{
    MonoBehaviour* holder = Make("ChainHolder");
    TypeTree tree;
    BuildClassTypeTree(*holder, tree, 0);
    // chain.link.next.link.next... and chain.more.data.more.data...: one level per nested class.
    int depth = 0;
    // Each step through link.next passes two nested classes, so this walk meets half as many nodes
    // as there are levels. With a bound of 6, for example, it would count the nodes at levels 1, 3
    // and 5, which is 3.
    for (const TypeTree* node = FindTypeTreeNodeByPath(tree, "chain"); node != nullptr;
         node = FindTypeTreeNodeByPath(*node, "link.next"))
        depth++;
    EXPECT_EQ(depth, kMaxScriptFieldNesting / 2);
    int arrayDepth = 0;
    // Here one step passes a single class, since the Array node in between is not a nesting level.
    // The count therefore equals the bound itself.
    for (const TypeTree* node = FindTypeTreeNodeByPath(tree, "chain"); node != nullptr;
         node = FindTypeTreeNodeByPath(*node, "more.Array.data"))
        arrayDepth++;
    EXPECT_EQ(arrayDepth, kMaxScriptFieldNesting);

    // Writing and reading follow the same bound.
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*holder, bytes, 0);
    MonoBehaviour* copy = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    m_Made.push_back(copy->GetInstanceID());
    LogCapture log;
    LoadObjectFromBytes(*copy, bytes, 0);
    // Writing the copy again must give the same bytes. A reader that stopped one level earlier or
    // later than the writer would shift what follows.
    EXPECT_EQ(WritePositional(*copy), bytes);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ScriptFields, StoredCountsBeyondTheRecordAreRefused)
{
    GameObject* go = MakeGameObject("Holder");
    MonoBehaviour* source = Make("AllFields", go);
    Fill(source, go);
    // A null array is stored as a count of 0 with no elements. That puts the count at a fixed
    // distance from the end of the record, where it can be overwritten.
    mono_field_set_value(source->GetInstance(), mono_class_get_field_from_name(source->GetClass(), "inners"), nullptr);
    // The array of nested objects is followed by hidden, tiny, self and hiddenInInspector.
    const size_t countFromEnd = 4 + 4 + 4 + 8 + 4;
    // 2147483632 in decimal, as in the message below: still positive as an SInt32, so a check for
    // negative counts alone would let it through.
    const SInt32 hugeCount = 0x7FFFFFF0;

    std::vector<UInt8> bytes;
    SaveObjectToBytes(*source, bytes, 0);
    std::memcpy(&bytes[bytes.size() - countFromEnd], &hugeCount, 4);
    MonoBehaviour* copy = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    m_Made.push_back(copy->GetInstanceID());
    {
        LogCapture log;
        LoadObjectFromBytes(*copy, bytes, 0);
        EXPECT_TRUE(log.Contains("[Stored count 2147483632 does not fit in the remaining bytes]")) << log.Text();
    }
    // A refused count leaves an array of length 0 or none, which the helper reports alike.
    EXPECT_EQ(GetManagedArrayLengthOrZero(Get<MonoArray*>(copy, "inners")), 0);

    // Read by name from a data file: the same bound.
    DataFileWriter writer;
    writer.AddObject(*source->GetScript(), 1);
    writer.AddObject(*go, 2);
    writer.AddObject(*go->QueryComponent<Transform>(), 3);
    writer.AddObject(*source, 4);
    DataFileWriter::Layout layout;
    std::vector<UInt8> image = writer.Write(&layout);
    SInt32 start = 0, size = 0;
    // The object's record in the file holds the start of its bytes at offset 4 and their size at
    // offset 8. memcpy is used because these positions need not be aligned.
    std::memcpy(&start, &image[(size_t)layout.recordPositions[4] + 4], 4);
    std::memcpy(&size, &image[(size_t)layout.recordPositions[4] + 8], 4);
    // start + size is the end of the behaviour's bytes, so the same distance of 24 finds the count
    // in the file.
    std::memcpy(&image[(size_t)(start + size) - countFromEnd], &hugeCount, 4);
    LogCapture log;
    MonoBehaviour* loaded = dynamic_object_cast<MonoBehaviour>(LoadFromImage(image, 4));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(log.Contains("does not fit in the remaining bytes")) << log.Text();
    EXPECT_EQ(GetManagedArrayLengthOrZero(Get<MonoArray*>(loaded, "inners")), 0);
    EXPECT_NE(loaded->GetInstance(), nullptr) << "loading goes on";
}
} // namespace
