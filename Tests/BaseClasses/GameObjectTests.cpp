/*
 * Drives game objects and their components through activation, adding, removal, destruction,
 * messages, loading and serialization. The components are Probe objects that write the calls they
 * receive to one shared log; a test empties it with TakeLog, performs a step, and compares the
 * next TakeLog with the exact expected order. The fixture builds the message tables first and
 * finally deletes the kept objects that are still alive. The loading and serialization tests run
 * TransferFields over byte buffers, type trees or an ID remapper instead of real data files.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/TransferTestHelpers.h"

using namespace gotest;
using Strings = std::vector<std::string>;

namespace
{
class GameObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildProbeMessageTables();
        TakeLog();
    }
    // A test may already have deleted a kept object, so the stored pointer can dangle. The
    // registry is asked first whether the ID still belongs to that same pointer, and only then is
    // the object touched. The order of the conditions matters for this reason.
    void TearDown() override
    {
        // Game objects first: they take their components with them.
        for (bool gameObjects : {true, false})
            for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it)
                if (InstanceIDToObject(it->first) == it->second &&
                    it->second->IsDerivedFrom(ClassID_GameObject) == gameObjects)
                    UnpersistAndDeleteObject(it->second);
        // The deletions above write entries of their own, which must not reach the next test.
        TakeLog();
    }
    template <class T> T* Keep(T* object)
    {
        // The ID is stored next to the pointer because it could not be read from the object once
        // that has been deleted.
        m_Owned.push_back({object->GetInstanceID(), object});
        return object;
    }
    GameObject* NewGameObject(const char* name = "")
    {
        GameObject* go = Keep(new GameObject());
        go->SetName(name);
        return go;
    }
    Probe* NewProbe(int classID, const char* label, int interest = 0)
    {
        return Keep(new Probe(classID, label, interest));
    }

    std::vector<std::pair<SInt32, Object*>> m_Owned;
};

bool IsFirstIn(int list, GameObject* go)
{
    // The list node sits inside the game object, so comparing node addresses identifies the owner.
    // An empty list has no first member to compare, hence the check before it.
    IntrusiveList& l = GetActiveGameObjectLists()[list];
    return !l.IsEmpty() && l.First() == &go->GetActiveListNode();
}
bool IsIn(int list, GameObject* go)
{
    IntrusiveList& l = GetActiveGameObjectLists()[list];
    for (IntrusiveListNode* n = l.First(); n != l.End(); n = n->GetNext())
        if (n->GetOwner<GameObject>() == go)
            return true;
    return false;
}

// Reads a component list into a game object as a data file would hand it over: the
// positional form of the whole game object, references as raw instance IDs.
void LoadComponentList(GameObject* go, GameObject::Container entries, const std::string& name)
{
    // The positional form carries no field names, so the five writes below must keep the order and
    // types that GameObject::TransferFields reads: components, active byte, layer, tag, name. A
    // change there has to be repeated here.
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    // The object is loaded as active, with layer 0 and tag 0. Tests that destroy it afterwards
    // therefore see its components being deactivated.
    UInt8 active = 1;
    UInt32 layer = 0;
    UInt16 tag = 0;
    std::string copy = name;
    writer.Transfer(entries, "m_Component");
    writer.Transfer(active, "m_IsActive");
    writer.Transfer(layer, "m_Layer");
    writer.Transfer(tag, "m_Tag");
    writer.Transfer(copy, "m_Name");
    writeCursor.End();
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    // Reading only fills in the fields. The components' own references back to the game object are
    // not set, so callers set those themselves.
    go->TransferFields(reader);
}

TEST_F(GameObjects, ActiveListsFollowTagAndActivation)
{
    GameObject* go = NewGameObject();
    EXPECT_TRUE(go->IsActive());
    EXPECT_EQ(go->GetTag(), 0);
    EXPECT_EQ(go->GetLayer(), 0u);
    EXPECT_EQ(go->GetName(), "");
    EXPECT_TRUE(IsFirstIn(kUntaggedActiveList, go));

    // New game objects join at the front, so the newer one pushes the older one back.
    GameObject* newer = NewGameObject();
    EXPECT_TRUE(IsFirstIn(kUntaggedActiveList, newer));

    // Changing the tag of an active game object moves it at once: any tag other than 0 belongs in
    // the tagged list, and it may not stay in both.
    go->SetTag(5);
    EXPECT_TRUE(IsFirstIn(kTaggedActiveList, go));
    EXPECT_FALSE(IsIn(kUntaggedActiveList, go));

    go->Deactivate();
    EXPECT_FALSE(IsIn(kTaggedActiveList, go));
    EXPECT_FALSE(IsIn(kUntaggedActiveList, go));
    go->SetTag(0); // an inactive game object joins no list
    EXPECT_FALSE(IsIn(kUntaggedActiveList, go));

    go->Activate();
    EXPECT_TRUE(IsFirstIn(kUntaggedActiveList, go));
    // MarkInactive has to take the object off its list too, not just clear the active state.
    go->MarkInactive();
    EXPECT_FALSE(go->IsActive());
    EXPECT_FALSE(IsIn(kUntaggedActiveList, go));
}

TEST_F(GameObjects, AddingAndActivatingCallComponentsInOrder)
{
    GameObject* go = NewGameObject();
    // Set before the component is added, because adding copies the game object's hide flags to the
    // component. That is why A is expected to have 4.
    go->SetHideFlags(4);
    Probe* a = NewProbe(kListening, "A");
    // The reference to the game object is set first so that Activate can already use it. The
    // message comes last, and the new component hears of its own addition.
    go->AddComponentInternal(a);
    EXPECT_EQ(TakeLog(), (Strings{"A:SetGameObject", "A:Activate", "A:OnDidAddComponent(A)"}));
    EXPECT_EQ(a->GetHideFlags(), 4);
    EXPECT_EQ(a->GetGameObject(), go);

    Probe* deaf = NewProbe(kDeaf, "D");
    go->AddComponentInternal(deaf);
    // Every listening component hears of the addition; the deaf one is never called.
    EXPECT_EQ(TakeLog(), (Strings{"D:SetGameObject", "D:Activate", "A:OnDidAddComponent(D)"}));

    // The mode is passed on to each component. The entries lack the "go-active" suffix, so the
    // game object already counts as inactive when its components are called. They stay attached:
    // SetGameObject gets the game object, not null.
    go->Deactivate(1);
    EXPECT_EQ(TakeLog(), (Strings{"A:Deactivate(1)", "A:SetGameObject", "D:Deactivate(1)", "D:SetGameObject"}));

    // Inactive: the new component is brought up to date, not activated.
    Probe* b = NewProbe(kListeningOther, "B");
    go->AddComponentInternal(b);
    EXPECT_EQ(TakeLog(),
              (Strings{"B:SetGameObject", "B:OnAfterLoad(0)", "A:OnDidAddComponent(B)", "B:OnDidAddComponent(B)"}));

    // Components are brought up one at a time in list order, each with SetGameObject before its
    // own Activate.
    go->Activate();
    EXPECT_EQ(TakeLog(), (Strings{"A:SetGameObject", "A:Activate", "D:SetGameObject", "D:Activate",
                                  "B:SetGameObject", "B:Activate"}));
    go->Activate(); // already active: nothing
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(go->GetComponentClassIDAtIndex(2), kListeningOther);
}

TEST_F(GameObjects, RemovingComponents)
{
    GameObject* go = NewGameObject();
    Probe* a = NewProbe(kListening, "A");
    Probe* b = NewProbe(kListeningOther, "B");
    go->AddComponentInternal(a);
    go->AddComponentInternal(b);
    TakeLog();

    // Here the suffix "go-active" is expected, unlike when the whole game object is deactivated:
    // only the component goes down, and it can still reach its active owner. The reference is
    // cleared last.
    go->RemoveComponent(a);
    // Everyone, the leaving component included, hears of it before it leaves.
    EXPECT_EQ(TakeLog(), (Strings{"A:OnDidRemoveComponent(A)", "B:OnDidRemoveComponent(A)", "A:Deactivate(0) go-active",
                                  "A:SetGameObject(null)"}));
    EXPECT_EQ(go->GetComponentCount(), 1);
    // B moves up from index 1 to 0, so indices held across a removal are no longer valid.
    EXPECT_EQ(go->GetComponentIndex(b), 0);
    EXPECT_EQ(a->GetGameObject(), nullptr);
    EXPECT_NE(InstanceIDToObject(a->GetInstanceID()), nullptr); // not destroyed

    // A component that is not there: only the message.
    go->RemoveComponent(a);
    EXPECT_EQ(TakeLog(), (Strings{"B:OnDidRemoveComponent(A)"}));
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(GameObjects, DestructionGoesLastToFirstWithTheGameObjectInactive)
{
    // Created without Keep, because deleting the game object also deletes its components.
    GameObject* go = new GameObject();
    Probe* a = new Probe(kListening, "A");
    Probe* b = new Probe(kDeaf, "B");
    Probe* c = new Probe(kListeningOther, "C");
    for (Probe* p : {a, b, c})
        go->AddComponentInternal(p);
    TakeLog();
    // The IDs are read now because the pointers are dead after the deletion.
    const SInt32 ids[] = {go->GetInstanceID(), a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID()};

    UnpersistAndDeleteObject(go);
    // Each component is deactivated, detached and destroyed before the one in front of it is
    // touched. No OnDidRemoveComponent is sent, although A and C listen for it.
    EXPECT_EQ(TakeLog(), (Strings{"C:Deactivate(0)", "C:SetGameObject(null)", "C:destroyed", "B:Deactivate(0)",
                                  "B:SetGameObject(null)", "B:destroyed", "A:Deactivate(0)", "A:SetGameObject(null)",
                                  "A:destroyed"}));
    for (SInt32 id : ids)
        EXPECT_EQ(InstanceIDToObject(id), nullptr);

    // An inactive game object's components are not deactivated again.
    GameObject* inactive = new GameObject();
    Probe* d = new Probe(kListening, "D");
    inactive->AddComponentInternal(d);
    inactive->Deactivate();
    TakeLog();
    UnpersistAndDeleteObject(inactive);
    EXPECT_EQ(TakeLog(), (Strings{"D:SetGameObject(null)", "D:destroyed"}));
}

TEST_F(GameObjects, PersistentGameObjectLeavesItsComponents)
{
    GameObject* go = new GameObject();
    // Only the component is kept, since it outlives the game object that the test deletes itself.
    Probe* a = NewProbe(kListening, "A");
    go->AddComponentInternal(a);
    go->SetPersistent(true);
    TakeLog();
    UnpersistAndDeleteObject(go);
    // An empty log means that the component was neither deactivated nor detached nor destroyed.
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(InstanceIDToObject(a->GetInstanceID()), a);
}

TEST_F(GameObjects, ComponentListedTwiceIsDestroyedOnce)
{
    // Damaged data can list the same component twice; destruction must not touch it after
    // it has been deleted.
    Probe* a = new Probe(kDeaf, "A");
    GameObject* go = new GameObject();
    GameObject::Container entries(2);
    for (GameObject::ComponentPair& entry : entries)
    {
        entry.classID = kDeaf;
        entry.component.SetInstanceID(a->GetInstanceID());
    }
    LoadComponentList(go, entries, "twice");
    // The list was loaded without telling the component, so its side of the link is set by hand.
    // The qualified call goes past the probe's override and writes no log entry.
    a->Component::SetGameObject(go);
    ASSERT_EQ(go->GetComponentCount(), 2);
    TakeLog();
    UnpersistAndDeleteObject(go);
    // One set of calls for two entries: once the first entry handled has deleted the component,
    // the other must count as empty.
    EXPECT_EQ(TakeLog(), (Strings{"A:Deactivate(0)", "A:SetGameObject(null)", "A:destroyed"}));
}

TEST_F(GameObjects, LayerRangeAndLayerMessages)
{
    GameObject* go = NewGameObject();
    go->AddComponentInternal(NewProbe(kListening, "A"));
    TakeLog();
    LogCapture capture;
    // 31 is the highest layer accepted. 32 must leave the layer at 0 and send no message.
    go->SetLayer(32);
    EXPECT_TRUE(capture.Contains(
        "A game object can only be in one layer. The layer needs to be in the range [0...32]"));
    EXPECT_EQ(go->GetLayer(), 0u);
    EXPECT_TRUE(TakeLog().empty());

    go->SetLayer(31);
    EXPECT_EQ(go->GetLayer(), 31u);
    // Changing the tag sends OnLayersChanged as well, which is why the log shows it twice: once
    // for layer 31 and once for tag 7.
    go->SetTag(7);
    EXPECT_EQ(TakeLog(), (Strings{"A:OnLayersChanged", "A:OnLayersChanged"}));
}

TEST_F(GameObjects, ComponentLookupsTestStoredClassIDs)
{
    GameObject* go = NewGameObject();
    Probe* filter = NewProbe(kListening, "F");
    Probe* renderer = NewProbe(kListeningRenderer, "R");
    Probe* text = NewProbe(kListeningOther, "T");
    go->AddComponentInternal(filter);
    go->AddComponentInternal(renderer);
    go->AddComponentInternal(text);

    // Derived classes count as matches: the MeshRenderer probe is found as a Renderer. With
    // several matches the first in list order wins, so asking for Component gives the filter.
    EXPECT_EQ(go->FindComponentOfClass(ClassID_Renderer), renderer);
    EXPECT_EQ(go->FindComponentOfClass(ClassID_MeshRenderer), renderer);
    EXPECT_EQ(go->FindComponentOfClass(ClassID_Component), filter);
    EXPECT_EQ(go->FindComponentOfClass(ClassID_Camera), nullptr);
    EXPECT_EQ(go->CountDerivedComponents(ClassID_Component), 3);
    EXPECT_EQ(go->CountDerivedComponents(ClassID_Renderer), 1);
    EXPECT_EQ(go->GetComponentIndex(text), 2);
    EXPECT_EQ(go->GetComponentIndex(nullptr), -1);
}

TEST_F(GameObjects, EventInterestMaskFollowsComponents)
{
    GameObject* go = NewGameObject();
    Probe* plain = NewProbe(kListening, "P");
    // The game object's mask combines the interests of its components. P contributes 0, so the
    // collider alone raises it to 2.
    Probe* collider = NewProbe(kDeaf, "C", kCollisionEnterExitInterest);
    go->AddComponentInternal(plain);
    EXPECT_EQ(go->GetEventInterestMask(), 0);
    TakeLog();
    go->AddComponentInternal(collider);
    EXPECT_EQ(go->GetEventInterestMask(), 2);
    Strings log = TakeLog();
    // Adding logs other calls first, so only the last two entries are compared. Each component
    // gets the combined mask of 2, not its own interest.
    EXPECT_EQ(Strings(log.end() - 2, log.end()), (Strings{"P:InterestChanged(2)", "C:InterestChanged(2)"}));

    go->RemoveComponent(collider);
    log = TakeLog();
    EXPECT_EQ(log.back(), "P:InterestChanged(0)");
    EXPECT_EQ(go->GetEventInterestMask(), 0);

    // An inactive game object keeps the mask stale and tells nobody.
    go->Deactivate();
    TakeLog();
    // A probe does not announce a changed interest, so the refresh has to be asked for.
    plain->SetInterest(kWillRenderInterest);
    go->RefreshEventInterestMask();
    EXPECT_TRUE(TakeLog().empty());
    // The getter has to recompute a stale mask, as the refresh has informed nobody.
    EXPECT_EQ(go->GetEventInterestMask(), kWillRenderInterest);
}

TEST_F(GameObjects, MessageWalkReachesEveryReceiverOnce)
{
    // Rows: which component the first receiver removes.
    struct Case
    {
        const char* name;
        int removeIndex; // -1: the receiver adds a component instead
        Strings expected;
    };
    // Removing index 0 moves B into the place just visited, and B must still be reached. A
    // component removed before its turn is never called. One added during the walk is appended and
    // still gets the message.
    const Case cases[] = {
        {"removes itself", 0, {"A:OnLayersChanged", "B:OnLayersChanged", "C:OnLayersChanged"}},
        {"removes a later one", 2, {"A:OnLayersChanged", "B:OnLayersChanged"}},
        {"adds one", -1, {"A:OnLayersChanged", "B:OnLayersChanged", "C:OnLayersChanged", "N:OnLayersChanged"}},
    };
    // The callback is a plain function pointer, so the lambda cannot capture anything. Statics
    // carry the values of the current case into it.
    static GameObject* sGo;
    static int sAction;
    static Probe* sAdded;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = NewGameObject();
        Probe* a = NewProbe(kListening, "A");
        Probe* b = NewProbe(kListeningOther, "B");
        Probe* cc = NewProbe(kListening, "C");
        for (Probe* p : {a, b, cc})
            go->AddComponentInternal(p);
        sGo = go;
        sAction = c.removeIndex;
        sAdded = NewProbe(kListening, "N");
        a->onMessage = [](Probe* self, int, MessagePayload*) {
            // Cleared before acting, because adding a component sends OnDidAddComponent back to A,
            // which would otherwise run the action again inside itself.
            self->onMessage = nullptr;
            if (sAction < 0)
                sGo->AddComponentInternal(sAdded);
            else
                sGo->RemoveComponentAtIndex(sAction);
        };
        TakeLog();
        go->SendMessageToComponents(kLayersChanged, MessagePayload::Empty());
        Strings log = TakeLog();
        // The log also holds the calls caused by the add or the removal, so only the
        // OnLayersChanged entries are compared.
        Strings messages;
        for (const std::string& entry : log)
            if (entry.find(":OnLayersChanged") != std::string::npos)
                messages.push_back(entry);
        EXPECT_EQ(messages, c.expected);
    }
}

TEST_F(GameObjects, RemovingAnEarlierComponentDuringAWalkSkipsNobody)
{
    GameObject* go = NewGameObject();
    Probe* a = NewProbe(kListening, "A");
    Probe* b = NewProbe(kListeningOther, "B");
    Probe* c = NewProbe(kListening, "C");
    for (Probe* p : {a, b, c})
        go->AddComponentInternal(p);
    static GameObject* sGo;
    static Probe* sVictim;
    sGo = go;
    sVictim = a;
    // B removes A (before it in the list); C must still be reached, once.
    b->onMessage = [](Probe* self, int, MessagePayload*) {
        self->onMessage = nullptr;
        sGo->RemoveComponentAtIndex(sGo->GetComponentIndex(sVictim));
        // A nested walk inside the callback keeps its own place too.
        sGo->SendMessageToComponents(kDidModifyMesh, MessagePayload::Empty());
    };
    TakeLog();
    go->SendMessageToComponents(kLayersChanged, MessagePayload::Empty());
    Strings messages;
    for (const std::string& entry : TakeLog())
        if (entry.find(":OnLayersChanged") != std::string::npos)
            messages.push_back(entry);
    EXPECT_EQ(messages, (Strings{"A:OnLayersChanged", "B:OnLayersChanged", "C:OnLayersChanged"}));
}

TEST_F(GameObjects, WillHandleMessageAsksOnlyListeningClasses)
{
    GameObject* go = NewGameObject();
    go->AddComponentInternal(NewProbe(kDeaf, "D"));
    EXPECT_FALSE(go->WillHandleMessage(kTransformChanged));
    go->AddComponentInternal(NewProbe(kListening, "A"));
    EXPECT_TRUE(go->WillHandleMessage(kTransformChanged));
    // kDidModifyMesh is not among the messages that BuildProbeMessageTables registers for the
    // probe classes, so even the listening component does not count.
    EXPECT_FALSE(go->WillHandleMessage(kDidModifyMesh));
}

TEST_F(GameObjects, ValidateAfterLoadRemovesBrokenEntries)
{
    GameObject* go = NewGameObject("Loaded");
    GameObject* other = NewGameObject("Other");
    Probe* good = NewProbe(kListening, "good");
    Probe* foreign = NewProbe(kListeningOther, "foreign");
    Probe* wrongClass = NewProbe(kDeaf, "wrong");
    // The links back are set through Component directly to keep the log out of it. Only foreign
    // points to a different game object, which makes its entry invalid although it is alive and of
    // the right class.
    good->Component::SetGameObject(go);
    foreign->Component::SetGameObject(other);
    wrongClass->Component::SetGameObject(go);

    // As a file would give them: unresolved references with their stored class IDs.
    GameObject::Container entries(4);
    entries[0] = {kListening, LazyObjectRef::FromInstanceID(good->GetInstanceID())};
    entries[1] = {ClassID_Light, LazyObjectRef::FromInstanceID(-123456)}; // neither lives nor loads
    entries[2] = {kListeningOther, LazyObjectRef::FromInstanceID(foreign->GetInstanceID())};
    entries[3] = {ClassID_Camera, LazyObjectRef::FromInstanceID(wrongClass->GetInstanceID())};
    LoadComponentList(go, entries, "Loaded");
    ASSERT_EQ(go->GetComponentCount(), 4);

    LogCapture capture;
    go->ValidateAfterLoad();
    EXPECT_EQ(capture.Count("Component could not be loaded. Cleaning up!"), 1u);
    // The messages name the class stored in the entry, not the class of the object found: the last
    // entry is reported as Camera although its ID belongs to a probe of another class.
    EXPECT_TRUE(capture.Contains("Failed to load component (TextMesh)! Removing it!"));
    // The entry claims to be a camera but names another class: it does not resolve.
    EXPECT_TRUE(capture.Contains("Failed to load component (Camera)! Removing it!"));
    ASSERT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(go->GetComponentAtIndex(0), good);
    // A component owned by another game object is dropped from the list but not destroyed. It is
    // marked with hide flags 13 instead.
    EXPECT_EQ(foreign->GetHideFlags(), 13);
    EXPECT_EQ(InstanceIDToObject(foreign->GetInstanceID()), foreign);
    // Its entry is gone from the list but it still points to go, so the link is cut by hand before
    // the clean-up.
    wrongClass->Component::SetGameObject(nullptr);
}

TEST_F(GameObjects, ComponentNameIsItsGameObjectsName)
{
    Probe* loose = NewProbe(kListening, "A");
    // Without a game object the name is that of the component's class, and setting a name has no
    // effect.
    EXPECT_EQ(loose->GetName(), "MeshFilter");
    loose->SetName("ignored");
    EXPECT_EQ(loose->GetName(), "MeshFilter");

    GameObject* go = NewGameObject("Player");
    go->AddComponentInternal(loose);
    EXPECT_EQ(loose->GetName(), "Player");
    // With a game object both directions pass through to it: the component stores no name of its
    // own, so this renames the game object.
    loose->SetName("Hero");
    EXPECT_EQ(go->GetName(), "Hero");
    // Resetting drops the reference on the component's side only, so the game object has to be
    // reset as well to empty its list.
    loose->ResetAfterDataCopy();
    EXPECT_EQ(loose->GetGameObject(), nullptr);
    go->ResetAfterDataCopy();
    EXPECT_EQ(go->GetComponentCount(), 0);
}

class FakeNotificationManager : public GlobalGameManager
{
};
std::vector<std::pair<std::string, Object*>> gNotified;
void RecordNotification(GameManager*, const MessageIdentifier& notification, Object* sender)
{
    // The sender is being destroyed at this point, so only its address is recorded, for
    // comparison.
    gNotified.push_back({notification.messageName, sender});
}

TEST_F(GameObjects, ComponentDestructionNotifiesObservers)
{
    gNotified.clear();
    const NotificationServices previous = GetNotificationServices();
    // The previous services are saved above and put back at the end, because the installed
    // function is process-wide and would otherwise go on recording in later tests.
    InstallSeam<NotificationServices>().deliverNotification = &RecordNotification;
    Probe* first = new Probe(kDeaf, "A");
    UnpersistAndDeleteObject(first); // no notification manager: nothing
    EXPECT_TRUE(gNotified.empty());

    FakeNotificationManager* manager = new FakeNotificationManager();
    // The manager only has to occupy the slot. The same deletion that went unreported before must
    // now give exactly one notification.
    SetManagerByIndex(ManagerTable::kNotificationManager, manager);
    Probe* second = new Probe(kDeaf, "B");
    UnpersistAndDeleteObject(second);
    ASSERT_EQ(gNotified.size(), 1u);
    EXPECT_EQ(gNotified[0].first, "OnDestroyedComponent");
    EXPECT_EQ(gNotified[0].second, static_cast<Object*>(second));
    // Destroying the manager also empties its slot, so later component deletions find no manager
    // again.
    UnpersistAndDeleteObject(manager);
    EXPECT_EQ(GetNotificationManager(), nullptr);
    InstallSeam<NotificationServices>() = previous;
}

// ---------------------------------------------------------------------------
// Serialized forms

TEST_F(GameObjects, TypeTreesOfGameObjectAndComponent)
{
    GameObject* go = NewGameObject();
    TypeTree tree;
    BuildClassTypeTree(*go, tree, 0);
    EXPECT_EQ(tree.m_Version, 3);
    // Each line gives name, type and meta flags. 97 is 0x61, the value that the component's
    // m_GameObject also carries and that the remap test expects. The fields stand in the order in
    // which the positional form writes them.
    EXPECT_EQ(DescribeTreeWithMetaFlags(tree), "Base GameObject 0\n"
                              "  m_Component vector 97\n"
                              "    Array Array 97\n"
                              "      size SInt32 97\n"
                              "      data pair 97\n"
                              "        first SInt32 97\n"
                              "        second PPtr<Component> 97\n"
                              "          m_FileID SInt32 97\n"
                              "          m_PathID SInt32 97\n"
                              "  m_IsActive UInt8 1\n"
                              "  m_Layer UInt32 0\n"
                              "  m_Tag UInt16 0\n"
                              "  m_Name string 0\n"
                              "    Array Array 1\n"
                              "      size SInt32 1\n"
                              "      data char 1\n");

    Probe* probe = NewProbe(kDeaf, "A");
    TypeTree component;
    BuildClassTypeTree(*probe, component, 0);
    ASSERT_EQ(component.m_Children.size(), 1u);
    EXPECT_EQ(component.m_Children.front().m_Name, "m_GameObject");
    EXPECT_EQ(component.m_Children.front().m_Type, "PPtr<GameObject>");
    EXPECT_EQ(component.m_Children.front().m_MetaFlag, 0x61u);
    TypeTree skipped;
    // The game object reference is the component's only field, so with this flag nothing is left
    // in the tree.
    BuildClassTypeTree(*probe, skipped, kIgnoreHierarchyReferences);
    EXPECT_TRUE(skipped.m_Children.empty());
}

TEST_F(GameObjects, PositionalRoundTripAndLayout)
{
    GameObject* go = NewGameObject("Hero");
    Probe* a = NewProbe(kListening, "A");
    go->AddComponentInternal(a);
    go->SetLayer(9);
    go->SetTag(6);
    // A new game object is active, so writing an inactive one shows that the active byte is really
    // stored and read back.
    go->Deactivate();

    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    go->TransferFields(writer);
    writeCursor.End();
    // count, (class ID, two reference words), active byte, layer, tag, name length, name.
    ASSERT_EQ(bytes.size(), 4u + 12u + 1u + 4u + 2u + 4u + 4u);
    SInt32 classID;
    std::memcpy(&classID, &bytes[4], 4);
    EXPECT_EQ(classID, kListening);
    EXPECT_EQ(bytes[16], 0);

    GameObject* copy = NewGameObject();
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    copy->TransferFields(reader);
    // The copy started out active, but the data says inactive, so it must not join the tagged list
    // in spite of tag 6.
    copy->OnAfterLoad(1);
    EXPECT_EQ(copy->GetName(), "Hero");
    EXPECT_EQ(copy->GetLayer(), 9u);
    EXPECT_EQ(copy->GetTag(), 6);
    EXPECT_FALSE(copy->IsActive());
    EXPECT_FALSE(IsIn(kTaggedActiveList, copy));
    ASSERT_EQ(copy->GetComponentCount(), 1);
    // This has to be checked before GetComponentAtIndex, which resolves the reference: loading
    // alone leaves a raw ID.
    EXPECT_FALSE(copy->GetComponentContainer()[0].component.IsResolved());
    EXPECT_EQ(copy->GetComponentAtIndex(0), a);
    copy->ResetAfterDataCopy(); // the component belongs to the source

    // The component's reference is left out under flag 2.
    std::vector<UInt8> componentBytes;
    MemoryWriteCursor componentCursor(componentBytes);
    BinaryWriteTransfer componentWriter(componentCursor, kIgnoreHierarchyReferences);
    a->TransferFields(componentWriter);
    // End returns the number of bytes written. The reference was the only field, so nothing
    // remains.
    EXPECT_EQ(componentCursor.End(), 0);
}

TEST_F(GameObjects, VersionTwoGameObjectLoadsWithoutName)
{
    GameObject* source = NewGameObject("Named");
    source->SetLayer(3);
    TypeTree tree;
    BuildClassTypeTree(*source, tree, 0);
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    source->TransferFields(writer);
    writeCursor.End();

    for (int version : {2, 3})
    {
        SCOPED_TRACE(version);
        TypeTree stored = tree;
        std::vector<UInt8> data = bytes;
        if (version == 2)
        {
            // Version 2 stored no name field.
            stored.EraseChildren(std::prev(stored.m_Children.end()), stored.m_Children.end());
            // The name is the last field: 4 bytes of length and the 5 letters of "Named". Tree and
            // data must be cut together, or the reader would expect bytes that are no longer
            // there.
            data.erase(data.end() - 4 - 5, data.end());
        }
        stored.m_Version = version;
        // The old name must not survive. Version 3 replaces it with "Named", and version 2, which
        // has no name to offer, must leave it empty.
        GameObject* loaded = NewGameObject("stale");
        MemoryReadCursor cursor(data);
        SafeBinaryRead reader;
        reader.Initialize(stored, cursor, 0, (SInt32)data.size(), 0);
        loaded->TransferFields(reader);
        EXPECT_EQ(loaded->GetName(), version == 3 ? "Named" : "");
        EXPECT_EQ(loaded->GetLayer(), 3u);
    }
}

class RecordingRemap : public GenerateIDFunctor
{
public:
    SInt32 GenerateInstanceID(SInt32 id, int metaFlags) override
    {
        seen.push_back({id, metaFlags});
        // The offset makes a rewritten reference easy to recognise: -40 becomes 960.
        return id + 1000;
    }
    std::vector<std::pair<SInt32, int>> seen;
};

TEST_F(GameObjects, RemappingVisitsOwnedReferences)
{
    GameObject* go = NewGameObject();
    Probe* a = NewProbe(kDeaf, "A");
    go->AddComponentInternal(a);
    RecordingRemap remap;
    // The flag that makes the writer and the type tree leave out the component's game object does
    // not stop the remapper, so two references are expected below.
    PPtrRemapTransfer transfer(kIgnoreHierarchyReferences);
    transfer.SetGenerateIDFunctor(&remap);
    go->TransferFields(transfer);
    a->TransferFields(transfer);
    ASSERT_EQ(remap.seen.size(), 2u);
    // The order follows the two TransferFields calls: first the game object's list entry, then the
    // component's link back.
    EXPECT_EQ(remap.seen[0], std::make_pair(a->GetInstanceID(), 0x61));
    EXPECT_EQ(remap.seen[1], std::make_pair(go->GetInstanceID(), 0x61));
    // Remapping turns the entry back into an unresolved ID, so it can no longer point to the old
    // component.
    EXPECT_FALSE(go->GetComponentContainer()[0].component.IsResolved());
    EXPECT_EQ(go->GetComponentContainer()[0].component.GetInstanceID(), a->GetInstanceID() + 1000);
    EXPECT_EQ(a->GetGameObjectInstanceID(), go->GetInstanceID() + 1000);
    // Undo, so that the fixture's clean-up finds its objects.
    go->ResetAfterDataCopy();
    a->ResetAfterDataCopy();
}
} // namespace
