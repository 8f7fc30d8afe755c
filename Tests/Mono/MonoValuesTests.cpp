/*
 * Exercises the layer between the engine and its Mono script runtime: class lookup, object
 * wrappers, strings, boxed values, method calls, exceptions and logging. The fixture builds a
 * MonoManager from the engine and game assemblies, installs it as the global manager and takes it
 * down with the script domain after each test, so a test may reload, break or replace what it
 * needs. Calls into the test scripts come back through two registered internal calls, one raising
 * exceptions and one reporting log entries. Expected failures are checked through recorded log
 * entries, whose message, mode, file and line are compared. The trace-parsing test runs without
 * the fixture because it works on plain text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptBehaviourPass.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/LogEntryRecorder.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{

// Internal calls of the test scripts.
void RaiseFromEngine(int kind)
{
    // No case ends in a break: each raise leaves the function through the managed exception.
    // Should one return, kind 0 would run on into the raise of kind 1 and the script would catch
    // the wrong message.
    switch (kind)
    {
    case 0:
        RaiseNullException();
    case 1:
        RaiseNullExceptionWithMessage("The object was destroyed");
    case 2:
        RaiseIndexOutOfRangeException("Index 7 is out of range");
    default:
        RaiseZorvaException("Texture is not readable");
    }
}

void LogFromEngine(MonoString* message, int mode)
{
    const std::string text = ManagedStringToString(message);
    ReportLogEntry(text.c_str(), 0, "Runtime/Export/DebugBindings", 77, mode);
}

// A MonoManager loaded with the engine and the game scripts, installed as the global one.
class MonoValues : public ::testing::Test
{
protected:
    // The macro returns from this function when it skips or fails, which leaves m_Manager null.
    // GoogleTest still runs TearDown then, but not the test body.
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        // The registrations belong to the runtime, which starts once per process, while SetUp runs
        // for each test; the static flag keeps them to one time.
        static bool registered = false;
        if (!registered)
        {
            // The names carry no parameter list, so Mono matches them by class and method name
            // alone. The C++ signatures must agree with the script declarations by hand, since the
            // cast drops the type.
            mono_add_internal_call("Raiser::RaiseFromEngine", reinterpret_cast<const void*>(&RaiseFromEngine));
            mono_add_internal_call("ScriptLogger::LogFromEngine", reinterpret_cast<const void*>(&LogFromEngine));
            registered = true;
        }
        // Installed in the manager table before the load, so that code reaching for the global
        // manager while assemblies load finds this one.
        m_Manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
        ASSERT_NE(m_Manager, nullptr);
        SetManagerByIndex(ManagerTable::kMonoManager, m_Manager);
        // Index 0 is the engine assembly and index 2 the game scripts. The load mask has one bit
        // per index: 0x5 is bit 0 plus bit 2, so index 1 stays unloaded.
        m_Manager->SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
        m_Manager->SetAssemblyName(2, "Managed/GameScripts.dll", "Assembly - Game");
        // Collects what the load logs, so a failed assertion prints the loader's own messages. A
        // result of 0 means that no requested assembly failed.
        LogCapture capture;
        ASSERT_EQ(m_Manager->ReloadAssemblies(0x5), 0) << capture.Text();
        m_Game = m_Manager->GetAssemblyImage(2);
        ASSERT_NE(m_Game, nullptr);
    }
    // Also runs after a skipped or half-finished SetUp, hence the null check. The domain is
    // unloaded while the manager is still installed; then the slot is cleared before the manager
    // is deleted, so the table never points at a freed object.
    void TearDown() override
    {
        // Tests that install the stack trace appender can leave early through a failed assertion.
        // Resetting the seam here keeps the appender out of the next test.
        InstallSeam<LogPreprocessing>() = GetDefaultLogPreprocessing();
        if (m_Manager != nullptr)
        {
            UnloadScriptDomain(mono_domain_get());
            SetManagerByIndex(ManagerTable::kMonoManager, nullptr);
            UnpersistAndDeleteObject(m_Manager);
        }
    }

    // From the current load: a reload replaces the images.
    MonoClass* GameClass(const char* name) { return mono_class_from_name(m_Manager->GetAssemblyImage(2), "", name); }
    // Allocation alone leaves the object unconstructed; the second call runs the parameterless
    // constructor. The class must exist in the game scripts, as the name is not checked here.
    MonoObject* NewGameObject(const char* name)
    {
        MonoObject* object = mono_object_new(mono_domain_get(), GameClass(name));
        mono_runtime_object_init(object);
        return object;
    }
    // Copies the value into a new managed object. The pointer must address storage laid out as
    // klass expects, such as a short for Int16, because Mono takes the size from the class.
    MonoObject* Box(MonoClass* klass, void* value) { return mono_value_box(mono_domain_get(), klass, value); }
    std::string EngineClassName(int classID)
    {
        // The placeholder text turns a missing class into a readable mismatch; building a
        // std::string from a null pointer would be undefined.
        MonoClass* klass = m_Manager->GetClassForClassID(classID);
        return klass != nullptr ? mono_class_get_name(klass) : "<null>";
    }

    // Null until SetUp has created it, and TearDown relies on that to tell whether there is
    // anything to take down.
    MonoManager* m_Manager = nullptr;
    MonoImage* m_Game = nullptr;
};

// Native code reads wrappers by casting a MonoObject to ManagedObjectWrapper, so both layouts must
// agree byte for byte. For a class, Mono's offsets include the object header, so the native struct
// has to account for the header too.
TEST_F(MonoValues, WrapperFieldsSitWhereTheManagedObjectClassDeclaresThem)
{
    MonoClass* object = m_Manager->GetCommonClasses().object;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, "m_InstanceID")),
              offsetof(ManagedObjectWrapper, instanceID));
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, "m_CheckedEpoch")),
              offsetof(ManagedObjectWrapper, checkedEpoch));
    EXPECT_EQ(mono_field_get_offset(mono_class_get_field_from_name(object, "m_CachedPtr")),
              offsetof(ManagedObjectWrapper, cachedPtr));
}

// The behaviour passes' managed walk reads and writes the engine's gate through a pointer.
TEST_F(MonoValues, BehaviourPassGateFieldsSitWhereTheEngineKeepsThem)
{
    MonoClass* gate = m_Manager->FindClassInAssemblies("BehaviourPassGate", "ZorvaEngine");
    ASSERT_NE(gate, nullptr);
    // Pairs each managed field name with its native offset. A field added to the gate needs a row
    // here; the size check at the end notices one that makes only one side larger.
    const struct
    {
        const char* name;
        size_t offset;
    } fields[] = {
        {"sceneStateEpoch", offsetof(BehaviourPassGate, sceneStateEpoch)},
        {"readyEpoch", offsetof(BehaviourPassGate, readyEpoch)},
        {"membersVersion", offsetof(BehaviourPassGate, membersVersion)},
        {"ready", offsetof(BehaviourPassGate, ready)},
        {"members", offsetof(BehaviourPassGate, members)},
        {"version", offsetof(BehaviourPassGate, version)},
        {"index", offsetof(BehaviourPassGate, index)},
        {"calledID", offsetof(BehaviourPassGate, calledID)},
    };
    // A value type's field offsets count the header of its boxed form.
    const int header = mono_field_get_offset(mono_class_get_field_from_name(gate, "sceneStateEpoch"));
    // With a 16-byte header, a field Mono places at 24 compares as 8. The header is taken from
    // sceneStateEpoch, so that field's own row always yields 0 and demands that the native struct
    // starts with it.
    for (const auto& field : fields)
    {
        MonoClassField* managed = mono_class_get_field_from_name(gate, field.name);
        ASSERT_NE(managed, nullptr) << field.name;
        EXPECT_EQ((size_t)(mono_field_get_offset(managed) - header), field.offset) << field.name;
    }
    EXPECT_EQ((size_t)mono_class_value_size(gate, nullptr), sizeof(BehaviourPassGate));
}

// An engine class with no managed counterpart resolves to its closest base that has one: ID 18
// ends at Object, and ID 93 gives Texture2D just as 28 does. Wrapping uses this so that such
// objects still get a usable managed type.
TEST_F(MonoValues, ClassIDsMapToTheNearestManagedClass)
{
    struct Case
    {
        int classID;
        const char* managedClass;
    } cases[] = {
        {0, "Object"},           {1, "GameObject"},  {2, "Component"},
        {4, "Transform"},        {20, "Camera"},     {146, "WheelCollider"},
        {64, "MeshCollider"},
        {18, "Object"},          {116, "Object"},    {114, "MonoBehaviour"},
        {28, "Texture2D"},       {93, "Texture2D"},  {84, "RenderTexture"},
    };
    // The ID is streamed into the failure text, since several rows expect the same class name and
    // the mismatch alone would not identify the row.
    for (const Case& c : cases)
        EXPECT_EQ(EngineClassName(c.classID), c.managedClass) << c.classID;
    EXPECT_EQ(m_Manager->GetCommonClasses().monoBehaviour, m_Manager->GetClassForClassID(114));
}

TEST_F(MonoValues, CommonClassCacheFillsSilentlyFromTheEngineAssembly)
{
    LogCapture capture;
    // SetUp's load has already filled the cache. Filling it again under a capture shows that a
    // complete engine assembly causes no message.
    m_Manager->CacheCommonClasses();
    EXPECT_EQ(capture.Text(), "");
    const CommonClassCache& cache = m_Manager->GetCommonClasses();
    // Walks the cache as a plain array of pointers, which works only while the struct holds
    // nothing but pointers. A member of another type would be misread as an entry, and a smaller
    // one could shift the count.
    const void* const* entries = reinterpret_cast<const void* const*>(&cache);
    const size_t count = sizeof(cache) / sizeof(void*);
    for (size_t i = 0; i < count; i++)
    {
        // These four GUI methods are allowed to be null, so they are recognised by their address
        // within the struct rather than by a position that would move when members are added.
        const bool guiMethod = &entries[i] == reinterpret_cast<const void* const*>(&cache.beginGUI) ||
                               &entries[i] == reinterpret_cast<const void* const*>(&cache.endGUI) ||
                               &entries[i] == reinterpret_cast<const void* const*>(&cache.beginWindows) ||
                               &entries[i] == reinterpret_cast<const void* const*>(&cache.endWindows);
        if (!guiMethod)
        {
            EXPECT_NE(entries[i], nullptr) << "entry " << i;
        }
    }
    // These two come from Mono's own core library, so they can be compared with what the runtime
    // itself returns rather than merely checked for null.
    EXPECT_EQ(cache.systemInt32, mono_get_int32_class());
    EXPECT_EQ(cache.enumClass, mono_get_enum_class());
}

// Loads the wrong assembly at index 0 so that the lookups of engine classes and methods fail, then
// counts the reports. Adding a class or method to the cache changes the expected total and has to
// be matched here.
TEST_F(MonoValues, EachMissingCachedClassOrMethodReportsOnce)
{
    // The game scripts at index 0 instead of the engine: nothing in ZorvaEngine is found.
    MonoManager* stripped = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
    stripped->SetAssemblyName(0, JoinPath(monotest::DataFolder(), "Managed/GameScripts.dll"), "Not the engine");
    LogEntryRecorder recorder;
    // Mask 0x1 loads index 0 alone. The return value is not checked, as the interest lies in the
    // entries logged by the cache lookups after the assembly itself has loaded.
    stripped->ReloadAssemblies(0x1);
    std::vector<std::string> messages;
    for (const LoggedEntry& entry : recorder.Get())
    {
        EXPECT_EQ(entry.mode, kLogError);
        EXPECT_EQ(entry.file, "Runtime/Mono/MonoManager");
        messages.push_back(entry.message);
    }
    // 46 classes and 7 methods (SetProjectFolder included); the GUI methods are silent.
    EXPECT_EQ(messages.size(), 53u);
    // std::unique only finds neighbours that are equal, so the copy is sorted first. It returns
    // the end of the range exactly when nothing was repeated.
    std::vector<std::string> sorted = messages;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a class reported twice";
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Mono Class Camera couldn't be found! This might lead to random crashes later on!"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Mono Class StackTraceUtility and method ExtractStackTrace couldn't be found! This might lead "
                        "to random crashes later on!"),
              messages.end());
    // After the reports, the failed entries must read as null rather than keep an old handle, and
    // the class ID lookup for ID 20 must follow suit.
    EXPECT_EQ(stripped->GetCommonClasses().camera, nullptr);
    EXPECT_EQ(stripped->GetClassForClassID(20), nullptr);
    UnpersistAndDeleteObject(stripped);
}

TEST_F(MonoValues, AFailedLoadLeavesNoHandlesIntoTheOldDomain)
{
    Object* gameObject = Object::CreateInstanceOfClass(1);
    // Proves that wrapping works before the failed load, so that the null result afterwards can be
    // put down to the load.
    ASSERT_NE(ObjectToManaged(gameObject), nullptr);
    m_Manager->SetAssemblyName(0, JoinPath(monotest::TestRoot(), "Missing/ZorvaEngine.dll"), "Zorva Engine Special");
    {
        LogCapture quiet;
        // A missing engine assembly gives -1, unlike a missing script assembly, which gives a mask
        // of the failed indices. The capture swallows the errors expected here.
        EXPECT_EQ(m_Manager->ReloadAssemblies(0x1), -1);
    }
    // The old classes belonged to a domain that has been replaced. The class table, the common
    // cache and wrapping must all give null, as a kept pointer would lead into unloaded memory.
    EXPECT_EQ(m_Manager->GetClassForClassID(1), nullptr);
    EXPECT_EQ(m_Manager->GetCommonClasses().object, nullptr);
    EXPECT_EQ(ObjectToManaged(gameObject), nullptr);
    UnpersistAndDeleteObject(gameObject);
    // Back to a loaded engine for the fixture's tear-down.
    m_Manager->SetAssemblyName(0, GetEngineAssemblyPath(), "Zorva Engine Special");
}

// The removal callback is a lambda without captures, so it leaves its findings in these globals.
// The test resets the identifier before the reload, so a callback that never comes shows as 0.
int gReloadRemovedIdentifier;
size_t gReloadEntriesAtRemoval;
// Points at a recorder on the test's stack. It is valid only until the test ends, and the callback
// that reads it is unregistered before then.
const LogEntryRecorder* gReloadRecorder;

TEST_F(MonoValues, AReloadRemovesItsEarlierEntriesBeforeItReportsItsFailedLoads)
{
    LogEntryRecorder recorder;
    gReloadRecorder = &recorder;
    gReloadRemovedIdentifier = 0;
    SetLogRemoveEntriesCallback([](int identifier) {
        gReloadRemovedIdentifier = identifier;
        gReloadEntriesAtRemoval = gReloadRecorder->Get().size();
    });
    m_Manager->SetAssemblyName(2, "Managed/Missing.dll", "Assembly - Game");
    // Here only index 2 fails, so the result is its bit, 1 << 2 = 0x4. The engine at index 0 still
    // loads, which keeps the result from being -1.
    EXPECT_EQ(m_Manager->ReloadAssemblies(0x5), 0x4);
    SetLogRemoveEntriesCallback(nullptr);
    EXPECT_EQ(gReloadRemovedIdentifier, m_Manager->GetInstanceID());
    const std::vector<LoggedEntry>& entries = recorder.Get();
    const auto failed = std::find_if(entries.begin(), entries.end(), [](const LoggedEntry& entry) {
        return entry.message == "Loading script assembly \"Managed/Missing.dll\" failed!";
    });
    ASSERT_NE(failed, entries.end());
    EXPECT_EQ(failed->identifier, m_Manager->GetInstanceID());
    // Compares the entry's position with the number recorded when removal ran. If 2 entries
    // existed then, the failure must sit at index 2 or later; a lower index would mean the reload
    // had cleared away its own report.
    EXPECT_GE((size_t)(failed - entries.begin()), gReloadEntriesAtRemoval);
}

TEST_F(MonoValues, ClassLookupsSearchOnlyTheLoadedImages)
{
    // The list is changed in place through the returned reference and takes effect at the
    // following reload, which replaces the images; class pointers from SetUp's load must not be
    // used past it.
    m_Manager->GetCustomDlls() = {"Managed/CustomLibrary.dll"};
    ASSERT_EQ(m_Manager->ReloadAssemblies(0x5), 0);
    EXPECT_NE(m_Manager->FindClassInAssemblies("Spinner", ""), nullptr);
    EXPECT_NE(m_Manager->FindClassInAssemblies("Rules", "Game.Logic"), nullptr);
    // Loaded into the domain, but not one of the indexed assemblies.
    EXPECT_EQ(m_Manager->FindClassInAssemblies("CustomLibraryMarker", ""), nullptr);
    // This lookup also needs the assembly identifier given to SetAssemblyName. An unknown
    // identifier gives null even though the class exists in a loaded assembly.
    EXPECT_EQ(m_Manager->FindScriptClass("Spinner", "", "Assembly - Game"), GameClass("Spinner"));
    EXPECT_EQ(m_Manager->FindScriptClass("Spinner", "", "Unknown"), nullptr);

    MonoObject* spinner = m_Manager->InstantiateClass("Spinner", "");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(mono_object_get_class(spinner), GameClass("Spinner"));
    EXPECT_EQ(m_Manager->InstantiateClass("NoSuchClass", ""), nullptr);
}

// Puts three references in the manager's script list: a living script, one about to be deleted and
// the zero ID. Lookups after the deletion must find the living one and leave it as the sole entry.
TEST_F(MonoValues, ScriptLookupsDropScriptsThatAreGone)
{
    MonoScript* spinner = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
    LogCapture quiet;
    spinner->Init("", "Mover", "Assembly - Game", false);
    MonoScript* doomed = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
    doomed->Init("", "Doomed", "Assembly - Game", false);
    // Read while the script is alive, because the list has to hold its ID and the object is
    // deleted later in the test.
    const SInt32 doomedID = doomed->GetInstanceID();
    m_Manager->GetScripts() = {{spinner->GetInstanceID()}, {doomedID}, {0}};
    // A load binds every script asset to its class.
    ASSERT_EQ(m_Manager->ReloadAssemblies(0x5), 0);
    EXPECT_EQ(spinner->GetClass(), GameClass("Mover"));
    EXPECT_EQ(doomed->GetClass(), GameClass("Doomed"));
    // Deleted after the load has bound it, so the list now holds an ID with no object behind it.
    // The next lookup must cope with that.
    UnpersistAndDeleteObject(doomed);

    // The search for the missing name must clear out the dead reference as it goes, which is why
    // the list is compared only after this call. The zero ID must be gone by then as well.
    EXPECT_EQ(m_Manager->FindScriptByClassName("Doomed"), nullptr);
    EXPECT_TRUE(m_Manager->IsDirty());
    EXPECT_EQ(m_Manager->GetScripts(), (std::set<MonoScriptRef>{{spinner->GetInstanceID()}}));
    EXPECT_EQ(m_Manager->FindScriptByClassName("Mover"), spinner);
    EXPECT_EQ(m_Manager->FindScriptForClass(GameClass("Mover")), spinner);
    EXPECT_EQ(m_Manager->FindScriptForClass(GameClass("Doomed")), nullptr);
    UnpersistAndDeleteObject(spinner);
}

// Follows a wrapper from creation to the death of its engine object. ID 1 is the GameObject class,
// whatever the variable is called.
TEST_F(MonoValues, WrappersCarryTheInstanceIDAndDieWithTheirObject)
{
    Object* camera = Object::CreateInstanceOfClass(1);
    ASSERT_NE(camera, nullptr);
    MonoObject* first = ObjectToManaged(camera);
    MonoObject* second = InstanceIDToManaged(camera->GetInstanceID());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each request builds a new managed object, so native code must not take pointer equality of
    // wrappers for identity of engine objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(mono_object_get_class(first), m_Manager->GetClassForClassID(1));
    EXPECT_EQ(GetWrapperInstanceID(first), camera->GetInstanceID());
    EXPECT_EQ(reinterpret_cast<ManagedObjectWrapper*>(first)->cachedPtr, camera);
    EXPECT_EQ(ManagedToObject(first), camera);

    // The managed side compares by instance ID: two wrappers of one object are equal.
    MonoMethod* equals = FindMethodByName(m_Manager->GetCommonClasses().object, "Equals", false);
    // Reference arguments go into the array as the object pointer itself; a value type would need
    // the address of its storage instead.
    void* arguments[1] = {second};
    EXPECT_TRUE(IsBoxedTrue(mono_runtime_invoke(equals, first, arguments, nullptr)));

    // Destroyed: the wrapper still names the freed address, but is recognised as dead
    // without reading it (ASan would report a read of the freed object).
    UnpersistAndDeleteObject(camera);
    // The order of these two checks matters: the conversion notices the dead object and clears the
    // cached pointer, and the field read after it sees the result.
    EXPECT_EQ(ManagedToObject(first), nullptr);
    EXPECT_EQ(reinterpret_cast<ManagedObjectWrapper*>(first)->cachedPtr, nullptr);

    // Null and the zero ID pass through as null in both directions, so callers need not test for
    // them first.
    EXPECT_EQ(ObjectToManaged(nullptr), nullptr);
    EXPECT_EQ(InstanceIDToManaged(0), nullptr);
    EXPECT_EQ(ManagedToObject(nullptr), nullptr);
}

// A wrapper's cached pointer is trusted only while nothing has been destroyed since the map
// confirmed it: after any destruction the next use goes through the map again, whichever
// way the object went (the one destroy operation or a bare delete).
TEST_F(MonoValues, WrappersAreConfirmedAgainAfterAnyDestruction)
{
    // One object survives, one goes through the destroy operation and one through a bare delete,
    // so both ways of dying are seen next to a wrapper that must stay valid.
    Object* kept = Object::CreateInstanceOfClass(1);
    Object* other = Object::CreateInstanceOfClass(1);
    Object* deleted = Object::CreateInstanceOfClass(1);
    MonoObject* keptWrapper = ObjectToManaged(kept);
    MonoObject* otherWrapper = ObjectToManaged(other);
    MonoObject* deletedWrapper = ObjectToManaged(deleted);
    ASSERT_NE(keptWrapper, nullptr);
    EXPECT_EQ(ManagedToObject(keptWrapper), kept);
    // Converting the wrapper now gives it a freshly confirmed pointer. Without this step, the
    // later null result would not show that an earlier confirmation is withdrawn.
    EXPECT_EQ(ManagedToObject(deletedWrapper), deleted);

    UnpersistAndDeleteObject(other);
    EXPECT_EQ(ManagedToObject(otherWrapper), nullptr);
    EXPECT_EQ(ManagedToObject(keptWrapper), kept) << "another object's end leaves this one";
    // The repeated call covers the short path: the one before it had to consult the map after the
    // destruction, and this one can use the renewed confirmation.
    EXPECT_EQ(ManagedToObject(keptWrapper), kept);

    delete deleted;
    EXPECT_EQ(ManagedToObject(deletedWrapper), nullptr);
    EXPECT_EQ(ManagedToObject(keptWrapper), kept);
    UnpersistAndDeleteObject(kept);
    EXPECT_EQ(ManagedToObject(keptWrapper), nullptr);
}

TEST_F(MonoValues, ObjectsWithoutAManagedTwinWrapAsTheirNearestBase)
{
    // The object is alive throughout, so the null result further down comes from the class table
    // and not from the object's own state.
    Object* extension = Object::CreateInstanceOfClass(18);
    // EditorExtension has no twin and wraps as the Object base.
    MonoObject* wrapper = ObjectToManaged(extension);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(mono_object_get_class(wrapper), m_Manager->GetCommonClasses().object);
    // A manager without a loaded engine assembly publishes an empty table: nothing wraps.
    MonoManager* unloaded = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
    EXPECT_EQ(ObjectToManaged(extension), nullptr);
    UnpersistAndDeleteObject(unloaded);
    UnpersistAndDeleteObject(extension);
}

// Round-trips sequences of one to four UTF-8 bytes through managed strings, by both the
// std::string and the C string route. In the length check the literal is split after \xa4 because
// b and c are hex digits, and the escape would otherwise swallow them.
TEST_F(MonoValues, StringsCrossInUtf8)
{
    const std::string texts[] = {"", "plain", "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xae"};
    for (const std::string& text : texts)
    {
        MonoString* managed = StringToManaged(text);
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(ManagedStringToString(managed), text);
        EXPECT_EQ(ManagedStringToString(CStringToManaged(text.c_str())), text);
    }
    // Six UTF-16 units: three letters, a blank and a surrogate pair.
    EXPECT_EQ(mono_string_length(StringToManaged("\xc3\xa4" "bc \xf0\x9f\x8e\xae")), 6);
    // A null managed string becomes an empty native one, and a null C string must convert to
    // something that reads back empty too, so neither direction makes the caller handle null.
    EXPECT_EQ(ManagedStringToString(nullptr), "");
    EXPECT_EQ(ManagedStringToString(CStringToManaged(nullptr)), "");
    // Not UTF-8: an empty managed string rather than null.
    MonoString* invalid = CStringToManaged("\xff\xfe broken");
    ASSERT_NE(invalid, nullptr);
}

TEST_F(MonoValues, ArraysBooleansAndTypes)
{
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), 5);
    EXPECT_EQ(GetManagedArrayLength(array), 5);
    // The two length functions agree on a real array; the OrZero form is the one to use where a
    // script may hand over null.
    EXPECT_EQ(GetManagedArrayLengthOrZero(array), 5);
    EXPECT_EQ(GetManagedArrayLengthOrZero(nullptr), 0);

    // A managed boolean is one byte, so the boxed source has to be a byte as well; boxing copies
    // exactly that size.
    UInt8 yes = 1, no = 0;
    int one = 1;
    EXPECT_TRUE(IsBoxedTrue(Box(mono_get_boolean_class(), &yes)));
    EXPECT_FALSE(IsBoxedTrue(Box(mono_get_boolean_class(), &no)));
    // A boxed Int32 holding 1 does not count as true. The class is checked and not just the stored
    // bits, so a script method returning the wrong type cannot pass for a yes.
    EXPECT_FALSE(IsBoxedTrue(Box(mono_get_int32_class(), &one)));
    EXPECT_FALSE(IsBoxedTrue(nullptr));

    MonoClass* spinner = GameClass("Spinner");
    MonoReflectionType* type = mono_type_get_object(mono_domain_get(), mono_class_get_type(spinner));
    EXPECT_EQ(ManagedTypeToClass(type), spinner);
    EXPECT_EQ(ManagedTypeToClass(nullptr), nullptr);
}

// Each row sends a kind through the script method Catch, which calls back into RaiseFromEngine and
// returns the caught type and message joined by a bar. Kind 3 has no case of its own and reaches
// the default branch.
TEST_F(MonoValues, RaisedExceptionsReachTheCallingScript)
{
    struct Case
    {
        int kind;
        const char* caught;
    } cases[] = {
        {0, "System.NullReferenceException|"},
        {1, "System.NullReferenceException|The object was destroyed"},
        {2, "System.IndexOutOfRangeException|Index 7 is out of range"},
        {3, "ZorvaEngine.ZorvaException|Texture is not readable"},
    };
    MonoMethod* catchMethod = mono_class_get_method_from_name(GameClass("Raiser"), "Catch", 1);
    ASSERT_NE(catchMethod, nullptr);
    for (const Case& c : cases)
    {
        int kind = c.kind;
        // An int parameter is passed by the address of its value, hence the local copy of the
        // kind.
        void* arguments[1] = {&kind};
        MonoObject* result = CallStaticMethodWithArgs(catchMethod, arguments);
        EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(result)), c.caught);
    }
    // The engine's exception class comes from the engine assembly at index 0.
    MonoClass* zorvaException =
        mono_class_from_name(m_Manager->GetAssemblyImage(0), "ZorvaEngine", "ZorvaException");
    EXPECT_NE(zorvaException, nullptr);
}

// The last argument of FindMethodByName selects static or instance methods. GetInstanceID is
// declared on the managed Object class: asked for as an instance method it is found from Spinner
// through the base classes, asked for as a static one it is not.
TEST_F(MonoValues, MethodLookupsIncludeBaseClasses)
{
    MonoClass* spinner = GameClass("Spinner");
    MonoMethod* instanceID = FindMethodByName(spinner, "GetInstanceID", false);
    ASSERT_NE(instanceID, nullptr);
    EXPECT_EQ(mono_method_get_class(instanceID), m_Manager->GetCommonClasses().object);
    EXPECT_EQ(FindMethodByName(spinner, "GetInstanceID", true), nullptr);
    EXPECT_NE(FindMethodByName(spinner, "op_Equality", true), nullptr);
    EXPECT_EQ(FindInstanceMethodWithoutArguments(spinner, "GetInstanceID"), instanceID);
    // Equals takes an argument.
    EXPECT_EQ(FindInstanceMethodWithoutArguments(GameClass("Receiver"), "TakeInt"), nullptr);
    EXPECT_NE(FindInstanceMethodWithoutArguments(GameClass("Receiver"), "Answer"), nullptr);
}

// Passes one optional argument to script methods of differing parameter types and reads back what
// they stored in static fields. The steps share those fields, so their order matters: an unchanged
// value is the evidence that a refused call never ran.
TEST_F(MonoValues, OptionalArgumentsArePassedDirectlyOrLateBound)
{
    MonoClass* receiver = GameClass("Receiver");
    MonoObject* instance = NewGameObject("Receiver");
    MonoClassField* intField = mono_class_get_field_from_name(receiver, "s_Int");
    MonoClassField* objectField = mono_class_get_field_from_name(receiver, "s_Object");
    // Static fields exist once per domain, so they are read through the class's vtable for the
    // current domain.
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), receiver);
    // The getter copies the field into the buffer given, so the local's type must match the field:
    // an int here, an object pointer in the next lambda.
    auto staticInt = [&] {
        int value = 0;
        mono_field_static_get_value(vtable, intField, &value);
        return value;
    };
    auto staticObject = [&] {
        MonoObject* value = nullptr;
        mono_field_static_get_value(vtable, objectField, &value);
        return value;
    };

    int seven = 7;
    float half = 0.5f;
    LogEntryRecorder recorder;
    // int parameter, boxed Int32: passed directly.
    MonoMethod* takeInt = FindMethodByName(receiver, "TakeInt", false);
    CallMethodWithOptionalArgument(nullptr, instance, takeInt, Box(mono_get_int32_class(), &seven), nullptr);
    EXPECT_EQ(staticInt(), 7);
    // int parameter, boxed Int16: not the same element type, so the late-bound invoker
    // converts it.
    short nine = 9;
    CallMethodWithOptionalArgument(nullptr, instance, takeInt, Box(mono_get_int16_class(), &nine), nullptr);
    EXPECT_EQ(staticInt(), 9);
    EXPECT_TRUE(recorder.Get().empty());
    // Boxed Single: late-bound too, where no conversion exists; the invoker's exception is
    // logged and the raw float bits never reach the int.
    CallMethodWithOptionalArgument(nullptr, instance, takeInt, Box(mono_get_single_class(), &half), nullptr);
    // Still the 9 from the Int16 call. Had the float's bits been passed through, 0.5f would have
    // arrived as 0x3F000000, which is 1056964608.
    EXPECT_EQ(staticInt(), 9);
    ASSERT_EQ(recorder.Get().size(), 1u);
    EXPECT_EQ(recorder.Get()[0].mode, 0x124);
    EXPECT_NE(recorder.Get()[0].message.find("SetupCoroutine:InvokeMember"), std::string::npos)
        << recorder.Get()[0].message;
    // Emptied so that the check at the end of the test covers just the calls from here on, without
    // the one error expected above.
    recorder.Clear();

    // Class parameter with a subclass instance, object parameter, value type.
    MonoObject* spinner = NewGameObject("Spinner");
    CallMethodWithOptionalArgument(nullptr, instance, FindMethodByName(receiver, "TakeSpinner", false), spinner,
                                   nullptr);
    // Pointer equality shows that the script received the very object passed in and not a copy.
    EXPECT_EQ(staticObject(), spinner);
    MonoObject* text = reinterpret_cast<MonoObject*>(StringToManaged("any"));
    CallMethodWithOptionalArgument(nullptr, instance, FindMethodByName(receiver, "TakeAnything", false), text,
                                   nullptr);
    EXPECT_EQ(staticObject(), text);
    float vector[3] = {1, 2, 3};
    CallMethodWithOptionalArgument(nullptr, instance, FindMethodByName(receiver, "TakeVector", false),
                                   Box(m_Manager->GetCommonClasses().vector3, vector), nullptr);
    ASSERT_NE(staticObject(), nullptr);
    // Reads the stored object as a float. The expected 2 is the middle value of {1, 2, 3}, so a
    // shifted or partly copied vector would show up.
    EXPECT_EQ(*static_cast<float*>(mono_object_unbox(staticObject())), 2.0f);

    // Static method with a string; the instance is ignored.
    MonoObject* result = CallMethodWithOptionalArgument(receiver, instance, FindMethodByName(receiver, "TakeText", true),
                                                        reinterpret_cast<MonoObject*>(StringToManaged("hi")), nullptr);
    EXPECT_EQ(result, nullptr);
    MonoClassField* textField = mono_class_get_field_from_name(receiver, "s_Text");
    MonoString* stored = nullptr;
    mono_field_static_get_value(vtable, textField, &stored);
    EXPECT_EQ(ManagedStringToString(stored), "hi");

    // No parameters: the argument is not needed; the result comes back boxed.
    MonoObject* answer = CallMethodWithOptionalArgument(nullptr, instance, FindMethodByName(receiver, "Answer", false),
                                                        nullptr, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(answer)), 42);
    EXPECT_TRUE(recorder.Get().empty());
}

// Each row fails one check of CallMethodWithOptionalArgument and has what the earlier checks need,
// so exactly one report results. The expected lines are compared exactly and must be kept in step
// with the reporting code.
TEST_F(MonoValues, CallFailuresAreReportedAndGiveNull)
{
    MonoClass* receiver = GameClass("Receiver");
    MonoObject* instance = NewGameObject("Receiver");
    Object* context = Object::CreateInstanceOfClass(18);
    int seven = 7;
    MonoObject* boxed = Box(mono_get_int32_class(), &seven);
    struct Case
    {
        MonoClass* klass;
        MonoObject* instance;
        MonoMethod* method;
        MonoObject* argument;
        std::string message;
        int line;
        // Only the call without a method reports no context object; the other rows must hand on
        // the one given by the caller.
        bool hasContext;
    } cases[] = {
        {receiver, instance, nullptr, nullptr, "Failed to call function because it was null", 2110, false},
        {receiver, nullptr, FindMethodByName(receiver, "TakeInt", false), boxed,
         "Failed to call function TakeInt because the instance was null", 2119, true},
        {nullptr, instance, FindMethodByName(receiver, "TakeText", true), boxed,
         "Failed to call function TakeText because the class was null", 2129, true},
        {nullptr, instance, FindMethodByName(receiver, "TakeInt", false), nullptr,
         "Failed to call function TakeInt of class Receiver\nCalling function TakeInt with no parameters but the "
         "function requires 1.",
         2222, true},
        {nullptr, instance, FindMethodByName(receiver, "TakeTwo", false), boxed,
         "Failed to call function TakeTwo of class Receiver\nCalling function TakeTwo with 1 parameter but the "
         "function requires 2.",
         2226, true},
    };
    // A new recorder for each row keeps the counts apart, so a second message from one failure is
    // caught as well.
    for (const Case& c : cases)
    {
        LogEntryRecorder recorder;
        EXPECT_EQ(CallMethodWithOptionalArgument(c.klass, c.instance, c.method, c.argument, context), nullptr);
        ASSERT_EQ(recorder.Get().size(), 1u) << c.message;
        const LoggedEntry& entry = recorder.Get()[0];
        EXPECT_EQ(entry.message, c.message);
        EXPECT_EQ(entry.mode, kLogError);
        EXPECT_EQ(entry.file, "Runtime/Mono/MonoManager");
        EXPECT_EQ(entry.line, c.line);
        EXPECT_EQ(entry.context, c.hasContext ? context : nullptr);
    }

    struct ByName
    {
        const char* klass;
        const char* method;
        const char* message;
        int line;
    } byName[] = {
        {"NoSuchClass", "Run", "Couldn't call method Run because the class NoSuchClass couldn't be found.", 2082},
        {"SendMouseEvents", "NoSuchMethod", "Couldn't call method NoSuchMethod in class SendMouseEvents because it "
                                            "wasn't found.",
         2078},
    };
    for (const ByName& c : byName)
    {
        LogEntryRecorder recorder;
        EXPECT_EQ(CallStaticMethodByName(c.klass, c.method, nullptr), nullptr);
        ASSERT_EQ(recorder.Get().size(), 1u);
        EXPECT_EQ(recorder.Get()[0].message, c.message);
        // Failed lookups by name are logged as plain entries, unlike the failed calls above, which
        // are errors.
        EXPECT_EQ(recorder.Get()[0].mode, kLogPlain);
        EXPECT_EQ(recorder.Get()[0].line, c.line);
    }
    {
        LogEntryRecorder recorder;
        EXPECT_EQ(CallStaticMethodWithArgs(nullptr, nullptr), nullptr);
        ASSERT_EQ(recorder.Get().size(), 1u);
        // There is no method whose name could be filled in, so the message has two blanks in a
        // row; the double blank is part of the expected text.
        EXPECT_EQ(recorder.Get()[0].message, "Couldn't call method  because it wasn't found.");
        EXPECT_EQ(recorder.Get()[0].line, 2099);
    }
    {
        LogEntryRecorder recorder;
        // This call succeeds and gives null too. The return value therefore cannot tell success
        // from failure, and the empty recorder has to.
        EXPECT_EQ(CallStaticMethodByName("SendMouseEvents", "DoSendMouseEvents", nullptr), nullptr);
        EXPECT_TRUE(recorder.Get().empty());
    }
    UnpersistAndDeleteObject(context);
}

// The 1-based line of a source file holding the text, 0 when none does.
int LineOfText(const std::string& path, const std::string& text)
{
    std::string contents;
    if (!ReadFileToString(contents, path))
        return 0;
    int line = 1;
    for (size_t start = 0; start < contents.size(); line++)
    {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        if (contents.substr(start, end - start).find(text) != std::string::npos)
            return line;
        start = end + 1;
    }
    return 0;
}

// Counts its own destruction: proves the native frame it lives in was left normally.
struct FrameGuard
{
    // Not owned; the counter must outlive the guarded block, as it is read after the block has
    // ended.
    int* destroyed;
    ~FrameGuard() { ++*destroyed; }
};

// Throws from a script through two call routes, the optional-argument call and the method thunk.
// Both must catch the exception at the border and log it, so that no C++ frame between is skipped
// and its destructors still run.
TEST_F(MonoValues, ScriptExceptionsAreLoggedAtTheScriptFrameAndNeverUnwindEngineFrames)
{
    MonoClass* receiver = GameClass("Receiver");
    MonoObject* instance = NewGameObject("Receiver");
    MonoMethod* fail = FindMethodByName(receiver, "Fail", false);
    Object* context = Object::CreateInstanceOfClass(18);
    int destroyed = 0;
    LogEntryRecorder recorder;
    {
        FrameGuard guard{&destroyed};
        EXPECT_EQ(CallMethodWithOptionalArgument(nullptr, instance, fail, nullptr, context), nullptr);
        InstanceMethodThunk thunk = GetInstanceMethodThunk(fail);
        ASSERT_NE(thunk, nullptr);
        EXPECT_FALSE(CallInstanceMethodThunk(thunk, instance, context));
        // Still zero inside the block: neither call has torn down the frame. The check after the
        // block then expects one normal destruction.
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);

    // One entry for each of the two routes, and both must look the same to the log.
    ASSERT_EQ(recorder.Get().size(), 2u);
    for (const LoggedEntry& entry : recorder.Get())
    {
        EXPECT_EQ(entry.mode, 0x124);
        EXPECT_EQ(entry.context, context);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The rest of the trace varies with the calling route and is left open.
        EXPECT_EQ(entry.message.rfind("InvalidOperationException: failed in a script\nReceiver:Fail()", 0), 0u)
            << entry.message;
        // Only absolute frames: the first one, where the script threw.
        EXPECT_EQ(GetLastPathComponent(entry.file), "GameScripts.cs") << entry.message;
        // The expected line is looked up in the script source at the path from the trace, so
        // editing the script does not break the test. It needs that source to be readable there
        // and the thrown text to stay the same.
        EXPECT_EQ(entry.line, LineOfText(entry.file, "throw new InvalidOperationException(\"failed in a script\")"));
    }

    InstanceMethodThunk nothing = GetInstanceMethodThunk(FindMethodByName(receiver, "Nothing", false));
    EXPECT_TRUE(CallInstanceMethodThunk(nothing, instance, nullptr));
    UnpersistAndDeleteObject(context);
}

// Uses TEST rather than the fixture, since parsing a trace needs no running runtime. Frames with a
// relative path or inside the data folder are preferred; with none of those, the first absolute
// frame is taken.
TEST(MonoFileAndLine, FirstUsableFrameOfTheTrace)
{
    // The folder is process-wide and set just once, when the runtime starts. It has to be put back
    // at the end or later tests would look for the game scripts under /game/Data.
    const std::string data = GetPlayerDataFolder();
    SetPlayerDataFolder("/game/Data");
    struct Case
    {
        std::string trace;
        std::string file;
        int line;
    } cases[] = {
        {"no frames at all", "unchanged", -1},
        {"Foo:Bar() (at Assets/Player.cs:12)\nX:Y() (at Other.cs:3)\n", "Assets/Player.cs", 12},
        {"A:B() (at /src/engine/Object.cs:40)\nC:D() (at Assets/Enemy.js:7)\n", "Assets/Enemy.js", 7},
        {"A:B() (at /src/engine/Object.cs:40)\nC:D() (at /usr/lib/mono/x.cs:9)\n", "/src/engine/Object.cs", 40},
        {"A:B() (at /game/Data/Scripts/Door.cs:5)\nC:D() (at Assets/Enemy.js:7)\n", "/game/Data/Scripts/Door.cs", 5},
        {"A:B() (at missing colon", "unchanged", -1},
        {"A:B() (at :3)\n", "", 3},
    };
    for (const Case& c : cases)
    {
        // Marker values that no trace here produces, so a trace without a usable frame can be seen
        // to leave both outputs untouched.
        std::string file = "unchanged";
        int line = -1;
        ExtractManagedFileAndLine(c.trace, line, file);
        EXPECT_EQ(file, c.file) << c.trace;
        EXPECT_EQ(line, c.line) << c.trace;
    }
    SetPlayerDataFolder(data);
}

TEST_F(MonoValues, LogEntriesFromScriptsCarryTheManagedStackTrace)
{
    MonoMethod* log = mono_class_get_method_from_name(GameClass("ScriptLogger"), "Log", 2);
    ASSERT_NE(log, nullptr);
    // Each reported entry now passes through the appender, which adds the managed stack and moves
    // the entry's file and line to the script frame.
    InstallSeam<LogPreprocessing>().preprocessEntry = AppendManagedStackTrace;
    // An error entry also keeps its native origin as a last line, while a script's own log entry
    // drops it; nativeOrigin says which is expected.
    struct Case
    {
        int mode;
        bool nativeOrigin;
    } cases[] = {{kLogScriptLog, false}, {kLogError, true}};
    for (const Case& c : cases)
    {
        LogEntryRecorder recorder;
        int mode = c.mode;
        void* arguments[2] = {StringToManaged("hello"), &mode};
        CallStaticMethodWithArgs(log, arguments);
        ASSERT_EQ(recorder.Get().size(), 1u);
        const LoggedEntry& entry = recorder.Get()[0];
        EXPECT_EQ(entry.message.rfind("hello\n", 0), 0u) << entry.message;
        EXPECT_NE(entry.message.find("\nScriptLogger:Log(String, Int32) (at "), std::string::npos) << entry.message;
        EXPECT_EQ(GetLastPathComponent(entry.file), "GameScripts.cs");
        EXPECT_GT(entry.line, 0);
        const std::string native = "\n[Runtime/Export/DebugBindings line 77]";
        // The size test comes first because the subtraction is unsigned and would wrap for a
        // message shorter than the suffix.
        const bool hasNative = entry.message.size() > native.size() &&
                               entry.message.compare(entry.message.size() - native.size(), native.size(), native) == 0;
        EXPECT_EQ(hasNative, c.nativeOrigin) << entry.message;
    }
    // Without managed code on the stack, or on a thread the runtime does not know, the
    // entry is left alone.
    LogEntryRecorder recorder;
    ReportLogEntry("native only", 0, "Runtime/Native", 5, kLogError);
    // Joined at once, so the entry is in the recorder before it is read and the order of the two
    // entries is fixed.
    std::thread([] { ReportLogEntry("other thread", 0, "Runtime/Native", 6, kLogError); }).join();
    ASSERT_EQ(recorder.Get().size(), 2u);
    EXPECT_EQ(recorder.Get()[0].message, "native only");
    EXPECT_EQ(recorder.Get()[0].file, "Runtime/Native");
    EXPECT_EQ(recorder.Get()[1].message, "other thread");
    EXPECT_EQ(recorder.Get()[1].line, 6);
    InstallSeam<LogPreprocessing>() = GetDefaultLogPreprocessing();
}

// The composition root installs the appender for the whole run: while no script manager is
// in its slot (before the first scene, after it is gone) an entry passes as reported, and
// once one is back the managed stack joins it again.
TEST_F(MonoValues, TheStackTraceAppenderLeavesEntriesAloneWithoutAScriptManager)
{
    InstallSeam<LogPreprocessing>().preprocessEntry = &AppendManagedStackTrace;
    MonoMethod* log = mono_class_get_method_from_name(GameClass("ScriptLogger"), "Log", 2);
    ASSERT_NE(log, nullptr);
    int mode = kLogScriptLog;
    void* arguments[2] = {StringToManaged("untraced"), &mode};
    // Only the table slot is cleared. The manager object and its loaded domain stay alive, so the
    // script method can still be called.
    SetManagerByIndex(ManagerTable::kMonoManager, nullptr);
    {
        LogEntryRecorder recorder;
        CallStaticMethodWithArgs(log, arguments);
        ASSERT_EQ(recorder.Get().size(), 1u);
        EXPECT_EQ(recorder.Get()[0].message, "untraced");
    }
    // Put back before the second half, which needs the trace, and before TearDown, which expects
    // the usual state.
    SetManagerByIndex(ManagerTable::kMonoManager, m_Manager);
    arguments[0] = StringToManaged("traced");
    LogEntryRecorder recorder;
    CallStaticMethodWithArgs(log, arguments);
    ASSERT_EQ(recorder.Get().size(), 1u);
    EXPECT_NE(recorder.Get()[0].message.find("\nScriptLogger:Log(String, Int32) (at "), std::string::npos)
        << recorder.Get()[0].message;
}
} // namespace
