/*
 * Tests how a MessageHandler numbers messages by name, builds per-class delivery tables and
 * dispatches through them. Declarations enter a shared list as they are constructed, are merged by
 * name, and are numbered when a handler initialises its identifiers. Callbacks are then registered
 * per class, and BuildMessageTables turns them into the answers that the queries and dispatches
 * use, so registration has to come before the build. The plain-function callbacks here write to
 * file-level globals, which the fixture resets before each of its tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Tests/Common/LogCapture.h"

// An incomplete type is enough because only pointers to it are used: as a template argument for
// the parameter type name and as a made-up address that is never dereferenced.
class Component;

namespace
{
// Records every delivery so a test can see which callback ran with what.
struct Delivery
{
    const char* callback;
    Object* receiver;
    int messageID;
    // The payload's raw word, so a payload made by FromInt(5) shows up as 5.
    intptr_t data;
};
// Global because the callbacks are plain functions with no context argument through which a test
// could hand them a recorder.
std::vector<Delivery> gDeliveries;
int gCanHandleCalls = 0;
bool gCanHandleAnswer = true;

// A null payload is stored as 0, so a record cannot tell it from a payload holding 0; tests that
// check data use nonzero values.
void Record(const char* which, Object* receiver, int messageID, MessagePayload* payload)
{
    gDeliveries.push_back(Delivery{which, receiver, messageID, payload != nullptr ? payload->data : 0});
}
void BaseCallback(Object* r, int id, MessagePayload* p)
{
    Record("base", r, id, p);
}
void OwnCallback(Object* r, int id, MessagePayload* p)
{
    Record("own", r, id, p);
}
void GeneralCallback(Object* r, int id, MessagePayload* p)
{
    Record("general", r, id, p);
}
// CanHandle is asked before there is anything to deliver, so the handler has to pass a payload
// that is empty but not null: both fields are read here without a check.
bool CanHandleCallback(Object*, int, MessagePayload* payload)
{
    gCanHandleCalls++;
    EXPECT_EQ(payload->typeName, nullptr);
    EXPECT_EQ(payload->data, 0);
    return gCanHandleAnswer;
}

class Messages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals outlive each fixture object, so leftovers from an earlier test would
        // otherwise spoil the delivery and call counts.
        gDeliveries.clear();
        gCanHandleCalls = 0;
        gCanHandleAnswer = true;
        // Numbers the declarations, which ID() depends on. The tables are left unbuilt so that
        // each test can register its callbacks first and build afterwards.
        handler.InitializeMessageIdentifiers();
    }
    // Looks the number up by name in this handler instead of reading the declaration's own field,
    // which another handler's numbering can overwrite. An unknown name gives -1.
    int ID(const MessageIdentifier& m) const { return handler.GetMessageIDForName(m.messageName); }

    MessageHandler handler;
};

// Adding, removing or renaming a message shifts the number of each name sorted after it, so the
// list, the count of 37 and the literal IDs below have to change together.
TEST_F(Messages, NumberedByNameOrder)
{
    // The full set in byte-wise name order: the ID is the position.
    const char* const expected[] = {
        "ForceRecreateCollider", "OnApplicationPause", "OnApplicationQuit", "OnBecameInvisible",
        "OnBecameVisible", "OnCollisionEnter", "OnCollisionExit", "OnCollisionStay", "OnConnectedToServer",
        "OnControllerColliderHit", "OnControllerControllerHit", "OnDidAddComponent", "OnDidModifyMesh",
        "OnDidModifyMeshBounds", "OnDidModifyMeshDelete", "OnDidModifyMeshValidity", "OnDidRemoveComponent",
        "OnDisconnectedFromMasterServer", "OnDisconnectedFromServer", "OnFailedToConnect",
        "OnFailedToConnectToMasterServer", "OnJointBreak", "OnLayersChanged", "OnLevelWasLoaded",
        "OnParticleCollision", "OnPlayerConnected", "OnPlayerDisconnected", "OnPostRender", "OnPreCull",
        "OnPreRender", "OnServerInitialized", "OnTerrainChanged", "OnTransformChanged", "OnTriggerEnter",
        "OnTriggerExit", "OnTriggerStay", "OnWillRenderObject",
    };
    handler.BuildMessageTables();
    // Fatal on a mismatch, because the loop would otherwise report a long run of shifted names
    // instead of the one real difference.
    ASSERT_EQ(handler.GetMessageCount(), 37);
    for (int i = 0; i < 37; i++)
    {
        EXPECT_STREQ(handler.GetMessageName(i), expected[i]) << i;
        EXPECT_EQ(handler.GetMessageIdentifier(i).messageID, i);
    }
    // 37 is one past the last ID and -1 one before the first. Both give null names, so callers may
    // look up an unnumbered message.
    EXPECT_EQ(handler.GetMessageName(37), nullptr);
    EXPECT_EQ(handler.GetMessageIdentifier(-1).messageName, nullptr);

    // The declarations themselves carry their numbers; the notification is left out.
    EXPECT_EQ(kTransformChanged.messageID, 32);
    EXPECT_EQ(kWillRenderObject.messageID, 36);
    EXPECT_EQ(kForceRecreateCollider.messageID, 0);
    EXPECT_EQ(kDestroyedComponent.messageID, -1);
    EXPECT_EQ(handler.GetMessageIDForName("OnDestroyedComponent"), -1);

    // Parameter types travel with the identifiers.
    EXPECT_STREQ(handler.GetMessageParameterType(ID(kTransformChanged)), MessageParameterTypeName<int>());
    EXPECT_STREQ(handler.GetMessageParameterType(ID(kControllerColliderHit)), "MonoObjectPtr");
    // A message without a parameter has a null type name, not an empty string, hence the pointer
    // comparison.
    EXPECT_EQ(handler.GetMessageParameterType(ID(kLayersChanged)), nullptr);
    EXPECT_STREQ(handler.GetMessageIdentifier(ID(kPlayerConnected)).scriptParameterName, "NetworkPlayer");
    EXPECT_EQ(handler.GetMessageIdentifier(ID(kLevelWasLoaded)).options, MessageIdentifier::kSendToScripts);

    // Notifications are numbered apart, among themselves.
    std::vector<MessageIdentifier> notifications = MessageIdentifier::NumberNotifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_STREQ(notifications[0].messageName, "OnDestroyedComponent");
    // The notification was -1 until this call and is now 0, the same number as
    // ForceRecreateCollider. An ID therefore means something only together with the group it was
    // numbered in.
    EXPECT_EQ(kDestroyedComponent.messageID, 0);
}

// Initialises a second handler from the declarations in reverse order plus two local ones, and
// expects numbers that follow from the names alone.
TEST_F(Messages, NumbersDependOnNamesNotDeclarationOrder)
{
    // A duplicate declaration (as senders in several files make) changes nothing.
    MessageIdentifier again("OnCollisionEnter", MessageIdentifier::kSendToScripts,
                            kCollisionEnter.parameterClassName);
    // Sorts before ForceRecreateCollider and so takes 0, pushing every other message up by one:
    // OnTransformChanged moves from 32 to 33.
    MessageIdentifier early("AAAFirst");
    // Copied only after both local declarations exist, since constructing them is what puts them
    // in the list.
    std::vector<MessageIdentifier*> reversed(GetMessageIdentifierList().rbegin(), GetMessageIdentifierList().rend());
    LogCapture capture;
    MessageHandler other;
    other.InitializeMessageIdentifiers(reversed);
    // An empty log shows that the duplicate agrees with the first declaration in options,
    // parameter type and script parameter; a difference in one of them would be reported.
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(other.GetMessageIDForName("AAAFirst"), 0);
    EXPECT_EQ(other.GetMessageIDForName("OnTransformChanged"), 33);
    // Numbers are written back to each declaration of a name, not just to the one that survives
    // the merge. Both should hold 6 here, one more than the usual 5.
    EXPECT_EQ(again.messageID, kCollisionEnter.messageID);
}

// Merges pairs of declarations that share a name and differ in at most one property. The merge has
// to keep the first one's values and report the difference, without failing or adding a second
// entry.
TEST(MessageIdentifierMerge, ConflictsAreReportedAndTheFirstWins)
{
    const char* intType = MessageParameterTypeName<int>();
    const char* floatType = MessageParameterTypeName<float>();
    struct Case
    {
        int options;
        const char* parameter;
        const char* scriptParameter;
        // Compared in full, including the line number inside the text, which is what tells a
        // parameter type conflict (55) from a script parameter conflict (63).
        const char* expected; // the whole log
    } cases[] = {
        {1, intType, "A", ""},
        {1, floatType, "A",
         "There are conflicting definitions of the message: OnTestMerge. The parameter of one message has to be the "
         "same across all definitions of that message. (Filename: Runtime/BaseClasses/MessageIdentifier Line: "
         "55)\n"},
        {1, intType, "B",
         "There are conflicting definitions of the message: OnTestMerge. The parameter of one message has to be the "
         "same across all definitions of that message. (Filename: Runtime/BaseClasses/MessageIdentifier Line: "
         "63)\n"},
        {1, intType, nullptr,
         "There are conflicting definitions of the message: OnTestMerge. The parameter of one message has to be the "
         "same across all definitions of that message. (Filename: Runtime/BaseClasses/MessageIdentifier Line: "
         "63)\n"},
        {0, intType, "A",
         "There are conflicting options of the message: OnTestMerge (Filename: Runtime/BaseClasses/MessageIdentifier "
         "Line: 70)\n"},
    };
    for (const Case& c : cases)
    {
        MessageIdentifier first("OnTestMerge", 1, intType, "A");
        MessageIdentifier second("OnTestMerge", c.options, c.parameter, c.scriptParameter);
        // Order matters: the first element supplies the surviving values, so swapping the two
        // would change the checks below.
        std::vector<MessageIdentifier*> declared = {&first, &second};
        LogCapture capture;
        // The flag picks the group to merge: false takes messages, true takes notifications.
        auto merged = MessageIdentifier::MergeByName(false, declared);
        EXPECT_EQ(capture.Text(), c.expected);
        ASSERT_EQ(merged.size(), 1u);
        // EXPECT_EQ on two C strings compares addresses, so this asks for the very pointer of the
        // first declaration; the script parameter below is compared by content.
        EXPECT_EQ(merged.begin()->second.parameterClassName, intType);
        EXPECT_STREQ(merged.begin()->second.scriptParameterName, "A");
        EXPECT_EQ(merged.begin()->second.options, 1);
    }

    // Every difference is its own report.
    MessageIdentifier a("OnTestMerge", 1, intType, "A");
    // Differs from the first in type, script parameter and options at once. The checks are
    // independent, so one report of each kind is expected instead of stopping at the first.
    MessageIdentifier b("OnTestMerge", 0, floatType, "B");
    std::vector<MessageIdentifier*> declared = {&a, &b};
    LogCapture capture;
    MessageIdentifier::MergeByName(false, declared);
    EXPECT_EQ(capture.Count("Line: 55"), 1u);
    EXPECT_EQ(capture.Count("Line: 63"), 1u);
    EXPECT_EQ(capture.Count("Line: 70"), 1u);
    // A notification and a message of the same name are merged apart.
    MessageIdentifier n("OnTestMerge", MessageIdentifier::kNotification);
    declared = {&a, &n};
    // The three reports above are still captured and would make the final empty-log check fail.
    capture.Clear();
    EXPECT_EQ(MessageIdentifier::MergeByName(true, declared).size(), 1u);
    EXPECT_EQ(MessageIdentifier::MergeByName(false, declared).size(), 1u);
    EXPECT_EQ(capture.Text(), "");
}

TEST(MessageIdentifierList, DeclarationsLeaveTheListWhenDestroyed)
{
    // Statically declared messages are already in the list, so the test compares against this
    // count instead of zero.
    const size_t before = GetMessageIdentifierList().size();
    {
        MessageIdentifier temporary("OnTemporary");
        EXPECT_EQ(GetMessageIdentifierList().size(), before + 1);
        EXPECT_EQ(GetMessageIdentifierList().back(), &temporary);
        // Only original declarations register. Lists such as the one NumberNotifications returns
        // hold identifiers by value, and their elements would otherwise show up as new
        // declarations.
        MessageIdentifier copy(temporary);
        EXPECT_EQ(GetMessageIdentifierList().size(), before + 1);
    }
    // The copy is destroyed before the original and has no entry of its own, so the two
    // destructions together may remove just one entry.
    EXPECT_EQ(GetMessageIdentifierList().size(), before);
}

TEST_F(Messages, NothingIsDeliveredBeforeTheTablesAreBuilt)
{
    handler.AddClassMessageCallback(ClassID_Collider, kLayersChanged, BaseCallback, nullptr);
    EXPECT_FALSE(handler.HasMessageCallback(ClassID_Collider, ID(kLayersChanged)));
    // The receiver is null, so the answer has to come from the tables without touching the object.
    EXPECT_FALSE(handler.CanHandle(nullptr, ClassID_Collider, ID(kLayersChanged)));
    handler.BuildMessageTables();
    EXPECT_EQ(handler.GetClassCount(), Object::GetClassCount());
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_Collider, ID(kLayersChanged)));
    // Outside the table, including the notification's -1.
    EXPECT_FALSE(handler.HasMessageCallback(ClassID_Collider, -1));
    EXPECT_FALSE(handler.HasMessageCallback(ClassID_Collider, 37));
    EXPECT_FALSE(handler.HasMessageCallback(-1, 0));
    // The class count is itself out of range, because valid class IDs run from 0 to count - 1.
    EXPECT_FALSE(handler.HasMessageCallback(handler.GetClassCount(), 0));
    EXPECT_EQ(GetHighestComponentClassID(), 154);
}

// Registers callbacks at three levels of the hierarchy and checks for several classes which one is
// reached, or that none is.
TEST_F(Messages, CallbacksAreInheritedAndTheNearestWins)
{
    // Collider (56) <- BoxCollider (65); Component (2) is above both.
    handler.AddClassMessageCallback(ClassID_Component, kDidAddComponent, BaseCallback,
                                    MessageParameterTypeName<Component*>());
    handler.AddClassMessageCallback(ClassID_Collider, kLayersChanged, BaseCallback, nullptr);
    // Overrides the Component callback for Collider and everything below it. Passing null as the
    // parameter type is accepted although the message has one, so a callback may leave its type
    // undeclared.
    handler.AddClassMessageCallback(ClassID_Collider, kDidAddComponent, OwnCallback, nullptr);
    handler.AddClassMessageCallback(ClassID_BoxCollider, kForceRecreateCollider, OwnCallback, nullptr);
    handler.BuildMessageTables();

    struct Case
    {
        int classID;
        const MessageIdentifier* message;
        // BoxCollider has no callback of its own for kDidAddComponent, so the search goes up to
        // Collider and finds "own" before reaching Component's "base". SphereCollider does not see
        // what its sibling BoxCollider registered, and GameObject is not below Component, so both
        // get null there.
        const char* expected; // null: not delivered
    } cases[] = {
        {ClassID_BoxCollider, &kLayersChanged, "base"},        {ClassID_BoxCollider, &kDidAddComponent, "own"},
        {ClassID_BoxCollider, &kForceRecreateCollider, "own"}, {ClassID_SphereCollider, &kLayersChanged, "base"},
        {ClassID_SphereCollider, &kForceRecreateCollider, nullptr}, {ClassID_Transform, &kDidAddComponent, "base"},
        {ClassID_Transform, &kLayersChanged, nullptr},          {ClassID_GameObject, &kDidAddComponent, nullptr},
    };
    for (const Case& c : cases)
    {
        gDeliveries.clear();
        const int id = ID(*c.message);
        EXPECT_EQ(handler.HasMessageCallback(c.classID, id), c.expected != nullptr)
            << c.classID << " " << c.message->messageName;
        if (!handler.HasMessageCallback(c.classID, id))
            continue;
        // An int payload is sent even for kDidAddComponent, whose parameter is a pointer. Delivery
        // is still expected: types are compared when the tables are built, not on each dispatch.
        MessagePayload payload = MessagePayload::FromInt(5);
        handler.Dispatch(c.classID, nullptr, id, &payload);
        ASSERT_EQ(gDeliveries.size(), 1u);
        EXPECT_STREQ(gDeliveries[0].callback, c.expected);
        EXPECT_EQ(gDeliveries[0].messageID, id);
        EXPECT_EQ(gDeliveries[0].data, 5);
    }
}

// A class with a general callback receives messages marked for scripts even without a specific
// callback, but a specific one, own or inherited, takes precedence.
TEST_F(Messages, ScriptMessagesGoToTheGeneralCallback)
{
    handler.RegisterGeneralCallback(ClassID_MonoBehaviour, GeneralCallback, CanHandleCallback);
    handler.AddClassMessageCallback(ClassID_Behaviour, kApplicationQuit, BaseCallback, nullptr);
    handler.BuildMessageTables();

    // One message for each route: levelLoaded can only reach the general callback, layers is not
    // marked for scripts and reaches nothing, and quit has a callback inherited from Behaviour.
    const int levelLoaded = ID(kLevelWasLoaded), layers = ID(kLayersChanged), quit = ID(kApplicationQuit);
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_MonoBehaviour, levelLoaded));
    EXPECT_FALSE(handler.HasMessageCallback(ClassID_MonoBehaviour, layers)); // option 0
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_MonoBehaviour, quit));
    EXPECT_FALSE(handler.HasMessageCallback(ClassID_Light, levelLoaded)); // a sibling has no general callback

    // The class's own (here inherited) callback beats the general one.
    handler.Dispatch(ClassID_MonoBehaviour, nullptr, quit, nullptr);
    handler.Dispatch(ClassID_MonoBehaviour, nullptr, levelLoaded, nullptr);
    ASSERT_EQ(gDeliveries.size(), 2u);
    EXPECT_STREQ(gDeliveries[0].callback, "base");
    EXPECT_STREQ(gDeliveries[1].callback, "general");

    // CanHandle asks the can-handle callback only for script messages it would take.
    EXPECT_FALSE(handler.CanHandle(nullptr, ClassID_MonoBehaviour, ID(kTransformChanged)));
    EXPECT_TRUE(handler.CanHandle(nullptr, ClassID_MonoBehaviour, quit));
    // Neither query above may reach the callback: kTransformChanged is not delivered to this class
    // at all, and quit is settled by its specific callback.
    EXPECT_EQ(gCanHandleCalls, 0);
    EXPECT_TRUE(handler.CanHandle(nullptr, ClassID_MonoBehaviour, levelLoaded));
    gCanHandleAnswer = false;
    EXPECT_FALSE(handler.CanHandle(nullptr, ClassID_MonoBehaviour, levelLoaded));
    // Both levelLoaded queries asked, so the answer is not cached and may change from one call to
    // the next.
    EXPECT_EQ(gCanHandleCalls, 2);
    EXPECT_FALSE(handler.CanHandle(nullptr, -1, levelLoaded));
}

// Only the pair with the wrong type is dropped. The other Camera callback and the Light callback
// for the same message have to survive the build.
TEST_F(Messages, ParameterTypeMismatchIsReportedAndNotDelivered)
{
    handler.AddClassMessageCallback(ClassID_Camera, kTransformChanged, OwnCallback, MessageParameterTypeName<float>());
    handler.AddClassMessageCallback(ClassID_Camera, kPreCull, OwnCallback, nullptr);
    handler.AddClassMessageCallback(ClassID_Light, kTransformChanged, OwnCallback, MessageParameterTypeName<int>());
    LogCapture capture;
    handler.BuildMessageTables();
    // kTransformChanged carries an int but Camera (20) declared a float. The one report comes from
    // the build, so a wrong registration shows up even if the message is never sent.
    EXPECT_EQ(capture.Text(), "The message: OnTransformChanged in the class with classID: 20 uses a parameter type "
                              "that is different from the messages parameter type. (Filename: "
                              "Runtime/BaseClasses/MessageHandler Line: 148)\n");
    EXPECT_FALSE(handler.HasMessageCallback(ClassID_Camera, ID(kTransformChanged)));
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_Camera, ID(kPreCull)));
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_Light, ID(kTransformChanged)));
}

// HandleMessage finds the class from the receiver and checks the table before dispatching, so
// messages without a callback are dropped silently.
TEST_F(Messages, HandleMessageUsesTheReceiversClassAndBitsCanBeSwitched)
{
    handler.AddClassMessageCallback(ClassID_EditorExtension, kTransformChanged, OwnCallback,
                                    MessageParameterTypeName<int>());
    handler.BuildMessageTables();
    EditorExtension* receiver = new EditorExtension();
    MessagePayload payload = MessagePayload::FromInt(8);
    handler.HandleMessage(receiver, kTransformChanged, &payload);
    handler.HandleMessage(receiver, kLayersChanged, &payload);
    handler.HandleMessage(receiver, kDestroyedComponent, &payload); // a notification: never here
    // Only kTransformChanged has a callback for this class; the other two calls leave no record.
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].receiver, receiver);
    EXPECT_EQ(gDeliveries[0].data, 8);

    // Later subsystems turn delivery to a class off and on again.
    const int id = ID(kTransformChanged);
    handler.SetMessageEnabled(ClassID_EditorExtension, id, false);
    handler.HandleMessage(receiver, kTransformChanged, &payload);
    EXPECT_EQ(gDeliveries.size(), 1u);
    // GameObject inherits the same callback, but its bit was set separately by the build, so
    // clearing the bit of the base class does not reach it.
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_GameObject, id)); // neighbours keep their bits
    handler.SetMessageEnabled(ClassID_EditorExtension, id, true);
    handler.HandleMessage(receiver, kTransformChanged, &payload);
    EXPECT_EQ(gDeliveries.size(), 2u);
    // A bit switched on for a class without any callback dispatches nothing.
    handler.SetMessageEnabled(ClassID_Object, ID(kLayersChanged), true);
    // Dispatch is called directly, without the table check, so it has to cope with a missing
    // callback itself.
    handler.Dispatch(ClassID_Object, receiver, ID(kLayersChanged), &payload);
    handler.SetMessageEnabled(500, id, true); // ignored
    EXPECT_EQ(gDeliveries.size(), 2u);
    UnpersistAndDeleteObject(receiver);
}

TEST(MessagePayload, CarriesEachKindInOneWord)
{
    EXPECT_EQ(MessagePayload::Empty().typeName, nullptr);
    // 2.5 has an exact binary form, so plain equality is enough to show that the bits survive.
    EXPECT_EQ(MessagePayload::FromFloat(2.5f).GetFloat(), 2.5f);
    EXPECT_STREQ(MessagePayload::FromFloat(2.5f).typeName, kJointBreak.parameterClassName);
    // A negative value shows that the sign survives the trip through the wider integer.
    EXPECT_EQ(MessagePayload::FromInt(-3).GetInt(), -3);
    EXPECT_TRUE(MessagePayload::FromBool(true).GetBool());
    EXPECT_STREQ(MessagePayload::FromBool(true).typeName, kApplicationPause.parameterClassName);
    // An invented address that is only stored and compared, so no real component is needed.
    Component* component = reinterpret_cast<Component*>(uintptr_t(0x1000));
    MessagePayload p = MessagePayload::FromPointer(component);
    EXPECT_EQ(p.GetPointer<Component>(), component);
    // The name made from the pointer type has to match the one the message declares, or the build
    // would reject correctly typed callbacks.
    EXPECT_STREQ(p.typeName, kDidAddComponent.parameterClassName);
    // The type names are those of the class registry.
    EXPECT_EQ(Object::LookupClassIDByTypeName(kDidAddComponent.parameterClassName), ClassID_Component);
}
} // namespace
