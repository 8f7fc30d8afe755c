/*
 * Runs script behaviours through a hand-driven frame loop and checks them by the words the scripts
 * write to a journal. The fixture loads the script assembly and picks the managers out of their
 * slots. Make then builds a game object with a bound script, Frame steps the managers in order,
 * and Journal hands back the entries. Reading the journal also empties it, so a test that skips a
 * read finds the older entries in its next comparison. What a test creates goes into two lists
 * that the teardown deletes, and a test that deletes something itself must keep those lists in
 * step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{

// The engine assembly and the behaviour scripts in a fresh domain, with the managers a
// frame needs in their slots, and a frame loop in the player's pass order.
class BehaviourWorld : public ::testing::Test
{
protected:
    // The order matters: the manager must be loaded before the frame managers are installed, and
    // the slots are read only after that. The casts are static, so a slot holding another manager
    // type would not be noticed here.
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/BehaviourScripts.dll", monotest::kBehaviourScriptsIdentifier));
        monotest::InstallFrameManagers();
        m_Time = static_cast<TimeManager*>(GetManagerByIndex(ManagerTable::kTimeManager));
        m_Calls = static_cast<DelayedCallManager*>(GetManagerByIndex(ManagerTable::kDelayedCallManager));
        m_Update = static_cast<BehaviourManager*>(GetManagerByIndex(ManagerTable::kBehaviourManager));
        m_Fixed = static_cast<FixedBehaviourManager*>(GetManagerByIndex(ManagerTable::kFixedBehaviourManager));
        m_Late = static_cast<LateBehaviourManager*>(GetManagerByIndex(ManagerTable::kLateBehaviourManager));
        // Takes and drops whatever is already in the journal, so that the first comparison of a
        // test sees only its own entries.
        Journal();
    }

    // Undoes the set-up in reverse: game objects, then scripts, then managers. A null manager
    // means SetUp stopped before loading one, and then there is nothing to undo.
    void TearDown() override
    {
        if (m_Manager == nullptr)
            return;
        // An ID looked up now cannot dangle, whereas a stored pointer would if a script had
        // destroyed its game object during the test.
        for (SInt32 id : m_GameObjects)
            UnpersistAndDeleteObject(InstanceIDToObject(id));
        // Scripts go after the game objects, so the behaviours end while their script still
        // exists. This list holds raw pointers, so a test that deletes a script itself has to take
        // it out first.
        for (MonoScript* script : m_Scripts)
            UnpersistAndDeleteObject(script);
        // Deleting the objects makes scripts write OnDisable and OnDestroy. Journal reads through
        // m_Manager, so it has to be emptied before the managers are removed.
        Journal();
        monotest::RemoveWorldManagers();
    }

    // Creates and registers a new MonoScript on each call, even for a class name used before, so
    // two behaviours made from "Lifecycle" have two separate scripts. The fixture keeps the
    // pointer for deletion.
    MonoScript* Script(const std::string& className)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->Init(std::string(), className, monotest::kBehaviourScriptsIdentifier, false);
        script->OnAfterLoad(0);
        m_Scripts.push_back(script);
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        return script;
    }

    // A game object with a transform and one script behaviour, added as a script adds a
    // component: bound first, then attached.
    MonoBehaviour* Make(const std::string& className, bool enabled = true, const char* name = "Player")
    {
        // The ID is recorded before the behaviour is created, so the teardown finds the game
        // object even if the binding further down fails.
        GameObject* go = new GameObject();
        go->SetName(name);
        m_GameObjects.push_back(go->GetInstanceID());
        go->AddComponentInternal(new Transform());
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
        behaviour->SetScript(Script(className)->GetInstanceID());
        // A non-fatal check, because the ASSERT macros of gtest need a function returning void. A
        // test that cannot go on without an instance has to assert it itself.
        EXPECT_NE(behaviour->GetInstance(), nullptr) << className;
        // Set before attaching, because attaching runs the first callbacks: an enabled behaviour
        // writes "Awake OnEnable" at that point, a disabled one only "Awake".
        behaviour->SetEnabled(enabled);
        go->AddComponentInternal(behaviour);
        return behaviour;
    }

    // One player frame: start-up calls, a fixed step, Update, LateUpdate, each followed
    // by the delayed calls of its pass.
    void Frame()
    {
        // Time advances before any pass, so everything in one frame sees the same new time.
        m_Time->Update();
        m_Calls->Update(DelayedCallManager::kRunStartupFrame);
        m_Fixed->Update();
        // A call queued with no delay runs here, ahead of Update. That is why the Invoke test
        // reads "Ping" before "frame 2 self".
        m_Calls->Update(DelayedCallManager::kRunFixedFrameRate);
        m_Update->Update();
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
        m_Late->Update();
        // The dynamic-rate calls run twice per frame, after Update and again after LateUpdate, so
        // a call queued during LateUpdate need not wait for the next frame's Update.
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    // The entries the scripts wrote since the last call.
    std::string Journal() { return monotest::TakeJournal(m_Manager->GetAssemblyImage(2)); }

    // Stays null until SetUp has loaded the script manager; TearDown uses that to tell whether
    // there is a world to take down.
    MonoManager* m_Manager = nullptr;
    // This pointer and the four after it are borrowed from the manager slots and are not deleted
    // by the fixture.
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    BehaviourManager* m_Update = nullptr;
    FixedBehaviourManager* m_Fixed = nullptr;
    LateBehaviourManager* m_Late = nullptr;
    std::vector<SInt32> m_GameObjects;
    std::vector<MonoScript*> m_Scripts;
};

// Awake and OnEnable run inside Make, as the behaviour is attached, while Start waits for the
// first frame. The second frame shows that Start is not repeated.
TEST_F(BehaviourWorld, EnabledBehaviourRunsAwakeOnEnableStartThenUpdates)
{
    MonoBehaviour* behaviour = Make("Lifecycle");
    EXPECT_EQ(Journal(), "Awake OnEnable");
    EXPECT_TRUE(behaviour->DidAwake());
    Frame();
    EXPECT_EQ(Journal(), "Start Update LateUpdate");
    Frame();
    EXPECT_EQ(Journal(), "Update LateUpdate");
    // The instance is the behaviour's one wrapper.
    MonoObject* instance = behaviour->GetInstance();
    EXPECT_EQ(ObjectToManaged(behaviour), instance);
    EXPECT_EQ(ManagedToObject(instance), behaviour);
}

// A script that dies first takes its managed instance away from every behaviour using it:
// none keeps pointers into the script's class or caches.
TEST_F(BehaviourWorld, DestroyingAScriptReleasesTheBehavioursThatUseIt)
{
    MonoBehaviour* behaviour = Make("Lifecycle");
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    // Make has just added this script, so it is the last entry. It leaves both the fixture's list
    // and the manager's set before it is deleted; otherwise the teardown would delete it a second
    // time.
    MonoScript* script = m_Scripts.back();
    m_Scripts.pop_back();
    m_Manager->GetScripts().erase(MonoScriptRef{script->GetInstanceID()});
    UnpersistAndDeleteObject(script);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(ObjectToManaged(behaviour), nullptr);
}

// Only Awake ignores the enabled flag. Enabling sends OnEnable at once, but Start still waits for
// the next frame, and disabling afterwards stops the updates without resetting what has already
// run. The journal must therefore show no second Awake or Start after the last enabling.
TEST_F(BehaviourWorld, DisabledBehaviourGetsOnlyAwakeUntilEnabled)
{
    MonoBehaviour* behaviour = Make("Lifecycle", false);
    EXPECT_EQ(Journal(), "Awake");
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "");
    behaviour->SetEnabled(true);
    EXPECT_EQ(Journal(), "OnEnable");
    Frame();
    EXPECT_EQ(Journal(), "Start Update LateUpdate");
    behaviour->SetEnabled(false);
    EXPECT_EQ(Journal(), "OnDisable");
    Frame();
    EXPECT_EQ(Journal(), "");
    behaviour->SetEnabled(true);
    Frame();
    EXPECT_EQ(Journal(), "OnEnable Update LateUpdate") << "Awake and Start run once";
}

// Disabling and enabling again before any frame must neither lose the queued Start nor queue an
// extra one that takes effect. Two frames are run so that a Start repeated in the second would
// also show up.
TEST_F(BehaviourWorld, ToggledBeforeTheQueuedStartRunsStartsOnce)
{
    MonoBehaviour* behaviour = Make("Lifecycle");
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    EXPECT_EQ(Journal(), "Awake OnEnable OnDisable OnEnable");
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "Start Update LateUpdate Update LateUpdate");
}

// OnPreRender and OnPostRender call the script's PreRender and PostRender (not its
// OnPreRender and OnPostRender message methods), Start first when it has not run; nothing on
// an inactive game object.
TEST_F(BehaviourWorld, PreRenderAndPostRenderCallTheScriptsMethodsAfterStart)
{
    // The RenderHooks script writes nothing while it is attached, so each entry below comes from a
    // call made by the test or from a frame.
    MonoBehaviour* behaviour = Make("RenderHooks");
    EXPECT_EQ(Journal(), "");
    // No frame has run yet, so the hook itself has to run the outstanding Start before PreRender.
    // The next two calls then show the hooks without a Start.
    behaviour->OnPreRender();
    EXPECT_EQ(Journal(), "Start PreRender");
    behaviour->OnPostRender();
    behaviour->OnPreRender();
    EXPECT_EQ(Journal(), "PostRender PreRender");
    Frame();
    EXPECT_EQ(Journal(), "") << "the queued start does not run Start again";

    // First-called as the post-render hook, a fresh behaviour starts there.
    MonoBehaviour* second = Make("RenderHooks", true, "Second");
    second->OnPostRender();
    EXPECT_EQ(Journal(), "Start PostRender");

    // The hooks are called directly on the behaviour, so the silence has to come from the
    // behaviour's own check of its game object, not from a pass that skips it.
    behaviour->GetGameObject()->Deactivate();
    behaviour->OnPreRender();
    behaviour->OnPostRender();
    EXPECT_EQ(Journal(), "");
}

// Built by hand rather than with Make, because the game object must already be inactive when the
// behaviour is attached.
TEST_F(BehaviourWorld, InactiveGameObjectDefersAwakeUntilActivated)
{
    GameObject* go = new GameObject();
    m_GameObjects.push_back(go->GetInstanceID());
    go->Deactivate();
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    behaviour->SetScript(Script("Lifecycle")->GetInstanceID());
    go->AddComponentInternal(behaviour);
    // A whole frame passes without a single entry: neither attaching nor the passes wake a
    // behaviour on an inactive object.
    Frame();
    EXPECT_EQ(Journal(), "");
    go->Activate();
    EXPECT_EQ(Journal(), "Awake OnEnable");
    // No frame ran between activating and deactivating, so Start is still outstanding and the
    // journal holds OnDisable alone.
    go->Deactivate();
    EXPECT_EQ(Journal(), "OnDisable");
}

TEST_F(BehaviourWorld, BehaviourDestroyedInItsOwnUpdateGetsOnDisableAndOnDestroyOnce)
{
    MonoBehaviour* behaviour = Make("SelfDestroying");
    // Taken now because the pointer is dead after the frame; the ID can still be looked up and
    // must then give null.
    const SInt32 id = behaviour->GetInstanceID();
    Frame();
    EXPECT_EQ(Journal(), "Update OnDisable OnDestroy");
    EXPECT_EQ(InstanceIDToObject(id), nullptr);
    // Two further frames would reveal a second OnDestroy or an Update on a behaviour still held in
    // some list.
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "");
}

// Runs the script once with wholeObject false and once with it true, and expects the same entries
// both times.
TEST_F(BehaviourWorld, ImmediateDestructionInsideUpdateEndsTheBehaviourAtOnce)
{
    for (bool wholeObject : {false, true})
    {
        MonoBehaviour* behaviour = Make("ImmediateEnd");
        MonoClassField* field = mono_class_get_field_from_name(behaviour->GetClass(), "wholeObject");
        ASSERT_NE(field, nullptr);
        // A managed bool field takes one byte, and for a value type mono_field_set_value wants the
        // address of the value, hence a UInt8 rather than an int.
        UInt8 flag = wholeObject ? 1 : 0;
        mono_field_set_value(behaviour->GetInstance(), field, &flag);
        Frame();
        // OnDisable and OnDestroy come before "after", so the destruction took place inside the
        // script's call. The rest of its Update still ran to the end on the managed side.
        EXPECT_EQ(Journal(), "Update OnDisable OnDestroy after True") << wholeObject;
        Frame();
        EXPECT_EQ(Journal(), "") << wholeObject;
    }
}

// Deletes the game object from outside any pass. The scripts hear OnDisable before OnDestroy, and
// a later frame must not reach them.
TEST_F(BehaviourWorld, DestroyingTheGameObjectDisablesAndDestroysItsScripts)
{
    MonoBehaviour* behaviour = Make("Lifecycle");
    Frame();
    Journal();
    UnpersistAndDeleteObject(behaviour->GetGameObject());
    // The only recorded game object has just been deleted, so nothing is left for the teardown to
    // look up.
    m_GameObjects.clear();
    EXPECT_EQ(Journal(), "OnDisable OnDestroy");
    Frame();
    EXPECT_EQ(Journal(), "");
}

TEST_F(BehaviourWorld, InternalCallOnADestroyedObjectRaisesNullReferenceAndTheEngineGoesOn)
{
    MonoBehaviour* toucher = Make("TouchesOther");
    MonoBehaviour* target = Make("Lifecycle", true, "Target");
    Journal();
    // Point the script's field at the target's game object.
    MonoClassField* field = mono_class_get_field_from_name(toucher->GetClass(), "other");
    ASSERT_NE(field, nullptr);
    MonoObject* wrapper = ObjectToManaged(target->GetGameObject());
    // For a reference field the object itself is passed, not the address of a variable holding it,
    // unlike the bool written in the ImmediateEnd test.
    mono_field_set_value(toucher->GetInstance(), field, wrapper);
    // The passes are run directly, without the start-up calls of Frame, and the journal still
    // begins with Start: Update runs an outstanding Start by itself.
    m_Update->Update();
    m_Late->Update();
    // "Target after" comes from the touching script, which reads the other object's name; the
    // remaining words are those of the Lifecycle script.
    EXPECT_EQ(Journal(), "Start Update Target after LateUpdate");

    UnpersistAndDeleteObject(target->GetGameObject());
    // The target was made last, so its game object's ID is the one at the back of the list.
    m_GameObjects.pop_back();
    Journal();
    Frame();
    // "after" follows the exception's name, so the script caught the exception and carried on. The
    // target's own entries are gone with it.
    EXPECT_EQ(Journal(), "NullReferenceException after");
    Frame();
    EXPECT_EQ(Journal(), "NullReferenceException after") << "the wrapper stays dead";
}

// The throwing behaviour shares its passes with a healthy one, whose Start, Update and LateUpdate
// must all still arrive.
TEST_F(BehaviourWorld, ScriptExceptionIsLoggedAgainstTheBehaviourAndPassesGoOn)
{
    Make("ThrowsInUpdate");
    Make("Lifecycle");
    Journal();
    LogCapture capture;
    Frame();
    // Kept in a variable because reading empties the journal and three checks need it. They search
    // for parts, so the test does not depend on which of the two behaviours runs first.
    const std::string journal = Journal();
    EXPECT_NE(journal.find("throw"), std::string::npos);
    EXPECT_NE(journal.find("Start Update"), std::string::npos) << journal;
    EXPECT_NE(journal.find("LateUpdate"), std::string::npos) << journal;
    EXPECT_TRUE(capture.Contains("from the script"));
    // The trace names the script's method and nothing of the engine's walk that called it.
    EXPECT_TRUE(capture.Contains("ThrowsInUpdate:Update()")) << capture.Text();
    EXPECT_FALSE(capture.Contains("BehaviourPass")) << capture.Text();
    EXPECT_FALSE(capture.Contains("Action:")) << capture.Text();
}

// Start and Update have both run after a single frame, so the position checked is the starting
// place plus one Update's movement, and the journal holds one Update entry.
TEST_F(BehaviourWorld, SimpleGameCallsReachTheEngine)
{
    MonoBehaviour* mover = Make("Mover", true, "Ship");
    LogCapture capture;
    Frame();
    EXPECT_TRUE(capture.Contains("started Ship"));
    Transform* transform = mover->GetGameObject()->QueryComponent<Transform>();
    EXPECT_FLOAT_EQ(transform->GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(transform->GetPosition().z, 4.0f) << "Start placed it, Update moved it one forward";
    EXPECT_EQ(Journal(), "frame 1 self");
}

TEST_F(BehaviourWorld, InvokeRunsTheNamedMethodAfterTheDelayAndCanBeCancelled)
{
    MonoBehaviour* mover = Make("Mover");
    // Gets Start and the first Update out of the way, so the later frames count from 2 and the
    // journal holds only Update and Ping.
    Frame();
    Journal();
    mover->InvokeDelayed("Ping", 0.0f, 0.0f);
    EXPECT_TRUE(mover->IsInvoking("Ping"));
    EXPECT_FALSE(mover->IsInvoking("Pong"));
    Frame();
    EXPECT_EQ(Journal(), "Ping frame 2 self") << "due at once: runs after the fixed step";
    // The call ran once and is gone, so these arguments do not make it repeat.
    EXPECT_FALSE(mover->IsInvokingAny());
    mover->InvokeDelayed("Ping", 0.0f, 0.0f);
    // Cancelled before any frame could run it, so the third frame shows the Update entry alone.
    mover->CancelInvoke("Ping");
    EXPECT_FALSE(mover->IsInvoking("Ping"));
    Frame();
    EXPECT_EQ(Journal(), "frame 3 self");
}

// Make cannot be used here, since it expects an instance and this class name does not resolve.
TEST_F(BehaviourWorld, BehaviourWithoutAResolvedClassIsInert)
{
    GameObject* go = new GameObject();
    m_GameObjects.push_back(go->GetInstanceID());
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    LogCapture quiet;
    behaviour->SetScript(Script("NoSuchClass")->GetInstanceID());
    go->AddComponentInternal(behaviour);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_FALSE(behaviour->DidAwake());
    EXPECT_EQ(behaviour->GetSupportedMessages(), 0);
    // No Start was queued for the behaviour, because without an instance there is nothing to call
    // it on.
    EXPECT_EQ(m_Update->GetPendingCount(), 0u);
    // The rest has no expectations: the frame and both render hooks only have to get through
    // without a managed instance.
    Frame();
    behaviour->OnPreRender();
    behaviour->OnPostRender();
}
TEST_F(BehaviourWorld, EngineReferenceFieldsTravelWithTheBehaviourAndAreRemapped)
{
    MonoBehaviour* source = Make("TouchesOther", true, "Source");
    // The next two behaviours serve only to supply two distinct game objects for the reference to
    // point at.
    GameObject* first = Make("Lifecycle", true, "First")->GetGameObject();
    GameObject* second = Make("Lifecycle", true, "Second")->GetGameObject();
    MonoClassField* field = mono_class_get_field_from_name(source->GetClass(), "other");
    ASSERT_NE(field, nullptr);
    mono_field_set_value(source->GetInstance(), field, ObjectToManaged(first));
    // Reads the managed field and maps the wrapper back to its engine object, so results compare
    // as engine pointers. The same field handle serves the copy too, because both use the same
    // script and so the same class.
    auto fieldTarget = [field](MonoBehaviour* behaviour) {
        MonoObject* value = nullptr;
        mono_field_get_value(behaviour->GetInstance(), field, &value);
        return ManagedToObject(value);
    };

    // The stored form carries the reference; a copy bound by reading it points at the same
    // game object.
    std::vector<UInt8> bytes;
    SaveObjectToBytes(*source, bytes, 0);
    MonoBehaviour* copy = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    LoadObjectFromBytes(*copy, bytes, 0);
    EXPECT_EQ(copy->GetScriptInstanceID(), source->GetScriptInstanceID());
    ASSERT_NE(copy->GetInstance(), nullptr);
    EXPECT_EQ(fieldTarget(copy), first);
    // The copy was never attached to a game object, so no list of the fixture covers it and it has
    // to be deleted here.
    UnpersistAndDeleteObject(copy);

    // Maps only the first object's ID to the second's. The field pointed at first, so after the
    // remap it must give second, in the live managed instance and not just in stored data.
    InstanceIDRemap remap;
    remap[first->GetInstanceID()] = second->GetInstanceID();
    RemapObjectReferences(*source, remap, 0);
    EXPECT_EQ(fieldTarget(source), second);
}
TEST_F(BehaviourWorld, EngineMessagesReachScriptMethodsThroughTheGeneralHandler)
{
    MonoBehaviour* listener = Make("Listener");
    MonoBehaviour* other = Make("Lifecycle");
    Journal();
    MessageHandler& handler = GetMessageHandler();
    const int levelLoaded = handler.GetMessageIDForName("OnLevelWasLoaded");
    const int quit = handler.GetMessageIDForName("OnApplicationQuit");
    const int pause = handler.GetMessageIDForName("OnApplicationPause");
    ASSERT_GE(levelLoaded, 0);
    ASSERT_GE(quit, 0);
    ASSERT_GE(pause, 0);
    // This question is about the class as a whole, while CanHandle looks at one object: both are
    // MonoBehaviours, but only the listener's script has the method.
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_MonoBehaviour, levelLoaded));
    EXPECT_TRUE(handler.CanHandle(listener, ClassID_MonoBehaviour, levelLoaded));
    EXPECT_FALSE(handler.CanHandle(other, ClassID_MonoBehaviour, levelLoaded)) << "its script has no such method";

    listener->GetGameObject()->SendMessageToComponents(handler.GetMessageIdentifier(levelLoaded),
                                                       MessagePayload::FromInt(3));
    // Sent to the behaviour without the method as well; it must leave no trace, so the journal
    // shows "level 3" once.
    other->GetGameObject()->SendMessageToComponents(handler.GetMessageIdentifier(levelLoaded),
                                                    MessagePayload::FromInt(3));
    listener->GetGameObject()->SendMessageToComponents(handler.GetMessageIdentifier(quit), MessagePayload::Empty());
    listener->SetEnabled(false);
    // A disabled behaviour still hears engine messages.
    listener->GetGameObject()->SendMessageToComponents(handler.GetMessageIdentifier(pause), MessagePayload::FromInt(1));
    // The int payload 3 arrives as a number, while the 1 sent with the pause message reaches the
    // script as the bool True.
    EXPECT_EQ(Journal(), "level 3 quit pause True");
}
// Tells only whether the path resolves: the result is 0 or 1, however many objects share the name.
int CountFoundByPath(const char* name)
{
    return FindTransformByGlobalPath(name) != nullptr ? 1 : 0;
}

TEST_F(BehaviourWorld, ScriptsSeeFailuresAsExceptionsOrNullsAndGoOn)
{
    // Starts from the built-in tags, so a tag left by an earlier test cannot change the outcome of
    // the undefined-tag call.
    TagManager::ResetToBuiltins();
    // Registers the Listener script with the manager without a behaviour that uses it, so that its
    // class is available to the script under test.
    Script("Listener");
    LogCapture capture;
    MonoBehaviour* user = Make("ApiUser", true, "Finder");
    Frame();
    EXPECT_EQ(Journal(), "added null no rigidbody Transform child out of bounds Tag: NoSuchTag is not defined! "
                         "untagged found Made True");
    EXPECT_TRUE(capture.Contains("Can't add component because class 'NoSuchThing' doesn't exist!"));
    // Make attached two components, the Transform and ApiUser, so the third was added by the
    // script. The request for the unknown class added nothing.
    EXPECT_EQ(user->GetGameObject()->GetComponentCount(), 3);
    Frame();
    EXPECT_EQ(CountFoundByPath("Made"), 0) << "the script destroyed what it made";
}
TEST_F(BehaviourWorld, MessagesWalkTheHierarchyAndQueriesSkipInactiveObjects)
{
    MonoBehaviour* parentHearer = Make("Hearer", true, "Parent");
    MonoBehaviour* childHearer = Make("Hearer", true, "Child");
    GameObject* parent = parentHearer->GetGameObject();
    GameObject* child = childHearer->GetGameObject();
    child->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
    // Created by hand because it joins the existing parent object, and its field has to be filled
    // before attaching. The managed instance already exists once the script is set.
    MonoBehaviour* caller = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    caller->SetScript(Script("Caller")->GetInstanceID());
    MonoClassField* field = mono_class_get_field_from_name(caller->GetClass(), "child");
    ASSERT_NE(field, nullptr);
    mono_field_set_value(caller->GetInstance(), field, ObjectToManaged(child));
    parent->AddComponentInternal(caller);
    Journal();
    LogCapture capture;
    Frame();
    // The broadcast goes from parent to child and the upwards message from child to parent. The
    // parent holds a Transform, a Hearer and the Caller, hence 3 components. Both hearers are
    // counted at first, then one, and the last broadcast reaches only the parent, as inactive
    // objects are skipped.
    EXPECT_EQ(Journal(), "Parent hears down Child hears down broadcast True "
                         "Child hears up Parent hears up upwards True "
                         "components 3 hearers 2 hearers 1 Parent hears again broadcast True none True");
    // Asking for a type that is not an engine object is logged, and the script gets an empty
    // answer instead of an exception.
    EXPECT_TRUE(capture.Contains("FindAllObjectsOfType: The type has to be derived from Object. Type is String."));
}
} // namespace
