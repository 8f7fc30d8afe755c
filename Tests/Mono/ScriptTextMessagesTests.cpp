/*
 * Sends text-carrying events to script behaviours through the event queue and checks which scripts
 * hear them. The fixture loads the behaviour scripts before a test, which then builds its game
 * objects by name. Scripts write what they hear to a journal, and the test compares it after
 * draining the queue and again after running events directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BehaviourManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{

// The behaviour scripts in a fresh domain, with the managers a script behaviour joins.
class URLFetchToScripts : public monotest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        StartWorld("Managed/BehaviourScripts.dll", monotest::kBehaviourScriptsIdentifier);
    }

    // A game object with a transform and a script behaviour of each class.
    GameObject* Make(const char* name, const std::vector<std::string>& classNames)
    {
        GameObject* go = MakeGameObject(name);
        for (const std::string& className : classNames)
            AddScriptBehaviour(*go, className);
        return go;
    }
};

TEST_F(URLFetchToScripts, FetchedTextReachesEveryScriptWithTheMethodAtTheNextDrain)
{
    // Two Hearers on one object show that each script with the method gets the text, so the
    // journal holds two entries per event.
    Make("Listener", {"Hearer", "Mover", "Hearer"});
    Make("Deaf", {"Mover"});

    EventQueue& queue = GetEventQueue();
    queue.PostEvent(new ZorvaURLFetchEvent("/Listener", "Hear", "fetched text"));
    queue.PostEvent(new ZorvaURLFetchEvent("/Deaf", "Hear", "lost"));
    queue.PostEvent(new ZorvaURLFetchEvent("Nobody", "Hear", "lost"));
    // Posting alone delivers nothing; the scripts run inside ProcessEvents.
    EXPECT_EQ(Journal(), "");
    queue.ProcessEvents();
    EXPECT_EQ(Journal(), "Listener hears fetched text Listener hears fetched text");

    // Run directly, an event reports whether some script took the text. The path finds the object
    // with or without its leading slash.
    ZorvaURLFetchEvent deaf("/Deaf", "Hear", "x");
    EXPECT_FALSE(deaf.Execute());
    ZorvaURLFetchEvent listener("Listener", "Hear", "again");
    EXPECT_TRUE(listener.Execute());
    EXPECT_EQ(Journal(), "Listener hears again Listener hears again");
}
} // namespace
