/*
 * These tests check how a script asset binds to a managed class and builds its table of callback
 * methods. A ScriptWorld loads the engine and test assemblies through a real manager and puts that
 * manager in its slot, where loading a script looks for it. Scripts are then created and resolved
 * by class name, and their type, class, method map, method cache and logged reports are compared
 * with what the managed class declares. The last tests cover shared helpers: class IDs, default
 * constructors and managed arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/LogEntryRecorder.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// This names table entry 2, the test script assembly. A script carrying this identifier is looked
// up in that assembly.
const char* const kGameIdentifier = "Assembly - Game";


// A script manager with the engine assembly and the test scripts loaded into a fresh
// domain, installed in its manager slot.
class ScriptWorld
{
public:
    // Each world loads its assemblies anew. The outcome is kept in a field because the fatal
    // assertions of the test library cannot be used in a constructor, so tests assert it first.
    ScriptWorld()
    {
        // The engine numbers its messages at start-up.
        if (GetMessageHandler().GetMessageCount() == 0)
        {
            // Message slots are numbered by message ID, so the IDs must exist before any method
            // cache is built. The count guards against numbering them again for the next world in
            // the same process.
            GetMessageHandler().InitializeMessageIdentifiers();
            GetMessageHandler().BuildMessageTables();
        }
        manager = static_cast<MonoManager*>(Object::CreateInstanceOfClass(MonoManager::kClassID));
        manager->SetAssemblyName(kEngineAssemblyIndex, GetEngineAssemblyPath(), kEngineAssemblyIdentifier);
        manager->SetAssemblyName(2, "Managed/ScriptCache.dll", kGameIdentifier);
        // Captures what the reload logs. The capture ends with the constructor, before a test sets
        // up its own recorder.
        LogCapture quiet;
        loaded = manager->ReloadAssemblies(0x5) == 0;
        // Resolving a script goes through the manager slot, not through this object, so without
        // this line each LoadScript would end as class not found.
        SetManagerByIndex(ManagerTable::kMonoManager, manager);
    }
    // Scripts are deleted before the manager, since they hold classes and methods from the images
    // it loaded.
    ~ScriptWorld()
    {
        for (MonoScript* script : m_Scripts)
            UnpersistAndDeleteObject(script);
        UnpersistAndDeleteObject(manager);
    }

    // The script is initialised but not resolved, which suits tests that call BuildMethodCache
    // themselves. The world owns it, so a test must not delete it.
    MonoScript* NewScript(const std::string& className, const std::string& identifier = kGameIdentifier,
                          bool isEditorScript = false)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), className, identifier, isEditorScript);
        m_Scripts.push_back(script);
        return script;
    }
    // Created and resolved, as the built-in registration and the loader do.
    MonoScript* LoadScript(const std::string& className, const std::string& identifier = kGameIdentifier,
                           bool isEditorScript = false)
    {
        MonoScript* script = NewScript(className, identifier, isEditorScript);
        script->OnAfterLoad(0);
        return script;
    }

    // Test classes are declared without a namespace. An unknown name gives null.
    MonoClass* GameClass(const char* name) const
    {
        return mono_class_from_name(manager->GetAssemblyImage(2), "", name);
    }
    MonoClass* EngineClass(const char* name) const
    {
        return mono_class_from_name(manager->GetAssemblyImage(kEngineAssemblyIndex), "ZorvaEngine", name);
    }

    MonoManager* manager;
    // True when the reload returned 0, that is, when neither the engine nor the script assembly
    // failed.
    bool loaded;

private:
    std::vector<MonoScript*> m_Scripts;
};

// An empty slot reads as an empty string, so a missing method shows up as a plain mismatch and
// null never reaches Mono.
std::string MethodName(MonoMethod* method)
{
    return method != nullptr ? mono_method_get_name(method) : "";
}

// Returns the index in the method cache for an engine message, or -1 for a name the message
// handler does not know. Message slots follow the fixed ones in order of message ID.
int MessageSlot(const char* name)
{
    const int id = GetMessageHandler().GetMessageIDForName(name);
    return id < 0 ? -1 : kScriptMessageSlotBase + id;
}

TEST(MonoScriptCache, EveryFixedSlotFilledByACorrectSignature)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    LogEntryRecorder log;
    MonoScript* script = world.LoadScript("AllSlotsGood");

    // The streamed text is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.Get().empty()) << log.Messages().front();
    EXPECT_EQ(script->GetScriptType(), kScriptTypeBehaviour);
    EXPECT_EQ(script->GetClass(), world.GameClass("AllSlotsGood"));
    const ScriptMethodCache& cache = script->GetMethodCache();
    // The cache has 20 fixed slots followed by one for each engine message, whether or not the
    // class handles it.
    ASSERT_EQ(cache.size(), (size_t)(20 + GetMessageHandler().GetMessageCount()));
    // The array index is the slot number. Start appears at 4 and 11 and Main at 5 and 12, as each
    // has a plain slot and a coroutine slot.
    const char* const names[20] = {"Update",        "LateUpdate",     "FixedUpdate",  "Awake",      "Start",
                                   "Main",          "OnRenderObject", "PreRender",    "PostRender", "OnEnable",
                                   "OnDisable",     "Start",          "Main",         "OnRenderImage",
                                   "OnDrawGizmos",  "OnSceneGUI",     "OnGUI",        "OnValidate",
                                   "OnSerializeNetworkView",          "OnNetworkInstantiate"};
    for (int slot = 0; slot < 20; slot++)
        EXPECT_EQ(MethodName(cache[slot]), names[slot]) << "slot " << slot;
    // A Start or Main that is not a coroutine fills both of its slots with the same method. The
    // coroutine forms, tested below, fill the second slot alone.
    EXPECT_EQ(cache[kSlotStart], cache[kSlotStartCoroutine]);
    EXPECT_EQ(cache[kSlotMain], cache[kSlotMainCoroutine]);
    for (size_t slot = 20; slot < cache.size(); slot++)
        EXPECT_EQ(cache[slot], nullptr) << "message slot " << slot;
}

TEST(MonoScriptCache, EveryFixedSlotRefusesAWrongSignatureWithItsReport)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    LogEntryRecorder log;
    // NewScript leaves the script unresolved, so the direct build on the next line is the first
    // one and its reports are logged once.
    MonoScript* script = world.NewScript("AllSlotsBad");
    // Refused signatures do not make the build fail: each one costs the class that slot, and the
    // script remains usable.
    EXPECT_TRUE(script->BuildMethodCache(world.GameClass("AllSlotsBad"), world.manager));

    // The reports come in slot order. There are 18 for 20 slots, since the coroutine Start passes
    // slot 4 silently and is accepted in slot 11.
    const std::vector<std::string> expected = {
        "Script error: Update() can not be a coroutine.",
        "Script error: LateUpdate() can not take parameters.",
        "Script error: FixedUpdate() can not be a coroutine.",
        "Script error: Awake() can not take parameters.",
        // Slot 4: a coroutine Start is left to slot 11 without a word.
        "Script error: Main() can not take parameters.",
        "Script error: OnRenderObject.\nThe function parameter has to be of type: Int32\nThe function will be "
        "ignored.",
        "Script error: PreRender() can not be a coroutine.",
        "Script error: PostRender() can not take parameters.",
        "Script error: OnEnable() can not be a coroutine.",
        "Script error: OnDisable() can not take parameters.",
        // Slot 11 keeps the coroutine Start; slot 12 reports Main a second time.
        "Script error: Main() can not take parameters.",
        "Script error: OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored.",
        "Script error: OnDrawGizmos() can not be a coroutine.",
        "Script error: OnSceneGUI() can not take parameters.",
        "Script error: OnGUI() can not be a coroutine.",
        "Script error: OnValidate() can not take parameters.",
        "Script error: OnSerializeNetworkView.\nThe function must have exactly 2 parameters.\nThe function will be "
        "ignored.",
        "Script error: OnNetworkInstantiate.\nThe function parameter has to be of type: NetworkMessageInfo\nThe "
        "function will be ignored.",
    };
    EXPECT_EQ(log.Messages(), expected);
    for (const LoggedEntry& entry : log.Get())
    {
        EXPECT_EQ(entry.mode, 0x804);
        EXPECT_EQ(entry.context, script);
        // The two checks here tie a report to its source: the context is the script asset, and the
        // identifier is the instance ID of the manager passed to the build.
        EXPECT_EQ(entry.identifier, world.manager->GetInstanceID());
    }
    const ScriptMethodCache& cache = script->GetMethodCache();
    for (int slot = 0; slot < 20; slot++)
    {
        if (slot == kSlotStartCoroutine)
            EXPECT_EQ(MethodName(cache[slot]), "Start");
        else
            EXPECT_EQ(cache[slot], nullptr) << "slot " << slot;
    }
}

TEST(MonoScriptCache, AcceptedVariantsAndEdgesOfTheSlotRules)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    LogEntryRecorder log;
    MonoScript* script = world.LoadScript("OtherSignatures");
    ASSERT_EQ(script->GetScriptType(), kScriptTypeBehaviour);

    // OnRenderObject is the one method of this class that is refused. The other slots checked as
    // empty below must stay empty without a report.
    const std::vector<std::string> expected = {"Script error: OnRenderObject() can not take parameters."};
    EXPECT_EQ(log.Messages(), expected);
    const ScriptMethodCache& cache = script->GetMethodCache();
    // A static Update is not a callback at all.
    EXPECT_EQ(cache[kSlotUpdate], nullptr);
    // The static method is missing from the method map as well, so it was left out before the slot
    // rules were applied.
    EXPECT_EQ(script->FindMethod("Update"), nullptr);
    // Returning a class that merely implements IEnumerator is a plain method.
    EXPECT_EQ(MethodName(cache[kSlotLateUpdate]), "LateUpdate");
    EXPECT_EQ(cache[kSlotRenderObject], nullptr);
    EXPECT_EQ(MethodName(cache[kSlotRenderImage]), "OnRenderImage");
    EXPECT_EQ(MethodName(cache[kSlotSerializeNetworkView]), "OnSerializeNetworkView");
    EXPECT_EQ(MethodName(cache[kSlotNetworkInstantiate]), "OnNetworkInstantiate");
    // Main is a coroutine here. The plain slot passes it over in silence and the coroutine slot
    // takes it, as with Start in the previous test.
    EXPECT_EQ(cache[kSlotMain], nullptr);
    EXPECT_EQ(MethodName(cache[kSlotMainCoroutine]), "Main");
}

TEST(MonoScriptCache, MessageParametersAreCheckedAgainstTheMessage)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    LogEntryRecorder log;
    MonoScript* script = world.LoadScript("MessageSignatures");
    ASSERT_EQ(script->GetScriptType(), kScriptTypeBehaviour);

    const std::string footer = "\nThe message will be ignored.";
    // Each row gives a method of the test class and the middle line of its report. For
    // OnCollisionStay the full text is "Script error: OnCollisionStay", then the line about
    // Collision, then the footer.
    const struct
    {
        const char* message;
        const char* refusal; // null: accepted
    } cases[] = {
        {"OnCollisionEnter", nullptr},
        {"OnCollisionExit", nullptr},
        {"OnCollisionStay", "This message parameter has to be of type: Collision"},
        {"OnTriggerEnter", nullptr}, // Component: the collider derives from it
        {"OnTriggerExit", "This message parameter has to be of type: Collider"},
        {"OnTriggerStay", nullptr}, // the argument may be ignored
        {"OnPlayerConnected", nullptr},
        {"OnPlayerDisconnected", nullptr},
        {"OnFailedToConnect", "This message parameter has to be of type: NetworkConnectionError"},
        {"OnApplicationPause", nullptr},
        {"OnJointBreak", nullptr},
        {"OnLevelWasLoaded", "This message parameter has to be of type: int"},
        {"OnApplicationQuit", "The message may not have any parameters."},
        {"OnBecameVisible", "The message must have 0 or 1 parameters."},
        {"OnControllerColliderHit", nullptr},
    };
    std::vector<std::string> expected;
    const ScriptMethodCache& cache = script->GetMethodCache();
    for (const auto& c : cases)
    {
        const int slot = MessageSlot(c.message);
        // Stops at a message name the handler does not know: MessageSlot gives -1 for it, which
        // would index outside the cache.
        ASSERT_GE(slot, kScriptMessageSlotBase) << c.message;
        ASSERT_LT((size_t)slot, cache.size()) << c.message;
        if (c.refusal == nullptr)
        {
            EXPECT_EQ(MethodName(cache[slot]), c.message);
        }
        else
        {
            EXPECT_EQ(cache[slot], nullptr) << c.message;
            expected.push_back(std::string("Script error: ") + c.message + "\n" + c.refusal + footer);
        }
    }
    // Reports come in message-ID order, which is name order.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> messages = log.Messages();
    // The logged messages are compared as they came, without sorting, so this checks their order
    // too.
    EXPECT_EQ(messages, expected);
    for (const LoggedEntry& entry : log.Get())
        EXPECT_EQ(entry.mode, 0x804);
}

TEST(MonoScriptCache, ClassificationAndResolution)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    // The same class can give different types. GameAsset depends on the editor flag, and
    // AllSlotsGood is a behaviour, an unusable class in an editor script, or not found when the
    // identifier points to another assembly.
    const struct
    {
        const char* className;
        const char* identifier;
        bool editor;
        ScriptType type;
    } cases[] = {
        {"AllSlotsGood", kGameIdentifier, false, kScriptTypeBehaviour},
        {"GameAsset", kGameIdentifier, false, kScriptTypeScriptableObject},
        {"GameAsset", kGameIdentifier, true, kScriptTypeEditorScriptableObject},
        {"AllSlotsGood", kGameIdentifier, true, kScriptTypeUnusableClass},
        {"NotAScript", kGameIdentifier, false, kScriptTypeUnusableClass},
        // The engine identifier looks in the engine's namespace.
        {"MonoBehaviour", kEngineAssemblyIdentifier, false, kScriptTypeBehaviour},
        {"AllSlotsGood", kEngineAssemblyIdentifier, false, kScriptTypeClassNotFound},
        {"AllSlotsGood", "Assembly - Not Loaded", false, kScriptTypeClassNotFound},
        {"NoSuchClass", kGameIdentifier, false, kScriptTypeClassNotFound},
    };
    for (const auto& c : cases)
    {
        // A new recorder for each case keeps the reports of earlier rows out of the counts below.
        LogEntryRecorder log;
        MonoScript* script = world.LoadScript(c.className, c.identifier, c.editor);
        const std::string label = std::string(c.className) + " in " + c.identifier + (c.editor ? " (editor)" : "");
        EXPECT_EQ(script->GetScriptType(), c.type) << label;
        // An unusable class exists in the assembly but is of no accepted kind. The script then
        // exposes neither class nor cache, the same as when nothing was found.
        const bool usable = c.type == kScriptTypeBehaviour || c.type == kScriptTypeScriptableObject ||
                            c.type == kScriptTypeEditorScriptableObject;
        EXPECT_EQ(script->GetClass() != nullptr, usable) << label;
        EXPECT_EQ(script->GetMethodCache().empty(), !usable) << label;
        // A class that was not found is reported exactly once, while an unusable one stays silent.
        // The type is what tells the two apart.
        if (c.type == kScriptTypeClassNotFound)
        {
            ASSERT_EQ(log.Get().size(), 1u) << label;
            const LoggedEntry& entry = log.Get()[0];
            EXPECT_EQ(entry.message, std::string("Couldn't load the script \"") + c.className +
                                         "\" because its file name doesn't match the class name.\nPlease make sure "
                                         "the file name of the script is the same as the class defined inside it.");
            EXPECT_EQ(entry.mode, 0x1004);
            EXPECT_EQ(entry.context, script);
            EXPECT_EQ(entry.identifier, world.manager->GetInstanceID());
        }
        else
        {
            EXPECT_TRUE(log.Get().empty()) << label << ": " << log.Messages().front();
        }
    }
}

// Every script the built-in resources register names a class of the engine assembly, of
// the kind the script is used as: none of them may report a missing class at start-up.
TEST(MonoScriptCache, BuiltinScriptsBindToEngineClasses)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    std::vector<Object*> before;
    // Other script objects may already exist, so the ones that registration creates are found by
    // comparing the lists from before and after.
    Object::FindAllDerivedObjectPointers(MonoScript::kClassID, &before);
    // The script asset's side of the built-in list, as the player's wiring fills it.
    InstallSeam<BuiltinScriptServices>().initializeBuiltinScript = &InitBuiltinScript;
    BuiltinResources registry;
    RegisterExtraBuiltinResources(registry);
    std::vector<Object*> after;
    Object::FindAllDerivedObjectPointers(MonoScript::kClassID, &after);

    const std::map<std::string, ScriptType> expected = {{"Terrain", kScriptTypeBehaviour},
                                                        {"GUISkin", kScriptTypeScriptableObject}};
    std::map<std::string, ScriptType> found;
    // Recording starts after registration, so the final check covers the messages logged while the
    // scripts are resolved.
    LogEntryRecorder log;
    for (Object* object : after)
    {
        if (std::find(before.begin(), before.end(), object) != before.end())
            continue;
        MonoScript* script = static_cast<MonoScript*>(object);
        // Registration alone does not bind the scripts here. This call looks up the class through
        // the manager that the world installed.
        script->OnAfterLoad(0);
        EXPECT_NE(script->GetClass(), nullptr) << script->GetScriptClassName();
        // Results are keyed by class name, so the comparison below does not depend on the order in
        // which scripts were registered.
        found[script->GetScriptClassName()] = script->GetScriptType();
        // These scripts were not made through the world and are not in its list, so the test has
        // to delete them itself.
        UnpersistAndDeleteObject(script);
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(log.Get().empty()) << log.Messages().front();
}

TEST(MonoScriptCache, MethodMapsStopAtMonoBehaviourAndLetDerivedMethodsHide)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    LogCapture quiet;

    MonoScript* derived = world.LoadScript("DerivedBehaviour");
    const ScriptMethodMap& map = derived->GetMethodMap();
    ASSERT_TRUE(map.count("Update"));
    // Both classes declare Update. The map has one entry per name, and the most derived method
    // must win, or the base version would be called instead.
    EXPECT_EQ(mono_method_get_class(map.at("Update")), world.GameClass("DerivedBehaviour"));
    // DerivedBehaviour does not declare OnGUI, so the entry must come from its base class, which
    // the walk reaches next.
    EXPECT_EQ(mono_method_get_class(map.at("OnGUI")), world.GameClass("AllSlotsGood"));
    EXPECT_TRUE(map.count("Ping"));
    // Nothing of MonoBehaviour or its bases enters a behaviour's map.
    EXPECT_EQ(map.count("GetInstanceID"), 0u);
    EXPECT_EQ(map.count("ToString"), 0u);
    // The cache slot is filled with the same method that the map holds, so hiding works alike for
    // lookups by name and by slot.
    EXPECT_EQ(derived->GetMethodCache()[kSlotUpdate], map.at("Update"));

    // A scriptable object's walk goes on through ScriptableObject to System.Object.
    MonoScript* asset = world.LoadScript("GameAsset");
    EXPECT_TRUE(asset->GetMethodMap().count("GetInstanceID"));
    EXPECT_TRUE(asset->GetMethodMap().count("ToString"));
    EXPECT_EQ(MethodName(asset->FindMethod("OnEnable")), "OnEnable");
    // Lookup is case-sensitive: a name that differs in case alone finds nothing.
    EXPECT_EQ(asset->FindMethod("onenable"), nullptr);

    // A build without a class after a successful one leaves nothing behind.
    EXPECT_FALSE(derived->BuildMethodCache(nullptr, world.manager));
    EXPECT_EQ(derived->GetScriptType(), kScriptTypeClassNotFound);
    EXPECT_EQ(derived->GetClass(), nullptr);
    EXPECT_EQ(derived->GetMethodCache().size(), 0u);
    EXPECT_EQ(derived->FindMethod("Update"), nullptr);
}

// The hook is a free function that receives nothing but the name, so the list it writes to has to
// live outside the test. It is created on first use.
std::vector<std::string>& RPCNames()
{
    static std::vector<std::string> names;
    return names;
}
void RecordRPCName(const char* name)
{
    RPCNames().push_back(name);
}

TEST(MonoScriptCache, RemoteProcedureNamesGoToTheHook)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    // The list outlives a single test, so it is emptied before anything is recorded.
    RPCNames().clear();
    // The hook must be in place before the scripts load, because names are passed on while a
    // script is resolved.
    InstallSeam<ScriptRPCRegistry>().registerRPCName = &RecordRPCName;
    world.LoadScript("Networked");
    world.LoadScript("AllSlotsGood");
    // Restores the default registry, so that scripts loaded by later tests no longer reach the
    // recorder.
    InstallSeam<ScriptRPCRegistry>() = GetDefaultScriptRPCRegistry();
    // Both names come from Networked, in this order. AllSlotsGood, loaded after it, must add none.
    EXPECT_EQ(RPCNames(), (std::vector<std::string>{"Ping", "Pong"}));
}

TEST(MonoScriptCache, WithoutAScriptManagerTheClassIsNotFound)
{
    // Loading a script in a player without the script runtime: no manager in the slot.
    GameManager* installed = GetManagerByIndexIfPresent(ManagerTable::kMonoManager);
    // The slot is shared by the whole process. It is emptied for this test and gets its former
    // manager back at the end.
    SetManagerByIndex(ManagerTable::kMonoManager, nullptr);
    MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
    script->Init("", "Anything", kGameIdentifier, false);
    LogEntryRecorder log;
    script->OnAfterLoad(1);
    EXPECT_EQ(script->GetScriptType(), kScriptTypeClassNotFound);
    ASSERT_EQ(log.Get().size(), 1u);
    EXPECT_EQ(log.Get()[0].mode, 0x1004);
    // With no manager there is no instance ID to report, so the identifier is 0. The message is
    // still logged once, with the mode used for a class that was not found.
    EXPECT_EQ(log.Get()[0].identifier, 0);
    UnpersistAndDeleteObject(script);
    SetManagerByIndex(ManagerTable::kMonoManager, installed);
}

TEST(MonoScriptShared, ClassIDForScriptingClass)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    // A class derived from an engine class yields the ID of that base: GameAsset gives 114, as
    // ScriptableObject does. A class with no engine base gives -1. Object itself is 0, so a
    // failure has to be tested as negative, not as zero.
    const struct
    {
        MonoClass* klass;
        int classID;
    } cases[] = {
        {world.EngineClass("MonoBehaviour"), 114},
        {world.EngineClass("ScriptableObject"), 114},
        {world.GameClass("GameAsset"), 114},
        {world.GameClass("DerivedBehaviour"), 114},
        {world.EngineClass("BoxCollider"), 65},
        {world.EngineClass("Component"), 2},
        {world.EngineClass("Object"), 0},
        {world.GameClass("NotAScript"), -1},
        {mono_get_object_class(), -1},
    };
    for (const auto& c : cases)
    {
        // A misspelt class name would give null here and is caught before the lookup and the name
        // query use it.
        ASSERT_NE(c.klass, nullptr);
        EXPECT_EQ(GetClassIDForScriptingClass(c.klass), c.classID) << mono_class_get_name(c.klass);
    }
}

// The field must exist and be an int, because Mono copies its bytes straight into the local
// variable.
int ReadIntField(MonoObject* object, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    int value = 0;
    mono_field_get_value(object, field, &value);
    return value;
}

TEST(MonoScriptShared, DefaultConstructorOfTheObjectsOwnClass)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    // The pointer starts as a recognisable non-null value that is never followed. A call that left
    // it untouched would fail the null check below.
    MonoException* exception = reinterpret_cast<MonoException*>(1);

    MonoObject* object = mono_object_new(mono_domain_get(), world.GameClass("WithConstructor"));
    // mono_object_new allocates a zeroed object without running a constructor, so the field reads
    // 0 until the next call sets it to 42.
    EXPECT_EQ(ReadIntField(object, "value"), 0);
    InvokeDefaultConstructor(object, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(ReadIntField(object, "value"), 42);

    MonoObject* throwing = mono_object_new(mono_domain_get(), world.GameClass("ThrowingConstructor"));
    InvokeDefaultConstructor(throwing, &exception);
    // The managed exception is handed back through the pointer instead of passing through native
    // code, and its class shows that it is the one the constructor threw.
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(mono_class_get_name(mono_object_get_class(reinterpret_cast<MonoObject*>(exception))),
                 "InvalidOperationException");

    exception = reinterpret_cast<MonoException*>(1);
    MonoObject* none = mono_object_new(mono_domain_get(), world.GameClass("OnlyParameterConstructor"));
    InvokeDefaultConstructor(none, &exception);
    // A class without a parameterless constructor is not an error: nothing runs, and the exception
    // is cleared as after a successful call.
    EXPECT_EQ(exception, nullptr);
}

// An element wider than the float that is copied out of it. The second member holds values that
// would show up in the result if the stride were ignored.
struct StridedSample
{
    float value;
    int padding;
};

TEST(MonoScriptShared, ManagedArrays)
{
    MONO_MAIN_RUN_ONLY();
    ScriptWorld world;
    ASSERT_TRUE(world.loaded);
    MonoClass* single = mono_get_single_class();
    MonoClass* int32 = mono_get_int32_class();

    MonoArray* grid = CreateManagedArray2D(3, 4, int32);
    ASSERT_NE(grid, nullptr);
    MonoClass* gridClass = mono_object_get_class(reinterpret_cast<MonoObject*>(grid));
    EXPECT_EQ(mono_class_get_rank(gridClass), 2);
    // The length of a multi-dimensional array is the total over all its dimensions: 3 * 4 = 12
    // here and 2 * 3 * 4 = 24 for the cube below.
    EXPECT_EQ(mono_array_length(grid), 12u);
    // The elements lie in one block, so a flat index from 0 to 11 reaches each of them. A new
    // array must start out zeroed.
    for (uintptr_t i = 0; i < 12; i++)
        EXPECT_EQ(mono_array_get(grid, int, i), 0);

    MonoArray* cube = CreateManagedArray3D(2, 3, 4, single);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(mono_class_get_rank(mono_object_get_class(reinterpret_cast<MonoObject*>(cube))), 3);
    EXPECT_EQ(mono_array_length(cube), 24u);

    // A null buffer gives an empty array and not a null one, whatever the count says: 5 is asked
    // for and the length is 0.
    MonoArray* empty = CreateManagedArrayFromBuffer(nullptr, 5, single);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mono_array_length(empty), 0u);

    const float values[4] = {1.5f, -2.0f, 0.25f, 8.0f};
    MonoArray* copied = CreateManagedArrayFromBuffer(values, 4, single);
    ASSERT_EQ(mono_array_length(copied), 4u);
    for (uintptr_t i = 0; i < 4; i++)
        EXPECT_EQ(mono_array_get(copied, float, i), values[i]);

    const StridedSample samples[3] = {{1.0f, 11}, {2.0f, 22}, {3.0f, 33}};
    // With a stride of 8 bytes the floats are read at offsets 0, 8 and 16. Reading them back to
    // back would take the padding value 11 as the second element.
    MonoArray* strided = CreateManagedArrayFromStridedBuffer(samples, 3, single, sizeof(StridedSample));
    ASSERT_EQ(mono_array_length(strided), 3u);
    for (uintptr_t i = 0; i < 3; i++)
        EXPECT_EQ(mono_array_get(strided, float, i), samples[i].value);
    // The strided version treats a null buffer in the same way: a count of 3 still gives length 0.
    EXPECT_EQ(mono_array_length(CreateManagedArrayFromStridedBuffer(nullptr, 3, single, 8)), 0u);
}
} // namespace
