/*
 * Checks the order, ownership and threading of an event queue, first alone and then inside the
 * player's frame step, and last an event that carries text to a game object found by its path. The
 * first group's events write "run:" and "delete:" lines to one shared log, so a single comparison
 * covers both execution order and lifetime. Events of the frame test write to the player loop's
 * own list instead, which places them relative to the script callbacks. The URL tests swap a
 * recorder into the script message seam and put the old services back afterwards. The logs are
 * globals, so they are emptied before a test relies on them.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Misc/PlayerLoopTestSupport.h"

namespace
{
// What the events did, in order ("run:<name>", "delete:<name>"), and on which thread.
std::mutex gLogMutex;
std::vector<std::string> gLog;
std::vector<std::thread::id> gRanOn;

// Callers must not hold gLogMutex, because std::mutex cannot be locked twice by one thread.
void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.push_back(line);
}

class RecordingEvent : public EventQueueEvent
{
public:
    // The queue may stay null only while both flags are false: Execute uses it without a check.
    RecordingEvent(std::string name, EventQueue* queue = nullptr, bool repost = false, bool drain = false)
        : m_Name(std::move(name)), m_Queue(queue), m_Repost(repost), m_Drain(drain)
    {
    }
    // Logging here makes deletion visible whether the event ran or not.
    ~RecordingEvent() override { Log("delete:" + m_Name); }
    bool Execute() override
    {
        Log("run:" + m_Name);
        {
            // The lock covers the push alone. It has to be released before the calls below, since
            // an event run or deleted from there would log and lock the same mutex again.
            std::lock_guard<std::mutex> lock(gLogMutex);
            gRanOn.push_back(std::this_thread::get_id());
        }
        // The follow-up gets the name plus "+" and no flags, so "a" leads to "a+" and the chain
        // stops there.
        if (m_Repost)
            m_Queue->PostEvent(new RecordingEvent(m_Name + "+"));
        if (m_Drain)
            m_Queue->ProcessEvents(); // a drain inside a drain returns at once
        return true;
    }

private:
    std::string m_Name;
    EventQueue* m_Queue;
    bool m_Repost;
    bool m_Drain;
};

class EventQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gLog.clear();
        gRanOn.clear();
    }
};

TEST_F(EventQueueTest, DrainRunsEventsInPostingOrderAndDeletesEachAfterItRan)
{
    EventQueue queue;
    queue.ProcessEvents(); // empty: nothing happens
    EXPECT_TRUE(gLog.empty());

    queue.PostEvent(new RecordingEvent("a"));
    // This one drains from inside the running drain. If the inner call did any work, "run:c" would
    // show up before "delete:b".
    queue.PostEvent(new RecordingEvent("b", &queue, false, true));
    queue.PostEvent(new RecordingEvent("c"));
    // A null event leaves no trace: the log holds the three named events only and the count ends
    // at 0.
    queue.PostEvent(nullptr);
    queue.ProcessEvents();
    EXPECT_EQ(gLog, (std::vector<std::string>{"run:a", "delete:a", "run:b", "delete:b", "run:c", "delete:c"}));
    EXPECT_EQ(queue.GetQueuedEventCount(), 0u);
}

TEST_F(EventQueueTest, EventPostedByAnEventWaitsForTheNextDrain)
{
    EventQueue queue;
    queue.PostEvent(new RecordingEvent("a", &queue, true));
    queue.PostEvent(new RecordingEvent("b"));
    queue.ProcessEvents();
    // A drain takes only what was queued when it began, so "a+", posted while "a" ran, is missing
    // here and makes up the count of 1 below.
    EXPECT_EQ(gLog, (std::vector<std::string>{"run:a", "delete:a", "run:b", "delete:b"}));
    EXPECT_EQ(queue.GetQueuedEventCount(), 1u);
    gLog.clear();
    queue.ProcessEvents();
    EXPECT_EQ(gLog, (std::vector<std::string>{"run:a+", "delete:a+"}));
}

TEST_F(EventQueueTest, DestroyingTheQueueDeletesUnrunEvents)
{
    {
        EventQueue queue;
        queue.PostEvent(new RecordingEvent("a"));
        queue.PostEvent(new RecordingEvent("b"));
    }
    // The inner scope ends the queue's life before this check. There are no "run:" lines, and
    // deletion follows posting order.
    EXPECT_EQ(gLog, (std::vector<std::string>{"delete:a", "delete:b"}));
}

TEST_F(EventQueueTest, PostersOnManyThreadsKeepTheirOwnOrderAndEveryEventRunsOnce)
{
    EventQueue queue;
    const int kThreads = 4;
    const int kEach = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; t++)
        posters.emplace_back(
            [&queue, t]
            {
                for (int i = 0; i < kEach; i++)
                    queue.PostEvent(new RecordingEvent(std::to_string(t) + "." + std::to_string(i)));
            });
    // The main thread drains while the posters run.
    for (int round = 0; round < 50; round++)
        queue.ProcessEvents();
    for (std::thread& poster : posters)
        poster.join();
    // With the posters joined nothing more can arrive, so this drain picks up whatever the 50
    // rounds were too early for.
    queue.ProcessEvents();

    // next[t] is the number expected from poster t. Lines of different posters may interleave
    // freely; only the order within one poster is checked.
    std::vector<int> next(kThreads, 0);
    int runs = 0;
    for (const std::string& line : gLog)
    {
        // rfind with position 0 is a prefix test, which drops the "delete:" lines.
        if (line.rfind("run:", 0) != 0)
            continue;
        runs++;
        // For "run:2.17" the text from index 4 is "2.17"; stoi stops at the dot and gives 2, and
        // the part after the dot gives 17.
        const int t = std::stoi(line.substr(4));
        const int i = std::stoi(line.substr(line.find('.') + 1));
        EXPECT_EQ(i, next[t]) << line;
        next[t] = i + 1;
    }
    // 4 * 200 = 800 runs. Together with the gapless numbering above, this rules out lost and
    // repeated events.
    EXPECT_EQ(runs, kThreads * kEach);
    for (std::thread::id id : gRanOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

// ---------------------------------------------------------------------------
// The frame step drains the process's queue.

class EventQueueFrameTest : public PlayerWorldTest
{
};

class FrameEvent : public EventQueueEvent
{
public:
    explicit FrameEvent(int index) : m_Index(index) {}
    bool Execute() override
    {
        PlayerTestEvents().push_back("event:" + std::to_string(m_Index));
        // Pushed without gLogMutex: the test joins its worker before it steps the frame.
        gRanOn.push_back(std::this_thread::get_id());
        return true;
    }

private:
    int m_Index;
};

TEST_F(EventQueueFrameTest, WorkerEventsRunOnTheMainThreadInTheNextFrameAfterTheUpdatePasses)
{
    gRanOn.clear();
    MakeBehaviour("b");
    PlayerStepFrame(true);
    // Drops what the first frame recorded, so the list describes the second frame only.
    PlayerTestEvents().clear();

    std::thread worker(
        []
        {
            for (int i = 0; i < 3; i++)
                GetEventQueue().PostEvent(new FrameEvent(i));
        });
    // Joining first guarantees that all three events are queued, so the empty list below shows
    // that posting alone runs nothing.
    worker.join();
    EXPECT_TRUE(PlayerTestEvents().empty());

    TestClock::Advance(0.02);
    PlayerStepFrame(true);
    std::vector<std::string> seen;
    // Other callbacks of the frame are filtered out; only the place of the events after LateUpdate
    // matters.
    for (const std::string& e : PlayerTestEvents())
        if (e == "b:LateUpdate" || e.rfind("event:", 0) == 0)
            seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<std::string>{"b:LateUpdate", "event:0", "event:1", "event:2"}));
    ASSERT_EQ(gRanOn.size(), 3u);
    for (std::thread::id id : gRanOn)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(GetEventQueue().GetQueuedEventCount(), 0u);
}

// ---------------------------------------------------------------------------
// URL fetch events

struct Delivery
{
    GameObject* gameObject;
    std::string method;
    std::string text;
};
std::vector<Delivery> gDeliveries;

bool RecordDelivery(GameObject& gameObject, const std::string& method, const std::string& text)
{
    gDeliveries.push_back({&gameObject, method, text});
    return true;
}

class URLFetchEventTest : public PlayerWorldTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the seam is replaced only while
        // the player world exists.
        PlayerWorldTest::SetUp();
        gDeliveries.clear();
        m_Previous = GetScriptMessageServices();
        InstallSeam<ScriptMessageServices>().sendTextToScripts = &RecordDelivery;
    }
    void TearDown() override
    {
        InstallSeam<ScriptMessageServices>() = m_Previous;
        PlayerWorldTest::TearDown();
    }
    // Without a parent the node is a root, reached as "/" plus its name.
    GameObject* MakeNode(const std::string& name, Transform* parent = nullptr)
    {
        GameObject* go = new GameObject();
        go->SetName(name);
        Transform* transform = new Transform();
        go->AddComponentInternal(transform);
        if (parent != nullptr)
            transform->SetParent(parent);
        go->Activate();
        return go;
    }
    ScriptMessageServices m_Previous = GetDefaultScriptMessageServices();
};

TEST_F(URLFetchEventTest, DeliversTheTextToTheObjectAtThePath)
{
    GameObject* root = MakeNode("Root");
    GameObject* child = MakeNode("Child", root->QueryComponent<Transform>());

    // The event lives on the stack and is executed directly. Posting it would hand it to a queue
    // that deletes its events.
    ZorvaURLFetchEvent found("/Root/Child", "OnFetched", "payload");
    EXPECT_TRUE(found.Execute());
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].gameObject, child);
    EXPECT_EQ(gDeliveries[0].method, "OnFetched");
    EXPECT_EQ(gDeliveries[0].text, "payload");

    ZorvaURLFetchEvent missing("/Nobody", "OnFetched", "payload");
    // An unknown path makes Execute return false, and the delivery count stays at 1.
    EXPECT_FALSE(missing.Execute());
    EXPECT_EQ(gDeliveries.size(), 1u);
}
} // namespace
