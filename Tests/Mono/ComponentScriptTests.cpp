/*
 * Runs managed behaviour scripts on game objects and checks how components are added, removed,
 * invoked and carried into another level. A typical test makes a game object, runs a frame so that
 * its scripts act, and compares the text they left in the journal and the captured log with what
 * is expected. Many results are worked out inside the scripts and arrive as words such as "True"
 * in the journal. Reading the journal also empties it, so each comparison covers what was written
 * since the last read.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoad.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/LevelSwitchSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{

// The behaviour scripts in a fresh domain with the managers a frame needs; scripts are
// added to game objects the way a game adds them.
class ComponentScripts : public monotest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        StartWorld("Managed/BehaviourScripts.dll", monotest::kBehaviourScriptsIdentifier);
        for (const char* name :
             {"Helper", "NeedsHelper", "CycleA", "CycleB", "DataAsset", "ComponentUser", "Invoker", "Keeper", "Maker"})
            Script(name);
        // Discards what start-up wrote, so a test's first read holds its own entries alone.
        Journal();
    }

    GameObject* Make(const std::string& name, const std::vector<std::string>& components)
    {
        GameObject* go = GameObjectUtility::CreateGameObjectWithComponents(name, components);
        // Activated once the whole component list is in place. The fixture notes the instance ID
        // and not the pointer, since an ID can still be looked up after the object is gone.
        go->Activate();
        m_GameObjects.push_back(go->GetInstanceID());
        return go;
    }

    // Script components share the class MonoBehaviour, so they are listed by the class name of
    // their script. Other components, and behaviours without a script, go by their engine class
    // name. A Transform followed by a Helper script gives {"Transform", "Helper"}.
    std::vector<std::string> ComponentNames(const GameObject& go)
    {
        std::vector<std::string> names;
        for (int i = 0; i < go.GetComponentCount(); i++)
        {
            MonoBehaviour* behaviour = dynamic_object_cast<MonoBehaviour>(go.GetComponentAtIndex(i));
            names.push_back(behaviour != nullptr && behaviour->GetScript() != nullptr
                                ? behaviour->GetScript()->GetScriptClassName()
                                : Object::LookupClassName(go.GetComponentClassIDAtIndex(i)));
        }
        return names;
    }
};

TEST_F(ComponentScripts, ScriptsAddTheirRequirementsFirstAndCannotRemoveWhatIsNeeded)
{
    GameObject* go = Make("Builder", {"Transform", "ComponentUser"});
    // Capturing has to begin before the frame, because ComponentUser makes its requests while the
    // frame runs.
    LogCapture capture;
    Frame();
    // The count of 6 is the two components asked for plus Helper, NeedsHelper, CycleB and CycleA.
    // The refused second Transform and the DataAsset add nothing.
    EXPECT_EQ(Journal(), "no second transform no asset Helper awake NeedsHelper awake helper first by name True True True "
                         "cycle added "
                         "components 6");
    EXPECT_EQ(ComponentNames(*go), (std::vector<std::string>{"Transform", "ComponentUser", "Helper", "NeedsHelper",
                                                             "CycleB", "CycleA"}))
        << "one transform; each requirement before what needs it; the cycle ends with one of each";
    EXPECT_TRUE(capture.Contains("Can't add component 'Transform' to Builder because such a component is already "
                                 "added to the game object!"));
    EXPECT_TRUE(capture.Contains("Can't add script behaviour DataAsset. The script needs to derive from "
                                 "MonoBehaviour!"));
    EXPECT_FALSE(capture.Contains("doesn't exist"));
    EXPECT_TRUE(capture.Contains("Can't remove component.\nCan't remove Helper (Script) because NeedsHelper (Script) "
                                 "depend on it!"))
        << capture.Text();
}

TEST_F(ComponentScripts, RemovingOneOfTwoNeededScriptsIsAllowed)
{
    // Two were asked for and three exist: NeedsHelper brings its own Helper in ahead of itself,
    // and the one named in the list is added as well.
    GameObject* go = Make("Pair", {"NeedsHelper", "Helper"});
    ASSERT_EQ(ComponentNames(*go), (std::vector<std::string>{"Helper", "NeedsHelper", "Helper"}));
    std::string reason;
    EXPECT_TRUE(GameObjectUtility::RemoveComponentWithCheck(*go->GetComponentAtIndex(0), &reason));
    EXPECT_EQ(reason, "");
    // The removal moved the others down: NeedsHelper is now at 0 and the remaining Helper at 1. As
    // the last one left, it must stay, and the reason names both scripts.
    EXPECT_FALSE(GameObjectUtility::RemoveComponentWithCheck(*go->GetComponentAtIndex(1), &reason));
    EXPECT_EQ(reason, "Can't remove Helper (Script) because NeedsHelper (Script) depend on it!");
}

TEST_F(ComponentScripts, InvokeSkipsMethodsWithParametersAndRefusesTinyRepeatRates)
{
    // The tag "Player" is looked up by name just below, so the built-in tags have to be in place
    // first.
    TagManager::ResetToBuiltins();
    GameObject* tagged = Make("Tagged", {"Transform"});
    // Set before the frame, so that Invoker can find exactly one tagged object, which it reports
    // as "tagged 1".
    tagged->SetTag((UInt16)TagManager::TagNameToID("Player"));
    GameObject* go = Make("Caller", {"Transform", "Invoker"});
    MonoBehaviour* invoker = dynamic_object_cast<MonoBehaviour>(go->GetComponentAtIndex(1));
    ASSERT_NE(invoker, nullptr);
    LogCapture capture;
    Frame();
    EXPECT_EQ(Journal(), "invoking True Invoke repeat rate has to be larger than 0.00001F) negative refused "
                         "ping False destroyed is null True untagged True tagged 1 nobody False Cylinder True "
                         "found True primitive 5 True");
    EXPECT_FALSE(invoker->IsInvoking("Hello")) << "the call queued in Start came due after the fixed step";
    EXPECT_FALSE(capture.Contains("NullReferenceException")) << "a method with a parameter is passed over";
    // Drops the messages of the first half, so the empty log expected at the end speaks for the
    // two native calls alone.
    capture.Clear();

    invoker->InvokeDelayed("Hello", 0.0f, 0.0f);
    invoker->InvokeDelayed("Ping", 0.0f, 0.0f);
    // A method with a parameter is still accepted into the queue; it is passed over when its call
    // comes due. That is why the journal below holds "Ping" alone although both calls have left
    // the queue.
    EXPECT_TRUE(invoker->IsInvoking("Hello"));
    Frame();
    EXPECT_EQ(Journal(), "Ping");
    EXPECT_FALSE(invoker->IsInvokingAny());
    EXPECT_EQ(capture.Text(), "");
}
TEST_F(ComponentScripts, ScriptObjectsAreMadeByNameOrByConstructorAndOnlyFromScriptObjectClasses)
{
    Make("Factory", {"Transform", "Maker"});
    LogCapture capture;
    Frame();
    // The same asset is made twice, by name and by constructor, and wakes both times. The class
    // that is no script object and the unknown name each leave a message in the log.
    EXPECT_EQ(Journal(), "DataAsset awake 3 by name True True DataAsset awake 3 constructed True True behaviour True "
                         "missing True assets 2 gone True True");
    EXPECT_TRUE(capture.Contains("Instance of Helper couldn't be created. The the script class needs to derive from "
                                 "ScriptableObject."));
    EXPECT_TRUE(capture.Contains("Instance of NoSuchAsset couldn't be created because there is no script with that "
                                 "name."));
}

TEST_F(ComponentScripts, AKeptGameObjectRunsItsScriptsInTheNextLevel)
{
    ASSERT_EQ(GetPersistentManagerPtr(), nullptr);
    TwoLevelGame game("keep");
    ASSERT_TRUE(game.IsReady());
    GameObject* keeper = Make("Keeper", {"Transform", "Keeper"});
    // Taken before the switch, so that the later lookup by ID can show that the very same object
    // survived and was not replaced by a reloaded one.
    const SInt32 keeperID = keeper->GetInstanceID();
    Frame();
    EXPECT_EQ(Journal(), "update 0");

    // What other tests of this process hold lives through the switch; this test's scripts and
    // game object are exposed to it.
    const std::string log = game.Switch([&](Object& object) {
        // Picks out what belongs to this test: its scripts, the kept game object and the
        // components on it. Scripts and game objects are not components, so the cast may give null
        // and is checked before use.
        const SInt32 id = object.GetInstanceID();
        Component* component = dynamic_object_cast<Component>(&object);
        return std::find(m_Scripts.begin(), m_Scripts.end(), id) != m_Scripts.end() || id == keeperID ||
               (component != nullptr && component->GetGameObject() == keeper);
    });
    EXPECT_EQ(log, "");
    ASSERT_EQ(InstanceIDToObject(keeperID), keeper);
    EXPECT_TRUE(keeper->IsActive());
    MonoBehaviour* kept = dynamic_object_cast<MonoBehaviour>(keeper->GetComponentAtIndex(1));
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->GetScript(), nullptr) << "the script it runs survives with it";
    EXPECT_NE(kept->GetInstance(), nullptr);
    // Written during the switch itself, before another frame has run. The next frame then reports
    // "update 1" where the one before the switch reported "update 0", so the script goes on
    // running in the new level.
    EXPECT_EQ(Journal(), "loaded 1");
    Frame();
    EXPECT_EQ(Journal(), "update 1");
}
} // namespace
