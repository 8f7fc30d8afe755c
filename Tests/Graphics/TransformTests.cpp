/*
 * Checks the transform hierarchy: world values, change messages, parenting, path search, loading
 * and destruction. Node builds game objects whose optional Probe writes the messages it gets to a
 * shared log, and ChangeMessages empties that log, so each comparison covers only what happened
 * since the last read. The number in a logged change tells its kind: 1 for position, 2 for
 * rotation, 3 for both, 11 when scale or the parent changed. LoadTransform stands in for a data
 * file and leaves references as raw IDs, so tests can build broken hierarchies that the setters
 * would refuse and then run the validation on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Common/TransferTestHelpers.h"

using namespace gotest;
using Strings = std::vector<std::string>;

namespace
{
const float kPi = 3.14159265f;

class Transforms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The message tables have to be there before a probe can receive anything, and emptying
        // the log keeps entries of an earlier test out of this one.
        BuildProbeMessageTables();
        TakeLog();
    }
    void TearDown() override
    {
        // Newest first, so children usually go before their parents. Tests destroy objects
        // themselves, and a destroyed parent takes its subtree along, so the stored pointer may
        // dangle. It is therefore compared with what the ID finds now and only used when both
        // agree.
        for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it)
            if (InstanceIDToObject(it->first) == it->second)
                UnpersistAndDeleteObject(it->second);
        TakeLog();
    }

    // A game object with a transform; with `listening` also a component that receives
    // "OnTransformChanged" and logs it under the game object's name.
    Transform* Node(const char* name, Transform* parent = nullptr, bool listening = false)
    {
        GameObject* go = new GameObject();
        m_Owned.push_back({go->GetInstanceID(), go});
        go->SetName(name);
        Transform* t = new Transform();
        t->ResetToDefaults();
        // The transform goes in first and the probe second. Several tests rely on this when they
        // fetch the probe with GetComponentAtIndex(1).
        go->AddComponentInternal(t);
        if (listening)
            go->AddComponentInternal(new Probe(kListening, name));
        // Parenting comes after the probe is in place, so a listening node logs a change for it.
        // Tests that compare messages empty the log once their nodes are built.
        if (parent != nullptr)
            t->SetParent(parent, Transform::kLocalPositionStays);
        return t;
    }
    // Takes the whole log and drops the entries that are not change messages, so a later TakeLog
    // no longer finds those either.
    Strings ChangeMessages()
    {
        Strings out;
        for (const std::string& entry : TakeLog())
            if (entry.find("OnTransformChanged") != std::string::npos)
                out.push_back(entry);
        return out;
    }

    // The ID is kept beside the pointer because it can still be looked up after the object is
    // gone.
    std::vector<std::pair<SInt32, Object*>> m_Owned;
};

TEST_F(Transforms, RootAnswersWithItsLocalValues)
{
    Transform* root = Node("root");
    root->SetLocalPosition(Vector3f(1, 2, 3));
    // Written directly, as animation does: world queries pass it on unnormalised.
    root->GetLocalRotationForWriting() = Quaternionf(0, 0, 0, 2);
    EXPECT_EQ(root->GetPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(root->GetRotation(), Quaternionf(0, 0, 0, 2));
    EXPECT_EQ(root->GetDepth(), 0);
    EXPECT_EQ(root->GetRoot(), root);
    EXPECT_EQ(root->GetParent(), nullptr);
}

TEST_F(Transforms, ScaleFlags)
{
    struct Case
    {
        Vector3f scale;
        int flags;
    };
    // The flags add up: 2 for a uniform scale other than one, 4 for a non-uniform one, 8 when an
    // axis is negative. So (-2, -2, -2) gives 2 + 8 = 10 and (1, -1, 1) gives 4 + 8 = 12. Two
    // negative axes still set 8 here. The comparison has a tolerance: 5e-7 off counts as one, 2e-6
    // off does not.
    const Case cases[] = {
        {{1, 1, 1}, 0},           {{1, 1, 1 + 5e-7f}, 0}, {{2, 2, 2}, 2},   {{-2, -2, -2}, 10},
        {{1, 2, 1}, 4},           {{1, -1, 1}, 12},       {{-1, -1, 1}, 12}, {{0, 0, 0}, 2},
        {{1, 1, 1 + 2e-6f}, 4},
    };
    // One transform serves all cases, so each set of flags must also replace that of the case
    // before.
    Transform* t = Node("t");
    for (const Case& c : cases)
    {
        t->SetLocalScale(c.scale);
        EXPECT_EQ(t->GetScaleFlags(), c.flags) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
}

TEST_F(Transforms, WorldValuesComposeUpTheChain)
{
    Transform* parent = Node("parent");
    parent->SetLocalPosition(Vector3f(1, 2, 3));
    parent->SetLocalRotation(AxisAngleToQuaternion(Vector3f::yAxis, kPi / 2));
    parent->SetLocalScale(Vector3f(2, 2, 2));
    Transform* child = Node("child", parent);
    // Scale applies first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), turns
    // into (0, 0, -2) and lands on (1, 2, 1) after adding the parent's (1, 2, 3).
    child->SetLocalPosition(Vector3f(1, 0, 0));
    // x turned a quarter about y points along -z, scaled by 2.
    EXPECT_TRUE(NearVec(child->GetPosition(), Vector3f(1, 2, 1)));
    EXPECT_EQ(child->GetDepth(), 1);
    EXPECT_EQ(child->GetRoot(), parent);
    EXPECT_TRUE(child->IsChildOf(parent));
    EXPECT_FALSE(parent->IsChildOf(child));

    // A third level with its own rotation and a non-uniform scale, so that a wrong order of
    // composition shows up in the comparisons below.
    Transform* grandchild = Node("grandchild", child);
    grandchild->SetLocalPosition(Vector3f(0.5f, -1, 2));
    grandchild->SetLocalRotation(AxisAngleToQuaternion(Vector3f::xAxis, 0.3f));
    grandchild->SetLocalScale(Vector3f(1, 3, 0.5f));

    Vector3f position;
    Quaternionf rotation;
    // The combined query has to agree with the two separate ones.
    grandchild->GetWorldPositionAndRotation(position, rotation);
    EXPECT_TRUE(NearVec(position, grandchild->GetPosition()));
    EXPECT_TRUE(CompareApproximately(rotation, grandchild->GetRotation()));

    const Matrix4x4f localToWorld = grandchild->GetLocalToWorldMatrix();
    const Vector3f point(0.25f, -2, 4);
    EXPECT_TRUE(NearVec(localToWorld.MultiplyPoint3(Vector3f::zero), position));
    // The matrix and TransformPoint reach the world point by different calls and must agree. The
    // wider tolerance leaves room for the rounding that adds up over three levels.
    EXPECT_TRUE(NearVec(localToWorld.MultiplyPoint3(point), grandchild->TransformPoint(point), 1e-4f));
    EXPECT_TRUE(NearVec(grandchild->InverseTransformPoint(grandchild->TransformPoint(point)), point, 1e-4f));
    EXPECT_TRUE(
        NearVec(grandchild->GetWorldToLocalMatrix().MultiplyPoint3(localToWorld.MultiplyPoint3(point)), point, 1e-4f));
    EXPECT_TRUE(NearVec(grandchild->InverseTransformDirection(grandchild->TransformDirection(point)), point, 1e-4f));
    // The TR matrix is expected to place the origin just where the full matrix does, since scale
    // cannot move the origin.
    EXPECT_TRUE(NearVec(grandchild->GetWorldTRMatrix().MultiplyPoint3(Vector3f::zero), position));
    EXPECT_TRUE(NearVec(grandchild->GetInverseWorldTRMatrix().MultiplyPoint3(position), Vector3f::zero, 1e-4f));

    // Axis-aligned scales stay on the diagonal of the lossy scale.
    EXPECT_TRUE(NearVec(grandchild->GetLossyScale(), Vector3f(2, 6, 1), 1e-4f));

    // The world scale matrix is the scale part only: no translation, no rotation.
    Matrix4x4f scaleMatrix;
    // The flags of the whole chain are combined: 2 from the parent's uniform scale and 4 from the
    // grandchild's (1, 3, 0.5) make 6. The child between them has scale one and adds nothing.
    EXPECT_EQ(grandchild->BuildWorldScaleMatrix(scaleMatrix), 6);
    EXPECT_NEAR(scaleMatrix[12], 0, 1e-6f);
    Matrix4x4f unscaled;
    // Seen from the child, only the parent's uniform scale counts.
    EXPECT_EQ(child->BuildWorldScaleMatrix(unscaled), 2);
}

TEST_F(Transforms, MirrorBitFollowsTheCountOfNegativeAxes)
{
    Transform* parent = Node("parent");
    Transform* child = Node("child", parent);
    Matrix4x4f m;
    // Three negative axes mirror the space, so bit 8 is set although the child's own scale is one.
    parent->SetLocalScale(Vector3f(-1, -1, -1));
    EXPECT_NE(child->BuildLocalToWorldMatrixWithMirror(m) & 8, 0);
    // Two negative axes amount to a rotation, so the mirror bit goes away again.
    parent->SetLocalScale(Vector3f(-1, -1, 1));
    EXPECT_EQ(child->BuildLocalToWorldMatrixWithMirror(m) & 8, 0);
    // The plain builder gives 4 alone, while the parent's own flags for this scale would be 12:
    // the sign is not reported here.
    EXPECT_EQ(child->BuildLocalToWorldMatrix(m), 4);
    // The child's one negative axis brings the count along the chain to three, which is odd, and
    // the mirror is back.
    child->SetLocalScale(Vector3f(1, 1, -1));
    EXPECT_NE(child->BuildLocalToWorldMatrixWithMirror(m) & 8, 0);
}

TEST_F(Transforms, ZeroScaleInvertsToZero)
{
    Transform* t = Node("t");
    // The inverse of a zero axis is taken as zero rather than infinity. So (4, 5, 8) gives 4 / 2 =
    // 2, then 0, then 8 / 4 = 2, both through the direct query and through the matrix.
    t->SetLocalScale(Vector3f(2, 0, 4));
    const Vector3f local = t->InverseTransformPoint(Vector3f(4, 5, 8));
    EXPECT_EQ(local, Vector3f(2, 0, 2));
    const Matrix4x4f worldToLocal = t->GetWorldToLocalMatrix();
    EXPECT_EQ(worldToLocal.MultiplyPoint3(Vector3f(4, 5, 8)), Vector3f(2, 0, 2));
}

TEST_F(Transforms, SettersNormaliseAndGuard)
{
    Transform* t = Node("t", nullptr, true);
    TakeLog();
    // A zero quaternion has no direction to normalise, so identity takes its place.
    t->SetLocalRotation(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity);
    // The length is 5, so the stored values are 3 / 5 = 0.6 and 4 / 5 = 0.8.
    t->SetLocalRotation(Quaternionf(0, 0, 3, 4));
    EXPECT_NEAR(t->GetLocalRotation().z, 0.6f, 1e-6f);
    EXPECT_NEAR(t->GetLocalRotation().w, 0.8f, 1e-6f);
    TakeLog();

    // Kept for an exact comparison: a rejected axis must leave the rotation as it is, with no
    // renormalising on the way.
    const Quaternionf before = t->GetLocalRotation();
    t->RotateAroundLocal(Vector3f(0, 0, 0.001f), 1.0f); // squared length 1e-6: nothing at all
    EXPECT_EQ(t->GetLocalRotation(), before);
    EXPECT_TRUE(ChangeMessages().empty());

    t->SetLocalRotation(Quaternionf::identity);
    // The axis does not need unit length: (0, 5, 0) turns by the same quarter as the y axis.
    t->RotateAroundLocal(Vector3f(0, 5, 0), kPi / 2);
    EXPECT_TRUE(CompareApproximately(t->GetLocalRotation(), AxisAngleToQuaternion(Vector3f::yAxis, kPi / 2)));
    // For a transform without a parent the world axis is the local one, so a second quarter turn
    // adds up to a half turn.
    t->RotateAround(Vector3f(0, 1, 0), kPi / 2);
    EXPECT_TRUE(CompareApproximately(t->GetLocalRotation(), AxisAngleToQuaternion(Vector3f::yAxis, kPi)));
    // One message for the reset to identity and one for each of the two turns. All carry 2, as a
    // rotation does not move the transform itself.
    EXPECT_EQ(ChangeMessages(), (Strings{"t:OnTransformChanged(2)", "t:OnTransformChanged(2)", "t:OnTransformChanged(2)"}));

    // Silent write-backs do not announce.
    t->SetPositionAndRotationSilently(Vector3f(1, 1, 1), Quaternionf(0, 0, 0, 2));
    t->SetPositionSilently(Vector3f(2, 2, 2));
    EXPECT_TRUE(ChangeMessages().empty());
    // The second silent call replaced only the position; the rotation of the first one is still
    // there, normalised from (0, 0, 0, 2) to identity.
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(2, 2, 2));
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity);

    // Setting all three values at once sends a single message with 11, and the rotation is
    // normalised here as well.
    t->SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 3), Vector3f(2, 2, 2));
    EXPECT_EQ(t->GetScaleFlags(), 2);
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity);
    // World position and rotation together are one message with 3, as the scale is not involved.
    t->SetWorldPositionAndRotation(Vector3f(0, 0, 0), Quaternionf::identity);
    EXPECT_EQ(ChangeMessages(), (Strings{"t:OnTransformChanged(11)", "t:OnTransformChanged(3)"}));
}

TEST_F(Transforms, ChangesReachInterestedDescendants)
{
    Transform* root = Node("root");
    Transform* middle = Node("middle", root, true);
    Transform* leaf = Node("leaf", middle, true);
    (void)leaf;
    TakeLog();
    // The root's game object has no interest: nothing there, descendants still hear it.
    root->SetLocalRotation(AxisAngleToQuaternion(Vector3f::zAxis, 1.0f));
    EXPECT_EQ(ChangeMessages(), (Strings{"middle:OnTransformChanged(3)", "leaf:OnTransformChanged(3)"}));
    // A moved parent shifts its descendants without turning them, so they get 1, while the
    // rotation above gave them 3: turning a parent also carries its children around.
    root->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_EQ(ChangeMessages(), (Strings{"middle:OnTransformChanged(1)", "leaf:OnTransformChanged(1)"}));
    // The transform whose scale changed hears 11 itself, and so does everything below it.
    middle->SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(ChangeMessages(), (Strings{"middle:OnTransformChanged(11)", "leaf:OnTransformChanged(11)"}));

    // The mask belongs to the game object as a whole, and a listening component is what sets it.
    // The transform reports the mask of its own game object.
    EXPECT_EQ(root->GetGameObject()->GetEventInterestMask(), 0);
    EXPECT_EQ(middle->GetGameObject()->GetEventInterestMask(), kTransformChangedInterest);
    EXPECT_EQ(middle->GetEventInterest(), kTransformChangedInterest);
    EXPECT_EQ(root->GetEventInterest(), 0);

    // A broadcast reaches the whole subtree, depth first, interested or not.
    TakeLog();
    root->BroadcastMessageToSubtree(kLayersChanged, MessagePayload::Empty());
    // The root carries no probe and so cannot show up in the log; the order of the two others
    // shows that a parent comes before its child.
    EXPECT_EQ(TakeLog(), (Strings{"middle:OnLayersChanged", "leaf:OnLayersChanged"}));

    // Activation announces a wholesale change to the subtree.
    middle->GetGameObject()->Deactivate();
    // Drops whatever deactivating has logged, so that only the activation is compared.
    TakeLog();
    middle->GetGameObject()->Activate();
    EXPECT_EQ(ChangeMessages(), (Strings{"middle:OnTransformChanged(11)", "leaf:OnTransformChanged(11)"}));
}

// Walks remember whether an owner listens; a listener that comes or goes between walks is
// heard, or not, from the next change on.
TEST_F(Transforms, ListenersComingAndGoingBetweenChanges)
{
    Transform* root = Node("root");
    Transform* middle = Node("middle", root);
    Node("leaf", middle, true);
    TakeLog();
    // Two moves in a row, so the second walk can already use what the first one remembered about
    // middle and leaf.
    root->SetLocalPosition(Vector3f(1, 0, 0));
    root->SetLocalPosition(Vector3f(2, 0, 0));
    EXPECT_EQ(ChangeMessages(), (Strings{"leaf:OnTransformChanged(1)", "leaf:OnTransformChanged(1)"}));

    // Named like its game object, so the log reads the same as if Node had created the listener.
    Probe* late = new Probe(kListening, "middle");
    middle->GetGameObject()->AddComponentInternal(late);
    TakeLog();
    root->SetLocalPosition(Vector3f(3, 0, 0));
    EXPECT_EQ(ChangeMessages(), (Strings{"middle:OnTransformChanged(1)", "leaf:OnTransformChanged(1)"}));

    middle->GetGameObject()->RemoveComponent(late);
    // Taken off its game object, the probe no longer goes with it and has to be deleted here.
    UnpersistAndDeleteObject(late);
    TakeLog();
    root->SetLocalPosition(Vector3f(4, 0, 0));
    EXPECT_EQ(ChangeMessages(), (Strings{"leaf:OnTransformChanged(1)"}));
}

// Repeated walks from one transform take a shortcut once the hierarchy and the listeners
// stay the same; a listener that changes either during such a walk must leave the rest of
// the walk as it would be without the shortcut: components added or removed on its game
// object, transforms moved or emptied of listeners further on.
namespace changewalk
{
// The actions are plain function pointers and cannot capture anything, so the nodes of the current
// case reach them through these globals. The test sets them anew for each case.
Transform* gA = nullptr;
Transform* gB = nullptr;
Transform* gC = nullptr;
// The probe an action has added or taken off. The test looks at its owner afterwards to decide
// whether it must be deleted separately.
Probe* gExtra = nullptr;
bool gFired = false;
// Each action acts once, on the change message.
bool FirstChange(int messageID)
{
    // The flag is set before the action does its work, so messages caused by the action itself
    // cannot start it again. Other kinds of message do not use up the one turn.
    if (gFired || messageID != kTransformChanged.messageID)
        return false;
    gFired = true;
    return true;
}
void AddSecondListener(Probe*, int messageID, MessagePayload*)
{
    if (!FirstChange(messageID))
        return;
    gExtra = new Probe(kListeningOther, "a2");
    // The new probe joins the game object whose components are being told at this moment.
    gA->GetGameObject()->AddComponentInternal(gExtra);
}
void RemoveSelf(Probe* self, int messageID, MessagePayload*)
{
    if (!FirstChange(messageID))
        return;
    gA->GetGameObject()->RemoveComponent(self);
    // Kept for the test to delete. Deleting the probe right here would destroy it while its own
    // message handler is still running.
    gExtra = self;
}
void MoveBUnderC(Probe*, int messageID, MessagePayload*)
{
    if (!FirstChange(messageID))
        return;
    // This sends its own change to b at once, in the middle of the walk that is under way.
    gB->SetParent(gC, Transform::kLocalPositionStays);
}
void SilenceC(Probe*, int messageID, MessagePayload*)
{
    if (!FirstChange(messageID))
        return;
    GameObject* c = gC->GetGameObject();
    // Index 1 is the probe, because Node adds the transform before it.
    Component* probe = c->GetComponentAtIndex(1);
    c->RemoveComponent(probe);
    gExtra = static_cast<Probe*>(probe);
}
} // namespace changewalk

TEST_F(Transforms, ListenersChangingThingsDuringRepeatedWalks)
{
    using namespace changewalk;
    struct Case
    {
        const char* name;
        void (*action)(Probe*, int, MessagePayload*);
        Strings heard;
    };
    // Moving b shows the order best. a is told 1 and its action moves b, which logs 11 at once.
    // The walk goes on with c, then c's children d and b, so b is heard a second time, now with 1.
    // It is last because it joined c's children after d.
    const Case cases[] = {
        {"a listener added by a listener hears the same change",
         &AddSecondListener,
         {"a:OnTransformChanged(1)", "a2:OnTransformChanged(1)", "b:OnTransformChanged(1)", "c:OnTransformChanged(1)",
          "d:OnTransformChanged(1)"}},
        {"a listener removing itself ends nobody else's turn",
         &RemoveSelf,
         {"a:OnTransformChanged(1)", "b:OnTransformChanged(1)", "c:OnTransformChanged(1)", "d:OnTransformChanged(1)"}},
        {"a transform moved further on is reached at its new place",
         &MoveBUnderC,
         {"a:OnTransformChanged(1)", "b:OnTransformChanged(11)", "c:OnTransformChanged(1)", "d:OnTransformChanged(1)",
          "b:OnTransformChanged(1)"}},
        {"a listener removed further on is not heard",
         &SilenceC,
         {"a:OnTransformChanged(1)", "b:OnTransformChanged(1)", "d:OnTransformChanged(1)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // root has a, b and c; c has d. Every one but the root listens.
        Transform* root = Node("root");
        gA = Node("a", root, true);
        gB = Node("b", root, true);
        gC = Node("c", root, true);
        Node("d", gC, true);
        gExtra = nullptr;
        gFired = false;
        // Put on a, the first child, so that b, c and d are still to come when the action runs.
        Probe* probe = static_cast<Probe*>(gA->GetGameObject()->GetComponentAtIndex(1));
        // Several equal walks first, so that the shortcut is in use by the time the action
        // strikes.
        root->SetLocalPosition(Vector3f(1, 0, 0));
        root->SetLocalPosition(Vector3f(2, 0, 0));
        root->SetLocalPosition(Vector3f(3, 0, 0));
        TakeLog();
        // Set only around the one move under test; the walk after it runs without an action.
        probe->onMessage = c.action;
        root->SetLocalPosition(Vector3f(4, 0, 0));
        probe->onMessage = nullptr;
        EXPECT_EQ(ChangeMessages(), c.heard);
        // The next walk goes by what the listener left.
        root->SetLocalPosition(Vector3f(5, 0, 0));
        // The following walk hears the same listeners with two exceptions. A removed a is missing
        // from the front, and the moved b no longer has the extra 11 at index 1 that came from
        // SetParent.
        Strings next = c.heard;
        if (c.action == &RemoveSelf)
            next.erase(next.begin());
        if (c.action == &MoveBUnderC)
            next.erase(next.begin() + 1);
        EXPECT_EQ(ChangeMessages(), next);
        // A probe that was taken off has no game object and would be left behind. The one that
        // AddSecondListener put on a still has its owner and goes with the hierarchy below.
        if (gExtra != nullptr && gExtra->GetGameObject() == nullptr)
            UnpersistAndDeleteObject(gExtra);
        // Takes the whole subtree along. TearDown still has these nodes in its list, but their IDs
        // no longer find them.
        UnpersistAndDeleteObject(root->GetGameObject());
        TakeLog();
    }
}

TEST_F(Transforms, SetParentKeepingWorldValues)
{
    Transform* oldParent = Node("old");
    oldParent->SetLocalPosition(Vector3f(5, 0, 0));
    oldParent->SetLocalRotation(AxisAngleToQuaternion(Vector3f::zAxis, 0.7f));
    oldParent->SetLocalScale(Vector3f(2, 2, 2));
    Transform* child = Node("child", oldParent, true);
    child->SetLocalPosition(Vector3f(1, 2, 3));
    child->SetLocalRotation(AxisAngleToQuaternion(Vector3f::xAxis, 0.4f));
    Transform* grandchild = Node("grandchild", child, true);
    Transform* newParent = Node("new");
    newParent->SetLocalPosition(Vector3f(0, -4, 1));
    newParent->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));

    // The world values before the move, to be compared after each change of parent.
    const Vector3f position = child->GetPosition();
    const Quaternionf rotation = child->GetRotation();
    const Vector3f grandchildPosition = grandchild->GetPosition();
    TakeLog();

    ASSERT_TRUE(child->SetParent(newParent, Transform::kWorldPositionStays));
    // Keeping the world pose takes three announced steps: the rotation (2), the position (1) and
    // last the wholesale change (11). The grandchild hears 3 for the first, as turning its parent
    // moves it as well.
    EXPECT_EQ(ChangeMessages(), (Strings{"child:OnTransformChanged(2)", "grandchild:OnTransformChanged(3)",
                                         "child:OnTransformChanged(1)", "grandchild:OnTransformChanged(1)",
                                         "child:OnTransformChanged(11)", "grandchild:OnTransformChanged(11)"}));
    EXPECT_EQ(child->GetParent(), newParent);
    EXPECT_EQ(oldParent->GetChildrenCount(), 0);
    ASSERT_EQ(newParent->GetChildrenCount(), 1);
    EXPECT_EQ(newParent->GetChild(0), child);
    EXPECT_TRUE(NearVec(child->GetPosition(), position, 1e-4f));
    EXPECT_TRUE(CompareApproximately(child->GetRotation(), rotation));
    // The world scale was 2 under the old parent. Under one scaled by 0.5 the local scale must be
    // 2 / 0.5 = 4 to keep it.
    EXPECT_TRUE(NearVec(child->GetLocalScale(), Vector3f(4, 4, 4), 1e-4f));
    EXPECT_TRUE(NearVec(grandchild->GetPosition(), grandchildPosition, 1e-4f));

    // Detaching keeps the world pose too, scale included.
    ASSERT_TRUE(child->SetParent(nullptr, Transform::kWorldPositionStays));
    EXPECT_TRUE(NearVec(child->GetPosition(), position, 1e-4f));
    // Without a parent the local scale is the world scale, so 4 goes back to 2.
    EXPECT_TRUE(NearVec(child->GetLocalScale(), Vector3f(2, 2, 2), 1e-4f));

    // Keeping the local values instead: one wholesale message.
    TakeLog();
    ASSERT_TRUE(child->SetParent(newParent, Transform::kLocalPositionStays));
    EXPECT_EQ(ChangeMessages(), (Strings{"child:OnTransformChanged(11)", "grandchild:OnTransformChanged(11)"}));
    EXPECT_TRUE(NearVec(grandchild->GetPosition(), child->TransformPoint(grandchild->GetLocalPosition())));
    // The local scale stays 2 this time, so the world scale is halved by the new parent.
    EXPECT_TRUE(NearVec(child->GetLocalScale(), Vector3f(2, 2, 2), 1e-4f));
}

TEST_F(Transforms, ParentingUnderOwnSubtreeIsRefused)
{
    Transform* root = Node("root");
    Transform* child = Node("child", root);
    Transform* grandchild = Node("grandchild", child);
    TakeLog();
    // Refused with false before anything is changed: parents and child lists are as they were. A
    // transform cannot be its own parent either.
    EXPECT_FALSE(root->SetParent(grandchild));
    EXPECT_FALSE(child->SetParent(child));
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(child->GetParent(), root);
    EXPECT_EQ(grandchild->GetChildrenCount(), 0);
    EXPECT_TRUE(ChangeMessages().empty());
    // Moving up within the same hierarchy makes no loop. Root now lists both child and grandchild.
    EXPECT_TRUE(grandchild->SetParent(root));
    EXPECT_EQ(root->GetChildrenCount(), 2);
}

TEST_F(Transforms, PathSearch)
{
    Transform* player = Node("Player");
    Transform* x = Node("x", player);
    Transform* gun = Node("Gun", x);
    // Two children share this name, and only the second has a child b. That tells a search that
    // tries every match from one that stops at the first.
    Transform* a1 = Node("a", player);
    Transform* a2 = Node("a", player);
    Transform* b2 = Node("b", a2);
    Transform* dots = Node("..name", player);
    (void)b2;

    // Local paths.
    EXPECT_EQ(player->FindChildByPath("x/Gun"), gun);
    EXPECT_EQ(player->FindChildByPath("a"), a1);
    EXPECT_EQ(player->FindChildByPath("a/b"), nullptr); // only the first "a" is searched
    EXPECT_EQ(gun->FindChildByPath(".."), x);
    EXPECT_EQ(gun->FindChildByPath("../../a"), a1);
    // Player has no parent, so a step up ends the search with null, whatever follows it.
    EXPECT_EQ(player->FindChildByPath("../x"), nullptr);
    EXPECT_EQ(player->FindChildByPath(".."), nullptr);
    // Only a whole segment of two dots means the parent; a name that merely begins with them is an
    // ordinary name.
    EXPECT_EQ(player->FindChildByPath("..name"), dots);
    // Names are compared with regard to case.
    EXPECT_EQ(player->FindChildByPath("X"), nullptr);

    // Global paths: the name is a prefix, and a leading "/" asks for a root.
    EXPECT_EQ(FindTransformByGlobalPath("Playerx/Gun"), gun);
    // Player matches as the prefix, and the slash after it is skipped before the rest, x/Gun, is
    // searched as a local path.
    EXPECT_EQ(FindTransformByGlobalPath("Player/x/Gun"), gun);
    EXPECT_EQ(FindTransformByGlobalPath("/Player/x"), x);
    EXPECT_EQ(FindTransformByGlobalPath("Player"), player);
    // A leading slash turns a local search into a global one, whatever transform it starts from.
    EXPECT_EQ(gun->FindChildByPath("/Player/x/Gun"), gun);
    EXPECT_EQ(FindTransformByGlobalPath("x/Gun"), gun);  // x is an active game object too
    EXPECT_EQ(FindTransformByGlobalPath("/x/Gun"), nullptr); // but not a root
    EXPECT_EQ(FindTransformByGlobalPath(""), nullptr);
    EXPECT_EQ(FindTransformByGlobalPath("/"), nullptr);
    EXPECT_EQ(FindTransformByGlobalPath("Nobody"), nullptr);

    // Inactive game objects are not found.
    gun->GetGameObject()->Deactivate();
    // Gun is refused although Player and x, which lead to it, are still active.
    EXPECT_EQ(FindTransformByGlobalPath("Player/x/Gun"), nullptr);
    EXPECT_EQ(FindTransformByGlobalPath("Gun"), nullptr);
}

// Reads a transform's fields as a data file hands them over: positional, references as
// raw instance IDs.
void LoadTransform(Transform* t, const Quaternionf& rotation, const Vector3f& position, const Vector3f& scale,
                   std::vector<SInt32> children, SInt32 father)
{
    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    // Writes the transform's present owner back, so that loading does not part it from its game
    // object.
    LazyObjectRef go = LazyObjectRef::FromInstanceID(t->GetGameObjectInstanceID());
    Quaternionf r = rotation;
    Vector3f p = position, s = scale;
    std::vector<TransformRef> refs(children.size());
    for (size_t i = 0; i < children.size(); i++)
        refs[i].SetInstanceID(children[i]);
    TransformRef f;
    // An ID of 0 means no father.
    f.SetInstanceID(father);
    // The binary format stores no names, only values one after another, so these calls must follow
    // the field order of Transform, which the TypeTree test spells out. A swapped pair would be
    // read into the wrong fields.
    writer.Transfer(go, "m_GameObject");
    writer.Transfer(r, "m_LocalRotation");
    writer.Transfer(p, "m_LocalPosition");
    writer.Transfer(s, "m_LocalScale");
    writer.Transfer(refs, "m_Children");
    writer.Transfer(f, "m_Father");
    writeCursor.End();
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    // Only the fields are read. Repairing them is left to ValidateAfterLoad or OnAfterLoad, so a
    // test can look at the raw state first.
    t->TransferFields(reader);
}

// Script calls take a world-space shortcut only while walking the parents loads nothing.
TEST_F(Transforms, ParentChainIsInMemoryOnceEveryLinkResolved)
{
    Transform* grand = Node("grand");
    grand->SetLocalPosition(Vector3f(1, 0, 0));
    Transform* parent = Node("parent");
    Transform* child = Node("child");
    const Quaternionf q = Quaternionf::identity;
    // The child is written into the parent's list as well, so both sides of the link agree and
    // only the unresolved IDs matter.
    LoadTransform(parent, q, Vector3f(0, 2, 0), Vector3f::one, {child->GetInstanceID()}, grand->GetInstanceID());
    LoadTransform(child, q, Vector3f(0, 0, 3), Vector3f::one, {}, parent->GetInstanceID());

    // Without a parent there is nothing to resolve.
    EXPECT_TRUE(grand->IsParentChainResolved());
    EXPECT_FALSE(child->IsParentChainResolved());
    // Asking for the parent turns this one stored ID into a pointer, but not the parent's link to
    // grand.
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_FALSE(child->IsParentChainResolved()) << "the parent's own link is still a stored ID";
    // The position needs every parent up to the root, so this query resolves the rest of the
    // chain. The sum is (1, 0, 0) + (0, 2, 0) + (0, 0, 3).
    EXPECT_TRUE(NearVec(child->GetPosition(), Vector3f(1, 2, 3)));
    EXPECT_TRUE(child->IsParentChainResolved());

    child->SetPosition(Vector3f(0, 0, 0));
    // The parent stands at (1, 2, 0) in the world, so the world origin is (-1, -2, 0) from there.
    EXPECT_TRUE(NearVec(child->GetLocalPosition(), Vector3f(-1, -2, 0)));
    grand->SetPosition(Vector3f(5, 5, 5));
    // A root has no parent space to convert to, so the world value is stored as it is.
    EXPECT_EQ(grand->GetLocalPosition(), Vector3f(5, 5, 5));
}

TEST_F(Transforms, ValidateAfterLoadRepairsValuesAndLinks)
{
    Transform* father = Node("father");
    Transform* t = Node("t");
    Transform* stranger = Node("stranger");
    Transform* adopted = Node("adopted");
    Transform* other = Node("other");
    // adopted names another father; the middle child neither lives nor loads.
    adopted->SetParent(other, Transform::kLocalPositionStays);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad value of each kind: a rotation of length zero, a NaN and an infinity in the
    // position, a NaN in the scale, a child that belongs to someone else and an ID that finds
    // nothing.
    LoadTransform(t, Quaternionf(0, 0, 0, 0), Vector3f(nan, 2, -inf), Vector3f(1, nan, 1),
                  {adopted->GetInstanceID(), -777778}, father->GetInstanceID());
    (void)stranger;

    LogCapture capture;
    t->ValidateAfterLoad();
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity);
    // Only the components that are not finite become 0; the 2 between them is kept.
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(0, 2, 0));
    EXPECT_EQ(t->GetLocalScale(), Vector3f(1, 0, 1));
    // The flags are worked out from the repaired scale: (1, 0, 1) is not uniform, hence 4.
    EXPECT_EQ(t->GetScaleFlags(), 4);
    // Both entries are dropped from the list, each for a reason of its own that the log names.
    EXPECT_EQ(t->GetChildrenCount(), 0);
    EXPECT_EQ(capture.Count("CheckConsistency: Transform child cant be loaded"), 1u);
    EXPECT_EQ(capture.Count("CheckConsistency: Transform child has another father"), 1u);
    // The father learns of its child.
    ASSERT_EQ(father->GetChildrenCount(), 1);
    EXPECT_EQ(father->GetChild(0), t);
    t->ValidateAfterLoad(); // listed once only
    EXPECT_EQ(father->GetChildrenCount(), 1);
    // The claim on adopted fails without harm to the link it already had.
    EXPECT_EQ(adopted->GetParent(), other);
}

TEST_F(Transforms, ParentLoopFromDataIsCut)
{
    Transform* a = Node("a", nullptr, true);
    Transform* b = Node("b", nullptr, true);
    Transform* c = Node("c", nullptr, true);
    Transform* below = Node("below", nullptr, true);
    // a -> b -> c -> a, and below hangs under a.
    const Quaternionf q = Quaternionf::identity;
    LoadTransform(a, q, Vector3f(1, 0, 0), Vector3f::one, {below->GetInstanceID()}, b->GetInstanceID());
    LoadTransform(b, q, Vector3f(0, 1, 0), Vector3f::one, {a->GetInstanceID()}, c->GetInstanceID());
    LoadTransform(c, q, Vector3f(0, 0, 1), Vector3f::one, {b->GetInstanceID()}, a->GetInstanceID());
    LoadTransform(below, q, Vector3f::zero, Vector3f::one, {}, a->GetInstanceID());

    LogCapture capture;
    // The walk up from below goes a, b, c and meets a again, so c's link is the one to cut.
    below->OnAfterLoad(1);
    EXPECT_EQ(capture.Count("Transform parent chain is a loop"), 1u);
    // The link that closes the loop seen from below (c's father a) is gone.
    EXPECT_EQ(c->GetParent(), nullptr);
    // The remaining child is below; c, which named a as its father, has not been added.
    EXPECT_EQ(a->GetChildrenCount(), 1);
    EXPECT_EQ(below->GetRoot(), c);
    // The chain is now below, a, b, c with c as root, which makes three steps up.
    EXPECT_EQ(below->GetDepth(), 3);
    // The offsets along it add up: (1, 0, 0) + (0, 1, 0) + (0, 0, 1).
    EXPECT_TRUE(NearVec(below->GetPosition(), Vector3f(1, 1, 1)));
    // The others validate after the cut and find no loop, so the message must not be logged again.
    for (Transform* t : {a, b, c, below})
        t->OnAfterLoad(1);
    EXPECT_EQ(capture.Count("Transform parent chain is a loop"), 1u);

    // Changes and destruction end.
    TakeLog();
    c->SetLocalPosition(Vector3f::zero);
    // One message for each of the four listening transforms; a loop still in place would keep the
    // walk going.
    EXPECT_EQ(ChangeMessages().size(), 4u);
    // Read before the destruction, since below is no longer a valid pointer afterwards.
    const SInt32 belowObject = below->GetGameObjectInstanceID();
    UnpersistAndDeleteObject(c->GetGameObject());
    EXPECT_EQ(InstanceIDToObject(belowObject), nullptr);

    // A transform that is its own parent.
    Transform* self = Node("self");
    // The transform names itself both as father and as child, and both links have to go.
    LoadTransform(self, q, Vector3f::zero, Vector3f::one, {self->GetInstanceID()}, self->GetInstanceID());
    self->ValidateAfterLoad();
    EXPECT_EQ(self->GetParent(), nullptr);
    EXPECT_EQ(self->GetChildrenCount(), 0);
}

TEST_F(Transforms, ChildLoopFromDataIsCutWhenLoaded)
{
    // Parent links are sound (a above b), but b lists a as its child: without validation a
    // change message or the destruction would walk a -> b -> a forever.
    Transform* a = Node("a", nullptr, true);
    Transform* b = Node("b", nullptr, true);
    const Quaternionf q = Quaternionf::identity;
    LoadTransform(a, q, Vector3f::zero, Vector3f::one, {b->GetInstanceID()}, 0);
    LoadTransform(b, q, Vector3f::zero, Vector3f::one, {a->GetInstanceID()}, a->GetInstanceID());

    LogCapture capture;
    // Validates the parent first, as b's false entry can only be judged by the father a names:
    // none, so not b.
    for (Transform* t : {a, b})
        t->OnAfterLoad(1);
    EXPECT_EQ(capture.Count("CheckConsistency: Transform child has another father"), 1u);
    EXPECT_EQ(b->GetChildrenCount(), 0);
    // The sound direction of the link survives, so a keeps b.
    ASSERT_EQ(a->GetChildrenCount(), 1);
    EXPECT_EQ(a->GetChild(0), b);

    TakeLog();
    a->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_TRUE(NearVec(b->GetPosition(), Vector3f(1, 0, 0)));
    // Must come to an end, which it does only because b no longer lists a.
    UnpersistAndDeleteObject(a->GetGameObject());
}

TEST_F(Transforms, DestroyingATransformDestroysItsSubtree)
{
    Transform* root = Node("root");
    Transform* first = Node("first", root);
    Transform* second = Node("second", root);
    Transform* leaf = Node("leaf", first);
    // These probes ask for no messages, but their destruction is logged, which is what shows the
    // order.
    for (Transform* t : {first, second, leaf})
        t->GetGameObject()->AddComponentInternal(new Probe(kDeaf, t->GetName()));
    TakeLog();
    UnpersistAndDeleteObject(root->GetGameObject());
    // Keeps only the destruction entries, as other messages may be logged on the way.
    Strings destroyed;
    for (const std::string& entry : TakeLog())
        if (entry.find(":destroyed") != std::string::npos)
            destroyed.push_back(entry);
    // Children last to first, each with its own subtree.
    // (each game object also goes last component first: first's probe before its transform)
    EXPECT_EQ(destroyed, (Strings{"second:destroyed", "first:destroyed", "leaf:destroyed"}));

    // Detached children of a removed parent: the parent's list no longer names them.
    Transform* parent = Node("parent");
    Transform* child = Node("child", parent);
    // Destroying just the child takes it out of the list of the parent, which lives on.
    UnpersistAndDeleteObject(child->GetGameObject());
    EXPECT_EQ(parent->GetChildrenCount(), 0);
}

TEST_F(Transforms, PersistentChildGameObjectDoesNotHangDestruction)
{
    Transform* root = Node("root");
    Transform* kept = Node("kept", root);
    GameObject* keptObject = kept->GetGameObject();
    keptObject->SetPersistent(true);
    // The ID is needed later to see that the game object is gone; keptObject itself must not be
    // used after the destruction.
    const SInt32 keptID = keptObject->GetInstanceID();
    UnpersistAndDeleteObject(root->GetGameObject());
    // The game object went; its components stayed with its file, and the loop ended.
    EXPECT_EQ(InstanceIDToObject(keptID), nullptr);
    // The lookup compares the ID with the pointer kept from before, which shows that this very
    // transform survived its game object.
    EXPECT_EQ(InstanceIDToObject(kept->GetInstanceID()), kept);
    kept->SetPersistent(true);
    // No owner is left to delete it, and TearDown only knows the ID of its game object, so the
    // test does it.
    UnpersistAndDeleteObject(kept);
}

TEST_F(Transforms, TypeTree)
{
    Transform* t = Node("t");
    // The tree lists the fields in the order they are transferred, which is also the order
    // LoadTransform has to write them in. The number after each type is its meta flags; a changed
    // flag or a moved field fails the comparison.
    TypeTree tree;
    BuildClassTypeTree(*t, tree, 0);
    EXPECT_EQ(DescribeTreeWithMetaFlags(tree), "Base Transform 0\n"
                              "  m_GameObject PPtr<GameObject> 97\n"
                              "    m_FileID SInt32 97\n"
                              "    m_PathID SInt32 97\n"
                              "  m_LocalRotation Quaternionf 10240\n"
                              "    x float 10240\n"
                              "    y float 10240\n"
                              "    z float 10240\n"
                              "    w float 10240\n"
                              "  m_LocalPosition Vector3f 10240\n"
                              "    x float 10240\n"
                              "    y float 10240\n"
                              "    z float 10240\n"
                              "  m_LocalScale Vector3f 10240\n"
                              "    x float 10240\n"
                              "    y float 10240\n"
                              "    z float 10240\n"
                              "  m_Children vector 97\n"
                              "    Array Array 97\n"
                              "      size SInt32 97\n"
                              "      data PPtr<Transform> 97\n"
                              "        m_FileID SInt32 97\n"
                              "        m_PathID SInt32 97\n"
                              "  m_Father PPtr<Transform> 129\n"
                              "    m_FileID SInt32 129\n"
                              "    m_PathID SInt32 129\n");
    TypeTree skipped;
    // With this flag the references to the game object, children and father drop out, and only the
    // three local values are left.
    BuildClassTypeTree(*t, skipped, kIgnoreHierarchyReferences);
    std::string names;
    for (const TypeTree& field : skipped.m_Children)
        names += field.m_Name + " ";
    EXPECT_EQ(names, "m_LocalRotation m_LocalPosition m_LocalScale ");
}

TEST_F(Transforms, PositionalRoundTrip)
{
    Transform* parent = Node("parent");
    Transform* t = Node("t", parent);
    Transform* child = Node("child", t);
    t->SetLocalRotation(AxisAngleToQuaternion(Vector3f::yAxis, 0.5f));
    t->SetLocalPosition(Vector3f(1, -2, 3.5f));
    // Negative on one axis and not uniform, so the flags checked after reading are 4 + 8 = 12.
    t->SetLocalScale(Vector3f(-1, 2, 2));

    std::vector<UInt8> bytes;
    MemoryWriteCursor writeCursor(bytes);
    BinaryWriteTransfer writer(writeCursor, 0);
    t->TransferFields(writer);
    writeCursor.End();
    // Game object reference, ten floats, child count, one child, father.
    ASSERT_EQ(bytes.size(), 8u + 40u + 4u + 8u + 8u);
    float firstFloat;
    // The first 8 bytes are the game object reference, so the rotation's x begins at offset 8.
    std::memcpy(&firstFloat, &bytes[8], 4);
    EXPECT_EQ(firstFloat, t->GetLocalRotation().x);

    Transform* copy = new Transform();
    MemoryReadCursor readCursor(bytes);
    BinaryReadTransfer reader(readCursor, 0);
    copy->TransferFields(reader);
    EXPECT_EQ(copy->GetLocalRotation(), t->GetLocalRotation());
    EXPECT_EQ(copy->GetLocalPosition(), t->GetLocalPosition());
    EXPECT_EQ(copy->GetLocalScale(), t->GetLocalScale());
    // The flags have no place in the 68 bytes counted above, so they can only come from the scale
    // that was read.
    EXPECT_EQ(copy->GetScaleFlags(), 12); // recomputed after reading
    EXPECT_EQ(copy->GetParent(), parent);
    ASSERT_EQ(copy->GetChildrenCount(), 1);
    EXPECT_EQ(copy->GetChild(0), child);
    // The copy merely names this game object; the game object still has t as its transform.
    EXPECT_EQ(copy->GetGameObject(), t->GetGameObject());

    // Data in the other byte order: every value is a 4-byte word, each one reversed.
    std::vector<UInt8> swapped = bytes;
    // Bytes 0 and 3 change places, then 1 and 2. This works on the block as a whole because its 68
    // bytes are exactly 17 words, references and count included.
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    Transform* other = new Transform();
    MemoryReadCursor swappedCursor(swapped);
    SwappedBinaryReadTransfer swappedReader(swappedCursor, 0);
    other->TransferFields(swappedReader);
    // Equal values show that the swapped reader turns each word back, floats as well as IDs.
    EXPECT_EQ(other->GetLocalRotation(), t->GetLocalRotation());
    EXPECT_EQ(other->GetLocalScale(), t->GetLocalScale());
    EXPECT_EQ(other->GetParent(), parent);

    // The copies' references belong to the source: they go without touching them.
    for (Transform* loaded : {copy, other})
    {
        loaded->SetPersistent(true);
        UnpersistAndDeleteObject(loaded);
    }

    // Without hierarchy references: the component's reference, children and father are left out.
    std::vector<UInt8> local;
    MemoryWriteCursor localCursor(local);
    BinaryWriteTransfer localWriter(localCursor, kIgnoreHierarchyReferences);
    t->TransferFields(localWriter);
    // Rotation, position and scale alone: 4 + 3 + 3 floats of 4 bytes.
    EXPECT_EQ(localCursor.End(), 40);
}
} // namespace

// Every write that can move a transform's world pose moves the change version of the
// transform and of every chain below it, silent and direct writes included; reads do not.
TEST_F(Transforms, ChangeVersionsMoveWithEveryWriteUpTheChain)
{
    Transform* root = Node("root");
    Transform* mid = Node("mid", root);
    Transform* leaf = Node("leaf", mid);
    Transform* other = Node("other");
    struct Case
    {
        const char* write;
        std::function<void()> apply;
    };
    // The cases run in order on the same nodes, and each builds on the state the one before left.
    // The last one moves leaf under other, and the check after the loop depends on that.
    const Case cases[] = {
        {"local position", [&] { leaf->SetLocalPosition(Vector3f(1, 2, 3)); }},
        {"parent's rotation", [&] { mid->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f)); }},
        {"root's scale", [&] { root->SetLocalScale(Vector3f(2, 2, 2)); }},
        {"silent position", [&] { leaf->SetPositionSilently(Vector3f(4, 0, 0)); }},
        {"silent pose of the parent",
         [&] { mid->SetPositionAndRotationSilently(Vector3f(0, 1, 0), Quaternionf::identity); }},
        {"direct write, then announced",
         [&] {
             // The reference gives the setter's work to the caller: the message has to be sent by
             // hand after writing through it.
             root->GetLocalPositionForWriting() = Vector3f(7, 7, 7);
             root->PropagateChangeMessage(Transform::kPositionChanged);
         }},
        {"direct scale write", [&] {
             mid->GetLocalScaleForWriting() = Vector3f(1, 3, 1);
             // A scale written through the reference leaves the flags to be recomputed by hand;
             // here (1, 3, 1) replaces a uniform scale.
             mid->RecalculateScaleFlags();
         }},
        {"new parent", [&] { leaf->SetParent(other, Transform::kLocalPositionStays); }},
    };
    for (const Case& c : cases)
    {
        // The version is read at leaf in every case, although several of the writes go to mid or
        // root. That is how a change further up is shown to reach the end of the chain.
        const UInt64 before = leaf->GetChainChangeVersion();
        c.apply();
        const UInt64 after = leaf->GetChainChangeVersion();
        EXPECT_GT(after, before) << c.write;
        // Reads leave it.
        leaf->GetPosition();
        // Queries that walk the chain may do work of their own, but must not look like a write to
        // whoever compares versions.
        leaf->GetLocalToWorldMatrix();
        EXPECT_EQ(leaf->GetChainChangeVersion(), after) << c.write;
    }
    // A change beside the chain leaves it.
    const UInt64 steady = leaf->GetChainChangeVersion();
    // Since the last case root is no longer above leaf, so moving it does not concern leaf's
    // chain.
    root->SetLocalPosition(Vector3f(0, 0, 9));
    EXPECT_EQ(leaf->GetChainChangeVersion(), steady);
}
