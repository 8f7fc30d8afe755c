/*
 * Runs a real network manager against hand-driven loopback peers and checks what network views
 * send, accept and refuse, in both the server and the client role. State messages are built and
 * decoded here with the engine's own DeltaStateSerializer, so the helpers must serialize the same
 * fields in the same order as the observed component. Most tests send a message, run manager
 * frames until its effect or its log line appears, and only then check what must not have changed.
 * Later tests cover instantiation and destruction over the network and the choice of scene view
 * IDs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Runtime/Network/NetworkReports.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/DeltaStateSerializer.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/MathMatchers.h"
#include "Tests/Network/NetworkTestSupport.h"
#include "Tests/Network/ViewIDSupport.h"

using namespace nettest;

namespace
{
typedef NetworkTest NetworkViewTest;

Transform* Trans(GameObject* go)
{
    return go->QueryComponent<Transform>();
}

NetworkView* ViewOf(GameObject* go)
{
    return go->QueryComponent<NetworkView>();
}

// The zero defaults differ from the scale of 1, 1, 1 that a sent transform carries, so a check on
// the scale passes only if the value was really decoded.
struct TransformState
{
    Vector3f position = Vector3f::zero;
    Quaternionf rotation = Quaternionf(0, 0, 0, 0);
    Vector3f scale = Vector3f::zero;
};

// A state message: its id, the view ID, and the transform read in delta mode against the
// given image (which it updates), or in plain mode.
struct StateMessage
{
    UInt8 id = 0;
    NetworkViewID viewID;
    TransformState state;
    bool ok = false;
};

// Decodes the header, then position, rotation and scale in the order the sender wrote them. A
// header that is cut short or has another marker returns early with ok still false. With an image,
// messages must be passed in the order they were sent and with the same vector, because each delta
// only makes sense against the state before it. Callers that want just the view ID may pass
// nullptr even for a delta message; the transform is then meaningless.
StateMessage ReadTransformState(const Received& r, std::vector<UInt8>* image)
{
    StateMessage m;
    BitStream s(r.data.data(), (UInt32)r.data.size(), false);
    UInt8 marker = 0;
    UInt32 time = 0;
    if (!s.ReadUInt8(marker) || marker != ID_TIMESTAMP || !s.ReadUInt32(time) || !s.ReadUInt8(m.id) ||
        !m.viewID.Read(s))
        return m;
    DeltaStateSerializer serializer;
    std::vector<UInt8> next;
    if (image != nullptr)
    {
        // The serializer reads the old image while it fills the new one, so the two need separate
        // buffers. On the first message both are empty.
        next.assign(image->size(), 0);
        serializer.InitDelta(&s, &next, image->data(), (UInt32)image->size(), true);
    }
    else
        serializer.InitPlain(&s, true);
    serializer.SerializeVector3(m.state.position, 0.00001f);
    serializer.SerializeQuaternion(m.state.rotation, 0.0001f);
    serializer.SerializeVector3(m.state.scale, 0.00001f);
    m.ok = serializer.IsOk();
    if (image != nullptr)
    {
        // Cut to the size the serializer reports, the new state becomes the baseline for the next
        // message.
        next.resize(serializer.GetNewStateSize());
        image->swap(next);
    }
    return m;
}

// A state message as a peer builds it: the body writes plain values, or a delta against an
// empty image (72).
BitStream StateMessageWith(UInt8 id, const NetworkViewID& viewID, bool delta,
                           const std::function<void(DeltaStateSerializer&)>& body)
{
    // The header must match what ReadTransformState and StateMessages expect: one marker byte,
    // four bytes of time, the message id, then the view ID.
    BitStream s;
    s.WriteUInt8(ID_TIMESTAMP);
    s.WriteUInt32(GetNetworkTime());
    s.WriteUInt8(id);
    viewID.Write(s);
    DeltaStateSerializer serializer;
    std::vector<UInt8> image;
    // With no previous state there is nothing to leave out, so the message can be decoded without
    // knowing an earlier one. The image filled here is dropped on return, so each message built
    // this way stands alone.
    if (delta)
        serializer.InitDelta(&s, &image, nullptr, 0, false);
    else
        serializer.InitPlain(&s, false);
    body(serializer);
    return s;
}

BitStream StateMessageFor(UInt8 id, const NetworkViewID& viewID, Vector3f position, bool delta)
{
    // The serializer takes its values by reference for reading as well as writing, so the
    // constants need local variables. Only the position varies between tests; rotation and scale
    // stay at identity and 1.
    return StateMessageWith(id, viewID, delta, [&](DeltaStateSerializer& serializer) {
        Quaternionf rotation = Quaternionf::identity;
        Vector3f scale(1, 1, 1);
        serializer.SerializeVector3(position, 0.00001f);
        serializer.SerializeQuaternion(rotation, 0.0001f);
        serializer.SerializeVector3(scale, 0.00001f);
    });
}

// Returns pointers into peer.received, in order of arrival. They dangle once that list is cleared
// and may do so when polling adds to it, so fetch them again after each run of frames.
std::vector<const Received*> StateMessages(const LoopbackPeer& peer)
{
    std::vector<const Received*> out;
    // The marker takes byte 0 and the time bytes 1 to 4, so the message id sits at byte 5. The
    // size check keeps that index inside a shorter timestamped message.
    for (const Received& r : peer.received)
        if (r.id == ID_TIMESTAMP && r.data.size() > 5 && (r.data[5] == ID_STATE_UPDATE || r.data[5] == ID_STATE_INITIAL))
            out.push_back(&r);
    return out;
}

// A reliable delta view: 72 first, then nothing while it does not move, then 71 with only
// the change; an unreliable view sends its full state at every tick.
TEST_F(NetworkViewTest, ServerSendsInitialStateThenOnlyChanges)
{
    LoopbackPeer client;
    StartServerAndConnect(client);
    GameObject* delta = Make("delta", {"NetworkView"});
    // The view is placed before it gets an ID, so that its very first state message already
    // carries this position.
    Trans(delta)->SetPosition(Vector3f(1, 2, 3));
    NetworkView* view = ViewOf(delta);
    EXPECT_EQ(view->GetObserved(), Trans(delta));
    view->SetViewID(manager->AllocateViewID());
    EXPECT_EQ(view->GetOwnerAddress(), manager->GetOwnAddress());

    ASSERT_TRUE(RunUntil({&client}, [&] { return !StateMessages(client).empty(); }, 5.0, false));
    // At 15 sends a second, 0.3 seconds spans about four send intervals. A view that repeated
    // itself without moving would show up as further messages.
    RunFor({&client}, 0.3);
    std::vector<const Received*> messages = StateMessages(client);
    ASSERT_EQ(messages.size(), 1u) << "an unmoved view sends nothing after its initial state";
    // Kept for both messages: the initial state fills it, and the update below takes its unchanged
    // x and y from it.
    std::vector<UInt8> image;
    StateMessage initial = ReadTransformState(*messages[0], &image);
    ASSERT_TRUE(initial.ok);
    EXPECT_EQ(initial.id, ID_STATE_INITIAL);
    EXPECT_EQ(initial.viewID, view->GetViewID());
    EXPECT_TRUE(NearVec(initial.state.position, Vector3f(1, 2, 3)));
    EXPECT_TRUE(NearVec(initial.state.scale, Vector3f(1, 1, 1)));

    Trans(delta)->SetPosition(Vector3f(1, 2, 7));
    ASSERT_TRUE(RunUntil({&client}, [&] { return StateMessages(client).size() == 2; }, 5.0, false));
    StateMessage update = ReadTransformState(*StateMessages(client)[1], &image);
    ASSERT_TRUE(update.ok);
    EXPECT_EQ(update.id, ID_STATE_UPDATE);
    EXPECT_TRUE(NearVec(update.state.position, Vector3f(1, 2, 7)));
    // Only z changed: 8+32+8 header bits, a 16-bit view ID, three flagged position floats
    // of which one is carried, and one bit for every float of the rotation and the scale.
    EXPECT_EQ(StateMessages(client)[1]->data.size(), (48u + 16u + 3u + 32u + 4u + 3u + 7u) / 8u);

    // An unreliable view sends its whole state at every tick.
    client.received.clear();
    view->SetStateSynchronization(kUnreliableStateSynch);
    // About six sends are due in 0.4 seconds at 15 a second. The bounds of 3 and 8 leave room for
    // a slow machine and for a send at either edge.
    RunFor({&client}, 0.4);
    messages = StateMessages(client);
    EXPECT_GE(messages.size(), 3u);
    for (const Received* r : messages)
    {
        // No image here: an unreliable view writes plain values, so each message must decode by
        // itself, and all three coordinates must be present.
        StateMessage plain = ReadTransformState(*r, nullptr);
        EXPECT_TRUE(plain.ok);
        EXPECT_EQ(plain.id, ID_STATE_UPDATE);
        EXPECT_TRUE(NearVec(plain.state.position, Vector3f(1, 2, 7)));
    }
    EXPECT_LE(messages.size(), 8u) << "at most the send rate of 15 a second";
}

// What a client takes: 72 before 71, only finite values, only for views it does not own.
TEST_F(NetworkViewTest, ClientAppliesTheServersStateAndRejectsWhatItMayNot)
{
    LogCapture log;
    LoopbackPeer double_;
    ConnectToDouble(double_);
    const SystemAddress client = double_.Find(ID_NEW_INCOMING_CONNECTION)->from;
    // Makes the manager player 1 with batches 3 and 4 of 50 IDs each, which are 150 to 199 and 200
    // to 249. ID 160 further down is therefore its own (160 / 50 = 3), while 20 and 33 fall in
    // batch 0 and are not.
    BitStream init = ClientInit(0, 1, 50, {3, 4});
    ASSERT_TRUE(double_.peer.Send(init, kPriorityHigh, kReliableOrdered, 0, client, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return manager->IsClient(); }));

    GameObject* moved = Make("moved", {"NetworkView"});
    ViewOf(moved)->SetViewID(AllocatedViewID(20));
    EXPECT_EQ(ViewOf(moved)->GetOwnerAddress().binaryAddress, 0u);

    auto send = [&](const BitStream& s) {
        ASSERT_TRUE(double_.peer.Send(s, kPriorityHigh, kReliableOrdered, 0, client, false));
    };
    send(StateMessageFor(ID_STATE_UPDATE, AllocatedViewID(20), Vector3f(9, 9, 9), true));
    // Waiting for the report proves that the message was handled. Checking the position straight
    // away could pass just because the message had not arrived yet.
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("but no initial state has ever been sent"); }));
    EXPECT_TRUE(NearVec(Trans(moved)->GetPosition(), Vector3f::zero));

    send(StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(20), Vector3f(4, 5, 6), true));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return NearVec(Trans(moved)->GetPosition(), Vector3f(4, 5, 6)); }));
    EXPECT_TRUE(ViewOf(moved)->HasReceivedInitialState());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad coordinate must reject the whole state: the zeros beside it are finite, yet none of
    // them may replace the 4, 5, 6 applied above.
    for (Vector3f bad : {Vector3f(nan, 0, 0), Vector3f(0, inf, 0)})
    {
        // Without this, the second case would find the report of the first and go on before its
        // own message was handled.
        log.Clear();
        // Each case from the same server: its reports are counted afresh.
        ResetNetworkReports();
        send(StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(20), bad, true));
        ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("values that are not finite"); }));
        EXPECT_TRUE(NearVec(Trans(moved)->GetPosition(), Vector3f(4, 5, 6)));
    }

    // A view of this client's own batch is this client's to move.
    GameObject* own = Make("own", {"NetworkView"});
    ViewOf(own)->SetViewID(AllocatedViewID(160));
    EXPECT_EQ(ViewOf(own)->GetOwnerAddress(), manager->GetOwnAddress());
    // The server itself sends this, so the sender is right and only the ownership of the view can
    // be the ground for refusal. The view has never moved, so any applied state would show.
    send(StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(160), Vector3f(1, 1, 1), true));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("State update for an object this players owns"); }));
    EXPECT_TRUE(NearVec(Trans(own)->GetPosition(), Vector3f::zero));

    // A client view that is not its own sends nothing; its own view goes to the server.
    // The first state message is waited for (a loaded machine may take longer than a few send
    // intervals), then a few more send intervals go by.
    double_.received.clear();
    ASSERT_TRUE(RunUntil({&double_}, [&] { return !StateMessages(double_).empty(); }));
    RunFor({&double_}, 0.3);
    // Both views exist and have IDs, so a client that also sent views it does not own would be
    // caught here with ID 20. Only the view ID is decoded, which is why passing no image is fine.
    std::vector<const Received*> sent = StateMessages(double_);
    for (const Received* r : sent)
        EXPECT_EQ(ReadTransformState(*r, nullptr).viewID, AllocatedViewID(160));

    // A view that does not exist here, and a group the server's record does not take.
    log.Clear();
    send(StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(33), Vector3f(1, 1, 1), true));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("but the NetworkView doesn't exist"); }));
    manager->SetDebugLevel(1);
    // Player 0 is the server, as the 0 in ClientInit says. After this, the same kind of message
    // that moved the view earlier is dropped because of its group, before it reaches the
    // transform.
    manager->SetReceivingEnabled(0, 0, false);
    send(StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(20), Vector3f(2, 2, 2), true));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("because the channel 0 is disabled"); }));
    EXPECT_TRUE(NearVec(Trans(moved)->GetPosition(), Vector3f(4, 5, 6)));
}

// Makes the manager a client of the double (player 1, batches 3 and 4) and returns the
// address the double reaches it on.
SystemAddress BecomeClientOf(NetworkManager& manager, LoopbackPeer& double_,
                             const std::function<bool(std::function<bool()>)>& run)
{
    // ConnectToDouble must have succeeded first, because the result of Find is dereferenced
    // without a check.
    const SystemAddress client = double_.Find(ID_NEW_INCOMING_CONNECTION)->from;
    BitStream init = ClientInit(0, 1, 50, {3, 4});
    // The ASSERT macros need a function that returns void, so this one can only record a failure
    // and carry on. That is why the callers assert IsClient() again themselves. The run argument
    // lends this free function the fixture's protected RunUntil.
    EXPECT_TRUE(double_.peer.Send(init, kPriorityHigh, kReliableOrdered, 0, client, false));
    EXPECT_TRUE(run([&] { return manager.IsClient(); }));
    return client;
}

// A peer that gets into a client's kit peer while it is connected cannot move the views its
// server owns.
TEST_F(NetworkViewTest, ClientIgnoresStateFromAnyoneButItsServer)
{
    LogCapture log;
    LoopbackPeer double_;
    ConnectToDouble(double_);
    const SystemAddress client =
        BecomeClientOf(*manager, double_, [&](std::function<bool()> done) { return RunUntil({&double_}, done); });
    ASSERT_TRUE(manager->IsClient());
    GameObject* moved = Make("moved", {"NetworkView"});
    ViewOf(moved)->SetViewID(AllocatedViewID(20));
    // The server's state goes first, so the view already has its initial state. The stranger's
    // messages then cannot be refused merely because that is missing.
    BitStream fromServer = StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(20), Vector3f(4, 5, 6), true);
    ASSERT_TRUE(double_.peer.Send(fromServer, kPriorityHigh, kReliableOrdered, 0, client, false));
    ASSERT_TRUE(RunUntil({&double_}, [&] { return NearVec(Trans(moved)->GetPosition(), Vector3f(4, 5, 6)); }));

    manager->SetDebugLevel(1);
    LoopbackPeer stranger;
    ASSERT_TRUE(stranger.Start());
    ASSERT_NO_FATAL_FAILURE(SendFromOutside(
        *manager, stranger, StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(20), Vector3f(7, 7, 7), true)));
    // An update as well as an initial state, since the two have different ids. The positions 7 and
    // 8 differ from the server's, so either one being applied would be seen.
    BitStream update = StateMessageFor(ID_STATE_UPDATE, AllocatedViewID(20), Vector3f(8, 8, 8), true);
    ASSERT_TRUE(stranger.peer.Send(update, kPriorityHigh, kReliableOrdered, 0,
                                   stranger.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from, false));
    // PumpFor runs no manager frame, so the second message gets time to arrive before the manager
    // next reads its peer.
    PumpFor({&stranger}, 0.1);
    ASSERT_TRUE(RunUntil({&double_, &stranger}, [&] {
        // Both messages say the same: the stranger's second is counted, not reported again.
        return log.Count("because the channel 0 is disabled") + log.Count("from someone else than the server") >= 1;
    }));
    // The wait above ends at the first report; these extra frames let the other message be handled
    // before the position is checked.
    RunFor({&double_, &stranger}, 0.1);
    EXPECT_TRUE(NearVec(Trans(moved)->GetPosition(), Vector3f(4, 5, 6)));
    EXPECT_TRUE(manager->IsClient());
    EXPECT_EQ(manager->GetConnectedPlayerIDs(), std::vector<int>{0});
}

// Rigid-body and animation state from the wire must be finite: a value that is not leaves
// the view as it was.
class NetworkViewObservedTest : public NetworkTest
{
protected:
    // The base SetUp must come first. On its first run it builds the message tables and calls
    // PhysicsManager::CleanupClass, which would undo an initialisation made before it.
    void SetUp() override
    {
        NetworkTest::SetUp();
        PhysicsManager::InitializeClass();
        ASSERT_NE(GetDynamicsScene(), nullptr);
        physics = static_cast<PhysicsManager*>(Object::CreateInstanceOfClass(ClassID_PhysicsManager));
        SetManagerByIndex(ManagerTable::kPhysicsManager, physics);
    }
    void TearDown() override
    {
        // The bodies go before the world they live in.
        NetworkTest::TearDown();
        // The slot is emptied before the object is deleted, so that no lookup can return a deleted
        // manager. The class cleanup comes last, after everything that uses the physics world.
        SetManagerByIndex(ManagerTable::kPhysicsManager, nullptr);
        UnpersistAndDeleteObject(physics);
        PhysicsManager::CleanupClass();
    }
    PhysicsManager* physics = nullptr;
};

TEST_F(NetworkViewObservedTest, ClientRejectsNonFiniteBodyAndAnimationState)
{
    LogCapture log;
    LoopbackPeer double_;
    ConnectToDouble(double_);
    const SystemAddress client =
        BecomeClientOf(*manager, double_, [&](std::function<bool()> done) { return RunUntil({&double_}, done); });
    ASSERT_TRUE(manager->IsClient());

    GameObject* bodyObject = Make("body", {"Rigidbody", "NetworkView"});
    Rigidbody* body = bodyObject->QueryComponent<Rigidbody>();
    ASSERT_NE(body, nullptr);
    // The observed component decides what the view's messages contain. Here that is position,
    // rotation, velocity and angular velocity; for the animation it is an enabled flag, a weight
    // and a time.
    ViewOf(bodyObject)->SetObserved(body);
    ViewOf(bodyObject)->SetViewID(AllocatedViewID(20));
    GameObject* animated = Make("animated", {"Animation", "NetworkView"});
    Animation* animation = animated->QueryComponent<Animation>();
    // Keep hands the clip to the fixture, which deletes it in TearDown. Unlike the objects from
    // Make, it is created directly and would otherwise be left behind.
    AnimationClip* clip = Keep(new AnimationClip());
    clip->SetName("walk");
    animation->AddClip(*clip);
    animation->BuildAnimationStates();
    // The messages below carry the values of exactly one animation state, so a second state would
    // leave them too short to decode.
    ASSERT_EQ(animation->GetStateCount(), 1);
    AnimationState* walk = animation->GetStates()[0];
    ViewOf(animated)->SetObserved(animation);
    ViewOf(animated)->SetViewID(AllocatedViewID(21));

    // The field order here is the wire format: swapping velocity and angular velocity, for
    // instance, would still decode, but into the wrong values.
    auto bodyState = [](Vector3f position, Vector3f velocity) {
        return StateMessageWith(ID_STATE_INITIAL, AllocatedViewID(20), true, [&](DeltaStateSerializer& s) {
            Quaternionf rotation = Quaternionf::identity;
            Vector3f angular = Vector3f::zero;
            s.SerializeVector3(position, 0.00001f);
            s.SerializeQuaternion(rotation, 0.0001f);
            s.SerializeVector3(velocity, 0.00001f);
            s.SerializeVector3(angular, 0.00001f);
        });
    };
    auto animationState = [](float weight, float time) {
        return StateMessageWith(ID_STATE_INITIAL, AllocatedViewID(21), true, [&](DeltaStateSerializer& s) {
            bool enabled = true;
            s.SerializeBool(enabled);
            s.SerializeFloat(weight, 0.01f);
            s.SerializeFloat(time, 0.01f);
        });
    };
    auto send = [&](const BitStream& s) {
        ASSERT_TRUE(double_.peer.Send(s, kPriorityHigh, kReliableOrdered, 0, client, false));
    };
    // Good states come first, so that there is something for the bad ones to overwrite and both
    // views already have their initial state.
    send(bodyState(Vector3f(1, 2, 3), Vector3f(0, 4, 0)));
    send(animationState(0.5f, 0.25f));
    // Serves twice: as the condition to wait for until the good states have arrived, and after
    // each bad message as proof that nothing moved. The values hold still meanwhile because the
    // loop calls just the manager's Update and steps neither physics nor animation.
    auto unchanged = [&] {
        return NearVec(body->GetPosition(), Vector3f(1, 2, 3)) && NearVec(body->GetVelocity(), Vector3f(0, 4, 0)) &&
               walk->GetEnabled() && std::abs(walk->GetWeight() - 0.5f) < 1e-5f &&
               std::abs(walk->GetTime() - 0.25f) < 1e-5f;
    };
    ASSERT_TRUE(RunUntil({&double_}, unchanged));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        BitStream message;
    } cases[] = {
        {"a body position that is not a number", bodyState(Vector3f(nan, 2, 3), Vector3f(0, 4, 0))},
        {"an infinite body velocity", bodyState(Vector3f(1, 2, 3), Vector3f(0, -inf, 0))},
        {"an animation weight that is not a number", animationState(nan, 0.25f)},
        {"an infinite animation time", animationState(0.5f, inf)},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        ResetNetworkReports();
        send(c.message);
        ASSERT_TRUE(RunUntil({&double_}, [&] { return log.Contains("values that are not finite"); }));
        EXPECT_TRUE(unchanged()) << "position " << body->GetPosition().x << " weight " << walk->GetWeight()
                                 << " time " << walk->GetTime();
    }
}

// A server takes a view's state only from the view's owner.
TEST_F(NetworkViewTest, ServerTakesStateOnlyFromTheOwner)
{
    LogCapture log;
    LoopbackPeer client;
    StartServerAndConnect(client);
    // The address the acceptance came from is the server as this client sees it, and so the target
    // for everything the client sends.
    const SystemAddress to = client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    GameObject* servers = Make("server's", {"NetworkView"});
    ViewOf(servers)->SetViewID(manager->AllocateViewID());
    GameObject* clients = Make("client's", {"NetworkView"});
    ViewOf(clients)->SetViewID(AllocatedViewID(60)); // batch 1: player 1's
    EXPECT_EQ(ViewOf(clients)->GetOwnerAddress(), manager->GetSystemAddress(1));

    BitStream taken = StateMessageFor(ID_STATE_INITIAL, AllocatedViewID(60), Vector3f(3, 0, 0), true);
    BitStream refused = StateMessageFor(ID_STATE_INITIAL, ViewOf(servers)->GetViewID(), Vector3f(5, 0, 0), true);
    // The refused message goes first on the same ordered channel. Once the second has moved its
    // view, the first must already have been handled, so the check on the server's view below
    // cannot pass too early.
    ASSERT_TRUE(client.peer.Send(refused, kPriorityHigh, kReliableOrdered, 0, to, false));
    ASSERT_TRUE(client.peer.Send(taken, kPriorityHigh, kReliableOrdered, 0, to, false));
    ASSERT_TRUE(RunUntil({&client}, [&] { return NearVec(Trans(clients)->GetPosition(), Vector3f(3, 0, 0)); }, 5.0,
                         false));
    EXPECT_TRUE(log.Contains("State update for an object received that is not owned by the sender"));
    EXPECT_TRUE(NearVec(Trans(servers)->GetPosition(), Vector3f::zero));
    // The server never sends a view's state to its owner.
    client.received.clear();
    RunFor({&client}, 0.3);
    for (const Received* r : StateMessages(client))
        EXPECT_NE(ReadTransformState(*r, nullptr).viewID, AllocatedViewID(60));
}

TEST_F(NetworkViewTest, GroupsAndInitialStateBits)
{
    LogCapture log;
    NetworkView* view = ViewOf(Make("view", {"NetworkView"}));
    view->SetGroup(5);
    // 32 is the first value past the range, and -1 turns into 4294967295, the largest. Group 5 was
    // set beforehand, so a refused call that fell back to a default group would be noticed.
    for (UInt32 bad : {32u, (UInt32)-1})
    {
        view->SetGroup(bad);
        EXPECT_EQ(view->GetGroup(), 5u);
    }
    EXPECT_EQ(log.Count("Groups must be between 0 and 31."), 2u);
    EXPECT_FALSE(view->HasInitialStateSent(3));
    // Clearing a flag that was never set must not set it, as a plain toggle would.
    view->SetInitialStateSent(3, false);
    EXPECT_FALSE(view->HasInitialStateSent(3));
    view->SetInitialStateSent(3, true);
    EXPECT_TRUE(view->HasInitialStateSent(3));
    // The flags are separate for each number: setting 3 must leave its neighbour 2 alone.
    EXPECT_FALSE(view->HasInitialStateSent(2));
    view->ResetNetworkState();
    EXPECT_FALSE(view->HasInitialStateSent(3));
}

// ---- instantiation and destruction ----

GUID Guid(UInt32 a)
{
    // Only the first word varies, so Guid(1) and Guid(9) differ while two calls with the same
    // argument compare equal. The prefab map of the fixture holds just Guid(1).
    GUID g;
    g.data[0] = a;
    g.data[1] = 2;
    g.data[2] = 3;
    g.data[3] = 4;
    return g;
}

// Writes the call's arguments in the order InstantiateFromStream reads them: group, four GUID
// words, component, position, rotation, count, view IDs. The count is passed apart from the IDs so
// that a test can claim more or fewer than the message holds.
BitStream InstantiateMessage(const GUID& guid, std::vector<UInt32> ids, SInt32 count, Vector3f position,
                             SInt32 group = 0)
{
    BitStream s;
    DeltaStateSerializer serializer;
    serializer.InitPlain(&s, false);
    serializer.SerializeInt(group);
    for (int i = 0; i < 4; i++)
    {
        SInt32 w = (SInt32)guid.data[i];
        serializer.SerializeInt(w);
    }
    UInt8 component = 255;
    serializer.SerializeByte(component);
    Quaternionf rotation = Quaternionf::identity;
    serializer.SerializeVector3(position, 0);
    serializer.SerializeQuaternion(rotation, 0);
    serializer.SerializeInt(count);
    for (UInt32 id : ids)
    {
        NetworkViewID viewID = AllocatedViewID(id);
        serializer.SerializeViewID(viewID);
    }
    return s;
}

// Adds a prefab that can be instantiated by GUID and a manager for delayed calls. The prefab has
// two views, so a matching message carries two IDs, the first of them for the root.
class NetworkInstantiateTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // A prefab with a view on its root and one on its child.
        prefab = Make("Ship", {"NetworkView"});
        child = Make("Turret", {"NetworkView"});
        Trans(child)->SetParent(Trans(prefab));
        NetworkManager::AssetToPrefab map;
        map[Guid(1)] = PPtr<GameObject>(prefab);
        manager->SetAssetToPrefab(map);
        // Network destruction is deferred to the frame's delayed calls.
        calls = new DelayedCallManager();
        SetManagerByIndex(ManagerTable::kDelayedCallManager, calls);
    }
    void TearDown() override
    {
        SetManagerByIndex(ManagerTable::kDelayedCallManager, nullptr);
        UnpersistAndDeleteObject(calls);
        NetworkTest::TearDown();
    }
    // Finds the views outside the prefab, including those on objects a test made with Make. It
    // also has a side effect: each object found is handed to Keep, since clones are created by the
    // manager and the fixture would not know to delete them.
    std::vector<NetworkView*> ClonesViews()
    {
        std::vector<NetworkView*> views;
        std::vector<SInt32> ids;
        Object::FindAllDerivedObjects(ClassID_NetworkView, &ids);
        for (SInt32 id : ids)
        {
            NetworkView* v = static_cast<NetworkView*>(InstanceIDToObject(id));
            GameObject* go = v->GetGameObject();
            if (go != prefab && go != child)
            {
                // This runs once a frame inside wait loops, so the list prevents registering the
                // same object again and again. TearDown looks objects up by ID and skips those
                // already gone, such as a child deleted with its root.
                if (std::find(kept.begin(), kept.end(), go) == kept.end())
                    kept.push_back(Keep(go));
                views.push_back(v);
            }
        }
        return views;
    }
    GameObject* prefab = nullptr;
    GameObject* child = nullptr;
    DelayedCallManager* calls = nullptr;
    std::vector<GameObject*> kept;
};

TEST_F(NetworkInstantiateTest, MismatchedCountsKeepTheCloneAndDamagedMessagesAreRefused)
{
    LogCapture log;
    // Three IDs for a prefab with two views: the mismatch is reported, but the clone stays and its
    // root still gets the first ID, 70.
    BitStream three = InstantiateMessage(Guid(1), {70, 71, 72}, 3, Vector3f(1, 2, 3));
    Object* clone = manager->InstantiateFromStream(three, UNASSIGNED_SYSTEM_ADDRESS, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(log.Contains("Network.Instantiate received non-matching number of view id's as contained in prefab"));
    std::vector<NetworkView*> views = ClonesViews();
    ASSERT_EQ(views.size(), 2u);
    GameObject* root = dynamic_object_cast<GameObject>(clone);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(NearVec(Trans(root)->GetPosition(), Vector3f(1, 2, 3)));
    EXPECT_EQ(ViewOf(root)->GetViewID(), AllocatedViewID(70));

    struct Case
    {
        const char* what;
        BitStream message;
        const char* report;
    } cases[] = {
        {"a count the message cannot hold", InstantiateMessage(Guid(1), {70}, 1 << 30, Vector3f::zero),
         "Network.Instantiate received a damaged message"},
        {"a negative count", InstantiateMessage(Guid(1), {}, -1, Vector3f::zero),
         "Network.Instantiate received a damaged message"},
        {"a position that is not finite",
         InstantiateMessage(Guid(1), {}, 0, Vector3f(std::numeric_limits<float>::infinity(), 0, 0)),
         "position or rotation that is not finite"},
        {"an unknown asset", InstantiateMessage(Guid(9), {}, 0, Vector3f::zero),
         "because the asset couldn't be found in the project"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        EXPECT_EQ(manager->InstantiateFromStream(c.message, UNASSIGNED_SYSTEM_ADDRESS, 0), nullptr);
        EXPECT_TRUE(log.Contains(c.report)) << log.Text();
    }
    // Still the two views of the first clone: no refused message left a partly built object
    // behind.
    EXPECT_EQ(ClonesViews().size(), 2u);
}

// A client instantiates only with IDs of its own batches, and destroys only its own views.
TEST_F(NetworkInstantiateTest, ServerChecksTheSendersViewIDs)
{
    LogCapture log;
    LoopbackPeer client;
    StartServerAndConnect(client);
    const SystemAddress to = client.Find(ID_CONNECTION_REQUEST_ACCEPTED)->from;
    // A second client hears what the server relays.
    LoopbackPeer other;
    ASSERT_TRUE(other.Start());
    ASSERT_TRUE(other.peer.Connect("127.0.0.1", server.port, nullptr, 0));
    ASSERT_TRUE(RunUntil({&other}, [&] { return other.Find(ID_CLIENT_INIT) != nullptr; }, 5.0, false));
    // IDs 1 and 2 are the server's, 50 and 51 player 1's.
    BitStream stolen = InstantiateMessage(Guid(1), {1, 2}, 2, Vector3f::zero);
    BitStream own = InstantiateMessage(Guid(1), {50, 51}, 2, Vector3f(0, 4, 0));
    const NetworkTime now = GetNetworkTime();
    // The stolen IDs go first on the ordered channel. When the clone of the second call exists,
    // the first has already been judged, so exactly two clone views means it made none.
    ASSERT_TRUE(client.peer.RPC("__RPCNetworkInstantiate", &stolen, kPriorityHigh, kReliableOrdered, 0, to, false, &now));
    ASSERT_TRUE(client.peer.RPC("__RPCNetworkInstantiate", &own, kPriorityHigh, kReliableOrdered, 0, to, false, &now));
    ASSERT_TRUE(RunUntil({&client, &other}, [&] { return ClonesViews().size() == 2 && other.Count(ID_RPC) >= 1; },
                         5.0, false));
    EXPECT_TRUE(log.Contains("used the view ID AllocatedID: 1 that it does not own"));
    // A refused call must not be buffered either, or it would be replayed to players who join
    // later. The one entry is filed under the sender, player 1.
    EXPECT_EQ(manager->GetBufferedRPCCount(), 1u);
    EXPECT_EQ(manager->GetBufferedRPCs()[0].playerID, 1);
    EXPECT_EQ(manager->FindNetworkView(AllocatedViewID(50))->GetOwnerAddress(), manager->GetSystemAddress(1));

    // Destroying a view of the server's is refused; the client's own goes.
    GameObject* servers = Make("server's", {"NetworkView"});
    // ID 3 lies in batch 0, the server's, and is free because the refused call for 1 and 2 never
    // used it or them.
    ViewOf(servers)->SetViewID(AllocatedViewID(3));
    BitStream destroyServers, destroyOwn;
    AllocatedViewID(3).Write(destroyServers);
    AllocatedViewID(50).Write(destroyOwn);
    ASSERT_TRUE(client.peer.RPC("__RPCNetworkDestroy", &destroyServers, kPriorityHigh, kReliableOrdered, 0, to, false,
                                &now));
    ASSERT_TRUE(client.peer.RPC("__RPCNetworkDestroy", &destroyOwn, kPriorityHigh, kReliableOrdered, 0, to, false, &now));
    ASSERT_TRUE(RunUntil({&client, &other}, [&] { return log.Contains("may not destroy the view 'AllocatedID: 3'"); }, 5.0,
                         false));
    ASSERT_TRUE(RunUntil({&client, &other}, [&] {
        // An accepted destruction is only queued by the manager's frame, so the delayed calls have
        // to be run here or the view would never go away.
        calls->Update(DelayedCallManager::kRunDynamicFrameRate);
        return manager->FindNetworkView(AllocatedViewID(50)) == nullptr;
    }, 5.0, false));
    // Relays travel in order on one channel: the refused calls would be among these.
    ASSERT_TRUE(RunUntil({&client, &other}, [&] { return other.Count(ID_RPC) >= 2; }, 5.0, false));
    // Two relays have arrived by now; this gives a wrongly relayed third one time to show up
    // before the exact count is checked.
    RunFor({&client, &other}, 0.1);
    EXPECT_EQ(other.Count(ID_RPC), 2) << "only the accepted instantiation and destruction are relayed";
    EXPECT_FALSE(log.Contains("may not destroy the view 'AllocatedID: 50'"));
    EXPECT_FALSE(log.Contains("could not be located"));
    EXPECT_EQ(manager->FindNetworkView(AllocatedViewID(3)), ViewOf(servers));
    EXPECT_EQ(ViewOf(servers)->GetGameObject(), servers);
    // The own clone went with its child's view.
    EXPECT_EQ(manager->FindNetworkView(AllocatedViewID(51)), nullptr);
    // Both clone views are gone, and the only view left outside the prefab is the one the client
    // was not allowed to destroy.
    EXPECT_EQ(ClonesViews(), std::vector<NetworkView*>{ViewOf(servers)});
}

// A new scene view ID is one above the highest scene ID of every view, registered or not. A
// view keeps a scene ID that is not 0 and that no other registered view has (all three
// fields compared); anything else is fixed with a new one, and a line names the old ID.
TEST_F(NetworkViewTest, SceneViewIDsAreNewAboveTheHighestAndFixedWhenInvalid)
{
    LogCapture log;
    // With no views at all the highest scene ID counts as 0, so the first new one is 1.
    EXPECT_EQ(manager->NewSceneViewID(), SceneViewID(1, 0));
    GameObject* a = Make("a", {"NetworkView"});
    ViewOf(a)->SetViewID(SceneViewID(3, 2));
    GameObject* b = Make("b", {"NetworkView"});
    ViewOf(b)->SetViewID(AllocatedViewID(40));
    GameObject* sleeping = Make("sleeping", {"NetworkView"});
    ViewOf(sleeping)->SetViewID(SceneViewID(7, 0));
    // Deactivating takes the view out of the registered ones while the object lives on. Its ID 7
    // therefore still raises the next new ID, but does not count as taken during validation.
    sleeping->Deactivate();
    // The inactive view counts, the allocated 40 does not; the new ID has level prefix 0.
    EXPECT_EQ(manager->NewSceneViewID(), SceneViewID(8, 0));

    EXPECT_EQ(NetworkManager::GetViewIDOrZero(ViewOf(a)), SceneViewID(3, 2));
    EXPECT_TRUE(NetworkManager::GetViewIDOrZero(nullptr).IsUnassigned());

    struct Case
    {
        const char* what;
        const NetworkView* view;
        NetworkViewID id;
        bool fixed;
    };
    // View a holds scene 3 with prefix 2, so 3 with prefix 0 is a different ID and stays, while 3
    // with prefix 2 is a clash for b but not for a itself. With a null view there is no owner to
    // exempt, so the same ID counts as in use.
    const Case cases[] = {
        {"its own ID", ViewOf(a), SceneViewID(3, 2), false},
        {"a free ID", ViewOf(b), SceneViewID(5, 0), false},
        {"another view's ID under another level prefix", ViewOf(b), SceneViewID(3, 0), false},
        {"the ID of a view that is not registered", ViewOf(b), SceneViewID(7, 0), false},
        {"another view's ID", ViewOf(b), SceneViewID(3, 2), true},
        {"an ID in use, for no view", nullptr, SceneViewID(3, 2), true},
        {"scene ID 0", ViewOf(b), SceneViewID(0, 0), true},
        {"an allocated ID", ViewOf(a), AllocatedViewID(12), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        const NetworkViewID result = manager->ValidateSceneViewID(c.view, c.id);
        // Every fix gives 8 because nothing is assigned between the cases: the highest scene ID
        // remains the 7 of the sleeping view.
        EXPECT_EQ(result, c.fixed ? SceneViewID(8, 0) : c.id);
        EXPECT_EQ(log.Contains("Fixing invalid scene view ID " + c.id.ToString() +
                               " (Filename: Runtime/Network/NetworkManager "), c.fixed) << log.Text();
        EXPECT_EQ(log.Count("Fixing invalid scene view ID"), c.fixed ? 1u : 0u);
    }
    // Fixing assigns nothing: the views keep their IDs.
    EXPECT_EQ(ViewOf(a)->GetViewID(), SceneViewID(3, 2));
    EXPECT_EQ(ViewOf(b)->GetViewID(), AllocatedViewID(40));
}
} // namespace
